#include "ui/DeviceSettingsPage.h"

DeviceSettingsPage::DeviceSettingsPage(MainWindowContext& context, QWidget* parent) : DevicePage(context, parent)
{
    setObjectName(QStringLiteral("tabDeviceSettings"));
}
