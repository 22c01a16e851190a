#pragma once

#include "ui/DevicePage.h"

// Development page, tab "LSS": layer setting services and J1939 service mode. Not built yet.
class LssTab : public DevicePage {
    Q_OBJECT
public:
    explicit LssTab(MainWindowContext& context, QWidget* parent = nullptr);
};
