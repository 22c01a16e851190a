/*
 * Checks the main window's status bar, keyboard handling and layout through the shared UI fixture.
 * Each test writes settings, may attach a simulated transmitter with a kind and node ID to the
 * fixture's bus, builds the window with create, and drives it by clicks, keys and direct calls.
 * The status bar's driver, bitrate, bus and node fields are read by object name, while the static
 * busText and driverText are checked without a window. Keyboard tests first make the window
 * active, because key clicks act through the focus widget. Layout tests run pending layouts and
 * events before they measure.
 */
#include "UiFixture.h"
#include "ui/BusyCursor.h"
#include "ui/DeviceInformationPage.h"
#include "ui/HandlerGuard.h"
#include "ui/WindowStatusBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

namespace {

class StatusBarTest : public UiFixture {
protected:
    // The label text as shown, so both the language and the connection state are part of what is
    // compared.
    QString field(const char* name) { return find<QLabel>(name)->text(); }
    QStringList fields()
    {
        // Same order as the lists in the rows of the first test: driver, bitrate, bus, node.
        return {field("StatusDriver"), field("StatusBitrate"), field("StatusBus"), field("StatusNode")};
    }
    WindowStatusBar* bar() { return find<WindowStatusBar>("StatusBar"); }
};

// For each language the window is torn down and built again after the settings are rewritten. The
// bus is closed and the driver binding released first, so the new window starts from a closed bus.
// The states closed, connected, disconnected (bus still open) and closed again must each show the
// row's four texts.
TEST_F(StatusBarTest, ShowsDriverBitrateBusAndNodeInEveryStateInBothLanguages)
{
    const struct {
        int language;
        QStringList closed, open, connected;
    } rows[] = {
        {1,
         {"Simulator", "250 kbit/s", "Bus closed", "No node"},
         {"Simulator", "250 kbit/s", "Bus open", "No node"},
         {"Simulator", "250 kbit/s", "Bus open", "Node 3: K5120"}},
        {0,
         {"Simulator", "250 kbit/s", "Bus geschlossen", "Kein Knoten"},
         {"Simulator", "250 kbit/s", "Bus offen", "Kein Knoten"},
         {"Simulator", "250 kbit/s", "Bus offen", "Knoten 3: K5120"}},
    };
    // The node is attached once before the loop; only the bus state and the binding are reset
    // between languages, so the second window finds the same node 3.
    attach("5120", 3);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.language);
        window.reset();
        bus().close();
        DriverBinding::instance().release();
        writeSettings(QStringLiteral("[Global]\nLanguage=%1\nTimeout=20\n")
                          .arg(row.language));
        create();
        EXPECT_EQ(fields(), row.closed);
        openAndConnect(3);
        ASSERT_EQ(window->connectionState(), ConnectionState::NodeConnected);
        EXPECT_EQ(fields(), row.connected);
        click("btnNodeDisconnect");
        EXPECT_EQ(fields(), row.open);
        click("btnCAN_Close");
        EXPECT_EQ(fields(), row.closed);
    }
}

// Bus-off comes from polling the adapter. pollBus is called directly so the field changes at once;
// clearing the flag brings back plain "Bus open", and with the bus closed a set flag is ignored.
TEST_F(StatusBarTest, BusOffIsReadFromTheAdapterOnlyWhileTheBusIsOpen)
{
    writeSettings();
    create();
    click("btnCAN_Init");
    ASSERT_EQ(window->connectionState(), ConnectionState::BusOpen);
    bus().setBusOff(true);
    bar()->pollBus();
    EXPECT_EQ(field("StatusBus"), "Bus-off");
    bus().setBusOff(false);
    bar()->pollBus();
    EXPECT_EQ(field("StatusBus"), "Bus open");

    click("btnCAN_Close");
    bus().setBusOff(true);
    bar()->pollBus();
    EXPECT_EQ(field("StatusBus"), "Bus closed");
}

