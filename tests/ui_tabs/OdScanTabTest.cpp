/*
 * Tests the object dictionary scan tab. A scan starts from btnODScanStartClick, covers the ranges
 * whose check boxes are set, and collects report lines that reportLines returns. The prompt's
 * onProcess hook runs while the scan is underway, and lets a test check the buttons, press Stop or
 * close the bus partway. Reports are also compared with the command line's output and with the
 * saved text and EDS files.
 */
#include "TabsFixture.h"

#include "BusSetup.h"
#include "cli/Cli.h"
#include "tools/EdsFile.h"
#include "tools/OdScan.h"
#include "ui/OdScanTab.h"

#include <QCheckBox>
#include <QDate>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

namespace {

class OdScanTabTest : public TabsTest {
protected:
    QPushButton* button(const char* name) { return child<QPushButton>(&tab, name); }
    void check(const char* name) { child<QCheckBox>(&tab, name)->setChecked(true); }

    OdScanTab tab{ctx};
};

TEST_F(OdScanTabTest, NoRangeGivesTheFrameOnly)
{
    connectNode("5120");
    tab.btnODScanStartClick();
    const QStringList lines = tab.reportLines();
    // With no range checked, the report is only the start stamp, a blank line, the header and the
    // end stamp.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Scan gestartet am ")));
    EXPECT_EQ(lines[1], QString());
    EXPECT_EQ(lines[2], OdScanHeader());
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("Scan abgeschlossen am ")));
    EXPECT_TRUE(hostFrames().empty());
}

TEST_F(OdScanTabTest, ReportOfTheDemoBusEqualsTheCommandLinesButForItsTimeStamps)
{
    bus().detachAll();
    ksim::setAutoPopulate(true);
    ASSERT_EQ(ksim::populateIfEmpty(bus()), 0u);
    bus().setDeterministic(true);
    // Node 3 with the 1xxx range and the abort option matches the command line's --node 3,
    // --ranges 1 and --aborts arguments.
    dmu.NodeID = 3;
    check("cbOD1xxx");
    check("cbODSDOAbortCodes");
    tab.btnODScanStartClick();
    const QStringList lines = tab.reportLines();
    ASSERT_GT(lines.size(), 4);
    EXPECT_EQ(child<QLabel>(&tab, "PanelODScanStatus")->text(), QString());

    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    const int exit = runCli({"--simulate", "--option", "Deterministic=1", "--timeout", "20", "--node", "3", "od-scan",
                             "--ranges", "1", "--aborts"},
                            outStream, errStream);
    outStream.flush();
    ASSERT_EQ(exit, 0) << err.toStdString();
    QStringList cliLines = out.split('\n');
    // The output ends with a newline, so the split leaves one empty piece at the end, which is
    // removed here.
    ASSERT_EQ(cliLines.takeLast(), QString());
    ASSERT_EQ(cliLines.size(), lines.size());
    EXPECT_TRUE(cliLines.first().startsWith(QStringLiteral("Scan gestartet am ")));
    EXPECT_TRUE(cliLines.last().startsWith(QStringLiteral("Scan abgeschlossen am ")));
    // The first and last lines carry time stamps and differ between the two runs, so only the
    // lines in between are compared.
    for (int i = 1; i < lines.size() - 1; ++i)
        EXPECT_EQ(lines[i], cliLines[i]) << "line " << i + 1;
    EXPECT_GT(lines.filter(QStringLiteral("\tSDO-Abort")).size(), 4000);
}

TEST_F(OdScanTabTest, StartIsDisabledWhileScanningAndStopEndsAfterTheCurrentIndexSayingSo)
{
    connectNode("NA2X");
    check("cbOD1xxx");
    check("cbOD2xxx");
    int calls = 0;
    prompt.onProcess = [&] {
        EXPECT_FALSE(button("btnODScanStart")->isEnabled());
        EXPECT_TRUE(button("btnODScanStop")->isEnabled());
        if (++calls == 0x1A) // before index 0x1019: the scan has done 0x1018 with its subindices
            QTest::mouseClick(button("btnODScanStop"), Qt::LeftButton);
    };
    tab.btnODScanStartClick();
    const QStringList lines = tab.reportLines();
    // Stop pressed before index 0x1019 lets the scan finish 0x1018. Its subindex 04 is therefore
    // the last data line, followed by the abort line that names $1019.
    EXPECT_TRUE(lines[lines.size() - 2].startsWith(QStringLiteral("1018\t04\t"))) << lines[lines.size() - 2].toStdString();
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Scan abgebrochen bei Index $1019 am ")))
        << lines.last().toStdString();
    EXPECT_TRUE(button("btnODScanStart")->isEnabled());
    EXPECT_FALSE(button("btnODScanStop")->isEnabled());
}

