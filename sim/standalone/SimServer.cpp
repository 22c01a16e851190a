/*
 * Runs the simulated bus as a process of its own. start loads the description into m_bus and makes
 * the timerfd clock. It then attaches the bus to one of three things: a QtSerialBus device, a
 * virtualcan server hosted here, or a pseudo-terminal slcan adapter. run spins the Qt event loop
 * and, once it ends, keeps the state and lets go of the bus. Every path that feeds the bus (device
 * frames, hosted clients, slcan commands, timer expiry) ends in drainAndReschedule, which empties
 * the bus's host queue and re-arms the clock for the next due event.
 */
#include "SimServer.h"

#include "BenchCommand.h"
#include "BusDescription.h"
#include "BusSetup.h"
#include "DemoBus.h"
#include "common/Bitrates.h"
#include "common/CanInterfaceName.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusDeviceInfo>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

// Global so that the signal handler can reach it: the handler writes to [1] and a notifier reads
// [0]. Both stay -1 when watchSignals cannot make the pair, and then no handler is installed.
int g_signalPipe[2] = {-1, -1};

// Does only a one-byte write, which is async-signal-safe; the quitting itself happens on the event
// loop when the notifier sees the byte.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
}

// Flushes each message so that it shows at once even when the stream is a pipe or a file.
void say(FILE* to, const QString& text)
{
    std::fprintf(to, "%s\n", text.toLocal8Bit().constData());
    std::fflush(to);
}

// Type bit 0x01 marks a remote request and 0x02 an extended identifier. A payload longer than 8
// bytes is cut to its first 8: a 12-byte payload gives len 8.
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
    // Copies only the first len bytes of data.
    QCanBusFrame f(in.id, QByteArray(reinterpret_cast<const char*>(in.data.data()), in.len));
    f.setExtendedFrameFormat(in.extended());
    if (in.remote()) {
        f.setFrameType(QCanBusFrame::RemoteRequestFrame);
        f.setPayload(QByteArray(in.len, '\0')); // a remote request carries its length only
    }
    return f;
}

} // namespace

SimServer::SimServer(SimServerOptions options) : m_options(std::move(options)) {}

// The sink is cleared first because it holds a raw pointer to the device, and members are
// destroyed in reverse order, so m_device goes before m_bus. The clock's notifier goes before its
// descriptor is closed.
SimServer::~SimServer()
{
    m_bus.setNodeFrameSink({});
    m_slcan.reset();
    m_clock.reset();
    if (m_timerFd >= 0)
        ::close(m_timerFd);
}

// Returns the first non-zero exit code. The clock must exist before attaching, because the hosting
// and slcan callbacks call drainAndReschedule, which arms m_timerFd.
int SimServer::start()
{
    if (const int rc = loadBus())
        return rc;
    if (const int rc = startClock())
        return rc;
    if (const int rc = m_options.slcanPath.isEmpty() ? attachToCan() : attachToSlcan())
        return rc;
    watchSignals();
    warnOfUnlistedInterface();
    // A client of a virtualcan server that is not there waits for ever; give up instead.
    QTimer::singleShot(10000, QCoreApplication::instance(), [this] {
        // The hosting and slcan paths set m_ready at once, so this only fires for a device that
        // never reached ConnectedState.
        if (!m_ready) {
            say(stderr, QStringLiteral("kestrel-sim: %1/%2 did not connect within 10 s")
                            .arg(m_options.plugin, m_options.interfaceName));
            QCoreApplication::exit(3);
        }
    });
    // m_device exists only on the QtSerialBus path; its signals were wired in connectDevice before
    // this call, so the first state change is not missed.
    if (m_device && !m_device->connectDevice()) {
        say(stderr, QStringLiteral("kestrel-sim: cannot connect %1/%2: %3")
                        .arg(m_options.plugin, m_options.interfaceName, m_device->errorString()));
        return 3;
    }
    readBenchCommands();
    // Arms the clock for the events the loaded bus already has due, before any frame arrives.
    drainAndReschedule();
    return 0;
}

// The exit code is the one given to exit or quit, such as 3 for a lost device. The sink is cleared
// first so that nothing is written to the device while the state is saved and the bus closes.
int SimServer::run()
{
    const int rc = QCoreApplication::exec();
    m_bus.setNodeFrameSink({});
    if (ksim::saveState(m_bus) != 0)
        say(stderr, QStringLiteral("kestrel-sim: %1").arg(QString::fromStdString(ksim::lastError(m_bus))));
    if (m_device)
        m_device->disconnectDevice();
    m_slcan.reset(); // removes the link
    m_bus.close();
    return rc;
}

