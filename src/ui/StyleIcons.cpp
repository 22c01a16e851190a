#include "ui/StyleIcons.h"

#include <QGuiApplication>
#include <QWidget>

WithoutFallbackThemeLookup::WithoutFallbackThemeLookup()
{
    // The styles consult the theme only for a desktop-aware application; the flag is read while
    // an icon is asked for, nowhere else after the start.
    m_skipping = QGuiApplication::desktopSettingsAware() && QIcon::themeName() == QIcon::fallbackThemeName();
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
    const WithoutFallbackThemeLookup withoutLookup;
    return widget->style()->standardIcon(which, nullptr, widget);
}
