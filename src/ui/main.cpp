/*
 * Starts the program: reads the command line, stops a second interactive start while another
 * instance holds the lock, sets up the simulator and the driver, then builds the main window and
 * runs the event loop. Two runs need no user: a screenshot run grabs the window or a dialog into a
 * file on the loop's first turn and exits with 0 or 1, and a help-document run prints the manual's
 * local path instead of opening it. Both answer message boxes through a prompt that writes to the
 * error output. The driver binding is released only after the window is gone.
 */
#include "app/Pathes.h"
#include "app/ResourceHandler.h"
#include "app/Settings.h"
#include "BuiltinSimTable.h"
#include "bench/Bench.h"
#include "common/KestrelError.h"
#include "ui/AboutBox.h"
#include "ui/DeviceInformationPage.h"
#include "ui/MainWindow.h"
#include "ui/ProgramIdentity.h"
#include "ui/StartWarmUps.h"
#include "ui/StyleIcons.h"
#include "ui/QtUserPrompt.h"
#include "ui/SettingsDialog.h"
#include "ui/StartupOptions.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <QUrl>
#include <cstdio>

namespace {

// Screenshot runs must never wait for a click: boxes go to the error output.
class LoggingPrompt : public UserPrompt {
public:
    // The text goes to the error output, and no button is waited for: YesNo and YesCancel boxes
    // get Yes so the run goes on, and every other button set gets Ok.
    Answer show(Kind, Buttons buttons, const QString& text) override
    {
        std::fprintf(stderr, "box: %s\n", qPrintable(text));
        return (buttons == Buttons::YesNo || buttons == Buttons::YesCancel) ? Answer::Yes : Answer::Ok;
    }
    void processPendingMessages() override { QCoreApplication::processEvents(); }
};

// Called from the event loop once the window is shown; its exit code ends the QApplication::exec
// call in main, with 1 when the picture could not be written.
void takeScreenshot(TMainWindowForm& window, const StartupOptions& options)
{
    // A negative language index keeps the language in use; any other index redraws the window's
    // texts in that language before the grab.
    if (options.language >= 0) {
        TResourceHandler::instance().LanguageIndex = options.language;
        window.InitStrings();
    }
    // The same steps a user clicks through: open the bus, enter the node ID, connect, then read
    // the pressure once, so the picture shows a connected device.
    if (options.connectNode > 0) {
        window.btnCAN_InitClick();
        window.setNodeIdField(options.connectNode);
        window.btnNodeConnectClick();
        window.deviceInformationPage().btnReadPressureValueClick();
    }
    // Lets layout and painting catch up with the steps above before anything is grabbed.
    QCoreApplication::processEvents();
    QPixmap picture;
    if (options.dialog == QLatin1String("about")) {
        tAppUtils* about = tAppUtils::current();
        // The about box is fitted and shown, and its events are run once more so it is painted
        // when grabbed.
        about->fitHeight();
        about->show();
        QCoreApplication::processEvents();
        picture = about->grab();
    } else if (options.dialog == QLatin1String("settings")) {
        // The settings dialog exists only for this grab and is destroyed at the end of this
        // branch.
        TFormSettings settings(window.prompt(), &window);
        settings.show();
        QCoreApplication::processEvents();
        picture = settings.grab();
    } else {
        picture = window.grab();
    }
    const bool saved = picture.save(options.screenshot);
    if (!saved)
        std::fprintf(stderr, "cannot write %s\n", qPrintable(options.screenshot));
    // The bus is closed before exit, so a run that connected to a node does not end with the
    // adapter still open.
    if (window.connectionState() != ConnectionState::BusClosed)
        window.closeBus();
    QCoreApplication::exit(saved ? 0 : 1);
}

} // namespace

int main(int argc, char* argv[])
{
    // Made before QApplication and waited for only just before the main window is built, so its
    // work can overlap the startup steps in between.
    FontConfigWarmUp fontConfig;
    QApplication app(argc, argv);
    installProgramStyle();
    applyProgramIdentity();

    QStringList arguments = QApplication::arguments();
    // Drops the program's own name so only the options are parsed.
    arguments.removeFirst();
    const StartupOptions options = parseStartupOptions(arguments);
    if (options.help) {
        std::fputs(qPrintable(startupUsage()), stdout);
        return 0;
    }
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "kestrel-canopen: %s\n%s", qPrintable(options.error), qPrintable(startupUsage()));
        // Bad options end with code 2 and the usage text, and help ends with 0 before any window
        // or lock is touched.
        return 2;
    }
    // Neither run may wait for a click or meet a first instance.
    const bool screenshot = !options.screenshot.isEmpty() || options.helpDocument;

    tAppUtils utilities;
    // Only interactive starts take the single-instance lock; when another instance holds it, this
    // start ends at once with 0.
    if (!screenshot && !utilities.acquireInstance(QStringLiteral("Kestrel_CANopen")))
        return 0;

    registerBuiltinSimulator();
    tPathes::instance().SetMakerFolder(TResourceHandler::StoredText(9999));
    // An unreadable file is reported by the main window when it reads its own keys.
    tBench::configureDriver({options.simulate, options.driver, options.options});

    LoggingPrompt logging;
    QtUserPrompt boxes;
    // Screenshot and help runs answer boxes on the error output; other runs show real boxes.
    UserPrompt& prompt = screenshot ? static_cast<UserPrompt&>(logging) : boxes;
    int result = 0;
    fontConfig.wait();
    {
        // The window lives in its own block, so it is destroyed before the driver binding is
        // released below.
        TMainWindowForm window(prompt, nullptr, TMainWindowForm::BuildTiming::AfterMap);
        boxes.setParent(&window);
        utilities.setMainWindow(&window);
        if (options.helpDocument) {
            bool opened = false;
            // Replaces opening the document: prints its local path, records that an open was asked
            // for and reports success.
            window.openUrlHook = [&opened](const QUrl& url) {
                std::printf("%s\n", qPrintable(url.toLocalFile()));
                opened = true;
                return true;
            };
            window.MainMenuHilfeDokuClick();
            // Exits with 1 when the menu action asked to open nothing.
            return opened ? 0 : 1;
        }
        window.show();
        if (screenshot && !options.screenshot.isEmpty())
            QTimer::singleShot(0, &window, [&window, &options] { takeScreenshot(window, options); });
        result = QApplication::exec();
    }
    DriverBinding::instance().release();
    return result;
}