// Returns 2 when the description cannot be read or the bus cannot be filled.
int SimServer::loadBus()
{
    // Read the description first: its bitrate opens the bus, and a bad file stops here.
    ksim::BusDescription description;
    QString error;
    if (m_options.busFile.isEmpty())
        description = ksim::demoBus();
    else if (!ksim::loadBusDescription(m_options.busFile, description, error)) {
        say(stderr, QStringLiteral("kestrel-sim: %1").arg(error));
        return 2;
    }

    m_bus.setLogLimit(0); // nobody reads the frame log here; it must not grow over hours
    ksim::applyOption(m_bus, "Bus", m_options.busFile.toStdString());
    if (m_options.stateFile)
        ksim::applyOption(m_bus, "State", m_options.stateFile->toStdString());
    if (m_options.deterministic)
        m_bus.setDeterministic(true);
    // The description's bitrate index selects the SJA1000 word from the shared table.
    m_bus.open(kbitrate::kTable[description.bitrateIndex].btr0btr1);
    if (ksim::populateIfEmpty(m_bus) != 0) {
        say(stderr, QStringLiteral("kestrel-sim: %1").arg(QString::fromStdString(ksim::lastError(m_bus))));
        return 2;
    }
    // A non-empty error after a successful fill is reported only as a warning.
    if (const std::string warning = ksim::lastError(m_bus); !warning.empty())
        say(stderr, QStringLiteral("kestrel-sim: warning: %1").arg(QString::fromStdString(warning)));
    return 0;
}

// Returns 3 when the plugin cannot create the device. Hosting needs no device, so m_device stays
// null and start skips the connect and the interface check.
int SimServer::attachToCan()
{
    const QString& plugin = m_options.plugin;
    const QString& interfaceName = m_options.interfaceName;
    // A virtualcan bus on this machine is served from here when no other server holds its
    // port: the nodes then sit inside the server, one hop from every client.
    m_hosting = plugin == QLatin1String("virtualcan") && m_host.listen(interfaceName);
    if (m_hosting) {
        m_host.setAfterHostFrames([this] { drainAndReschedule(); });
        m_ready = true;
        sayServing();
        return 0;
    }
    QString error;
    m_device.reset(QCanBus::instance()->createDevice(plugin, canInterfaceName(interfaceName), &error));
    if (!m_device) {
        say(stderr, QStringLiteral("kestrel-sim: cannot create %1/%2: %3").arg(plugin, interfaceName, error));
        return 3;
    }
    connectDevice();
    return 0;
}

int SimServer::attachToSlcan()
{
    // The adapter's channel is closed until the program opens it at a bitrate of its choice.
    m_bus.close();
    m_slcan = std::make_unique<SlcanHost>(m_bus);
    QString error;
    if (!m_slcan->start(m_options.slcanPath, error)) {
        say(stderr, QStringLiteral("kestrel-sim: %1").arg(error));
        return 3;
    }
    m_slcan->setAfterCommands([this] { drainAndReschedule(); });
    m_ready = true;
    say(stdout, QStringLiteral("kestrel-sim: serving %1 nodes on the slcan adapter %2")
                    .arg(ksim::populatedNodeCount(m_bus))
                    .arg(m_options.slcanPath));
    return 0;
}

// Wires the device to the bus both ways. Frames from the bus are dropped unless the device is
// connected. Received invalid and error frames are skipped; each of the others enters the bus
// through hostWrite, and one drain follows the batch.
void SimServer::connectDevice()
{
    QCanBusDevice* dev = m_device.get();
    m_bus.setNodeFrameSink([dev](const ksim::CanFrame& frame) {
        if (dev->state() == QCanBusDevice::ConnectedState)
            dev->writeFrame(toQt(frame));
    });
    QObject::connect(dev, &QCanBusDevice::framesReceived, [this, dev] {
        for (const QCanBusFrame& frame : dev->readAllFrames()) {
            if (!frame.isValid() || frame.frameType() == QCanBusFrame::ErrorFrame)
                continue;
            m_bus.hostWrite(toSim(frame));
        }
        drainAndReschedule();
    });
    QObject::connect(dev, &QCanBusDevice::stateChanged, [this](QCanBusDevice::CanBusDeviceState state) {
        // The first connection announces the server. Losing it after that ends the process with 3.
        if (state == QCanBusDevice::ConnectedState && !m_ready) {
            m_ready = true;
            sayServing();
        } else if (state == QCanBusDevice::UnconnectedState && m_ready) {
            say(stderr, QStringLiteral("kestrel-sim: %1/%2 went away").arg(m_options.plugin, m_options.interfaceName));
            QCoreApplication::exit(3);
        }
    });
    QObject::connect(dev, &QCanBusDevice::errorOccurred, [this, dev](QCanBusDevice::CanBusError e) {
        say(stderr, QStringLiteral("kestrel-sim: %1").arg(dev->errorString()));
        // Every error is reported, but only a connection error before the first connection ends
        // the process here.
        if (e == QCanBusDevice::ConnectionError && !m_ready)
            QCoreApplication::exit(3);
    });
}

