#pragma once

#include "ui/DevicePage.h"

class QGroupBox;
class QPushButton;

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
    void showStatus(quint32 status);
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
