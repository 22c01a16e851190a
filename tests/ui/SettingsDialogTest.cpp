#include "UiFixture.h"
#include "app/IniFile.h"
#include "ui/SettingsDialog.h"

#include <QCanBus>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace {

using Kind = UserPrompt::Kind;

// The dialog on its own, against the settings file of a temporary data directory.
class SettingsDialogTest : public UiFixture {
protected:
    // Builds a new dialog each time, replacing any earlier one, so a second open in a test reads
    // the file as it stands then; the dialog gets the fixture's prompt so its boxes can be checked
    // with boxTexts.
    TFormSettings& open()
    {
        dialog = std::make_unique<TFormSettings>(prompt);
        return *dialog;
    }
    // Lookups go to the dialog last built by open, so every call must follow it.
    QComboBox* combo(const char* name) { return dialog->findChild<QComboBox*>(name); }
    // A real mouse click on OK, so the dialog's own OK handler runs with all its checks and
    // writes, as it would for the operator.
    void ok() { QTest::mouseClick(dialog->findChild<QAbstractButton*>("btnSettingsOK"), Qt::LeftButton); }
    QString stored(const char* section, const char* key)
    {
        return IniFile(Settings::filePath()).ReadString(section, key, "<none>");
    }

    // Kept until the next open or the end of the test; result() is read from it after OK.
    std::unique_ptr<TFormSettings> dialog;
};

// Stored hardware 0 with address 0278 and IRQ 5 opens as the USB entry with address item 5 and
// interrupt 5 selected. Then, stepping through the hardware entries, only entry 0 disables
// address, interrupt and the address label.
TEST_F(SettingsDialogTest, AddressAndInterruptOnlyForDongles)
{
    writeSettings("[PCAN_Settings]\nHardware=0\nI_O_Address=0278\nIRQ=5\n");
    open();
    EXPECT_EQ(combo("cbHWType")->currentText(), "PCAN-USB ");
    EXPECT_EQ(combo("cbIOAddress")->currentIndex(), 5);
    EXPECT_EQ(combo("cbInterrupt")->currentText(), "5");

    struct Case {
        int item;
        bool enabled;
    };
    // The last case returns to entry 0, so switching the widgets off again is checked too; each
    // check follows setCurrentIndex directly, so the enabling reacts to the combo change without
    // OK.
    for (const Case c : {Case{0, false}, Case{3, true}, Case{2, true}, Case{6, true}, Case{5, true}, Case{0, false}}) {
        combo("cbHWType")->setCurrentIndex(c.item);
        SCOPED_TRACE(combo("cbHWType")->currentText().toStdString());
        EXPECT_EQ(combo("cbIOAddress")->isEnabled(), c.enabled);
        EXPECT_EQ(combo("cbInterrupt")->isEnabled(), c.enabled);
        EXPECT_EQ(dialog->findChild<QLabel*>("LabelIOAddress")->isEnabled(), c.enabled);
    }
}

// Entry 1 of the hardware list is refused on OK with one box; the language changed in the same go
// is neither written nor applied, and result 0 means the dialog was not accepted.
TEST_F(SettingsDialogTest, SeparatorIsRefusedAndNothingWritten)
{
    writeSettings("[Global]\nLanguage=1\n");
    // The whole file's text is compared, so any write at all, even of unchanged values, would fail
    // the test.
    const QString before = settingsText();
    open();
    combo("cbHWType")->setCurrentIndex(1);
    combo("ComboBoxLanguage")->setCurrentIndex(0);
    prompt.answerOk();
    ok();
    EXPECT_EQ(boxTexts(), QStringList{"Please select valid CAN-Hardware!"});
    EXPECT_EQ(settingsText(), before);
    EXPECT_EQ(dialog->result(), 0);
    EXPECT_EQ(TResourceHandler::instance().LanguageIndex, 1);
}

// A language change alone is stored and applied to the resource handler at once, with no restart
// box.
TEST_F(SettingsDialogTest, LanguageAloneNeedsNoRestart)
{
    writeSettings("[Global]\nLanguage=1\n[PCAN_Settings]\nHardware=0\nI_O_Address=0378\nIRQ=7\n");
    open();
    combo("ComboBoxLanguage")->setCurrentIndex(0);
    ok();
    EXPECT_TRUE(prompt.boxes().empty());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(stored("Global", "Language"), "0");
    EXPECT_EQ(TResourceHandler::instance().LanguageIndex, 0);
}

