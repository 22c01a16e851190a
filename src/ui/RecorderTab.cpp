#include "ui/RecorderTab.h"

#include "ui/PlaceholderPage.h"

#include <QVBoxLayout>

RecorderTab::RecorderTab(MainWindowContext& context, QWidget* parent) : DevicePage(context, parent)
{
    setObjectName(QStringLiteral("tabSchreiber"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new PlaceholderPage(context, QStringLiteral("tabSchreiberContent"), this));
}
