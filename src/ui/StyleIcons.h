#pragma once

#include <QIcon>
#include <QStyle>

class QWidget;

// While it lives, the style's standard pictures come without a look into the icon theme when the
// desktop names none: Qt then asks the freedesktop fallback "hicolor", which holds none of them,
// after parsing its whole index (a tenth of the window's start). With a desktop theme nothing
// changes and its icons are used.
class WithoutFallbackThemeLookup {
public:
    WithoutFallbackThemeLookup();
    ~WithoutFallbackThemeLookup();
    WithoutFallbackThemeLookup(const WithoutFallbackThemeLookup&) = delete;
    WithoutFallbackThemeLookup& operator=(const WithoutFallbackThemeLookup&) = delete;

private:
    bool m_skipping = false;
};

// The widget's style's standard icon, the same way.
QIcon styleIcon(const QWidget* widget, QStyle::StandardPixmap which);
