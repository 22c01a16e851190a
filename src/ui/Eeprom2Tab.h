#pragma once

#include "ui/DevicePage.h"

class QPlainTextEdit;
class QPushButton;

// Development page, tab "EEPROM 2": the field listing of the 256-byte EEPROM of the
// N-A2, K5110, K5120, RTX-1 and K5140 transmitters.
class Eeprom2Tab : public DevicePage {
    Q_OBJECT
public:
    explicit Eeprom2Tab(MainWindowContext& context, QWidget* parent = nullptr);

    void ButtonShowClick();

private:
    QPushButton* ButtonShow;
    QPlainTextEdit* MemoEEPROMText;
};
