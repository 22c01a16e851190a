// "Diverses" on the development page: on the simulator with scripted nodes and the scripted prompt.
#include "ScriptedNode.h"
#include "TabsFixture.h"

#include "ui/CustomerTestGroup.h"
#include "ui/DevelopmentPage.h"
#include "ui/DiversesTab.h"
#include "ui/HiddenNodeGesture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

namespace {

using ksim::CanFrame;
using Kind = UserPrompt::Kind;

// Adds an optional scripted node, whose expected frames must all have come by TearDown, and the
// Diverses tab built from the fixture's context.
class DiversesTest : public TabsTest {
protected:
    void TearDown() override
    {
        // Only tests that called scripted() are checked; the message counts the frames the node
        // still waits for.
        if (scriptedNode) {
            EXPECT_TRUE(scriptedNode->allConsumed()) << scriptedNode->remaining() << " expected frames never came";
        }
        TabsTest::TearDown();
    }
    // Also points the shared device object at the node's id and type, since the tab's operations
    // address dmu rather than the node.
    ScriptedNode& scripted(quint8 nodeId = 5, DmuType type = DmuType::K5120)
    {
        scriptedNode = std::make_shared<ScriptedNode>(bitrateIndex);
        bus().attach(scriptedNode);
        dmu.NodeID = nodeId;
        dmu.Type = type;
        return *scriptedNode;
    }
    template <typename T>
    T* at(const char* name) { return child<T>(&tab, name); }
    QString memo() { return at<QPlainTextEdit>("MemoDivData")->toPlainText(); }
    void click(const char* name) { at<QPushButton>(name)->click(); }

