/*
 * Drives the main window through the fixture's simulated bus, scripted prompt and settings file,
 * and checks what the operator sees and what gets stored. Each test writes a settings file (or
 * none), attaches simulated nodes, and only then calls create(). Answers for message boxes are
 * queued on the prompt before the action that opens them, and prompt.boxes() records every box in
 * order, so an empty list proves that no box appeared. BuildAfterMapTest repeats key checks with
 * the controls and device pages made after the window is mapped, and compares the result against
 * an eagerly built window.
 */
#include "FileSizeLimit.h"
#include "UiFixture.h"
#include "ui/DeviceInformationPage.h"
#include "ui/SettingsDialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QScopeGuard>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QMenu>
#include <QSpinBox>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QUrl>

namespace {

using Answer = UserPrompt::Answer;
using Kind = UserPrompt::Kind;

// Shared fixture for the window tests: it adds the control table check and a line view of the
// device information text.
class MainWindowTest : public UiFixture {
protected:
    // The control table of the connection states.
    void expectState(ConnectionState state)
    {
        // Each failure is labelled with the state as an integer, so a failed expectation shows
        // which expectState call it came from.
        SCOPED_TRACE(testing::Message() << "state " << int(state));
        EXPECT_EQ(window->connectionState(), state);
        // The bitrate combo and Init are usable only while the bus is closed, and Close stays
        // usable in both open states.
        EXPECT_EQ(find("cbBaudrate")->isEnabled(), state == ConnectionState::BusClosed);
        EXPECT_EQ(find("btnCAN_Init")->isEnabled(), state == ConnectionState::BusClosed);
        EXPECT_EQ(find("btnCAN_Close")->isEnabled(), state != ConnectionState::BusClosed);
        EXPECT_EQ(find("sbRight")->isVisible(), state != ConnectionState::BusClosed);
        EXPECT_EQ(find("PanelNode")->isVisible(), state != ConnectionState::BusClosed);
        // The node ID and Connect are usable only in BusOpen, so they are disabled both with the
        // bus closed and with a node connected.
        EXPECT_EQ(find("SpinEditNodeID")->isEnabled(), state == ConnectionState::BusOpen);
        EXPECT_EQ(find("btnNodeConnect")->isEnabled(), state == ConnectionState::BusOpen);
        EXPECT_EQ(find("btnNodeDisconnect")->isEnabled(), state == ConnectionState::NodeConnected);
        EXPECT_EQ(find("PageControl")->isVisible(), state == ConnectionState::NodeConnected);
        EXPECT_EQ(find<QAction>("MainMenuFileSearch")->isEnabled(), state == ConnectionState::BusOpen);
        EXPECT_EQ(find("SpeedButtonSearch")->isEnabled(), state == ConnectionState::BusOpen);
        EXPECT_EQ(find<QAction>("MainMenuHilfeDiagnose")->isEnabled(), state == ConnectionState::NodeConnected);
        // After the bus is opened or a node disconnected, the focus sits on Connect, so the next
        // step needs only Enter.
        if (state == ConnectionState::BusOpen) {
            EXPECT_EQ(window->focusWidget(), find("btnNodeConnect"));
        }
    }
    // Splitting on '\n' keeps blank lines as empty elements, which is why the expected identity
    // lists contain an "" entry.
    QStringList deviceLines() { return find<QTextEdit>("reDeviceInformation")->toPlainText().split('\n'); }
};

// Walks the states in the order closed, open, connected, open, connected, closed, checking the
// full control table at each step.
TEST_F(MainWindowTest, OpenConnectDisconnectCloseWalkTheStateTable)
{
    writeSettings();
    // The node is placed at ID 3 so that the later setNodeIdField(3) finds it.
    attach("5120", 3);
    create();
    expectState(ConnectionState::BusClosed);

    click("btnCAN_Init");
    expectState(ConnectionState::BusOpen);
    EXPECT_TRUE(bus().isOpen());

    window->setNodeIdField(3);
    click("btnNodeConnect");
    expectState(ConnectionState::NodeConnected);
    // A successful connect switches the page control to the device information tab.
    EXPECT_EQ(find<QTabWidget>("PageControl")->currentWidget(), find("tabDeviceInformation"));

    click("btnNodeDisconnect");
    expectState(ConnectionState::BusOpen);

    // A second connect repeats the whole identification.
    find<QTextEdit>("reDeviceInformation")->clear();
    // The text was cleared just before, so finding the serial number again proves that the second
    // connect identifies the node anew instead of keeping the old text.
    click("btnNodeConnect");
    expectState(ConnectionState::NodeConnected);
    EXPECT_TRUE(deviceLines().contains("S#:1234567"));

    click("btnCAN_Close");
    expectState(ConnectionState::BusClosed);
    EXPECT_FALSE(bus().isOpen());
    // A normal walk through all the states opens no message box.
    EXPECT_TRUE(prompt.boxes().empty());
}

// One failed connect: a name used as the test suffix, whether a foreign-vendor node is attached at
// ID 7, and the box text and kind that are expected.
struct FailedConnectCase {
    const char* name;
    bool foreignNode;
    const char* text;
    Kind kind;
};

class FailedConnectTest : public MainWindowTest, public testing::WithParamInterface<FailedConnectCase> {};

TEST_P(FailedConnectTest, ReportsAndKeepsTheNodeBarUsable)
{
    writeSettings();
    // In the Absent case nothing is attached, so connecting to ID 7 gets no reply.
    if (GetParam().foreignNode)
        attachForeign(7);
    create();
    // One OK answer is queued because exactly one box is expected.
    prompt.answerOk();
    openAndConnect(7);

    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].kind, GetParam().kind);
    // fromUtf8 is needed because the Absent text contains a non-ASCII accent character.
    EXPECT_EQ(prompt.boxes()[0].text, QString::fromUtf8(GetParam().text));
    // After the failure the bus stays open and the node bar stays usable, so another ID can be
    // tried.
    expectState(ConnectionState::BusOpen);
}

