// The development page's Bootloader tab and the simple firmware tab, offscreen on the
// deterministic simulated bus, sharing one set of firmware images as in the main window.
#include "TabsFixture.h"

#include "firmware/FirmwareImages.h"
#include "ui/BootloaderToolsTab.h"
#include "ui/FirmwarePage.h"
#include "ui/ProgrammingGate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <set>

namespace {

// Builds one Intel HEX record: length, big-endian address, type, data and a checksum that brings
// the byte sum to 0 mod 256. For record(1, 0, {}) the bytes are 00 00 00 01, the sum is 1 and the
// checksum 0xFF, giving ":00000001FF\r\n".
QByteArray record(quint8 type, quint16 address, const QByteArray& data)
{
    QByteArray bytes;
    bytes.append(char(data.size())).append(char(address >> 8)).append(char(address)).append(char(type)).append(data);
    quint8 sum = 0;
    for (const char c : bytes)
        sum = quint8(sum + quint8(c));
    bytes.append(char(quint8(0x100 - sum)));
    return ':' + bytes.toHex().toUpper() + "\r\n";
}

// Stamped result lines without their date and time.
QStringList messages(const QString& text)
{
    // Captures everything after an h:mm:ss time, with or without AM/PM. The capture starts with
    // the space, which is why the expected lines begin with one, and lines without a time are
    // dropped.
    static const QRegularExpression stamp(QStringLiteral("\\d:\\d\\d:\\d\\d(?: [AP]M)?( .*)$"));
    QStringList m;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const auto match = stamp.match(line);
        if (match.hasMatch())
            m << match.captured(1);
    }
    return m;
}

// The nine lines of a full update: write program, verify program, write EEPROM, each after a
// SetControlByte. The Bootloader tab's programming produces only the first six.
const QStringList kUpdateLines{" SetControlByte erfolgreich", " Schreibe Programm Memory!",
                               " Programm Memory erfolgreich programmiert!", " SetControlByte erfolgreich",
                               " Prüfe Programm Memory!", " Programm Memory erfolgreich verifiziert!",
                               " SetControlByte erfolgreich", " Schreibe EEPROM Memory!",
                               " EEPROM Memory erfolgreich programmiert!"};

// Both tabs are built on the same ctx, so an image loaded on one is seen by the other.
class FirmwareTabs : public TabsTest {
protected:
    QString hexFile(const QString& name, const QByteArray& content)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return f.fileName();
    }
    // Two bytes at address 0, the first of them selectable, then the text KFW-02.10 at 0x200 and
    // an end-of-file record. The simple tab accepts 0x1D as the first byte and refuses 0x1E.
    QString firmwareFile(char first = 0x1D)
    {
        return hexFile(QStringLiteral("fw.hex"), record(0, 0x0000, QByteArray(1, first) + "\xEF")
                                                     + record(0, 0x0200, "KFW-02.10") + record(1, 0, {}));
    }
    void putIntoBootloader(ksim::TransmitterNode& node)
    {
        // Sets EEPROM byte 255 to 0xFF and reloads the node's persistent state, after which the
        // node must start in its bootloader.
        node.bootloader().eeprom()[255] = 0xFF;
        ASSERT_TRUE(node.restoreState(node.persistentState()));
        ASSERT_TRUE(node.inBootloader());
    }

    QTemporaryDir dir;
    BootloaderToolsTab tools{ctx};
    FirmwarePage simple{ctx};
};

TEST_F(FirmwareTabs, BootloaderTabStartsAsTheFormSays)
{
    EXPECT_EQ(tools.objectName(), "TabSheetBootloader");
    for (const char* name : {"CheckBox_AUTO_ERASE", "CheckBox_AUTO_INC", "CheckBox_ACK", "CheckBoxProgProgrammMemory"})
        EXPECT_TRUE(child<QCheckBox>(&tools, name)->isChecked()) << name;
    for (const char* name : {"CheckBox_WRITE_UNLOCK", "CheckBox_ERASE_ONLY"})
        EXPECT_FALSE(child<QCheckBox>(&tools, name)->isChecked()) << name;
    for (const char* name : {"CheckBoxProgConfigMemory", "CheckBoxProgEepromMemory"}) {
        EXPECT_FALSE(child<QCheckBox>(&tools, name)->isChecked()) << name;
        EXPECT_FALSE(child<QCheckBox>(&tools, name)->isEnabled()) << name;
    }
    EXPECT_EQ(child<QLineEdit>(&tools, "LabeledEditAddress")->text(), "000000");
    EXPECT_EQ(child<QLineEdit>(&tools, "LabeledEditData")->text(), "FFFFFFFF");
    EXPECT_EQ(child<QComboBox>(&tools, "ComboBoxCommand")->currentIndex(), -1);
    EXPECT_TRUE(child<QPushButton>(&tools, "ButtonLoadHexfileAlt")->isHidden());
    EXPECT_FALSE(child<QPushButton>(&tools, "ButtonProgrammieren")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(&simple, "btnProgrammieren")->isEnabled());
    EXPECT_EQ(child<QLabel>(&simple, "LabelHexFilePfad")->text(), "- - - -");
}

