#pragma once

class QLibrary;
class QString;

// Loads one of the program's libraries (a driver, the recorder's chart) by name: a bare file name
// beside the program first, then in ../lib from there (the installed layout), then on the loader's
// path; a path as it is. False when none loads; `library` then holds the last error.
bool loadProgramLibrary(QLibrary& library, const QString& name);
