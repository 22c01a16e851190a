#include "ui/LimitCounterPage.h"

LimitCounterPage::LimitCounterPage(MainWindowContext& context, QWidget* parent) : DevicePage(context, parent)
{
    setObjectName(QStringLiteral("tabKord"));
}
