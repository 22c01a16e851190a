// kestrel-cli --trace: the can-utils log of a run, in-process and read back by python-can.
#include "AccessCodeLeaks.h"
#include "CliTestSupport.h"
#include "BusSetup.h"
#include "SimBus.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <sys/stat.h>

namespace {

// The same simulated, deterministic English run as the session tests, but without a fixed
// --timeout.
const QStringList kSimulated{"--simulate", "--option", "Deterministic=1", "--lang", "en"};

// Returns the file as Latin-1 lines with empty lines dropped; a file that cannot be opened gives
// an empty list.
QStringList fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// Only a private data directory, with no attached nodes. Node 1's answers come from the simulated
// bus as it fills itself.
class CliTrace : public CliDataDir {
protected:
    QString tracePath() const { return dir.filePath("run.log"); }
};

TEST_F(CliTrace, LogHoldsEveryFrameOfTheRunInCandumpForm)
{
    const CliRun r = runIn(kSimulated + QStringList{"--node", "1", "--trace", tracePath(), "sdo-read", "1018", "1"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QStringList lines = fileLines(tracePath());
    ASSERT_EQ(lines.size(), 2); // a forced read needs no identification

    // A candump line is "(seconds.microseconds) can0 ID#DATA". The ID has 3 hex digits for a
    // standard frame or 8 for an extended one. DATA is hex byte pairs, or R with an optional
    // length for a remote frame.
    const QRegularExpression shape("^\\((\\d+)\\.(\\d{6})\\) can0 ([0-9A-F]{3}|[0-9A-F]{8})#((?:[0-9A-F]{2})*|R\\d?)$");
    double previous = 0;
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = shape.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        // Timestamps may repeat but must never go back.
        const double seconds = (m.captured(1) + '.' + m.captured(2)).toDouble();
        EXPECT_GE(seconds, previous) << line.toStdString();
        previous = seconds;
    }
    // 0x601 is 0x600 plus node 1. 40 asks for an upload, 1810 is index 0x1018 low byte first, 01
    // is the subindex, and four zero bytes follow. The answer on 0x581 repeats index and subindex
    // after 0x43.
    EXPECT_TRUE(lines[0].endsWith(" can0 601#4018100100000000")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(" can0 581#43181001")) << lines[1].toStdString();
}

// More frames than the ring holds: the batches written on the way and the rest at the end, none twice.
TEST_F(CliTrace, LongRunLosesNoFrame)
{
    constexpr int kReads = 33000; // 66000 frames and the identification's, past the ring's 65536
    const CliRun r = runIn(kSimulated + QStringList{"--node", "1", "--trace", tracePath(), "pressure", "--repeat",
                                                    QString::number(kReads), "--interval", "0"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QStringList lines = fileLines(tracePath());
    // Every request must have its answer on the next line, so the line count is even.
    ASSERT_EQ(lines.size() % 2, 0);
    int reads = 0;
    for (int i = 0; i < lines.size(); i += 2) {
        ASSERT_TRUE(lines[i].contains(" can0 601#")) << i << ": " << lines[i].toStdString();
        // Splitting "(t) can0 581#..." on spaces puts the identifier in field 2.
        ASSERT_EQ(lines[i + 1].section('#', 0, 0).section(' ', 2), "581") << i + 1;
        // After the '#', characters 2..7 are the index and subindex bytes. The answer must name
        // the same object as its request.
        ASSERT_EQ(lines[i + 1].section('#', 1).mid(2, 6), lines[i].section('#', 1).mid(2, 6)) << i; // same object
        // Reads of 0x6130/1 are counted. A lost or doubled batch would make the count differ from
        // kReads.
        if (lines[i].endsWith("601#4030610100000000"))
            ++reads;
    }
    EXPECT_EQ(reads, kReads);
}

TEST_F(CliTrace, FailedCommandKeepsItsFramesAndItsExitCode)
{
    // Node 99 is 0x63, so its requests go to 0x663. No node answers there, so identify ends with
    // exit 3 and every logged line is such an upload request.
    const CliRun r = runIn(kSimulated + QStringList{"--node", "99", "--timeout", "5", "--trace", tracePath(), "identify"});
    EXPECT_EQ(r.exit, 3) << r.err.toStdString();
    const QStringList lines = fileLines(tracePath());
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& line : lines)
        EXPECT_TRUE(line.contains(" can0 663#40")) << line.toStdString(); // requests nobody answered
}

TEST_F(CliTrace, UnwritableFileStopsBeforeTheBusOpens)
{
    // The folder does not exist. The run must fail with exit 2 and report the file without ever
    // identifying anything.
    const CliRun r = runIn(kSimulated + QStringList{"--trace", dir.filePath("no/such/folder/run.log"), "identify"});
    EXPECT_EQ(r.exit, 2);
    EXPECT_TRUE(r.err.startsWith("kestrel-cli: cannot write the trace ")) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("found"));

    // --trace with no file name, or with a blank one, is an argument error.
    EXPECT_EQ(runIn({"--trace"}).exit, 2);
    EXPECT_TRUE(runIn({"--trace", "  ", "identify"}).err.contains("--trace needs a file name"));
}

// A run that fails before its first frame (its arguments, the driver) leaves the old log;
// a run that succeeds without a frame leaves an empty one.
TEST_F(CliTrace, OldLogStaysUntilTheRunHasAFrame)
{
    const struct {
        QStringList args;
        int exit;
        QByteArray after;
    } rows[] = {
        {kSimulated + QStringList{"--node", "1", "sdo-read", "1018"}, 2, "old"},
        {kSimulated + QStringList{"--node", "1", "mem-read", "0", "255"}, 2, "old"},
        {{"--driver", dir.filePath("no-such-driver.so"), "identify"}, 4, "old"},
        {kSimulated + QStringList{"status"}, 0, ""},
    };
    for (const auto& row : rows) {
        // The old content is written again before each row, so each row is checked on its own.
        QFile old(tracePath());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        const CliRun r = runIn(QStringList{"--trace", tracePath()} + row.args);
        EXPECT_EQ(r.exit, row.exit) << row.args.join(' ').toStdString() << r.err.toStdString();
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), row.after) << row.args.join(' ').toStdString();
    }
}

