#pragma once

#include "ui/DevicePage.h"

#include <functional>

class QPushButton;
class TFactoryCalibrationForm;

// The factory calibration tab: one button that opens the calibration dialog.
class FactoryCalibrationPage : public DevicePage {
    Q_OBJECT
public:
    explicit FactoryCalibrationPage(MainWindowContext& context, QWidget* parent = nullptr);

    void applyTexts() override;
    void ButtonStartFactoryCalibrationClick();

    // Replaceable by tests: runs the prepared dialog (default: modally).
    std::function<void(TFactoryCalibrationForm&)> runDialog;

private:
    QPushButton* ButtonStartFactoryCalibration;
};
