/*
 * Shows the CAN frames held in a FrameTrace ring as a table, with pause, follow, filter, clear and
 * save controls. The view installs its ring with FrameTrace::install, then on each 200 ms tick
 * while visible copies the frames added since m_nextSequence into FrameTraceModel. The model keeps
 * the fetched frames, at most the ring capacity, plus the subset the filter passes, each tagged
 * with its sequence number so trimming and refiltering stay aligned. Controls are made lazily by
 * ensureBuilt on first show or first handler call; saving writes the filtered rows as a can-utils
 * log.
 */
#include "ui/FrameTraceView.h"

#include "app/ResourceHandler.h"
#include "can/CanutilsLog.h"
#include "can/FrameDecoding.h"
#include "common/UserPrompt.h"
#include "ui/HandlerGuard.h"
#include "ui/StyleIcons.h"
#include "ui/ProgrammingGate.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <deque>

namespace {

// The sequence number lets append find shown rows whose frame has already been trimmed from m_all.
struct TraceRow {
    quint64 sequence;
    TraceFrame frame;
};

} // namespace

// The frames fetched from the ring (at most its capacity) and the ones the filter lets through.
// Texts are made only for the rows on screen.
class FrameTraceModel : public QAbstractTableModel {
public:
    enum Column { Time, Direction, Identifier, Length, Data, Decoding, ColumnCount };

    // originMicros is subtracted from each frame's time, so Time counts seconds from when the view
    // was made; a frame 1.5 s later shows 1.500000.
    FrameTraceModel(std::size_t capacity, qint64 originMicros) : m_capacity(capacity), m_origin(originMicros) {}

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : ColumnCount; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(m_rows.size()))
            return {};
        const TraceFrame& f = m_rows[std::size_t(index.row())].frame;
        if (role == Qt::TextAlignmentRole && (index.column() == Time || index.column() == Length))
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        if (role != Qt::DisplayRole)
            return {};
        switch (index.column()) {
        case Time: return QString::number(double(f.micros - m_origin) / 1e6, 'f', 6);
        case Direction: return f.received ? QStringLiteral("Rx") : QStringLiteral("Tx");
        case Identifier: return TraceIdText(f);
        case Length: return QString::number(f.len);
        // Remote frames carry no data bytes, so their Data cell shows R.
        case Data: return f.remote() ? QStringLiteral("R") : TraceDataText(f);
        case Decoding: return DescribeFrame(f);
        default: return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(section, orientation, role);
        switch (section) {
        case Time: return localText("Zeit (s)", "Time (s)");
        case Direction: return localText("Richtung", "Dir.");
        case Identifier: return QStringLiteral("ID");
        case Length: return localText("Länge", "Len.");
        case Data: return localText("Daten", "Data");
        case Decoding: return localText("Bedeutung", "Decoding");
        default: return {};
        }
    }

    // firstSequence belongs to frames[0] and the rest follow on by one; every frame goes into
    // m_all, the passing ones are appended to m_rows, then m_all is cut back to m_capacity from
    // the front.
    void append(const std::vector<TraceFrame>& frames, quint64 firstSequence)
    {
        if (frames.empty())
            return;
        quint64 sequence = firstSequence;
        std::vector<TraceRow> shown;
        for (const TraceFrame& f : frames) {
            m_all.push_back({sequence, f});
            if (m_filter.matches(f))
                shown.push_back({sequence, f});
            ++sequence;
        }
        while (m_all.size() > m_capacity)
            m_all.pop_front();
        if (!shown.empty()) {
            beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + shown.size()) - 1);
            m_rows.insert(m_rows.end(), shown.begin(), shown.end());
            endInsertRows();
        }
        // Rows older than what is kept go, so the list never outgrows the ring.
        std::size_t stale = 0;
        // With a capacity of zero m_all ends up empty, oldest becomes the next sequence, and every
        // shown row counts as stale.
        const quint64 oldest = m_all.empty() ? sequence : m_all.front().sequence;
        // m_rows is in sequence order, so the stale rows form a prefix; e.g. with capacity 3
        // holding 5, 6, 7, adding 8 trims m_all to 6, 7, 8 and removes row 5 if it was shown.
        while (stale < m_rows.size() && m_rows[stale].sequence < oldest)
            ++stale;
        if (stale > 0) {
            beginRemoveRows({}, 0, int(stale) - 1);
            m_rows.erase(m_rows.begin(), m_rows.begin() + std::ptrdiff_t(stale));
            endRemoveRows();
        }
    }

    // A model reset is used because the new filter can drop or bring back any row of m_all.
    void setFilter(const FrameFilter& filter)
    {
        beginResetModel();
        m_filter = filter;
        m_rows.clear();
        for (const TraceRow& row : m_all)
            if (m_filter.matches(row.frame))
                m_rows.push_back(row);
        endResetModel();
    }

    void clear()
    {
        beginResetModel();
        m_all.clear();
        m_rows.clear();
        endResetModel();
    }

    // These are the filtered rows only, which is what Save writes.
    std::vector<TraceFrame> shownFrames() const
    {
        std::vector<TraceFrame> frames;
        frames.reserve(m_rows.size());
        for (const TraceRow& row : m_rows)
            frames.push_back(row.frame);
        return frames;
    }

    std::size_t heldCount() const { return m_all.size(); }

