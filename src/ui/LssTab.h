#pragma once

#include "tools/LayerSettingServices.h"
#include "ui/DevicePage.h"

#include <optional>

class LssCommissioningGroup;
class QLineEdit;
class QPushButton;

// Development page, tab "LSS": the connected node's identity, switching transmitters into
// the configuration state of the layer setting services, globally or by identity, and below
// them the commissioning of new transmitters (LssCommissioningGroup).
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
    // The four edits as an identity; nullopt after the error box when one cannot be read.
    std::optional<lss::Identity> identityFromEdits();

    QLineEdit* EditLSSVendorID;
    QLineEdit* EditLSSProductCode;
    QLineEdit* EditLSSRevisionNumber;
    QLineEdit* EditLSSSerialNumber;
    QPushButton* ButtonLSSIdentityRead;
    QPushButton* ButtonLSSSwitchModeGlobalOperation;
    QPushButton* ButtonLSSSwitchModeGlobalConfiguration;
    QPushButton* ButtonLSSSwitchModeSelectiveConfiguration;
    LssCommissioningGroup* m_commissioning;
};
