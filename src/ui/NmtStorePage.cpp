/*
 * Builds the page with the NMT and store/restore buttons. It has five NMT command buttons and two
 * parameter buttons, and each button's click handler runs inside runGuarded with the window's
 * prompt. The five NMT handlers share sendNmt, which calls one tCANopenDMU member through a member
 * pointer and leaves a note in the status bar. Store and restore call the parameter-set tools and
 * show the outcome's text in a box, and restore asks through confirmIrreversible first. The
 * edition decides which NMT buttons are shown, and the page reads it again on every connection
 * state change.
 */
#include "ui/NmtStorePage.h"
#include "ui/NamedWidget.h"
#include "ui/ButtonRoom.h"

#include "app/CaptionTexts.h"
#include "common/UserPrompt.h"
#include "tools/ParameterSet.h"
#include "transmitter/CANopenDMU.h"
#include "ui/HandlerGuard.h"
#include "ui/WindowStatusBar.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

NmtStorePage::NmtStorePage(MainWindowContext& context, QWidget* parent) : DevicePage(context, parent)
{
    setObjectName(QStringLiteral("tabNMTStore"));

    GroupBoxNMT = makeNamed<QGroupBox>(this, "GroupBoxNMT");
    btnResetNode = makeNamed<QPushButton>(GroupBoxNMT, "btnResetNode");
    btnEnterOpMode = makeNamed<QPushButton>(GroupBoxNMT, "btnEnterOpMode");
    btnEnterPreOpMode = makeNamed<QPushButton>(GroupBoxNMT, "btnEnterPreOpMode");
    btnEnterStoppedMode = makeNamed<QPushButton>(GroupBoxNMT, "btnEnterStoppedMode");
    btnResetCommunication = makeNamed<QPushButton>(GroupBoxNMT, "btnResetCommunication");
    auto* nmtLayout = new QVBoxLayout(GroupBoxNMT);
    // Reset node is added first, so it stays at the top of the box when the edition hides the four
    // buttons below it.
    for (QPushButton* b : {btnResetNode, btnEnterOpMode, btnEnterPreOpMode, btnEnterStoppedMode, btnResetCommunication})
        nmtLayout->addWidget(b);
    nmtLayout->addStretch(1);

    GroupBoxStoreRestore = makeNamed<QGroupBox>(this, "GroupBoxStoreRestore");
    btnStoreParameters = makeNamed<QPushButton>(GroupBoxStoreRestore, "btnStoreParameters");
    btnRestoreDefaultParameters = makeNamed<QPushButton>(GroupBoxStoreRestore, "btnRestoreDefaultParameters");
    auto* storeLayout = new QVBoxLayout(GroupBoxStoreRestore);
    storeLayout->addWidget(btnStoreParameters);
    storeLayout->addWidget(btnRestoreDefaultParameters);
    storeLayout->addStretch(1);

    auto* row = new QHBoxLayout;
    row->addWidget(GroupBoxNMT);
    row->addWidget(GroupBoxStoreRestore);
    row->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addStretch(1);

    connect(btnEnterOpMode, &QPushButton::clicked, this, [this] { btnEnterOpModeClick(); });
    connect(btnEnterPreOpMode, &QPushButton::clicked, this, [this] { btnEnterPreOpModeClick(); });
    connect(btnEnterStoppedMode, &QPushButton::clicked, this, [this] { btnEnterStoppedModeClick(); });
    connect(btnResetNode, &QPushButton::clicked, this, [this] { btnResetNodeClick(); });
    connect(btnResetCommunication, &QPushButton::clicked, this, [this] { btnResetCommunicationClick(); });
    connect(btnStoreParameters, &QPushButton::clicked, this, [this] { btnStoreParametersClick(); });
    connect(btnRestoreDefaultParameters, &QPushButton::clicked, this, [this] { btnRestoreDefaultParametersClick(); });

    // Every button here changes the node's state or its stored settings, so none of them may be
    // pressed by Enter or take the focus when the page comes into view.
    for (QPushButton* b : {btnResetNode, btnEnterOpMode, btnEnterPreOpMode, btnEnterStoppedMode, btnResetCommunication,
                           btnStoreParameters, btnRestoreDefaultParameters})
        markChangesNode(b);

    // Both calls need every button created above.
    applyEdition();
    applyTexts();
}

void NmtStorePage::applyEdition()
{
    // Without the expert edition, Reset Node is the only NMT button left, and store and restore
    // are never hidden. For example, with expertEdition() false the NMT box shows one button.
    const bool expert = m_ctx.expertEdition();
    for (QPushButton* b : {btnEnterOpMode, btnEnterPreOpMode, btnEnterStoppedMode, btnResetCommunication})
        b->setVisible(expert);
}

// The state itself is ignored, and the call is only a regular moment to read expertEdition()
// again.
void NmtStorePage::connectionStateChanged(ConnectionState)
{
    // The shell may read the edition switches after creating its pages.
    applyEdition();
}

