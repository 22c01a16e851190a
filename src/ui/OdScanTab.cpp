#include "ui/OdScanTab.h"

#include "ui/PlaceholderPage.h"

#include <QVBoxLayout>

OdScanTab::OdScanTab(MainWindowContext& context, QWidget* parent) : DevicePage(context, parent)
{
    setObjectName(QStringLiteral("tabODScan"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new PlaceholderPage(context, QStringLiteral("tabODScanContent"), this));
}