TEST_F(FirmwareTabs, LoadListsTheImageAndEnablesProgrammingAlsoWhenCancelled)
{
    ctx.openFileAnswer = firmwareFile();
    child<QPushButton>(&tools, "ButtonLoadHexFile")->click();
    const QStringList pane = child<QPlainTextEdit>(&tools, "MemoResult")->toPlainText().split(QLatin1Char('\n'));
    // One listing line for each address from 0x0000 to 0x0208, the last byte of the nine-character
    // text at 0x200. 0x4B is 'K' and 0x30 is '0'.
    ASSERT_EQ(pane.size(), 0x209);
    EXPECT_EQ(pane[0], "0000 1D");
    EXPECT_EQ(pane[0x200], "0200 4B");
    EXPECT_EQ(pane[0x208], "0208 30");
    EXPECT_TRUE(child<QPushButton>(&tools, "ButtonProgrammieren")->isEnabled());
    EXPECT_EQ(child<QLabel>(&simple, "LabelHexFilePfad")->text(), ctx.openFileAnswer);

    // The cancelled dialog leaves the shared image loaded, so programming is enabled on the new
    // tab as well.
    BootloaderToolsTab other(ctx);
    ctx.openFileAnswer.clear();
    child<QPushButton>(&other, "ButtonLoadHexFile")->click();
    EXPECT_TRUE(child<QPushButton>(&other, "ButtonProgrammieren")->isEnabled());
    EXPECT_EQ(ctx.firmware.ProgramImage[0], 0x1D) << "a cancelled dialog leaves the image";
}

TEST_F(FirmwareTabs, HiddenLoadReplacesThePaneWithTheListingOfTheThreeMemories)
{
    child<QPlainTextEdit>(&tools, "MemoResult")->setPlainText("old");
    // The type 4 record sets the upper address to 0x0030, so the two data bytes land at 0x300000.
    ctx.openFileAnswer = hexFile("areas.hex", record(4, 0, QByteArray("\x00\x30", 2)) + record(0, 0, QByteArray("\x11\x22", 2)) + record(1, 0, {}));
    tools.ButtonLoadHexfileAltClick();
    const QStringList pane = child<QPlainTextEdit>(&tools, "MemoResult")->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(pane.size(), 33043);
    EXPECT_EQ(pane[32771], "300000 11");
    EXPECT_TRUE(child<QPushButton>(&tools, "ButtonProgrammieren")->isEnabled());
}

TEST_F(FirmwareTabs, ManualSetControlByteSendsTheCheckedBitsAndTheChosenCommand)
{
    auto node = connectNode("5120");
    putIntoBootloader(*node);
    child<QCheckBox>(&tools, "CheckBox_WRITE_UNLOCK")->setChecked(true);
    child<QCheckBox>(&tools, "CheckBox_ACK")->setChecked(false);
    // Of the eight hex digits, only the low 24 bits reach the node's address.
    child<QLineEdit>(&tools, "LabeledEditAddress")->setText("12F000F8");
    child<QComboBox>(&tools, "ComboBoxCommand")->setCurrentIndex(0);
    child<QPushButton>(&tools, "ButtonSetControlBytes")->click();
    EXPECT_EQ(node->bootloader().address(), 0xF000F8u);
    EXPECT_EQ(node->bootloader().control(), 0x0D);
    child<QPushButton>(&tools, "ButtonGetControlByte")->click();
    EXPECT_EQ(messages(child<QPlainTextEdit>(&tools, "MemoResult")->toPlainText()),
              (QStringList{" SetControlByte erfolgreich", " Control-Byte: Adr. $F000F8  Status $0D"}));

    child<QComboBox>(&tools, "ComboBoxCommand")->setCurrentIndex(1); // RESET
    child<QPushButton>(&tools, "ButtonSetControlBytes")->click();
    EXPECT_EQ(node->bootloader().lastCommand(), 1);
}

