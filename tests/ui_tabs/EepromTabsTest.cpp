/*
 * Tests the EEPROM tools: EepromTab (reading and writing the 256-cell grid, checksum, fill, saving
 * and loading .mch files, highlighting customer variants, cell editing), the Eeprom2Tab listing
 * and the "EE Write Multiple" group inside DiversesTab. FileContext adds a scripted open-file
 * answer to the fake shell. downloadSubindices decodes the logged host frames to show which
 * subindices a write sent. The EEPROM structure values are cleared around every test so none
 * carries over to the next one.
 */
#include "FileSizeLimit.h"
#include "TabsFixture.h"

#include "tools/EepromEditor.h"
#include "tools/EepromListing.h"
#include "tools/EepromStructure.h"
#include "ui/CustomerTestGroup.h"
#include "ui/DiversesTab.h"
#include "ui/EeWriteMultipleGroup.h"
#include "ui/Eeprom2Tab.h"
#include "ui/EepromTab.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The shell with an open-file answer of its own.
class FileContext : public FakeContext {
public:
    using FakeContext::FakeContext;
    // Records each filter it is asked with and returns the preset answer, so tests can check both
    // the filter and the file loaded.
    QString chooseOpenFile(const QString& filter) override
    {
        openFilters << filter;
        return openFileAnswer;
    }
    QString openFileAnswer;
    QStringList openFilters;
};

class EepromTabTest : public TabsTest {
protected:
    // Clears the EEPROM structure values before the tab reads or describes any cell.
    void SetUp() override
    {
        TabsTest::SetUp();
        ClearEepromStructureValues();
    }
    // Clears them again so values read here do not reach the next test.
    void TearDown() override
    {
        ClearEepromStructureValues();
        TabsTest::TearDown();
    }
    // Selects the frames whose byte 0 has the top three bits 001 (a CANopen SDO download initiate)
    // and whose bytes 1 and 2 hold the index in little-endian order. For 0x20FF that means data[1]
    // 0xFF and data[2] 0x20. Byte 3, the subindex, is collected in send order.
    std::vector<int> downloadSubindices(quint16 index) const
    {
        std::vector<int> subs;
        for (const auto& f : hostFrames())
            if ((f.data[0] & 0xE0) == 0x20 && f.data[1] == (index & 0xFF) && f.data[2] == (index >> 8))
                subs.push_back(f.data[3]);
        return subs;
    }
    QPushButton* button(QWidget* w, const char* name) { return child<QPushButton>(w, name); }
    QByteArray readAll(const QString& p)
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeFile(const QString& p, const QByteArray& content)
    {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    // files is declared before tab so that it is built first; the tab keeps working with this
    // context for its whole life.
    FileContext files{dmu, channel, prompt};
    EepromTab tab{files};
    QTemporaryDir dir;
};

TEST_F(EepromTabTest, ReadOfAnNA2FillsTheGridAndListsEveryByteWithProgressInTheCaption)
{
    auto node = connectNode("NA2X");
    // The abort on address 0x44 leaves exactly that cell unread and puts one error text in the
    // monitor.
    node->injectAbort(0x20FF, 0x44, ksim::abort_code::kGeneral);
    QStringList captions;
    bool memoHidden = true;
    tab.resize(900, 500);
    tab.show();
    QCoreApplication::processEvents();
    const QRect grid = child<QWidget>(&tab, "StringGridEEPROM")->geometry();
    const QRect buttonAt = button(&tab, "btnEERead")->geometry();
    bool stayed = true;
    // Runs once per byte read. It records the button caption, checks that the memo stays hidden
    // and the button disabled, and compares the geometry after processing events with the geometry
    // before the read.
    prompt.onProcess = [&] {
        captions << button(&tab, "btnEERead")->text();
        memoHidden = memoHidden && child<QPlainTextEdit>(&tab, "MemoEEText")->isHidden();
        EXPECT_FALSE(button(&tab, "btnEERead")->isEnabled());
        QCoreApplication::processEvents(); // the layout as the operator would see it now
        stayed = stayed && child<QWidget>(&tab, "StringGridEEPROM")->geometry() == grid
            && button(&tab, "btnEERead")->geometry() == buttonAt;
    };
    tab.btnEEReadClick();
    // One caption per byte, counting from "0/255" to "255/255".
    ASSERT_EQ(captions.size(), 256);
    EXPECT_EQ(captions.front(), QStringLiteral("0/255"));
    EXPECT_EQ(captions[1], QStringLiteral("1/255"));
    EXPECT_EQ(captions.back(), QStringLiteral("255/255"));
    EXPECT_TRUE(memoHidden);
    EXPECT_TRUE(stayed) << "the layout jumped while reading";
    EXPECT_EQ(button(&tab, "btnEERead")->text(), QStringLiteral("Read"));
    EXPECT_TRUE(button(&tab, "btnEERead")->isEnabled());
    // Every cell holds the node's byte in hex except 0x44, which keeps the unread marker.
    for (int a = 0; a < 256; ++a)
        EXPECT_EQ(tab.cellText(a), a == 0x44 ? kUnreadCell : HexByte(*node->memoryByte(0x20FF, quint8(a)))) << a;
    const QStringList memo = child<QPlainTextEdit>(&tab, "MemoEEText")->toPlainText().split('\n');
    ASSERT_EQ(memo.size(), 255);
    EXPECT_EQ(memo.first(), QStringLiteral("00\t") + tab.cellText(0));
    EXPECT_EQ(memo.last(), QStringLiteral("FF\t") + tab.cellText(255));
    EXPECT_EQ(files.monitor, QStringList{dmu.ErrorText(1, ksim::abort_code::kGeneral, 0)});
    EXPECT_TRUE(prompt.boxes().empty());
}

TEST_F(EepromTabTest, K6ReadAnnouncesItselfAndUnknownTypesAreRefused)
{
    connectNode("K-6X", "01.05");
    // On a K-6X the read is announced in a box; cell 255 stays unread while 254 is filled.
    child<QRadioButton>(&tab, "RadioButtonISE_EEPROM")->setChecked(true);
    prompt.answerOk();
    tab.btnEEReadClick();
    EXPECT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("K-60 Flash wird ausgelesen!")});
    EXPECT_EQ(tab.cellText(255), kUnreadCell);
    EXPECT_NE(tab.cellText(254), kUnreadCell);

    prompt.clear();
    bus().clearLog();
    // Changing the type to one the tab does not know stops the read before any frame is sent and
    // leaves the grid and the button as they were.
    dmu.Type = DmuType::RTX_J1939;
    prompt.answerOk();
    tab.btnEEReadClick();
    EXPECT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Unknown DMU Type")});
    EXPECT_TRUE(hostFrames().empty());
    EXPECT_TRUE(button(&tab, "btnEERead")->isEnabled());
    EXPECT_NE(tab.cellText(254), kUnreadCell); // the grid was not touched
}

