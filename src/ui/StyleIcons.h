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

    // True when the desktop names no icon theme (only the fallback is left).
    static bool withoutDesktopTheme();

private:
    bool m_skipping = false;
};

// The widget's style's standard icon, the same way. Without a desktop theme the pictures the
// window shows at start come drawn at build time, so that no image plugin is loaded for them.
QIcon styleIcon(const QWidget* widget, QStyle::StandardPixmap which);

// Makes the application's style one that draws the extension buttons' pictures of menu and tool
// bars (which Qt makes with every bar, but shows only when a bar is too narrow) when they are first
// shown, not as the bars are made. Call before the first widget.
void installProgramStyle();
