// kestrel-sim as a separate process on a virtualcan bus, reached through the
// QtSerialBus bridge driver library as the program reaches a real adapter.

#include "can/CANopenPEAK.h"
#include "can/DriverBinding.h"
#include "can/KCanDriverAbi.h"
#include "common/Bitrates.h"
#include "tools/NodeSearch.h"

#include <gtest/gtest.h>

#include <QCanBus>
#include <QCanBusDevice>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLibrary>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

struct Frame {
    uint32_t id = 0;
    uint8_t len = 0;
    uint8_t data[8] = {};
};

// How the test reaches the bus: the driver library when it is built, else QtSerialBus itself.
class Link {
public:
    virtual ~Link() = default;
    virtual bool write(const Frame& f) = 0;
    virtual std::optional<Frame> read(int timeoutMs) = 0;
};

#ifdef KESTREL_QTCAN_LIBRARY
class DriverLink : public Link {
public:
    explicit DriverLink(const QString& interfaceName) : m_lib(QStringLiteral(KESTREL_QTCAN_LIBRARY))
    {
        if (!m_lib.load()) {
            m_error = m_lib.errorString();
            return;
        }
        m_setOption = reinterpret_cast<KCanSetOptionFn>(m_lib.resolve("CAN_SetOption"));
        m_init = reinterpret_cast<KCanInitFn>(m_lib.resolve("CAN_Init"));
        m_close = reinterpret_cast<KCanCloseFn>(m_lib.resolve("CAN_Close"));
        m_write = reinterpret_cast<KCanWriteFn>(m_lib.resolve("CAN_Write"));
        m_read = reinterpret_cast<KCanReadFn>(m_lib.resolve("CAN_Read"));
        if (!m_setOption || !m_init || !m_close || !m_write || !m_read) {
            m_error = QStringLiteral("the driver lacks a function");
            return;
        }
        m_setOption("Plugin", "virtualcan");
        m_setOption("Interface", interfaceName.toUtf8().constData());
        const uint32_t status = m_init(0x011C, 0, 2, 0, 0);
        if (status != 0)
            m_error = QStringLiteral("CAN_Init gave 0x%1").arg(status, 4, 16, QLatin1Char('0'));
        else
            m_open = true;
    }
    ~DriverLink() override
    {
        if (m_open)
            m_close();
    }
    QString error() const { return m_error; }
    bool write(const Frame& f) override
    {
        KCanMsg msg{};
        msg.ID = f.id;
        msg.LEN = f.len;
        std::memcpy(msg.DATA, f.data, 8);
        return m_write(&msg) == 0;
    }
    std::optional<Frame> read(int timeoutMs) override
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        KCanMsg msg{};
        while (m_read(&msg) != 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return std::nullopt;
            QThread::msleep(1);
        }
        Frame f;
        f.id = msg.ID;
        f.len = msg.LEN;
        std::memcpy(f.data, msg.DATA, 8);
        return f;
    }

private:
    QLibrary m_lib;
    QString m_error;
    bool m_open = false;
    KCanSetOptionFn m_setOption = nullptr;
    KCanInitFn m_init = nullptr;
    KCanCloseFn m_close = nullptr;
    KCanWriteFn m_write = nullptr;
    KCanReadFn m_read = nullptr;
};
#else
class DeviceLink : public Link {
public:
    explicit DeviceLink(const QString& interfaceName)
        : m_device(QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), interfaceName, &m_error))
    {
        if (!m_device)
            return;
        m_device->connectDevice();
        for (int i = 0; i < 100 && m_device->state() != QCanBusDevice::ConnectedState; ++i)
            m_device->waitForFramesReceived(50); // lets the connection come up
        if (m_device->state() != QCanBusDevice::ConnectedState)
            m_error = QStringLiteral("virtualcan did not connect: %1").arg(m_device->errorString());
    }
    QString error() const { return m_error; }
    bool write(const Frame& f) override
    {
        return m_device->writeFrame(QCanBusFrame(f.id, QByteArray(reinterpret_cast<const char*>(f.data), f.len)));
    }
    std::optional<Frame> read(int timeoutMs) override
    {
        if (m_device->framesAvailable() == 0 && !m_device->waitForFramesReceived(timeoutMs))
            return std::nullopt;
        const QCanBusFrame in = m_device->readFrame();
        Frame f;
        f.id = in.frameId();
        f.len = uint8_t(std::min<qsizetype>(in.payload().size(), 8));
        std::memcpy(f.data, in.payload().constData(), f.len);
        return f;
    }