TEST_F(EepromTabTest, WriteOnAnNA2SendsSubindices1To255AndRefusesABadCellBeforeSending)
{
    auto node = connectNode("NA2X");
    tab.btnEEReadClick();
    tab.setCellText(0x30, QStringLiteral("AB"));
    bus().clearLog();
    tab.btnEEWriteClick();
    std::vector<int> all;
    for (int s = 1; s <= 255; ++s)
        all.push_back(s);
    // The write sends subindices 1 to 255 in order and never subindex 0.
    EXPECT_EQ(downloadSubindices(0x20FF), all);
    EXPECT_EQ(*node->memoryByte(0x20FF, 0x30), 0xAB);
    EXPECT_EQ(button(&tab, "btnEEWrite")->text(), QStringLiteral("Write"));

    tab.setCellText(0x31, QStringLiteral("CD"));
    // "Q" is not a hex byte, so the whole write is refused before sending; the valid "CD" at 0x31
    // is not written either.
    tab.setCellText(0xF0, QStringLiteral("Q"));
    bus().clearLog();
    prompt.answerOk();
    tab.btnEEWriteClick();
    EXPECT_EQ(boxTexts(), std::vector<QString>{QStringLiteral(
                              "Adresse F0: \"Q\" ist kein Byte in Hexadezimalform! Es wurde nichts geschrieben.")});
    EXPECT_TRUE(hostFrames().empty());
    EXPECT_NE(*node->memoryByte(0x20FF, 0x31), 0xCD);
    EXPECT_TRUE(button(&tab, "btnEEWrite")->isEnabled());
}

