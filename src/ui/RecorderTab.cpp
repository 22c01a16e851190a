#include "ui/RecorderTab.h"

#include "common/KestrelError.h"
#include "common/NumberFormat.h"
#include "common/SaveFile.h"
#include "common/TimeFormat.h"
#include "common/UserPrompt.h"
#include "ui/HandlerGuard.h"
#include "ui/NamedWidget.h"
#include "ui/RecorderChart.h"
#include "ui/WindowStatusBar.h"

#include <QAbstractListModel>
#include <QCheckBox>
#include <QCursor>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iterator>

// The table pane: formats only the lines that are on screen.
class RecorderTableModel : public QAbstractListModel {
public:
    explicit RecorderTableModel(const RecorderSeries& series, QObject* parent) : QAbstractListModel(parent), m_series(series) {}
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_shown);
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_shown)
            return {};
        return m_series.tableLine(index.row());
    }
    // The series grew by its last rows.
    void catchUp()
    {
        const qsizetype size = m_series.tableSize();
        if (size <= m_shown)
            return;
        beginInsertRows({}, int(m_shown), int(size - 1));
        m_shown = size;
        endInsertRows();
    }

private:
    const RecorderSeries& m_series;
    qsizetype m_shown = 0;
};

RecorderTab::RecorderTab(MainWindowContext& context, QWidget* parent) : DevicePage(context, parent)
{
    setObjectName(QStringLiteral("tabSchreiber"));

    ToolButton2 = makeNamed<QToolButton>(this, "ToolButton2");
    ToolButton2->setText(QStringLiteral("Clear"));
    ToolButtonSave = makeNamed<QToolButton>(this, "ToolButtonSave");
    ToolButtonSave->setText(QStringLiteral("Save"));
    ToolButtonSave->setToolTip(QStringLiteral("Tabelle als Text speichern (Datum und Zeit, Tab, Wert)"));
    CheckBoxAufzeichnen = makeNamed<QCheckBox>(this, "CheckBoxAufzeichnen");
    CheckBoxAufzeichnen->setText(QStringLiteral("Aufzeichnen alle "));
    SpinEditChart = makeNamed<QSpinBox>(this, "SpinEditChart");
    SpinEditChart->setRange(100, 60000);
    SpinEditChart->setValue(500);
    LabelSchreiberInfo = makeNamed<QLabel>(this, "LabelSchreiberInfo");
    // A fixed size: its text changes on every tick, and a label that may change size has the whole
    // window laid out and repainted each time.
    LabelSchreiberInfo->setFixedSize(LabelSchreiberInfo->fontMetrics().horizontalAdvance(
                                         QStringLiteral("888888888 Zeilen, 888888888 Punkte (Min/Max)"))
                                         + 8,
                                     LabelSchreiberInfo->sizeHint().height());
    TimerSchreiber = new QTimer(this);
    TimerSchreiber->setObjectName(QStringLiteral("TimerSchreiber"));
    TimerSchreiber->setInterval(500);
    m_tableCatchUp = new QTimer(this);
    m_tableCatchUp->setSingleShot(true);
    m_tableCatchUp->setInterval(kTableCatchUpMs);
    connect(m_tableCatchUp, &QTimer::timeout, this, [this] { catchUpTable(); });

    auto* bar = new QHBoxLayout;
    bar->addWidget(ToolButton2);
    bar->addWidget(ToolButtonSave);
    bar->addSpacing(12);
    bar->addWidget(CheckBoxAufzeichnen);
    bar->addWidget(SpinEditChart);
    bar->addWidget(new QLabel(QStringLiteral("ms"), this));
    bar->addSpacing(12);
    bar->addWidget(LabelSchreiberInfo);
    bar->addStretch(1);

    PageControlSchreiber = makeNamed<QTabWidget>(this, "PageControlSchreiber");
    auto* chartPage = makeNamed<QWidget>(PageControlSchreiber, "tabSchreiberChart");
    auto* tablePage = makeNamed<QWidget>(PageControlSchreiber, "tabSchreiberTabelle");
    PageControlSchreiber->addTab(chartPage, QStringLiteral("Diagramm"));
    PageControlSchreiber->addTab(tablePage, QStringLiteral("Tabelle"));

    auto* chartLayout = new QVBoxLayout(chartPage);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    QString chartError;
    Chart1 = RecorderChart::create(chartPage, chartError);
    if (Chart1) {
        chartLayout->addWidget(Chart1->widget());
    } else {
        // Recording and the table go on without the chart.
        auto* missing = makeNamed<QLabel>(chartPage, "LabelChartMissing");
        missing->setText(QStringLiteral("Das Diagramm ist nicht verfügbar: %1").arg(chartError));
        missing->setWordWrap(true);
        missing->setAlignment(Qt::AlignCenter);
        chartLayout->addWidget(missing);
    }

    MemoSchreiber = makeNamed<QListView>(tablePage, "MemoSchreiber");
    m_model = new RecorderTableModel(m_series, this);
    MemoSchreiber->setModel(m_model);
    MemoSchreiber->setUniformItemSizes(true);
    MemoSchreiber->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* tableLayout = new QVBoxLayout(tablePage);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->addWidget(MemoSchreiber);

    PopupMenuChart = new QMenu(this);
    PopupMenuChart->setObjectName(QStringLiteral("PopupMenuChart"));
    Clear1 = PopupMenuChart->addAction(QStringLiteral("Clear"));
    Clear1->setObjectName(QStringLiteral("Clear1"));
    if (Chart1) {
        QWidget* view = Chart1->widget();
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint& at) { PopupMenuChart->popup(view->mapToGlobal(at)); });
        // Each point's label (its date and time, and the value) shows where the pointer rests on the line.
        Chart1->hovered = [this, view](const QPointF& point, bool entered) {
            if (entered)
                QToolTip::showText(QCursor::pos(), pointLabel(point.x()), view);
            else
                QToolTip::hideText();
        };
    }

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(PageControlSchreiber, 1);

    m_series.setTenths(SpinEditChart->value() < 1000);
    connect(SpinEditChart, &QSpinBox::valueChanged, this, [this](int ms) { m_series.setTenths(ms < 1000); });
    connect(CheckBoxAufzeichnen, &QCheckBox::clicked, this, [this] { CheckBoxAufzeichnenClick(); });
    connect(TimerSchreiber, &QTimer::timeout, this, [this] { TimerSchreiberTimer(); });
    connect(ToolButton2, &QToolButton::clicked, this, [this] { ToolButton2Click(); });
    connect(Clear1, &QAction::triggered, this, [this] { Clear1Click(); });
    connect(ToolButtonSave, &QToolButton::clicked, this, [this] { ToolButtonSaveClick(); });
    // The chart is drawn only while it can be seen; what came meanwhile is drawn when it is shown.
    if (Chart1)
        Chart1->widget()->installEventFilter(this);
    refreshChart(true);
    refreshInfo();
}