private:
    QString m_error;
    std::unique_ptr<QCanBusDevice> m_device;
};
#endif

// Starts kestrel-sim and always stops it again.
class SimProcess {
public:
    ~SimProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Returns the ready line, or an empty string with what went wrong in `log`.
    QString start(const QStringList& args, QString& log, bool withoutStandardInput = false)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        if (withoutStandardInput)
            m_process.setChildProcessModifier([] { ::close(STDIN_FILENO); });
        m_process.start(QStringLiteral(KESTREL_SIM_EXE), args);
        if (!m_process.waitForStarted(10000)) {
            log = m_process.errorString();
            return {};
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromLocal8Bit(m_process.readLine()).trimmed();
                if (line.startsWith(QLatin1String("kestrel-sim: serving")))
                    return line;
            }
            if (m_process.state() == QProcess::NotRunning)
                break;
            m_process.waitForReadyRead(200);
        }
        log = QString::fromLocal8Bit(m_process.readAllStandardError());
        return {};
    }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
};

int freeLocalPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 35497;
}

// Expedited SDO upload; the answer's command byte and value.
std::optional<std::pair<uint8_t, uint32_t>> upload(Link& link, int node, uint16_t index, uint8_t sub)
{
    Frame request;
    request.id = 0x600 + node;
    request.len = 8;
    const uint8_t bytes[8] = {0x40, uint8_t(index), uint8_t(index >> 8), sub, 0, 0, 0, 0};
    std::memcpy(request.data, bytes, 8);
    if (!link.write(request))
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto f = link.read(200);
        if (f && f->id == uint32_t(0x580 + node) && f->data[1] == bytes[1] && f->data[2] == bytes[2] && f->data[3] == sub)
            return std::make_pair(f->data[0],
                                  uint32_t(f->data[4] | f->data[5] << 8 | f->data[6] << 16 | uint32_t(f->data[7]) << 24));
    }
    return std::nullopt;
}

TEST(SimProcess, ServesTheDemoBusOverVirtualCan)
{
    // Own port and channel, so a virtualcan bus someone else runs is neither used nor disturbed.
    const QString interfaceName = QStringLiteral("tcp://127.0.0.1:%1/can1").arg(freeLocalPort());
    SimProcess sim;
    QString log;
    const QString ready = sim.start({QStringLiteral("--interface"), interfaceName}, log);
    ASSERT_FALSE(ready.isEmpty()) << "kestrel-sim did not get ready: " << log.toStdString();
    EXPECT_EQ(ready, QStringLiteral("kestrel-sim: serving 14 nodes on virtualcan/%1").arg(interfaceName));

#ifdef KESTREL_QTCAN_LIBRARY
    DriverLink link(interfaceName);
#else
    DeviceLink link(interfaceName);
#endif
    ASSERT_TRUE(link.error().isEmpty()) << link.error().toStdString();

    const auto vendor = upload(link, 1, 0x1018, 1);
    ASSERT_TRUE(vendor.has_value()) << "node 1 did not answer";
    EXPECT_EQ(vendor->first & 0xF3, 0x43) << "expedited upload answer";
    EXPECT_EQ(vendor->second, 0x164u);

    const auto name = upload(link, 1, 0x1008, 0);
    ASSERT_TRUE(name.has_value());
    char text[5] = {};
    std::memcpy(text, &name->second, 4);
    EXPECT_STREQ(text, "5120");

    // Pressure of the K5120: a float of the value times 10^3, the range is 0..10 bar.
    const auto raw = upload(link, 1, 0x6130, 1);
    ASSERT_TRUE(raw.has_value());
    float value;
    std::memcpy(&value, &raw->second, 4);
    EXPECT_GT(value / 1000.0f, -0.5f);
    EXPECT_LT(value / 1000.0f, 10.5f);

    // A stop request ends it cleanly.
    sim.process().terminate();
    ASSERT_TRUE(sim.process().waitForFinished(10000));
    EXPECT_EQ(sim.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.process().exitCode(), 0);
}

