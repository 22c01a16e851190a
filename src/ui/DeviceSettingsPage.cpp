/*
 * Builds the device settings page with three groups (node ID and bitrate, the measured-value
 * filter, and the first transmit PDO's transmission) on top of the shared transmitter object
 * reached through m_ctx. nodeConnected fills every widget from that object and decides by
 * transmitter type and firmware version which groups and controls are shown. The save handlers
 * read the widgets and pass the values to DeviceSettingsProcedures, which works on the same
 * transmitter object. The change handlers only enable or disable the save buttons, so a save
 * button lights up once the operator edits something.
 */
#include "ui/DeviceSettingsPage.h"
#include "ui/NamedWidget.h"
#include "ui/ButtonRoom.h"
#include "ui/WindowStatusBar.h"

#include "app/ResourceHandler.h"
#include "common/KestrelError.h"
#include "common/UserPrompt.h"
#include "tools/DeviceSettings.h"
#include "transmitter/CANopenDMU.h"
#include "ui/HandlerGuard.h"
#include "ui/KeyFilterAdapter.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

// List order matters: ComboBoxGrenzfrequenz is filled from this list, and
// ButtonSaveFilterNA1XClick maps the chosen item index back through it. For example, item 2 gives
// 1.0.
QList<double> DeviceSettingsPage::cutOffFrequencies() { return {0.25, 0.5, 1, 2, 2.5, 5, 10, 100}; }