TEST_F(EepromTabTest, NA1ReadShowsNineRowsAndWriteLeavesUnreadCellsOutSayingSoOnce)
{
    auto node = connectNode("NA1X");
    auto* grid = child<QTableWidget>(&tab, "StringGridEEPROM");
    tab.btnEEReadClick();
    // An NA1 shows rows 0 to 8, that is 9 × 16 = 144 cells; the read fills up to address 128 and
    // leaves 129 unread.
    for (int r = 0; r < 16; ++r)
        EXPECT_EQ(grid->isRowHidden(r), r >= 9) << r;
    EXPECT_EQ(tab.cellText(128), HexByte(*node->memoryByte(0x20FF, 128)));
    EXPECT_EQ(tab.cellText(129), kUnreadCell);
    // Addresses 1 to 128 minus the unread 0x40 give the 127 subindices sent, and the skip is
    // reported in a single monitor line.
    tab.setCellText(0x40, kUnreadCell);
    tab.setCellText(0x41, QStringLiteral("5A"));
    bus().clearLog();
    tab.btnEEWriteClick();
    const std::vector<int> subs = downloadSubindices(0x20FF);
    EXPECT_EQ(subs.size(), 127u);
    EXPECT_EQ(subs.front(), 1);
    EXPECT_EQ(subs.back(), 128);
    EXPECT_EQ(files.monitor, QStringList{SkippedUnreadText(1)});
    EXPECT_EQ(*node->memoryByte(0x20FF, 0x41), 0x5A);
}

TEST_F(EepromTabTest, SelectingACellOfAnNA1DescribesItsField)
{
    auto node = connectNode("NA1X");
    auto* memo = child<QPlainTextEdit>(&tab, "MemoEEText");
    tab.StringGridEEPROMSelectCell(2, 1); // address 0x21: the serial number
    // Before a read the grid holds no value, so the serial number field shows 0.
    EXPECT_TRUE(memo->toPlainText().endsWith(QStringLiteral("SerialNumber\n0"))); // before a read
    tab.btnEEReadClick();
    child<QTableWidget>(&tab, "StringGridEEPROM")->setCurrentCell(2, 2);
    EXPECT_TRUE(memo->toPlainText().endsWith(QStringLiteral("SerialNumber\n%1").arg(node->config().serialNumber)))
        << memo->toPlainText().right(40).toStdString();

    // Connecting an NA2X turns the field description off, so selecting the same cell leaves the
    // memo empty.
    connectNode("NA2X", "02.00", 2);
    memo->clear();
    tab.StringGridEEPROMSelectCell(2, 1);
    EXPECT_TRUE(memo->toPlainText().isEmpty());
}

TEST_F(EepromTabTest, CalcCsOverFillFFAndOnAnNA1)
{
    connectNode("5120");
    // After FF fill, the "##" at 0x70 does not stop the checksum, which sets 0x79 to 0x7F to 0F
    // and leaves every other cell as it was.
    tab.btnFillFFClick();
    tab.setCellText(0x70, QStringLiteral("##"));
    tab.btnCalcCSClick();
    for (int a = 0; a < 256; ++a)
        EXPECT_EQ(tab.cellText(a), a == 0x70 ? QStringLiteral("##") : (a >= 0x79 && a <= 0x7F) ? QStringLiteral("0F") : QStringLiteral("FF")) << a;
    EXPECT_TRUE(prompt.boxes().empty());

    // A "##" at address 0 gives an error box, and 0x7F then reads 0E.
    tab.setCellText(0x00, QStringLiteral("##"));
    prompt.answerOk();
    tab.btnCalcCSClick();
    EXPECT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Fehler an Position: 2")});
    EXPECT_EQ(tab.cellText(0x7F), QStringLiteral("0E"));

    // On an NA1X the checksum is refused and the grid is unchanged.
    connectNode("NA1X", "02.00", 2);
    prompt.clear();
    const QStringList before = tab.cellTexts();
    prompt.answerOk();
    tab.btnCalcCSClick();
    EXPECT_EQ(boxTexts(), std::vector<QString>{QString::fromUtf8("Nur bei N-A2 möglich!")});
    EXPECT_EQ(tab.cellTexts(), before);
}