void NmtStorePage::applyTexts()
{
    GroupBoxNMT->setTitle(tr_id(37));
    btnResetNode->setText(tr_id(39));
    btnEnterOpMode->setText(tr_id(40));
    btnEnterPreOpMode->setText(tr_id(41));
    btnEnterStoppedMode->setText(tr_id(42));
    btnResetCommunication->setText(tr_id(43));
    GroupBoxStoreRestore->setTitle(tr_id(38));
    btnRestoreDefaultParameters->setText(tr_id(44));
    btnStoreParameters->setText(tr_id(45));
    for (QPushButton* button : {btnResetNode, btnEnterOpMode, btnEnterPreOpMode, btnEnterStoppedMode,
                                btnResetCommunication, btnRestoreDefaultParameters, btnStoreParameters})
        giveTextRoom(button);
    // Each tooltip hands both languages to localStatusText, with the German text first in each
    // pair.
    btnResetNode->setToolTip(localStatusText("Sendet NMT Reset Node: der Transmitter startet neu",
                                             "Sends NMT reset node: the transmitter restarts"));
    btnEnterOpMode->setToolTip(localStatusText("Sendet NMT Start: der Transmitter sendet seine PDOs",
                                               "Sends NMT start: the transmitter sends its PDOs"));
    btnEnterPreOpMode->setToolTip(localStatusText("Sendet NMT Pre-Operational: nur SDO, keine PDOs",
                                                  "Sends NMT pre-operational: SDO only, no PDOs"));
    btnEnterStoppedMode->setToolTip(localStatusText("Sendet NMT Stop: der Transmitter antwortet nur noch auf NMT",
                                                    "Sends NMT stop: the transmitter answers NMT only"));
    btnResetCommunication->setToolTip(
        localStatusText("Sendet NMT Reset Communication", "Sends NMT reset communication"));
    btnStoreParameters->setToolTip(localStatusText("Speichert die Einstellungen dauerhaft im Transmitter (1010h)",
                                                   "Stores the settings in the transmitter for good (1010h)"));
    btnRestoreDefaultParameters->setToolTip(
        localStatusText("Setzt die Einstellungen auf die Werkseinstellungen zurück (1011h); fragt vorher",
                        "Restores the default settings (1011h); asks first"));
}

// The member pointer lets the five click handlers share one body, and button is used only for its
// caption in the note.
void NmtStorePage::sendNmt(QPushButton* button, quint32 (tCANopenDMU::*command)())
{
    runGuarded(m_ctx.prompt(), [&] {
        tCANopenDMU& dmu = m_ctx.dmu();
        // A nonzero status means the send failed, so it is turned into text and shown as an error,
        // and no note follows. Otherwise the note uses the caption with its '&' mnemonic markers
        // removed: a caption "Reset &Node" on node 5 reads "Reset Node" and 5.
        const quint32 status = (dmu.*command)();
        if (status != 0) {
            m_ctx.prompt().error(tCANopenPEAK::CANStatusText(status));
            return;
        }
        // An NMT command has no answer: the note is the only sign that it went out.
        m_ctx.showStatusMessage(localStatusText("NMT gesendet: %1 an Knoten %2", "NMT sent: %1 to node %2")
                                    .arg(button->text().remove(QLatin1Char('&')))
                                    .arg(dmu.NodeID));
    });
}

// Each handler passes its own button, so the note names the command that was actually sent.
void NmtStorePage::btnEnterOpModeClick()
{
    sendNmt(btnEnterOpMode, &tCANopenDMU::NMTStartNode);
}

void NmtStorePage::btnEnterPreOpModeClick()
{
    sendNmt(btnEnterPreOpMode, &tCANopenDMU::NMTEnterPreOperational);
}

void NmtStorePage::btnEnterStoppedModeClick()
{
    sendNmt(btnEnterStoppedMode, &tCANopenDMU::NMTStopNode);
}

void NmtStorePage::btnResetNodeClick()
{
    sendNmt(btnResetNode, &tCANopenDMU::NMTResetNode);
}

void NmtStorePage::btnResetCommunicationClick()
{
    sendNmt(btnResetCommunication, &tCANopenDMU::NMTResetCommunication);
}

void NmtStorePage::btnStoreParametersClick()
{
    // StoreParameterSet works on the current dmu, and the textId in its result picks the text of
    // the information box.
    runGuarded(m_ctx.prompt(), [&] { m_ctx.prompt().information(tr_id(StoreParameterSet(m_ctx.dmu()).textId)); });
}

void NmtStorePage::btnRestoreDefaultParametersClick()
{
    runGuarded(m_ctx.prompt(), [&] {
        // Answering No, which is the box's default, returns before anything is sent. The question
        // names the node from dmu().NodeID, for example node 5.
        if (!m_ctx.confirmIrreversible(
                localStatusText("Die Parameter von Knoten %1 auf die Werkseinstellungen zurücksetzen? "
                                "Geänderte Einstellungen gehen dabei verloren.",
                                "Restore the default parameters of node %1? Changed settings are lost.")
                    .arg(m_ctx.dmu().NodeID)))
            return;
        // Unlike store, restore splits on succeeded(): an information box on success and an error
        // box otherwise, both showing the outcome's text.
        const ParameterSetOutcome outcome = RestoreParameterSet(m_ctx.dmu());
        if (outcome.succeeded())
            m_ctx.prompt().information(tr_id(outcome.textId));
        else
            m_ctx.prompt().error(tr_id(outcome.textId));
    });
}