void SimServer::sayServing()
{
    say(stdout, QStringLiteral("kestrel-sim: serving %1 nodes on %2/%3")
                    .arg(ksim::populatedNodeCount(m_bus))
                    .arg(m_options.plugin, m_options.interfaceName));
}

// Returns 3 when no timerfd can be made.
int SimServer::startClock()
{
    // The next event to the microsecond: a millisecond timer would hold every answer
    // until the next full millisecond. The kernel's timer slack would add its own delay.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    m_timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_timerFd < 0) {
        say(stderr, QStringLiteral("kestrel-sim: no timer: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return 3;
    }
    m_clock = std::make_unique<QSocketNotifier>(m_timerFd, QSocketNotifier::Read);
    QObject::connect(m_clock.get(), &QSocketNotifier::activated, [this] {
        uint64_t expirations;
        // Reading the expiration count clears the descriptor's readability; without it the
        // notifier would fire again at once.
        [[maybe_unused]] const auto n = ::read(m_timerFd, &expirations, sizeof expirations);
        m_bus.pump();
        drainAndReschedule();
    });
    return 0;
}

// A negative value leaves spec zeroed, which disarms the clock. For example, 1500000 µs gives 1 s
// and 500000000 ns, and 0 becomes 1 µs.
void SimServer::armClock(int64_t micros)
{
    itimerspec spec{};
    if (micros >= 0) {
        micros = std::max<int64_t>(micros, 1); // zero would disarm it
        spec.it_value.tv_sec = time_t(micros / 1000000);
        spec.it_value.tv_nsec = long(micros % 1000000) * 1000;
    }
    ::timerfd_settime(m_timerFd, 0, &spec, nullptr);
}

void SimServer::drainAndReschedule()
{
    // The bus also queues answers for a host adapter: the slcan adapter is one; for a
    // QtSerialBus device the device is the host and they are dropped.
    ksim::CanFrame frame;
    // hostRead returns 0 while a frame is waiting, so the loop empties the queue before the clock
    // is re-armed.
    while (m_bus.hostRead(frame) == 0)
        if (m_slcan)
            m_slcan->sendFromBus(frame);
    armClock(m_bus.nextEventInMicros());
}

// When socketpair fails, SIGINT and SIGTERM keep their default action.
void SimServer::watchSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    m_signals = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(m_signals.get(), &QSocketNotifier::activated, [] {
        char c;
        [[maybe_unused]] const auto n = ::read(g_signalPipe[0], &c, 1);
        QCoreApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

void SimServer::warnOfUnlistedInterface()
{
    const QString& interfaceName = m_options.interfaceName;
    // URL-style names and the hosting and slcan paths, which have no device, are not checked.
    if (!m_device || interfaceName.contains(QLatin1String("://")))
        return;
    const auto known = QCanBus::instance()->availableDevices(m_options.plugin);
    const bool listed = std::any_of(known.begin(), known.end(),
                                    [&](const QCanBusDeviceInfo& info) { return info.name() == interfaceName; });
    // An empty list from the plugin gives no warning, since it says nothing about the name.
    if (!known.isEmpty() && !listed)
        say(stderr, QStringLiteral("kestrel-sim: warning: %1 does not list the interface %2")
                        .arg(m_options.plugin, interfaceName));
}

void SimServer::readBenchCommands()
{
    // The bench's pressure controller on standard input: "pressure NODE VALUE" per line.
    if (::fcntl(STDIN_FILENO, F_GETFD) == -1)
        return;
    m_benchInput = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(m_benchInput.get(), &QSocketNotifier::activated, [this] {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            m_benchInput->setEnabled(false); // end of input: the simulator goes on serving
            return;
        }
        // Input is kept across reads until a newline completes a line: with "a\nb" buffered, "a"
        // is applied and "b" waits for the rest of its line.
        m_benchLine.append(buffer, n);
        for (qsizetype eol; (eol = m_benchLine.indexOf('\n')) >= 0;) {
            const std::string line = m_benchLine.left(eol).trimmed().toStdString();
            m_benchLine.remove(0, eol + 1);
            if (line.empty())
                continue;
            const std::string reply = ksim::applyBenchCommand(m_bus, line);
            // A reply that starts with "error: " goes to standard error, and every other reply
            // goes to standard output.
            say(reply.rfind("error: ", 0) == 0 ? stderr : stdout,
                QStringLiteral("kestrel-sim: %1").arg(QString::fromStdString(reply)));
        }
    });
}
