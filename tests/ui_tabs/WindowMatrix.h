#pragma once

#include <QString>

// The main window of every edition, in states 0, 1 and 2, in German and English, at
// its own size and maximised, and each tab of the edition once connected, as
// window-<edition>-s<state>-<lang>-<default|max>.png and window-<edition>-tab-<tab>-<lang>.png.
void shootWindowMatrix(const QString& out);