// The lambda turns each case's name into the test name suffix, giving for example
// Nodes/FailedConnectTest.ReportsAndKeepsTheNodeBarUsable/Absent.
INSTANTIATE_TEST_SUITE_P(
    Nodes, FailedConnectTest,
    testing::Values(FailedConnectCase{"ForeignVendor", true, "Maunfacturer of the selected node is not supported!",
                                      Kind::Information},
                    FailedConnectCase{"Absent", false, "Can´t find node with ID 7", Kind::Information}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, DriverFailureOnConnectShowsTheStatusText)
{
    writeSettings();
    attach("5120", 1);
    create();
    click("btnCAN_Init");
    // The bus goes bus-off only after it is open, so the failure happens on the connect itself.
    // The expected text is taken from CANStatusText rather than written out.
    bus().setBusOff(true);
    prompt.answerOk();
    click("btnNodeConnect");
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].kind, Kind::Error);
    EXPECT_EQ(prompt.boxes()[0].text, tCANopenPEAK::CANStatusText(0x0010));
    expectState(ConnectionState::BusOpen);
}

// One transmitter kind: the simulated kind name, the expected identity lines, and the texts of the
// boxes expected while connecting, in order.
struct DeviceLinesCase {
    const char* kind;
    QStringList lines;
    QStringList boxes;
};

class DeviceInformationTest : public MainWindowTest, public testing::WithParamInterface<DeviceLinesCase> {};

TEST_P(DeviceInformationTest, ShowsIdentityAndRange)
{
    writeSettings();
    attach(GetParam().kind, 12);
    create();
    // One OK answer is queued for each expected box, so the cases that expect no box queue none.
    for (int i = 0; i < GetParam().boxes.size(); ++i)
        prompt.answerOk();
    openAndConnect(12);
    EXPECT_EQ(boxTexts(), GetParam().boxes);
    EXPECT_EQ(deviceLines(), GetParam().lines);
    // For all three kinds, pressure is shown in bar after the connect.
    EXPECT_EQ(find<QComboBox>("ComboBoxUnitPressureValue")->currentText(), "bar");
}

