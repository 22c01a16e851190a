#pragma once

#include <thread>

// Work Qt does at the window's first text and first picture, started on threads of their own
// while the application, and then the window's controls, are made (other cores are idle then).

// Qt loads all its image plugins (the SVG renderer among them) at the first picture it reads
// without a given format, which the style's first painted picture is (a group box's frame). This
// does it aside while the window's controls are made; the destructor waits for it.
class ImagePluginsWarmUp {
public:
    ImagePluginsWarmUp();

private:
    std::jthread m_thread;
};

// The font configuration (fontconfig parses every file of it and reads its caches) is loaded at
// the first text measured, a fifth of the window's start. Made before the QApplication, this
// loads it alongside, at the lowest priority; wait() (or the destructor) waits for it, to be
// called before the first widget so that Qt does not load a second one meanwhile.
class FontConfigWarmUp {
public:
    FontConfigWarmUp();

    void wait();

private:
    std::jthread m_thread;
};
