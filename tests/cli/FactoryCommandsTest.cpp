// Factory calibration commands in-process on simulated transmitters; the references
// come from a text stream in place of standard input.
#include "CliTestSupport.h"

#include "BusSetup.h"
#include "ScriptedNode.h"
#include "SimBus.h"
#include "TransmitterNode.h"
#include "app/IniFile.h"
#include "cli/CliSession.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <memory>

namespace {

// Fixture attaching one simulated transmitter at node 2. Each run gets its typed answers through a
// text stream set as the CLI's input.
class FactoryCommands : public CliOwnBus {
protected:
    // `calibrate` and `calibration-record` make a PDF, whose fonts need a GUI application.
    static void SetUpTestSuite()
    {
        // Only one application object may exist in a process, so one that is already there is used
        // and s_app stays null, which TearDownTestSuite deletes harmlessly.
        if (QCoreApplication::instance())
            return;
        // The offscreen platform is used only when the environment chooses none.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // Static because QGuiApplication keeps references to argc and argv, which must stay valid
        // as long as it lives.
        static int argc = 1;
        static char name[] = "test_cli";
        static char* argv[] = {name, nullptr};
        s_app = new QGuiApplication(argc, argv);
    }
    static void TearDownTestSuite()
    {
        delete s_app;
        s_app = nullptr;
    }
    void TearDown() override
    {
        // Clears the CLI's input before the base teardown, so no pointer to this test's stream
        // stays set after the stream is destroyed.
        kcli::setCliInput(nullptr);
        CliOwnBus::TearDown();
    }

    // Range end 10 is the upper reference; bitrate index 3 and node 2 match the "--bitrate 3" and
    // "--node 2" that every run passes.
    std::shared_ptr<ksim::TransmitterNode> attach(const std::string& kind, double end = 10.0)
    {
        ksim::TransmitterConfig config;
        config.kind = kind;
        config.nodeId = 2;
        config.bitrateIndex = 3;
        config.rangeEnd = end;
        config.source = "constant";
        config.sourceValue = 0.0;
        // Kept in a member so tests can read the node's field value or apply a pressure after the
        // runs.
        node = std::make_shared<ksim::TransmitterNode>(config);
        bus().attach(node);
        return node;
    }
    CliRun run(const QStringList& args, const QString& stdinText = QString())
    {
        // Each run gets a fresh stream over its own text, read from the start. The default empty
        // text means end of input at the first prompt.
        input = stdinText;
        stream = std::make_unique<QTextStream>(&input, QIODevice::ReadOnly);
        kcli::setCliInput(stream.get());
        return runIn(QStringList{"--simulate", "--option", "Deterministic=1", "--bitrate", "3", "--node", "2",
                                 "--timeout", "20", "--lang", "en"}
                     + args);
    }
    // The registers as "NAME=value" lines, used to compare state before and after a command.
    QString registers() { return run({"registers"}).out; }