// Only the NA1XV1 case expects a box. Its identity lines still appear, so the box does not stop
// the identification.
INSTANTIATE_TEST_SUITE_P(
    Types, DeviceInformationTest,
    testing::Values(
        DeviceLinesCase{"5120",
                        {"ostrom Pressure Transmitter K5120 found", "", "NodeID: 12", "P#:4711", "S#:1234567",
                         "Revision number: 02.00", "Pressure range: 0.000 .. 10.000 bar (0.000 .. 10.000 bar)"},
                        {}},
        DeviceLinesCase{"NA1X",
                        {"Varnel Pressure Transmitter N-A1 found", "", "NodeID: 12", "P#:4711", "S#:1234567",
                         "Revision number: 02.00", "Pressure range: 0.000 .. 10.000 bar (0.000 .. 10.000 bar)"},
                        {}},
        DeviceLinesCase{"NA1XV1",
                        {"Varnel Pressure Transmitter N-A1 V1 found", "", "NodeID: 12", "P#:4711", "S#:1234567",
                         "Revision number: 02.00", "Pressure range: 0.000 .. 10.000 bar (0.000 .. 10.000 bar)"},
                        {"This instrument doesn´t support calibration functions!"}}),
    [](const auto& info) { return std::string(info.param.kind); });

TEST_F(MainWindowTest, HandlerErrorIsShownAndTheProgramGoesOn)
{
    // The I/O address XYZ cannot be used, so Init must fail with an error box that names it.
    writeSettings("[Global]\nLanguage=1\nTimeout=20\n[PCAN_Settings]\nHardware=0\nI_O_Address=XYZ\nIRQ=7\n");
    create();
    prompt.answerOk();
    click("btnCAN_Init");
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].kind, Kind::Error);
    EXPECT_TRUE(prompt.boxes()[0].text.contains("XYZ")) << prompt.boxes()[0].text.toStdString();
    expectState(ConnectionState::BusClosed);
    EXPECT_FALSE(bus().isOpen());

    // Still running: with a good address the same button opens the bus.
    writeSettings("[Global]\nLanguage=1\n[PCAN_Settings]\nHardware=0\nI_O_Address=0378\nIRQ=7\n");
    // Only the settings file changed between the two clicks, so Init rereads the file each time
    // and the earlier failure leaves nothing stuck.
    click("btnCAN_Init");
    expectState(ConnectionState::BusOpen);
}

TEST_F(MainWindowTest, BitrateAndNodeFieldAreWrittenAtOnce)
{
    // Bitrate index 5 is expected to show as "100 kbit/s", and the node ID field starts from the
    // stored 9.
    writeSettings("[Device_Settings]\nLast_Bitrate=5\nLast_NodeID=9\n[Global]\nLanguage=1\n");
    create();
    EXPECT_EQ(find<QComboBox>("cbBaudrate")->currentText(), "100 kbit/s");
    EXPECT_EQ(window->nodeIdField(), 9);

    // The values are read back right away, with no close and no save action. Setting index 6
    // stores 6, so the stored bitrate is the combo index itself.
    find<QComboBox>("cbBaudrate")->setCurrentIndex(6);
    window->setNodeIdField(42);
    const Settings::MainSettings stored = Settings::readMain();
    EXPECT_EQ(stored.lastBitrate, 6);
    EXPECT_EQ(stored.lastNodeId, 42);
}

TEST_F(MainWindowTest, FullDiskKeepsTheSettingsFileAndSaysSo)
{
    writeSettings("[Device_Settings]\nLast_Bitrate=5\nLast_NodeID=9\n[Global]\nLanguage=1\n");
    create();
    const QString before = settingsText();
    prompt.answerOk();
    {
        // The limit is the current file's size, and replacing 9 by 42 lengthens the text by one
        // character, so the rewrite cannot fit. The limit ends at the closing brace.
        FileSizeLimit limit(before.size());
        window->setNodeIdField(42);
    }
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].kind, UserPrompt::Kind::Error);
    // The box text is the settings file path followed by ": File too large".
    EXPECT_EQ(prompt.boxes()[0].text, "Cannot write " + Settings::filePath() + ": File too large");
    // The old file is unchanged, so a failed write does not truncate or partly overwrite it.
    EXPECT_EQ(settingsText(), before);
    // The field keeps 42 even though it could not be stored.
    EXPECT_EQ(window->nodeIdField(), 42) << "the window goes on";
}

