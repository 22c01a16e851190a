#pragma once

#include "ui/DevicePage.h"

// Development page, tab "Schreiber": chart recorder. Not built yet.
class RecorderTab : public DevicePage {
    Q_OBJECT
public:
    explicit RecorderTab(MainWindowContext& context, QWidget* parent = nullptr);
};
