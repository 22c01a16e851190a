#include "ui/EeWriteMultipleGroup.h"

EeWriteMultipleGroup::EeWriteMultipleGroup(MainWindowContext& context, QWidget* parent)
    : QGroupBox(parent), m_ctx(context)
{
    setObjectName(QStringLiteral("GroupBoxEEWriteMultiple"));
    setTitle(QStringLiteral("EE Write Multiple"));
    setVisible(false);
}
