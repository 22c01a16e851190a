#include "ui/RecorderTab.h"

#include "ui/NamedWidget.h"
#include "common/KestrelError.h"
#include "common/SaveFile.h"
#include "common/UserPrompt.h"
#include "ui/HandlerGuard.h"

#include <QAbstractListModel>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QValueAxis>
#include <QVBoxLayout>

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
    TimerSchreiber = new QTimer(this);
    TimerSchreiber->setObjectName(QStringLiteral("TimerSchreiber"));
    TimerSchreiber->setInterval(500);

    auto* bar = new QHBoxLayout;
    bar->addWidget(ToolButton2);
    bar->addWidget(ToolButtonSave);
    bar->addSpacing(12);
    bar->addWidget(CheckBoxAufzeichnen);
    bar->addWidget(SpinEditChart);
    bar->addWidget(new QLabel(QStringLiteral("ms"), this));
    bar->addSpacing(12);
    bar->addWidget(LabelSchreiberInfo, 1);

    PageControlSchreiber = makeNamed<QTabWidget>(this, "PageControlSchreiber");
    auto* chartPage = makeNamed<QWidget>(PageControlSchreiber, "tabSchreiberChart");
    auto* tablePage = makeNamed<QWidget>(PageControlSchreiber, "tabSchreiberTabelle");
    PageControlSchreiber->addTab(chartPage, QStringLiteral("Diagramm"));
    PageControlSchreiber->addTab(tablePage, QStringLiteral("Tabelle"));

    auto* chart = new QChart;
    chart->legend()->hide();
    chart->setBackgroundBrush(Qt::white);
    chart->setMargins(QMargins(4, 4, 4, 4));
    Series1 = new QLineSeries;
    Series1->setObjectName(QStringLiteral("Series1"));
    Series1->setColor(Qt::red);
    Series1->setPointsVisible(false);
    chart->addSeries(Series1);
    m_axisX = new QValueAxis;
    m_axisX->setLabelFormat(QStringLiteral("%d"));
    m_axisY = new QValueAxis;
    m_axisY->setTitleText(QStringLiteral("bar"));
    chart->addAxis(m_axisX, Qt::AlignBottom);
    chart->addAxis(m_axisY, Qt::AlignLeft);
    Series1->attachAxis(m_axisX);
    Series1->attachAxis(m_axisY);
    Chart1 = new QChartView(chart, chartPage);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1->setRenderHint(QPainter::Antialiasing, false);
    auto* chartLayout = new QVBoxLayout(chartPage);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartLayout->addWidget(Chart1);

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
    Chart1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Chart1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenuChart->popup(Chart1->mapToGlobal(at)); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(PageControlSchreiber, 1);

    connect(CheckBoxAufzeichnen, &QCheckBox::clicked, this, [this] { CheckBoxAufzeichnenClick(); });
    connect(TimerSchreiber, &QTimer::timeout, this, [this] { TimerSchreiberTimer(); });
    connect(ToolButton2, &QToolButton::clicked, this, [this] { ToolButton2Click(); });
    connect(Clear1, &QAction::triggered, this, [this] { Clear1Click(); });
    connect(ToolButtonSave, &QToolButton::clicked, this, [this] { ToolButtonSaveClick(); });
    connect(PageControlSchreiber, &QTabWidget::currentChanged, this, [this] {
        if (m_chartDirty)
            refreshChart();
    });
    refreshChart();
    refreshInfo();
}

RecorderTab::~RecorderTab() = default;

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
        QScrollBar* scroll = MemoSchreiber->verticalScrollBar();
        const bool atEnd = scroll->value() >= scroll->maximum();
        const bool added = m_series.takeSample(m_ctx.dmu(), QDateTime::currentDateTime());
        m_model->catchUp();
        if (atEnd)
            MemoSchreiber->scrollToBottom();
        if (added) {
            m_chartDirty = true;
            if (PageControlSchreiber->currentIndex() == 0)
                refreshChart();
        }
        refreshInfo();
    });
}

void RecorderTab::ToolButton2Click()
{
    m_series.clearChart();
    refreshChart();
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
    });
}

void RecorderTab::refreshChart()
{
    m_chartDirty = false;
    Series1->replace(m_series.chartPoints());
    const qsizetype count = m_series.chartPointCount();
    m_axisX->setRange(0, count > 1 ? double(count - 1) : 1.0);
    double low = m_series.chartMin(), high = m_series.chartMax();
    if (count == 0)
        low = 0.0, high = 1.0;
    const double margin = high > low ? (high - low) * 0.05 : std::max(std::abs(high) * 0.01, 0.001);
    m_axisY->setRange(low - margin, high + margin);
}

void RecorderTab::refreshInfo()
{
    QString text = QStringLiteral("%1 Zeilen, %2 Punkte").arg(m_series.tableSize()).arg(m_series.chartPointCount());
    if (m_series.chartReduced())
        text += QStringLiteral(" (Min/Max)");
    LabelSchreiberInfo->setText(text);
}
