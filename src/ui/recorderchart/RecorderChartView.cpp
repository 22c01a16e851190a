// libkestrel_recorderchart.so: the recorder's chart on Qt Charts.
#include "ui/RecorderChart.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QValueAxis>

namespace {

// One object that is both the chart widget and the RecorderChart interface; every data call goes
// to the single line series and every range, format and tick call to its time or value axis.
class RecorderChartView : public QChartView, public RecorderChart {
public:
    // The QChartView takes ownership of the new chart, and the chart owns the series and axes
    // added to it below.
    explicit RecorderChartView(QWidget* parent) : QChartView(new QChart, parent)
    {
        setObjectName(QStringLiteral("Chart1"));
        setRenderHint(QPainter::Antialiasing, false);
        QChart* chart = this->chart();
        chart->legend()->hide();
        chart->setBackgroundBrush(Qt::white);
        chart->setMargins(QMargins(4, 4, 4, 4));
        // The labels with the decimal separator of the table, not always a point.
        chart->setLocalizeNumbers(true);
        chart->setLocale(QLocale());
        m_line = new QLineSeries;
        m_line->setObjectName(QStringLiteral("Series1"));
        m_line->setColor(Qt::red);
        m_line->setPointsVisible(false);
        chart->addSeries(m_line);
        // The samples' own times: a pause or a gap shows as one, not as a step of the pressure.
        m_time = new QDateTimeAxis;
        m_time->setObjectName(QStringLiteral("AxisTime"));
        m_value = new QValueAxis;
        m_value->setTitleText(QStringLiteral("bar"));
        chart->addAxis(m_time, Qt::AlignBottom);
        chart->addAxis(m_value, Qt::AlignLeft);
        m_line->attachAxis(m_time);
        m_line->attachAxis(m_value);
        // Forwards the series' hover to the interface's hovered callback, only when one has been
        // set.
        connect(m_line, &QLineSeries::hovered, this, [this](const QPointF& point, bool entered) {
            if (hovered)
                hovered(point, entered);
        });
    }

    QWidget* widget() override { return this; }

    int count() const override { return m_line->count(); }
    QPointF at(int index) const override { return m_line->at(index); }
    QList<QPointF> points() const override { return m_line->points(); }
    void append(const QList<QPointF>& points) override { m_line->append(points); }
    void replace(int index, const QPointF& point) override { m_line->replace(index, point); }
    void removePoints(int index, int count) override { m_line->removePoints(index, count); }
    // Swaps the whole series in one call instead of removing and appending.
    void replaceAll(const QList<QPointF>& points) override { m_line->replace(points); }

    QDateTime timeMin() const override { return m_time->min(); }
    QDateTime timeMax() const override { return m_time->max(); }
    void setTimeRange(const QDateTime& min, const QDateTime& max) override { m_time->setRange(min, max); }
    void setTimeFormat(const QString& format) override { m_time->setFormat(format); }
    double valueMin() const override { return m_value->min(); }
    double valueMax() const override { return m_value->max(); }
    void setValueRange(double min, double max) override { m_value->setRange(min, max); }
    void setTimeTicks(int count) override { m_time->setTickCount(count); }
    int timeTicks() const override { return m_time->tickCount(); }
    void setValueTicks(int count, int decimals) override
    {
        chart()->setLocale(QLocale()); // the locale of the table's numbers, also after a change
        m_value->setTickCount(count);
        // Builds a printf format from the decimals, e.g. 2 decimals gives "%.2f".
        m_value->setLabelFormat(QStringLiteral("%.%1f").arg(decimals));
    }
    int valueTicks() const override { return m_value->tickCount(); }
    QStringList valueLabels() const override
    {
        QStringList labels;
        const QLocale locale = chart()->locale();
        // Reads the decimals back out of the format set by setValueTicks: "%.2f" minus its first
        // two characters is "2f", and without the last character "2", so 2.
        const int decimals = m_value->labelFormat().mid(2).chopped(1).toInt();
        // Rebuilds the labels the axis shows, evenly spaced in the chart's locale: min 0, max 10
        // and 5 ticks give 0, 2.5, 5, 7.5 and 10, with a comma in a German locale.
        for (int i = 0; i < m_value->tickCount(); ++i)
            labels << locale.toString(
                m_value->min() + i * (m_value->max() - m_value->min()) / (m_value->tickCount() - 1), 'f', decimals);
        return labels;
    }

private:
    QLineSeries* m_line;
    QDateTimeAxis* m_time;
    QValueAxis* m_value;
};

} // namespace

// The C linkage and default visibility keep this name plain and exported, so it can be looked up
// in the shared library by that name.
extern "C" __attribute__((visibility("default"))) RecorderChart* kestrel_recorder_chart_new(QWidget* parent)
{
    return new RecorderChartView(parent);
}