// A new hardware entry with a typed address and interrupt is written key by key as typed and
// answered by one information box.
TEST_F(SettingsDialogTest, HardwareChangeIsWrittenAndAsksForRestart)
{
    writeSettings("[PCAN_Settings]\nHardware=0\nI_O_Address=0378\nIRQ=7\n");
    open();
    combo("cbHWType")->setCurrentIndex(3);
    combo("cbIOAddress")->setCurrentText("02E8");
    combo("cbInterrupt")->setCurrentText("10");
    prompt.answerOk();
    ok();
    EXPECT_EQ(boxTexts(), QStringList{"Settings have been changed. Please restart application!"});
    EXPECT_EQ(prompt.boxes()[0].kind, Kind::Information);
    EXPECT_EQ(stored("PCAN_Settings", "Hardware"), "3");
    EXPECT_EQ(stored("PCAN_Settings", "I_O_Address"), "02E8");
    EXPECT_EQ(stored("PCAN_Settings", "IRQ"), "10");
}

TEST_F(SettingsDialogTest, StoredValuesOutsideTheListsSelectNothingAndSurviveUsb)
{
    // Neither an address that is no number nor an interrupt outside the list is
    // replaced by an empty text: with the USB adapter they are kept as they are.
    writeSettings("[Global]\nLanguage=1\n[PCAN_Settings]\nHardware=0\nI_O_Address=XYZ\nIRQ=6\n");
    // Opening with such values raises no box and selects nothing (index -1) in either list; OK
    // with USB still writes them back unchanged.
    open();
    EXPECT_TRUE(prompt.boxes().empty());
    EXPECT_EQ(combo("cbIOAddress")->currentIndex(), -1);
    EXPECT_EQ(combo("cbInterrupt")->currentIndex(), -1);
    ok();
    EXPECT_TRUE(prompt.boxes().empty());
    EXPECT_EQ(stored("PCAN_Settings", "I_O_Address"), "XYZ");
    EXPECT_EQ(stored("PCAN_Settings", "IRQ"), "6");

    // A dongle cannot do without them: the dialog stays open until both are chosen.
    // The message is fixed English in German too, like the dialog's other two.
    TResourceHandler::instance().LanguageIndex = 0;
    // The second dialog reads the file as written above; entry 2 needs both values and none is
    // selected, and Hardware still reading 0 shows that the refused OK wrote nothing.
    open();
    combo("cbHWType")->setCurrentIndex(2);
    prompt.answerOk();
    ok();
    EXPECT_EQ(boxTexts(), QStringList{"Please select valid I/O address and interrupt!"});
    EXPECT_EQ(dialog->result(), 0);
    EXPECT_EQ(stored("PCAN_Settings", "Hardware"), "0");
}

// A Hardware value that is no number raises the box while the dialog is being built, so the answer
// is queued before open; the lists then show index 0, 0378 and 7.
TEST_F(SettingsDialogTest, CorruptFileGivesText194AndDefaults)
{
    writeSettings("[PCAN_Settings]\nHardware=x\n");
    prompt.answerOk();
    open();
    EXPECT_EQ(boxTexts(), QStringList{"IniFile corrupt! Standard settings are loaded!"});
    EXPECT_EQ(combo("cbHWType")->currentIndex(), 0);
    EXPECT_EQ(combo("cbIOAddress")->currentText(), "0378");
    EXPECT_EQ(combo("cbInterrupt")->currentText(), "7");
}

// With no Driver section the simulator is shown in use and the plugin list is off. Choosing the Qt
// bridge switches the list on; virtualcan is added by hand, so the test does not rest on what Qt
// finds. OK writes the bridge library under both the USB and the dongle key, plus plugin and
// interface.
TEST_F(SettingsDialogTest, DriverGroupShowsTheDriverInUseAndSwitchesIt)
{
    writeSettings("[Global]\nLanguage=1\n");
    open();
    EXPECT_EQ(dialog->findChild<QLabel*>("LabelDriverInUse")->text(), "In use: built-in simulator");
    EXPECT_EQ(combo("cbDriver")->currentIndex(), TFormSettings::DriverSimulator);
    EXPECT_FALSE(combo("cbPlugin")->isEnabled());

    combo("cbDriver")->setCurrentIndex(TFormSettings::DriverQtSerialBus);
    EXPECT_TRUE(combo("cbPlugin")->isEnabled());
    combo("cbPlugin")->addItem("virtualcan");
    combo("cbPlugin")->setCurrentText("virtualcan");
    combo("cbInterface")->setCurrentText("can7");
    prompt.answerOk();
    ok();
    EXPECT_EQ(boxTexts(), QStringList{"Settings have been changed. Please restart application!"});
    EXPECT_EQ(stored("Driver", "UsbLibrary"), TFormSettings::qtcanLibrary());
    EXPECT_EQ(stored("Driver", "DongleLibrary"), TFormSettings::qtcanLibrary());
    EXPECT_EQ(stored("Driver", "Plugin"), "virtualcan");
    EXPECT_EQ(stored("Driver", "Interface"), "can7");

    // Opened again it shows the stored choice, and OK without a change asks for nothing.
    prompt.clear();
    // A fresh dialog reads the Driver section back; since nothing differs from the file, OK raises
    // no box.
    open();
    EXPECT_EQ(combo("cbDriver")->currentIndex(), TFormSettings::DriverQtSerialBus);
    EXPECT_EQ(combo("cbInterface")->currentText(), "can7");
    ok();
    EXPECT_TRUE(prompt.boxes().empty());
}