DeviceSettingsPage::DeviceSettingsPage(MainWindowContext& context, QWidget* parent) : DevicePage(context, parent)
{
    setObjectName(QStringLiteral("tabDeviceSettings"));

    auto* nodeBox = new QWidget(this);
    SpinEditNewNodeID = makeNamed<QSpinBox>(nodeBox, "SpinEditNewNodeID");
    // Node IDs 1..127 are the only values the spin box accepts.
    SpinEditNewNodeID->setRange(1, 127);
    LabelNewNodeID = makeNamed<QLabel>(nodeBox, "LabelNewNodeID");
    cbNewBitrate = makeNamed<QComboBox>(nodeBox, "cbNewBitrate");
    // The item index is the bitrate index: it is compared with and set from
    // m_ctx.busBitrateIndex() and dmu.BitrateIndex, so this order must match theirs.
    cbNewBitrate->addItems({QStringLiteral("1 Mbit/s"), QStringLiteral("800 kbit/s"), QStringLiteral("500 kbit/s"),
                            QStringLiteral("250 kbit/s"), QStringLiteral("125 kbit/s"), QStringLiteral("100 kbit/s"),
                            QStringLiteral("50 kbit/s"), QStringLiteral("20 kbit/s")});
    LabelNewBitrate = makeNamed<QLabel>(nodeBox, "LabelNewBitrate");
    btnSaveDeviceSettings = makeNamed<QPushButton>(nodeBox, "btnSaveDeviceSettings");
    // The save button starts disabled and is enabled only by the change handlers.
    btnSaveDeviceSettings->setEnabled(false);
    auto* nodeLayout = new QGridLayout(nodeBox);
    nodeLayout->addWidget(LabelNewNodeID, 0, 0);
    nodeLayout->addWidget(SpinEditNewNodeID, 0, 1);
    nodeLayout->addWidget(LabelNewBitrate, 1, 0);
    nodeLayout->addWidget(cbNewBitrate, 1, 1);
    nodeLayout->addWidget(btnSaveDeviceSettings, 2, 0, 1, 2);
    nodeLayout->setRowStretch(3, 1);

    GroupBoxFilterNA1X = makeNamed<QGroupBox>(this, "GroupBoxFilterNA1X");
    CheckBoxFilterNA1XEin = makeNamed<QCheckBox>(GroupBoxFilterNA1X, "CheckBoxFilterNA1XEin");
    LabelGrenzfrequenz = makeNamed<QLabel>(GroupBoxFilterNA1X, "LabelGrenzfrequenz");
    ComboBoxGrenzfrequenz = makeNamed<QComboBox>(GroupBoxFilterNA1X, "ComboBoxGrenzfrequenz");
    ButtonSaveFilterNA1X = makeNamed<QPushButton>(GroupBoxFilterNA1X, "ButtonSaveFilterNA1X");
    // The filter controls stay disabled until nodeConnected finds a transmitter that has the
    // filter.
    CheckBoxFilterNA1XEin->setEnabled(false);
    ComboBoxGrenzfrequenz->setEnabled(false);
    ButtonSaveFilterNA1X->setEnabled(false);
    auto* filterLayout = new QGridLayout(GroupBoxFilterNA1X);
    filterLayout->addWidget(CheckBoxFilterNA1XEin, 0, 0, 1, 2);
    filterLayout->addWidget(LabelGrenzfrequenz, 1, 0);
    filterLayout->addWidget(ComboBoxGrenzfrequenz, 1, 1);
    filterLayout->addWidget(ButtonSaveFilterNA1X, 2, 0, 1, 2);
    filterLayout->setRowStretch(3, 1);

    GroupBoxTransPDO = makeNamed<QGroupBox>(this, "GroupBoxTransPDO");
    RadioButtonTransSync = makeNamed<QRadioButton>(GroupBoxTransPDO, "RadioButtonTransSync");
    SpinEditTransSync = makeNamed<QSpinBox>(GroupBoxTransPDO, "SpinEditTransSync");
    // Synchronous transmission every 1..240 SYNCs, which matches the type-code range decoded in
    // nodeConnected.
    SpinEditTransSync->setRange(1, 240);
    RadioButtonTransCycl = makeNamed<QRadioButton>(GroupBoxTransPDO, "RadioButtonTransCycl");
    SpinEditEventTimer = makeNamed<QSpinBox>(GroupBoxTransPDO, "SpinEditEventTimer");
    // 65535 is the limit in milliseconds; nodeConnected lowers it to 6553 for NA1X, which counts
    // in tens of milliseconds.
    SpinEditEventTimer->setRange(0, 65535);
    LabelEventTimer = makeNamed<QLabel>(GroupBoxTransPDO, "LabelEventTimer");
    RadioButtonTransRemote = makeNamed<QRadioButton>(GroupBoxTransPDO, "RadioButtonTransRemote");
    CheckBoxAutoOp = makeNamed<QCheckBox>(GroupBoxTransPDO, "CheckBoxAutoOp");
    ButtonSaveTransPDO = makeNamed<QPushButton>(GroupBoxTransPDO, "ButtonSaveTransPDO");
    // The button group makes the three radio buttons exclusive, and its buttonToggled signal
    // drives RadioButtonTansPDOClick.
    m_transGroup = new QButtonGroup(this);
    m_transGroup->addButton(RadioButtonTransSync);
    m_transGroup->addButton(RadioButtonTransCycl);
    m_transGroup->addButton(RadioButtonTransRemote);
    auto* pdoLayout = new QGridLayout(GroupBoxTransPDO);
    pdoLayout->addWidget(RadioButtonTransSync, 0, 0);
    pdoLayout->addWidget(SpinEditTransSync, 0, 1);
    pdoLayout->addWidget(RadioButtonTransCycl, 1, 0);
    pdoLayout->addWidget(SpinEditEventTimer, 1, 1);
    pdoLayout->addWidget(LabelEventTimer, 1, 2);
    pdoLayout->addWidget(RadioButtonTransRemote, 2, 0);
    pdoLayout->addWidget(CheckBoxAutoOp, 3, 0);
    pdoLayout->addWidget(ButtonSaveTransPDO, 4, 0, 1, 3, Qt::AlignLeft);
    pdoLayout->setRowStretch(5, 1);
    // This is the default unit text; nodeConnected replaces it per transmitter type.
    LabelEventTimer->setText(QStringLiteral("ms (Event-Timer)"));

    auto* top = new QHBoxLayout;
    top->addWidget(nodeBox);
    top->addWidget(GroupBoxFilterNA1X);
    top->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(GroupBoxTransPDO);
    layout->addStretch(1);

    connect(SpinEditNewNodeID, &QSpinBox::textChanged, this, [this] { SpinEditNewNodeIDChange(); });
    // currentIndexChanged also fires on programmatic changes, which is why nodeConnected disables
    // the save button after setting the index.
    connect(cbNewBitrate, &QComboBox::currentIndexChanged, this, [this] { cbNewBitrateChange(); });
    connect(btnSaveDeviceSettings, &QPushButton::clicked, this, [this] { btnSaveDeviceSettingsClick(); });
    connect(CheckBoxFilterNA1XEin, &QCheckBox::clicked, this, [this] { FilterChange(); });
    // activated fires only on a user choice, so filling the list in nodeConnected does not enable
    // the filter save button.
    connect(ComboBoxGrenzfrequenz, &QComboBox::activated, this, [this] { FilterChange(); });
    connect(ButtonSaveFilterNA1X, &QPushButton::clicked, this, [this] { ButtonSaveFilterNA1XClick(); });
    connect(m_transGroup, &QButtonGroup::buttonToggled, this, [this] { RadioButtonTansPDOClick(); });
    connect(ButtonSaveTransPDO, &QPushButton::clicked, this, [this] { ButtonSaveTransPDOClick(); });

    // No radio button is checked yet, so this call disables both spin boxes and the event-timer
    // label.
    RadioButtonTansPDOClick();
    // Texts are applied after every widget exists; giveTextRoom then sizes the buttons to their
    // texts.
    applyTexts();
}

