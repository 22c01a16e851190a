#include "ui/BootloaderToolsTab.h"

#include "ui/PlaceholderPage.h"

#include <QVBoxLayout>

BootloaderToolsTab::BootloaderToolsTab(MainWindowContext& context, QWidget* parent) : DevicePage(context, parent)
{
    setObjectName(QStringLiteral("TabSheetBootloader"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new PlaceholderPage(context, QStringLiteral("TabSheetBootloaderContent"), this));
}
