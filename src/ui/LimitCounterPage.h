#pragma once

#include "ui/DevicePage.h"

// Page `tabKord` of the main window.
class LimitCounterPage : public DevicePage {
    Q_OBJECT
public:
    explicit LimitCounterPage(MainWindowContext& context, QWidget* parent = nullptr);
};
