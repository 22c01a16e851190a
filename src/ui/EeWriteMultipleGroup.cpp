/*
 * Builds a 15-row grid of hex address/value pairs with a Write button. Clicking it collects every
 * row and passes them to PlanEepromWriteMultiple, which turns them into write items.
 * WriteEepromMultiple then sends those items one by one under a BusLoop that shows progress and
 * can be stopped. Failure lines go to the shared MemoTest pane. When reportStop returns text, a
 * line naming the last address reached is added as well. runGuarded's second lambda re-enables the
 * button once the handler's body has run.
 */
#include "ui/EeWriteMultipleGroup.h"

#include "app/KeyFilter.h"
#include "common/UserPrompt.h"
#include "tools/EepromEditor.h"
#include "transmitter/CANopenDMU.h"
#include "ui/BusLoop.h"
#include "ui/HandlerGuard.h"
#include "ui/KeyFilterAdapter.h"
#include "ui/MainWindowContext.h"
#include "ui/WindowStatusBar.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

EeWriteMultipleGroup::EeWriteMultipleGroup(MainWindowContext& context, QPlainTextEdit* memoTest, QWidget* parent)
    : QGroupBox(parent), m_ctx(context), MemoTest(memoTest)
{
    setObjectName(QStringLiteral("GroupBoxEEWriteMultiple"));
    setTitle(QStringLiteral("EE Write Multiple"));

    StringGridEEWriteMul = new QTableWidget(15, 2, this);
    StringGridEEWriteMul->setObjectName(QStringLiteral("StringGridEEWriteMul"));
    StringGridEEWriteMul->setHorizontalHeaderLabels({QStringLiteral("Adr"), QStringLiteral("Dat")});
    StringGridEEWriteMul->verticalHeader()->hide();
    // Both columns get the width of the "Adr" header plus 24 pixels of padding, since two hex
    // digits never need more.
    const int column = fontMetrics().horizontalAdvance(QStringLiteral("Adr")) + 24;
    StringGridEEWriteMul->horizontalHeader()->setDefaultSectionSize(column);
    StringGridEEWriteMul->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    StringGridEEWriteMul->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    StringGridEEWriteMul->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The width is two columns, the frame on both sides, the vertical scroll bar and 2 pixels of
    // slack, so the horizontal scroll bar switched off above is never needed.
    StringGridEEWriteMul->setFixedWidth(2 * column + 2 * StringGridEEWriteMul->frameWidth()
                                        + StringGridEEWriteMul->verticalScrollBar()->sizeHint().width() + 2);
    // Every cell gets an item here because ButtonEEWrMulClick calls item(r, c)->text() on every
    // row without a null check.
    for (int r = 0; r < 15; ++r)
        for (int c = 0; c < 2; ++c) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            StringGridEEWriteMul->setItem(r, c, item);
        }
    // Each cell accepts only hex digits, at most two of them, shown in upper case.
    KeyFilterAdapter::install(StringGridEEWriteMul,
                              KeyFilterOption::UpperCase | KeyFilterOption::MaxLength | KeyFilterOption::Hex, {}, 2);

    ButtonEEWrMul = new QPushButton(QStringLiteral("Write"), this);
    ButtonEEWrMul->setObjectName(QStringLiteral("ButtonEEWrMul"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(StringGridEEWriteMul, 1);
    layout->addWidget(ButtonEEWrMul);

    connect(ButtonEEWrMul, &QPushButton::clicked, this, [this] { ButtonEEWrMulClick(); });
}

void EeWriteMultipleGroup::ButtonEEWrMulClick()
{
    UserPrompt& prompt = m_ctx.prompt();
    runGuarded(
        prompt,
        [&] {
            // The button stays disabled for the whole run, including the early return for an
            // unsupported type; the cleanup lambda at the end is what enables it again.
            ButtonEEWrMul->setEnabled(false);
            tCANopenDMU& dmu = m_ctx.dmu();
            if (!HasProfileEeprom(dmu.Type)) {
                prompt.information(QStringLiteral("Momentan nur N-A2!"));
                return;
            }
            // Rows are taken in grid order, empty ones included; PlanEepromWriteMultiple decides
            // what a blank or partial row means.
            QList<QPair<QString, QString>> rows;
            for (int r = 0; r < StringGridEEWriteMul->rowCount(); ++r)
                rows.append({StringGridEEWriteMul->item(r, 0)->text(), StringGridEEWriteMul->item(r, 1)->text()});
            // Every row is checked before the first byte goes out.
            const QList<EepromWriteItem> items = PlanEepromWriteMultiple(rows);
            BusLoop loop(m_ctx, QStringLiteral("EE Write Multiple"));
            // done is passed to loop.next before it is incremented, so after the run it equals the
            // number of items whose progress was reported.
            int done = 0;
            const QStringList failures = WriteEepromMultiple(
                dmu, items, [&] { loop.next(done++, int(items.size())); }, [&] { return loop.stopped(); });
            for (const QString& failure : failures)
                MemoTest->appendPlainText(failure);
            // Only if at least one item was reached is there an address to name. For example, with
            // 5 items and a stop during the third, done is 3, the address is that of items[2], and
            // the text says 2 of 5 written.
            if (done > 0) {
                const int at = items[done - 1].address;
                const QString line = loop.reportStop(
                    localStatusText("Adresse 0x%1 (%2 von %3 geschrieben)", "address 0x%1 (%2 of %3 written)")
                        .arg(HexByte(quint32(at)))
                        .arg(done - 1)
                        .arg(int(items.size())));
                if (!line.isEmpty())
                    MemoTest->appendPlainText(line);
            }
        },
        [&] { ButtonEEWrMul->setEnabled(true); });
}