void DeviceSettingsPage::applyTexts()
{
    btnSaveDeviceSettings->setText(tr_id(34));
    LabelNewNodeID->setText(tr_id(35));
    LabelNewBitrate->setText(tr_id(36));
    GroupBoxFilterNA1X->setTitle(tr_id(53));
    CheckBoxFilterNA1XEin->setText(tr_id(54));
    LabelGrenzfrequenz->setText(tr_id(55));
    ButtonSaveFilterNA1X->setText(tr_id(34));
    GroupBoxTransPDO->setTitle(tr_id(57));
    RadioButtonTransSync->setText(tr_id(58));
    RadioButtonTransCycl->setText(tr_id(59));
    RadioButtonTransRemote->setText(tr_id(60));
    CheckBoxAutoOp->setText(tr_id(61));
    ButtonSaveTransPDO->setText(tr_id(34));
    giveTextRoom(btnSaveDeviceSettings);
    giveTextRoom(ButtonSaveFilterNA1X);
}

void DeviceSettingsPage::nodeConnected()
{
    // dmu is a reference into the shared context, so the BitrateIndex assignment below changes the
    // transmitter object itself.
    tCANopenDMU& dmu = m_ctx.dmu();
    const DmuType type = dmu.Type;
    const bool na1 = type == DmuType::NA1X;
    const bool full = HasFullPdoSettings(type);

    SpinEditNewNodeID->setValue(dmu.NodeID);
    cbNewBitrate->setCurrentIndex(m_ctx.busBitrateIndex());
    // Records the bitrate in use now. btnSaveDeviceSettingsClick later compares against it and
    // restores the combo box from it on cancel.
    dmu.BitrateIndex = quint8(m_ctx.busBitrateIndex());
    // Must come after the two setters above: their change signals enable the button, and a freshly
    // connected node has nothing to save.
    btnSaveDeviceSettings->setEnabled(false);

    // Full PDO types always get the group. NA1X gets it only from firmware 01.09 on. Remote
    // transmission and auto-operational are offered to full types only.
    GroupBoxTransPDO->setVisible(full || (na1 && VersionAtLeast(dmu.Version, QStringLiteral("01.09"))));
    RadioButtonTransRemote->setVisible(full);
    CheckBoxAutoOp->setVisible(full);
    // NA1X counts the event timer in tens of milliseconds. 6553 × 10 = 65530 stays within the
    // 65535 limit used for other types.
    if (na1) {
        LabelEventTimer->setText(QStringLiteral("* 10 ms (Event-Timer)"));
        SpinEditEventTimer->setMaximum(6553);
    } else if (full) {
        LabelEventTimer->setText(QStringLiteral("ms (Event-Timer)"));
        SpinEditEventTimer->setMaximum(65535);
    }

    // Nothing of the previous transmitter stays checked: a type code outside the
    // three kinds leaves no radio button checked.
    SpinEditTransSync->setValue(SpinEditTransSync->minimum());
    // An exclusive group does not let its checked button be unchecked, so exclusivity is switched
    // off while all three are cleared.
    m_transGroup->setExclusive(false);
    for (QAbstractButton* b : m_transGroup->buttons())
        b->setChecked(false);
    m_transGroup->setExclusive(true);
    const quint8 trans = dmu.TransmissionType;
    // Type codes 1..240 mean synchronous with that SYNC count, 253 means remote, and 254 means
    // cyclic. For example, 10 checks Sync and sets the spin box to 10.
    if (trans >= 1 && trans <= 240) {
        RadioButtonTransSync->setChecked(true);
        SpinEditTransSync->setValue(trans);
    } else if (trans == 253) {
        RadioButtonTransRemote->setChecked(true);
    } else if (trans == 254) {
        RadioButtonTransCycl->setChecked(true);
    }
    // Called directly because, when no button changed state, no buttonToggled signal fired to
    // update the enabled controls.
    RadioButtonTansPDOClick();
    // For example, an NA1X event timer of 250 is shown as 25 next to the "* 10 ms" label.
    SpinEditEventTimer->setValue(na1 ? dmu.EventTimer / 10 : dmu.EventTimer);
    if (full)
        CheckBoxAutoOp->setChecked(dmu.AutoOperational != 0);

    // The filter exists on K6X, and on NA1X from firmware 02.00 on.
    const bool filter = type == DmuType::K6X || (na1 && VersionAtLeast(dmu.Version, QStringLiteral("02.00")));
    GroupBoxFilterNA1X->setVisible(filter);
    CheckBoxFilterNA1XEin->setEnabled(filter);
    ComboBoxGrenzfrequenz->setEnabled(filter);
    // The save button stays off until the operator changes the filter settings; FilterChange then
    // enables it.
    ButtonSaveFilterNA1X->setEnabled(false);
    if (filter) {
        // The list is cleared before refilling so repeated connections do not duplicate the items.
        ComboBoxGrenzfrequenz->clear();
        for (double f : cutOffFrequencies())
            ComboBoxGrenzfrequenz->addItem(generalNumber(f));
        CheckBoxFilterNA1XEin->setChecked(dmu.FilterType == 100);
        // A filter constant of 0 selects the "100" item. Any other value is matched by its text. A
        // value not in the list makes findText return -1, which leaves no item selected, and
        // FilterChange then keeps saving disabled.
        const QString wanted = dmu.FilterConstant == 0.0f ? QStringLiteral("100") : generalNumber(dmu.FilterConstant);
        ComboBoxGrenzfrequenz->setCurrentIndex(ComboBoxGrenzfrequenz->findText(wanted));
    }
}

