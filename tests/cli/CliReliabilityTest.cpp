// kestrel-cli as a process where runs end badly: a disk that is full while a file is saved, and
// a run killed while it writes its --trace.
#include "CliTestSupport.h"
#include "FileSizeLimit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

namespace {

// The same deterministic, English simulator options as the other CLI tests.
const QStringList kSimulated{"--simulate", "--option", "Deterministic=1", "--lang", "en"};

// An unreadable file yields "<missing>", so a check fails visibly instead of matching an empty
// file.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class CliProcessRun : public ::testing::Test {
protected:
    // `fileLimit` bytes: every file the process writes is full at that size.
    void prepare(QProcess& p, rlim_t fileLimit = RLIM_INFINITY)
    {
        // Only XDG_DATA_HOME is set here; callers that need English system messages add LC_ALL
        // themselves.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", dir.path());
        p.setProcessEnvironment(env);
        // The modifier runs in the child before the program starts, so only the CLI process gets
        // the limit, and only when a finite limit is given.
        if (fileLimit != RLIM_INFINITY)
            p.setChildProcessModifier([fileLimit] { FileSizeLimit::applyInChild(fileLimit); });
    }
    CliRun run(const QStringList& args, const QByteArray& input = {}, rlim_t fileLimit = RLIM_INFINITY)
    {
        QProcess p;
        prepare(p, fileLimit);
        return runProcess(p, kSimulated + args, input);
    }
    // The folder under XDG_DATA_HOME where the backups and records of these runs end up.
    QString dataFile(const QString& name) const { return dir.filePath("Varnel/kestrel-canopen/" + name); }
    QTemporaryDir dir;
};

// The backup file holds the laboratory's history; a calibration whose record cannot be added
// stops at step 1 and leaves it byte for byte.
TEST_F(CliProcessRun, FullDiskKeepsTheBackupAndFailsTheCalibration)
{
    const QByteArray references = "0\n16\n0\n";
    const QStringList calibrate{"--node", "2", "calibrate", "--settle", "0"};
    // The first run, without a limit, creates the backup with one record.
    CliRun r = run(calibrate, references);
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QString backup = dataFile("KH32 05-19.ini");
    const QByteArray history = readAll(backup);
    ASSERT_TRUE(history.contains("NewZS=")) << history.toStdString();

    // The limit equals the backup's current size, so adding the second record cannot fit.
    r = run(calibrate, references, rlim_t(history.size()));
    EXPECT_EQ(r.exit, 1);
    // The expected message carries the backup path and the system's reason for the refused write.
    const QString failure = "@Fehler beim Schreiben der Sicherungsdatei! Cannot write " + backup + ": File too large";
    EXPECT_TRUE(r.err.contains(failure)) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("backup:")) << r.out.toStdString();
    // The failed run must leave the backup byte for byte as it was after the first run.
    EXPECT_EQ(readAll(backup), history);
    // the backup and the first calibration's record, no temporary
    EXPECT_EQ(QDir(dataFile("")).entryList(QDir::Files), (QStringList{"KH32 05-19.ini", "KH32 05-19_1.pdf"}))
        << "a temporary was left";
}

TEST_F(CliProcessRun, FullDiskKeepsTheOldImageAndFailsTheRead)
{
    const QString image = dir.filePath("n-a2.mch");
    // 256 lines of "FF\r\n" make a 1024-byte old image, far over the 100-byte limit given to the
    // run.
    const QByteArray old = QByteArray("FF\r\n").repeated(256);
    QFile f(image);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(old);
    f.close();

    const CliRun r = run({"--node", "3", "eeprom-read", "--out", image}, {}, 100);
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err.trimmed(), "kestrel-cli: '" + image + "' could not be written: File too large");
    // The read fails, and the old image must still hold all of its 1024 bytes.
    EXPECT_EQ(readAll(image), old);
}

