#include "tools/RecorderSeries.h"

#include "common/KestrelError.h"
#include "common/NumberFormat.h"
#include "transmitter/CANopenDMU.h"

#include <QIODevice>

#include <algorithm>

RecorderSeries::RecorderSeries() : m_locale(numberLocale())
{
    // The long time format without the zone Qt appends: the clock time as the operator reads it.
    const QString format = m_locale.timeFormat(QLocale::LongFormat);
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char('t'))
            continue;
        m_timeFormat += c;
    }
    m_timeFormat = m_timeFormat.trimmed();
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
        addValue(now, tCANopenDMU::FromBar(1, bar), dmu.DisplayDecimals(1));
        return true;
    } catch (const eKestrel& e) {
        // No transmitter of a known type: a line per tick, not a box per tick.
        addFailure(now, e.message());
        return false;
    }
}

void RecorderSeries::addValue(qint64 msecsSinceEpoch, double bar, int decimals)
{
    m_samples.push_back({msecsSinceEpoch, bar, -1, quint8(std::clamp(decimals, 0, 20))});
    addChartPoint(bar);
}

void RecorderSeries::addFailure(qint64 msecsSinceEpoch, const QString& text)
{
    // Failure texts are few (abort texts, the time-out with its node ID): each is kept once.
    qsizetype index = m_failureTexts.indexOf(text);
    if (index < 0) {
        index = m_failureTexts.size();
        m_failureTexts << text;
    }
    m_samples.push_back({msecsSinceEpoch, 0.0, qint32(index), 0});
}

QString RecorderSeries::dateTimeText(qint64 msecs) const
{
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(msecs);
    return m_locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ')
           + m_locale.toString(when.time(), m_timeFormat);
}

QString RecorderSeries::tableLine(qsizetype row) const
{
    const Sample& s = m_samples.at(size_t(row));
    const QString value = s.failure < 0 ? fixedNumber(s.bar, s.decimals) : m_failureTexts.at(s.failure);
    return dateTimeText(s.msecs) + QLatin1Char('\t') + value;
}

bool RecorderSeries::writeTable(QIODevice& device) const
{
    for (qsizetype row = 0; row < tableSize(); ++row) {
        const QByteArray line = tableLine(row).toLatin1() + "\r\n";
        if (device.write(line) != line.size())
            return false;
    }
    return true;
}

void RecorderSeries::clearChart()
{
    m_buckets.clear();
    m_bucketSize = 1;
    m_chartCount = 0;
    m_chartMin = m_chartMax = 0.0;
}

void RecorderSeries::addChartPoint(double y)
{
    const quint32 x = quint32(m_chartCount);
    if (m_chartCount == 0) {
        m_chartMin = m_chartMax = y;
    } else {
        m_chartMin = std::min(m_chartMin, y);
        m_chartMax = std::max(m_chartMax, y);
    }
    ++m_chartCount;
    if (!m_buckets.empty() && m_buckets.back().count < m_bucketSize) {
        Bucket& b = m_buckets.back();
        if (y < b.min)
            b.min = y, b.minX = x;
        if (y > b.max)
            b.max = y, b.maxX = x;
        ++b.count;
        return;
    }
    if (m_buckets.size() == size_t(kMaxBuckets)) {
        // Full: pairs become one bucket of twice the size, keeping each pair's extremes.
        for (size_t i = 0; i < m_buckets.size() / 2; ++i) {
            const Bucket& a = m_buckets[2 * i];
            const Bucket& c = m_buckets[2 * i + 1];
            Bucket merged = a;
            if (c.min < merged.min)
                merged.min = c.min, merged.minX = c.minX;
            if (c.max > merged.max)
                merged.max = c.max, merged.maxX = c.maxX;
            merged.count = a.count + c.count;
            m_buckets[i] = merged;
        }
        m_buckets.resize(m_buckets.size() / 2);
        m_bucketSize *= 2;
    }
    m_buckets.push_back({y, y, x, x, 1});
}

QList<QPointF> RecorderSeries::chartPoints() const
{
    QList<QPointF> points;
    points.reserve(qsizetype(m_buckets.size()) * 2);
    for (const Bucket& b : m_buckets) {
        if (b.minX == b.maxX) {
            points.append(QPointF(b.minX, b.min));
        } else if (b.minX < b.maxX) {
            points.append(QPointF(b.minX, b.min));
            points.append(QPointF(b.maxX, b.max));
        } else {
            points.append(QPointF(b.maxX, b.max));
            points.append(QPointF(b.minX, b.min));
        }
    }
    return points;
}

size_t RecorderSeries::memoryBytes() const
{
    size_t texts = 0;
    for (const QString& t : m_failureTexts)
        texts += sizeof(QString) + size_t(t.capacity()) * sizeof(QChar);
    return m_samples.size() * sizeof(Sample) + m_buckets.capacity() * sizeof(Bucket) + texts;
}