// Language 1 makes the expected texts English. Per these expectations a closed bus wins over any
// flag, and 0x0010 gives Bus-off in any open state. 0x0008 with 0x0004 reads as error passive
// rather than warning, 0x0040 and 0x0002 both read as frames lost, and 0x1400 reads as adapter
// gone while 0x1800 leaves plain Bus open.
TEST_F(StatusBarTest, AdapterErrorLevelsHaveTheirOwnWords)
{
    TResourceHandler::instance().LanguageIndex = 1;
    EXPECT_EQ(WindowStatusBar::busText(ConnectionState::BusOpen, 0x0020), "Bus open");
    EXPECT_EQ(WindowStatusBar::busText(ConnectionState::BusOpen, 0x0004), "Bus open (error warning)");
    EXPECT_EQ(WindowStatusBar::busText(ConnectionState::BusOpen, 0x0008 | 0x0004), "Bus open (error passive)");
    EXPECT_EQ(WindowStatusBar::busText(ConnectionState::NodeConnected, 0x0010 | 0x0008), "Bus-off");
    EXPECT_EQ(WindowStatusBar::busText(ConnectionState::BusClosed, 0x0010), "Bus closed");
    EXPECT_EQ(WindowStatusBar::busText(ConnectionState::BusOpen, 0x1400), "Adapter gone");
    EXPECT_EQ(WindowStatusBar::busText(ConnectionState::NodeConnected, 0x1800), "Bus open");
    EXPECT_EQ(WindowStatusBar::busText(ConnectionState::BusOpen, 0x0040), "Bus open (frames lost)");
    EXPECT_EQ(WindowStatusBar::busText(ConnectionState::BusOpen, 0x0002 | 0x0020), "Bus open (frames lost)");
}

// driverText takes the driver index. For 2 it builds the name from the bound config's Plugin and
// Interface options; 0 reads Simulator whatever the config says.
TEST_F(StatusBarTest, TheQtBridgeIsNamedWithPluginAndInterface)
{
    DriverConfig config;
    config.dongleLibrary = QStringLiteral("/opt/kestrel/lib/libkestrel_qtcan.so");
    config.options = {{"Plugin", "socketcan"}, {"Interface", "can1"}};
    DriverBinding::instance().setConfig(config);
    EXPECT_EQ(WindowStatusBar::driverText(0), "Simulator");
    EXPECT_EQ(WindowStatusBar::driverText(2), "Qt CAN socketcan can1");
}

// Node 4 is attached by hand with its own config rather than through attach. The diagnosis is run
// straight through its menu handler, and success must show in the status bar with no box.
TEST_F(StatusBarTest, ChangedNodeIdAndWrittenDiagnosisFileAreReported)
{
    writeSettings();
    ksim::TransmitterConfig config;
    config.kind = "5120";
    config.nodeId = 4;
    bus().attach(ksim::makeTransmitter(config));
    create();
    openAndConnect(4);
    ASSERT_EQ(window->connectionState(), ConnectionState::NodeConnected);

    QTemporaryDir dir;
    const QString path = dir.filePath("diag.txt");
    // Replaces the save dialog: both arguments are ignored and the temporary path is returned, so
    // the file is written inside dir and removed with it.
    window->saveFileHook = [&](const QString&, const QString&) { return path; };
    window->MainMenuHilfeDiagnoseClick();
    EXPECT_TRUE(prompt.boxes().empty()) << boxTexts().join('\n').toStdString();
    // The message shows the path with the platform's separators, so the expected text converts it
    // the same way.
    EXPECT_EQ(bar()->currentMessage(), "Diagnosis file written: " + QDir::toNativeSeparators(path));

    find<QSpinBox>("SpinEditNewNodeID")->setValue(16);
    prompt.answerOk(); // text 141
    find<QPushButton>("btnSaveDeviceSettings")->click();
    ASSERT_EQ(window->connectionState(), ConnectionState::BusOpen);
    // Saving a new node ID drops the window back to bus open, and the bar tells the operator to
    // connect again.
    EXPECT_EQ(bar()->currentMessage(), QString::fromUtf8("Node ID changed to 16 — press Connect"));
}