// Where the system lets a test mount a file system of its own: a real one, full.
TEST_F(CliProcessRun, FullTmpfsKeepsTheOldImage)
{
    const QString unshare = QStandardPaths::findExecutable("unshare");
    if (unshare.isEmpty())
        GTEST_SKIP() << "no unshare";
    const QString mount = dir.filePath("mnt");
    ASSERT_TRUE(QDir().mkpath(mount));
    // In a private mount namespace: a 64 KiB tmpfs, an old image, the rest filled, then the read.
    const QString script = QStringLiteral("mount -t tmpfs -o size=64k none \"$0\" || exit 77\n"
                                          "printf 'old image\\r\\n' > \"$0/img.mch\"\n"
                                          "dd if=/dev/zero of=\"$0/fill\" bs=1k count=128 2>/dev/null\n"
                                          "\"$@\"; echo \"exit=$?\"\n"
                                          "cat \"$0/img.mch\"\n");
    QProcess p;
    prepare(p);
    // unshare gives an unprivileged user root inside new user and mount namespaces, which is what
    // allows the tmpfs mount.
    p.start(unshare, QStringList{"--user", "--map-root-user", "--mount", "sh", "-c", script, mount, KESTREL_CLI_PATH}
                         + kSimulated + QStringList{"--node", "3", "eeprom-read", "--out", mount + "/img.mch"});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // Without "exit=" the script never got to the CLI, so the test is skipped instead of failed.
    if (!out.contains("exit="))
        GTEST_SKIP() << "no private mount namespace here: " << err.toStdString();
    // The CLI exits with 1, and the old image follows unchanged.
    EXPECT_TRUE(out.contains("exit=1\nold image\r\n")) << out.toStdString();
    EXPECT_TRUE(err.contains("could not be written: No space left on device")) << err.toStdString();
}

// A run cut short by a signal keeps its trace: SIGTERM and SIGINT (SIGHUP alike) write the rest
// before the process ends with 128 + the signal, SIGKILL loses at most the last batch. python-can reads
// every frame.
// Standard output on a full disk: no command takes what it could not write for success.
TEST_F(CliProcessRun, StandardOutputThatCannotBeWrittenFailsEveryCommand)
{
    // Each command below writes to standard output: help, plain and --json output, repeated
    // samples, and an unknown command under --json.
    const QStringList commands[] = {
        {"--help"},
        {"--node", "3", "identify"},
        {"--json", "--node", "3", "identify"},
        {"--node", "3", "sdo-read", "1018", "1"},
        {"--node", "3", "pressure", "--repeat", "3", "--interval", "10"},
        {"--node", "3", "eeprom-read"},
        {"--node", "3", "record", "--count", "3", "--interval", "100"},
        {"--json", "--node", "3", "record", "--count", "2", "--interval", "100"},
        {"--json", "--node", "3", "backups"},
        {"--node", "3", "od-scan", "--ranges", "1"},
        {"search", "--to", "3"},
        {"--json", "bogus-command"},
    };
    for (const QStringList& args : commands) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QProcess p;
        prepare(p);
        QProcessEnvironment env = p.processEnvironment();
        // The expected reason text is the English one, so the locale is forced to C.
        env.insert("LC_ALL", "C"); // the system's reason in English
        p.setProcessEnvironment(env);
        // Every write to /dev/full fails with "No space left on device", so a command can only
        // succeed by writing nothing.
        p.setStandardOutputFile(QStringLiteral("/dev/full"));
        const CliRun r = runProcess(p, kSimulated + args);
        // The unknown command keeps its usage exit code 2; every other command must fail with 1.
        EXPECT_EQ(r.exit, args.contains("bogus-command") ? 2 : 1);
        EXPECT_TRUE(r.err.endsWith("kestrel-cli: standard output: No space left on device\n")) << r.err.toStdString();
    }
}

// The name is used as the test name; the signal is sent to the running CLI.
struct Kill {
    const char* name;
    int signal;
};

class CliTraceKilled : public CliProcessRun, public ::testing::WithParamInterface<Kill> {};

TEST_P(CliTraceKilled, TraceOfTheRunSoFarIsReadable)
{
    QProcess probe;
    // The trace check needs python-can, and without it the test is skipped.
    probe.start("/usr/bin/python3", {"-c", "import can"});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "/usr/bin/python3 has no 'can' module (Debian package python3-can)";

    const QString log = dir.filePath("run.log");
    QProcess cli;
    prepare(cli);
    // A million repeats at 10 ms runs until the signal arrives, writing a CAN frame trace to the
    // log.
    cli.start(KESTREL_CLI_PATH,
              kSimulated
                  + QStringList{"--node", "1", "--trace", log, "pressure", "--repeat", "1000000", "--interval", "10"});
    ASSERT_TRUE(cli.waitForStarted());
    cli.closeWriteChannel();
    // Waiting for the first sample and then one second gives about 100 samples at 10 ms; the check
    // below asks for at least 20.
    ASSERT_TRUE(cli.waitForReadyRead(30000)) << "no sample";
    QThread::msleep(1000);
    ::kill(pid_t(cli.processId()), GetParam().signal);
    ASSERT_TRUE(cli.waitForFinished(30000));
    const int samples = QString::fromLatin1(cli.readAllStandardOutput()).count('\n');
    // SIGKILL cannot be caught, so it shows as a crash. The other signals end normally with 128 +
    // the signal, for example 143 for SIGTERM (15).
    const bool caught = GetParam().signal != SIGKILL;
    if (caught) {
        EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(cli.exitCode(), 128 + GetParam().signal);
    } else {
        EXPECT_EQ(cli.exitStatus(), QProcess::CrashExit);
    }

    QProcess python;
    // Python prints the number of frames, then the number of frames with id 0x601 (a CANopen SDO
    // request to node 1) whose first four bytes match the request the pressure readings send.
    python.start("/usr/bin/python3", {"-c",
                                      "import can, sys\n"
                                      "frames = list(can.CanutilsLogReader(sys.argv[1]))\n"
                                      "print(len(frames), sum(1 for m in frames if m.arbitration_id == 0x601"
                                      " and bytes(m.data[:4]) == bytes([0x40, 0x30, 0x61, 0x01])))\n",
                                      log});
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QStringList counts = QString::fromLatin1(python.readAllStandardOutput()).split(' ');
    ASSERT_EQ(counts.size(), 2);
    const int frames = counts[0].toInt(), pressureReads = counts[1].toInt();
    // The frame count must equal the line count, so no line of the log was unreadable or cut off.
    EXPECT_EQ(frames, readAll(log).count('\n')) << "every line is a frame";
    EXPECT_GE(samples, 20) << "the run had a second of samples";
    // A caught signal leaves at least one request per printed sample; after SIGKILL at least half
    // must be there.
    if (caught)
        EXPECT_GE(pressureReads, samples) << "every sample printed has its request in the trace";
    else
        EXPECT_GE(pressureReads, samples / 2) << "more than the last batch is lost";
}

