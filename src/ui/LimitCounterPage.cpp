/*
 * Builds the limit counter tab as four rows in a grid, each with a read-only count field plus read
 * and reset buttons named after `limitCounterInfo`. Read and reset run inside `runGuarded` with a
 * `BusLoop` for progress and stopping. They pass a step callback to `LimitCounterProcedures` and
 * show the returned count when there is one. While a row's transfer runs, only that row's buttons
 * are disabled. On node connection in the customer edition, the page is shown only for types with
 * limit counters, and each row only for a counter its type has.
 */
#include "ui/LimitCounterPage.h"

#include "app/CaptionTexts.h"
#include "common/UserPrompt.h"
#include "tools/LimitCounters.h"
#include "transmitter/CANopenDMU.h"
#include "ui/BusLoop.h"
#include "ui/HandlerGuard.h"
#include "ui/NamedWidget.h"
#include "ui/WindowStatusBar.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Row index, `Counter` and `LimitCounter` are linked by casting the same number 0 to 3, so the
// three orders must stay alike.
const LimitCounterInfo& info(int counter) { return limitCounterInfo(LimitCounter(counter)); }

} // namespace

LimitCounterPage::LimitCounterPage(MainWindowContext& context, QWidget* parent) : DevicePage(context, parent)
{
    setObjectName(QStringLiteral("tabKord"));

    grpKord = new QGroupBox(this);
    grpKord->setObjectName(QStringLiteral("grpKord"));
    auto* grid = new QGridLayout(grpKord);
    for (int i = 0; i < 4; ++i) {
        const QString stem = QLatin1String(info(i).name);
        Row& row = m_rows[size_t(i)];
        row.group = new QGroupBox(grpKord);
        row.group->setObjectName(QStringLiteral("grp%1Cnt").arg(stem));
        row.read = new QPushButton(row.group);
        row.read->setObjectName(QStringLiteral("btnRead%1Cnt").arg(stem));
        row.reset = new QPushButton(row.group);
        row.reset->setObjectName(QStringLiteral("btnWrite%1Cnt").arg(stem));
        row.edit = new QLineEdit(QStringLiteral("---"), row.group);
        row.edit->setObjectName(QStringLiteral("ed%1Cnt").arg(stem));
        row.edit->setReadOnly(true); // readable, unlike a disabled edit
        row.edit->setFocusPolicy(Qt::ClickFocus);
        row.edit->setAlignment(Qt::AlignCenter);
        auto* l = new QVBoxLayout(row.group);
        l->addWidget(row.edit);
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(row.read);
        buttons->addWidget(row.reset);
        l->addLayout(buttons);
        // Two columns: counter 0 at (0,0), 1 at (0,1), 2 at (1,0), 3 at (1,1).
        grid->addWidget(row.group, i / 2, i % 2);

        const Counter counter = Counter(i);
        connect(row.read, &QPushButton::clicked, this, [this, counter] { readCounter(counter); });
        markChangesNode(row.reset);
        connect(row.reset, &QPushButton::clicked, this, [this, counter] { resetCounter(counter); });
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grpKord);
    layout->addStretch(1);
    applyTexts();
}

void LimitCounterPage::applyTexts()
{
    for (int i = 0; i < 4; ++i) {
        m_rows[size_t(i)].group->setTitle(tr_id(info(i).captionId));
        m_rows[size_t(i)].read->setText(tr_id(75));
        m_rows[size_t(i)].reset->setText(tr_id(76));
        m_rows[size_t(i)].read->setToolTip(localStatusText("Liest den Zählerstand", "Reads the count"));
        m_rows[size_t(i)].reset->setToolTip(
            localStatusText("Setzt den Zähler auf 0 und den Transmitter zurück; fragt vorher",
                            "Sets the counter to 0 and resets the transmitter; asks first"));
    }
}

void LimitCounterPage::connectionStateChanged(ConnectionState state)
{
    // Any state other than a connected node empties the fields, so a count from a former node does
    // not stay visible.
    if (state != ConnectionState::NodeConnected) {
        for (Row& row : m_rows)
            row.edit->clear();
    }
}

