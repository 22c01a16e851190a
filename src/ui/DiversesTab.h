#pragma once

#include "ui/DevicePage.h"

class EeWriteMultipleGroup;

// Development page, tab "Diverses": SDO tools, raw frames, adapter status, service mode and
// customer test. Not built yet apart from its place for "EE Write Multiple".
class DiversesTab : public DevicePage {
    Q_OBJECT
public:
    explicit DiversesTab(MainWindowContext& context, QWidget* parent = nullptr);

private:
    EeWriteMultipleGroup* m_eeWriteMultiple;
};
