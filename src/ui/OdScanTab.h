#pragma once

#include "ui/DevicePage.h"

// Development page, tab "OD Scan": object dictionary scan. Not built yet.
class OdScanTab : public DevicePage {
    Q_OBJECT
public:
    explicit OdScanTab(MainWindowContext& context, QWidget* parent = nullptr);
};
