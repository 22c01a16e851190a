// Renders the operator tabs and the dialogs offscreen on a simulated bus and saves
// them as PNG files, for looking at the layout:  ui_tabs_screenshots [OUTPUT_DIR] [de]
#include "TabsFixture.h"

#include "app/ResourceHandler.h"
#include "ui/AdjustmentPage.h"
#include "ui/BootloaderToolsTab.h"
#include "ui/FirmwarePage.h"
#include "ui/CalibrationDialog.h"
#include "ui/DeviceSettingsPage.h"
#include "ui/LimitCounterPage.h"
#include "ui/NmtStorePage.h"
#include "ui/SearchDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

void save(QWidget& w, const QString& dir, const QString& name)
{
    QTextStream(stdout) << name << " least size " << w.minimumSizeHint().width() << 'x'
                        << w.minimumSizeHint().height() << '\n';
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
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/tabs-screens");
    const bool german = argc > 2 && QByteArray(argv[2]) == "de";
    QDir().mkpath(out);
    TResourceHandler::instance().LanguageIndex = german ? 0 : 1;
    QLocale::setDefault(german ? QLocale(QLocale::German, QLocale::Germany) : QLocale(QLocale::English, QLocale::UnitedStates));
    const QString lang = german ? QStringLiteral("-de") : QStringLiteral("-en");

    registerBuiltinSimulator();
    DriverConfig config;
    config.usbLibrary = DriverConfig::BuiltinSimulator;
    DriverBinding::instance().setConfig(config);
    ksim::setAutoPopulate(false);
    ksim::SimBus& bus = ksim::globalBus();
    bus.setDeterministic(true);
    tCANopenPEAK channel;
    channel.InitCAN(3, 0, 0, 0);
    ksim::TransmitterConfig na1;
    na1.kind = "NA1X";
    na1.version = "02.00";
    bus.attach(std::make_shared<ksim::TransmitterNode>(na1));
    ksim::TransmitterConfig k5120;
    k5120.kind = "5120";
    k5120.nodeId = 12;
    bus.attach(std::make_shared<ksim::TransmitterNode>(k5120));

    tCANopenDMU dmu;
    dmu.SDOTimeout = 20;
    SilentPrompt silent;
    ScriptedPrompt unused;
    FakeContext ctx(dmu, channel, unused);
    ctx.customer = true;
    ctx.expert = true;
    quint32 status = 0;
    dmu.ConnectNode(1, status, nullptr);

    AdjustmentPage adjustment(ctx);
    adjustment.nodeConnected();
    save(adjustment, out, QStringLiteral("tabCalibration-scaling") + lang + QStringLiteral(".png"));
    adjustment.findChild<QRadioButton*>(QStringLiteral("RadioGroupCaliMethodItem0"))->setChecked(true);
    save(adjustment, out, QStringLiteral("tabCalibration-offset") + lang + QStringLiteral(".png"));

    DeviceSettingsPage settings(ctx);
    settings.nodeConnected();
    save(settings, out, QStringLiteral("tabDeviceSettings") + lang + QStringLiteral(".png"));
    NmtStorePage nmt(ctx);
    save(nmt, out, QStringLiteral("tabNMTStore") + lang + QStringLiteral(".png"));
    LimitCounterPage kord(ctx);
    kord.nodeConnected();
    save(kord, out, QStringLiteral("tabKord") + lang + QStringLiteral(".png"));

    TCalibrationForm form(silent);
    form.prepare(dmu);
    save(form, out, QStringLiteral("TCalibrationForm") + lang + QStringLiteral(".png"));

    TFormSlaveSuchen search(silent);
    search.prepare(dmu);
    search.SpeedButtonStartSearchClick(); // the search settings fall back to 1..127
    save(search, out, QStringLiteral("TFormSlaveSuchen") + lang + QStringLiteral(".png"));

    // The firmware tabs during and after an update of the transmitter at node 1, on the
    // timed bus so that the bars move as they do for the operator.
    {
        QTemporaryDir files;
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
        bus.setDeterministic(false);
        bool grabbed = false;
        QObject::connect(&ctx.firmware, &FirmwareImages::progressChanged, [&](int position) {
            if (grabbed || position < 0x3000)
                return;
            grabbed = true;
            save(tools, out, QStringLiteral("TabSheetBootloader-during") + lang + QStringLiteral(".png"));
            save(firmware, out, QStringLiteral("tabBootloader-during") + lang + QStringLiteral(".png"));
        });
        firmware.btnProgrammierenClick();
        save(tools, out, QStringLiteral("TabSheetBootloader-after") + lang + QStringLiteral(".png"));
        save(firmware, out, QStringLiteral("tabBootloader-after") + lang + QStringLiteral(".png"));
        bus.setDeterministic(true);
    }

    channel.CloseCAN();
    return 0;
}
