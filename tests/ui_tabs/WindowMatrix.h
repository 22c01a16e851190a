#pragma once

#include <QString>

// The main window of every edition, in states 0, 1 and 2, in German and English, at
// its own size and maximised, and each tab of the edition once connected, as
// window-<edition>-s<state>-<lang>-<default|max>.png and window-<edition>-tab-<tab>-<lang>.png.
void shootWindowMatrix(const QString& out);

// One picture of the main window at its own size, connected to nodeId on the bus as it
// is, showing `page`; the settings file gets `editionKeys` ("Expert=1\n") and the language.
void shootWindow(const QString& path, const char* editionKeys, int language, int nodeId, const QString& page);
