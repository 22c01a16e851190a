#include "ui/AdjustmentPage.h"

AdjustmentPage::AdjustmentPage(MainWindowContext& context, QWidget* parent) : DevicePage(context, parent)
{
    setObjectName(QStringLiteral("tabCalibration"));
}
