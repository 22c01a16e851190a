/*
 * Keeps icon work out of the window's start in two ways. A proxy style hands out the tool bar
 * extension pictures as icons whose engine asks the base style only when first painted or
 * measured. styleIcon uses pictures drawn at build time when the desktop names no icon theme, and
 * otherwise asks the style while a scoped guard switches off desktop awareness.
 * installProgramStyle has to run before the first widget so that every widget gets the proxy.
 */
#include "ui/StyleIcons.h"

#include "ui/ProgramIdentity.h"

#include <QApplication>
#include <QIconEngine>
#include <QMetaEnum>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QWidget>

namespace {

// A style picture asked of the style when it is first needed.
class StylePictureOnDemand : public QIconEngine {
public:
    // The style is held by a guarded pointer: if it is deleted before the first use, the icon
    // stays null.
    StylePictureOnDemand(const QStyle* style, QStyle::StandardPixmap which) : m_style(style), m_which(which) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    // Reports not null while the style exists, without asking it, so a check for null does not
    // load the picture.
    bool isNull() override { return !m_style && m_icon.isNull(); }
    QString key() const override { return QStringLiteral("StylePictureOnDemand"); }
    // The copy keeps m_asked and any icon already fetched.
    QIconEngine* clone() const override { return new StylePictureOnDemand(*this); }

private:
    // Asks the style only on the first call; after that the stored icon is returned, even when it
    // is null.
    QIcon& icon()
    {
        if (!m_asked && m_style) {
            m_asked = true;
            m_icon = m_style->standardIcon(m_which);
        }
        return m_icon;
    }

    QPointer<const QStyle> m_style;
    QStyle::StandardPixmap m_which;
    bool m_asked = false;
    QIcon m_icon;
};

class ProgramStyle : public QProxyStyle {
public:
    explicit ProgramStyle(QStyle* base) : QProxyStyle(base) {}

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override
    {
        // Only the two extension pictures are deferred; every other picture comes from the wrapped
        // style at once.
        if (which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton)
            return QIcon(new StylePictureOnDemand(baseStyle(), which));
        return QProxyStyle::standardIcon(which, option, widget);
    }
};

} // namespace

bool WithoutFallbackThemeLookup::withoutDesktopTheme()
{
    const QString theme = QIcon::themeName();
    // An empty theme name, or the fallback's own name, counts as no desktop theme.
    return theme.isEmpty() || theme == QIcon::fallbackThemeName();
}

WithoutFallbackThemeLookup::WithoutFallbackThemeLookup()
{
    // The styles consult the theme only for a desktop-aware application; the flag is read while
    // an icon is asked for, nowhere else after the start.
    m_skipping = QGuiApplication::desktopSettingsAware() && withoutDesktopTheme();
    // Turned off only when it was on, and the destructor restores only in that case, so a program
    // that was already not desktop-aware is left as it was.
    if (m_skipping)
        QGuiApplication::setDesktopSettingsAware(false);
}

WithoutFallbackThemeLookup::~WithoutFallbackThemeLookup()
{
    if (m_skipping)
        QGuiApplication::setDesktopSettingsAware(true);
}

QIcon styleIcon(const QWidget* widget, QStyle::StandardPixmap which)
{
    if (WithoutFallbackThemeLookup::withoutDesktopTheme()) {
        // For SP_DialogOkButton the name asked for is "StyleIcon-SP_DialogOkButton-%1", in sizes
        // 16 and 32; a name with no built picture gives a null icon and the style is asked
        // instead.
        const QString key = QLatin1String(QMetaEnum::fromType<QStyle::StandardPixmap>().valueToKey(which));
        const QIcon drawn = builtIcon(QStringLiteral("StyleIcon-") + key + QStringLiteral("-%1"), {16, 32});
        if (!drawn.isNull())
            return drawn;
    }
    // The guard lives until the return, so the style's lookup runs without the theme search; with
    // a desktop theme it changes nothing.
    const WithoutFallbackThemeLookup withoutLookup;
    return widget->style()->standardIcon(which, nullptr, widget);
}

void installProgramStyle()
{
    // A new instance of the style Qt chose (the application owns that one).
    if (QStyle* base = QStyleFactory::create(QApplication::style()->name()))
        QApplication::setStyle(new ProgramStyle(base));
}
