/*
 * Picks the application type from the arguments, a GUI application when cliMakesDocuments says so
 * and a core one otherwise, then returns runCli's result with streams on stdout and stderr.
 */
#include "cli/Cli.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextStream>

#include <memory>

int main(int argc, char* argv[])
{
    // Read straight from argv, because the application type depends on them and no application
    // exists yet.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // A PDF's fonts need a GUI application; it needs no screen.
    std::unique_ptr<QCoreApplication> app;
    if (cliMakesDocuments(args)) {
        // Must be set before the GUI application is built; a platform the user already chose is
        // kept.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QTextStream out(stdout);
    QTextStream err(stderr);
    return runCli(app->arguments().mid(1), out, err);
}