TEST_F(MainWindowTest, CorruptSettingsFileFallsBack)
{
    // Last_Bitrate does not parse, while Timeout and Language do. The OK answer is queued before
    // create() because the box appears during construction.
    writeSettings("[Device_Settings]\nLast_Bitrate=abc\n[Global]\nTimeout=700\nLanguage=0\n");
    prompt.answerOk();
    create();
    EXPECT_EQ(boxTexts(), QStringList{"IniFile corrupt! Standard settings are loaded!"});
    // All values fall back together: bitrate index 3, node 1, SDO timeout 100 and language 1. This
    // replaces even the Timeout=700 and Language=0 that did parse.
    EXPECT_EQ(find<QComboBox>("cbBaudrate")->currentIndex(), 3);
    EXPECT_EQ(window->nodeIdField(), 1);
    EXPECT_EQ(window->dmu().SDOTimeout, 100);
    EXPECT_EQ(TResourceHandler::instance().LanguageIndex, 1);
}

// One edition: its test name, extra [Global] lines, the object names of the tabs expected to be
// visible in tab order, the expected title, and whether the View menu appears.
struct EditionCase {
    const char* name;
    const char* globals;
    QStringList visibleTabs;
    const char* title;
    bool viewMenu;
};

class EditionTest : public MainWindowTest, public testing::WithParamInterface<EditionCase> {};

TEST_P(EditionTest, SwitchesDecideTabsTitleAndMenu)
{
    // An empty globals string writes no settings file at all, which gives the NoFile case.
    if (*GetParam().globals)
        writeSettings(QStringLiteral("[Global]\nLanguage=1\n") + QString::fromLatin1(GetParam().globals));
    create();
    auto* pages = find<QTabWidget>("PageControl");
    QStringList visible;
    // Collects the object names of the visible tabs in tab order, so order matters in the
    // comparison.
    for (int i = 0; i < pages->count(); ++i)
        if (pages->isTabVisible(i))
            visible << pages->widget(i)->objectName();
    EXPECT_EQ(visible, GetParam().visibleTabs);
    EXPECT_EQ(window->windowTitle(), GetParam().title);
    EXPECT_EQ(find<QMenu>("MainMenuView")->menuAction()->isVisible(), GetParam().viewMenu);
    // The monitor speed button appears exactly when the View menu does.
    EXPECT_EQ(find("sbtnMonitor")->isVisible(), GetParam().viewMenu);
    // The expert's NMT buttons are there from the start, not only after a state change.
    for (const char* name : {"btnEnterOpMode", "btnEnterPreOpMode", "btnEnterStoppedMode", "btnResetCommunication"})
        EXPECT_EQ(!find(name)->isHidden(), GetParam().viewMenu) << name;
}