TEST_F(EepromTabTest, SaveThenLoadAndLoadingShortOrForeignFiles)
{
    connectNode("NA2X");
    dmu.SerialNumber = 1200003;
    tab.btnEEReadClick();
    // An unread cell is saved as it stands, so the file matches MchFileContent of the grid
    // exactly.
    tab.setCellText(0x10, kUnreadCell);
    const QStringList saved = tab.cellTexts();
    files.saveFileAnswer = dir.filePath(QStringLiteral("a.mch"));
    tab.btnSaveValuesClick();
    EXPECT_EQ(files.proposedNames, QStringList{QStringLiteral("1200003 EEPROM.mch")});
    EXPECT_EQ(readAll(files.saveFileAnswer), MchFileContent(saved));

    // A full disk: an error box with the reason, the saved image as it was.
    tab.setCellText(0x20, QStringLiteral("5A"));
    prompt.answerOk();
    {
        // The size limit applies only inside this block. The failed save reports the reason and
        // leaves the previous file's content intact.
        FileSizeLimit limit(100);
        tab.btnSaveValuesClick();
    }
    EXPECT_EQ(boxTexts(), std::vector<QString>{"Die Datei \"" + files.saveFileAnswer
                                               + "\" konnte nicht geschrieben werden: File too large"});
    EXPECT_EQ(readAll(files.saveFileAnswer), MchFileContent(saved));
    prompt.clear();

    tab.btnFillFFClick();
    files.openFileAnswer = files.saveFileAnswer;
    tab.btnLoadValuesClick();
    EXPECT_EQ(files.openFilters, QStringList{QStringLiteral("EEPROM-Inhalt (*.mch)")});
    EXPECT_EQ(tab.cellTexts(), saved);

    // A ten-line file fills addresses 0 to 9 and empties every other cell.
    writeFile(dir.filePath(QStringLiteral("ten.mch")), "00\r\n01\r\n02\r\n03\r\n04\r\n05\r\n06\r\n07\r\n08\r\n09\r\n");
    files.openFileAnswer = dir.filePath(QStringLiteral("ten.mch"));
    tab.btnLoadValuesClick();
    for (int a = 0; a < 256; ++a)
        EXPECT_EQ(tab.cellText(a), a < 10 ? HexByte(quint32(a)) : QString()) << a;

    const QStringList ten = tab.cellTexts();
    writeFile(dir.filePath(QStringLiteral("x.bin")), QByteArray("FF\r\n\x89PNG\x1A\x00\x00\r\n", 12));
    files.openFileAnswer = dir.filePath(QStringLiteral("x.bin"));
    prompt.answerOk();
    tab.btnLoadValuesClick();
    files.openFileAnswer = dir.filePath(QStringLiteral("none.mch"));
    prompt.answerOk();
    tab.btnLoadValuesClick();
    EXPECT_EQ(boxTexts(), (std::vector<QString>{QStringLiteral("Zeile 2 der Datei enthält Steuerzeichen: kein EEPROM-Inhalt!"),
                                                QStringLiteral("File access error")}));
    EXPECT_EQ(tab.cellTexts(), ten);
}

TEST_F(EepromTabTest, CustomerVariantHighlightsExactlyItsCells)
{
    auto* combo = child<QComboBox>(&tab, "ComboBoxKunde");
    auto* grid = child<QTableWidget>(&tab, "StringGridEEPROM");
    EXPECT_EQ(combo->currentText(), QStringLiteral("keine"));
    // A cell counts only if its background has a brush set and that brush has the highlight
    // colour.
    auto marked = [&] {
        QList<int> cells;
        for (int a = 0; a < 256; ++a)
            if (grid->item(a / 16, a % 16)->background().color() == EepromTab::highlightColour()
                && grid->item(a / 16, a % 16)->background().style() != Qt::NoBrush)
                cells << a;
        return cells;
    };
    EXPECT_TRUE(marked().isEmpty());
    // Each variant marks its own set of cells, and index 0 ("keine") clears all marks again.
    combo->setCurrentIndex(2);
    EXPECT_EQ(marked(), (QList<int>{0x01, 0x1E, 0x82, 0x8A}));
    combo->setCurrentIndex(1);
    EXPECT_EQ(marked(), (QList<int>{0x1E, 0x2A, 0x2D, 0x2E, 0x81, 0x9E, 0xA0, 0xA2}));
    combo->setCurrentIndex(0);
    EXPECT_TRUE(marked().isEmpty());
}

TEST_F(EepromTabTest, TypingIntoACellTakesTwoUpperCaseHexDigitsOnly)
{
    auto* grid = child<QTableWidget>(&tab, "StringGridEEPROM");
    tab.show();
    grid->setCurrentCell(0, 3);
    grid->editItem(grid->item(0, 3));
    auto* editor = grid->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // Letters other than hex digits are dropped, "a" becomes "A", and the third digit "7" is
    // refused because the cell holds only two.
    QTest::keyClicks(editor, QStringLiteral("gx1a7"));
    EXPECT_EQ(editor->text(), QStringLiteral("1A"));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents(); // the delegate commits queued
    EXPECT_EQ(tab.cellText(3), QStringLiteral("1A"));
}

class Eeprom2TabTest : public TabsTest {};