INSTANTIATE_TEST_SUITE_P(Signals, CliTraceKilled,
                         ::testing::Values(Kill{"SIGTERM", SIGTERM}, Kill{"SIGKILL", SIGKILL}, Kill{"SIGINT", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

// A long --json run ended by a signal: the lines read so far, each a whole JSON object, and the
// closing document that says so.
TEST(CliInterrupted, JsonLinesSoFarAndTheClosingDocument)
{
    // Two commands and both catchable signals; each sample line and the summary must be a whole
    // JSON object.
    const struct {
        const char* label;
        int signal;
        QStringList args;
    } runs[] = {
        {"record SIGINT", SIGINT, {"record", "--interval", "100", "--count", "1000000"}},
        {"record SIGTERM", SIGTERM, {"record", "--interval", "100", "--count", "1000000"}},
        {"pressure SIGTERM", SIGTERM, {"pressure", "--repeat", "1000000", "--interval", "50"}},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.label);
        // Each run gets its own data folder.
        QTemporaryDir dir;
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", dir.path());
        cli.setProcessEnvironment(env);
        cli.start(KESTREL_CLI_PATH, kSimulated + QStringList{"--json", "--node", "1"} + run.args);
        ASSERT_TRUE(cli.waitForStarted());
        cli.closeWriteChannel();
        QByteArray out;
        // Reads until three lines have arrived, or stops when no output comes within 30 seconds.
        while (out.count('\n') < 3 && cli.waitForReadyRead(30000))
            out += cli.readAllStandardOutput();
        ASSERT_GE(out.count('\n'), 3) << "no samples";
        ::kill(pid_t(cli.processId()), run.signal);
        ASSERT_TRUE(cli.waitForFinished(30000));
        // Picks up the lines written between the last read and the end, including the closing
        // document.
        out += cli.readAllStandardOutput();
        EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(cli.exitCode(), 128 + run.signal);
        // A final newline means the last line was written completely.
        ASSERT_TRUE(out.endsWith('\n'));
        QList<QJsonObject> lines;
        // trimmed drops the final newline, so split yields no empty element to parse.
        for (const QByteArray& line : out.trimmed().split('\n')) {
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
            ASSERT_TRUE(doc.isObject()) << error.errorString().toStdString() << ": " << line.toStdString();
            lines << doc.object();
        }
        // takeLast removes the closing document, so lines then holds only the samples that count
        // must equal.
        const QJsonObject summary = lines.takeLast();
        EXPECT_EQ(summary["exit_code"].toInt(), 128 + run.signal);
        EXPECT_EQ(summary["interrupted"], QJsonValue(true));
        EXPECT_EQ(summary["count"].toInt(), lines.size());
        EXPECT_EQ(summary["error"]["name"].toString(), "interrupted");
        EXPECT_EQ(summary["error"]["signal"].toString(), run.signal == SIGINT ? "SIGINT" : "SIGTERM");
        EXPECT_GE(lines.size(), 3);
        for (const QJsonObject& sample : lines) {
            // Only the closing document carries exit_code; every sample must have a numeric value.
            EXPECT_FALSE(sample.contains("exit_code"));
            EXPECT_TRUE(sample["value"].isDouble());
        }
    }
}

} // namespace