// Expert with DKDLabor drops tabDeviceSettings and adds the service, development, bootloader and
// Kord tabs. KundenSW adds only tabKord to the default set.
INSTANTIATE_TEST_SUITE_P(
    Switches, EditionTest,
    testing::Values(
        EditionCase{"NoFile", "", {"tabDeviceInformation", "tabCalibration", "tabDeviceSettings", "tabNMTStore"},
                    "Kestrel CANopen", false},
        EditionCase{"ExpertWithDKDLabor",
                    "Expert=1\nDKDLabor=1\n",
                    {"tabDeviceInformation", "tabService", "tabCalibration", "tabNMTStore", "tabEntwicklung",
                     "tabBootloader", "tabKord"},
                    "Kestrel CANopen - Development",
                    true},
        EditionCase{"KundenSW", "KundenSW=1\n",
                    {"tabDeviceInformation", "tabCalibration", "tabDeviceSettings", "tabNMTStore", "tabKord"},
                    "Kestrel CANopen - Kord", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, NoSettingsFileStartsWithDefaults)
{
    // With no settings file the window starts at 250 kbit/s, node 1, an SDO timeout of 500 and a
    // 730x500 size, in the standard edition.
    create();
    EXPECT_EQ(find<QComboBox>("cbBaudrate")->currentText(), "250 kbit/s");
    EXPECT_EQ(window->nodeIdField(), 1);
    EXPECT_EQ(window->dmu().SDOTimeout, 500);
    EXPECT_FALSE(window->customerEdition());
    EXPECT_EQ(window->size(), QSize(730, 500));
}

TEST_F(MainWindowTest, LanguageChangeKeepsTheTitleSuffix)
{
    writeSettings("[Global]\nLanguage=1\nDKDLabor=1\n");
    create();
    // Language=1 gives English texts here, and DKDLabor adds the "Factory Calibration" title
    // suffix.
    EXPECT_EQ(window->windowTitle(), "Kestrel CANopen - Factory Calibration");
    EXPECT_EQ(find<QAbstractButton>("btnCAN_Init")->text(), "&CAN init");

    // The hook replaces the modal run of the settings dialog: it picks language index 0, presses
    // OK, and returns the dialog's result as exec would.
    window->execDialog = [](QDialog& dialog) {
        dialog.findChild<QComboBox*>("ComboBoxLanguage")->setCurrentIndex(0);
        QTest::mouseClick(dialog.findChild<QAbstractButton*>("btnSettingsOK"), Qt::LeftButton);
        return dialog.result();
    };
    find<QAction>("MainMenuExtrasSettings")->trigger();

    // The title suffix is translated along with the title rather than dropped.
    EXPECT_EQ(window->windowTitle(), "Kestrel CANopen - Werksjustage");
    EXPECT_EQ(find<QAbstractButton>("btnCAN_Init")->text(), "&CAN Init");
    EXPECT_EQ(find<QMenu>("MainMenuFile")->title(), "&Datei");
    auto* pages = find<QTabWidget>("PageControl");
    EXPECT_EQ(pages->tabText(pages->indexOf(find("tabDeviceInformation"))), "Geräte-Informationen");
    EXPECT_EQ(find<QAbstractButton>("btnReadPressureValue")->text(), "Druckwert auslesen");
    // The new language is stored in the settings file as well.
    EXPECT_EQ(Settings::readMain().language, 0);
    // Qt's own texts (the buttons of every box, the file dialogs) follow the program's language.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), "&Ja");
    // Setting the index back and calling InitStrings switches Qt's own texts back to English, so
    // InitStrings also reloads them.
    TResourceHandler::instance().LanguageIndex = 1;
    window->InitStrings();
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), "&Yes");
}

TEST_F(MainWindowTest, ExitAsksAndClosesTheBusFirst)
{
    writeSettings();
    create();
    click("btnCAN_Init");
    ASSERT_TRUE(bus().isOpen());

    // With No the window stays open and the bus stays open.
    prompt.answer(Answer::No);
    click("ExitSpeedButton");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(bus().isOpen());

    // The check runs while the box is shown: the bus is still open, so it is closed only after the
    // Yes.
    prompt.onBox = [](const ScriptedPrompt::Box&) { EXPECT_TRUE(bus().isOpen()) << "bus closed before the question"; };
    prompt.answer(Answer::Yes);
    find<QAction>("MainMenuFileTerminate")->trigger();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(bus().isOpen());
    // One question is asked for each attempt, the refused one and the accepted one.
    EXPECT_EQ(boxTexts(), (QStringList{"Exit application?", "Exit application?"}));
    EXPECT_EQ(prompt.boxes()[0].buttons, UserPrompt::Buttons::YesNo);
}