// Started with its standard input closed (as a service or a CI job may start it), it serves on and
// reads no commands from a descriptor that is not its input; "localhost" names the loopback.
TEST(SimProcess, RunsWithoutStandardInputAndTakesLocalhost)
{
    const QString interfaceName = QStringLiteral("tcp://localhost:%1/can1").arg(freeLocalPort());
    SimProcess sim;
    QString log;
    ASSERT_FALSE(sim.start({QStringLiteral("--interface"), interfaceName}, log, true).isEmpty())
        << "kestrel-sim did not get ready: " << log.toStdString();
#ifdef KESTREL_QTCAN_LIBRARY
    DriverLink link(interfaceName);
#else
    DeviceLink link(QString(interfaceName).replace(QStringLiteral("localhost"), QStringLiteral("127.0.0.1")));
#endif
    ASSERT_TRUE(link.error().isEmpty()) << link.error().toStdString();
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(upload(link, 1, 0x1018, 1).has_value()) << "no answer to read " << i;
    EXPECT_EQ(sim.process().state(), QProcess::Running);
    // Its input is nothing, not the first descriptor Qt opened (its own event descriptor).
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/fd/0").arg(sim.process().processId())).symLinkTarget(),
              QStringLiteral("/dev/null"));
    sim.process().waitForReadyRead(100);
    EXPECT_FALSE(QString::fromLocal8Bit(sim.process().readAllStandardError()).contains(QStringLiteral("error:")));
}

TEST(SimProcess, BadDescriptionStopsWithTheMessage)
{
    QProcess sim;
    sim.start(QStringLiteral(KESTREL_SIM_EXE), {QStringLiteral("--bus"), QStringLiteral("/nonexistent/bench.ini")});
    ASSERT_TRUE(sim.waitForFinished(20000));
    EXPECT_EQ(sim.exitCode(), 2);
    EXPECT_TRUE(QString::fromLocal8Bit(sim.readAllStandardError()).contains(QLatin1String("/nonexistent/bench.ini")));
}

} // namespace

namespace {

// Waits for a line starting with `prefix` on the simulator's standard output.
bool waitForLine(QProcess& process, const QString& prefix, int timeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        while (process.canReadLine())
            if (QString::fromLocal8Bit(process.readLine()).trimmed().startsWith(prefix))
                return true;
        process.waitForReadyRead(100);
    }
    return false;
}

TEST(SimProcess, BenchPressureFromStandardInput)
{
    const QString interfaceName = QStringLiteral("tcp://127.0.0.1:%1/can2").arg(freeLocalPort());
    SimProcess sim;
    QString log;
    ASSERT_FALSE(sim.start({QStringLiteral("--interface"), interfaceName}, log).isEmpty()) << log.toStdString();
#ifdef KESTREL_QTCAN_LIBRARY
    DriverLink link(interfaceName);
#else
    DeviceLink link(interfaceName);
#endif
    ASSERT_TRUE(link.error().isEmpty()) << link.error().toStdString();

    sim.process().write("pressure 2 16.0\n");
    ASSERT_TRUE(waitForLine(sim.process(), QStringLiteral("kestrel-sim: node 2: 16 bar applied")));
    // The demo's N-A1 (0..16 bar) is off calibration: 59700 digits at its range end.
    const auto field = upload(link, 2, 0x7100, 1);
    ASSERT_TRUE(field.has_value());
    EXPECT_NEAR(double(field->second), 59700.0, 1.0);

    // A line it cannot use changes nothing; the end of input does not stop the bench.
    sim.process().write("pressure 2 abc\n");
    sim.process().closeWriteChannel();
    QString errors;
    for (int i = 0; i < 50 && !errors.contains(QStringLiteral("error: ")); ++i) {
        sim.process().waitForReadyRead(100);
        errors += QString::fromLocal8Bit(sim.process().readAllStandardError());
    }
    EXPECT_TRUE(errors.contains(QStringLiteral("error: "))) << errors.toStdString();
    const auto again = upload(link, 2, 0x7100, 1);
    ASSERT_TRUE(again.has_value());
    EXPECT_NEAR(double(again->second), 59700.0, 1.0);
}