    std::shared_ptr<ksim::TransmitterNode> node;
    QString input;
    std::unique_ptr<QTextStream> stream;
    static inline QGuiApplication* s_app = nullptr;
};

TEST_F(FactoryCommands, CalibrateCorrectsTheTransmitter)
{
    attach("NA1X");
    EXPECT_EQ(registers(), QStringLiteral("ZS=20000\nFS=30000\n"));
    // The simulated bench applies each reference: no pressure needs setting here.
    const CliRun r = run({"calibrate", "--settle", "0", "--cycle", "6"}, QStringLiteral("0\n10\n0\n"));
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    // FV1 10150 against the wanted 10000 is +150 of a 50000 span (10000 to 60000), the +0.300 % in
    // the table below.
    EXPECT_TRUE(r.out.contains(QStringLiteral("point 1: FV1=10150"))) << r.out.toStdString();
    // the span probe moves the range start too, so the zero takes the span correction's share
    EXPECT_TRUE(r.out.contains(QStringLiteral("point 1: FV1=10150 FV1Probe=10190"))) << r.out.toStdString();
    // as left: the upper reading carries the offset point 1 shows with the new span (10150 + 40 x
    // 225 / 100), which the zero step then removes
    EXPECT_TRUE(r.out.contains(QStringLiteral("ZS 20000 -> 20240\nFS 30000 -> 30225\n"
                                              "Deviation in % of span (field value / wanted):\n"
                                              "  lower as found     10150 / 10000  +0.300 %\n"
                                              "  upper as found     59700 / 60000  -0.600 %\n"
                                              "  upper as left      60240 / 60240  +0.000 %\n"
                                              "  zero corrected     10000 / 10000  +0.000 %\n"
                                              "As left within tolerance: upper ±0.054 %, lower ±0.020 %\n")))
        << r.out.toStdString();
    // The next calibration date is today plus the six months given by --cycle 6.
    EXPECT_TRUE(r.out.contains(QStringLiteral("next calibration: ") + QDate::currentDate().addMonths(6).toString(Qt::ISODate)));
    EXPECT_TRUE(r.err.contains(QStringLiteral("[1/3, 0.000 bar]: ")));
    // After calibration, zero pressure reads 10000 and the range end reads 60000, each within 1.
    EXPECT_NEAR(node->fieldValue(), 10000, 1);
    node->setAppliedPressure(10.0);
    EXPECT_NEAR(node->fieldValue(), 60000, 1);

    // backups lists the records on standard output and the backup file's path on standard error.
    const CliRun list = run({"backups"});
    EXPECT_EQ(list.exit, 0);
    EXPECT_TRUE(list.out.startsWith(QStringLiteral("1 : "))) << list.out.toStdString();
    const QString path = list.err.trimmed();
    EXPECT_EQ(IniFile(path).Keys(QStringLiteral("1")).mid(0, 5),
              (QStringList{"Date", "OldZS", "OldFS", "NewZS", "NewFS"}))
        << path.toStdString();
    // the record of the calibration beside the backup file, and on demand elsewhere
    const QString record =
        QFileInfo(path).dir().filePath(QFileInfo(path).completeBaseName() + QStringLiteral("_1.pdf"));
    EXPECT_TRUE(r.out.contains(QStringLiteral("record: ") + record)) << r.out.toStdString();
    EXPECT_TRUE(QFileInfo::exists(record));
    const QString elsewhere = dir.filePath(QStringLiteral("copy.pdf"));
    const CliRun again = run({"calibration-record", "1", "--out", elsewhere});
    EXPECT_EQ(again.exit, 0) << again.err.toStdString();
    EXPECT_EQ(again.out, elsewhere + QLatin1Char('\n'));
    QFile pdf(elsewhere);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.readAll().startsWith("%PDF"));
    // A second record does not exist, which is a usage error, exit 2.
    EXPECT_EQ(run({"calibration-record", "2"}).exit, 2); // only one record
}

TEST_F(FactoryCommands, RecordWithoutBackupsFails)
{
    // A transmitter never calibrated here has no backups, so there is nothing to make a record
    // from: exit 1.
    attach("5120");
    const CliRun r = run({"calibration-record", "1"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Für diesen Transmitter sind keine Daten vorhanden!")));
}

// A register byte above 255 is a failed read, not a usage error.
TEST_F(FactoryCommands, RegisterByteAbove255IsAFailedRead)
{
    auto scripted = std::make_shared<ScriptedNode>(3);
    // The second upload answers 0x120 = 288, above a byte's 255. The command must treat it as a
    // failed read (exit 1), and allConsumed shows both expected reads happened.
    scripted->expectUpload(2, 0x20FE, 13, 0x43, 0x4E);
    scripted->expectUpload(2, 0x20FE, 14, 0x43, 0x120);
    bus().attach(scripted);
    const CliRun r = run({"--type", "NA1X", "registers"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("@Fehler beim Lesen der Kalibrierregister! "))) << r.err.toStdString();
    EXPECT_EQ(r.out, QString());
    EXPECT_TRUE(scripted->allConsumed());
}

TEST_F(FactoryCommands, EndOfInputWritesTheInitialValuesBack)
{
    attach("5120");
    const QString before = registers();
    // Only the first reference is given, so input ends at the prompt for point 2. That prompt
    // shows 10 bar as 145.04 psi, and the registers are written back to their initial values.
    const CliRun r = run({"calibrate", "--settle", "0", "--unit", "psi"}, QStringLiteral("0\n"));
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("end of input")));
    EXPECT_TRUE(r.err.contains(QStringLiteral("@Die ursprünglichen Einstellungen werden ins Gerät zurückgeschrieben")));
    EXPECT_TRUE(r.err.contains(QStringLiteral("[2/3, 145.04 psi]: "))) << r.err.toStdString();
    EXPECT_EQ(registers(), before);
}

