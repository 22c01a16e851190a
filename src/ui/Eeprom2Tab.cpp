#include "ui/Eeprom2Tab.h"

#include "ui/PlaceholderPage.h"

#include <QVBoxLayout>

Eeprom2Tab::Eeprom2Tab(MainWindowContext& context, QWidget* parent) : DevicePage(context, parent)
{
    setObjectName(QStringLiteral("TabSheetEEPROM2"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new PlaceholderPage(context, QStringLiteral("TabSheetEEPROM2Content"), this));
}
