#pragma once

#include "ui/DevicePage.h"

class QLineEdit;
class QPushButton;

// Development page, tab "LSS": the connected node's identity, and switching transmitters into
// the configuration state of the layer setting services, globally or by identity.
class LssTab : public DevicePage {
    Q_OBJECT
public:
    explicit LssTab(MainWindowContext& context, QWidget* parent = nullptr);

    void ButtonLSSIdentityReadClick();
    void ButtonLSSSwitchModeGlobalOperationClick();
    void ButtonLSSSwitchModeGlobalConfigurationClick();
    void ButtonLSSSwitchModeSelectiveConfigurationClick();

private:
    void switchGlobal(QPushButton* button, bool configuration);

    QLineEdit* EditLSSVendorID;
    QLineEdit* EditLSSProductCode;
    QLineEdit* EditLSSRevisionNumber;
    QLineEdit* EditLSSSerialNumber;
    QPushButton* ButtonLSSIdentityRead;
    QPushButton* ButtonLSSSwitchModeGlobalOperation;
    QPushButton* ButtonLSSSwitchModeGlobalConfiguration;
    QPushButton* ButtonLSSSwitchModeSelectiveConfiguration;
};
