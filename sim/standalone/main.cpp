// kestrel-sim: serves simulated transmitters on a QtSerialBus CAN bus (virtualcan by
// default), so that the program and the bus run as two processes as on a bench.

#include "DemoBus.h"
#include "SimServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// The descriptor loop relies on open taking the lowest free number: with 0 open and 1 closed, the
// pass for 1 opens /dev/null as 1, so each pass fills exactly the descriptor it checked.
int main(int argc, char* argv[])
{
    // Started without standard input (or output), the first file Qt opens would take its number,
    // and the bench commands would be read from Qt's own event descriptor.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) == -1)
            ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    // Built only after descriptors 0 to 2 are all open, so nothing Qt opens here can land on one
    // of them.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestrel-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves simulated CANopen pressure transmitters on a QtSerialBus CAN bus."));
    parser.addHelpOption();
    const QCommandLineOption busOption(QStringLiteral("bus"),
                                       QStringLiteral("Bus description file (default: the built-in demo bus)."),
                                       QStringLiteral("file"));
    const QCommandLineOption stateOption(QStringLiteral("state"),
                                         QStringLiteral("Keep the transmitters' stored data in this file across runs."),
                                         QStringLiteral("file"));
    const QCommandLineOption pluginOption(QStringLiteral("plugin"), QStringLiteral("QtSerialBus plugin (default virtualcan)."),
                                          QStringLiteral("name"), QStringLiteral("virtualcan"));
    const QCommandLineOption interfaceOption(QStringLiteral("interface"),
                                             QStringLiteral("Interface of the plugin (default can0; virtualcan also takes "
                                                            "tcp://host:port/canN)."),
                                             QStringLiteral("name"), QStringLiteral("can0"));
    const QCommandLineOption slcanOption(QStringLiteral("slcan"),
                                         QStringLiteral("Be a serial-line (slcan) CAN adapter instead: a pseudo-terminal "
                                                        "linked at this path, removed at exit."),
                                         QStringLiteral("path"));
    const QCommandLineOption deterministicOption(QStringLiteral("deterministic"),
                                                 QStringLiteral("Answer at once instead of after wire and turnaround times."));
    const QCommandLineOption printDemoOption(QStringLiteral("print-demo"),
                                            QStringLiteral("Print the demo bus description and exit."));
    parser.addOptions({busOption, stateOption, pluginOption, interfaceOption, slcanOption, deterministicOption, printDemoOption});
    // Exits the process itself for --help and for an unknown option or a missing option value, so
    // the code below sees only parsed options.
    parser.process(app);

    // Handled before any server is built, so printing the demo text needs neither a bus nor a
    // state file.
    if (parser.isSet(printDemoOption)) {
        std::fputs(ksim::demoBusText(), stdout);
        return 0;
    }

    SimServerOptions options;
    // Empty when --bus is absent; --plugin and --interface always yield a value, falling back to
    // virtualcan and can0.
    options.busFile = parser.value(busOption);
    // Assigned only when --state is given; otherwise the member keeps whatever default
    // SimServerOptions gives it.
    if (parser.isSet(stateOption))
        options.stateFile = parser.value(stateOption);
    options.plugin = parser.value(pluginOption);
    options.interfaceName = parser.value(interfaceOption);
    options.slcanPath = parser.value(slcanOption);
    options.deterministic = parser.isSet(deterministicOption);
    SimServer server(options);
    // A nonzero code from start ends the program with that code before the event loop; run is
    // reached only after start returned 0.
    if (const int rc = server.start())
        return rc;
    return server.run();
}