TEST_F(MainWindowTest, MonitorPaneStartsHiddenAndShowsAboutHundredPixels)
{
    writeSettings("[Global]\nLanguage=1\nExpert=1\n");
    create();
    auto* monitor = find<QAction>("MainMenuViewMonitor");
    auto* bottom = find("pnBottom");
    EXPECT_FALSE(monitor->isChecked());
    EXPECT_FALSE(bottom->isVisible());

    // Two rounds show that hiding and showing again restores the pane to about 100 pixels, give or
    // take 10.
    for (int round = 0; round < 2; ++round) {
        click("sbtnMonitor");
        EXPECT_TRUE(monitor->isChecked());
        EXPECT_TRUE(bottom->isVisible());
        EXPECT_NEAR(bottom->height(), 100, 10);
        monitor->trigger();
        EXPECT_FALSE(bottom->isVisible());
    }
    // Lines can be appended while the pane is hidden.
    window->appendMonitorLine("line one");
    EXPECT_EQ(find<QTextEdit>("reMonitor")->toPlainText(), "line one");
}

// With a node connected the pages need their room, yet the splitter still gives the monitor pane
// (the frame trace) as much as the operator drags it to: the pages scroll meanwhile.
TEST_F(MainWindowTest, MonitorPaneCanBeEnlargedWhileANodeIsConnected)
{
    writeSettings("[Global]\nLanguage=1\nTimeout=20\nExpert=1\n");
    attach("5120", 1);
    create();
    // showNormal comes first so that the resize takes effect even if the window started maximised.
    window->showNormal();
    window->resize(800, 600);
    openAndConnect(1);
    ASSERT_EQ(window->connectionState(), ConnectionState::NodeConnected);
    find<QAction>("MainMenuViewMonitor")->setChecked(true);
    auto* splitter = find<QSplitter>("splHorizontal");
    // The two panes share the splitter height minus its handle, and the bottom pane is asked for
    // 380 of it.
    const int total = splitter->height() - splitter->handleWidth();
    splitter->setSizes({total - 380, 380});
    // The 10 pixels of slack allow for rounding by the splitter.
    EXPECT_GE(find("pnBottom")->height(), 370) << "the pages held the pane back";
    // The top pane keeps at least the page control's size hint, so the pages must scroll rather
    // than shrink.
    EXPECT_GE(find("pnTop")->height(), find("PageControl")->minimumSizeHint().height())
        << "pages squeezed, not scrolled";
}

TEST_F(MainWindowTest, HelpOpensTheManualUnderTheCurrentFolderFirst)
{
    create();
    QTemporaryDir elsewhere;
    // An empty file under Doku in the temporary folder is enough, since only its path is checked.
    const QString manual = elsewhere.path() + "/Doku/SO_PE_KestrelCANopen_IM_en_de.pdf";
    ASSERT_TRUE(QDir().mkpath(elsewhere.path() + "/Doku"));
    QFile(manual).open(QIODevice::WriteOnly);
    const QString before = QDir::currentPath();
    // The current folder is changed so that the manual found there has to win over any other
    // location.
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    QList<QUrl> opened;
    bool viewer = true;
    // The hook replaces the real opening: it records each URL, and its return value says whether a
    // viewer could show the file.
    window->openUrlHook = [&](const QUrl& url) {
        opened << url;
        return viewer;
    };
    find<QAction>("MainMenuHilfeDoku")->trigger();
    EXPECT_TRUE(prompt.boxes().empty());
    // Without a program for PDF files the operator is told, not left waiting.
    viewer = false;
    prompt.answerOk();
    find<QAction>("MainMenuHilfeDoku")->trigger();
    // The current folder is restored before the first ASSERT, so a failing assertion cannot leave
    // it changed for later tests.
    QDir::setCurrent(before);
    // Both attempts, with and without a viewer, target the same file.
    EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile(manual), QUrl::fromLocalFile(manual)}));
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].kind, Kind::Error);
    EXPECT_EQ(prompt.boxes()[0].text, QString("No program was found to show \"%1\".").arg(manual));
}

