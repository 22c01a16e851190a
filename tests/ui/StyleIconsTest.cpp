// The tool bar's standard pictures: Qt's own without a desktop icon theme (and without the costly
// look into the fallback theme), the theme's where the desktop names one.
#include "UiFixture.h"
#include "ui/StyleIcons.h"

#include <QApplication>
#include <QDir>
#include <QProxyStyle>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

// Adds icon-theme handling to the window fixture. Whatever theme a test installs is undone in
// TearDown, so the next test again sees the desktop's own theme.
class StyleIconsTest : public UiFixture {
protected:
    void TearDown() override
    {
        // The window is destroyed here, before the theme paths and name are changed back. The base
        // TearDown's reset of the same pointer then has nothing left to free.
        window.reset();
        // m_searchPaths was captured when the fixture was constructed, before the test body
        // changed anything.
        QIcon::setThemeSearchPaths(m_searchPaths);
        QIcon::setThemeName(QString()); // back to the desktop's
        UiFixture::TearDown();
    }

    // A desktop theme whose "window-close" is a red square.
    void useRedCloseTheme()
    {
        ASSERT_TRUE(m_themes.isValid());
        const QDir root(m_themes.path());
        // index.theme below lists one fixed 16-pixel directory, so a 16-pixel request for
        // window-close resolves to the red PNG written there.
        ASSERT_TRUE(root.mkpath(QStringLiteral("KestrelRed/16x16/actions")));
        QFile index(root.filePath(QStringLiteral("KestrelRed/index.theme")));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=KestrelRed\nDirectories=16x16/actions\n\n"
                    "[16x16/actions]\nSize=16\nType=Fixed\n");
        index.close();
        QImage red(16, 16, QImage::Format_ARGB32);
        red.fill(Qt::red);
        ASSERT_TRUE(red.save(root.filePath(QStringLiteral("KestrelRed/16x16/actions/window-close.png"))));
        // The search paths are replaced rather than appended, so the lookup starts in the
        // temporary directory; TearDown puts the saved list back.
        QIcon::setThemeSearchPaths({m_themes.path()});
        QIcon::setThemeName(QStringLiteral("KestrelRed"));
    }

    // Samples the middle pixel (8,8) of the exit button's 16-pixel icon. A missing button gives an
    // invalid QColor, which compares unequal to red; find has already recorded that failure.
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
    // Naming the fallback theme stands for a desktop that names no theme of its own.
    QIcon::setThemeName(QIcon::fallbackThemeName());
    QWidget widget;
    const QIcon icon = styleIcon(&widget, QStyle::SP_DialogCloseButton);
    EXPECT_TRUE(QGuiApplication::desktopSettingsAware());
    ASSERT_FALSE(icon.isNull());
    // Drawn at build time from the style, for normal and double-density screens.
    for (const int size : {16, 32})
        EXPECT_EQ(icon.pixmap(size).toImage(),
                  widget.style()->standardIcon(QStyle::SP_DialogCloseButton).pixmap(size).toImage());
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

TEST_F(StyleIconsTest, BarExtensionsShowTheStylesPicturesMadeWhenFirstAsked)
{
    writeSettings();
    create();
    // main installs the program's style, a QProxyStyle; its base style supplies the picture the
    // extension buttons are compared with.
    auto* programStyle = qobject_cast<QProxyStyle*>(QApplication::style());
    ASSERT_NE(programStyle, nullptr) << "the tests run with the program's style";
    for (const char* name : {"qt_menubar_ext_button", "qt_toolbar_ext_button"}) {
        SCOPED_TRACE(name);
        auto* extension = window->findChild<QToolButton*>(QString::fromLatin1(name));
        ASSERT_NE(extension, nullptr);
        ASSERT_FALSE(extension->icon().isNull());
        const QIcon styles = programStyle->baseStyle()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
        EXPECT_EQ(extension->icon().pixmap(16).toImage(), styles.pixmap(16).toImage());
        // Equal size lists show that the icon carries the style's own sizes, not one rescaled
        // pixmap.
        EXPECT_EQ(extension->icon().availableSizes(), styles.availableSizes());
    }
}

} // namespace
