#pragma once

#include "ui/DevicePage.h"

// Page `tabCalibration` of the main window.
class AdjustmentPage : public DevicePage {
    Q_OBJECT
public:
    explicit AdjustmentPage(MainWindowContext& context, QWidget* parent = nullptr);
};
