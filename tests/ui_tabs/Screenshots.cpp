// Renders the operator tabs and the dialogs offscreen on a simulated bus and saves
// them as PNG files, for looking at the layout:  ui_tabs_screenshots [OUTPUT_DIR] [de]
// With "windows" instead of the language: the main window matrix (WindowMatrix.h) on a
// 1920x1080 screen.
#include "TabsFixture.h"
#include "WindowMatrix.h"

#include "app/ResourceHandler.h"
#include "factory/FactoryCalibration.h"
#include "ui/AdjustmentPage.h"
#include "ui/BootloaderToolsTab.h"
#include "ui/CalibrationDialog.h"
#include "ui/DevelopmentPage.h"
#include "ui/DeviceSettingsPage.h"
#include "ui/DiversesTab.h"
#include "ui/EeWriteMultipleGroup.h"
#include "ui/Eeprom2Tab.h"
#include "ui/EepromTab.h"
#include "ui/FactoryCalibrationDialog.h"
#include "ui/FactoryCalibrationPage.h"
#include "ui/FirmwarePage.h"
#include "ui/FrameTraceView.h"
#include "ui/LimitCounterPage.h"
#include "ui/LiveReadingBar.h"
#include "ui/LssTab.h"
#include "ui/NmtStorePage.h"
#include "ui/OdScanTab.h"
#include "ui/RecorderTab.h"
#include "ui/SearchDialog.h"
#include "ui/SimulatedBenchDialog.h"
#include "ui/WindowStatusBar.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

namespace {

// Prints the widget's least size, then grows the widget to at least its size hint. It shows the
// widget, runs pending events so that layout and painting settle, grabs it into a PNG under dir
// and prints the path.
void save(QWidget& w, const QString& dir, const QString& name)
{
    // The least size is printed before the resize, so the log shows the smallest size the layout
    // allows, not the size of the shot.
    QTextStream(stdout) << name << " least size " << w.minimumSizeHint().width() << 'x'
                        << w.minimumSizeHint().height() << '\n';
    // expandedTo takes the larger value of each dimension. For example, a 900x300 widget with a
    // 700x400 hint is shot at 900x400.
    w.resize(w.size().expandedTo(w.sizeHint()));
    w.show();
    QApplication::processEvents();
    const QString path = QDir(dir).filePath(name);
    w.grab().save(path);
    QTextStream(stdout) << path << '\n';
}

} // namespace

