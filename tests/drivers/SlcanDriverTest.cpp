// The slcan driver against the slcan adapter inside kestrel-sim, over a pseudo-terminal; the
// program through it; and python-can's own slcan client against the same adapter.

#include "SlcanDriver.h"
#include "common/Bitrates.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

// kestrel-sim as a slcan adapter on a link in a temporary folder, stopped at the end.
class SlcanSim {
public:
    // Runs the slcan driver against the adapter that kestrel-sim emulates on a pseudo-terminal
    // link, then runs the command-line program and python-can's client through the same adapter.
    // SlcanSim writes a bus description into a temporary folder, starts the simulator on it and
    // waits for its ready line. Each test points the driver's Port option at that link,
    // initialises the driver with a BTR code looked up for a bitrate, and talks CANopen SDO to the
    // simulated nodes. Bench commands on the simulator's standard input change the adapter's state
    // in the middle of a test.
    ~SlcanSim()
    {
        // A test that stops early leaves the simulator running, so it is killed here; the wait of
        // up to five seconds lets the process end before the temporary folder holding its link is
        // removed.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Starts it with a bus of one K5120 (node 1) and a node at 125 kbit/s (node 30) at `bitrate`.
    bool start(const QString& bitrate, QString& log)
    {
        // Node 30 stays at 125k whatever the bus bitrate, which is what lets the rate tests and
        // the search expect it to stay silent.
        const QString bus = m_dir.filePath(QStringLiteral("bench.ini"));
        QFile file(bus);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QStringLiteral("[bus]\nbitrate = %1\n\n[a]\nkind = 5120\nnode = 1\nserial = 5120001\nbitrate = %1\n\n"
                                  "[b]\nkind = 5110\nnode = 30\nserial = 5110030\nbitrate = 125k\n")
                       .arg(bitrate)
                       .toUtf8());
        file.close();
        m_process.start(QStringLiteral(KESTREL_SIM_EXE),
                        {QStringLiteral("--bus"), bus, QStringLiteral("--slcan"), port()});
        // Waits up to 20 seconds for the ready line and drops any other output lines. If the
        // process exits first, the loop ends at once and the standard error gathered so far goes
        // into log for the failed assertion.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            while (m_process.canReadLine())
                if (QString::fromLocal8Bit(m_process.readLine()).startsWith(QLatin1String("kestrel-sim: serving")))
                    return true;
            if (m_process.state() == QProcess::NotRunning)
                break;
            // Polls in 100 ms steps, so the deadline and the process state are checked again even
            // when nothing is printed.
            m_process.waitForReadyRead(100);
        }
        log = QString::fromLocal8Bit(m_process.readAllStandardError());
        return false;
    }
    QString port() const { return m_dir.filePath(QStringLiteral("ttyKS0")); }
    QProcess& process() { return m_process; }
    // A bench command on the simulator's standard input, and its answer line.
    bool bench(const QByteArray& line)
    {
        // Only a line starting with "kestrel-sim: adapter" counts as the answer, and other lines
        // are skipped. After five seconds without that line the result is false.
        m_process.write(line + '\n');
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            while (m_process.canReadLine())
                if (QString::fromLocal8Bit(m_process.readLine()).startsWith(QLatin1String("kestrel-sim: adapter")))
                    return true;
            m_process.waitForReadyRead(100);
        }
        return false;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

// Builds a CANopen SDO upload request: ID 0x600 + node, command 0x40, the index little-endian,
// then the subindex, with bytes 4..7 left zero. Example: node 1, 0x1018 sub 4 gives ID 0x601 and
// data 40 18 10 04 00 00 00 00.
KCanMsg sdoUpload(int node, uint16_t index, uint8_t sub)
{
    KCanMsg msg{};
    msg.ID = 0x600u + uint32_t(node);
    msg.LEN = 8;
    msg.DATA[0] = 0x40;
    msg.DATA[1] = uint8_t(index);
    msg.DATA[2] = uint8_t(index >> 8);
    msg.DATA[3] = sub;
    return msg;
}

// The answer on 0x580 + node within the time, or nothing.
std::optional<KCanMsg> awaitAnswer(SlcanDriver& driver, int node, std::chrono::milliseconds within)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        KCanMsg in{};
        // Drains every frame already received; frames with other IDs are dropped, not kept for
        // later calls.
        while (driver.read(in) == KCAN_ERR_OK)
            if (in.ID == 0x580u + uint32_t(node))
                return in;
        // The wait gets only the time that is left, in microseconds: with 500 ms and an empty
        // queue, waitReceive is asked for up to 500000 µs. Any result other than KCAN_ERR_ILLHW
        // loops back to the drain and the deadline check.
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= 0s)
            return std::nullopt;
        if (driver.waitReceive(uint32_t(std::chrono::duration_cast<std::chrono::microseconds>(left).count()))
            == KCAN_ERR_ILLHW)
            return std::nullopt;
    }
}