TEST_F(FirmwareTabs, TextsThatAreNotHexadecimalAreShownAndSendNothing)
{
    // 'G' is not a hex digit: one box is shown and no frame is sent.
    child<QLineEdit>(&tools, "LabeledEditData")->setText("FFFFFFFG");
    prompt.answerOk();
    child<QPushButton>(&tools, "ButtonSetDataBytes")->click();
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].text, "'FFFFFFFG' ist keine gültige Hexadezimalzahl!");
    EXPECT_TRUE(hostFrames().empty());
}

TEST_F(FirmwareTabs, ProgrammingMovesBothBarsAndReportsItsLinesOnTheBootloaderTab)
{
    auto node = connectNode("5120");
    putIntoBootloader(*node);
    ctx.openFileAnswer = firmwareFile();
    tools.ButtonLoadHexFileClick();
    child<QPlainTextEdit>(&tools, "MemoResult")->clear();
    child<QPushButton>(&tools, "ButtonProgrammieren")->click();
    EXPECT_EQ(messages(child<QPlainTextEdit>(&tools, "MemoResult")->toPlainText()), kUpdateLines.mid(0, 6));
    // The bar spans 0x200 to 0x7FFF, and the simple tab's bar starts from the same value.
    EXPECT_EQ(child<QProgressBar>(&tools, "ProgressBar")->minimum(), 0x200);
    EXPECT_EQ(child<QProgressBar>(&tools, "ProgressBar")->maximum(), 0x7FFF);
    EXPECT_EQ(child<QProgressBar>(&simple, "ProgressBarProgrammieren")->value(), 0x200);
    // Both bars follow what the programming reports.
    emit ctx.firmware.progressChanged(0x4000);
    EXPECT_EQ(child<QProgressBar>(&tools, "ProgressBar")->value(), 0x4000);
    EXPECT_EQ(child<QProgressBar>(&simple, "ProgressBarProgrammieren")->value(), 0x4000);
    // From 0x200 on, the node's program memory must equal the loaded image.
    EXPECT_TRUE(std::equal(ctx.firmware.ProgramImage.begin() + 0x200, ctx.firmware.ProgramImage.end(),
                           node->bootloader().program().begin() + 0x200));
}

TEST_F(FirmwareTabs, SimpleLoadChecksTheFirstByte)
{
    ctx.openFileAnswer = firmwareFile(0x1E);
    prompt.answerOk();
    simple.btnLoadHexFileClick();
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].kind, UserPrompt::Kind::Information);
    EXPECT_EQ(prompt.boxes()[0].text, "kein gültiges HEX-File!");
    EXPECT_FALSE(child<QPushButton>(&simple, "btnProgrammieren")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(&simple, "btnLoadHexFile")->isEnabled());

    ctx.openFileAnswer = firmwareFile(0x1D);
    simple.btnLoadHexFileClick();
    // A cancelled load leaves the valid image and Programming enabled, and shows no further box.
    EXPECT_TRUE(child<QPushButton>(&simple, "btnProgrammieren")->isEnabled());
    ctx.openFileAnswer.clear(); // cancelled: the valid image stays
    simple.btnLoadHexFileClick();
    EXPECT_TRUE(child<QPushButton>(&simple, "btnProgrammieren")->isEnabled());
    EXPECT_EQ(prompt.boxes().size(), 1u);
}

// After an update, a file that cannot be read leaves neither the previous file's name nor its
// verdict standing beside an image that no longer holds it.
TEST_F(FirmwareTabs, UnreadableFileClearsTheNameAndTheVerdictOfThePreviousOne)
{
    auto node = connectNode("5120");
    ctx.openFileAnswer = firmwareFile();
    simple.btnLoadHexFileClick();
    simple.btnProgrammierenClick();
    ASSERT_TRUE(child<QLabel>(&simple, "LabelUpdateResult")->text().startsWith("Update erfolgreich"));
    ASSERT_EQ(child<QLabel>(&simple, "LabelHexFilePfad")->text(), QFileInfo(ctx.openFileAnswer).absoluteFilePath());

    // A truncated record makes the load fail, which clears the file name, the verdict and
    // Programming.
    ctx.openFileAnswer = hexFile(QStringLiteral("broken.hex"), ":0200000\r\n");
    prompt.answerOk(); // "kein gültiges HEX-File!"
    simple.btnLoadHexFileClick();
    EXPECT_EQ(child<QLabel>(&simple, "LabelHexFilePfad")->text(), QStringLiteral("- - - -"));
    EXPECT_TRUE(child<QLabel>(&simple, "LabelUpdateResult")->text().isEmpty());
    EXPECT_FALSE(child<QPushButton>(&simple, "btnProgrammieren")->isEnabled());
}