int main(int argc, char** argv)
{
    // Points Qt's per-user data paths at a temporary folder, which is removed when main returns.
    // The folder also holds the screen file and the factory forms' data.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    // argv[2] selects the mode: "windows" shoots the window matrix, "de" shoots in German, and
    // anything else or nothing shoots in English.
    const bool windows = argc > 2 && QByteArray(argv[2]) == "windows";
    // The screen file is written only when the offscreen platform will be used, either because no
    // platform is set or because plain "offscreen" is named. Any other platform is left alone.
    if (windows && (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || qgetenv("QT_QPA_PLATFORM") == "offscreen")) {
        // A full HD screen, so that maximised means 1920x1080.
        const QString screen = QDir(data.path()).filePath(QStringLiteral("screen.json"));
        QFile file(screen);
        file.open(QIODevice::WriteOnly);
        // One 1920x1080 screen at 96 dpi with a device pixel ratio of 1, so the pixel sizes in the
        // shots equal the logical sizes.
        file.write(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1920, "height": 1080,
                       "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        file.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screen.toLocal8Bit());
    }
    // This must happen before the QApplication is built, since the platform plugin is chosen in
    // its constructor.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/tabs-screens");
    // The window matrix needs neither the simulator nor the language set-up below, so it returns
    // before them.
    if (windows) {
        QDir().mkpath(out);
        shootWindowMatrix(out);
        return 0;
    }
    const bool german = argc > 2 && QByteArray(argv[2]) == "de";
    QDir().mkpath(out);
    // Index 0 is German and index 1 English, matching the default locale set next. Both are set
    // before any page below is constructed.
    TResourceHandler::instance().LanguageIndex = german ? 0 : 1;
    QLocale::setDefault(german ? QLocale(QLocale::German, QLocale::Germany) : QLocale(QLocale::English, QLocale::UnitedStates));
    const QString lang = german ? QStringLiteral("-de") : QStringLiteral("-en");

    // Routes the driver to the built-in simulator. With auto-populate off, only the two nodes
    // attached below are on the bus. The bus stays deterministic until the firmware section turns
    // that off for a timed transfer.
    registerBuiltinSimulator();
    DriverConfig config;
    config.usbLibrary = DriverConfig::BuiltinSimulator;
    DriverBinding::instance().setConfig(config);
    ksim::setAutoPopulate(false);
    ksim::SimBus& bus = ksim::globalBus();
    bus.setDeterministic(true);
    tCANopenPEAK channel;
    channel.InitCAN(3, 0, 0, 0);
    // This NMTX node keeps its configured default id, which the ConnectNode(1) calls below reach.
    // The K5120 is set to id 12 instead.
    ksim::TransmitterConfig na1;
    na1.kind = "NA1X";
    na1.version = "02.00";
    // A shared pointer is kept so that later steps can set the pressure this node reports.
    auto na1Node = std::make_shared<ksim::TransmitterNode>(na1);
    bus.attach(na1Node);
    ksim::TransmitterConfig k5120;
    k5120.kind = "5120";
    k5120.nodeId = 12;
    k5120.ostel = true;
    bus.attach(std::make_shared<ksim::TransmitterNode>(k5120));

    tCANopenDMU dmu;
    // A small SDO timeout keeps the refused read in the trace, and any other failing reads, from
    // slowing the run.
    dmu.SDOTimeout = 20;
    // The forms get the silent prompt. The context gets a scripted prompt that nothing here
    // scripts.
    SilentPrompt silent;
    ScriptedPrompt unused;
    FakeContext ctx(dmu, channel, unused);
    ctx.customer = true;
    ctx.expert = true;
    quint32 status = 0;
    // Connects to node 1 before any page is built, so that the pages find a connected transmitter.
    dmu.ConnectNode(1, status, nullptr);
    {
        // The monitor pane's frame trace after a connection, a read the node refuses and a reset.
        FrameTraceView trace(silent);
        // The trace view exists before these three requests, so it records their frames for the
        // refresh below.
        dmu.ConnectNode(1, status, nullptr);
        quint32 value = 0;
        dmu.SDORead(0x5FFF, 0, value, status);
        dmu.NMTResetNode();
        trace.resize(900, 300);
        trace.refresh();
        save(trace, out, QStringLiteral("FrameTraceView") + lang + QStringLiteral(".png"));
    }

    {
        // The status bar at the window's start width: a long run with its Stop, then a note
        // about a file in a deep folder.
        WindowStatusBar bar;
        // Only the height comes from the hint. save keeps the 730 width unless the hint is wider.
        bar.resize(730, bar.sizeHint().height());
        bar.showConnection(ConnectionState::NodeConnected, 0, QStringLiteral("250 kbit/s"),
                           QStringLiteral("Node 1: N-A1"));
        // The run gets a no-op stop callback, and its progress is 35 of 256.
        bar.showRun(german ? QStringLiteral("EEPROM lesen") : QStringLiteral("EEPROM read"), [] {});
        bar.showRunProgress(35, 256);
        save(bar, out, QStringLiteral("StatusBar-run") + lang + QStringLiteral(".png"));
        // The run is hidden before the note, so the second shot shows only the note and its deep
        // path.
        bar.hideRun();
        bar.showNote(
            german ? QStringLiteral("Diagnosedatei geschrieben (261 von 261 Lesezugriffen fehlgeschlagen)")
                   : QStringLiteral("Diagnosis file written (261 of 261 reads failed)"),
            QStringLiteral("/home/service/Dokumente/Kunden/Mustermann GmbH/Anlage Nord/Halle 3/Diagnosis 1234567.txt"));
        save(bar, out, QStringLiteral("StatusBar-note") + lang + QStringLiteral(".png"));
    }

    AdjustmentPage adjustment(ctx);
    adjustment.nodeConnected();
    save(adjustment, out, QStringLiteral("tabCalibration-scaling") + lang + QStringLiteral(".png"));
    // Checking item 0 switches the calibration method, so the same page is shot a second time in
    // that state.
    adjustment.findChild<QRadioButton*>(QStringLiteral("RadioGroupCaliMethodItem0"))->setChecked(true);
    save(adjustment, out, QStringLiteral("tabCalibration-offset") + lang + QStringLiteral(".png"));

    DeviceSettingsPage settings(ctx);
    settings.nodeConnected();
    save(settings, out, QStringLiteral("tabDeviceSettings") + lang + QStringLiteral(".png"));
    NmtStorePage nmt(ctx);
    // This page is shot without nodeConnected, unlike its neighbours.
    save(nmt, out, QStringLiteral("tabNMTStore") + lang + QStringLiteral(".png"));
    LimitCounterPage kord(ctx);
    kord.nodeConnected();
    save(kord, out, QStringLiteral("tabKord") + lang + QStringLiteral(".png"));

    TCalibrationForm form(silent);
    // The form is prepared against the connected transmitter before it is shown, so that its first
    // showing can start point 1.
    form.prepare(dmu);
    na1Node->setAppliedPressure(na1.rangeStart); // as point 1 asks
    form.show(); // its first showing starts point 1, whose live reading shows the pressure
    form.liveReading().refresh();
    save(form, out, QStringLiteral("TCalibrationForm") + lang + QStringLiteral(".png"));

    TFormSlaveSuchen search(silent);
    search.prepare(dmu);
    search.SpeedButtonStartSearchClick(); // the search settings fall back to 1..127
    save(search, out, QStringLiteral("TFormSlaveSuchen") + lang + QStringLiteral(".png"));

    // Development tabs: the EEPROM editor on the N-A1, the others on the K5120.
    dmu.ConnectNode(1, status, nullptr); // the node search above left no node behind
    EepromTab eeprom(ctx);
    // Reading the EEPROM first fills the grid. Choosing a customer and a cell then gives the shot
    // a selection to show.
    eeprom.btnEEReadClick();
    eeprom.findChild<QComboBox*>(QStringLiteral("ComboBoxKunde"))->setCurrentIndex(2);
    eeprom.StringGridEEPROMSelectCell(2, 1);
    save(eeprom, out, QStringLiteral("TabSheetEEPROM") + lang + QStringLiteral(".png"));
    // The remaining development tabs talk to the K5120 at node 12.
    dmu.ConnectNode(12, status, nullptr);
    Eeprom2Tab eeprom2(ctx);
    eeprom2.ButtonShowClick();
    save(eeprom2, out, QStringLiteral("TabSheetEEPROM2") + lang + QStringLiteral(".png"));
    OdScanTab scan(ctx);
    // Only the cbOD1xxx range is checked, which keeps the scan short.
    scan.findChild<QCheckBox*>(QStringLiteral("cbOD1xxx"))->setChecked(true);
    scan.btnODScanStartClick();
    save(scan, out, QStringLiteral("tabODScan") + lang + QStringLiteral(".png"));
    // The memo is only the group's output target and is never shot.
    QPlainTextEdit memoTest;
    EeWriteMultipleGroup writeMultiple(ctx, &memoTest);
    save(writeMultiple, out, QStringLiteral("GroupBoxEEWriteMultiple") + lang + QStringLiteral(".png"));
    FactoryCalibrationPage service(ctx);
    save(service, out, QStringLiteral("tabService") + lang + QStringLiteral(".png"));
    dmu.ConnectNode(1, status, nullptr); // the search left the transmitter object without a node
    {
        TFactoryCalibrationForm factory(silent);
        factory.prepare(dmu, data.path());
        // With both waits at zero, each confirm advances at once.
        factory.procedure().link.applyWaitMs = 0;
        factory.procedure().link.cancelWaitMs = 0;
        auto* confirm = factory.findChild<QPushButton*>(QStringLiteral("btnConfirm"));
        // Steps 0 to 4 are shot, and each confirm but the last moves on. Steps 1 and 3 set the
        // range start, step 2 the range end, and steps 0 and 4 leave the pressure as it was.
        for (int step = 0; step <= 4; ++step) {
            // The simulated bench applies what each step asks for; the live reading shows it.
            if (step >= 1 && step <= 3)
                na1Node->setAppliedPressure(step == 2 ? na1.rangeEnd : na1.rangeStart);
            factory.liveReading().refresh();
            save(factory, out, QStringLiteral("TFactoryCalibrationForm-step%1").arg(step) + lang + QStringLiteral(".png"));
            if (step < 4)
                confirm->click();
        }
        // The restore state is shot after the fifth step, on the same form.
        factory.ButtonRestoreClick();
        save(factory, out, QStringLiteral("TFactoryCalibrationForm-restore") + lang + QStringLiteral(".png"));
    }
    {
        // A step while it waits for the transmitter after its reset: the hint counts down.
        struct RepaintingPrompt : SilentPrompt {
            // Pumping events while the procedure waits lets timers fire and the form repaint
            // during that wait.
            void processPendingMessages() override { QCoreApplication::processEvents(); }
        } repainting;
        TFactoryCalibrationForm factory(repainting);
        factory.prepare(dmu, data.path());
        factory.resize(factory.size().expandedTo(factory.sizeHint()));
        factory.show(); // its first showing starts at step 0
        QApplication::processEvents();
        // With a 900 ms apply wait, the third confirm below is still waiting when the 500 ms timer
        // fires, so the shot catches the countdown.
        factory.procedure().link.applyWaitMs = 900;
        factory.procedure().link.cancelWaitMs = 0;
        auto* confirm = factory.findChild<QPushButton*>(QStringLiteral("btnConfirm"));
        confirm->click();
        na1Node->setAppliedPressure(na1.rangeStart);
        confirm->click();
        na1Node->setAppliedPressure(na1.rangeEnd);
        factory.liveReading().refresh();
        // This fires only because the prompt's processPendingMessages runs the event loop during
        // the wait started by the click below.
        QTimer::singleShot(500, &factory, [&] {
            save(factory, out, QStringLiteral("TFactoryCalibrationForm-waiting") + lang + QStringLiteral(".png"));
        });
        confirm->click();
    }
    // Switches to the K5120 so that its first factory step is shot as well.
    dmu.ConnectNode(12, status, nullptr);
    {
        TFactoryCalibrationForm factory(silent);
        factory.prepare(dmu, data.path());
        save(factory, out, QStringLiteral("TFactoryCalibrationForm-K5120-step0") + lang + QStringLiteral(".png"));
    }
    SimulatedBenchDialog bench;
    save(bench, out, QStringLiteral("SimulatedBenchDialog") + lang + QStringLiteral(".png"));
    // Development page: each tab of its own in the page, at the main window's size.
    dmu.ConnectNode(12, status, nullptr); // the search left no node behind
    DevelopmentPage development(ctx);
    development.nodeConnected();
    // The page is resized before the clicks, so their results are laid out at the size that is
    // shot.
    development.resize(570, 420);
    DiversesTab* diverses = development.diverses();
    // The clicks and entries fill the tab's read, test, status, conversion and raw-frame fields,
    // so the shot shows them in use.
    diverses->findChild<QPushButton*>(QStringLiteral("btnSDOread"))->click();
    diverses->findChild<QPushButton*>(QStringLiteral("PanelOstelTest"))->click();
    diverses->findChild<QPushButton*>(QStringLiteral("ButtonCANStatus"))->click();
    diverses->findChild<QLineEdit*>(QStringLiteral("edConvertFloatHex"))->setText(QStringLiteral("40490FDB"));
    diverses->findChild<QPushButton*>(QStringLiteral("btnConvertToDez"))->click();
    diverses->findChild<QComboBox*>(QStringLiteral("ComboBoxDLC"))->setCurrentIndex(8);
    diverses->findChild<QLineEdit*>(QStringLiteral("edIdentifier"))->setText(QStringLiteral("7E5"));
    save(development, out, QStringLiteral("tabEntwicklung-Diverses") + lang + QStringLiteral(".png"));

    development.pageControl()->setCurrentWidget(development.recorder());
    RecorderTab* recorder = development.recorder();
    // Samples half a second apart, as the tab's default interval takes them.
    const QDateTime start = QDateTime::currentDateTime();
    int tick = 0;
    // The clock is captured by reference and advances 500 ms per sample, so 40 samples span 19.5 s
    // from start.
    recorder->clock = [&start, &tick] { return start.addMSecs(500 * tick++); };
    for (int i = 0; i < 40; ++i)
        recorder->TimerSchreiberTimer();
    save(development, out, QStringLiteral("tabEntwicklung-Schreiber") + lang + QStringLiteral(".png"));
    // Index 1 is the table tab, the one the recorder tests switch to.
    recorder->findChild<QTabWidget*>(QStringLiteral("PageControlSchreiber"))->setCurrentIndex(1);
    save(development, out, QStringLiteral("tabEntwicklung-Schreiber-Tabelle") + lang + QStringLiteral(".png"));

    development.pageControl()->setCurrentWidget(development.lss());
    development.lss()->ButtonLSSIdentityReadClick();
    save(development, out, QStringLiteral("tabEntwicklung-LSS") + lang + QStringLiteral(".png"));
    // The firmware tabs during and after an update of the transmitter at node 1, on the
    // timed bus so that the bars move as they do for the operator.
    {
        QTemporaryDir files;
        // A short Intel HEX image in a temporary folder. The firmware page loads it through the
        // open-file answer set below.
        const QString hex = QDir(files.path()).filePath(QStringLiteral("kestrel-fw-02.10.hex"));
        QFile file(hex);
        file.open(QIODevice::WriteOnly);
        file.write(":020000040000FA\r\n:020000001DEFF2\r\n:090200004B46572D30322E3130EF\r\n:00000001FF\r\n");
        file.close();
        dmu.ConnectNode(1, status, nullptr); // the search left no node chosen
        BootloaderToolsTab tools(ctx);
        FirmwarePage firmware(ctx);
        tools.resize(760, 560);
        firmware.resize(640, 400);
        ctx.openFileAnswer = hex;
        firmware.btnLoadHexFileClick();
        // Switching the bus to timed mode lets the transfer report its progress over time instead
        // of all at once.
        bus.setDeterministic(false);
        bool grabbed = false;
        // The first report at or past 0x3000 shoots both tabs in the middle of the update. The
        // grabbed flag keeps later reports from shooting again.
        QObject::connect(&ctx.firmware, &FirmwareImages::progressChanged, [&](int position) {
            if (grabbed || position < 0x3000)
                return;
            grabbed = true;
            save(tools, out, QStringLiteral("TabSheetBootloader-during") + lang + QStringLiteral(".png"));
            save(firmware, out, QStringLiteral("tabBootloader-during") + lang + QStringLiteral(".png"));
        });
        // The after shots are taken once this call returns.
        firmware.btnProgrammierenClick();
        save(tools, out, QStringLiteral("TabSheetBootloader-after") + lang + QStringLiteral(".png"));
        save(firmware, out, QStringLiteral("tabBootloader-after") + lang + QStringLiteral(".png"));
        // The bus is made deterministic again after the transfer.
        bus.setDeterministic(true);
    }

    channel.CloseCAN();
    // The pages in the main window of the editions that have them, for the manual.
    const int language = german ? 0 : 1;
    // Each main-window shot gets a settings line that turns on one edition, plus the object name
    // of the tab to open. These are the same names the page shots above use in their file names.
    shootWindow(QDir(out).filePath(QStringLiteral("main-labor-service") + lang + QStringLiteral(".png")), "DKDLabor=1\n",
                language, 12, QStringLiteral("tabService"));
    shootWindow(QDir(out).filePath(QStringLiteral("main-development") + lang + QStringLiteral(".png")), "Expert=1\n", language,
                12, QStringLiteral("tabEntwicklung"));
    shootWindow(QDir(out).filePath(QStringLiteral("main-firmware") + lang + QStringLiteral(".png")), "Bootloader=1\n", language,
                12, QStringLiteral("tabBootloader"));
    // Every shot above goes to out. Only the window-matrix mode returns earlier.
    return 0;
}
