#pragma once

#include <QtGlobal>

// What the four edition switches of the settings file make of the main window,
// as data: the main window applies it.
struct EditionPlan {
    // Visibility of the pages; pages not named keep their state.
    bool tabCalibration = true;
    bool tabService = false;
    bool tabDeviceSettings = true;
    bool tabEntwicklung = false;
    bool tabKord = false;
    bool tabBootloader = false;

    bool customerEdition = false;
    bool activateEntwicklung = false;
    bool showViewMenu = false;      // MainMenuView
    bool showMonitorButton = false; // sbtnMonitor
    bool showExtraNmtButtons = false;
    bool maximise = false;
    int titleSuffixId = 0;          // 0: title is text 0 alone; else 440, 447 or 441
};

EditionPlan planEditions(bool dkdLabor, bool bootloader, bool kundenSW, bool expert);
