#pragma once

#include "ui/DevicePage.h"

// Page `tabNMTStore` of the main window.
class NmtStorePage : public DevicePage {
    Q_OBJECT
public:
    explicit NmtStorePage(MainWindowContext& context, QWidget* parent = nullptr);
};
