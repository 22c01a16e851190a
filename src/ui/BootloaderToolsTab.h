#pragma once

#include "ui/DevicePage.h"

// Development page, tab "Bootloader": bootloader tools and programming. Not built yet.
class BootloaderToolsTab : public DevicePage {
    Q_OBJECT
public:
    explicit BootloaderToolsTab(MainWindowContext& context, QWidget* parent = nullptr);
};