#if defined(KESTREL_QTCAN_LIBRARY) && defined(KESTREL_CLI_PATH)
// kestrel-cli against kestrel-sim, as two processes on a bench: the bus persists between runs.
class BenchCli {
public:
    explicit BenchCli(const QString& interfaceName) : m_interface(interfaceName) {}
    int run(const QStringList& args, QString* err = nullptr)
    {
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_data.path());
        cli.setProcessEnvironment(env);
        cli.start(QStringLiteral(KESTREL_CLI_PATH),
                  QStringList{"--driver", KESTREL_QTCAN_LIBRARY, "--option", "Plugin=virtualcan", "--option",
                              "Interface=" + m_interface, "--lang", "en"}
                      + args);
        if (!cli.waitForFinished(120000)) {
            cli.kill();
            cli.waitForFinished();
            return -1;
        }
        if (err)
            *err = QString::fromUtf8(cli.readAllStandardError());
        return cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -2;
    }

private:
    QString m_interface;
    QTemporaryDir m_data;
};
#endif

// On a persistent bus a flashed node stays in its bootloader, unless flash --start starts it.
TEST(SimProcess, FlashStartLeavesTheNodeRunningItsNewFirmware)
{
#if !defined(KESTREL_QTCAN_LIBRARY) || !defined(KESTREL_CLI_PATH)
    GTEST_SKIP() << "the Qt bridge driver library is not built";
#else
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.ini"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("[bus]\nbitrate = 1M\n[n1]\nkind = 5120\nnode = 1\nbitrate = 1M\n");
    }
    const QString interfaceName = QStringLiteral("tcp://127.0.0.1:%1/can0").arg(freeLocalPort());
    SimProcess sim;
    QString log;
    ASSERT_FALSE(sim.start({QStringLiteral("--bus"), file, QStringLiteral("--interface"), interfaceName}, log).isEmpty())
        << log.toStdString();
    BenchCli cli(interfaceName);
    const QString hex = QStringLiteral(KESTREL_SOURCE_DIR "/sim/demo-firmware.hex");
    QString err;
    ASSERT_EQ(cli.run({"--bitrate", "0", "--node", "1", "flash", hex, "--start"}, &err), 0) << err.toStdString();
    EXPECT_EQ(cli.run({"--bitrate", "0", "--node", "1", "identify"}, &err), 0) << err.toStdString();
    ASSERT_EQ(cli.run({"--bitrate", "0", "--node", "1", "flash", hex}, &err), 0) << err.toStdString();
    EXPECT_EQ(cli.run({"--bitrate", "0", "--node", "1", "--timeout", "100", "identify"}), 3) << "still in its bootloader";
#endif
}

// A node ID change closes the bus right after the reset: the reset must reach the node, which
// then answers at its new ID.
TEST(SimProcess, NodeIdChangeTakesEffectThroughTheQtBridge)
{
#if !defined(KESTREL_QTCAN_LIBRARY) || !defined(KESTREL_CLI_PATH)
    GTEST_SKIP() << "the Qt bridge driver library is not built";
#else
    const QString interfaceName = QStringLiteral("tcp://127.0.0.1:%1/can0").arg(freeLocalPort());
    SimProcess sim;
    QString log;
    ASSERT_FALSE(sim.start({QStringLiteral("--interface"), interfaceName}, log).isEmpty()) << log.toStdString();
    BenchCli cli(interfaceName);
    QString err;
    for (const auto& [from, to] : {std::pair{"1", "99"}, std::pair{"99", "1"}}) {
        SCOPED_TRACE(to);
        ASSERT_EQ(cli.run({"--node", from, "node-id", to}, &err), 0) << err.toStdString();
        EXPECT_EQ(cli.run({"--node", to, "identify"}, &err), 0) << err.toStdString();
    }
#endif
}

} // namespace