TEST_F(Eeprom2TabTest, ShowListsTheNA2AndRefusesOtherTypes)
{
    auto node = connectNode("NA2X");
    node->setMemoryByte(0x20FF, 28, 0x81);
    node->setMemoryByte(0x20FF, 29, 0x01);
    // A copy of the node's memory that EepromListingLines turns into the expected text.
    std::array<quint8, 256> image{};
    for (int s = 0; s < 256; ++s)
        image[size_t(s)] = *node->memoryByte(0x20FF, quint8(s));
    Eeprom2Tab tab(ctx);
    auto* memo = child<QPlainTextEdit>(&tab, "MemoEEPROMText");
    tab.ButtonShowClick();
    const QStringList lines = memo->toPlainText().split('\n');
    EXPECT_EQ(lines, EepromListingLines(image));
    EXPECT_EQ(lines[12], QStringLiteral("COB-ID PDO\t\t0181"));
    EXPECT_TRUE(child<QPushButton>(&tab, "ButtonShow")->isEnabled());

    // Any type other than NA2 is refused: the memo is cleared and nothing is sent.
    connectNode("NA1X", "02.00", 2);
    prompt.answerOk();
    tab.ButtonShowClick();
    EXPECT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("im Moment nur N-A2")});
    EXPECT_TRUE(memo->toPlainText().isEmpty());
    EXPECT_TRUE(hostFrames().empty());
}

// "EE Write Multiple" as the "Diverses" tab holds it, beside the customer test.
class EeWriteMultipleTest : public TabsTest {
protected:
    // Writes the address and data texts into columns 0 and 1 of a grid row.
    void setRow(int row, const char* adr, const char* dat)
    {
        auto* grid = child<QTableWidget>(&group, "StringGridEEWriteMul");
        grid->item(row, 0)->setText(QString::fromLatin1(adr));
        grid->item(row, 1)->setText(QString::fromLatin1(dat));
    }
    DiversesTab tab{ctx};
    // tab is declared first, so the group found among its children already exists when this
    // reference is bound.
    EeWriteMultipleGroup& group = *child<EeWriteMultipleGroup>(&tab, "GroupBoxEEWriteMultiple");
};

TEST_F(EeWriteMultipleTest, WritesTheFilledRowsAndListsFailuresInTheCustomerTestsMemoTest)
{
    EXPECT_EQ(tab.findChildren<QPlainTextEdit*>(QStringLiteral("MemoTest")).size(), 1) << "one pane for both groups";
    auto node = connectNode("5120");
    // Address 0x21 aborts as read-only. Row 2 has no address and row 3 is empty, so only rows 0, 1
    // and 4 send, giving three frames. The failure is listed in the customer test's memo.
    node->injectAbort(0x20FF, 0x21, ksim::abort_code::kReadOnly);
    setRow(0, "20", "11");
    setRow(1, "21", "22");
    setRow(2, "", "33");
    setRow(4, "22", "44");
    group.ButtonEEWrMulClick();
    EXPECT_EQ(*node->memoryByte(0x20FF, 0x20), 0x11);
    EXPECT_EQ(*node->memoryByte(0x20FF, 0x22), 0x44);
    EXPECT_EQ(tab.customerTest()->memoTest()->toPlainText(), dmu.ErrorText(1, ksim::abort_code::kReadOnly, 0));
    EXPECT_EQ(hostFrames().size(), 3u);
    EXPECT_TRUE(prompt.boxes().empty());
}

TEST_F(EeWriteMultipleTest, BadRowStopsEverythingAndOtherTypesAreRefused)
{
    auto node = connectNode("NA2X");
    setRow(0, "20", "11");
    // The bad address in row index 3 is reported as "Zeile 4", and the check runs before sending,
    // so row 0 is not written either.
    setRow(3, "2X", "11");
    prompt.answerOk();
    group.ButtonEEWrMulClick();
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].kind, UserPrompt::Kind::Error);
    EXPECT_TRUE(prompt.boxes()[0].text.startsWith(QStringLiteral("Zeile 4: \"2X\"")));
    EXPECT_TRUE(hostFrames().empty());

    // On an NA1X the group refuses in a box, sends nothing and leaves its button enabled.
    connectNode("NA1X", "02.00", 2);
    prompt.clear();
    prompt.answerOk();
    group.ButtonEEWrMulClick();
    EXPECT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Momentan nur N-A2!")});
    EXPECT_TRUE(hostFrames().empty());
    EXPECT_TRUE(child<QPushButton>(&group, "ButtonEEWrMul")->isEnabled());
}

} // namespace
