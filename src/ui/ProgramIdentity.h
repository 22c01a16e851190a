#pragma once

#include <QIcon>
#include <QImage>

#include <initializer_list>

// What the desktop shows of the program: its name, its icon on the windows and the task bar, and
// its desktop entry. Set once, before the first window.
void applyProgramIdentity();

// The program's icon, from the pictures drawn at build time.
QIcon programIcon();

// A picture drawn at build time, by its name without suffix (e.g. "AboutLogo"); null if missing.
// In the resources as NAME.argb: the words "KPIC", width and height (32 bits each, in the
// machine's order), then the rows of premultiplied ARGB32 pixels.
QImage builtPicture(const QString& name);
inline constexpr quint32 kBuiltPictureMagic = 0x4349504bu; // "KPIC" read as a little-endian word

// The pictures drawn at build time at `sizes` as one icon; `nameOfSize` holds %1 for the size.
// Null when none is there.
QIcon builtIcon(const QString& nameOfSize, std::initializer_list<int> sizes);