namespace {

#ifdef KESTREL_QTCAN_LIBRARY
class SearchRows : public NodeSearchListener {
public:
    bool progress(int, int) override { return true; }
    void found(const NodeSearchRow& row) override { nodes.push_back(row.node); }
    void identificationFailed(const NodeSearchRow& row, const QString&) override { nodes.push_back(-row.node); }
    std::vector<int> nodes;
};

// What a long list lacks and has too much, which the printed lists cut off.
std::string listDifference(std::vector<int> actual, std::vector<int> expected)
{
    std::sort(actual.begin(), actual.end());
    std::sort(expected.begin(), expected.end());
    std::vector<int> missing, extra;
    std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(), std::back_inserter(missing));
    std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    std::string text = "missing:";
    for (int n : missing)
        text += " " + std::to_string(n);
    text += "; not expected (negative: identification failed):";
    for (int n : extra)
        text += " " + std::to_string(n);
    return text;
}
#endif

// The search through kestrel-sim and the Qt bridge, as on a bench: a full bus at 250 kbit/s and
// the first, a middle and the last node ID at the slow bitrates, each listed completely by the
// parallel search and by the one-by-one search. The timing against the wire is the in-process
// search test's; here the time-out leaves room for a busy machine between the two processes.
TEST(SimProcess, SearchListsEveryNodeAtEveryBitrate)
{
#ifndef KESTREL_QTCAN_LIBRARY
    GTEST_SKIP() << "the Qt bridge driver library is not built";
#else
    struct Range {
        int first, last;
    };
    struct Bus {
        const char* bitrate;
        quint8 index;
        std::vector<int> nodes;
        // One-by-one pays the time-out for every absent node: a few on each side of the nodes.
        std::vector<Range> oneByOneRanges;
    };
    std::vector<int> all(127);
    for (int n = 1; n <= 127; ++n)
        all[size_t(n - 1)] = n;
    const std::vector<Range> aroundFirstMiddleLast = {{1, 2}, {63, 65}, {126, 127}};
    const Bus buses[] = {{"250k", 3, all, {{1, 127}}},
                         {"125k", 4, {1, 64, 127}, aroundFirstMiddleLast},
                         {"50k", 6, {1, 64, 127}, aroundFirstMiddleLast},
                         {"20k", 7, {1, 64, 127}, aroundFirstMiddleLast}};
    constexpr int kTimeoutMillis = 250;

    QTemporaryDir dir;
    DriverBinding& binding = DriverBinding::instance();
    binding.release();
    DriverConfig config;
    config.dongleLibrary = QStringLiteral(KESTREL_QTCAN_LIBRARY);
    config.options = {{QStringLiteral("Plugin"), QStringLiteral("virtualcan")}};
    binding.setConfig(config);
    for (const Bus& b : buses) {
        SCOPED_TRACE(b.bitrate);
        const QString file = dir.filePath(QStringLiteral("bus-%1.ini").arg(QLatin1String(b.bitrate)));
        {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            QByteArray text = QByteArray("[bus]\nbitrate = ") + b.bitrate + "\n";
            for (int n : b.nodes)
                text += "[n" + QByteArray::number(n) + "]\nkind = 5120\nnode = " + QByteArray::number(n)
                    + "\nbitrate = " + b.bitrate + "\n";
            out.write(text);
        }
        const QString interfaceName = QStringLiteral("tcp://127.0.0.1:%1/can0").arg(freeLocalPort());
        SimProcess sim;
        QString log;
        ASSERT_FALSE(
            sim.start({QStringLiteral("--bus"), file, QStringLiteral("--interface"), interfaceName}, log).isEmpty())
            << log.toStdString();

        tCANopenPEAK channel;
        binding.LoadDriver(2);
        binding.functions().setOption("Interface", interfaceName.toUtf8().constData());
        ASSERT_EQ(channel.InitCAN(b.index, 2, 0, 0), 0u) << tCANopenPEAK::DriverErrorText().toStdString();
        auto search = [&](bool oneByOne, Range range) {
            NodeSearchOptions options;
            options.bitrateIndex = b.index;
            options.oneByOne = oneByOne;
            options.first = range.first;
            options.last = range.last;
            options.timeoutMillis = kTimeoutMillis;
            SearchRows rows;
            runNodeSearch(options, rows);
            return rows.nodes;
        };
        const std::vector<int> parallel = search(false, {1, 127});
        EXPECT_EQ(parallel, b.nodes) << "parallel; " << listDifference(parallel, b.nodes);
        for (const Range& range : b.oneByOneRanges) {
            std::vector<int> expected;
            std::copy_if(b.nodes.begin(), b.nodes.end(), std::back_inserter(expected),
                         [&](int n) { return n >= range.first && n <= range.last; });
            const std::vector<int> oneByOne = search(true, range);
            EXPECT_EQ(oneByOne, expected) << "one by one, " << range.first << ".." << range.last << "; "
                                          << listDifference(oneByOne, expected);
        }
        channel.CloseCAN();
    }
    binding.release();
    binding.setConfig(DriverConfig{});
#endif
}

} // namespace

