/*
 * A dialog for CAN access settings: the PCAN hardware type with the I/O address and interrupt a
 * dongle needs, the CAN driver and its details, and the language. FormCreate fills every control
 * from the stored settings and remembers the stored driver values; the change handlers then only
 * enable or disable the controls that apply. OK checks the choices in order and stops at the first
 * problem. It then writes hardware and driver values only when they differ from what is stored,
 * and asks for a restart after any such write. The language is always written and applied at once.
 */
#include "ui/SettingsDialog.h"

#include "app/CaptionTexts.h"
#include "app/Settings.h"
#include "app/TextIds.h"
#include "can/DriverBinding.h"
#include "can/QtCanListing.h"
#include "common/KestrelError.h"
#include "common/UserPrompt.h"
#include "ui/HandlerGuard.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The index of the chosen item is what is stored as the hardware type, so the order of this list
// is part of the stored format. The "---" entries are placeholders that OK refuses.
const QStringList kHardwareItems{QStringLiteral("PCAN-USB "),      QStringLiteral("---"),
                                 QStringLiteral("PCAN-DONGLE"),    QStringLiteral("PCAN-DONGLE-EPP"),
                                 QStringLiteral("---"),            QStringLiteral("PCAN-DONGLE-SJA"),
                                 QStringLiteral("PCAN-DONGLE-SJA-EPP")};
// Addresses are hexadecimal and are compared by value, not by text. So a stored "378" still
// selects "0378", item 11.
const QStringList kIoAddresses{QStringLiteral("0100"), QStringLiteral("0120"), QStringLiteral("0140"),
                               QStringLiteral("0200"), QStringLiteral("0220"), QStringLiteral("0278"),
                               QStringLiteral("02E8"), QStringLiteral("02F8"), QStringLiteral("0300"),
                               QStringLiteral("0320"), QStringLiteral("0340"), QStringLiteral("0378"),
                               QStringLiteral("03BC"), QStringLiteral("03E8"), QStringLiteral("03F8")};
// A stored interrupt is looked up by its decimal text. A value not in this list leaves no item
// selected.
const QStringList kInterrupts{QStringLiteral("3"),  QStringLiteral("4"),  QStringLiteral("5"),
                              QStringLiteral("7"),  QStringLiteral("9"),  QStringLiteral("10"),
                              QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("15")};

// The driver group is ours, not the predecessor's, so its few texts live here.
Settings::PcanSettings readPcanOrDefaults(UserPrompt& prompt)
{
    try {
        // When reading fails with eKestrel, the error is reported once and defaults are used, so
        // the dialog still opens. OK reads again, and the defaults then serve as the values to
        // compare against.
        return Settings::readPcan();
    } catch (const eKestrel&) {
        prompt.error(tr_id(Text::SettingsDialogFileCorrupt));
        return Settings::PcanSettings{};
    }
}

bool isDongleText(const QString& hardwareText)
{
    // "PCAN-DONGLE" is 11 characters long, so all three dongle types, including the SJA and EPP
    // ones, match.
    return hardwareText.left(11) == QLatin1String("PCAN-DONGLE");
}

} // namespace