TEST_F(MainWindowTest, ProposedFilesStartInTheDocumentsFolderThenTheLastOneUsed)
{
    create();
    QStringList proposed;
    QTemporaryDir chosen;
    // The hook stands in for the save dialog: it records the proposed path and answers with
    // mine.txt in a temporary folder.
    window->saveFileHook = [&](const QString& path, const QString&) {
        proposed << path;
        return chosen.filePath("mine.txt");
    };
    window->chooseSaveFile("Diagnosis 5120001.txt", QString());
    window->chooseSaveFile("Diagnosis 5120001.txt", QString());
    ASSERT_EQ(proposed.size(), 2);
    // The first proposal lies in the Documents folder when that folder exists, and in the home
    // folder otherwise.
    EXPECT_EQ(QFileInfo(proposed[0]).absolutePath(),
              QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).exists()
                  ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                  : QDir::homePath());
    // The second proposal uses the folder chosen last but the name newly proposed, not mine.txt.
    EXPECT_EQ(proposed[1], chosen.filePath("Diagnosis 5120001.txt"));
}

} // namespace

// The program has its window mapped before the controls are made, and makes the device pages
// right after the window's first paint; whatever needs them earlier makes them at once. Either
// way they must come as an eagerly made window has them.
class BuildAfterMapTest : public MainWindowTest {
protected:
    // The shown widgets and where they are in the window.
    QStringList shownWidgets() const
    {
        QStringList shown;
        // Only named, visible widgets are listed, each with its position in window coordinates and
        // its size.
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (widget->objectName().isEmpty() || !widget->isVisible())
                continue;
            const QRect place(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
            shown << QStringLiteral("%1 %2,%3 %4x%5")
                         .arg(widget->objectName())
                         .arg(place.x())
                         .arg(place.y())
                         .arg(place.width())
                         .arg(place.height());
        }
        // Sorting makes the list independent of the order findChildren returns.
        shown.sort();
        return shown;
    }

