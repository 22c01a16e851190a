#include "ui/NmtStorePage.h"
#include "ui/NamedWidget.h"
#include "ui/ButtonRoom.h"

#include "app/ResourceHandler.h"
#include "common/UserPrompt.h"
#include "tools/ParameterSet.h"
#include "transmitter/CANopenDMU.h"
#include "ui/HandlerGuard.h"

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

    applyEdition();
    applyTexts();
}

void NmtStorePage::applyEdition()
{
    const bool expert = m_ctx.expertEdition();
    for (QPushButton* b : {btnEnterOpMode, btnEnterPreOpMode, btnEnterStoppedMode, btnResetCommunication})
        b->setVisible(expert);
}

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
}

void NmtStorePage::showStatus(quint32 status)
{
    if (status != 0)
        m_ctx.prompt().error(tCANopenPEAK::CANStatusText(status));
}

void NmtStorePage::btnEnterOpModeClick()
{
    runGuarded(m_ctx.prompt(), [&] { showStatus(m_ctx.dmu().NMTStartNode()); });
}

void NmtStorePage::btnEnterPreOpModeClick()
{
    runGuarded(m_ctx.prompt(), [&] { showStatus(m_ctx.dmu().NMTEnterPreOperational()); });
}

void NmtStorePage::btnEnterStoppedModeClick()
{
    runGuarded(m_ctx.prompt(), [&] { showStatus(m_ctx.dmu().NMTStopNode()); });
}

void NmtStorePage::btnResetNodeClick()
{
    runGuarded(m_ctx.prompt(), [&] { showStatus(m_ctx.dmu().NMTResetNode()); });
}

void NmtStorePage::btnResetCommunicationClick()
{
    runGuarded(m_ctx.prompt(), [&] { showStatus(m_ctx.dmu().NMTResetCommunication()); });
}

void NmtStorePage::btnStoreParametersClick()
{
    runGuarded(m_ctx.prompt(), [&] { m_ctx.prompt().information(tr_id(StoreParameterSet(m_ctx.dmu()).textId)); });
}

void NmtStorePage::btnRestoreDefaultParametersClick()
{
    runGuarded(m_ctx.prompt(), [&] {
        const ParameterSetOutcome outcome = RestoreParameterSet(m_ctx.dmu());
        if (outcome.succeeded())
            m_ctx.prompt().information(tr_id(outcome.textId));
        else
            m_ctx.prompt().error(tr_id(outcome.textId));
    });
}