TEST_F(OdScanTabTest, SilentNodeIsAskedAboutAndNoEndsTheScanSayingWhere)
{
    auto node = connectNode("5120");
    node->setUnplugged(true);
    check("cbOD1xxx");
    check("cbOD6xxx");
    prompt.answer(UserPrompt::Answer::No);
    tab.btnODScanStartClick();
    // The silent node is asked about once, after the 16 unanswered requests that the question text
    // names, ending at index 0x100F. No ends the scan there, so the report is just its four frame
    // lines.
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].kind, UserPrompt::Kind::Confirmation);
    EXPECT_EQ(prompt.boxes()[0].text, OdScanSilentQuestion(16, 0x100F));
    EXPECT_EQ(hostFrames().size(), 16u);
    ASSERT_EQ(tab.reportLines().size(), 4);
    EXPECT_TRUE(tab.reportLines().last().startsWith(QStringLiteral("Scan abgebrochen bei Index $100F am ")));
}

// CAN close during the scan (a click the scan lets through between indices): the scan ends at
// once, without asking about a silent node, and the report says where.
TEST_F(OdScanTabTest, BusClosedDuringTheScanEndsItAsNotComplete)
{
    connectNode("NA2X");
    check("cbOD1xxx");
    int calls = 0;
    prompt.onProcess = [&] {
        // The bus closes on the 0x21st step, so the report must stop at $1020, with no silent-node
        // question.
        if (++calls == 0x21)
            ctx.closeBus();
    };
    tab.btnODScanStartClick();
    EXPECT_TRUE(prompt.boxes().empty());
    const QStringList lines = tab.reportLines();
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Scan abgebrochen bei Index $1020 am ")))
        << lines.last().toStdString();
    EXPECT_TRUE(button("btnODScanStart")->isEnabled());
}

TEST_F(OdScanTabTest, SaveProposesTheDateNameAndWritesCrLfLines)
{
    connectNode("5120");
    check("cbOD1xxx");
    tab.btnODScanStartClick();
    QTemporaryDir dir;
    ctx.saveFileAnswer = dir.filePath(QStringLiteral("scan.txt"));
    tab.btnSaveODScanClick();
    EXPECT_EQ(ctx.proposedNames, QStringList{OdScanDefaultFileName(QDate::currentDate())});
    QFile file(ctx.saveFileAnswer);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    EXPECT_EQ(content, OdScanFileContent(tab.reportLines()));
    // Every report line ends in CR LF in the file, so the count of CR LF equals the number of
    // lines.
    EXPECT_EQ(content.count("\r\n"), tab.reportLines().size());

    LocaleScope german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(OdScanDefaultFileName(QDate(2026, 12, 14)), QStringLiteral("14.12.2026 OD-Scan.txt"));
}

TEST_F(OdScanTabTest, SaveAsEdsWritesWhatTheLastScanRead)
{
    QPushButton* save = button("btnSaveODScanEDS");
    EXPECT_EQ(save->text(), QStringLiteral("Save as EDS…"));
    // Before any scan, there is nothing to describe, so EDS saving is disabled.
    EXPECT_FALSE(save->isEnabled());
    auto node = connectNode("5120");
    check("cbOD1xxx");
    tab.btnODScanStartClick();
    ASSERT_TRUE(save->isEnabled());

    QTemporaryDir dir;
    ctx.saveFileAnswer = dir.filePath(QStringLiteral("node.eds"));
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(ctx.proposedNames, QStringList{EdsDefaultFileName(QDate::currentDate())});
    QFile file(ctx.saveFileAnswer);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString eds = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(eds.startsWith(QStringLiteral("[FileInfo]\r\nFileName=node.eds\r\n"))) << eds.left(80).toStdString();
    // The serial entry's DefaultValue is the node's 0x1018 subindex 4 value as eight upper-case
    // hex digits, padded with zeros.
    EXPECT_TRUE(
        eds.contains(QStringLiteral("[1018sub4]\r\nParameterName=Serial number\r\nObjectType=0x7\r\n"
                                    "DataType=0x0007\r\nAccessType=ro\r\nDefaultValue=0x")
                     + QStringLiteral("%1").arg(*node->readObject(0x1018, 4), 8, 16, QLatin1Char('0')).toUpper()));

    // A scan that read nothing has nothing to describe.
    node->setUnplugged(true);
    prompt.answer(UserPrompt::Answer::No);
    tab.btnODScanStartClick();
    // A scan of an unplugged node that the user stops reads nothing, so the EDS button is disabled
    // again.
    EXPECT_FALSE(save->isEnabled());
}

} // namespace
