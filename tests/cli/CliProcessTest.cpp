// The kestrel-cli program as a process against the built-in simulator's demo bus.
#include "CliTestSupport.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Runs the built program as a child process. Each test gets a temporary folder as XDG_DATA_HOME,
// which takes settings, backups and records, and LC_ALL=C.
class CliProcess : public ::testing::Test {
protected:
    // The arguments go in this order: the simulator options, then extraOptions, then the command;
    // input is written to the child's standard input.
    CliRun cli(const QStringList& args, const QStringList& extraOptions = {}, const QByteArray& input = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path()); // no user settings leak in
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        p.setProcessEnvironment(env);
        const QStringList simulated{"--simulate", "--option", "Deterministic=1", "--lang", "en"};
        return runProcess(p, simulated + extraOptions + args, input);
    }
    QTemporaryDir dir;
};

// A demo node id and the first line identify must print for it.
struct DemoNode {
    int node;
    const char* firstLine;
};

class CliIdentifyDemo : public CliProcess, public ::testing::WithParamInterface<DemoNode> {};

// identify prints the found line, a blank line, NodeID, P#, S#, the revision as NN.NN, and the
// pressure range in the device unit followed by the same range in bar.
TEST_P(CliIdentifyDemo, DeviceInformationLines)
{
    const CliRun r = cli({"--node", QString::number(GetParam().node), "identify"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QStringList lines = r.out.split('\n');
    ASSERT_GE(lines.size(), 7);
    EXPECT_EQ(lines[0], GetParam().firstLine);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "NodeID: " + QString::number(GetParam().node));
    EXPECT_TRUE(lines[3].startsWith("P#:"));
    EXPECT_TRUE(lines[4].startsWith("S#:"));
    EXPECT_TRUE(QRegularExpression("^Revision number: \\d\\d\\.\\d\\d$").match(lines[5]).hasMatch()) << lines[5].toStdString();
    EXPECT_TRUE(QRegularExpression("^Pressure range: -?[\\d.]+ \\.\\. [\\d.]+ \\S+ \\(-?[\\d.]+ \\.\\. [\\d.]+ bar\\)$")
                    .match(lines[6])
                    .hasMatch())
        << lines[6].toStdString();
}

// The name generator turns each entry into a test name such as Node1.
INSTANTIATE_TEST_SUITE_P(Kinds, CliIdentifyDemo,
                         ::testing::Values(DemoNode{1, "ostrom Pressure Transmitter K5120 found"},
                                           DemoNode{2, "Varnel Pressure Transmitter N-A1 found"},
                                           DemoNode{3, "Varnel Pressure Transmitter N-A2 found"},
                                           DemoNode{4, "Varnel Pressure Transmitter K-6* found"},
                                           DemoNode{5, "Varnel Pressure Transmitter N-A1 V1 found"},
                                           DemoNode{6, "Varnel Pressure Transmitter RTX-1 found"},
                                           DemoNode{7, "ostrom Pressure Transmitter K5110 found"},
                                           DemoNode{8, "ostrom Pressure Transmitter K5140 found"}),
                         [](const auto& info) { return "Node" + std::to_string(info.param.node); });

TEST_F(CliProcess, IdentifyShowsWholeDeviceInformation)
{
    const CliRun r = cli({"--node", "6", "identify"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    // 300 psi is about 20.684 bar (300 × 0.0689476), shown with three decimals in bar.
    EXPECT_TRUE(r.out.endsWith("S#:9000006\nRevision number: 01.00\n"
                               "Pressure range: 0.00 .. 300.00 psi (0.000 .. 20.684 bar)\n"))
        << r.out.toStdString();
}

TEST_F(CliProcess, NodesThatAreNoTransmitter)
{
    CliRun r = cli({"--node", "20", "identify"});
    // Node 20 answers but is refused by manufacturer; the exit code is 3 and nothing goes to
    // standard output.
    EXPECT_EQ(r.exit, 3);
    EXPECT_EQ(r.err, "Maunfacturer of the selected node is not supported!\n");
    EXPECT_TRUE(r.out.isEmpty());
    // Node 30 sits at 125 kbit/s: absent at the demo's 250 kbit/s, there at its own bitrate.
    r = cli({"--node", "30", "--timeout", "50", "identify"});
    // A short --timeout keeps the miss at the default bitrate quick; the run still exits with 3.
    EXPECT_EQ(r.exit, 3);
    EXPECT_EQ(r.err, "Can´t find node with ID 30\n");
    // With --bitrate 4 the same node is found and identify succeeds.
    r = cli({"--node", "30", "--bitrate", "4", "identify"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
}

TEST_F(CliProcess, PressureWithDisplayDecimals)
{
    // K-6* at node 4: 0 .. 600 bar shows 2 decimals in bar, 1 in psi.
    CliRun r = cli({"--node", "4", "pressure"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    // The anchored pattern allows exactly one line of output: one reading in bar with two
    // decimals.
    EXPECT_TRUE(QRegularExpression("^-?\\d+\\.\\d\\d bar\\n$").match(r.out).hasMatch()) << r.out.toStdString();
    r = cli({"--node", "4", "pressure", "--unit", "psi", "--repeat", "2", "--interval", "1"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    // With --repeat 2 there are exactly two psi lines with one decimal each, and nothing else.
    EXPECT_TRUE(QRegularExpression("^(-?\\d+\\.\\d psi\\n){2}$").match(r.out).hasMatch()) << r.out.toStdString();
}

TEST_F(CliProcess, WrittenValueReadBack)
{
    // Each run is a new simulator; its state file keeps what a transmitter keeps over power-off,
    // such as its EEPROM. The K-6* write goes behind the memory access code.
    const QStringList state{"--option", "State=" + dir.filePath("sim-state.json")};
    // Both runs pass the same State file, so the byte written in the first simulator is there for
    // the second.
    CliRun r = cli({"--node", "4", "mem-write", "2", "0x30", "0x5A"}, state);
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    // Reading three bytes from 0x2F covers 2F to 31, so the line for 30 must show 5A.
    r = cli({"--node", "4", "mem-read", "2", "0x2F", "3"}, state);
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("30: 5A\n")) << r.out.toStdString();

    // The SDO runs have no State option, so each one starts from a fresh simulator.
    r = cli({"--node", "1", "sdo-write", "1800", "5", "250"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "00000000\n");
    r = cli({"--node", "1", "sdo-read", "6131", "1"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("HEX:    004E0000\n")) << r.out.toStdString();
}

TEST_F(CliProcess, SearchListsTheDemoTransmitters)
{
    const CliRun r = cli({"search", "--from", "1", "--to", "10"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    // Addresses 1 to 10 give nine lines, so one address in that range has no transmitter.
    ASSERT_EQ(lines.size(), 9) << r.out.toStdString();
    const char* types[] = {"K5120", "N-A1", "N-A2", "K-6*", "N-A1", "RTX-1", "K5110", "K5140", "N-A1"};
    for (int i = 0; i < 9; ++i) {
        const QStringList cells = lines[i].split('\t');
        // Each line ends in a tab, so split gives six cells and the last is empty.
        ASSERT_EQ(cells.size(), 6) << lines[i].toStdString(); // five cells, each followed by a tab
        EXPECT_EQ(cells[0], QString::number(i + 1));
        EXPECT_EQ(cells[1], types[i]);
        EXPECT_EQ(cells[5], "");
    }
    // The fourth line (node 4) shows its range in the third cell.
    EXPECT_EQ(lines[3].split('\t')[2], "0.00 .. 600.00 bar");
}

// The calibration record is a PDF: the program starts the GUI application its fonts need,
// without a screen, for `calibrate` and `calibration-record`.
TEST_F(CliProcess, CalibrationLeavesARecordThatCanBeMadeAgain)
{
    // The three input lines answer the calibration's reference prompts in order, and --settle 0
    // removes the waiting.
    const CliRun calibrated = cli({"--node", "5", "calibrate", "--settle", "0"}, {}, "0\n25\n0\n");
    ASSERT_EQ(calibrated.exit, 0) << calibrated.err.toStdString();
    // The record number is 1 because the data folder is new for this test.
    const QRegularExpressionMatch record = QRegularExpression("record: (.*_1\\.pdf)\n").match(calibrated.out);
    ASSERT_TRUE(record.hasMatch()) << calibrated.out.toStdString();
    const QString copy = dir.filePath("copy.pdf");
    // calibration-record 1 renders that same record again to the --out path.
    const CliRun again = cli({"--node", "5", "calibration-record", "1", "--out", copy});
    ASSERT_EQ(again.exit, 0) << again.err.toStdString();
    for (const QString& path : {record.captured(1), copy}) {
        QFile pdf(path);
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << path.toStdString();
        EXPECT_TRUE(pdf.readAll().startsWith("%PDF")) << path.toStdString();
    }
}

// Three laboratories' worth of calibrations of one transmitter kind at once on one data folder:
// the backup file's lock keeps every record whole and numbered once, one PDF each.
TEST_F(CliProcess, SimultaneousCalibrationsShareTheBackupFileSafely)
{
    // All three processes are started before any is waited for, so they run at the same time on
    // the same XDG_DATA_HOME.
    constexpr int kRuns = 3;
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < kRuns; ++i) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path());
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(KESTREL_CLI_PATH), {"--simulate", "--option", "Deterministic=1", "--lang", "en",
                                                    "--node", "5", "calibrate", "--settle", "0"});
        p->write("0\n25\n0\n");
        p->closeWriteChannel();
        processes.push_back(std::move(p));
    }
    QList<int> numbers;
    QString backupPath;
    for (auto& p : processes) {
        // Waiting for them in turn does not serialise them, because they were all started already.
        ASSERT_TRUE(p->waitForFinished(60000));
        const QString out = QString::fromUtf8(p->readAllStandardOutput());
        ASSERT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        // Each run reports its backup file and the record number it got in brackets.
        const QRegularExpressionMatch m = QRegularExpression("backup: (.*) \\[(\\d+)\\]\n").match(out);
        ASSERT_TRUE(m.hasMatch()) << out.toStdString();
        backupPath = m.captured(1);
        numbers.append(m.captured(2).toInt());
    }
    std::sort(numbers.begin(), numbers.end());
    // Sorted, the numbers must be exactly 1, 2, 3: no number given twice and none skipped.
    EXPECT_EQ(numbers, (QList<int>{1, 2, 3}));
    QFile file(backupPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    for (int n = 1; n <= kRuns; ++n) {
        EXPECT_EQ(text.count(QStringLiteral("[%1]").arg(n)), 1) << text.toStdString();
        // chopped(4) drops a four-character extension such as .ini, and each record's PDF sits
        // next to the backup with _n appended.
        EXPECT_TRUE(QFile::exists(backupPath.chopped(4) + QStringLiteral("_%1.pdf").arg(n)));
    }
    // "\nDate=" includes the newline so it only matches at a line start. Each key appearing once
    // per run means no record was cut or merged.
    for (const char* key : {"\nDate=", "OldZS=", "OldFS=", "NewZS=", "NewFS=", "FVZeroNew="})
        EXPECT_EQ(text.count(QLatin1String(key)), kRuns) << key << "\n" << text.toStdString();
}

TEST_F(CliProcess, MissingDriverLibraryExitsWith4)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path());
    p.setProcessEnvironment(env);
    // This run has no --simulate, so the named driver library must be loaded, and it does not
    // exist.
    p.start(QStringLiteral(KESTREL_CLI_PATH), {"--driver", dir.filePath("nothing.so"), "identify"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 4);
    // A missing library ends the run normally with code 4 and exactly one line on standard error.
    EXPECT_EQ(p.readAllStandardError().count('\n'), 1);
}

TEST_F(CliProcess, BadBusDescriptionIsNamedAndNoBusOpens)
{
    QFile file(dir.filePath("bench.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The third line gives the node as 130, and the error must name both that line and the key.
    file.write("[left]\nkind = K5120\nnode = 130\n");
    file.close();
    // The bus description file is passed as the Bus option.
    const CliRun r = cli({"identify"}, {"--option", "Bus=" + file.fileName()});
    EXPECT_EQ(r.exit, 4);
    EXPECT_TRUE(r.err.contains("line 3")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("node")) << r.err.toStdString();
}

} // namespace
