/*
 * Tests the QtCanBridge CAN driver and its exported C ABI on a Qt virtualcan bus that only this
 * process uses, along with the bridge's pure bit-timing and error-frame functions. Two bridges, or
 * the loaded library and a bridge, join the bus named by virtualInterface, and syncPeers must run
 * after both are open before test frames are checked, because the server may not route frames yet.
 * Endpoint wraps write, read and wait so the helpers treat a bridge and the library alike, and
 * nextFrame drops the sync markers. Some tests start child processes: the CLI, a simulator serving
 * a bus, or this binary with --leave-bus-open, which main hands to leaveBusOpen before creating
 * its own application.
 */
#include "QtCanBridge.h"

#include <QCanBusFrame>
#include <QCoreApplication>
#include <QLibrary>
#include <QLoggingCategory>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTcpServer>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>

using kqtcan::QtCanBridge;

namespace {

// Three seconds in microseconds, the time each expected frame is given to arrive.
constexpr uint32_t kWaitMicros = 3000000;

// A virtualcan bus of this process alone: the first device starts a server on the port
// of a loopback address URL, so no other process's virtual bus joins in.
QString virtualInterface()
{
    // Computed once, so every bridge in this process gets the same URL. Listening on port 0 gets a
    // free port from the system, and the probe closes when the lambda returns, leaving the port
    // for the first virtualcan device.
    static const QString name = [] {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return QStringLiteral("tcp://127.0.0.1:%1/can1").arg(probe.serverPort());
    }();
    return name;
}

// Cells past the given data stay zero from value initialisation. LEN is set on its own, so an RTR
// frame can claim length 8 with no data.
KCanMsg msg(uint32_t id, uint8_t type, uint8_t len, std::initializer_list<uint8_t> data = {})
{
    KCanMsg m{};
    m.ID = id;
    m.MSGTYPE = type;
    m.LEN = len;
    std::copy(data.begin(), data.end(), m.DATA);
    return m;
}

// Example: msg(0x7FF, 0, 0) gives "7FF t0 [0]". RTR frames list no data bytes, since they carry
// none, and the longest text (8-digit id, 8 bytes) fits in 64 characters.
std::string describe(const KCanMsg& m)
{
    char text[64];
    int n = std::snprintf(text, sizeof text, "%X t%u [%u]", m.ID, m.MSGTYPE, m.LEN);
    for (int i = 0; i < m.LEN && !(m.MSGTYPE & KCAN_MSGTYPE_RTR); ++i)
        n += std::snprintf(text + n, sizeof text - n, " %02X", m.DATA[i]);
    return text;
}

// One side of the virtual bus: a bridge, or the driver library through its ABI.
struct Endpoint {
    // Each function returns 0 on success and a status code otherwise, as the ABI does.
    std::function<uint32_t(KCanMsg&)> write;
    std::function<uint32_t(KCanMsg&)> read;
    std::function<uint32_t(uint32_t)> wait;

