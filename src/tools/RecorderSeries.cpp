/*
 * Keeps every sample as a compact record in a deque. A failure stores an index into a list of
 * distinct failure texts, and table lines are formatted only when asked for, using the locale and
 * formats fixed at construction. Each value, but no failure, also goes into the chart's buckets,
 * which fill up to m_bucketSize samples each. When kMaxBuckets are full, neighbouring pairs merge
 * and the bucket size doubles, so the number of drawn points stays bounded however long the
 * recording runs. m_reshapes moves on with every change that redrawing only the last bucket cannot
 * follow.
 */
#include "tools/RecorderSeries.h"

#include "common/KestrelError.h"
#include "common/NumberFormat.h"
#include "common/TimeFormat.h"
#include "transmitter/CANopenDMU.h"

#include <QIODevice>

#include <algorithm>

// The formats are read once here, so lines keep the same style for the recorder's whole life.
RecorderSeries::RecorderSeries()
    : m_locale(numberLocale()),
      m_dateFormat(shortDateFormatWithFullYear(m_locale)),
      m_timeFormat(longTimeFormatWithoutZone(m_locale))
{
}

bool RecorderSeries::takeSample(tCANopenDMU& dmu, const QDateTime& now)
{
    double bar = 0.0;
    quint32 status = 0;
    try {
        const quint8 result = dmu.ReadPressureValueBar(bar, status);
        if (result != 0) {
            addFailure(now, dmu.ErrorText(result, dmu.LastTransferData(), status));
            return false;
        }
        // The value and its decimals use unit index 1, whatever dmu.UnitIndex is.
        addValue(now, tCANopenDMU::FromBar(1, bar), dmu.DisplayDecimals(1));
        return true;
    } catch (const eKestrel& e) {
        // No transmitter of a known type: a line per tick, not a box per tick.
        addFailure(now, e.message());
        return false;
    }
}

// Searches the table, not the chart, from the newest sample back and skips failures, so values
// taken before a clearChart still count.
int RecorderSeries::lastDecimals() const
{
    for (auto it = m_samples.rbegin(); it != m_samples.rend(); ++it)
        if (it->failure < 0)
            return it->decimals;
    return 2;
}

void RecorderSeries::addValue(qint64 msecsSinceEpoch, double bar, int decimals)
{
    // Decimals are clamped to 0..20 (25 becomes 20, -1 becomes 0). Each sample keeps the tenths
    // setting of its own time, so a later setTenths does not restyle older lines.
    m_samples.push_back({msecsSinceEpoch, bar, -1, quint8(std::clamp(decimals, 0, 20)), m_tenths});
    addChartPoint(msecsSinceEpoch, bar);
}

void RecorderSeries::addFailure(qint64 msecsSinceEpoch, const QString& text)
{
    // Failure texts are few (abort texts, the time-out with its node ID): each is kept once.
    qsizetype index = m_failureTexts.indexOf(text);
    if (index < 0) {
        index = m_failureTexts.size();
        m_failureTexts << text;
    }
    // A failure stores a bar value of 0 and leaves the chart untouched.
    m_samples.push_back({msecsSinceEpoch, 0.0, qint32(index), 0, m_tenths});
}

QString RecorderSeries::dateTimeText(qint64 msecs, bool tenths) const
{
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(msecs);
    QString timeFormat = m_timeFormat;
    if (tenths) {
        // The tenth right after the seconds, whatever follows them ("h:mm:ss AP").
        const qsizetype seconds = timeFormat.lastIndexOf(QLatin1String("ss"));
        if (seconds >= 0)
            timeFormat.insert(seconds + 2,
                              QLatin1Char('\'') + m_locale.decimalPoint() + QString::number(when.time().msec() / 100)
                                  + QLatin1Char('\''));
    }
    return m_locale.toString(when.date(), m_dateFormat) + QLatin1Char(' ') + m_locale.toString(when.time(), timeFormat);
}

QString RecorderSeries::tableLine(qsizetype row) const
{
    const Sample& s = m_samples.at(size_t(row));
    const QString value = s.failure < 0 ? fixedNumber(s.bar, s.decimals) : m_failureTexts.at(s.failure);
    return dateTimeText(s.msecs, s.tenths) + QLatin1Char('\t') + value;
}

