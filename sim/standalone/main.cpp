// kestrel-sim: serves simulated transmitters on a QtSerialBus CAN bus (virtualcan by
// default), so that the program and the bus run as two processes as on a bench.

#include "BenchCommand.h"
#include "BusDescription.h"
#include "BusSetup.h"
#include "DemoBus.h"
#include "SimBus.h"
#include "VirtualCanHost.h"
#include "common/Bitrates.h"
#include "common/CanInterfaceName.h"

#include <QCanBus>
#include <QCanBusDeviceInfo>
#include <QCanBusDevice>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
}

void say(FILE* to, const QString& text)
{
    std::fprintf(to, "%s\n", text.toLocal8Bit().constData());
    std::fflush(to);
}

ksim::CanFrame toSim(const QCanBusFrame& in)
{
    ksim::CanFrame f;
    f.id = in.frameId();
    f.type = uint8_t((in.frameType() == QCanBusFrame::RemoteRequestFrame ? 0x01 : 0)
                     | (in.hasExtendedFrameFormat() ? 0x02 : 0));
    const QByteArray payload = in.payload();
    f.len = uint8_t(std::min<qsizetype>(payload.size(), 8));
    std::copy_n(payload.constData(), f.len, f.data.begin());
    return f;
}

QCanBusFrame toQt(const ksim::CanFrame& in)
{
    QCanBusFrame f(in.id, QByteArray(reinterpret_cast<const char*>(in.data.data()), in.len));
    f.setExtendedFrameFormat(in.extended());
    if (in.remote()) {
        f.setFrameType(QCanBusFrame::RemoteRequestFrame);
        f.setPayload(QByteArray(in.len, '\0')); // a remote request carries its length only
    }
    return f;
}

} // namespace