    // The lambdas hold the bridge by reference, so the Endpoint must not outlive it.
    static Endpoint of(QtCanBridge& b)
    {
        return {[&b](KCanMsg& m) { return b.write(m); }, [&b](KCanMsg& m) { return b.read(m); },
                [&b](uint32_t t) { return b.waitReceive(t); }};
    }
};

// Markers of syncPeers; no test frame uses this identifier.
constexpr uint32_t kSyncId = 0x7FE;

// The next frame that is not a marker, waiting up to `waitMicros` for each.
uint32_t nextFrame(Endpoint& e, KCanMsg& m, uint32_t waitMicros)
{
    // Reads until a frame other than a marker comes. Markers can arrive late from earlier
    // syncPeers attempts, so they are skipped. With waitMicros 0 it only drains what is already
    // queued, and any nonzero return from wait ends it as an empty queue.
    for (;;) {
        if (e.read(m) == 0) {
            if (m.ID == kSyncId && m.MSGTYPE == 0)
                continue;
            return 0;
        }
        if (waitMicros == 0 || e.wait(waitMicros) != 0)
            return KCAN_ERR_QRCVEMPTY;
    }
}

class VirtualBusTest : public ::testing::Test {
protected:
    // 0x011C is 250 kbit/s according to the bit-timing table tested below.
    static void openOnVirtualBus(QtCanBridge& bridge)
    {
        ASSERT_EQ(bridge.setOption("Plugin", "virtualcan"), 0u);
        ASSERT_EQ(bridge.setOption("Interface", virtualInterface().toUtf8().constData()), 0u);
        ASSERT_EQ(bridge.init(0x011C), 0u);
    }
    // virtualcan reports a device connected before its server routes frames to it:
    // send markers each way until one comes through.
    static void syncPeers(Endpoint& a, Endpoint& b)
    {
        // Each direction in turn: up to 100 markers, each followed by a 50 ms wait, so about 5 s
        // before giving up on a direction.
        for (auto [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
            bool through = false;
            for (int attempt = 0; attempt < 100 && !through; ++attempt) {
                KCanMsg marker = msg(kSyncId, 0, 0);
                ASSERT_EQ(from->write(marker), 0u);
                through = to->wait(50000) == 0;
            }
            ASSERT_TRUE(through) << "the virtual bus never routed a frame";
        }
    }
    // Compares the described text, so a mismatch prints both frames readably.
    static void expectReceived(Endpoint& to, const KCanMsg& sent)
    {
        KCanMsg got{};
        ASSERT_EQ(nextFrame(to, got, kWaitMicros), 0u) << "nothing arrived for " << describe(sent);
        EXPECT_EQ(describe(got), describe(sent));
    }
};

// Standard, extended and RTR frames, including the largest 11-bit and 29-bit identifiers and a
// zero-length frame.
const KCanMsg kFrames[] = {
    msg(0x605, 0, 8, {0x40, 0x18, 0x10, 0x01, 0, 0, 0, 0}),
    msg(0x000, 0, 2, {0x81, 0x05}),
    msg(0x7FF, 0, 0),
    msg(0x1FFFFFFF, KCAN_MSGTYPE_EXTENDED, 8, {1, 2, 3, 4, 5, 6, 7, 8}),
    msg(0x00000123, KCAN_MSGTYPE_EXTENDED, 3, {0xAA, 0xBB, 0xCC}), // 29-bit although it would fit in 11
    msg(0x185, KCAN_MSGTYPE_RTR, 8),
    msg(0x18FF0001, KCAN_MSGTYPE_RTR | KCAN_MSGTYPE_EXTENDED, 4),
};

TEST_F(VirtualBusTest, FramesTravelBothWays)
{
    QtCanBridge a, b;
    openOnVirtualBus(a);
    openOnVirtualBus(b);
    Endpoint ea = Endpoint::of(a), eb = Endpoint::of(b);
    syncPeers(ea, eb);
    for (const KCanMsg& frame : kFrames) {
        SCOPED_TRACE(describe(frame));
        // The same copy goes a to b and then back b to a, so both directions carry identical
        // frames.
        KCanMsg copy = frame;
        ASSERT_EQ(a.write(copy), 0u);
        expectReceived(eb, frame);
        ASSERT_EQ(b.write(copy), 0u);
        expectReceived(ea, frame);
    }
    // Nothing else came: no echo of a bridge's own frames, no duplicates.
    KCanMsg extra{};
    // Wait 0: only frames already queued count, so an echo or duplicate shows up.
    EXPECT_EQ(nextFrame(ea, extra, 0), KCAN_ERR_QRCVEMPTY) << describe(extra);
    EXPECT_EQ(nextFrame(eb, extra, 0), KCAN_ERR_QRCVEMPTY) << describe(extra);
    EXPECT_EQ(a.status(), KCAN_ERR_QRCVEMPTY);
    EXPECT_EQ(a.close(), 0u);
    // After close the bridge refuses a write with ILLHW, as before init.
    KCanMsg after = kFrames[0];
    EXPECT_EQ(a.write(after), KCAN_ERR_ILLHW);
}

// The bus state that SocketCAN's error frames report (controller details in data byte 1).
TEST(QtCanBridge, ErrorFramesSetTheBusState)
{
    // A SocketCAN-style error frame with the controller detail in data byte 1 and the rest zero.
    auto errorFrame = [](QCanBusFrame::FrameErrors errors, uint8_t detail) {
        QCanBusFrame f(QCanBusFrame::ErrorFrame);
        f.setError(errors);
        f.setPayload(QByteArray("\0", 1) + char(detail) + QByteArray(6, '\0'));
        return f;
    };
    // Each case gives the status before the frame and the status expected after it. For example,
    // "back to active" takes BUSHEAVY to 0, and lost arbitration leaves BUSLIGHT as it was.
    struct Case {
        const char* what;
        QCanBusFrame frame;
        uint32_t before;
        uint32_t after;
    } cases[] = {
        {"bus-off", errorFrame(QCanBusFrame::BusOffError, 0), 0, KCAN_ERR_BUSOFF},
        {"rx passive", errorFrame(QCanBusFrame::ControllerError, 0x10), 0, KCAN_ERR_BUSHEAVY},
        {"tx passive", errorFrame(QCanBusFrame::ControllerError, 0x20), KCAN_ERR_BUSLIGHT, KCAN_ERR_BUSHEAVY},
        {"tx warning", errorFrame(QCanBusFrame::ControllerError, 0x08), 0, KCAN_ERR_BUSLIGHT},
        {"back to active", errorFrame(QCanBusFrame::ControllerError, 0x40), KCAN_ERR_BUSHEAVY, 0},
        {"restarted", errorFrame(QCanBusFrame::ControllerRestartError, 0), KCAN_ERR_BUSOFF, 0},
        {"lost arbitration says nothing", errorFrame(QCanBusFrame::LostArbitrationError, 0), KCAN_ERR_BUSLIGHT,
         KCAN_ERR_BUSLIGHT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QtCanBridge::statusAfterErrorFrame(c.frame, c.before), c.after) << c.what;
}

// The virtualcan server is another process that goes away: the bridge says so at once.
TEST(QtCanBridge, LostServerEndsWaitsAndSaysSo)
{
    QTcpServer probe;
    // Gets a free port, then closes the probe so the simulator process can bind it.
    probe.listen(QHostAddress::LocalHost, 0);
    const QString interfaceName = QStringLiteral("tcp://127.0.0.1:%1/can0").arg(probe.serverPort());
    probe.close();
    QProcess server;
    server.start(QStringLiteral(KESTREL_SIM_EXE), {QStringLiteral("--interface"), interfaceName});
    bool serving = false;
    // Waits up to 100 × 100 ms for the simulator to print "serving".
    for (int i = 0; i < 100 && !serving; ++i) {
        server.waitForReadyRead(100);
        serving = server.readAllStandardOutput().contains("serving");
    }
    ASSERT_TRUE(serving);
    QtCanBridge bridge;
    bridge.setOption("Plugin", "virtualcan");
    bridge.setOption("Interface", interfaceName.toUtf8().constData());
    ASSERT_EQ(bridge.init(0x011C), 0u) << bridge.errorText().toStdString();
    // The server is killed after init succeeded, so the bridge loses a live connection.
    server.kill();
    server.waitForFinished(5000);
    // The wait ends when the device notices, not when its time is up.
    uint32_t waited = KCAN_ERR_QRCVEMPTY;
    // Up to 50 waits of 100 ms each. The loop stops at the first result other than an empty queue,
    // which must be ILLHW once the device notices.
    for (int i = 0; i < 50 && waited == KCAN_ERR_QRCVEMPTY; ++i)
        waited = bridge.waitReceive(100000);
    EXPECT_EQ(waited, KCAN_ERR_ILLHW);
    EXPECT_EQ(bridge.status(), KCAN_ERR_ILLHW);
    EXPECT_FALSE(bridge.errorText().isEmpty());
    KCanMsg frame = kFrames[0];
    EXPECT_EQ(bridge.write(frame), KCAN_ERR_ILLHW);
    bridge.close();
}

TEST_F(VirtualBusTest, FramesKeepTheirOrder)
{
    QtCanBridge a, b;
    openOnVirtualBus(a);
    openOnVirtualBus(b);
    Endpoint ea = Endpoint::of(a), eb = Endpoint::of(b);
    syncPeers(ea, eb);
    // 200 frames with identifiers 0x180 to 0x1FF (i & 0x7F) and data byte i. Each frame is
    // distinct, so a swap between frames of the same identifier is caught too.
    for (uint8_t i = 0; i < 200; ++i) {
        KCanMsg m = msg(0x180 + (i & 0x7F), 0, 1, {i});
        ASSERT_EQ(a.write(m), 0u);
    }
    for (uint8_t i = 0; i < 200; ++i)
        expectReceived(eb, msg(0x180 + (i & 0x7F), 0, 1, {i}));
}

// The driver library itself: the ABI by name, options, and a frame to a bridge.
TEST_F(VirtualBusTest, LibraryExportsTheAbi)
{
    QLibrary lib(QStringLiteral(KQTCAN_LIBRARY));
    ASSERT_TRUE(lib.load()) << lib.errorString().toStdString();
    for (const char* name : {"CAN_Init", "CAN_Close", "CAN_Status", "CAN_Write", "CAN_Read", "CAN_VersionInfo",
                             "CAN_SetOption", "CAN_WaitReceive"})
        EXPECT_TRUE(lib.resolve(name)) << name;
    // The mangled C++ name of QtCanBridge::init must not resolve, so only the C functions are
    // visible.
    EXPECT_FALSE(lib.resolve("_ZN6kqtcan11QtCanBridge4initEt")) << "only the ABI is exported";

    auto setOption = reinterpret_cast<KCanSetOptionFn>(lib.resolve("CAN_SetOption"));
    auto init = reinterpret_cast<KCanInitFn>(lib.resolve("CAN_Init"));
    auto write = reinterpret_cast<KCanWriteFn>(lib.resolve("CAN_Write"));
    auto waitReceive = reinterpret_cast<KCanWaitReceiveFn>(lib.resolve("CAN_WaitReceive"));
    auto read = reinterpret_cast<KCanReadFn>(lib.resolve("CAN_Read"));
    auto close = reinterpret_cast<KCanCloseFn>(lib.resolve("CAN_Close"));
    auto versionInfo = reinterpret_cast<KCanVersionInfoFn>(lib.resolve("CAN_VersionInfo"));
    ASSERT_TRUE(setOption && init && write && waitReceive && read && close && versionInfo);

    KCanMsg frame = kFrames[0];
    EXPECT_EQ(write(&frame), KCAN_ERR_ILLHW) << "write before init";
    EXPECT_EQ(setOption("Plugin", "virtualcan"), 0u);
    EXPECT_EQ(setOption("Interface", virtualInterface().toUtf8().constData()), 0u);
    EXPECT_EQ(setOption("Timeout", "150"), 0u) << "unknown keys are accepted";
    // The library's init is given 0x031C, 125 kbit/s in the table, and the extra arguments of the
    // ABI's signature.
    ASSERT_EQ(init(0x031C, 0, 2, 0x378, 7), 0u);

    QtCanBridge peer;
    openOnVirtualBus(peer);
    // write and read take pointers, so they are wrapped; waitReceive already has the right
    // signature.
    Endpoint library{[write](KCanMsg& m) { return write(&m); }, [read](KCanMsg& m) { return read(&m); },
                     waitReceive};
    Endpoint ep = Endpoint::of(peer);
    syncPeers(library, ep);
    ASSERT_EQ(write(&frame), 0u);
    expectReceived(ep, frame);
    // An answer from the peer must reach the library's read unchanged.
    KCanMsg answer = msg(0x585, 0, 8, {0x43, 0x18, 0x10, 0x01, 0x2A, 0, 0, 0});
    ASSERT_EQ(peer.write(answer), 0u);
    expectReceived(library, answer);
    KCanMsg extra{};
    EXPECT_EQ(nextFrame(library, extra, 0), KCAN_ERR_QRCVEMPTY) << describe(extra);

    char text[256] = {};
    EXPECT_EQ(versionInfo(text), 0u);
    EXPECT_NE(std::strlen(text), 0u);
    EXPECT_EQ(close(), 0u);
}

TEST(QtCanBridge, BitrateTable)
{
    const struct {
        uint16_t btr;
        int bps;
    } rows[] = {
        {0x0014, 1000000}, {0x0016, 800000}, {0x001C, 500000}, {0x011C, 250000}, {0x031C, 125000},
        {0x432F, 100000},  {0x472F, 50000},  {0x532F, 20000},  {0x0000, 0},      {0x011D, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(QtCanBridge::bitrateForBtr(row.btr), row.bps) << std::hex << row.btr;
}

TEST(QtCanBridge, FailuresAreStatusesNotCrashes)
{
    const struct {
        const char* name;
        const char* plugin;
        const char* interface;
        uint16_t btr;
        uint32_t status;
    } rows[] = {
        {"unknown bit timing", "virtualcan", "can0", 0x1234, KCAN_ERR_ILLPARAMVAL},
        {"unknown plugin", "kestrel-no-such-plugin", "can0", 0x011C, KCAN_ERR_NOVXD},
        {"no such interface", "socketcan", "kestrelnone0", 0x011C, KCAN_ERR_RESOURCE},
    };
    // Every failed init leaves the bridge unopened: write and status say ILLHW, read and wait find
    // an empty queue, and close still succeeds.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QtCanBridge bridge;
        KCanMsg frame = kFrames[0];
        EXPECT_EQ(bridge.write(frame), KCAN_ERR_ILLHW) << "write before init";
        bridge.setOption("Plugin", row.plugin);
        bridge.setOption("Interface", row.interface);
        EXPECT_EQ(bridge.init(row.btr), row.status);
        EXPECT_EQ(bridge.write(frame), KCAN_ERR_ILLHW);
        EXPECT_EQ(bridge.status(), KCAN_ERR_ILLHW);
        EXPECT_EQ(bridge.read(frame), KCAN_ERR_QRCVEMPTY);
        EXPECT_EQ(bridge.waitReceive(1000), KCAN_ERR_QRCVEMPTY);
        EXPECT_EQ(bridge.close(), 0u);
    }
}

TEST(QtCanBridge, InvalidFramesAreRefused)
{
    QtCanBridge bridge;
    // Length 9 is above 8, 0x800 is above the 11-bit maximum 0x7FF without EXTENDED, and
    // 0x20000000 is above the 29-bit maximum. All are refused even before init.
    for (KCanMsg m : {msg(0x123, 0, 9), msg(0x800, 0, 0), msg(0x20000000, KCAN_MSGTYPE_EXTENDED, 0)})
        EXPECT_EQ(bridge.write(m), KCAN_ERR_ILLPARAMVAL) << describe(m);
    EXPECT_EQ(bridge.setOption(nullptr, "x"), KCAN_ERR_ILLPARAMVAL);
}

// A failed init says why in words: plugin, interface and Qt's own reason; a good one clears it.
TEST_F(VirtualBusTest, ErrorTextNamesPluginInterfaceAndQtsReason)
{
    const struct {
        const char* name;
        const char* plugin;
        const char* interface;
        uint16_t btr;
        QStringList parts;
    } rows[] = {
        {"unknown bit timing", "virtualcan", "can0", 0x1234, {"0x1234"}},
        {"unknown plugin", "kestrel-no-such-plugin", "can0", 0x011C, {"\"kestrel-no-such-plugin\"", "virtualcan"}},
        {"empty interface", "virtualcan", "", 0x011C, {"\"virtualcan\"", "no interface"}},
        // socketcan's own words follow the colon
        {"no such interface", "socketcan", "kestrelnone0", 0x011C, {"\"socketcan\"", "\"kestrelnone0\": "}},
    };
    // One bridge goes through every failure and then a good open, which must clear the text left
    // by the last failure.
    QtCanBridge bridge;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        bridge.setOption("Plugin", row.plugin);
        bridge.setOption("Interface", row.interface);
        EXPECT_NE(bridge.init(row.btr), 0u);
        const QString text = bridge.errorText();
        for (const QString& part : row.parts)
            EXPECT_TRUE(text.contains(part)) << text.toStdString() << " lacks " << part.toStdString();
        EXPECT_FALSE(text.endsWith(QStringLiteral(": "))) << text.toStdString();
    }
    openOnVirtualBus(bridge);
    EXPECT_EQ(bridge.errorText(), QString());
    bridge.close();

    // The library hands the text out through the optional ABI name, within 256 bytes.
    QLibrary lib(QStringLiteral(KQTCAN_LIBRARY));
    ASSERT_TRUE(lib.load()) << lib.errorString().toStdString();
    auto errorText = reinterpret_cast<KCanErrorTextFn>(lib.resolve("CAN_ErrorText"));
    auto setOption = reinterpret_cast<KCanSetOptionFn>(lib.resolve("CAN_SetOption"));
    auto init = reinterpret_cast<KCanInitFn>(lib.resolve("CAN_Init"));
    ASSERT_TRUE(errorText && setOption && init);
    // A 400-character plugin name makes a message longer than the buffer. The '#' fill shows that
    // strlen 255 comes from a terminating zero written within the 256 bytes.
    const std::string longName(400, 'x');
    setOption("Plugin", longName.c_str());
    EXPECT_EQ(init(0x011C, 0, 0, 0, 0), KCAN_ERR_NOVXD);
    char text[256];
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(errorText(text), 0u);
    EXPECT_EQ(std::strlen(text), 255u);
    EXPECT_EQ(std::string(text).rfind("QtSerialBus has no plugin \"xxx", 0), 0u) << text;
    // A null buffer is refused with ILLPARAMVAL.
    EXPECT_EQ(errorText(nullptr), KCAN_ERR_ILLPARAMVAL);
}

// A program that writes and closes at once: closing waits until its frames have left the
// device, so the listener gets every one of every run.
TEST_F(VirtualBusTest, CommandsThatEndWithAWritePutTheirFramesOnTheBus)
{
    QtCanBridge listener;
    openOnVirtualBus(listener);
    Endpoint heard = Endpoint::of(listener);
    struct Case {
        QStringList args;
        KCanMsg frame;
    };
    // Each command with the one frame it sends last before ending.
    const Case cases[] = {
        {{"--node", "5", "nmt", "reset"}, msg(0x000, 0, 2, {0x81, 0x05})},
        {{"send-frame", "0x123", "01", "02", "0A"}, msg(0x123, 0, 3, {0x01, 0x02, 0x0A})},
        {{"lss", "global", "configuration"}, msg(0x7E5, 0, 8, {0x04, 0x01})},
    };
    // XDG_DATA_HOME points to a temporary directory, so the CLI's data files go there and not to
    // the user's.
    QTemporaryDir data;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // Five runs per command, each of whose frames must reach the listener.
        for (int run = 0; run < 5; ++run) {
            QProcess cli;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
            cli.setProcessEnvironment(env);
            cli.start(QStringLiteral(KESTREL_CLI_PATH),
                      QStringList{"--driver", KQTCAN_LIBRARY, "--option", "Plugin=virtualcan", "--option",
                                  "Interface=" + virtualInterface()}
                          + c.args);
            ASSERT_TRUE(cli.waitForFinished(20000));
            ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
            expectReceived(heard, c.frame);
        }
    }
    // Exactly one frame per run arrived, with no extras.
    KCanMsg extra{};
    EXPECT_EQ(nextFrame(heard, extra, 0), KCAN_ERR_QRCVEMPTY) << describe(extra);
}

TEST_F(VirtualBusTest, ProcessEndsCleanlyWithTheBusLeftOpen)
{
    QProcess child;
    // Runs this test binary as a child in the --leave-bus-open mode handled by main.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--leave-bus-open")});
    ASSERT_TRUE(child.waitForFinished(20000)) << "the process hung at its end";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << child.readAllStandardError().toStdString();
    EXPECT_EQ(child.exitCode(), 0);
}

// The child of the test above: a program that ends without closing its bus, with the
// bridge outliving the application object as the driver library's bridge does.
int leaveBusOpen(int argc, char** argv)
{
    // Static, so it is destroyed after main returns and after the application object, as in the
    // library.
    static QtCanBridge bridge;
    QCoreApplication app(argc, argv);
    bridge.setOption("Plugin", "virtualcan");
    bridge.setOption("Interface", virtualInterface().toUtf8().constData());
    // Exits 0 when init succeeds and 3 otherwise, and never closes the bus.
    return bridge.init(0x011C) == 0 ? 0 : 3;
}

} // namespace

int main(int argc, char** argv)
{
    // The child mode is checked before any application object is made, because leaveBusOpen
    // creates its own.
    if (argc == 2 && std::strcmp(argv[1], "--leave-bus-open") == 0)
        return leaveBusOpen(argc, argv);
    // QtSerialBus finds its plugins and runs its event loops only with an application object.
    QCoreApplication app(argc, argv);
    // The virtualcan debug output is silenced only when the user set no logging rules.
    if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("qt.canbus.plugins.virtualcan.debug=false"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
