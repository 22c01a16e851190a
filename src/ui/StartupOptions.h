#pragma once

#include "can/DriverBinding.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The desktop program's command line.
//   --simulate            both driver libraries are the built-in simulator
//   --driver PATH         both driver libraries are that file
//   --option KEY=VALUE    one more CAN_SetOption (repeatable)
// Hidden, for documentation screenshots (scripts/screenshots.sh):
//   --screenshot FILE     save the main window as a picture and end
//   --connect ID          open the bus, connect to node ID and read the pressure first
//   --lang de|en          language of the screenshot
//   --dialog about|settings  picture of that dialog instead of the main window
// Hidden, for checking an installation (scripts/check-install.sh):
//   --help-document       run Help, print the document it would open (or its box) and end
struct StartupOptions {
    bool simulate = false;
    QString driver;
    QList<QPair<QString, QString>> options;
    QString screenshot;
    int connectNode = 0;
    int language = -1; // -1: as the settings say
    QString dialog;    // "about", "settings" or empty
    bool helpDocument = false;
    bool help = false;
    QString error;     // not empty: the command line is wrong
};

StartupOptions parseStartupOptions(const QStringList& arguments); // without the program name
QString startupUsage();

// The [Driver] section (UsbLibrary, DongleLibrary, everything else an option for
// CAN_SetOption, in file order) with the command line on top.
DriverConfig buildDriverConfig(const QList<QPair<QString, QString>>& driverSection, const StartupOptions& options);
