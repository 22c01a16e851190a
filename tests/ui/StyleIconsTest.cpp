// The tool bar's standard pictures: Qt's own without a desktop icon theme (and without the costly
// look into the fallback theme), the theme's where the desktop names one.
#include "UiFixture.h"
#include "ui/StyleIcons.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

class StyleIconsTest : public UiFixture {
protected:
    void TearDown() override
    {
        window.reset();
        QIcon::setThemeSearchPaths(m_searchPaths);
        QIcon::setThemeName(QString()); // back to the desktop's
        UiFixture::TearDown();
    }

    // A desktop theme whose "window-close" is a red square.
    void useRedCloseTheme()
    {
        ASSERT_TRUE(m_themes.isValid());
        const QDir root(m_themes.path());
        ASSERT_TRUE(root.mkpath(QStringLiteral("KestrelRed/16x16/actions")));
        QFile index(root.filePath(QStringLiteral("KestrelRed/index.theme")));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=KestrelRed\nDirectories=16x16/actions\n\n"
                    "[16x16/actions]\nSize=16\nType=Fixed\n");
        index.close();
        QImage red(16, 16, QImage::Format_ARGB32);
        red.fill(Qt::red);
        ASSERT_TRUE(red.save(root.filePath(QStringLiteral("KestrelRed/16x16/actions/window-close.png"))));
        QIcon::setThemeSearchPaths({m_themes.path()});
        QIcon::setThemeName(QStringLiteral("KestrelRed"));
    }

    QColor exitButtonCentre()
    {
        auto* exit = find<QToolButton>("ExitSpeedButton");
        return exit ? exit->icon().pixmap(16).toImage().pixelColor(8, 8) : QColor();
    }

    QStringList m_searchPaths = QIcon::themeSearchPaths();
    QTemporaryDir m_themes;
};

TEST_F(StyleIconsTest, WithoutADesktopThemeTheStylesOwnPicturesAndTheSettingsStayAware)
{
    QIcon::setThemeName(QIcon::fallbackThemeName());
    QWidget widget;
    const QIcon icon = styleIcon(&widget, QStyle::SP_DialogCloseButton);
    EXPECT_TRUE(QGuiApplication::desktopSettingsAware());
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixmap(16).toImage(),
              widget.style()->standardIcon(QStyle::SP_DialogCloseButton).pixmap(16).toImage());
    writeSettings();
    create();
    EXPECT_TRUE(QGuiApplication::desktopSettingsAware());
    EXPECT_NE(exitButtonCentre(), QColor(Qt::red));
}

TEST_F(StyleIconsTest, ADesktopThemeStillGivesTheToolBarItsPictures)
{
    useRedCloseTheme();
    writeSettings();
    create();
    EXPECT_EQ(exitButtonCentre(), QColor(Qt::red));
}

} // namespace
