/*
 * Builds the LSS tab: an identity group whose four edits the Read button fills from object 0x1018
 * of the connected node, buttons that switch transmitters globally or selectively by identity, and
 * the commissioning group below them. identityFromEdits parses the four edits and is shared by the
 * selective switch and, through a callback, by the commissioning group. Each button handler turns
 * off its own button, runs its work under runGuarded, and turns the button on again in the cleanup
 * callable.
 */
#include "ui/LssTab.h"

#include "ui/NamedWidget.h"
#include "tools/LayerSettingServices.h"
#include "transmitter/CANopenDMU.h"
#include "ui/HandlerGuard.h"
#include "ui/LssCommissioningGroup.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Object name for lookup, and a minimum width for the identity values.
QLineEdit* edit(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setMinimumWidth(110);
    return e;
}

// The one-second wait freezes the window as every transfer does; the cursor says so.
struct WaitCursor {
    // The override cursor is set and restored by construction and destruction. So it is restored
    // also when the scoped call throws, because the destructor runs during unwinding.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

LssTab::LssTab(MainWindowContext& context, QWidget* parent) : DevicePage(context, parent)
{
    setObjectName(QStringLiteral("TabSheet1"));

    auto* identity = new QGroupBox(QStringLiteral("Identity"), this);
    identity->setObjectName(QStringLiteral("GroupBoxLSSIdentity"));
    EditLSSVendorID = edit(identity, "EditLSSVendorID");
    EditLSSProductCode = edit(identity, "EditLSSProductCode");
    EditLSSRevisionNumber = edit(identity, "EditLSSRevisionNumber");
    EditLSSSerialNumber = edit(identity, "EditLSSSerialNumber");
    // The Read button takes the form's last row with an empty label, under the four edits.
    ButtonLSSIdentityRead = namedButton(identity, "ButtonLSSIdentityRead", QStringLiteral("Read"));
    auto* form = new QFormLayout(identity);
    form->addRow(QStringLiteral("Vendor ID"), EditLSSVendorID);
    form->addRow(QStringLiteral("Product Code"), EditLSSProductCode);
    form->addRow(QStringLiteral("Revision Number"), EditLSSRevisionNumber);
    form->addRow(QStringLiteral("Serial Number"), EditLSSSerialNumber);
    form->addRow(QString(), ButtonLSSIdentityRead);

    auto* global = new QGroupBox(QStringLiteral("Switch Mode Global"), this);
    global->setObjectName(QStringLiteral("GroupBoxLSSSwitchModeGlobal"));
    ButtonLSSSwitchModeGlobalOperation = namedButton(global, "ButtonLSSSwitchModeGlobalOperation", QStringLiteral("Operation"));
    ButtonLSSSwitchModeGlobalConfiguration =
        namedButton(global, "ButtonLSSSwitchModeGlobalConfiguration", QStringLiteral("Configuration"));
    auto* globalLayout = new QVBoxLayout(global);
    globalLayout->addWidget(ButtonLSSSwitchModeGlobalOperation);
    globalLayout->addWidget(ButtonLSSSwitchModeGlobalConfiguration);

    auto* selective = new QGroupBox(QStringLiteral("Switch Mode Selective"), this);
    selective->setObjectName(QStringLiteral("GroupBoxLSSSwitchModeSelective"));
    ButtonLSSSwitchModeSelectiveConfiguration =
        namedButton(selective, "ButtonLSSSwitchModeSelectiveConfiguration", QStringLiteral("Configuration"));
    auto* selectiveLayout = new QVBoxLayout(selective);
    selectiveLayout->addWidget(ButtonLSSSwitchModeSelectiveConfiguration);

    auto* switches = new QVBoxLayout;
    switches->addWidget(global);
    switches->addWidget(selective);
    switches->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addWidget(identity);
    row->addLayout(switches);
    row->addStretch(1);
    // Below the switch services: commissioning new transmitters by the identity edits above.
    m_commissioning = new LssCommissioningGroup(m_ctx, [this] { return identityFromEdits(); }, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(m_commissioning);
    layout->addStretch(1);

    connect(ButtonLSSIdentityRead, &QPushButton::clicked, this, [this] { ButtonLSSIdentityReadClick(); });
    connect(ButtonLSSSwitchModeGlobalOperation, &QPushButton::clicked, this,
            [this] { ButtonLSSSwitchModeGlobalOperationClick(); });
    connect(ButtonLSSSwitchModeGlobalConfiguration, &QPushButton::clicked, this,
            [this] { ButtonLSSSwitchModeGlobalConfigurationClick(); });
    connect(ButtonLSSSwitchModeSelectiveConfiguration, &QPushButton::clicked, this,
            [this] { ButtonLSSSwitchModeSelectiveConfigurationClick(); });
}

void LssTab::ButtonLSSIdentityReadClick()
{
    ButtonLSSIdentityRead->setEnabled(false);
    runGuarded(
        m_ctx.prompt(),
        [this] {
            tCANopenDMU& dmu = m_ctx.dmu();
            // The array order matches subindices 1 to 4 of 0x1018: i = 0 reads subindex 1 into the
            // vendor edit, and i = 3 reads subindex 4 into the serial number edit.
            QLineEdit* edits[4] = {EditLSSVendorID, EditLSSProductCode, EditLSSRevisionNumber, EditLSSSerialNumber};
            // One subindex after the other, so each failure gets its box before the next read.
            for (int i = 0; i < 4; ++i) {
                // A failed read leaves its edit's previous text, and its value and status go to
                // the error box.
                quint32 value = 0, status = 0;
                const quint8 result = dmu.SDORead(0x1018, quint8(i + 1), value, status);
                if (result == 0)
                    edits[i]->setText(QString::number(value));
                else
                    dmu.ShowSDOError(m_ctx.prompt(), result, value, status);
            }
        },
        [this] { ButtonLSSIdentityRead->setEnabled(true); });
}

void LssTab::switchGlobal(QPushButton* button, bool configuration)
{
    button->setEnabled(false);
    runGuarded(
        m_ctx.prompt(),
        [this, configuration] {
            // Any nonzero result counts as a failed write. The button is then enabled again like
            // after a success.
            if (lss::switchGlobal(configuration) != 0)
                m_ctx.prompt().error(QStringLiteral("Fehler bei CAN Write"));
        },
        // Enabled again after a failed write too: the operator may try once the bus is back.
        [button] { button->setEnabled(true); });
}

// false selects Operation and true selects Configuration, in both callers of switchGlobal.
void LssTab::ButtonLSSSwitchModeGlobalOperationClick() { switchGlobal(ButtonLSSSwitchModeGlobalOperation, false); }

void LssTab::ButtonLSSSwitchModeGlobalConfigurationClick()
{
    switchGlobal(ButtonLSSSwitchModeGlobalConfiguration, true);
}

void LssTab::ButtonLSSSwitchModeSelectiveConfigurationClick()
{
    ButtonLSSSwitchModeSelectiveConfiguration->setEnabled(false);
    runGuarded(
        m_ctx.prompt(),
        [this] {
            const std::optional<lss::Identity> read = identityFromEdits();
            // An unreadable edit ends the action; identityFromEdits has already shown its box.
            if (!read)
                return;
            const lss::Identity id = *read;
            lss::SelectiveOutcome outcome;
            {
                // The cursor is scoped to the exchange, so it is back to normal before any error
                // box opens.
                const WaitCursor busy;
                outcome = lss::switchSelective(id);
            }
            // A non-negative failedWrite means a write failed. Its value goes to
            // selectiveWriteErrorText, and the answer checks are skipped.
            if (outcome.failedWrite >= 0) {
                m_ctx.prompt().error(lss::selectiveWriteErrorText(outcome.failedWrite));
                return;
            }
            // A wrong answer and no answer are checked separately, so both boxes can appear one
            // after the other.
            if (outcome.wrongAnswer)
                m_ctx.prompt().error(QStringLiteral("Falsche Antwort aus Switch Mode Selective!"));
            if (!outcome.answered)
                m_ctx.prompt().error(QStringLiteral("Time Out!"));
        },
        [this] { ButtonLSSSwitchModeSelectiveConfiguration->setEnabled(true); });
}

std::optional<lss::Identity> LssTab::identityFromEdits()
{
    lss::Identity id;
    // The || chain stops at the first unreadable edit, so one box appears whichever edit failed,
    // and no more edits are parsed.
    if (!lss::parseIdentityValue(EditLSSVendorID->text(), id.vendorId)
        || !lss::parseIdentityValue(EditLSSProductCode->text(), id.productCode)
        || !lss::parseIdentityValue(EditLSSRevisionNumber->text(), id.revisionNumber)
        || !lss::parseIdentityValue(EditLSSSerialNumber->text(), id.serialNumber)) {
        m_ctx.prompt().error(QStringLiteral("Fehler beim Lesen der Werte aus Edit-Feld"));
        return std::nullopt;
    }
    return id;
}
