#pragma once

#include "ui/DevicePage.h"

// Development page, tab "EEPROM 2": EEPROM 2 listing. Not built yet.
class Eeprom2Tab : public DevicePage {
    Q_OBJECT
public:
    explicit Eeprom2Tab(MainWindowContext& context, QWidget* parent = nullptr);
};
