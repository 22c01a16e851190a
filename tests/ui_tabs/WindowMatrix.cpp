/*
 * Renders the main window to PNG files across editions, languages and window sizes on the built-in
 * simulator. shootWindowMatrix binds both driver libraries to the simulator, then for each edition
 * and language writes the settings, builds a window, steps it through bus closed, bus open and
 * node connected with a grab at each, then grabs each visible tab; the expert edition also gets
 * the recorder and frame trace shots. shootWindow grabs one window on one page. LoggingPrompt
 * prints and answers boxes so no run blocks, and each grab settles events and layout first and
 * prints the path and size.
 */
#include "WindowMatrix.h"

#include "BuiltinSimTable.h"
#include "BusSetup.h"
#include "SimBus.h"
#include "app/Pathes.h"
#include "app/ResourceHandler.h"
#include "app/Settings.h"
#include "can/DriverBinding.h"
#include "common/UserPrompt.h"
#include "ui/DevelopmentPage.h"
#include "ui/DeviceInformationPage.h"
#include "ui/FrameTraceView.h"
#include "ui/MainWindow.h"
#include "ui/RecorderTab.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLayout>
#include <QLocale>
#include <QSplitter>
#include <QTabWidget>
#include <QTextStream>
#include <cstdio>

namespace {

// Boxes are written out, never waited for.
class LoggingPrompt : public UserPrompt {
public:
    Answer show(Kind, Buttons buttons, const QString& text) override
    {
        std::fprintf(stderr, "box: %s\n", qPrintable(text));
        // Questions with Yes among their buttons get Yes, everything else Ok, so every run goes on
        // without an operator.
        return (buttons == Buttons::YesNo || buttons == Buttons::YesCancel) ? Answer::Yes : Answer::Ok;
    }
    void processPendingMessages() override { QCoreApplication::processEvents(); }
};

struct Edition {
    const char* name;
    const char* keys;
};

// Each edition is the settings keys appended to the file; the normal edition adds none.
constexpr Edition kEditions[] = {
    {"normal", ""},
    {"kunden", "KundenSW=1\n"},
    {"labor", "DKDLabor=1\n"},
    {"development", "Expert=1\n"},
    {"bootloader", "Bootloader=1\n"},
};

void writeSettings(const char* keys, int language)
{
    const QString path = Settings::filePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Truncate replaces any earlier edition's keys; the keys string brings its own newlines and is
    // appended after the fixed ones.
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QStringLiteral("[Global]\nLanguage=%1\nTimeout=50\n%2").arg(language).arg(QLatin1String(keys)).toUtf8());
}

void settle(QWidget& w)
{
    // Three rounds of events, then an explicit layout activation, then one more round so the
    // geometry it sets is painted before the grab.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    if (w.layout())
        w.layout()->activate();
    QApplication::processEvents();
}

void grab(QWidget& w, const QString& path)
{
    settle(w);
    w.grab().save(path);
    QTextStream(stdout) << path << ' ' << w.width() << 'x' << w.height() << '\n';
}

void setState(TMainWindowForm& window, int state, int nodeId = 1)
{
    // Only moves forward: state 0 does nothing, 1 opens the bus, 2 also connects and reads a
    // pressure. Each step checks the current state, so from BusClosed a request for 2 opens the
    // bus and then connects, and a repeat call is a no-op.
    if (state >= 1 && window.connectionState() == ConnectionState::BusClosed)
        window.btnCAN_InitClick();
    if (state == 2 && window.connectionState() == ConnectionState::BusOpen) {
        window.setNodeIdField(nodeId);
        window.btnNodeConnectClick();
        window.deviceInformationPage().btnReadPressureValueClick();
    }
}

// The development window connected to node 1: the recorder after a minute at 500 ms (its time
// axis), and the frame trace in the monitor pane dragged to half the window's height.
void shootDevelopmentTools(TMainWindowForm& window, const QString& out, const QString& lang)
{
    // After the node-2 tab shots the window may be on another node, so it is reconnected to node 1
    // first.
    if (window.connectionState() != ConnectionState::NodeConnected || window.dmu().NodeID != 1) {
        window.btnNodeDisconnectClick();
        setState(window, 2, 1);
    }
    DevelopmentPage& development = window.developmentPage();
    window.findChild<QTabWidget*>(QStringLiteral("PageControl"))->setCurrentWidget(&development);
    RecorderTab* recorder = development.recorder();
    development.pageControl()->setCurrentWidget(recorder);
    const QDateTime start = QDateTime::currentDateTime();
    int tick = 0;
    // Each call returns start plus 500 ms times a counter, so the 120 timer ticks below span 60000
    // ms, one minute of axis.
    recorder->clock = [&start, &tick] { return start.addMSecs(500 * tick++); };
    for (int i = 0; i < 120; ++i)
        recorder->TimerSchreiberTimer();
    grab(window, QDir(out).filePath(QStringLiteral("window-development-recorder-%1.png").arg(lang)));

    window.findChild<QAction*>(QStringLiteral("MainMenuViewMonitor"))->setChecked(true);
    window.findChild<QTabWidget*>(QStringLiteral("tabsMonitor"))->setCurrentWidget(&window.frameTraceView());
    auto* splitter = window.findChild<QSplitter*>(QStringLiteral("splHorizontal"));
    settle(window);
    // Half the space left beside the handle goes to each pane, the odd pixel to the second.
    const int total = splitter->height() - splitter->handleWidth();
    splitter->setSizes({total / 2, total - total / 2});
    window.frameTraceView().refresh();
    grab(window, QDir(out).filePath(QStringLiteral("window-development-trace-%1.png").arg(lang)));
    window.findChild<QAction*>(QStringLiteral("MainMenuViewMonitor"))->setChecked(false);
}

} // namespace

