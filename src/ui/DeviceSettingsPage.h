#pragma once

#include "ui/DevicePage.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

// Page `tabDeviceSettings` of the main window: node ID and bitrate, measured-value
// filter and the transmission of the first transmit PDO.
class DeviceSettingsPage : public DevicePage {
    Q_OBJECT
public:
    explicit DeviceSettingsPage(MainWindowContext& context, QWidget* parent = nullptr);

    void nodeConnected() override;
    void applyTexts() override;

    void SpinEditNewNodeIDChange();
    void cbNewBitrateChange();
    void btnSaveDeviceSettingsClick();
    void FilterChange(); // CheckBoxFilterNA1XEinClick, ComboBoxGrenzfrequenzChange
    void ButtonSaveFilterNA1XClick();
    void RadioButtonTansPDOClick();
    void ButtonSaveTransPDOClick();

    // The cut-off frequencies of the filter list, in list order.
    static QList<double> cutOffFrequencies();

private:
    QSpinBox* SpinEditNewNodeID;
    QLabel* LabelNewNodeID;
    QComboBox* cbNewBitrate;
    QLabel* LabelNewBitrate;
    QPushButton* btnSaveDeviceSettings;
    QGroupBox* GroupBoxFilterNA1X;
    QCheckBox* CheckBoxFilterNA1XEin;
    QLabel* LabelGrenzfrequenz;
    QComboBox* ComboBoxGrenzfrequenz;
    QPushButton* ButtonSaveFilterNA1X;
    QGroupBox* GroupBoxTransPDO;
    QButtonGroup* m_transGroup;
    QRadioButton* RadioButtonTransSync;
    QSpinBox* SpinEditTransSync;
    QRadioButton* RadioButtonTransCycl;
    QSpinBox* SpinEditEventTimer;
    QLabel* LabelEventTimer;
    QRadioButton* RadioButtonTransRemote;
    QCheckBox* CheckBoxAutoOp;
    QPushButton* ButtonSaveTransPDO;
};