// init takes a BTR0/BTR1 code, not bits per second, so the tests look up the table entry for each
// rate.
uint16_t btrFor(uint32_t bps)
{
    return kbitrate::kTable[kbitrate::indexForBitsPerSecond(bps)].btr0btr1;
}

// description is written into the simulator's bus file as the bitrate and also names the test,
// while bitsPerSecond picks the driver's code, so both must name the same rate.
struct RateCase {
    const char* description;
    uint32_t bitsPerSecond;
};

class SlcanAtRate : public ::testing::TestWithParam<RateCase> {};

// Open, the version in the driver's text, the identity over SDO, a node at another bitrate unheard.
TEST_P(SlcanAtRate, OpensReadsAndHearsOnlyItsBitrate)
{
    SlcanSim sim;
    QString log;
    ASSERT_TRUE(sim.start(QString::fromLatin1(GetParam().description), log)) << log.toStdString();
    SlcanDriver driver;
    driver.setOption("Port", sim.port().toStdString());
    ASSERT_EQ(driver.init(btrFor(GetParam().bitsPerSecond)), KCAN_ERR_OK) << driver.errorText();
    EXPECT_NE(driver.versionText().find("adapter V1013 NKSIM"), std::string::npos) << driver.versionText();

    KCanMsg request = sdoUpload(1, 0x1018, 4);
    ASSERT_EQ(driver.write(request), KCAN_ERR_OK);
    const auto answer = awaitAnswer(driver, 1, 500ms);
    ASSERT_TRUE(answer.has_value());
    // 0x43 is an expedited upload answer carrying four bytes. Bytes 4..7 hold the value, and
    // 5120001 is node 1's serial in the bus file.
    EXPECT_EQ(answer->DATA[0], 0x43);
    uint32_t serial = 0;
    std::memcpy(&serial, answer->DATA + 4, 4);
    EXPECT_EQ(serial, 5120001u);

    // At these rates node 30 cannot answer. After 100 ms the queue is empty with no error flag,
    // which status reports as QRCVEMPTY.
    KCanMsg other = sdoUpload(30, 0x1018, 4);
    ASSERT_EQ(driver.write(other), KCAN_ERR_OK);
    EXPECT_FALSE(awaitAnswer(driver, 30, 100ms).has_value());
    EXPECT_EQ(driver.status(), KCAN_ERR_QRCVEMPTY);
    EXPECT_EQ(driver.close(), KCAN_ERR_OK);
}

INSTANTIATE_TEST_SUITE_P(Rates, SlcanAtRate,
                         ::testing::Values(RateCase{"20k", 20000}, RateCase{"1M", 1000000},
                                           RateCase{"800k", 800000}), // 800k through the register command
                         [](const auto& info) { return std::string(info.param.description); });

// No simulator is needed, because each refusal comes before a port is open. Without Port, init
// fails and names the option; an unopenable path fails with the path in the text; Baud 12345 and
// BTR code 0x1234 are bad parameter values.
TEST(SlcanDriver, RefusesWhatItCannotOpen)
{
    SlcanDriver driver;
    EXPECT_EQ(driver.init(btrFor(250000)), KCAN_ERR_ILLHW);
    EXPECT_NE(driver.errorText().find("Port="), std::string::npos);
    driver.setOption("Port", "/nonexistent/ttyACM9");
    EXPECT_EQ(driver.init(btrFor(250000)), KCAN_ERR_ILLHW);
    EXPECT_NE(driver.errorText().find("cannot open /nonexistent/ttyACM9"), std::string::npos);
    EXPECT_EQ(driver.setOption("Baud", "12345"), KCAN_ERR_ILLPARAMVAL);
    EXPECT_EQ(driver.init(0x1234), KCAN_ERR_ILLPARAMVAL);
}

