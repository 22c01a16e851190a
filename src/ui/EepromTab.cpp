#include "ui/EepromTab.h"

#include "ui/PlaceholderPage.h"

#include <QVBoxLayout>

EepromTab::EepromTab(MainWindowContext& context, QWidget* parent) : DevicePage(context, parent)
{
    setObjectName(QStringLiteral("TabSheetEEPROM"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new PlaceholderPage(context, QStringLiteral("TabSheetEEPROMContent"), this));
}
