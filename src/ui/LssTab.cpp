#include "ui/LssTab.h"

#include "ui/PlaceholderPage.h"

#include <QVBoxLayout>

LssTab::LssTab(MainWindowContext& context, QWidget* parent) : DevicePage(context, parent)
{
    setObjectName(QStringLiteral("TabSheet1"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new PlaceholderPage(context, QStringLiteral("TabSheet1Content"), this));
}