// A burst faster than 20 kbit/s carries: the queue takes its share, then says it is full.
TEST(SlcanDriver, FullTransmitQueueIsAnError)
{
    SlcanSim sim;
    QString log;
    ASSERT_TRUE(sim.start(QStringLiteral("20k"), log)) << log.toStdString();
    SlcanDriver driver;
    driver.setOption("Port", sim.port().toStdString());
    ASSERT_EQ(driver.init(btrFor(20000)), KCAN_ERR_OK) << driver.errorText();
    KCanMsg frame{};
    frame.ID = 0x7FF;
    frame.LEN = 8;
    size_t accepted = 0;
    uint32_t refusal = KCAN_ERR_OK;
    // At 20 kbit/s an eight-byte frame takes several milliseconds on the bus, so up to 100 writes
    // in a tight loop outrun it. The loop stops at the first refusal, and at least the queue's
    // size must have been accepted before it.
    for (int i = 0; i < 100 && refusal == KCAN_ERR_OK; ++i) {
        refusal = driver.write(frame);
        accepted += refusal == KCAN_ERR_OK;
    }
    EXPECT_EQ(refusal, KCAN_ERR_QXMTFULL);
    EXPECT_GE(accepted, SlcanDriver::kTxQueueFrames);
    EXPECT_NE(driver.errorText().find("transmit queue is full"), std::string::npos);
    driver.close();
}

// The adapter's bus-off reaches CAN_Status through its flags, and writes stop until it recovers.
TEST(SlcanDriver, BusOffFlags)
{
    SlcanSim sim;
    QString log;
    ASSERT_TRUE(sim.start(QStringLiteral("250k"), log)) << log.toStdString();
    SlcanDriver driver;
    driver.setOption("Port", sim.port().toStdString());
    ASSERT_EQ(driver.init(btrFor(250000)), KCAN_ERR_OK) << driver.errorText();
    // Once the bench answer has come, status must show both bits and writes are refused with
    // BUSOFF. After "busoff off", status is back to QRCVEMPTY and an SDO round trip works again.
    ASSERT_TRUE(sim.bench("busoff on"));
    const uint32_t status = driver.status();
    EXPECT_TRUE(status & KCAN_ERR_BUSOFF) << std::hex << status;
    EXPECT_TRUE(status & KCAN_ERR_BUSHEAVY) << std::hex << status;
    KCanMsg request = sdoUpload(1, 0x1018, 4);
    EXPECT_EQ(driver.write(request), KCAN_ERR_BUSOFF);
    ASSERT_TRUE(sim.bench("busoff off"));
    EXPECT_EQ(driver.status(), KCAN_ERR_QRCVEMPTY);
    ASSERT_EQ(driver.write(request), KCAN_ERR_OK);
    EXPECT_TRUE(awaitAnswer(driver, 1, 500ms).has_value());
    driver.close();
}

// kestrel-sim killed while requests go out: the wait ends at once and says the adapter went.
TEST(SlcanDriver, UnpluggedMidTransferIsReportedAtOnce)
{
    SlcanSim sim;
    QString log;
    ASSERT_TRUE(sim.start(QStringLiteral("250k"), log)) << log.toStdString();
    SlcanDriver driver;
    driver.setOption("Port", sim.port().toStdString());
    ASSERT_EQ(driver.init(btrFor(250000)), KCAN_ERR_OK) << driver.errorText();
    KCanMsg request = sdoUpload(1, 0x1018, 4);
    ASSERT_EQ(driver.write(request), KCAN_ERR_OK);
    ASSERT_TRUE(awaitAnswer(driver, 1, 500ms).has_value());

    // A burst at the bus's pace is under way when the adapter goes.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(driver.write(request), KCAN_ERR_OK);
    // Killing the simulator removes the far end of the link while frames are still queued. A wait
    // asked for 5000000 µs must return ILLHW at once. After that, writes and status report ILLHW
    // too, yet close still succeeds.
    sim.process().kill();
    sim.process().waitForFinished(5000);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(driver.waitReceive(5000000), KCAN_ERR_ILLHW);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s); // not the five seconds asked for
    EXPECT_EQ(driver.write(request), KCAN_ERR_ILLHW);
    EXPECT_EQ(driver.status(), KCAN_ERR_ILLHW);
    EXPECT_NE(driver.errorText().find("is gone"), std::string::npos) << driver.errorText();
    EXPECT_EQ(driver.close(), KCAN_ERR_OK);
}

// --- the program and python-can through the emulated adapter ---

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Both XDG variables point at dataHome, so the program's data and settings stay in the test's
// folder. On a timeout the program is killed and the result keeps exitCode -1 with empty output,
// which the callers' exit-code checks catch.
CliRun runCli(const QStringList& args, const QString& dataHome, int timeoutMs = 30000)
{
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dataHome);
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(KESTREL_CLI_PATH), args);
    CliRun run;
    if (!cli.waitForFinished(timeoutMs)) {
        cli.kill();
        cli.waitForFinished();
        return run;
    }
    run.exitCode = cli.exitCode();
    run.out = QString::fromLocal8Bit(cli.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(cli.readAllStandardError());
    return run;
}

