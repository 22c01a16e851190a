#pragma once

#include <QIcon>
#include <QImage>

// What the desktop shows of the program: its name, its icon on the windows and the task bar, and
// its desktop entry. Set once, before the first window.
void applyProgramIdentity();

// The program's icon, from the pictures drawn at build time.
QIcon programIcon();

// A picture drawn at build time (a PNG in the resources, e.g. "AboutLogo.png"); null if missing.
QImage builtPicture(const QString& name);
