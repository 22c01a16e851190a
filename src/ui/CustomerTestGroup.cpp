/*
 * Builds the "Ostel" group: a button that runs the customer test on the context's transmitter, and
 * a read-only, unwrapped monospace pane that receives the report's lines.
 */
#include "ui/CustomerTestGroup.h"

#include "tools/CustomerTest.h"
#include "transmitter/CANopenDMU.h"
#include "ui/HandlerGuard.h"
#include "ui/MainWindowContext.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

CustomerTestGroup::CustomerTestGroup(MainWindowContext& context, QWidget* parent) : QGroupBox(parent), m_ctx(context)
{
    setObjectName(QStringLiteral("GroupBoxTest"));
    setTitle(QStringLiteral("Ostel"));
    PanelOstelTest = new QPushButton(QStringLiteral("PanelOstelTest"), this);
    PanelOstelTest->setObjectName(QStringLiteral("PanelOstelTest"));
    MemoTest = new QPlainTextEdit(this);
    MemoTest->setObjectName(QStringLiteral("MemoTest"));
    MemoTest->setReadOnly(true);
    MemoTest->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A fixed-width font keeps the report's columns aligned.
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    MemoTest->setFont(mono);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PanelOstelTest);
    layout->addWidget(MemoTest, 1);
    connect(PanelOstelTest, &QPushButton::clicked, this, [this] { PanelOstelTestClick(); });
}

void CustomerTestGroup::PanelOstelTestClick()
{
    // The button and the pane's repaints are off while the test talks to the bus. The third
    // callable given to runGuarded turns both back on.
    PanelOstelTest->setEnabled(false);
    MemoTest->clear();
    MemoTest->setUpdatesEnabled(false);
    runGuarded(
        m_ctx.prompt(),
        [this] {
            const customertest::Report report = customertest::Run(m_ctx.dmu(), m_ctx.prompt());
            MemoTest->setPlainText(report.lines.join(QLatin1Char('\n')));
        },
        [this] {
            MemoTest->setUpdatesEnabled(true);
            PanelOstelTest->setEnabled(true);
        });
}
