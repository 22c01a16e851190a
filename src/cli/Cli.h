#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

// Exit codes of kestrel-cli.
enum CliExit : int {
    CliOk = 0,
    CliTransferFailed = 1,
    CliUsage = 2,
    CliNoTransmitter = 3,
    CliNoBus = 4,
};

// One run of kestrel-cli: `args` without the program name. Writes results to `out`,
// messages to `err`, and returns the exit code. Opens and closes the bus itself.
int runCli(const QStringList& args, QTextStream& out, QTextStream& err);

QString cliUsage();

// Whether the run may make a PDF (the calibration record), whose fonts need a GUI application:
// true when an argument names a command that does.
bool cliMakesDocuments(const QStringList& args);

// The five value views of a 32-bit object value (shared with the object dictionary tools).
#include "tools/ValueViews.h"