// At the window's default size a note (a file's path, a count of failed reads) is not cut: the
// connection fields step aside while it shows, and come back after. The outcome comes first; a
// path too long for the bar is shortened in its middle, whole in the tool tip.
TEST_F(StatusBarTest, ANoteKeepsItsOutcomeAtTheDefaultSize)
{
    writeSettings();
    create();
    const QString note = QStringLiteral("Diagnosis file written (17 of 257 reads failed)");
    const QString path = QStringLiteral("/home/operator/Documents/Service/Kunde Mustermann GmbH/Anlage Nord/"
                                        "Halle 3/Diagnosis 1234567.txt");
    // The path is long enough that it cannot fit the bar at the default size, which forces the
    // shortening checked below.
    window->showFileNote(note, path);
    for (const char* name : {"StatusDriver", "StatusBitrate", "StatusBus", "StatusNode"})
        EXPECT_FALSE(find<QLabel>(name)->isVisible()) << name;
    const QString shown = bar()->currentMessage();
    EXPECT_TRUE(shown.startsWith(note + ": /home/")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("/Diagnosis 1234567.txt")) << "the file's name whole: " << shown.toStdString();
    // U+2026 is the Unicode ellipsis, the mark left where the middle of the path was taken out.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << "shortened in its middle: " << shown.toStdString();
    // Measured with the bar's own font, with 16 pixels kept free at the bar's edge.
    EXPECT_LT(bar()->fontMetrics().horizontalAdvance(shown), bar()->width() - 16) << "cut at " << bar()->width();
    EXPECT_EQ(bar()->toolTip(), note + ": " + path);
    // Clearing the message is what brings the four fields back.
    bar()->clearMessage();
    for (const char* name : {"StatusDriver", "StatusBitrate", "StatusBus", "StatusNode"})
        EXPECT_TRUE(find<QLabel>(name)->isVisible()) << name;

    // A short path stays whole.
    window->showFileNote(QStringLiteral("Trace written"), QStringLiteral("/tmp/trace.log"));
    EXPECT_EQ(bar()->currentMessage(), "Trace written: /tmp/trace.log");
}