    // A snapshot used to compare an eagerly built window with a late one: each tab caption marked
    // shown or hidden, the current tab, and the window size.
    struct PageState {
        QStringList tabs; // caption, and whether it is shown
        int current = -1;
        QSize windowSize;
    };
    PageState pageState()
    {
        auto* pages = find<QTabWidget>("PageControl");
        PageState state;
        for (int i = 0; i < pages->count(); ++i)
            state.tabs << pages->tabText(i) + (pages->isTabVisible(i) ? " shown" : " hidden");
        state.current = pages->currentIndex();
        state.windowSize = window->size();
        return state;
    }
    // Waits until the window is exposed, then processes events for up to 10 ms per round over at
    // most 100 rounds until the pages exist.
    void waitForPages()
    {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        for (int i = 0; i < 100 && !window->pagesMade(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(window->pagesMade());
    }
};

TEST_F(BuildAfterMapTest, ComeAfterThePaintInTheEditionAndLanguageOfTheWindow)
{
    // German, laboratory edition: the factory calibration tab is shown, the development tab is not.
    writeSettings("[Global]\nLanguage=0\nDKDLabor=1\nTimeout=20\n");
    // The language index is also set directly, to match the German settings file.
    TResourceHandler::instance().LanguageIndex = 0;
    // A large font, so the pages need a larger window than the one it starts with.
    const QFont font = QApplication::font();
    QFont large = font;
    large.setPointSize(font.pointSize() * 2);
    QApplication::setFont(large);
    // The scope guard restores the application font even if an ASSERT below returns early.
    const auto restoreFont = qScopeGuard([&font] { QApplication::setFont(font); });
    create();
    const PageState eager = pageState();
    ASSERT_EQ(eager.tabs.size(), 8);
    ASSERT_TRUE(eager.tabs.filter(" shown").size() >= 4) << eager.tabs.join(", ").toStdString();
    // The width check proves the large font grew the eager window past its 730-pixel default.
    ASSERT_GT(eager.windowSize.width(), 730);

    // This replaces the eager window. Right after construction no pages exist and the page control
    // holds no tabs.
    create(TMainWindowForm::BuildTiming::AfterMap);
    EXPECT_FALSE(window->pagesMade());
    EXPECT_EQ(find<QTabWidget>("PageControl")->count(), 0);
    waitForPages();
    const PageState late = pageState();
    EXPECT_EQ(late.tabs, eager.tabs);
    EXPECT_EQ(late.current, eager.current);
    // The late window must end at the same size, so the late pages grow it just as the eager pages
    // did.
    EXPECT_EQ(late.windowSize, eager.windowSize);
    // Enter presses the pages' buttons too.
    auto* read = find<QPushButton>("btnReadPressureValue");
    ASSERT_NE(read, nullptr);
    // autoDefault lets Enter press the focused page button.
    EXPECT_TRUE(read->autoDefault());
}

TEST_F(BuildAfterMapTest, AConnectionBeforeTheyCameMakesThemAtOnce)
{
    writeSettings();
    attach("5120", 3);
    create(TMainWindowForm::BuildTiming::AfterMap);
    ASSERT_FALSE(window->pagesMade());
    // Connecting forces the pages to be made, so identification can fill the device information
    // page before the paint.
    openAndConnect(3);
    expectState(ConnectionState::NodeConnected);
    EXPECT_TRUE(deviceLines().join('\n').contains("1234567")) << deviceLines().join('\n').toStdString();
    EXPECT_EQ(find<QTabWidget>("PageControl")->currentWidget(), &window->deviceInformationPage());
}

// The window manager gets the title, size and state; the first paint, after show() returns,
// finds every control made, shown and laid out as when they are made before the window is shown.
TEST_F(BuildAfterMapTest, TheWindowIsMappedWithItsTitleAndStateAndPaintedWithItsControls)
{
    // Three editions and languages, each checked against a reference built the eager way.
    for (const char* globals : {"Language=1\n", "Language=0\nExpert=1\nDKDLabor=1\n", "KundenSW=1\n"}) {
        SCOPED_TRACE(globals);
        writeSettings(QStringLiteral("[Global]\n") + QLatin1String(globals));
        // The reference makes its controls before show, as an eagerly built window does.
        window = std::make_unique<TMainWindowForm>(prompt, nullptr, TMainWindowForm::BuildTiming::AfterMap);
        window->ensureControls();
        window->show();
        const QString title = window->windowTitle();
        const bool maximised = window->isMaximized();
        const QString before = shownWidgets().join('\n');
        ASSERT_TRUE(before.contains("btnCAN_Init ")) << before.toStdString();
        window.reset();

        window = std::make_unique<TMainWindowForm>(prompt, nullptr, TMainWindowForm::BuildTiming::AfterMap);
        // Before show no controls exist, yet the title and maximised state already match the
        // reference.
        EXPECT_FALSE(window->controlsMade());
        EXPECT_EQ(window->findChild<QWidget*>("btnCAN_Init"), nullptr);
        EXPECT_EQ(window->windowTitle(), title);
        EXPECT_EQ(window->windowState().testFlag(Qt::WindowMaximized), maximised);
        window->show();
        EXPECT_TRUE(window->controlsMade());
        // Comparing as std::string makes a failure print both complete widget lists.
        EXPECT_EQ(shownWidgets().join('\n').toStdString(), before.toStdString());
        window.reset();
    }
}

// A settings file that cannot be read is said before the window comes: the controls are made
// with the window then, as they always were.
TEST_F(BuildAfterMapTest, UnreadableSettingsAreSaidBeforeTheWindowComes)
{
    writeSettings("[Device_Settings]\nLast_Bitrate=abc\n");
    prompt.answerOk();
    // The corrupt file makes the box appear during construction, and the controls are then made at
    // once.
    window = std::make_unique<TMainWindowForm>(prompt, nullptr, TMainWindowForm::BuildTiming::AfterMap);
    EXPECT_EQ(boxTexts(), QStringList{"IniFile corrupt! Standard settings are loaded!"});
    EXPECT_TRUE(window->controlsMade());
    EXPECT_EQ(find<QComboBox>("cbBaudrate")->currentIndex(), 3);
}

TEST_F(BuildAfterMapTest, AWindowClosedBeforeTheyCameEndsCleanly)
{
    writeSettings();
    create(TMainWindowForm::BuildTiming::AfterMap);
    // The bus is opened while the pages are still missing, so closing has to shut it down without
    // them.
    click("btnCAN_Init");
    ASSERT_FALSE(window->pagesMade());
    prompt.answer(Answer::Yes);
    // The Yes answers the exit question. close() then succeeds and shuts the bus.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(bus().isOpen());
    window.reset();
}
