#include "ui/PlaceholderPage.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderPage::PlaceholderPage(MainWindowContext& context, const QString& objectName, QWidget* parent)
    : DevicePage(context, parent), m_label(new QLabel(this))
{
    setObjectName(objectName);
    // The label's name extends the page's, e.g. "tabX" gives "tabXPlaceholder".
    m_label->setObjectName(objectName + QStringLiteral("Placeholder"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setEnabled(false);
    m_label->setText(QStringLiteral("-"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
}