void DeviceSettingsPage::SpinEditNewNodeIDChange()
{
    bool ok = false;
    // The button is enabled only while the typed spin-box text reads as an integer.
    SpinEditNewNodeID->text().toInt(&ok);
    btnSaveDeviceSettings->setEnabled(ok);
}

void DeviceSettingsPage::cbNewBitrateChange() { btnSaveDeviceSettings->setEnabled(true); }

void DeviceSettingsPage::btnSaveDeviceSettingsClick()
{
    runGuarded(m_ctx.prompt(), [&] {
        tCANopenDMU& dmu = m_ctx.dmu();
        const int newNode = SpinEditNewNodeID->value();
        const int newBitrate = cbNewBitrate->currentIndex();
        // The procedure gets the node-ID field and the current bus bitrate index, and reports one
        // of several outcomes plus whether the node ID was written.
        const NodeChangeOutcome outcome = DeviceSettingsProcedures(dmu, m_ctx.prompt())
                                              .changeNodeIdAndBitrate(newNode, newBitrate, m_ctx.nodeIdField(),
                                                                      m_ctx.busBitrateIndex());
        // On cancel, both widgets go back to the values stored on the transmitter object.
        if (outcome.result == NodeChangeOutcome::Cancelled) {
            SpinEditNewNodeID->setValue(dmu.NodeID);
            cbNewBitrate->setCurrentIndex(dmu.BitrateIndex);
            return;
        }
        // The next connection uses the new ID; the procedure still talked to the old one.
        if (outcome.nodeIdWritten)
            m_ctx.setNodeIdField(newNode);
        // The steps below run only when the outcome is a reset.
        if (outcome.result != NodeChangeOutcome::Reset)
            return;
        // After a reset the window drops back to the bus-open state, so the operator has to
        // connect again.
        m_ctx.setConnectionState(ConnectionState::BusOpen);
        if (newNode != dmu.NodeID)
            m_ctx.showStatusMessage(localStatusText("Node-ID auf %1 geändert — Verbinden drücken",
                                                    "Node ID changed to %1 — press Connect")
                                        .arg(newNode));
        // Unchanged bitrate: no bus restart is needed.
        if (newBitrate == dmu.BitrateIndex)
            return;
        if (m_ctx.prompt().informationOkCancel(tr_id(143)) == UserPrompt::Answer::Ok) {
            // The bus is closed before the new bitrate is selected.
            m_ctx.closeBus();
            m_ctx.selectBusBitrate(newBitrate);
        }
    });
}