    std::shared_ptr<ScriptedNode> scriptedNode;
    // ctx belongs to the base class, which is fully built before this member initialiser runs.
    DiversesTab tab{ctx};
};

// decimal is edDataDez after the read; views is the whole memo, one line per reading of the 32-bit
// value.
struct ViewCase {
    quint32 value;
    const char* decimal;
    const char* views;
};

TEST_F(DiversesTest, ReadShowsTheValueViews)
{
    const ViewCase cases[] = {
        {0x34333231, "875770417",
         "HEX:    34333231\nUINT32: 875770417\nINT32 : 875770417\nDOUBLE: 1.66889336128406E-07\nVisibleString: 1234"},
        {0x3F800000, "1065353216",
         "HEX:    3F800000\nUINT32: 1065353216\nINT32 : 1065353216\nDOUBLE: 1\nVisibleString: "},
    };
    auto& n = scripted();
    // All uploads are queued before the first click, so the reads take them in table order.
    for (const ViewCase& c : cases)
        n.expectUpload(5, 0x1000, 0, 0x43, c.value);
    for (const ViewCase& c : cases) {
        click("btnSDOread");
        EXPECT_EQ(at<QLineEdit>("edDataDez")->text(), c.decimal);
        EXPECT_EQ(memo().toStdString(), c.views);
    }
    EXPECT_TRUE(at<QPushButton>("btnSDOread")->isEnabled());
}

TEST_F(DiversesTest, SubindexTakesHexDigitsAndRefusesAboveFF)
{
    auto& n = scripted();
    n.expectUpload(5, 0x1018, 0x0A, 0x43, 7);
    at<QComboBox>("ComboBoxIndex")->setEditText("1018");
    auto* sub = at<QSpinBox>("SpinEditSubindex");
    sub->setValue(0x0A);
    // The spin box displays hex, so 0x0A shows as 'a'.
    EXPECT_EQ(sub->text(), "a");
    click("btnSDOread");
    EXPECT_EQ(at<QLineEdit>("edDataDez")->text(), "7");

    // 100 (hex) and an index that is no number: a message, nothing on the bus.
    struct BadCase {
        const char* index;
        int subindex;
        const char* message;
    };
    // Each bad input gets three clicks (read, decimal write, float write). Each click must raise
    // the same error box and send nothing, so three Oks are queued per row.
    for (const BadCase& c : {BadCase{"1018", 0x100, "Subindex/hex: 100 ist größer als FF. Nichts gesendet."},
                             BadCase{"10G8", 1, "Index/hex: \"10G8\" ist keine Hexadezimalzahl. Nichts gesendet."},
                             BadCase{"10000", 1, "Index/hex: 10000 ist größer als FFFF. Nichts gesendet."}}) {
        at<QComboBox>("ComboBoxIndex")->setEditText(c.index);
        sub->setValue(c.subindex);
        bus().clearLog();
        prompt.clear();
        prompt.answerOk(3);
        click("btnSDOread");
        click("btnSDOwriteDez");
        click("ButtonSDOWriteFloat");
        EXPECT_TRUE(hostFrames().empty()) << c.index;
        ASSERT_EQ(prompt.boxes().size(), 3u) << c.index;
        for (const auto& box : prompt.boxes()) {
            EXPECT_EQ(box.text, QString::fromUtf8(c.message));
            EXPECT_EQ(box.kind, Kind::Error);
        }
        EXPECT_TRUE(at<QPushButton>("btnSDOread")->isEnabled());
    }
}

TEST_F(DiversesTest, WritesShowTheReturnedValue)
{
    auto& n = scripted();
    // The last argument is what the node answers, shown back in the field. 3.14159274 goes out as
    // its single-precision bits 0x40490FDB.
    n.expectDownload(5, 0x2080, 1, 0x22, 1234, 0x00000000);
    n.expectDownload(5, 0x2080, 1, 0x22, 0x40490FDB, 0x0000002A);
    at<QComboBox>("ComboBoxIndex")->setEditText("2080");
    at<QSpinBox>("SpinEditSubindex")->setValue(1);
    at<QLineEdit>("edDataDez")->setText("1234");
    click("btnSDOwriteDez");
    EXPECT_EQ(at<QLineEdit>("edDataDez")->text(), "00000000");
    at<QLineEdit>("EditDataFloat")->setText("3.14159274");
    click("ButtonSDOWriteFloat");
    EXPECT_EQ(at<QLineEdit>("EditDataFloat")->text(), "0000002A");

    // unreadable numbers: a box each, nothing sent
    bus().clearLog();
    // -1 is refused by the decimal write and 'pi' by the float write, one box each; the float
    // write's box reads 'Convert Error!'.
    at<QLineEdit>("edDataDez")->setText("-1");
    at<QLineEdit>("EditDataFloat")->setText("pi");
    prompt.answerOk(2);
    click("btnSDOwriteDez");
    click("ButtonSDOWriteFloat");
    EXPECT_TRUE(hostFrames().empty());
    ASSERT_EQ(prompt.boxes().size(), 2u);
    EXPECT_EQ(prompt.boxes()[1].text, "Convert Error!");
}

TEST_F(DiversesTest, ConversionsBothWays)
{
    struct Case {
        QLocale::Language language;
        QLocale::Territory territory;
        const char* pi;
    };
    // The decimal text uses the locale's separator; both conversion directions are checked under
    // each locale.
    for (const Case& c : {Case{QLocale::English, QLocale::UnitedStates, "3.14159274101257"},
                          Case{QLocale::German, QLocale::Germany, "3,14159274101257"}}) {
        LocaleScope locale(c.language, c.territory);
        at<QLineEdit>("edConvertFloatHex")->setText("40490FDB");
        click("btnConvertToDez");
        EXPECT_EQ(at<QLineEdit>("edConvertDez")->text(), c.pi);
        at<QLineEdit>("edConvertDez")->setText("1");
        click("btnConvertToFloatHex");
        EXPECT_EQ(at<QLineEdit>("edConvertFloatHex")->text(), "3F800000");
        // Feeding the shown decimal back yields the same bits, so the 15-digit text round trips.
        at<QLineEdit>("edConvertDez")->setText(c.pi);
        click("btnConvertToFloatHex");
        EXPECT_EQ(at<QLineEdit>("edConvertFloatHex")->text(), "40490FDB");
    }
    // Both fields hold invalid text: each button raises one box, and edConvertDez keeps its text.
    at<QLineEdit>("edConvertFloatHex")->setText("1G");
    at<QLineEdit>("edConvertDez")->setText("abc");
    prompt.answerOk(2);
    click("btnConvertToDez");
    click("btnConvertToFloatHex");
    EXPECT_EQ(prompt.boxes().size(), 2u);
    EXPECT_EQ(at<QLineEdit>("edConvertDez")->text(), "abc");
}

TEST_F(DiversesTest, TypeAndNodeOverridesChangeTheNextOperation)
{
    auto& n = scripted(5, DmuType::NA1X);
    auto* type = at<QComboBox>("ComboBoxDMUType");
    // No type is selected until the user picks one.
    EXPECT_EQ(type->currentIndex(), -1);
    type->setCurrentIndex(6);
    // setCurrentIndex does not emit activated, so the signal is emitted by hand, as a user pick
    // would emit it.
    emit type->activated(6);
    EXPECT_EQ(type->currentText(), "5120");
    EXPECT_EQ(dmu.Type, DmuType::K5120);
    // K5120 reads its pressure from the profile object, not 0x9130.
    n.expectUpload(5, 0x6130, 1, 0x43, 0);
    double value = 0;
    quint32 status = 0;
    // The result is not checked; the scripted expectation alone shows which object was asked.
    dmu.ReadPressureValue(value, status);

    // The node spin box writes straight into dmu.NodeID, so the next read goes to node 7.
    at<QSpinBox>("SpinEditDivNID")->setValue(7);
    EXPECT_EQ(dmu.NodeID, 7);
    n.expectUpload(7, 0x1000, 0, 0x43, 0x194);
    click("btnSDOread");
    // 0x194 = 404 in decimal.
    EXPECT_EQ(at<QLineEdit>("edDataDez")->text(), "404");
}

TEST_F(DiversesTest, DlcShowsItsByteEditsAndTheFrameGoesOutAsTyped)
{
    auto* dlc = at<QComboBox>("ComboBoxDLC");
    EXPECT_EQ(dlc->currentIndex(), -1);
    // Index 3 shows byte edits 0 to 2 and hides 3 to 7.
    dlc->setCurrentIndex(3);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(at<QLineEdit>(("edByte" + std::to_string(i)).c_str())->isHidden(), i >= 3) << i;

    at<QLineEdit>("edIdentifier")->setText("123");
    at<QLineEdit>("edByte0")->setText("01");
    at<QLineEdit>("edByte1")->setText("02");
    at<QLineEdit>("edByte2")->setText("a");
    at<QLineEdit>("edByte5")->setText("zz"); // hidden: not read
    click("ButtonCANSend");
    const auto frames = hostFrames();
    ASSERT_EQ(frames.size(), 1u);
    // The 'a' typed in the third byte goes out as 0A. The hidden edByte5 is not read, so its 'zz'
    // raises no error.
    EXPECT_EQ(describe(frames[0]), "123 [3] 01 02 0A");
    EXPECT_EQ(memo(), tCANopenPEAK::CANStatusText(0));

    struct BadCase {
        const char* id;
        const char* byte1;
        int dlc;
    };
    // Each row breaks one input: identifier 800 (7FF is accepted below), a non-hex identifier,
    // byte value 100, or no DLC (index -1).
    for (const BadCase& c : {BadCase{"800", "02", 3}, BadCase{"12X", "02", 3}, BadCase{"123", "100", 3},
                             BadCase{"123", "02", -1}}) {
        bus().clearLog();
        prompt.clear();
        prompt.answerOk();
        at<QLineEdit>("edIdentifier")->setText(c.id);
        // The maximum length is raised so that '100' can be typed at all.
        at<QLineEdit>("edByte1")->setMaxLength(8);
        at<QLineEdit>("edByte1")->setText(c.byte1);
        dlc->setCurrentIndex(c.dlc);
        click("ButtonCANSend");
        EXPECT_TRUE(hostFrames().empty()) << c.id << ' ' << c.byte1;
        EXPECT_EQ(prompt.boxes().size(), 1u);
    }
}

TEST_F(DiversesTest, RefusedFrameIsReportedInThePane)
{
    // With the bus off the send fails. The failure shows in the memo as a status text, and no box
    // is raised.
    bus().setBusOff(true);
    at<QComboBox>("ComboBoxDLC")->setCurrentIndex(0);
    at<QLineEdit>("edIdentifier")->setText("7FF");
    click("ButtonCANSend");
    EXPECT_EQ(memo(), tCANopenPEAK::CANStatusText(0x0010));
    EXPECT_TRUE(prompt.boxes().empty());
}

// A driver whose status the test sets: the simulator never reports a combination of bits.
quint32 g_status = 0;
uint32_t fakeInit(uint16_t, int, int, uint32_t, uint16_t) { return 0; }
uint32_t fakeClose() { return 0; }
uint32_t fakeStatus() { return g_status; }
uint32_t fakeWrite(KCanMsg*) { return 0; }
uint32_t fakeRead(KCanMsg*) { return 0x20; }
// Writes an empty version string; the assignment's value, 0, is returned.
uint32_t fakeVersion(char* text) { return text[0] = 0; }

TEST_F(DiversesTest, AdapterStatusTextOnlyForExactValues)
{
    // The fixture's channel is closed before the binding is swapped, then reopened on the fake
    // driver.
    channel.CloseCAN();
    DriverBinding& binding = DriverBinding::instance();
    binding.release();
    DriverFunctions table;
    table.initUsb = table.initDongle = fakeInit;
    table.close = fakeClose;
    table.status = fakeStatus;
    table.write = fakeWrite;
    table.read = fakeRead;
    table.versionInfo = fakeVersion;
    binding.registerBuiltin("status-fake", table);
    DriverConfig config;
    config.usbLibrary = "status-fake";
    binding.setConfig(config);
    ASSERT_EQ(channel.InitCAN(3, 0, 0, 0), 0u);

    auto* panel = at<QLabel>("PanelCANStatus");
    // 0x0024 has no exact text, so the panel keeps the previous one; the steps therefore depend on
    // this order.
    const std::pair<quint32, const char*> steps[] = {{0x0000, "OK"},
                                                     {0x0080, "Sendequeue ist voll"},
                                                     {0x0024, "Sendequeue ist voll"}, // unchanged
                                                     {0x1800, "Netzhandle war ungueltig"}};
    for (const auto& [status, shown] : steps) {
        g_status = status;
        click("ButtonCANStatus");
        EXPECT_EQ(panel->text(), shown) << status;
    }
    // Released so that later tests do not bind the fake driver.
    binding.release();
}

TEST_F(DiversesTest, ServiceModeOnTheDemoBusNode)
{
    ksim::TransmitterConfig config;
    config.kind = "5140/J1939";
    config.nodeId = 40;
    bus().attach(std::make_shared<ksim::TransmitterNode>(config));
    dmu.NodeID = 40;
    dmu.Type = DmuType::K5140_J1939;
    click("btnJ1939SwitchToServiceMode");
    EXPECT_TRUE(prompt.boxes().empty());
    EXPECT_EQ(at<QLineEdit>("edDataDez")->text(), "1");
    EXPECT_TRUE(memo().startsWith("HEX:    00000001\nUINT32: 1\n"));
    const auto frames = hostFrames();
    // Four frames, one per character of the service-mode word; each character is taken from byte
    // 3.
    ASSERT_EQ(frames.size(), 4u);
    // the word itself stays in the settings; only its four characters go out as subindices
    QString word;
    for (const auto& f : frames)
        word += QChar(f.data[3]);
    EXPECT_EQ(word, dmu.Codes.serviceModeWord);

    // A word the node does not accept ends in an SDO abort, which is reported in one Information
    // box, and the button is enabled again.
    dmu.Codes.serviceModeWord = "XXXX";
    prompt.answerOk();
    click("btnJ1939SwitchToServiceMode");
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].kind, Kind::Information); // an SDO abort
    EXPECT_TRUE(at<QPushButton>("btnJ1939SwitchToServiceMode")->isEnabled());
}