namespace {

// A virtualcan client speaking the plugin's line protocol itself, to control when each frame goes.
class LineClient {
public:
    bool connectTo(quint16 port, const QByteArray& channel)
    {
        m_channel = channel;
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        if (!m_socket.waitForConnected(5000))
            return false;
        m_socket.write("connect:" + channel + '\n');
        return m_socket.waitForBytesWritten(5000);
    }
    void send(const QByteArray& frameText) { m_socket.write(m_channel + ':' + frameText + '\n'); }
    void waitWritten()
    {
        while (m_socket.bytesToWrite() > 0 && m_socket.waitForBytesWritten(5000)) {
        }
    }
    // The next frame line, or an empty one after `timeoutMs`.
    QByteArray next(int timeoutMs)
    {
        if (!m_socket.canReadLine() && !m_socket.waitForReadyRead(timeoutMs))
            return {};
        while (!m_socket.canReadLine())
            if (!m_socket.waitForReadyRead(timeoutMs))
                return {};
        return m_socket.readLine().trimmed();
    }

private:
    QTcpSocket m_socket;
    QByteArray m_channel;
};

// Two programs on one kestrel-sim: the second floods the wire with frames of the lowest
// priority. The first one's SDO request still wins the wire by its identifier (its answer
// comes while the flood goes on), and it sees the flood's frames no faster than the wire
// carries them.
TEST(SimProcess, ClientsShareTheWireByIdentifierAtWirePace)
{
    const quint16 port = quint16(freeLocalPort());
    const QString interfaceName = QStringLiteral("tcp://127.0.0.1:%1/can1").arg(port);
    SimProcess sim;
    QString log;
    ASSERT_FALSE(sim.start({QStringLiteral("--interface"), interfaceName}, log).isEmpty()) << log.toStdString();
    LineClient program;
    LineClient flooder;
    ASSERT_TRUE(program.connectTo(port, "can1"));
    ASSERT_TRUE(flooder.connectTo(port, "can1"));
    QThread::msleep(100); // both "connect:" lines served

    constexpr int kFlood = 1500;
    const QByteArray flood = "2047##0011223344556677";
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFlood; ++i)
        flooder.send(flood);
    flooder.waitWritten();

    // The flood is on the wire: the program sees its first frames, then asks node 1.
    QByteArray line = program.next(5000);
    ASSERT_EQ(line, flood);
    int floodSeen = 1;
    program.send("1537##4018100100000000"); // 0x601: upload 0x1018:01
    program.waitWritten();
    int floodBeforeAnswer = -1;
    auto lastFlood = start;
    while (!(line = program.next(5000)).isEmpty()) {
        if (line == flood) {
            ++floodSeen;
            lastFlood = std::chrono::steady_clock::now();
        } else if (line.startsWith("1409#")) { // 0x581
            floodBeforeAnswer = floodSeen;
        }
        if (floodSeen == kFlood && floodBeforeAnswer >= 0)
            break;
    }
    ASSERT_GE(floodBeforeAnswer, 0) << "node 1 did not answer";
    EXPECT_EQ(floodSeen, kFlood);
    // Behind the flood the answer would come after all of it; by identifier, after a few frames
    // (the ones in the program's socket already and those during the node's turnaround).
    EXPECT_LT(floodBeforeAnswer, kFlood / 2) << "the request waited behind the flood";
    // 250 kbit/s, the demo bus: an 8-byte standard frame takes at least 111 bits.
    const auto elapsedUs = std::chrono::duration_cast<std::chrono::microseconds>(lastFlood - start).count();
    EXPECT_GE(elapsedUs, int64_t(kFlood - 1) * 111 * 1000000 / 250000) << "frames relayed faster than the wire";
}

} // namespace