class SlcanCli : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_sim.start(QStringLiteral("1M"), m_log)) << m_log.toStdString(); }
    // Prepends the driver library, the Port option for this simulator, hardware 0 and bitrate 0 to
    // a program command.
    QStringList through(const QStringList& command) const
    {
        return QStringList{QStringLiteral("--driver"), QStringLiteral(KSLCAN_LIBRARY), QStringLiteral("--option"),
                           QStringLiteral("Port=") + m_sim.port(), QStringLiteral("--hardware"), QStringLiteral("0"),
                           QStringLiteral("--bitrate"), QStringLiteral("0")}
               + command;
    }
    SlcanSim m_sim;
    QTemporaryDir m_data;
    QString m_log;
};

TEST_F(SlcanCli, IdentifySearchTraceAndFlash)
{
    // The trace must hold frames with ID 581, node 1's answers.
    const CliRun identify = runCli(through({QStringLiteral("--node"), QStringLiteral("1"), QStringLiteral("--trace"),
                                         m_data.filePath(QStringLiteral("trace.log")), QStringLiteral("identify")}),
                                m_data.path());
    EXPECT_EQ(identify.exitCode, 0) << identify.err.toStdString();
    EXPECT_TRUE(identify.out.contains(QLatin1String("S#:5120001"))) << identify.out.toStdString();
    QFile trace(m_data.filePath(QStringLiteral("trace.log")));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    EXPECT_TRUE(trace.readAll().contains(" 581#")); // the node's answers, as the driver gave them

    const CliRun search = runCli(through({QStringLiteral("search"), QStringLiteral("--from"), QStringLiteral("1"),
                                       QStringLiteral("--to"), QStringLiteral("31")}),
                              m_data.path());
    EXPECT_EQ(search.exitCode, 0) << search.err.toStdString();
    EXPECT_EQ(search.out.count(QLatin1Char('\n')), 1) << search.out.toStdString(); // node 30 is at 125k
    EXPECT_TRUE(search.out.startsWith(QLatin1String("1\tK5120"))) << search.out.toStdString();

    const CliRun flash = runCli(through({QStringLiteral("--node"), QStringLiteral("1"), QStringLiteral("flash"),
                                      QStringLiteral(KESTREL_DEMO_FIRMWARE)}),
                             m_data.path(), 120000);
    EXPECT_EQ(flash.exitCode, 0) << flash.err.toStdString() << flash.out.toStdString();
}

// python-can's slcan client (not ours) reads the identity object and gets the program's bytes.
TEST_F(SlcanCli, PythonCanReadsTheSameIdentity)
{
    // Uses the system interpreter if it exists, otherwise python3 from PATH. If the probe import
    // fails, the test is skipped rather than failed.
    const QString python = QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                   : QStringLiteral("python3");
    QProcess probe;
    probe.start(python, {QStringLiteral("-c"), QStringLiteral("import can.interfaces.slcan")});
    if (!probe.waitForFinished(20000) || probe.exitCode() != 0)
        GTEST_SKIP() << "python3-can is not installed";

    QProcess client;
    // The client gets the port, 1000000 bit/s and node 1, and prints one line per subindex 1..4 of
    // 0x1018.
    client.start(python, {QStringLiteral(KESTREL_PYTHON_SLCAN_CLIENT), m_sim.port(), QStringLiteral("1000000"),
                          QStringLiteral("1")});
    ASSERT_TRUE(client.waitForFinished(30000));
    ASSERT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    const QStringList fromPython = QString::fromLatin1(client.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(fromPython.size(), 4);

    // Each subindex the program reads must give the same hex text as python-can's line for it.
    // mid(8) skips the label and its padding on the first output line.
    for (int sub = 1; sub <= 4; ++sub) {
        const CliRun read = runCli(through({QStringLiteral("--node"), QStringLiteral("1"), QStringLiteral("sdo-read"),
                                         QStringLiteral("1018"), QString::number(sub)}),
                                m_data.path());
        ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
        const QString hex = read.out.section(QLatin1Char('\n'), 0, 0).mid(8).trimmed(); // "HEX:    0000029A"
        EXPECT_EQ(hex, fromPython[sub - 1].trimmed()) << "subindex " << sub;
    }
}

} // namespace