TEST_F(DiversesTest, CustomerTestOnOstelNodeAndOnAWrongByte)
{
    ksim::TransmitterConfig config;
    config.kind = "5110";
    config.nodeId = 7;
    config.ostel = true;
    config.bitrateIndex = bitrateIndex;
    connectNode(config);
    click("PanelOstelTest");
    const QStringList lines = tab.customerTest()->memoTest()->toPlainText().split('\n');
    // Eight lines: three address reads, a blank line, the verdict, then PDO, counter and status.
    // The PDO line is checked only for its prefix and a non-zero value.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines.mid(0, 5), (QStringList{"Adr. 0x01: 0xFD", "Adr. 0x1E: 0xFD", "Adr. 0x8A: 0xFD", "",
                                            "Programmierung ist OK!"}));
    EXPECT_TRUE(lines[5].startsWith("PDO:     0x"));
    EXPECT_NE(lines[5], "PDO:     0x0000");
    EXPECT_EQ(lines[7], "Status:  0x01");
    EXPECT_TRUE(prompt.boxes().empty());
    EXPECT_TRUE(child<QPushButton>(&tab, "PanelOstelTest")->isEnabled());
    EXPECT_TRUE(tab.customerTest()->memoTest()->updatesEnabled());

    bus().detachAll();
    auto& n = scripted(7, DmuType::K5110);
    // Address 0x1E answers 0xFF rather than 0xFD, which turns the verdict into 'fehlerhaft'.
    n.expectUpload(7, 0x20FF, 0x01, 0x4F, 0xFD);
    n.expectUpload(7, 0x20FF, 0x1E, 0x4F, 0xFF);
    n.expectUpload(7, 0x20FF, 0x8A, 0x4F, 0xFD);
    n.expect(CanFrame::make(0x000, {0x01, 7}));
    // The reply bytes 34 12 05 80 appear as PDO 0x1234, counter 0x05 and status 0x80, so the PDO
    // is taken low byte first.
    n.expect(CanFrame::make(0x187, {0, 0, 0, 0}, 0x01), {CanFrame::make(0x187, {0x34, 0x12, 0x05, 0x80})});
    click("PanelOstelTest");
    EXPECT_EQ(tab.customerTest()->memoTest()->toPlainText(),
              "Adr. 0x01: 0xFD\nAdr. 0x1E: 0xFF\nAdr. 0x8A: 0xFD\n\nProgrammierung ist fehlerhaft!\n"
              "PDO:     0x1234\nCounter: 0x05\nStatus:  0x80");
    EXPECT_TRUE(prompt.boxes().empty());
}

