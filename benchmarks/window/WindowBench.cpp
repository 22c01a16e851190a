// Figures of the desktop window that only a whole program shows.
//
//   kestrel-window-bench start [--with-pages]
//       builds the main window as the program does, shows it and ends once it is on the screen and
//       painted: time it from outside against kestrel-bare-window (a bare Qt window, [--maximised]
//       for the development edition, which starts maximised), e.g. twenty runs of each under time(1).
//       With --with-pages it ends once the device pages are made too, which the program does right
//       after the first paint.
//   kestrel-window-bench recorder [SECONDS] [--table]
//       connects to node 1 of the simulated demo bus, records every 100 ms with the chart (or the
//       table) in sight and prints the CPU time the process used per second of recording
//
// Like the program it reads the settings file (XDG_DATA_HOME): Expert=1 for the development edition.
#include "BuiltinSimTable.h"
#include "app/Pathes.h"
#include "app/ResourceHandler.h"
#include "bench/Bench.h"
#include "ui/AboutBox.h"
#include "ui/DevelopmentPage.h"
#include "ui/MainWindow.h"
#include "ui/ProgramIdentity.h"
#include "ui/StartWarmUps.h"
#include "ui/StyleIcons.h"
#include "ui/QtUserPrompt.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec)
        + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// Returns once the window is on the screen: Qt paints it as it handles the first expose.
void waitUntilShown(QWidget& window)
{
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void startWindow(FontConfigWarmUp& fontConfig, bool withPages)
{
    // As main.cpp: the font configuration (begun before the application) loaded aside, the
    // program's style, name and icon, the utilities window with the single-instance gate (under a
    // name of its own, not to wake a running program), the built-in simulator, the driver choice,
    // the boxes; the window mapped before its controls are made.
    installProgramStyle();
    applyProgramIdentity();
    tAppUtils utilities;
    utilities.acquireInstance(QStringLiteral("Kestrel_CANopen_window_bench"));
    registerBuiltinSimulator();
    tPathes::instance().SetMakerFolder(TResourceHandler::StoredText(9999));
    tBench::configureDriver({true, QString(), {}});
    QtUserPrompt prompt;
    fontConfig.wait();
    TMainWindowForm window(prompt, nullptr, TMainWindowForm::BuildTiming::AfterMap);
    prompt.setParent(&window);
    window.show();
    waitUntilShown(window);
    while (withPages && !window.pagesMade())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Runs the event loop as the program does, for `ms` milliseconds.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int recorder(int seconds, bool table)
{
    registerBuiltinSimulator();
    tPathes::instance().SetMakerFolder(TResourceHandler::StoredText(9999));
    tBench::configureDriver({true, QString(), {}});
    QtUserPrompt prompt;
    TMainWindowForm window(prompt);
    window.show();
    waitUntilShown(window);
    window.btnCAN_InitClick();
    window.setNodeIdField(1);
    window.btnNodeConnectClick();
    window.findChild<QTabWidget*>(QStringLiteral("PageControl"))->setCurrentWidget(&window.developmentPage());
    QCoreApplication::processEvents();
    window.findChild<QTabWidget*>(QStringLiteral("PageControlEntwicklung"))
        ->setCurrentWidget(window.findChild<QWidget*>(QStringLiteral("tabSchreiber")));
    if (table)
        window.findChild<QTabWidget*>(QStringLiteral("PageControlSchreiber"))->setCurrentIndex(1);
    window.findChild<QSpinBox*>(QStringLiteral("SpinEditChart"))->setValue(100);
    window.findChild<QCheckBox*>(QStringLiteral("CheckBoxAufzeichnen"))->click();
    // The first seconds (the first layout of the chart, the first samples) are not counted.
    runFor(3000);
    const double start = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(seconds * 1000);
    const double used = cpuSeconds() - start, elapsed = double(wall.elapsed()) / 1000.0;
    std::printf("recorder at 100 ms, %s in sight: %.3f s CPU in %.1f s, %.1f %%\n", table ? "table" : "chart", used,
                elapsed, 100.0 * used / elapsed);
    window.findChild<QCheckBox*>(QStringLiteral("CheckBoxAufzeichnen"))->click();
    window.btnCAN_CloseClick();
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    FontConfigWarmUp fontConfig;
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const QString mode = args.value(0);
    if (mode == QLatin1String("start")) {
        startWindow(fontConfig, args.contains(QStringLiteral("--with-pages")));
        return 0;
    }
    if (mode == QLatin1String("recorder")) {
        bool ok = false;
        const int seconds = args.value(1).toInt(&ok);
        return recorder(ok && seconds > 0 ? seconds : 20, args.contains(QStringLiteral("--table")));
    }
    std::fputs("usage: kestrel-window-bench start [--with-pages] | recorder [SECONDS] [--table]\n", stderr);
    return 2;
}