// Helpers for tests that work through key presses; key events reach widgets only through the focus
// of an active window.
class KeyboardTest : public UiFixture {
protected:
    void activate()
    {
        // qWaitForWindowActive waits until the window system has really activated the window,
        // since setActiveWindow alone may not take effect at once.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // CAN init, then the node ID typed into its field and Enter.
    void connectByEnter(const char* nodeId)
    {
        click("btnCAN_Init");
        auto* field = find<QSpinBox>("SpinEditNodeID");
        field->setFocus();
        // Selecting first lets the typed digits replace the current value instead of being added
        // to it.
        field->selectAll();
        QTest::keyClicks(field, nodeId);
        // Return, not Enter, is the key this path sends; the other tests use both.
        QTest::keyClick(field, Qt::Key_Return);
    }
};

// NodeID reading 7 shows the typed value was taken, not what the field held before.
TEST_F(KeyboardTest, EnterInTheNodeIdFieldConnectsToTheTypedNode)
{
    writeSettings();
    attach("5120", 7);
    create();
    activate();
    connectByEnter("7");
    EXPECT_EQ(window->connectionState(), ConnectionState::NodeConnected);
    EXPECT_EQ(window->dmu().NodeID, 7);

    // In state 2 the field is off and Enter there does nothing.
    QTest::keyClick(find<QSpinBox>("SpinEditNodeID"), Qt::Key_Enter);
    EXPECT_EQ(window->connectionState(), ConnectionState::NodeConnected);
}

// Enter on a focused button presses it, as in a dialog: CAN init, then Connect, which has the
// focus once the bus is open.
TEST_F(KeyboardTest, EnterOnAFocusedButtonPressesIt)
{
    writeSettings();
    attach("5120", 1);
    create();
    activate();
    find("btnCAN_Init")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(window->connectionState(), ConnectionState::BusOpen);
    EXPECT_EQ(QApplication::focusWidget(), find("btnNodeConnect"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
    EXPECT_EQ(window->connectionState(), ConnectionState::NodeConnected);
}

// The window starts with the focus on CAN init (the tool bar's buttons take none); Tab goes on to
// the bitrate it opens with.
TEST_F(KeyboardTest, TheStartFocusIsOnCanInitAndTabGoesToTheBitrate)
{
    writeSettings();
    create();
    activate();
    // No setFocus is called, so this is the window's own start focus.
    EXPECT_EQ(QApplication::focusWidget(), find("btnCAN_Init"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), find("cbBaudrate"));
}

// The visible tabs are collected first, because some tabs are hidden in this state. Ctrl+Tab from
// a button outside the tab widget must still switch tabs, and Ctrl+Shift+Backtab steps back.
TEST_F(KeyboardTest, CtrlTabStepsThroughTheVisibleTabs)
{
    writeSettings();
    attach("5120", 3);
    create();
    activate();
    openAndConnect(3);
    ASSERT_EQ(window->connectionState(), ConnectionState::NodeConnected);
    auto* pages = find<QTabWidget>("PageControl");
    QList<int> visible;
    for (int i = 0; i < pages->count(); ++i)
        if (pages->isTabVisible(i))
            visible << i;
    // At least two visible tabs are needed, or a step forward could not be told apart from staying
    // put.
    ASSERT_GE(visible.size(), 2);
    ASSERT_EQ(pages->currentIndex(), visible.first());

    find("btnNodeDisconnect")->setFocus(); // outside the tab control
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(pages->currentIndex(), visible[1]);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(pages->currentIndex(), visible.first());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    // One more step back from the first visible tab goes round to the last, skipping hidden ones.
    EXPECT_EQ(pages->currentIndex(), visible.last()) << "wraps to the last visible tab";
}

// Wherever the window puts the focus by itself (after Connect, after Ctrl+Tab, after a click on a
// tab) Enter and Space send nothing and quit nothing: not the tool bar's Exit, not an NMT command.
TEST_F(KeyboardTest, FocusTheWindowPlacesNeverFiresACommand)
{
    writeSettings("[Global]\nLanguage=1\nTimeout=20\nExpert=1\n");
    attach("5120", 3);
    create();
    activate();
    connectByEnter("3");
    ASSERT_EQ(window->connectionState(), ConnectionState::NodeConnected);
    // These tool bar buttons take no focus at all, so no key can ever reach them.
    for (const char* name : {"ExitSpeedButton", "SpeedButtonSearch", "sbtnMonitor"})
        EXPECT_EQ(find(name)->focusPolicy(), Qt::NoFocus) << name;

    auto pressKeys = [&](const std::string& where) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << where;
        // The focus widget itself must not be a button, since Enter or Space on a focused button
        // presses it.
        EXPECT_FALSE(qobject_cast<QAbstractButton*>(focus)) << where << ": " << focus->objectName().toStdString();
        // The log is cleared so that only frames caused by these three keys are counted.
        bus().clearLog();
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
            QTest::keyClick(QApplication::focusWidget(), key);
        int sent = 0;
        for (const auto& e : bus().log())
            sent += e.fromHost ? 1 : 0;
        EXPECT_EQ(sent, 0) << where << ": " << focus->objectName().toStdString();
        EXPECT_TRUE(prompt.boxes().empty()) << where;
        EXPECT_EQ(window->connectionState(), ConnectionState::NodeConnected) << where;
    };
    pressKeys("after Connect");

    auto* pages = find<QTabWidget>("PageControl");
    // Stepping count() times goes at least once round the visible tabs, checking the keys after
    // each step.
    for (int step = 0; step < pages->count(); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        pressKeys("Ctrl+Tab to " + pages->tabText(pages->currentIndex()).toStdString());
    }
    QTabBar* tabs = pages->tabBar();
    for (int i = 0; i < pages->count(); ++i) {
        // Hidden tabs cannot be clicked and clicking the current one changes nothing, so both are
        // skipped.
        if (!pages->isTabVisible(i) || i == pages->currentIndex())
            continue;
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
        ASSERT_EQ(pages->currentIndex(), i);
        pressKeys("click on " + pages->tabText(i).toStdString());
    }
}

// Every main button has a letter of its own, apart from the menus' and from each other, in
// both languages; the Help menu's entries too. F1 opens the manual.
TEST_F(KeyboardTest, MainButtonsHaveMnemonicsWithoutClashesAndF1OpensTheManual)
{
    auto letter = [](const QString& text) {
        const qsizetype at = text.indexOf('&');
        // The letter is the one after the first '&', lower-cased; a text with no '&', or ending in
        // it, gives a null QChar.
        return at >= 0 && at + 1 < text.size() ? text.at(at + 1).toLower() : QChar();
    };
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        writeSettings(QStringLiteral("[Global]\nLanguage=%1\n").arg(language));
        create();
        QString bar;
        for (const char* name : {"MainMenuFile", "MainMenuExtras", "MainMenuHelp", "btnCAN_Init", "btnCAN_Close",
                                 "btnNodeConnect", "btnNodeDisconnect"}) {
            QObject* o = window->findChild<QObject*>(name);
            ASSERT_NE(o, nullptr) << name;
            const QString text =
                qobject_cast<QMenu*>(o) ? static_cast<QMenu*>(o)->title() : static_cast<QAbstractButton*>(o)->text();
            const QChar c = letter(text);
            // A null letter means the menu or button has no mnemonic at all.
            EXPECT_FALSE(c.isNull()) << name << " " << text.toStdString();
            // bar gathers the letters of the three menus and four buttons in one string, so each
            // must differ from all those before it.
            EXPECT_FALSE(bar.contains(c)) << name << " " << text.toStdString();
            bar += c;
        }
        QString help;
        for (QAction* action : find<QMenu>("MainMenuHelp")->actions()) {
            if (action->isSeparator())
                continue;
            const QChar c = letter(action->text());
            // Help entries are compared with each other only, not with the buttons.
            EXPECT_FALSE(help.contains(c)) << action->text().toStdString();
            help += c;
        }
        // Dropped so that the next language gets a new window built from its own settings.
        window.reset();
    }
    create();
    activate();
    QUrl opened;
    // Records the URL instead of opening it and reports success, so no browser starts.
    window->openUrlHook = [&](const QUrl& url) {
        opened = url;
        return true;
    };
    prompt.answerOk(); // the manual is not built in every test run: then the box says where it looked
    QTest::keyClick(window.get(), Qt::Key_F1);
    // Either outcome passes: the manual opened, or exactly one box said where it was looked for.
    EXPECT_TRUE(!opened.isEmpty() || prompt.boxes().size() == 1u);
    if (!opened.isEmpty())
        prompt.clear();
}

// Size, position and maximised state are the operator's from one start to the next; the first
// start has the window's own size.
TEST_F(KeyboardTest, TheWindowKeepsItsPlaceBetweenStarts)
{
    writeSettings();
    create();
    // 730 by 500 is the size of the first start, before any geometry has been stored.
    EXPECT_EQ(window->size(), QSize(730, 500));
    window->setGeometry(QRect(40, 50, 900, 640));
    // Closing asks for confirmation; Yes lets close() go through, and the geometry is stored on
    // the way out.
    prompt.answer(UserPrompt::Answer::Yes); // Exit?
    ASSERT_TRUE(window->close());
    window.reset();
    create();
    EXPECT_EQ(window->geometry(), QRect(40, 50, 900, 640));
    EXPECT_FALSE(window->isMaximized());

    window->showMaximized();
    prompt.answer(UserPrompt::Answer::Yes);
    ASSERT_TRUE(window->close());
    window.reset();
    create();
    // The maximised state is stored as well, and the new window starts maximised.
    EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
    window->showNormal();
    // showNormal returns to the stored 900 by 640, not to the first-start size.
    EXPECT_EQ(window->size(), QSize(900, 640)) << "the size it had before it was maximised";
}

// runGuarded puts the wait cursor over the handler, and BusyCursor::Pause shows the arrow within
// its scope and the wait cursor again after it. The exception that escapes the handler becomes
// exactly one box.
TEST(BusyCursorTest, HandlersRunUnderTheWaitCursorAndBoxesPauseIt)
{
    ScriptedPrompt prompt;
    // -1 stands for no override cursor at all, so the recorded list can tell an arrow override
    // from none.
    auto shape = [] { return QGuiApplication::overrideCursor() ? QGuiApplication::overrideCursor()->shape() : -1; };
    std::vector<int> seen;
    prompt.answerOk();
    // Records the cursor at the moment the box is shown, which yields the last entry of seen.
    prompt.onBox = [&](const auto&) { seen.push_back(shape()); };
    runGuarded(prompt, [&] {
        seen.push_back(shape());
        {
            BusyCursor::Pause pause;
            seen.push_back(shape());
        }
        seen.push_back(shape());
        throw eKestrel(QStringLiteral("lost"));
    });
    EXPECT_EQ(seen, (std::vector<int>{Qt::WaitCursor, Qt::ArrowCursor, Qt::WaitCursor, -1}))
        << "the error box comes after the wait cursor is gone";
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "an error leaves no wait cursor behind";
    ASSERT_EQ(prompt.boxes().size(), 1u);

    // With no wait cursor in place, a Pause sets no override either.
    BusyCursor::Pause idle; // no wait cursor: nothing to pause
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace

namespace {

// Layout checks on the main window, whose sizes are measured only after pending layouts have run.
class WindowLayoutTest : public UiFixture {
protected:
    // Where the node bar sits in the right panel, and how tall it is.
    QRect nodeBar()
    {
        QWidget* right = find("sbRight");
        // Runs the right panel's layout now, so the geometry is current without waiting for the
        // event loop.
        right->layout()->activate();
        return find("PanelNode")->geometry();
    }
};

// The node bar's rectangle is taken with the bus open and again after connecting; equal rectangles
// mean that nothing shown on connect moves or resizes it.
TEST_F(WindowLayoutTest, NodeBarDoesNotMoveOnConnect)
{
    writeSettings();
    attach("5120", 3);
    create();
    click("btnCAN_Init");
    const QRect open = nodeBar();
    window->setNodeIdField(3);
    click("btnNodeConnect");
    ASSERT_EQ(window->connectionState(), ConnectionState::NodeConnected);
    EXPECT_EQ(nodeBar(), open);
}

// InitStrings after switching to language 0 renews the texts in the same window, and the device
// information page must follow. The serial number is accepted either way it is written.
TEST_F(WindowLayoutTest, DeviceInformationFollowsALanguageSwitch)
{
    writeSettings();
    attach("5120", 3);
    create();
    openAndConnect(3);
    ASSERT_EQ(window->connectionState(), ConnectionState::NodeConnected);
    auto text = [this] { return window->deviceInformationPage().deviceInformationText(); };
    EXPECT_TRUE(text().contains("Pressure range")) << text().toStdString();
    TResourceHandler::instance().LanguageIndex = 0;
    window->InitStrings();
    EXPECT_TRUE(text().contains("Druckbereich")) << text().toStdString();
    EXPECT_TRUE(text().contains("S# :1234567") || text().contains("1234567"));
}

} // namespace

namespace {

// For each edition the window is built from scratch with a K-6X node. It must start at least as
// wide as the left panel plus the tab bar's preferred width, as far as the screen allows. After
// connecting, no tab bar scroll arrow may show.
TEST_F(WindowLayoutTest, DefaultWidthShowsEveryTabOfTheEdition)
{
    for (const char* edition : {"KundenSW=1\nBootloader=1", "Bootloader=1"}) {
        SCOPED_TRACE(edition);
        window.reset();
        bus().close();
        bus().detachAll();
        DriverBinding::instance().release();
        writeSettings(QStringLiteral("[Global]\nLanguage=0\nTimeout=20\n%1\n").arg(edition));
        attach("K-6X", 3);
        create();
        auto* pages = find<QTabWidget>("PageControl");
        // The preferred width of the tab bar is read before connecting, while the pages the
        // edition hides are already left out.
        const int needed = find("sbLeft")->width() + pages->tabBar()->sizeHint().width();
        EXPECT_GE(window->width(), qMin(needed, window->screen()->availableGeometry().width()))
            << "wide enough from the start, as far as the screen allows";
        openAndConnect(3);
        ASSERT_EQ(window->connectionState(), ConnectionState::NodeConnected);
        // Layouts and events are run before the arrows are looked at, so their visibility reflects
        // the connected page set.
        window->layout()->activate();
        find("sbRight")->layout()->activate();
        QCoreApplication::processEvents();
        if (needed > window->screen()->availableGeometry().width())
            continue; // a screen too narrow for the captions leaves the arrows as the way to them
        // The scroll arrows are QToolButton children of the tab bar, and requiring them to exist
        // keeps the check from passing on a bar without any.
        const auto arrows = pages->tabBar()->findChildren<QToolButton*>();
        ASSERT_FALSE(arrows.isEmpty());
        for (QToolButton* arrow : arrows)
            EXPECT_FALSE(arrow->isVisible()) << "no scroll arrows";
    }
}

} // namespace

namespace {

// The window the operator sees first is the one he keeps: pages that appear on connect,
// and pages the edition hides, must not make it grow.
TEST_F(WindowLayoutTest, WindowKeepsItsSizeFromBusClosedToConnected)
{
    // Every edition in both languages: under 1000 pixels wide when the bus is closed, and the same
    // size when the bus opens, after connecting and with each visible tab shown.
    for (const char* edition : {"", "KundenSW=1", "DKDLabor=1", "Bootloader=1"}) {
        for (int language : {0, 1}) {
            SCOPED_TRACE(QStringLiteral("%1 language %2").arg(QLatin1String(edition)).arg(language).toStdString());
            window.reset();
            bus().close();
            bus().detachAll();
            DriverBinding::instance().release();
            writeSettings(QStringLiteral("[Global]\nLanguage=%1\nTimeout=20\n%2\n").arg(language).arg(QLatin1String(edition)));
            attach("NA1X", 2);
            create();
            // Lets resizes posted during construction happen before the size is taken.
            QCoreApplication::processEvents();
            const QSize closed = window->size();
            EXPECT_LT(closed.width(), 1000) << "no hidden page widens the window";
            click("btnCAN_Init");
            QCoreApplication::processEvents();
            EXPECT_EQ(window->size(), closed);
            openAndConnect(2);
            ASSERT_EQ(window->connectionState(), ConnectionState::NodeConnected);
            auto* pages = find<QTabWidget>("PageControl");
            for (int i = 0; i < pages->count(); ++i) {
                if (!pages->isTabVisible(i))
                    continue;
                pages->setCurrentIndex(i);
                QCoreApplication::processEvents();
                EXPECT_EQ(window->size(), closed) << pages->widget(i)->objectName().toStdString();
            }
        }
    }
}

// Expert=1 adds the development page. From normal size that page must not grow the window, and all
// seven tabs of its tool tab bar must lie fully inside the bar.
TEST_F(WindowLayoutTest, DevelopmentEditionOutOfMaximisedShowsEveryToolTab)
{
    writeSettings(QStringLiteral("[Global]\nLanguage=0\nTimeout=20\nExpert=1\n"));
    attach("5120", 1);
    create();
    window->showNormal();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    const QSize normal = window->size();
    openAndConnect(1);
    ASSERT_EQ(window->connectionState(), ConnectionState::NodeConnected);
    auto* pages = find<QTabWidget>("PageControl");
    pages->setCurrentWidget(find("tabEntwicklung"));
    QCoreApplication::processEvents();
    const QSize available = window->screen()->availableGeometry().size();
    // The size is compared only when the normal window is smaller than the available screen in
    // both directions.
    if (normal.height() < available.height() && normal.width() < available.width()) {
        EXPECT_EQ(window->size(), normal) << "the normal size already fits the development page";
    }
    QTabBar* tools = find<QTabWidget>("PageControlEntwicklung")->tabBar();
    ASSERT_EQ(tools->count(), 7);
    for (int i = 0; i < tools->count(); ++i)
        EXPECT_TRUE(tools->rect().contains(tools->tabRect(i))) << tools->tabText(i).toStdString();
}

} // namespace
