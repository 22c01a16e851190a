#pragma once

#include "ui/DevicePage.h"

class QGroupBox;
class QPushButton;
class tCANopenDMU;

// Page `tabNMTStore` of the main window: NMT commands, store and restore.
class NmtStorePage : public DevicePage {
    Q_OBJECT
public:
    explicit NmtStorePage(MainWindowContext& context, QWidget* parent = nullptr);

    void connectionStateChanged(ConnectionState state) override;
    void applyTexts() override;

    void btnEnterOpModeClick();
    void btnEnterPreOpModeClick();
    void btnEnterStoppedModeClick();
    void btnResetNodeClick();
    void btnResetCommunicationClick();
    void btnStoreParametersClick();
    void btnRestoreDefaultParametersClick();

private:
    // Sends one NMT command (a member of the transmitter object) and says so in the status bar.
    void sendNmt(QPushButton* button, quint32 (tCANopenDMU::*command)());
    void applyEdition();

    QGroupBox* GroupBoxNMT;
    QPushButton* btnResetNode;
    QPushButton* btnEnterOpMode;
    QPushButton* btnEnterPreOpMode;
    QPushButton* btnEnterStoppedMode;
    QPushButton* btnResetCommunication;
    QGroupBox* GroupBoxStoreRestore;
    QPushButton* btnStoreParameters;
    QPushButton* btnRestoreDefaultParameters;
};