TEST_F(FactoryCommands, BadNumberAfterTheSpanWritesTheInitialValuesBack)
{
    attach("K-6X");
    const QString before = registers();
    // The third answer is no number. Since the span was already applied, the initial registers are
    // restored and the backup entry is marked as aborted.
    const CliRun r = run({"calibrate", "--settle", "0"}, QStringLiteral("0\n10\nzero\n"));
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("\"zero\" ist kein gültiger Referenzdruck.")));
    EXPECT_EQ(registers(), before);
    EXPECT_TRUE(before.startsWith(QStringLiteral("ZS=")));
    const QString list = run({"backups"}).out;
    EXPECT_TRUE(list.startsWith(QStringLiteral("1 : ")) && list.endsWith(QStringLiteral("  (abgebrochen)\n")))
        << list.toStdString();
}

TEST_F(FactoryCommands, BadInputBeforeStep1SendsNothingBack)
{
    attach("NA2X");
    // The first answer is already bad, so nothing was changed: no write back, and no backup entry.
    const CliRun r = run({"calibrate", "--settle", "0"}, QStringLiteral("x\n"));
    EXPECT_EQ(r.exit, 1);
    EXPECT_FALSE(r.err.contains(QStringLiteral("@Die ursprünglichen")));
    EXPECT_EQ(run({"backups"}).out, QString());
}

TEST_F(FactoryCommands, RestoreBackupWritesTheOldValues)
{
    attach("5120");
    const QString initial = registers();
    EXPECT_EQ(initial, QStringLiteral("KA=4000\nKB=15\n"));
    ASSERT_EQ(run({"calibrate", "--settle", "0"}, QStringLiteral("0\n10\n0\n")).exit, 0);
    EXPECT_NE(registers(), initial);
    // Only record 1 exists, so asking for 2 is a usage error.
    EXPECT_EQ(run({"restore-backup", "2", "--settle", "0"}).exit, 2); // only one record
    // a damaged value: refused, nothing sent, the calibrated registers stay
    const QString path = run({"backups"}).err.trimmed();
    const QString calibrated = registers();
    const QString ka = IniFile(path).ReadString(QStringLiteral("1"), QStringLiteral("OldKA"), {});
    // The backup's OldKA is replaced by "nan". The restore must refuse it before writing, so the
    // calibrated registers stay; the original value is put back afterwards.
    IniFile(path).WriteString(QStringLiteral("1"), QStringLiteral("OldKA"), QStringLiteral("nan"));
    const CliRun refused = run({"restore-backup", "1", "--settle", "0"});
    EXPECT_EQ(refused.exit, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("@Die Sicherung [1] ist unbrauchbar: OldKA=\"nan\" ist keine Zahl. "
                                                    "Es wird nichts ins Gerät geschrieben.")))
        << refused.err.toStdString();
    EXPECT_EQ(registers(), calibrated);
    IniFile(path).WriteString(QStringLiteral("1"), QStringLiteral("OldKA"), ka);
    const CliRun r = run({"restore-backup", "1", "--settle", "0"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(registers(), initial);
}

TEST_F(FactoryCommands, OptionsAreChecked)
{
    attach("5120");
    // Unknown unit, a cycle of 61 months, and --cycle on a command that does not take it are each
    // usage errors.
    EXPECT_EQ(run({"calibrate", "--unit", "furlong"}).exit, 2);
    EXPECT_EQ(run({"calibrate", "--cycle", "61"}).exit, 2);
    EXPECT_EQ(run({"registers", "--cycle", "6"}).exit, 2);
}

} // namespace