// A pipe (or /dev/stdout, /dev/null) is written as it is, not replaced by a file.
TEST_F(CliTrace, PipeGetsTheLogAndStaysAPipe)
{
    const QString fifo = dir.filePath("trace.fifo");
    // A FIFO, read by cat. The reader is started first because opening a FIFO for writing blocks
    // until someone reads it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QProcess reader;
    reader.start("cat", {fifo});
    ASSERT_TRUE(reader.waitForStarted());
    const CliRun r = runIn(kSimulated + QStringList{"--node", "1", "--trace", fifo, "sdo-read", "1018", "1"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    ASSERT_TRUE(reader.waitForFinished(30000));
    const QStringList lines = QString::fromLatin1(reader.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(" can0 601#4018100100000000")) << lines[0].toStdString();
    // The FIFO must still exist as a FIFO after the run, not a regular file put in its place.
    EXPECT_FALSE(QFileInfo(fifo).isFile());
}

// The codes of the settings reach the transmitters, and the log has none of them.
TEST_F(CliTrace, AccessCodesOfTheSettingsAreNotInTheLog)
{
    // The settings hold the same codes as the bench nodes, which need them to accept these
    // commands.
    writeSettings("[Access]\r\nConfigurationCode=Zq7W\r\nServiceModeWord=V9xY\r\n");
    const QString bench = dir.filePath("bench.ini");
    QFile description(bench);
    ASSERT_TRUE(description.open(QIODevice::WriteOnly));
    description.write("[k6]\nkind = K-6X\nnode = 4\nconfiguration_code = Zq7W\n"
                      "[j1939]\nkind = 5140/J1939\nnode = 40\nservice_word = V9xY\n");
    description.close();
    const QStringList bus = kSimulated + QStringList{"--option", "Bus=" + bench, "--trace", tracePath()};
    // The Bus option points the next open at bench.ini. Detaching first makes that open fill the
    // bus from the file.
    ksim::globalBus().detachAll(); // the next open fills the bus from the description

    const QStringList commands[] = {{"--node", "4", "node-id", "9"}, {"--node", "40", "service-mode"}};
    for (const QStringList& command : commands) {
        const CliRun r = runIn(bus + command);
        EXPECT_EQ(r.exit, 0) << command.join(' ').toStdString() << r.err.toStdString();
        QFile file(tracePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString log = QString::fromLatin1(file.readAll());
        // One of these frames must be in the log, to show that the commands did reach the bus.
        EXPECT_TRUE(log.contains("#2300220000000000") || log.contains("#400020000000000")) << log.toStdString();
        // accessCodeLeaks lists each code it finds in the log; the list must be empty.
        EXPECT_EQ(accessCodeLeaks(log), QStringList()) << command.join(' ').toStdString();
        EXPECT_FALSE(log.contains("5A713757"));
        EXPECT_FALSE(r.out.contains("V9xY") || r.err.contains("V9xY") || r.err.contains("Zq7W"));
    }
    // The Bus option goes back to demo and the bench nodes are removed, so later tests on the
    // global bus see the usual bus.
    ksim::applyOption(ksim::globalBus(), "Bus", "demo");
    ksim::globalBus().detachAll();
}

// The log as python-can reads it must be the log as written, frame for frame.
TEST(CliTraceProcess, PythonCanReadsTheLogFrameForFrame)
{
    QProcess probe;
    probe.start("/usr/bin/python3", {"-c", "import can"});
    // Skips, rather than fails, when /usr/bin/python3 cannot import can.
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "/usr/bin/python3 has no 'can' module (Debian package python3-can)";

    QTemporaryDir dir;
    const QString log = dir.filePath("run.log");
    QProcess cli;
    // The child process gets its own data directory, so no user settings reach it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", dir.path());
    cli.setProcessEnvironment(env);
    cli.start(KESTREL_CLI_PATH, kSimulated + QStringList{"--node", "1", "--trace", log, "identify"});
    ASSERT_TRUE(cli.waitForFinished(60000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();

    // One line per message: timestamp, identifier, extended, remote, length, data.
    const char* script =
        "import can, sys\n"
        "for m in can.CanutilsLogReader(sys.argv[1]):\n"
        "    print('%.6f %X %d %d %d %s' % (m.timestamp, m.arbitration_id, m.is_extended_id, m.is_remote_frame,"
        " m.dlc, bytes(m.data).hex().upper()))\n";
    QProcess python;
    python.start("/usr/bin/python3", {"-c", script, log});
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QStringList read = QString::fromLatin1(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);

    const QStringList written = fileLines(log);
    ASSERT_FALSE(written.isEmpty());
    ASSERT_EQ(read.size(), written.size());
    const QRegularExpression line("^\\((\\d+\\.\\d{6})\\) can0 ([0-9A-F]+)#([0-9A-F]*)$");
    for (int i = 0; i < written.size(); ++i) {
        const QRegularExpressionMatch m = line.match(written[i]);
        ASSERT_TRUE(m.hasMatch()) << written[i].toStdString();
        // The identifier is parsed and printed again without leading zeros, to match python's %X
        // output.
        const QString id = QString::number(m.captured(2).toUInt(nullptr, 16), 16).toUpper();
        // Identifiers of more than 3 hex digits are extended. None is remote, and the length is
        // half the count of data characters.
        const QString extended = m.captured(2).size() > 3 ? "1" : "0";
        const QString expected = QStringList{m.captured(1), id, extended, "0", QString::number(m.captured(3).size() / 2),
                                             m.captured(3)}
                                     .join(' ');
        // Both sides are trimmed because a frame without data ends in a trailing space after the
        // join.
        EXPECT_EQ(read[i].trimmed().toStdString(), expected.trimmed().toStdString()) << "frame " << i;
    }
    // The identification's first exchange: identity object 0x1018/01 asked of node 1 and answered.
    ASSERT_GE(read.size(), 2);
    // Section 1 onward drops the timestamp, which is already compared line by line above.
    EXPECT_EQ(read[0].section(' ', 1), "601 0 0 8 4018100100000000");
    EXPECT_TRUE(read[1].section(' ', 1).startsWith("581 0 0 8 43181001")) << read[1].toStdString();
}

} // namespace