int main(int argc, char* argv[])
{
    // Started without standard input (or output), the first file Qt opens would take its number,
    // and the bench commands would be read from Qt's own event descriptor.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) == -1)
            ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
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
    const QCommandLineOption deterministicOption(QStringLiteral("deterministic"),
                                                 QStringLiteral("Answer at once instead of after wire and turnaround times."));
    const QCommandLineOption printDemoOption(QStringLiteral("print-demo"),
                                            QStringLiteral("Print the demo bus description and exit."));
    parser.addOptions({busOption, stateOption, pluginOption, interfaceOption, deterministicOption, printDemoOption});
    parser.process(app);

    if (parser.isSet(printDemoOption)) {
        std::fputs(ksim::demoBusText(), stdout);
        return 0;
    }

    // Read the description first: its bitrate opens the bus, and a bad file stops here.
    ksim::BusDescription description;
    QString error;
    const QString busFile = parser.value(busOption);
    if (busFile.isEmpty())
        description = ksim::demoBus();
    else if (!ksim::loadBusDescription(busFile, description, error)) {
        say(stderr, QStringLiteral("kestrel-sim: %1").arg(error));
        return 2;
    }

    ksim::SimBus bus;
    bus.setLogLimit(0); // nobody reads the frame log here; it must not grow over hours
    ksim::applyOption(bus, "Bus", busFile.toStdString());
    if (parser.isSet(stateOption))
        ksim::applyOption(bus, "State", parser.value(stateOption).toStdString());
    if (parser.isSet(deterministicOption))
        bus.setDeterministic(true);
    bus.open(kbitrate::kTable[description.bitrateIndex].btr0btr1);
    if (ksim::populateIfEmpty(bus) != 0) {
        say(stderr, QStringLiteral("kestrel-sim: %1").arg(QString::fromStdString(ksim::lastError(bus))));
        return 2;
    }
    if (const std::string warning = ksim::lastError(bus); !warning.empty())
        say(stderr, QStringLiteral("kestrel-sim: warning: %1").arg(QString::fromStdString(warning)));

    const QString plugin = parser.value(pluginOption);
    const QString interfaceName = parser.value(interfaceOption);
    // A virtualcan bus on this machine is served from here when no other server holds its
    // port: the nodes then sit inside the server, one hop from every client.
    VirtualCanHost host(bus);
    const bool hosting = plugin == QLatin1String("virtualcan") && host.listen(interfaceName);
    std::unique_ptr<QCanBusDevice> device;
    if (!hosting) {
        device.reset(QCanBus::instance()->createDevice(plugin, canInterfaceName(interfaceName), &error));
        if (!device) {
            say(stderr, QStringLiteral("kestrel-sim: cannot create %1/%2: %3").arg(plugin, interfaceName, error));
            return 3;
        }
    }

    // The next event to the microsecond: a millisecond timer would hold every answer
    // until the next full millisecond. The kernel's timer slack would add its own delay.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    const int timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timerFd < 0) {
        say(stderr, QStringLiteral("kestrel-sim: no timer: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return 3;
    }
    QSocketNotifier clock(timerFd, QSocketNotifier::Read);
    auto armClock = [timerFd](int64_t micros) {
        itimerspec spec{};
        if (micros >= 0) {
            micros = std::max<int64_t>(micros, 1); // zero would disarm it
            spec.it_value.tv_sec = time_t(micros / 1000000);
            spec.it_value.tv_nsec = long(micros % 1000000) * 1000;
        }
        ::timerfd_settime(timerFd, 0, &spec, nullptr);
    };
    auto drainAndReschedule = [&] {
        // The bus also queues answers for a host adapter; here the device is the host.
        ksim::CanFrame ignored;
        while (bus.hostRead(ignored) == 0) {
        }
        armClock(bus.nextEventInMicros());
    };
    QObject::connect(&clock, &QSocketNotifier::activated, [&] {
        uint64_t expirations;
        [[maybe_unused]] const auto n = ::read(timerFd, &expirations, sizeof expirations);
        bus.pump();
        drainAndReschedule();
    });

    QCanBusDevice* dev = device.get();
    bool ready = false;
    auto sayServing = [&] {
        say(stdout,
            QStringLiteral("kestrel-sim: serving %1 nodes on %2/%3")
                .arg(ksim::populatedNodeCount(bus))
                .arg(plugin, interfaceName));
    };
    if (hosting) {
        bus.setNodeFrameSink([&host](const ksim::CanFrame& frame) { host.sendFromNodes(frame); });
        host.setAfterHostFrames(drainAndReschedule);
        ready = true;
        sayServing();
    } else {
        bus.setNodeFrameSink([dev](const ksim::CanFrame& frame) {
            if (dev->state() == QCanBusDevice::ConnectedState)
                dev->writeFrame(toQt(frame));
        });
        QObject::connect(dev, &QCanBusDevice::framesReceived, [&] {
            for (const QCanBusFrame& frame : dev->readAllFrames()) {
                if (!frame.isValid() || frame.frameType() == QCanBusFrame::ErrorFrame)
                    continue;
                bus.hostWrite(toSim(frame));
            }
            drainAndReschedule();
        });
        QObject::connect(dev, &QCanBusDevice::stateChanged, [&](QCanBusDevice::CanBusDeviceState state) {
            if (state == QCanBusDevice::ConnectedState && !ready) {
                ready = true;
                sayServing();
            } else if (state == QCanBusDevice::UnconnectedState && ready) {
                say(stderr, QStringLiteral("kestrel-sim: %1/%2 went away").arg(plugin, interfaceName));
                app.exit(3);
            }
        });
        QObject::connect(dev, &QCanBusDevice::errorOccurred, [&](QCanBusDevice::CanBusError e) {
            say(stderr, QStringLiteral("kestrel-sim: %1").arg(dev->errorString()));
            if (e == QCanBusDevice::ConnectionError && !ready)
                app.exit(3);
        });
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, [&] {
            char c;
            [[maybe_unused]] const auto n = ::read(g_signalPipe[0], &c, 1);
            app.quit();
        });
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
    }

    if (dev && !interfaceName.contains(QLatin1String("://"))) {
        const auto known = QCanBus::instance()->availableDevices(plugin);
        const bool listed = std::any_of(known.begin(), known.end(), [&](const QCanBusDeviceInfo& info) {
            return info.name() == interfaceName;
        });
        if (!known.isEmpty() && !listed)
            say(stderr, QStringLiteral("kestrel-sim: warning: %1 does not list the interface %2").arg(plugin, interfaceName));
    }
    // A client of a virtualcan server that is not there waits for ever; give up instead.
    QTimer::singleShot(10000, &app, [&] {
        if (!ready) {
            say(stderr, QStringLiteral("kestrel-sim: %1/%2 did not connect within 10 s").arg(plugin, interfaceName));
            app.exit(3);
        }
    });
    if (dev && !dev->connectDevice()) {
        say(stderr, QStringLiteral("kestrel-sim: cannot connect %1/%2: %3").arg(plugin, interfaceName, dev->errorString()));
        return 3;
    }
    // The bench's pressure controller on standard input: "pressure NODE VALUE" per line.
    std::unique_ptr<QSocketNotifier> benchInput;
    QByteArray benchLine;
    if (::fcntl(STDIN_FILENO, F_GETFD) != -1) {
        benchInput = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(benchInput.get(), &QSocketNotifier::activated, [&] {
            char buffer[512];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                benchInput->setEnabled(false); // end of input: the simulator goes on serving
                return;
            }
            benchLine.append(buffer, n);
            for (qsizetype eol; (eol = benchLine.indexOf('\n')) >= 0;) {
                const std::string line = benchLine.left(eol).trimmed().toStdString();
                benchLine.remove(0, eol + 1);
                if (line.empty())
                    continue;
                const std::string reply = ksim::applyBenchCommand(bus, line);
                say(reply.rfind("error: ", 0) == 0 ? stderr : stdout,
                    QStringLiteral("kestrel-sim: %1").arg(QString::fromStdString(reply)));
            }
        });
    }

    drainAndReschedule();
    const int rc = app.exec();

    bus.setNodeFrameSink({});
    if (ksim::saveState(bus) != 0)
        say(stderr, QStringLiteral("kestrel-sim: %1").arg(QString::fromStdString(ksim::lastError(bus))));
    if (dev)
        dev->disconnectDevice();
    bus.close();
    ::close(timerFd);
    return rc;
}
