// The chart recorder left running for a day at 100 ms: 864 000 samples. Time to add them, to
// reduce and repaint the chart, to format the table lines on screen, and the memory held.
#include "tools/RecorderSeries.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QFile>
#include <QLineSeries>
#include <QValueAxis>

#include "ResidentMemory.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kDay = 864000;


// A pressure run with noise and, every 5000 samples, a transmitter that did not answer.
void fillDay(RecorderSeries& series)
{
    const QDateTime start(QDate(2024, 3, 15), QTime(8, 0, 0));
    const qint64 t0 = start.toMSecsSinceEpoch();
    for (int i = 0; i < kDay; ++i) {
        const qint64 when = t0 + qint64(i) * 100;
        if (i % 5000 == 4999)
            series.addFailure(when, QStringLiteral("Can't connect to node with ID 1 !"));
        else
            series.addValue(when, 5.0 + 4.0 * std::sin(i / 20000.0) + 0.01 * ((i * 7919) % 13), 3);
    }
}

void BM_RecorderAddDay(benchmark::State& state)
{
    double held = 0, rss = 0;
    for (auto _ : state) {
        const double before = residentBytes();
        RecorderSeries series;
        fillDay(series);
        held = double(series.memoryBytes());
        rss = std::max(rss, residentBytes() - before); // the first pass: later ones reuse freed memory
        benchmark::DoNotOptimize(series.tableSize());
    }
    state.counters["held_MB"] = held / 1e6;
    state.counters["rss_growth_MB"] = rss / 1e6;
    state.SetItemsProcessed(state.iterations() * kDay);
}
BENCHMARK(BM_RecorderAddDay)->Unit(benchmark::kMillisecond)->Iterations(3);

const RecorderSeries& day()
{
    static RecorderSeries* series = [] {
        auto* s = new RecorderSeries;
        fillDay(*s);
        return s;
    }();
    return *series;
}

void BM_RecorderChartReduction(benchmark::State& state)
{
    const RecorderSeries& series = day();
    qsizetype points = 0;
    for (auto _ : state) {
        const QList<QPointF> reduced = series.chartPoints();
        points = reduced.size();
        benchmark::DoNotOptimize(reduced.data());
    }
    state.counters["points_drawn"] = double(points);
}
BENCHMARK(BM_RecorderChartReduction)->Unit(benchmark::kMicrosecond);

// One tick's worth of chart work, as the tab does it: new points into the line series, the axes,
// and a repaint of the shown chart view (800 x 400, offscreen unless a display is set).
void BM_RecorderChartRepaint(benchmark::State& state)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        state.SkipWithError("the chart needs a QApplication");
        return;
    }
    const RecorderSeries& series = day();
    auto* chart = new QChart;
    chart->legend()->hide();
    auto* line = new QLineSeries;
    line->setColor(Qt::red);
    chart->addSeries(line);
    auto* x = new QValueAxis;
    auto* y = new QValueAxis;
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    line->attachAxis(x);
    line->attachAxis(y);
    QChartView view(chart);
    view.resize(800, 400);
    view.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        line->replace(series.chartPoints());
        x->setRange(0, double(series.chartPointCount() - 1));
        y->setRange(series.chartMin(), series.chartMax());
        view.viewport()->repaint(); // paints now, as the tab's timer tick ends in a paint
    }
    state.counters["points_drawn"] = double(line->count());
}
BENCHMARK(BM_RecorderChartRepaint)->Unit(benchmark::kMillisecond);

// The table pane formats only what is on screen: about 30 lines.
void BM_RecorderTableScreen(benchmark::State& state)
{
    const RecorderSeries& series = day();
    for (auto _ : state)
        for (qsizetype row = kDay - 30; row < kDay; ++row)
            benchmark::DoNotOptimize(series.tableLine(row));
}
BENCHMARK(BM_RecorderTableScreen)->Unit(benchmark::kMicrosecond);

} // namespace