std::optional<double> RecorderSeries::value(qsizetype row) const
{
    const Sample& s = m_samples.at(size_t(row));
    return s.failure < 0 ? std::optional<double>(s.bar) : std::nullopt;
}

bool RecorderSeries::writeTable(QIODevice& device) const
{
    for (qsizetype row = 0; row < tableSize(); ++row) {
        const QByteArray line = tableLine(row).toLatin1() + "\r\n";
        // A short write stops at once and leaves the remaining lines unwritten.
        if (device.write(line) != line.size())
            return false;
    }
    return true;
}

// Only the chart is reset; the table keeps every sample.
void RecorderSeries::clearChart()
{
    m_buckets.clear();
    m_bucketSize = 1;
    m_chartCount = 0;
    m_chartMin = m_chartMax = 0.0;
    ++m_reshapes;
}

void RecorderSeries::addChartPoint(qint64 x, double y)
{
    if (m_chartCount == 0) {
        m_chartMin = m_chartMax = y;
    } else {
        m_chartMin = std::min(m_chartMin, y);
        m_chartMax = std::max(m_chartMax, y);
    }
    ++m_chartCount;
    // A bucket with room is extended. Its extremes move only on a strict improvement, so of equal
    // values the earliest keeps its time.
    if (!m_buckets.empty() && m_buckets.back().count < m_bucketSize) {
        Bucket& b = m_buckets.back();
        if (y < b.min)
            b.min = y, b.minT = x;
        if (y > b.max)
            b.max = y, b.maxT = x;
        b.lastT = x;
        ++b.count;
        return;
    }
    // Merging in place works because step i writes slot i and reads slots 2i and 2i+1, which are
    // never below i. From 2048 buckets this leaves 1024, and the new point then opens bucket 1025.
    if (m_buckets.size() == size_t(kMaxBuckets)) {
        // Full: pairs become one bucket of twice the size, keeping each pair's extremes.
        for (size_t i = 0; i < m_buckets.size() / 2; ++i) {
            const Bucket& a = m_buckets[2 * i];
            const Bucket& c = m_buckets[2 * i + 1];
            Bucket merged = a;
            if (c.min < merged.min)
                merged.min = c.min, merged.minT = c.minT;
            if (c.max > merged.max)
                merged.max = c.max, merged.maxT = c.maxT;
            merged.lastT = c.lastT;
            merged.count = a.count + c.count;
            m_buckets[i] = merged;
        }
        m_buckets.resize(m_buckets.size() / 2);
        m_bucketSize *= 2;
        ++m_reshapes;
    }
    // The fields in order are min, max, minT, maxT, firstT, lastT and count; all of them come from
    // the one sample.
    m_buckets.push_back({y, y, x, x, x, x, 1});
}

void RecorderSeries::appendPoints(QList<QPointF>& points, const Bucket& b)
{
    // A bucket's extremes in the order they were taken; one point when they are one sample.
    if (b.minT == b.maxT) {
        points.append(QPointF(double(b.minT), b.min));
    } else if (b.minT < b.maxT) {
        points.append(QPointF(double(b.minT), b.min));
        points.append(QPointF(double(b.maxT), b.max));
    } else {
        points.append(QPointF(double(b.maxT), b.max));
        points.append(QPointF(double(b.minT), b.min));
    }
}

QList<QPointF> RecorderSeries::chartPoints() const
{
    QList<QPointF> points;
    points.reserve(qsizetype(m_buckets.size()) * 2);
    for (const Bucket& b : m_buckets)
        appendPoints(points, b);
    return points;
}

QList<QPointF> RecorderSeries::chartLastBucketPoints() const
{
    QList<QPointF> points;
    if (!m_buckets.empty())
        appendPoints(points, m_buckets.back());
    return points;
}

size_t RecorderSeries::memoryBytes() const
{
    size_t texts = 0;
    for (const QString& t : m_failureTexts)
        texts += sizeof(QString) + size_t(t.capacity()) * sizeof(QChar);
    // An estimate: samples are counted by number, buckets by reserved capacity, and texts by their
    // capacity.
    return m_samples.size() * sizeof(Sample) + m_buckets.capacity() * sizeof(Bucket) + texts;
}