RecorderTab::~RecorderTab() = default;

bool RecorderTab::eventFilter(QObject* watched, QEvent* event)
{
    if (Chart1 && watched == Chart1->widget() && event->type() == QEvent::Show && m_chartDirty)
        refreshChart();
    return DevicePage::eventFilter(watched, event);
}

void RecorderTab::connectionStateChanged(ConnectionState state)
{
    // Without a bus every tick would only add a failure line; the table says where it ended.
    if (state != ConnectionState::BusClosed || !TimerSchreiber->isActive())
        return;
    stopRecording();
    const QString line = QStringLiteral("Aufzeichnung beendet: CAN-Bus geschlossen");
    m_series.addFailure(clock(), line);
    // The table goes out of sight with the bus: the window says it where it stays seen.
    m_ctx.appendMonitorLine(line);
    m_ctx.showStatusMessage(line);
    catchUpTable();
    refreshInfo();
}

void RecorderTab::stopRecording()
{
    TimerSchreiber->stop();
    CheckBoxAufzeichnen->setChecked(false);
    SpinEditChart->setEnabled(true);
}

void RecorderTab::CheckBoxAufzeichnenClick()
{
    runGuarded(m_ctx.prompt(), [this] {
        // The spin box holds a number in its range, so the interval is always valid here.
        TimerSchreiber->setInterval(SpinEditChart->value());
        if (CheckBoxAufzeichnen->isChecked())
            TimerSchreiber->start();
        else
            TimerSchreiber->stop();
        SpinEditChart->setEnabled(!TimerSchreiber->isActive());
    });
}