// Only the right button alone, with exactly Shift, Alt and Ctrl, counts; an added button or Meta
// fails.
TEST(HiddenNodeGestureKeys, OnlyRightButtonWithShiftAltCtrl)
{
    const auto all = Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier;
    EXPECT_TRUE(HiddenNodeGesture::isGesture(Qt::RightButton, Qt::RightButton, all));
    EXPECT_FALSE(HiddenNodeGesture::isGesture(Qt::RightButton, Qt::RightButton, Qt::AltModifier | Qt::ControlModifier));
    EXPECT_FALSE(HiddenNodeGesture::isGesture(Qt::LeftButton, Qt::LeftButton, all));
    EXPECT_FALSE(HiddenNodeGesture::isGesture(Qt::RightButton, Qt::RightButton | Qt::LeftButton, all));
    EXPECT_FALSE(HiddenNodeGesture::isGesture(Qt::RightButton, Qt::RightButton, all | Qt::MetaModifier));
}

TEST(HiddenNodeGestureAction, DevelopmentTabFirstThenFirmwareTab)
{
    tCANopenDMU dmu;
    QLabel label;
    bool development = false, firmware = false, shown = false;
    // apply prefers the development tab: with it, the node id becomes 1 and the fourth callback
    // runs. With only the firmware tab, the node id comes from the third callback (42) and the
    // type becomes NA2X. With neither tab, apply returns false.
    HiddenNodeGesture gesture(&label, dmu,
                              {[&] { return development; }, [&] { return firmware; }, [] { return 42; },
                               [&] { shown = true; }});
    EXPECT_FALSE(gesture.apply());
    EXPECT_FALSE(shown);
    // Ctrl and Alt alone do nothing, even with the tab there
    development = true;
    QTest::mousePress(&label, Qt::RightButton, Qt::AltModifier | Qt::ControlModifier);
    EXPECT_FALSE(shown);
    QTest::mousePress(&label, Qt::RightButton, Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier);
    EXPECT_TRUE(shown);
    EXPECT_EQ(dmu.NodeID, 1);
    development = false;
    shown = false;
    firmware = true;
    EXPECT_TRUE(gesture.apply());
    EXPECT_EQ(dmu.NodeID, 42);
    EXPECT_EQ(dmu.Type, DmuType::NA2X);
    development = true;
    EXPECT_TRUE(gesture.apply());
    EXPECT_EQ(dmu.NodeID, 1);
    EXPECT_TRUE(shown);
}

TEST_F(DiversesTest, DevelopmentPageTabsInTheirOrder)
{
    DevelopmentPage page(ctx);
    QTabWidget* tabs = page.pageControl();
    QStringList captions;
    for (int i = 0; i < tabs->count(); ++i)
        captions << tabs->tabText(i) + "=" + tabs->widget(i)->objectName();
    EXPECT_EQ(captions, (QStringList{"Diverses=TabSheetDiverses", "EEPROM=TabSheetEEPROM", "Schreiber=tabSchreiber",
                                     "OD Scan=tabODScan", "Bootloader=TabSheetBootloader", "EEPROM 2=TabSheetEEPROM2",
                                     "LSS=TabSheet1"}));
    EXPECT_EQ(tabs->tabPosition(), QTabWidget::West);
}

} // namespace