void DeviceSettingsPage::FilterChange()
{
    // Without a chosen cut-off frequency there is nothing complete to save.
    ButtonSaveFilterNA1X->setEnabled(ComboBoxGrenzfrequenz->currentIndex() >= 0);
}

void DeviceSettingsPage::ButtonSaveFilterNA1XClick()
{
    runGuarded(m_ctx.prompt(), [&] {
        if (ComboBoxGrenzfrequenz->currentIndex() < 0)
            return;
        // The item index maps back through cutOffFrequencies. For example, the last item gives
        // 100.0f, which is the value nodeConnected shows for a stored constant of 0.
        const float constant = float(cutOffFrequencies().value(ComboBoxGrenzfrequenz->currentIndex()));
        DeviceSettingsProcedures(m_ctx.dmu(), m_ctx.prompt()).saveFilter(CheckBoxFilterNA1XEin->isChecked(), constant);
    });
}

// Only the control that belongs to the checked mode is editable. With no mode checked, both the
// sync count and the event timer are disabled.
void DeviceSettingsPage::RadioButtonTansPDOClick()
{
    SpinEditTransSync->setEnabled(RadioButtonTransSync->isChecked());
    SpinEditEventTimer->setEnabled(RadioButtonTransCycl->isChecked());
    LabelEventTimer->setEnabled(RadioButtonTransCycl->isChecked());
}

void DeviceSettingsPage::ButtonSaveTransPDOClick()
{
    runGuarded(m_ctx.prompt(), [&] {
        // If no radio button is checked, mode keeps the value PdoTransmission starts with.
        PdoTransmission pdo;
        if (RadioButtonTransSync->isChecked())
            pdo.mode = PdoTransmission::Synchronous;
        else if (RadioButtonTransCycl->isChecked())
            pdo.mode = PdoTransmission::Cyclic;
        else if (RadioButtonTransRemote->isChecked())
            pdo.mode = PdoTransmission::Remote;
        // Both spin values are always copied, whatever the mode. The event timer is the raw spin
        // value, which for NA1X is in the tens-of-milliseconds unit the label shows.
        pdo.syncEvery = SpinEditTransSync->value();
        pdo.eventTimer = SpinEditEventTimer->value();
        pdo.autoOperational = CheckBoxAutoOp->isChecked();
        DeviceSettingsProcedures(m_ctx.dmu(), m_ctx.prompt()).savePdoTransmission(pdo);
    });
}
