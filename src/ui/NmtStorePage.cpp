#include "ui/NmtStorePage.h"

NmtStorePage::NmtStorePage(MainWindowContext& context, QWidget* parent) : DevicePage(context, parent)
{
    setObjectName(QStringLiteral("tabNMTStore"));
}