void RecorderTab::TimerSchreiberTimer()
{
    runGuarded(m_ctx.prompt(), [this] {
        const bool added = m_series.takeSample(m_ctx.dmu(), clock());
        // A table in sight lays out and draws all its visible lines for every new one, so it
        // takes the new lines a few times a second; a hidden one at once, for nothing.
        if (!MemoSchreiber->isVisible())
            catchUpTable();
        else if (!m_tableCatchUp->isActive())
            m_tableCatchUp->start();
        if (added) {
            m_chartDirty = true;
            if (Chart1 && Chart1->widget()->isVisible())
                refreshChart();
        }
        refreshInfo();
    });
}

void RecorderTab::catchUpTable()
{
    m_tableCatchUp->stop();
    QScrollBar* scroll = MemoSchreiber->verticalScrollBar();
    const bool atEnd = scroll->value() >= scroll->maximum();
    m_model->catchUp();
    if (atEnd && MemoSchreiber->isVisible())
        MemoSchreiber->scrollToBottom();
}

void RecorderTab::ToolButton2Click()
{
    m_series.clearChart();
    refreshChart(true);
    refreshInfo();
}

void RecorderTab::ToolButtonSaveClick()
{
    runGuarded(m_ctx.prompt(), [this] {
        const QString name = m_ctx.chooseSaveFile(
            QStringLiteral("Schreiber_%1.txt").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"))),
            QStringLiteral("Text (*.txt)"));
        if (name.isEmpty())
            return;
        SaveFile file(name);
        if (!file.begin() || !m_series.writeTable(file.device()) || !file.finish())
            throw eKestrel(QStringLiteral("Die Tabelle konnte nicht gespeichert werden: %1 (%2)").arg(name, file.errorString()));
        m_ctx.showFileNote(localStatusText("Schreiber-Tabelle gespeichert", "Recorder table written"), name);
    });
}

void RecorderTab::refreshChart(bool all)
{
    m_chartDirty = false;
    if (!Chart1)
        return;
    const qsizetype points = m_series.chartPointCount();
    const qsizetype buckets = m_series.chartBucketCount();
    const QList<QPointF> tail = m_series.chartLastBucketPoints();
    // One sample since the last drawing and no reshaping: only the last bucket's points change.
    const bool oneMore = !all && points == m_drawnPoints + 1 && m_series.chartReshapes() == m_drawnReshapes
        && (buckets == m_drawnBuckets || buckets == m_drawnBuckets + 1);
    if (oneMore && buckets == m_drawnBuckets + 1) {
        Chart1->append(tail);
    } else if (oneMore) {
        const int first = Chart1->count() - int(m_drawnTail);
        if (tail.size() == m_drawnTail) {
            for (int i = 0; i < tail.size(); ++i)
                if (Chart1->at(first + i) != tail[i])
                    Chart1->replace(first + i, tail[i]);
        } else {
            Chart1->removePoints(first, int(m_drawnTail));
            Chart1->append(tail);
        }
    } else {
        Chart1->replaceAll(m_series.chartPoints());
    }
    m_drawnPoints = points;
    m_drawnBuckets = buckets;
    m_drawnReshapes = m_series.chartReshapes();
    m_drawnTail = tail.size();
    if (!oneMore)
        m_axesFit = false;
    fitAxes();
}

namespace {

// The least of 1, 2 and 5 times a power of ten that is at least `raw`.
double roundStep(double raw)
{
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * power >= raw * (1 - 1e-9))
            return factor * power;
    return 10 * power;
}

// Whole seconds, minutes or hours a time axis steps by.
constexpr qint64 kTimeSteps[] = {1000,   2000,   5000,    10000,   15000,   30000,    60000,    120000,   300000,
                                 600000, 900000, 1800000, 3600000, 7200000, 10800000, 21600000, 43200000, 86400000};
constexpr int kMostTimeIntervals = 6;
constexpr int kValueIntervals = 5;

} // namespace

