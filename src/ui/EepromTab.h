#pragma once

#include "ui/DevicePage.h"

// Development page, tab "EEPROM": EEPROM editor. Not built yet.
class EepromTab : public DevicePage {
    Q_OBJECT
public:
    explicit EepromTab(MainWindowContext& context, QWidget* parent = nullptr);
};