TEST_F(FirmwareTabs, SimpleUpdateShowsItsOutcomeAndTheTransmitterRunsTheNewFirmwareAfterAReset)
{
    auto node = connectNode("5120");
    ctx.openFileAnswer = firmwareFile();
    simple.btnLoadHexFileClick();
    child<QPushButton>(&simple, "btnProgrammieren")->click();

    EXPECT_EQ(messages(child<QPlainTextEdit>(&simple, "MemoUpdateResult")->toPlainText()), kUpdateLines);
    EXPECT_TRUE(child<QLabel>(&simple, "LabelUpdateResult")->text().startsWith("Update erfolgreich"));
    EXPECT_TRUE(child<QPushButton>(&simple, "btnProgrammieren")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(&simple, "btnLoadHexFile")->isEnabled());

    // After a reset and a reconnect, the node reports the version held in the new image.
    dmu.NMTResetNode();
    WaitOnBus(0);
    quint32 status = 0;
    ASSERT_TRUE(dmu.ConnectNode(1, status, nullptr));
    EXPECT_EQ(dmu.Version, "02.10");
}

TEST_F(FirmwareTabs, SimpleUpdateWithoutAnAnsweringNodeSaysWhatFailed)
{
    auto node = connectNode("5120");
    ctx.openFileAnswer = firmwareFile();
    simple.btnLoadHexFileClick();
    // An unplugged node fails the control byte write. One error box appears, the label counts one
    // failure, and a node reset is still sent.
    node->setUnplugged(true);
    prompt.answerOk(); // the refused bootloader request
    simple.btnProgrammierenClick();
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].kind, UserPrompt::Kind::Error);
    EXPECT_EQ(child<QLabel>(&simple, "LabelUpdateResult")->text(),
              "Update fehlgeschlagen (1 Fehler): Timeout Error beim Schreiben des Controlbytes");
    EXPECT_TRUE(sentNodeReset(1));
}

TEST_F(FirmwareTabs, WhileProgrammingInputAndTheWindowsTimersAreHeldOff)
{
    int clicks = 0, ticks = 0, traceTicks = 0;
    QObject::connect(child<QPushButton>(&simple, "btnLoadHexFile"), &QPushButton::clicked, [&] { ++clicks; });
    auto* timer = new QTimer(&simple);
    QObject::connect(timer, &QTimer::timeout, [&] { ++ticks; });
    // A timer that does nothing on the bus (the frame trace's redraw) goes on ticking.
    auto* trace = new QTimer(&simple);
    // Timers carrying this property keep ticking under the gate; all other timers and mouse input
    // are held while it exists.
    trace->setProperty(ProgrammingGate::kNoBusTraffic, true);
    QObject::connect(trace, &QTimer::timeout, [&] { ++traceTicks; });
    simple.show();
    {
        // The gate lasts until the closing brace. Calling keepAlive during that time keeps the
        // programming marked as alive.
        ProgrammingGate gate(&simple, ctx.firmware);
        timer->start(1);
        trace->start(1);
        QTest::mouseClick(child<QPushButton>(&simple, "btnLoadHexFile"), Qt::LeftButton);
        for (int i = 0; i < 20; ++i) {
            ctx.firmware.keepAlive();
            QTest::qWait(1);
        }
        EXPECT_EQ(clicks, 0);
        EXPECT_EQ(ticks, 0);
        EXPECT_GT(traceTicks, 0);
    }
    // Once the gate is gone, keepAlive is no longer set and the held timer ticks again.
    EXPECT_FALSE(ctx.firmware.keepAlive);
    QTest::qWait(20);
    EXPECT_GT(ticks, 0) << "the timer goes on afterwards";
    timer->stop();
}

} // namespace