void RecorderTab::fitAxes()
{
    // The axes move only when a point falls outside them, with room ahead: a new range lays the
    // whole chart out again, which is what made every tick expensive. Their ends are whole steps
    // (1, 2 or 5 times a power of ten; whole seconds, minutes or hours), so the ticks are round.
    const qsizetype count = m_series.chartPointCount();
    const QLocale locale;
    if (count == 0) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch() / 10000 * 10000;
        Chart1->setTimeFormat(longTimeFormatWithoutZone(locale));
        Chart1->setTimeRange(QDateTime::fromMSecsSinceEpoch(now), QDateTime::fromMSecsSinceEpoch(now + 60000));
        Chart1->setTimeTicks(7);
        Chart1->setValueRange(0.0, 1.0);
        Chart1->setValueTicks(kValueIntervals + 1, 1);
        m_axesFit = true;
        m_fitFirst = -1;
        return;
    }
    const qint64 first = m_series.chartFirstMsecs(), last = m_series.chartLastMsecs();
    if (!m_axesFit || m_fitFirst != first || last > Chart1->timeMax().toMSecsSinceEpoch()) {
        // A quarter of room ahead, at least ten seconds in all.
        const qint64 wanted = std::max<qint64>(last - first, 8000) * 5 / 4;
        qint64 step = kTimeSteps[std::size(kTimeSteps) - 1];
        for (qint64 s : kTimeSteps) {
            if (s * kMostTimeIntervals >= wanted) {
                step = s;
                break;
            }
        }
        // Steps of whole minutes and hours start on the clock's, in local time.
        const qint64 offset = qint64(QDateTime::fromMSecsSinceEpoch(first).offsetFromUtc()) * 1000;
        const qint64 start = (first + offset) / step * step - offset;
        const qint64 intervals = std::max<qint64>(1, (last - start + wanted / 5 + step - 1) / step);
        const qint64 end = start + intervals * step;
        // Within a day the clock time says enough; beyond it the date goes with it.
        const bool oneDay = QDateTime::fromMSecsSinceEpoch(start).date() == QDateTime::fromMSecsSinceEpoch(end).date();
        Chart1->setTimeFormat(oneDay ? longTimeFormatWithoutZone(locale)
                                     : shortDateFormatWithFullYear(locale) + QLatin1Char(' ')
                                           + longTimeFormatWithoutZone(locale));
        Chart1->setTimeRange(QDateTime::fromMSecsSinceEpoch(start), QDateTime::fromMSecsSinceEpoch(end));
        Chart1->setTimeTicks(int(intervals) + 1);
        m_fitFirst = first;
    }
    const double low = m_series.chartMin(), high = m_series.chartMax();
    if (!m_axesFit || low < Chart1->valueMin() || high > Chart1->valueMax()) {
        // A tenth of the span as room on each side, so a value that wanders a little does not
        // move the axis at every sample.
        const double margin = high > low ? (high - low) * 0.1 : std::max(std::abs(high) * 0.01, 0.001);
        const double step = roundStep((high - low + 2 * margin) / kValueIntervals);
        const double min = std::floor((low - margin) / step) * step;
        const double max = std::ceil((high + margin) / step) * step;
        const int ticks = int(std::lround((max - min) / step)) + 1;
        Chart1->setValueRange(min, max);
        Chart1->setValueTicks(ticks, std::max(0, -int(std::floor(std::log10(step) + 1e-9))));
    }
    m_axesFit = true;
}

QString RecorderTab::pointLabel(double x) const
{
    const QList<QPointF> points = Chart1 ? Chart1->points() : QList<QPointF>();
    if (points.isEmpty())
        return QString();
    const auto nearest = std::min_element(points.begin(), points.end(), [x](const QPointF& a, const QPointF& b) {
        return std::abs(a.x() - x) < std::abs(b.x() - x);
    });
    return m_series.dateTimeText(qint64(nearest->x()), true) + QStringLiteral("  ")
        + fixedNumber(nearest->y(), m_series.lastDecimals()) + QStringLiteral(" bar");
}

void RecorderTab::refreshInfo()
{
    QString text = QStringLiteral("%1 Zeilen, %2 Punkte").arg(m_series.tableSize()).arg(m_series.chartPointCount());
    if (m_series.chartReduced())
        text += QStringLiteral(" (Min/Max)");
    LabelSchreiberInfo->setText(text);
}