TFormSettings::TFormSettings(UserPrompt& prompt, QWidget* parent)
    : QDialog(parent),
      m_prompt(prompt),
      m_groupHardware(new QGroupBox(this)),
      m_labelHwType(new QLabel(m_groupHardware)),
      m_hwType(new QComboBox(m_groupHardware)),
      m_labelIo(new QLabel(m_groupHardware)),
      m_ioAddress(new QComboBox(m_groupHardware)),
      m_labelIrq(new QLabel(m_groupHardware)),
      m_interrupt(new QComboBox(m_groupHardware)),
      m_groupDriver(new QGroupBox(this)),
      m_driverInUse(new QLabel(m_groupDriver)),
      m_driver(new QComboBox(m_groupDriver)),
      m_labelPlugin(new QLabel(m_groupDriver)),
      m_plugin(new QComboBox(m_groupDriver)),
      m_labelInterface(new QLabel(m_groupDriver)),
      m_interface(new QComboBox(m_groupDriver)),
      m_labelPort(new QLabel(m_groupDriver)),
      m_port(new QLineEdit(m_groupDriver)),
      m_groupLanguage(new QGroupBox(this)),
      m_language(new QComboBox(m_groupLanguage)),
      m_ok(new QPushButton(this)),
      m_cancel(new QPushButton(this))
{
    setObjectName(QStringLiteral("TFormSettings"));
    m_groupHardware->setObjectName(QStringLiteral("GroupBoxCANHardware"));
    m_labelHwType->setObjectName(QStringLiteral("LabelHWType"));
    m_hwType->setObjectName(QStringLiteral("cbHWType"));
    m_labelIo->setObjectName(QStringLiteral("LabelIOAddress"));
    m_ioAddress->setObjectName(QStringLiteral("cbIOAddress"));
    m_labelIrq->setObjectName(QStringLiteral("LabelInterrupt"));
    m_interrupt->setObjectName(QStringLiteral("cbInterrupt"));
    m_groupDriver->setObjectName(QStringLiteral("GroupBoxDriver"));
    m_driverInUse->setObjectName(QStringLiteral("LabelDriverInUse"));
    m_driver->setObjectName(QStringLiteral("cbDriver"));
    m_labelPlugin->setObjectName(QStringLiteral("LabelPlugin"));
    m_plugin->setObjectName(QStringLiteral("cbPlugin"));
    m_labelInterface->setObjectName(QStringLiteral("LabelInterface"));
    m_interface->setObjectName(QStringLiteral("cbInterface"));
    m_labelPort->setObjectName(QStringLiteral("LabelSlcanPort"));
    m_port->setObjectName(QStringLiteral("edtSlcanPort"));
    m_port->setPlaceholderText(QStringLiteral("/dev/ttyACM0"));
    m_groupLanguage->setObjectName(QStringLiteral("GroupBoxLanguage"));
    m_language->setObjectName(QStringLiteral("ComboBoxLanguage"));
    m_ok->setObjectName(QStringLiteral("btnSettingsOK"));
    m_cancel->setObjectName(QStringLiteral("btnSettingsCancel"));

    m_hwType->addItems(kHardwareItems);
    m_ioAddress->addItems(kIoAddresses);
    m_interrupt->addItems(kInterrupts);
    m_ioAddress->setEnabled(false);
    m_interrupt->setEnabled(false);
    m_labelIo->setEnabled(false);
    m_labelIrq->setEnabled(false);
    m_interface->setEditable(true);
    m_interface->setInsertPolicy(QComboBox::NoInsert);
    m_driverInUse->setWordWrap(true);
    m_driverInUse->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* hwLayout = new QFormLayout(m_groupHardware);
    hwLayout->addRow(m_labelHwType, m_hwType);
    hwLayout->addRow(m_labelIo, m_ioAddress);
    hwLayout->addRow(m_labelIrq, m_interrupt);

    auto* driverLayout = new QFormLayout(m_groupDriver);
    driverLayout->addRow(m_driverInUse);
    driverLayout->addRow(m_driver);
    driverLayout->addRow(m_labelPlugin, m_plugin);
    driverLayout->addRow(m_labelInterface, m_interface);
    driverLayout->addRow(m_labelPort, m_port);

    auto* languageLayout = new QVBoxLayout(m_groupLanguage);
    languageLayout->addWidget(m_language);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_groupHardware);
    layout->addWidget(m_groupDriver);
    layout->addWidget(m_groupLanguage);
    layout->addLayout(buttons);

    m_ok->setDefault(true);
    setMinimumWidth(340);

    // FormCreate runs before the signals are connected, so setting the starting indexes does not
    // start the handlers. FormCreate calls them itself at its end.
    FormCreate();

    connect(m_hwType, &QComboBox::currentIndexChanged, this, [this] { cbHWTypeClick(); });
    connect(m_driver, &QComboBox::currentIndexChanged, this, [this] { cbDriverChange(); });
    connect(m_plugin, &QComboBox::currentIndexChanged, this, [this] { fillInterfaces(); });
    connect(m_ok, &QPushButton::clicked, this, [this] { btnSettingsOKClick(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { btnSettingsCancelClick(); });
}

void TFormSettings::applyTexts()
{
    setWindowTitle(tr_id(190));
    m_labelHwType->setText(tr_id(191));
    m_labelIo->setText(tr_id(192));
    m_labelIrq->setText(tr_id(193));
    m_groupHardware->setTitle(tr_id(198));
    m_groupLanguage->setTitle(tr_id(195));
    m_ok->setText(tr_id(196));
    m_cancel->setText(tr_id(197));
    m_groupDriver->setTitle(localText("Treiber", "Driver"));
    m_labelPlugin->setText(localText("Plugin", "Plugin"));
    m_labelInterface->setText(localText("Schnittstelle", "Interface"));
    m_labelPort->setText(localText("Serieller Port", "Serial port"));
}

void TFormSettings::FormCreate()
{
    applyTexts();

    const Settings::PcanSettings pcan = readPcanOrDefaults(m_prompt);

    m_language->addItems(TResourceHandler::LanguageNames());
    // The language list is filled from the same resource handler whose LanguageIndex OK writes
    // back.
    m_language->setCurrentIndex(TResourceHandler::instance().LanguageIndex);

    // A stored index outside the list selects nothing; OK then refuses until a type is chosen.
    m_hwType->setCurrentIndex(pcan.hardware >= 0 && pcan.hardware < m_hwType->count() ? pcan.hardware : -1);

    // An address that is no hexadecimal number selects nothing, like one not in the list.
    bool ok = false;
    const uint address = pcan.ioAddress.toUInt(&ok, 16);
    int addressItem = -1;
    for (int i = 0; ok && i < kIoAddresses.size(); ++i)
        if (kIoAddresses[i].toUInt(nullptr, 16) == address)
            addressItem = i;
    m_ioAddress->setCurrentIndex(addressItem);
    m_interrupt->setCurrentIndex(kInterrupts.indexOf(QString::number(pcan.irq)));

    // The driver group.
    QString usbLibrary = QString::fromLatin1(DriverConfig::BuiltinSimulator);
    try {
        // Keys are matched without regard to case. If a key appears more than once, the last value
        // wins. Keys not named here are ignored.
        for (const auto& [key, value] : Settings::readDriverSection()) {
            if (key.compare(QLatin1String("UsbLibrary"), Qt::CaseInsensitive) == 0)
                usbLibrary = value;
            else if (key.compare(QLatin1String("Plugin"), Qt::CaseInsensitive) == 0)
                m_storedPlugin = value;
            else if (key.compare(QLatin1String("Interface"), Qt::CaseInsensitive) == 0)
                m_storedInterface = value;
            else if (key.compare(QLatin1String("Port"), Qt::CaseInsensitive) == 0)
                m_storedPort = value;
        }
    } catch (const eKestrel&) {
        // Already reported with the hardware keys when the file is unreadable.
    }
    // The kind is found from the library name: the simulator by exact match, the two bundled
    // libraries by a part of the name. Any other name is kept so it can be shown and left as it
    // is.
    if (usbLibrary == QLatin1String(DriverConfig::BuiltinSimulator))
        m_storedDriverKind = DriverSimulator;
    else if (usbLibrary.contains(QLatin1String("kestrel_qtcan")))
        m_storedDriverKind = DriverQtSerialBus;
    else if (usbLibrary.contains(QLatin1String("kestrel_slcan")))
        m_storedDriverKind = DriverSlcan;
    else {
        m_storedDriverKind = DriverOther;
        m_otherLibrary = usbLibrary;
    }

    m_driver->addItem(localText("Eingebauter Simulator", "Built-in simulator"));
    m_driver->addItem(localText("CAN-Adapter (QtSerialBus)", "CAN adapter (QtSerialBus)"));
    m_driver->addItem(localText("Serieller CAN-Adapter (slcan)", "Serial-line CAN adapter (slcan)"));
    if (m_storedDriverKind == DriverOther)
        m_driver->addItem(localText("Bibliothek: ", "Library: ") + m_otherLibrary);
    // The driver items are added in the order the kinds are checked above, because the list
    // position is used as the kind here and at OK.
    m_driver->setCurrentIndex(m_storedDriverKind);

    m_plugin->addItems(QtCanListing::plugins());
    // A stored plugin that Qt no longer lists is still added, so the stored choice can be shown.
    if (!m_storedPlugin.isEmpty() && m_plugin->findText(m_storedPlugin) < 0)
        m_plugin->addItem(m_storedPlugin);
    // Without a stored plugin, "socketcan" is chosen if Qt lists it; otherwise findText gives -1
    // and nothing is selected.
    m_plugin->setCurrentIndex(m_storedPlugin.isEmpty() ? m_plugin->findText(QStringLiteral("socketcan"))
                                                       : m_plugin->findText(m_storedPlugin));
    fillInterfaces();
    // The interface list is editable, so a stored name appears even when the listing lacks it.
    if (!m_storedInterface.isEmpty())
        m_interface->setCurrentText(m_storedInterface);
    m_port->setText(m_storedPort);
    m_driverInUse->setText(driverInUseText());

    cbHWTypeClick();
    cbDriverChange();
}

QString TFormSettings::driverInUseText() const
{
    const DriverBinding& binding = DriverBinding::instance();
    const DriverConfig& config = binding.config();
    auto describe = [](const QString& library) {
        return library == QLatin1String(DriverConfig::BuiltinSimulator)
                   ? localText("eingebauter Simulator", "built-in simulator")
                   : library;
    };
    QString text = localText("In Verwendung: ", "In use: ");
    // Once a library is bound, it is reported as the one in use. Otherwise the configured
    // libraries are reported, as one name when the USB and dongle entries agree and as both when
    // they differ. Options follow in parentheses, for example " (a=1, b=2)".
    if (binding.isBound())
        text += describe(binding.boundLibrary());
    else if (config.usbLibrary == config.dongleLibrary)
        text += describe(config.usbLibrary);
    else
        text += QStringLiteral("PCAN-USB: %1, PCAN-DONGLE: %2").arg(describe(config.usbLibrary),
                                                                   describe(config.dongleLibrary));
    QStringList options;
    for (const auto& [key, value] : config.options)
        options << key + QLatin1Char('=') + value;
    if (!options.isEmpty())
        text += QStringLiteral(" (") + options.join(QStringLiteral(", ")) + QLatin1Char(')');
    return text;
}

void TFormSettings::cbHWTypeClick()
{
    // The address and interrupt controls, and their labels, apply only to a dongle and are
    // disabled for the other types.
    const bool dongle = isDongleText(m_hwType->currentText());
    m_ioAddress->setEnabled(dongle);
    m_interrupt->setEnabled(dongle);
    m_labelIo->setEnabled(dongle);
    m_labelIrq->setEnabled(dongle);
}

void TFormSettings::cbDriverChange()
{
    // Plugin and interface are used only by the QtSerialBus driver, and the port only by slcan.
    // For the simulator or another library, all of them are disabled.
    const bool adapter = m_driver->currentIndex() == DriverQtSerialBus;
    m_plugin->setEnabled(adapter);
    m_interface->setEnabled(adapter);
    m_labelPlugin->setEnabled(adapter);
    m_labelInterface->setEnabled(adapter);
    const bool serial = m_driver->currentIndex() == DriverSlcan;
    m_port->setEnabled(serial);
    m_labelPort->setEnabled(serial);
}

void TFormSettings::fillInterfaces()
{
    // The typed or chosen interface is kept across a plugin change and put back if the text is not
    // empty.
    const QString keep = m_interface->currentText();
    m_interface->clear();
    const QString plugin = m_plugin->currentText();
    m_interface->addItems(QtCanListing::interfaces(plugin));
    if (!keep.isEmpty())
        m_interface->setCurrentText(keep);
}

void TFormSettings::btnSettingsOKClick()
{
    runGuarded(m_prompt, [this] {
        // No selection (index -1) and a "---" placeholder are both refused.
        if (m_hwType->currentText() == QLatin1String("---") || m_hwType->currentIndex() < 0) {
            m_prompt.error(QStringLiteral("Please select valid CAN-Hardware!"));
            return;
        }
        const bool dongle = isDongleText(m_hwType->currentText());
        // A dongle cannot be opened without both; an empty list text is no address.
        if (dongle && (m_ioAddress->currentIndex() < 0 || m_interrupt->currentIndex() < 0)) {
            // Fixed English, like the dialog's other two messages.
            m_prompt.error(QStringLiteral("Please select valid I/O address and interrupt!"));
            return;
        }

        // The bridge cannot open an adapter without knowing which one.
        if (m_driver->currentIndex() == DriverQtSerialBus && m_plugin->currentText().isEmpty()) {
            m_prompt.error(localText("Qt hat kein CAN-Plugin gefunden (Paket libqt6serialbus6)!",
                                     "Qt found no CAN plugin (package libqt6serialbus6)!"));
            return;
        }
        if (m_driver->currentIndex() == DriverQtSerialBus && m_interface->currentText().trimmed().isEmpty()) {
            m_prompt.error(localText("Bitte die Schnittstelle des CAN-Adapters angeben (zum Beispiel can0)!",
                                     "Please enter the CAN adapter's interface (for example can0)!"));
            m_interface->setFocus();
            return;
        }

        if (m_driver->currentIndex() == DriverSlcan && m_port->text().trimmed().isEmpty()) {
            m_prompt.error(localText("Bitte den seriellen Port des Adapters angeben (zum Beispiel /dev/ttyACM0)!",
                                     "Please enter the adapter's serial port (for example /dev/ttyACM0)!"));
            m_port->setFocus();
            return;
        }

        const Settings::PcanSettings stored = readPcanOrDefaults(m_prompt);
        // The stored values are the starting point, so a choice left empty keeps the stored value.
        Settings::PcanSettings chosen = stored;
        chosen.hardware = m_hwType->currentIndex();
        // Without a selection (the USB adapter needs none) the stored values stay.
        if (m_ioAddress->currentIndex() >= 0)
            chosen.ioAddress = m_ioAddress->currentText();
        if (m_interrupt->currentIndex() >= 0)
            chosen.irq = m_interrupt->currentText().toInt();

        bool restart = false;
        // The hardware settings are written only when one of the three values changed, and only
        // then is a restart requested.
        if (stored.hardware != chosen.hardware || stored.ioAddress != chosen.ioAddress || stored.irq != chosen.irq) {
            Settings::writePcan(chosen);
            restart = true;
        }

        const int kind = m_driver->currentIndex();
        // Each comparison uses the same trimmed text that is written. So " can0 " against a stored
        // "can0" counts as no change. The library item exists only when it was the stored kind, so
        // choosing it is never a change of kind and writes nothing.
        const bool driverChanged =
            kind != m_storedDriverKind ||
            (kind == DriverQtSerialBus &&
             (m_plugin->currentText() != m_storedPlugin || m_interface->currentText().trimmed() != m_storedInterface)) ||
            (kind == DriverSlcan && m_port->text().trimmed() != m_storedPort);
        if (driverChanged && kind == DriverSimulator) {
            // Both library entries are written with the same value, so the USB and dongle paths
            // use the same driver.
            Settings::writeDriverValue(QStringLiteral("UsbLibrary"), QString::fromLatin1(DriverConfig::BuiltinSimulator));
            Settings::writeDriverValue(QStringLiteral("DongleLibrary"),
                                       QString::fromLatin1(DriverConfig::BuiltinSimulator));
            restart = true;
        } else if (driverChanged && kind == DriverQtSerialBus) {
            Settings::writeDriverValue(QStringLiteral("UsbLibrary"), qtcanLibrary());
            Settings::writeDriverValue(QStringLiteral("DongleLibrary"), qtcanLibrary());
            Settings::writeDriverValue(QStringLiteral("Plugin"), m_plugin->currentText());
            Settings::writeDriverValue(QStringLiteral("Interface"), m_interface->currentText().trimmed());
            restart = true;
        } else if (driverChanged && kind == DriverSlcan) {
            Settings::writeDriverValue(QStringLiteral("UsbLibrary"), slcanLibrary());
            Settings::writeDriverValue(QStringLiteral("DongleLibrary"), slcanLibrary());
            Settings::writeDriverValue(QStringLiteral("Port"), m_port->text().trimmed());
            restart = true;
        }
        if (restart)
            m_prompt.information(QStringLiteral("Settings have been changed. Please restart application!"));

        // The language is written even when unchanged. It is also set on the resource handler at
        // once, while hardware and driver changes wait for a restart.
        const int language = m_language->currentIndex();
        Settings::writeLanguage(language);
        TResourceHandler::instance().LanguageIndex = language;
        accept();
    });
}

void TFormSettings::btnSettingsCancelClick()
{
    // Cancel writes nothing; every value written to settings is written in the OK handler.
    reject();
}