void shootWindow(const QString& path, const char* editionKeys, int language, int nodeId, const QString& page)
{
    LoggingPrompt prompt;
    tPathes::instance().SetMakerFolder(TResourceHandler::StoredText(9999)); // where the window reads its settings
    writeSettings(editionKeys, language);
    TMainWindowForm window(prompt);
    window.show();
    window.showNormal();
    setState(window, 2, nodeId);
    auto* pages = window.findChild<QTabWidget*>(QStringLiteral("PageControl"));
    // The page is searched by object name among the tabs' descendants; with no match the grab
    // shows whichever page is current.
    if (QWidget* wanted = pages->findChild<QWidget*>(page))
        pages->setCurrentWidget(wanted);
    grab(window, path);
    window.closeBus();
}

void shootWindowMatrix(const QString& out)
{
    registerBuiltinSimulator();
    tPathes::instance().SetMakerFolder(TResourceHandler::StoredText(9999));
    DriverConfig config;
    // Both the USB and the dongle library are bound to the built-in simulator.
    config.usbLibrary = QString::fromLatin1(DriverConfig::BuiltinSimulator);
    config.dongleLibrary = config.usbLibrary;
    DriverBinding::instance().setConfig(config);
    ksim::SimBus& bus = ksim::globalBus();
    bus.setDeterministic(true);

    LoggingPrompt prompt;
    for (const Edition& edition : kEditions) {
        for (int language : {0, 1}) {
            const QString lang = language == 0 ? QStringLiteral("de") : QStringLiteral("en");
            // The locale follows the language index the settings file gets: 0 German, 1 English.
            QLocale::setDefault(language == 0 ? QLocale(QLocale::German, QLocale::Germany)
                                              : QLocale(QLocale::English, QLocale::UnitedStates));
            for (bool maximised : {false, true}) {
                writeSettings(edition.keys, language);
                TMainWindowForm window(prompt);
                window.show();
                if (maximised)
                    window.showMaximized();
                else
                    window.showNormal();
                const QString size = maximised ? QStringLiteral("max") : QStringLiteral("default");
                for (int state = 0; state <= 2; ++state) {
                    setState(window, state);
                    grab(window, QDir(out).filePath(QStringLiteral("window-%1-s%2-%3-%4.png")
                                                        .arg(QLatin1String(edition.name))
                                                        .arg(state)
                                                        .arg(lang, size)));
                }
                // Every tab of the edition, connected: to the K5120 at node 1, and where
                // the limit counters show, to the N-A1 at node 2.
                auto* pages = window.findChild<QTabWidget*>(QStringLiteral("PageControl"));
                // The limit-counter editions are the ones with KundenSW or Expert among their
                // keys.
                const bool counters = QByteArray(edition.keys).contains("KundenSW") || QByteArray(edition.keys).contains("Expert");
                for (int nodeId : {1, 2}) {
                    // Tab shots are only taken at the default size, and node 2 only where counters
                    // are shown.
                    if (maximised || (nodeId == 2 && !counters))
                        break;
                    if (nodeId != 1) {
                        window.btnNodeDisconnectClick();
                        setState(window, 2, nodeId);
                    }
                    // Node-1 files carry no suffix, so their names match those of editions shot on
                    // node 1 only.
                    const QString node = nodeId == 1 ? QString() : QStringLiteral("-node%1").arg(nodeId);
                    for (int i = 0; i < pages->count(); ++i) {
                        // Hidden tabs do not belong to the edition and are skipped.
                        if (!pages->isTabVisible(i))
                            continue;
                        pages->setCurrentIndex(i);
                        grab(window, QDir(out).filePath(QStringLiteral("window-%1-tab-%2%3-%4.png")
                                                            .arg(QLatin1String(edition.name), pages->widget(i)->objectName(), node, lang)));
                    }
                }
                if (!maximised && QByteArray(edition.keys).contains("Expert"))
                    shootDevelopmentTools(window, out, lang);
                // The bus is closed before the window goes out of scope and the next one is built.
                window.closeBus();
            }
        }
    }
}
