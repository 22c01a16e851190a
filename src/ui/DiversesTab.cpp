#include "ui/DiversesTab.h"

#include "ui/EeWriteMultipleGroup.h"

#include <QVBoxLayout>

DiversesTab::DiversesTab(MainWindowContext& context, QWidget* parent)
    : DevicePage(context, parent), m_eeWriteMultiple(new EeWriteMultipleGroup(context, this))
{
    setObjectName(QStringLiteral("TabSheetDiverses"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_eeWriteMultiple);
    layout->addStretch(1);
}
