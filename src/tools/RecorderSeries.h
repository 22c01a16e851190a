#pragma once

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <vector>

class QIODevice;
class tCANopenDMU;

// What the chart recorder keeps: every sample as a compact table row (lines are formatted
// only when shown or saved), and the chart since its last Clear as min/max buckets, so a day
// at 100 ms stays a few tens of MB and the chart never draws more than a few thousand points.
class RecorderSeries {
public:
    // Up to this many chart points are drawn as they are; beyond, each bucket gives its
    // minimum and its maximum.
    static constexpr int kMaxBuckets = 2048;

    RecorderSeries();

    // Whether the samples added from now on show tenths of a second (intervals below a second,
    // whose lines would otherwise repeat the same time).
    void setTenths(bool on) { m_tenths = on; }

    // Reads the pressure value in bar and adds a table line; a point only on success.
    // A failed read (or a type the operation does not serve) becomes a failure line.
    bool takeSample(tCANopenDMU& dmu, const QDateTime& now);

    void addValue(const QDateTime& when, double bar, int decimals) { addValue(when.toMSecsSinceEpoch(), bar, decimals); }
    void addFailure(const QDateTime& when, const QString& text) { addFailure(when.toMSecsSinceEpoch(), text); }
    void addValue(qint64 msecsSinceEpoch, double bar, int decimals);
    void addFailure(qint64 msecsSinceEpoch, const QString& text);

    // --- table: every sample since the recorder was made ---
    qsizetype tableSize() const { return qsizetype(m_samples.size()); }
    // date and time, a tab, then the value in bar with its decimals or the failure text
    QString tableLine(qsizetype row) const;
    // A row's value in bar (nullopt for a failure line) and the decimals its line shows.
    std::optional<double> value(qsizetype row) const;
    int decimals(qsizetype row) const { return m_samples.at(size_t(row)).decimals; }
    // The date-and-time text of the table lines and of the chart's point labels.
    QString dateTimeText(qint64 msecsSinceEpoch, bool tenths = false) const;
    // All lines, CR LF ended, Latin-1 as the program's other text files.
    bool writeTable(QIODevice& device) const;

    // --- chart: the points since the last clearChart ---
    void clearChart();
    qsizetype chartPointCount() const { return m_chartCount; }
    bool chartReduced() const { return m_bucketSize > 1; }
    // x = the sample's time (milliseconds since the epoch, as a date-time axis takes it),
    // y = value in bar; all points, or the min/max reduction.
    QList<QPointF> chartPoints() const;
    double chartMin() const { return m_chartMin; }
    // The decimals of the last value taken (its table line's), 2 before the first.
    int lastDecimals() const;
    double chartMax() const { return m_chartMax; }
    qint64 chartFirstMsecs() const { return m_buckets.empty() ? 0 : m_buckets.front().firstT; }
    qint64 chartLastMsecs() const { return m_buckets.empty() ? 0 : m_buckets.back().lastT; }
    // For a redraw of what changed only: the buckets (each one or two drawn points), the last
    // one's points, and a count that moves whenever the drawn points change otherwise (a Clear,
    // pairs of buckets merged).
    qsizetype chartBucketCount() const { return qsizetype(m_buckets.size()); }
    QList<QPointF> chartLastBucketPoints() const;
    quint64 chartReshapes() const { return m_reshapes; }

    // Bytes held for table and chart (for the benchmark and the status line).
    size_t memoryBytes() const;

private:
    struct Sample {
        qint64 msecs;   // since the epoch, local date-and-time shown
        double bar;
        qint32 failure; // index into m_failureTexts, -1 for a value
        quint8 decimals;
        bool tenths;
    };
    struct Bucket {
        double min, max;
        qint64 minT, maxT; // when the extremes were taken
        qint64 firstT, lastT;
        quint32 count;
    };
    void addChartPoint(qint64 msecs, double y);
    static void appendPoints(QList<QPointF>& points, const Bucket& b);

    std::deque<Sample> m_samples;
    QStringList m_failureTexts;
    std::vector<Bucket> m_buckets;
    quint32 m_bucketSize = 1;
    qsizetype m_chartCount = 0;
    double m_chartMin = 0.0;
    double m_chartMax = 0.0;
    quint64 m_reshapes = 0;
    bool m_tenths = false;
    QLocale m_locale;
    QString m_dateFormat;
    QString m_timeFormat;
};
