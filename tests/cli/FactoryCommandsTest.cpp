// Factory calibration commands in-process on simulated transmitters; the references
// come from a text stream in place of standard input.
#include "CliTestSupport.h"

#include "BusSetup.h"
#include "SimBus.h"
#include "TransmitterNode.h"
#include "app/IniFile.h"
#include "cli/CliSession.h"

#include <QDir>
#include <memory>

namespace {

class FactoryCommands : public CliOwnBus {
protected:
    void TearDown() override
    {
        kcli::setCliInput(nullptr);
        CliOwnBus::TearDown();
    }

    std::shared_ptr<ksim::TransmitterNode> attach(const std::string& kind, double end = 10.0)
    {
        ksim::TransmitterConfig config;
        config.kind = kind;
        config.nodeId = 2;
        config.bitrateIndex = 3;
        config.rangeEnd = end;
        config.source = "constant";
        config.sourceValue = 0.0;
        node = std::make_shared<ksim::TransmitterNode>(config);
        bus().attach(node);
        return node;
    }
    CliRun run(const QStringList& args, const QString& stdinText = QString())
    {
        input = stdinText;
        stream = std::make_unique<QTextStream>(&input, QIODevice::ReadOnly);
        kcli::setCliInput(stream.get());
        return runIn(QStringList{"--simulate", "--option", "Deterministic=1", "--bitrate", "3", "--node", "2",
                                 "--timeout", "20", "--lang", "en"}
                     + args);
    }
    QString registers() { return run({"registers"}).out; }

    std::shared_ptr<ksim::TransmitterNode> node;
    QString input;
    std::unique_ptr<QTextStream> stream;
};

TEST_F(FactoryCommands, CalibrateCorrectsTheTransmitter)
{
    attach("NA1X");
    EXPECT_EQ(registers(), QStringLiteral("ZS=20000\nFS=30000\n"));
    // The simulated bench applies each reference: no pressure needs setting here.
    const CliRun r = run({"calibrate", "--settle", "0", "--cycle", "6"}, QStringLiteral("0\n10\n0\n"));
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("point 1: FV1=10150"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("ZS 20000 -> 20150"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("next calibration: ") + QDate::currentDate().addMonths(6).toString(Qt::ISODate)));
    EXPECT_TRUE(r.err.contains(QStringLiteral("[1/3, 0.000 bar]: ")));
    EXPECT_NEAR(node->fieldValue(), 10000, 1);
    node->setAppliedPressure(10.0);
    EXPECT_NEAR(node->fieldValue(), 60000, 1);

    const CliRun list = run({"backups"});
    EXPECT_EQ(list.exit, 0);
    EXPECT_TRUE(list.out.startsWith(QStringLiteral("1 : "))) << list.out.toStdString();
    const QString path = list.err.trimmed();
    EXPECT_EQ(IniFile(path).Keys(QStringLiteral("1")).size(), 5) << path.toStdString();
}

TEST_F(FactoryCommands, EndOfInputWritesTheInitialValuesBack)
{
    attach("5120");
    const QString before = registers();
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
    const CliRun r = run({"calibrate", "--settle", "0"}, QStringLiteral("0\n10\nzero\n"));
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("\"zero\" ist kein gültiger Referenzdruck.")));
    EXPECT_EQ(registers(), before);
    EXPECT_TRUE(before.startsWith(QStringLiteral("ZS=")));
}

TEST_F(FactoryCommands, BadInputBeforeStep1SendsNothingBack)
{
    attach("NA2X");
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
    EXPECT_EQ(run({"restore-backup", "2", "--settle", "0"}).exit, 2); // only one record
    const CliRun r = run({"restore-backup", "1", "--settle", "0"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(registers(), initial);
}

TEST_F(FactoryCommands, OptionsAreChecked)
{
    attach("5120");
    EXPECT_EQ(run({"calibrate", "--unit", "furlong"}).exit, 2);
    EXPECT_EQ(run({"calibrate", "--cycle", "61"}).exit, 2);
    EXPECT_EQ(run({"registers", "--cycle", "6"}).exit, 2);
}

} // namespace