private:
    std::size_t m_capacity;
    qint64 m_origin;
    FrameFilter m_filter;
    std::deque<TraceRow> m_all;
    std::deque<TraceRow> m_rows;
};

FrameTraceView::FrameTraceView(UserPrompt& prompt, QWidget* parent, std::size_t capacity)
    : QWidget(parent), m_prompt(prompt), m_trace(capacity),
      m_model(std::make_unique<FrameTraceModel>(capacity, FrameTrace::nowMicros()))
{
    setObjectName(QStringLiteral("FrameTraceView"));
    m_timer = new QTimer(this);
    // A few redraws a second: the frames of a firmware update (thousands a second) go on showing
    // while it runs, without slowing it down.
    m_timer->setInterval(200);
    m_timer->setProperty(ProgrammingGate::kNoBusTraffic, true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // A hidden view skips the work; the next visible tick fetches from m_nextSequence, minus
        // whatever the ring overwrote in between.
        if (isVisible())
            refresh();
    });
    m_timer->start();

    FrameTrace::install(&m_trace);
}

void FrameTraceView::ensureBuilt()
{
    // refresh and every handler call this first, so they work even when the view has never been
    // shown.
    if (built())
        return;
    m_pause = new QPushButton(this);
    m_pause->setObjectName(QStringLiteral("btnTracePause"));
    m_pause->setCheckable(true);
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("edTraceFilter"));
    {
        const WithoutFallbackThemeLookup withoutLookup; // the clear button's picture
        m_filter->setClearButtonEnabled(true);
    }
    m_clear = new QPushButton(this);
    m_clear->setObjectName(QStringLiteral("btnTraceClear"));
    m_save = new QPushButton(this);
    m_save->setObjectName(QStringLiteral("btnTraceSave"));
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("lblTraceCount"));
    m_follow = new QCheckBox(this);
    m_follow->setObjectName(QStringLiteral("cbTraceFollow"));
    m_follow->setChecked(true);

    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("tvTrace"));
    m_table->setModel(m_model.get());
    m_table->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    // Rows are the font height plus 4 pixels, giving one text line per frame.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 4);
    m_table->horizontalHeader()->setStretchLastSection(true);
    // The monitor pane opens about 100 pixels high; the list must not push it taller.
    m_table->setMinimumHeight(m_table->verticalHeader()->defaultSectionSize() * 2);

    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(4, 2, 4, 0);
    controls->addWidget(m_pause);
    controls->addWidget(m_follow);
    controls->addWidget(m_filter, 1);
    controls->addWidget(m_clear);
    controls->addWidget(m_save);
    controls->addWidget(m_count);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(controls);
    layout->addWidget(m_table, 1);

    connect(m_pause, &QPushButton::toggled, this, [this] { btnTracePauseClick(); });
    connect(m_clear, &QPushButton::clicked, this, [this] { btnTraceClearClick(); });
    connect(m_save, &QPushButton::clicked, this, [this] { btnTraceSaveClick(); });
    connect(m_filter, &QLineEdit::textChanged, this, [this] { edTraceFilterChange(); });
    connect(m_follow, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            m_table->scrollToBottom();
    });
    // Scrolling by hand (wheel, bar, keys on the bar) stops following, back at the bottom it follows
    // again; the action is reported before the bar moves.
    connect(m_table->verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] {
        QTimer::singleShot(0, this, [this] {
            const QScrollBar* bar = m_table->verticalScrollBar();
            // Read once the event loop comes back, after the bar has moved: at the maximum Follow
            // switches on, anywhere above it switches off.
            m_follow->setChecked(bar->value() >= bar->maximum());
        });
    });

    // Made while the view is being shown: nothing else shows the controls now.
    if (isVisible())
        for (QWidget* control :
             std::initializer_list<QWidget*>{m_pause, m_follow, m_filter, m_clear, m_save, m_count, m_table})
            control->show();
    applyTexts();
}

