#pragma once

#include "ui/DevicePage.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTextEdit;
class QTimer;

// Page `tabDeviceInformation`: what the connected transmitter is, and its
// pressure value read once or every 500 ms in a chosen unit.
class DeviceInformationPage : public DevicePage {
    Q_OBJECT
public:

    explicit DeviceInformationPage(MainWindowContext& context, QWidget* parent = nullptr);

    void connectionStateChanged(ConnectionState state) override;
    void nodeConnected() override;
    void applyTexts() override;

    // The device information box.
    void clearDeviceInformation();
    void addDeviceInformationLine(const QString& line);
    QString deviceInformationText() const;

    void clearPressureValue();
    // Unchecks the cyclic box, which ends the cyclic reading.
    void stopCyclic();

    void btnReadPressureValueClick();
    void CheckBoxCyclicPressureValueClick(bool checked);
    void TimerCyclicPressureValueTimer();
    void ComboBoxUnitPressureValueChange();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The value's font follows the panel's size, so that a large window shows a large value.
    void fitPanelFont();

    // One read; false (with the panel cleared) when it failed. `onFailure` runs
    // before the message box so a tick can leave cyclic mode first.
    bool readOnce(const std::function<void()>& onFailure);
    void showFailure(quint8 result, quint32 status);

    QGroupBox* m_groupDevice;
    QTextEdit* m_deviceInformation;
    QGroupBox* m_groupPressure;
    QLabel* m_panel;
    QComboBox* m_unit;
    QCheckBox* m_cyclic;
    QPushButton* m_read;
    QTimer* m_timer;
};