// The serial-line driver switches the port field on. OK with an empty port is refused, and
// UsbLibrary still missing shows that nothing was written.
TEST_F(SettingsDialogTest, SerialLineAdapterNeedsAPortAndIsStored)
{
    writeSettings("[Global]\nLanguage=1\n");
    open();
    auto* port = dialog->findChild<QLineEdit*>("edtSlcanPort");
    ASSERT_NE(port, nullptr);
    EXPECT_FALSE(port->isEnabled());
    combo("cbDriver")->setCurrentIndex(TFormSettings::DriverSlcan);
    EXPECT_TRUE(port->isEnabled());
    prompt.answerOk();
    ok();
    EXPECT_EQ(boxTexts(), QStringList{"Please enter the adapter's serial port (for example /dev/ttyACM0)!"});
    EXPECT_EQ(stored("Driver", "UsbLibrary"), "<none>");

    prompt.clear();
    // Blanks around the port are trimmed before storing, so " /dev/ttyACM1 " is kept as
    // "/dev/ttyACM1".
    port->setText(" /dev/ttyACM1 ");
    prompt.answerOk();
    ok();
    EXPECT_EQ(boxTexts(), QStringList{"Settings have been changed. Please restart application!"});
    EXPECT_EQ(stored("Driver", "UsbLibrary"), "libkestrel_slcan.so");
    EXPECT_EQ(stored("Driver", "Port"), "/dev/ttyACM1");

    prompt.clear();
    // Reopening restores driver and port, and OK then finds nothing changed.
    open();
    EXPECT_EQ(combo("cbDriver")->currentIndex(), TFormSettings::DriverSlcan);
    EXPECT_EQ(dialog->findChild<QLineEdit*>("edtSlcanPort")->text(), "/dev/ttyACM1");
    ok();
    EXPECT_TRUE(prompt.boxes().empty());
}

// The plugin and interface lists must match QCanBus's own answers. OK is then tried with a blank
// interface and with no plugin, each refused with its own box and no write, and last with both
// set.
TEST_F(SettingsDialogTest, BridgeNeedsAnInterfaceAndListsWhatQtFinds)
{
    writeSettings("[Global]\nLanguage=1\n");
    open();
    combo("cbDriver")->setCurrentIndex(TFormSettings::DriverQtSerialBus);
    // The lists come from the driver library; they are Qt's own.
    QStringList plugins;
    for (int i = 0; i < combo("cbPlugin")->count(); ++i)
        plugins << combo("cbPlugin")->itemText(i);
    EXPECT_EQ(plugins, QCanBus::instance()->plugins());
    // The rest of the test selects virtualcan, so it stops here if Qt offers none.
    ASSERT_TRUE(plugins.contains("virtualcan"));
    combo("cbPlugin")->setCurrentText("virtualcan");
    QStringList listed;
    for (int i = 0; i < combo("cbInterface")->count(); ++i)
        listed << combo("cbInterface")->itemText(i);
    QStringList found;
    for (const QCanBusDeviceInfo& info : QCanBus::instance()->availableDevices("virtualcan"))
        found << info.name();
    EXPECT_EQ(listed, found);

    // Only spaces counts as no interface, so the text is trimmed before it is checked.
    combo("cbInterface")->setCurrentText("  ");
    prompt.answerOk();
    ok();
    EXPECT_EQ(boxTexts(), QStringList{"Please enter the CAN adapter's interface (for example can0)!"});
    EXPECT_EQ(stored("Driver", "UsbLibrary"), "<none>") << "nothing written";
    EXPECT_NE(dialog->result(), QDialog::Accepted);

    prompt.clear();
    // Index -1 leaves no plugin selected while the interface is valid, so only the missing plugin
    // is reported.
    combo("cbPlugin")->setCurrentIndex(-1);
    combo("cbInterface")->setCurrentText("can3");
    prompt.answerOk();
    ok();
    EXPECT_EQ(boxTexts(), QStringList{"Qt found no CAN plugin (package libqt6serialbus6)!"});
    EXPECT_EQ(stored("Driver", "UsbLibrary"), "<none>");

    prompt.clear();
    combo("cbPlugin")->setCurrentText("virtualcan");
    // The padded interface must be stored trimmed as "can3".
    combo("cbInterface")->setCurrentText(" can3 ");
    prompt.answerOk();
    ok();
    EXPECT_EQ(stored("Driver", "Interface"), "can3");
}

} // namespace