void FrameTraceView::showEvent(QShowEvent* event)
{
    ensureBuilt();
    QWidget::showEvent(event);
}

FrameTraceView::~FrameTraceView()
{
    // m_table stays null when the view was never built, and then there is no model to detach.
    if (m_table)
        m_table->setModel(nullptr); // the model goes before the child widgets do
}

void FrameTraceView::applyTexts()
{
    if (!built())
        return; // applied when the controls are made
    m_pause->setText(localText("Pause", "Pause"));
    m_follow->setText(localText("Folgen", "Follow"));
    m_follow->setToolTip(localText("Zeigt immer die neuesten Frames; Hochscrollen schaltet es aus",
                                   "Always shows the newest frames; scrolling up turns it off"));
    m_clear->setText(localText("Löschen", "Clear"));
    m_save->setText(localText("Trace speichern...", "Save trace..."));
    m_filter->setPlaceholderText(localText("Filter: ID, Bereich (580-5FF) oder Text", "Filter: ID, range (580-5FF) or text"));
    // headerData takes its titles from localText, so this signal makes the header fetch them in
    // the current language.
    emit m_model->headerDataChanged(Qt::Horizontal, 0, FrameTraceModel::ColumnCount - 1);
    // Wide enough for the contents and for the header in either language.
    const int digit = m_table->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const QFontMetrics header(m_table->horizontalHeader()->font());
    // Widths in digits for Time, Direction, Identifier, Length and Data; Decoding is the stretched
    // last section. Each width is the larger of digits times the width of '0' and the title plus
    // two digits, e.g. with 8-pixel digits Time gets max(96, title + 16).
    const int digits[] = {12, 4, 10, 3, 25};
    for (int column = 0; column < 5; ++column) {
        const QString title = m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        m_table->setColumnWidth(column, std::max(digit * digits[column], header.horizontalAdvance(title) + 2 * digit));
    }
    refresh();
}

int FrameTraceView::rowCount() const
{
    return m_model->rowCount();
}

void FrameTraceView::refresh()
{
    ensureBuilt();
    if (!m_pause->isChecked()) {
        std::vector<TraceFrame> frames;
        // copySince returns the sequence after the last frame it copied.
        m_nextSequence = m_trace.copySince(m_nextSequence, frames);
        // What copySince skipped was overwritten; the rest follows on without a gap.
        m_model->append(frames, m_nextSequence - frames.size());
        // Scrolling only when frames arrived leaves an idle tick without effect on the table.
        if (m_follow->isChecked() && !frames.empty())
            m_table->scrollToBottom();
    }
    // Filtered rows against all held frames, e.g. "12 of 500 frames".
    m_count->setText(localText("%1 von %2 Frames", "%1 of %2 frames")
                         .arg(m_model->rowCount())
                         .arg(qulonglong(m_model->heldCount())));
}

void FrameTraceView::btnTracePauseClick()
{
    ensureBuilt();
    // Unpausing fetches everything since m_nextSequence at once instead of waiting for the timer;
    // pausing only updates the count.
    refresh();
}

void FrameTraceView::btnTraceClearClick()
{
    ensureBuilt();
    m_trace.clear();
    // Taking the ring's next sequence after clearing makes the next refresh start after the
    // cleared frames.
    m_nextSequence = m_trace.nextSequence();
    m_model->clear();
    refresh();
}

void FrameTraceView::edTraceFilterChange()
{
    ensureBuilt();
    // Each change of the text refilters every held frame.
    m_model->setFilter(FrameFilter(m_filter->text()));
    refresh();
}

void FrameTraceView::btnTraceSaveClick()
{
    ensureBuilt();
    runGuarded(m_prompt, [this] {
        // Without a chooseSaveFile callback saving does nothing, and an empty path ends it without
        // a message.
        if (!chooseSaveFile)
            return;
        const QString path = chooseSaveFile(QStringLiteral("trace.log"), QStringLiteral("can-utils log (*.log);;*.*"));
        if (path.isEmpty())
            return;
        QString error;
        // Only the filtered rows are written, together with the ring's epoch offset; on failure
        // the path and error text are shown.
        if (!canutils::saveLog(path, m_model->shownFrames(), m_trace.epochOffset(), error)) {
            m_prompt.error(localText("Trace nicht gespeichert: %1\n%2", "Trace not saved: %1\n%2")
                               .arg(QDir::toNativeSeparators(path), error));
            return;
        }
        // notify is optional; without it a successful save is silent.
        if (notify)
            notify(localText("Trace gespeichert", "Trace written"), path);
    });
}
