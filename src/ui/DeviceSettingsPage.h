#pragma once

#include "ui/DevicePage.h"

// Page `tabDeviceSettings` of the main window.
class DeviceSettingsPage : public DevicePage {
    Q_OBJECT
public:
    explicit DeviceSettingsPage(MainWindowContext& context, QWidget* parent = nullptr);
};