void LimitCounterPage::nodeConnected()
{
    if (!m_ctx.customerEdition())
        return;
    const DmuType type = m_ctx.dmu().Type;
    if (HasLimitCounters(type)) {
        m_ctx.setPageVisible(this, true);
        for (int i = 0; i < kLimitCounterCount; ++i)
            m_rows[size_t(i)].group->setVisible(HasLimitCounter(type, LimitCounter(i)));
    } else {
        m_ctx.setPageVisible(this, false);
    }
}

void LimitCounterPage::setButtons(Counter counter, bool enabled)
{
    m_rows[size_t(counter)].read->setEnabled(enabled);
    m_rows[size_t(counter)].reset->setEnabled(enabled);
}

// An empty result leaves the field's previous text in place.
void LimitCounterPage::showValue(Counter counter, std::optional<quint32> value)
{
    if (value)
        m_rows[size_t(counter)].edit->setText(QString::number(*value));
}

void LimitCounterPage::readCounter(Counter counter)
{
    setButtons(counter, false);
    runGuarded(
        m_ctx.prompt(),
        [&] {
            BusLoop loop(m_ctx, localStatusText("Grenzwertzähler lesen", "Limit counter read"));
            showValue(counter,
                      LimitCounterProcedures(m_ctx.dmu(), m_ctx.prompt(), loop.step()).read(LimitCounter(counter)));
            // The caption in quotes names the counter in the loop's stop report.
            loop.reportStopAtStep(quotedCaption(counter));
        },
        [&] { setButtons(counter, true); });
}

QString LimitCounterPage::quotedCaption(Counter counter) const
{
    return QStringLiteral("\"%1\"").arg(m_rows[size_t(counter)].group->title());
}

void LimitCounterPage::resetCounter(Counter counter)
{
    // The overload history cannot be read back once it is gone.
    const QString caption = m_rows[size_t(counter)].group->title();
    // Asking happens before the buttons are disabled, so declining leaves the page as it was.
    if (!m_ctx.confirmIrreversible(localStatusText("Den Zähler \"%1\" auf 0 zurücksetzen? Der bisherige Stand "
                                                   "lässt sich danach nicht mehr lesen.",
                                                   "Reset the counter \"%1\" to 0? Its count so far cannot "
                                                   "be read afterwards.")
                                       .arg(caption)))
        return;
    setButtons(counter, false);
    runGuarded(
        m_ctx.prompt(),
        [&] {
            BusLoop loop(m_ctx, localStatusText("Grenzwertzähler zurücksetzen", "Limit counter reset"));
            // The loop's own step is kept so the wrapper can pass earlier steps to it and decide
            // the last step itself.
            const ProcedureStep next = loop.step();
            bool nodeReset = true;
            // The closing reset shuts the calibration access again: it still goes after a Stop,
            // not once the bus or the node is gone.
            auto step = [&](int done, int total) {
                // Steps before the last only report to the loop: with total 3, done 0 and 1 pass
                // through and done 2 is the closing reset.
                if (done < total - 1)
                    return next(done, total);
                // After a Stop, `next` is not called, and the closing step still counts as done
                // while the node is connected. Without a Stop, a false from `next` with the node
                // gone gives false, and that result is returned to the procedure.
                nodeReset = (!loop.stopped() && next(done, total))
                    || m_ctx.connectionState() == ConnectionState::NodeConnected;
                return nodeReset;
            };
            showValue(counter, LimitCounterProcedures(m_ctx.dmu(), m_ctx.prompt(), step).reset(LimitCounter(counter)));
            // With the node reset the suffix is empty; otherwise the report adds that it was not
            // reset.
            loop.reportStopAtStep(quotedCaption(counter),
                                  nodeReset ? QString()
                                            : localStatusText(", Knoten nicht zurückgesetzt", ", node not reset"));
        },
        [&] { setButtons(counter, true); });
}
