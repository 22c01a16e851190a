#include "tools/NodeSearch.h"

#include "can/FrameReceive.h"
#include "common/Bitrates.h"
#include "common/KestrelError.h"

#include <QElapsedTimer>

#include <algorithm>
#include <array>

namespace {

constexpr quint8 kProbe[8] = {0x40, 0x18, 0x10, 0x01, 0, 0, 0, 0}; // upload of the vendor ID

bool isProbeAnswer(const ReceivedFrame& f)
{
    if (!f.isStandardData() || f.id <= 0x580 || f.id > 0x5FF || f.len < 4)
        return false;
    const auto& d = f.data;
    const bool uploadAnswer = (d[0] & 0xE0) == 0x40 || d[0] == 0x80;
    return uploadAnswer && d[1] == kProbe[1] && d[2] == kProbe[2] && d[3] == kProbe[3];
}

bool queueFull(quint32 status) { return (status & (KCAN_ERR_XMTFULL | KCAN_ERR_QXMTFULL)) != 0; }

// Identifies one node on an object of its own, so its row holds only what it answered.
void identify(int node, const NodeSearchOptions& options, NodeSearchListener& listener)
{
    tCANopenDMU dmu;
    dmu.SDOTimeout = quint16(options.timeoutMillis);
    dmu.Codes = options.codes;
    NodeSearchRow row;
    row.node = node;
    auto fillIdentity = [&] {
        row.type = DmuSearchListName(dmu.Type);
        // A read that failed shows nothing rather than a number it never sent.
        if (!dmu.Unread(tCANopenDMU::ReadOfSerialNumber))
            row.serialNumber = QString::number(dmu.SerialNumber);
        if (!dmu.Unread(tCANopenDMU::ReadOfProductCode))
            row.productCode = QString::number(dmu.ProductCode);
    };
    quint32 status = 0;
    try {
        if (dmu.ConnectNode(quint8(node), status, options.prompt)) {
            fillIdentity();
            // No unit, no range: a node that fell silent midway shows no made-up one.
            if (!dmu.UnitName.isEmpty()) {
                row.range = dmu.RangeTextInUnit();
                if (!row.range.isEmpty())
                    row.rangeValues = NodeSearchRange{tCANopenDMU::FromBar(dmu.UnitIndex, dmu.RangeStartBar),
                                                      tCANopenDMU::FromBar(dmu.UnitIndex, dmu.RangeEndBar),
                                                      dmu.UnitName, dmu.DisplayDecimals(dmu.UnitIndex)};
            }
            listener.found(row);
        } else if (dmu.UnsupportedNode()) {
            row.type = QStringLiteral("Unknown");
            listener.found(row);
        }
    } catch (const eKestrel& e) {
        fillIdentity();
        listener.identificationFailed(row, e.message());
    } catch (const std::exception& e) {
        fillIdentity();
        listener.identificationFailed(row, QString::fromLocal8Bit(e.what()));
    }
}

NodeSearchOutcome searchOneByOne(const NodeSearchOptions& options, NodeSearchListener& listener)
{
    NodeSearchOutcome outcome;
    for (int n = options.first; n <= options.last; ++n) {
        if (!listener.progress(n, options.last)) {
            outcome.stopped = true;
            break;
        }
        identify(n, options, listener);
    }
    return outcome;
}

// The parallel search's view of the wire: the probes go into the adapter's transmit queue
// back to back and leave it only as fast as the bitrate allows, after every frame of higher
// priority (the answers among them). Nothing waits for answers, or identifies a node, before
// the last probe can have left the wire and its answer come back.
class ProbeRound {
public:
    ProbeRound(const NodeSearchOptions& options, NodeSearchListener& listener)
        : m_options(options),
          m_listener(listener),
          m_bitsPerSecond(kbitrate::kTable[kbitrate::validIndex(options.bitrateIndex) ? options.bitrateIndex
                                                                                      : kbitrate::kDefaultIndex]
                              .bitsPerSecond),
          m_frameNs(wireNs(8)),
          m_timeoutNs(qint64(options.timeoutMillis) * 1'000'000)
    {
        m_clock.start();
    }

    // Writes every probe; false when the adapter took none (then `refusal` holds its status).
    bool probe(quint32& refusal)
    {
        for (int n = m_options.first; n <= m_options.last; ++n) {
            const quint32 id = 0x600u + quint32(n);
            quint32 status = tCANopenPEAK::WriteFrame(id, KCAN_MSGTYPE_STANDARD, 8, kProbe);
            const qint64 since = m_clock.nsecsElapsed();
            while (queueFull(status) && m_clock.nsecsElapsed() - since < kQueueFullWaitNs) {
                listen(kQueueFullRetryNs);
                status = tCANopenPEAK::WriteFrame(id, KCAN_MSGTYPE_STANDARD, 8, kProbe);
            }
            if (status == 0) {
                m_probed[size_t(n)] = true;
                ++m_probes;
                m_wireFreeNs = std::max(m_wireFreeNs, m_clock.nsecsElapsed()) + m_frameNs;
            } else {
                refusal = status;
            }
            // Answers may already wait while probes still go out, and the receive queue is finite.
            DrainReceiveQueue([this](const ReceivedFrame& f) {
                m_readWorked = true;
                if (f.isStandardData())
                    seen(f);
            });
        }
        // Room for every probe and answer twice over (a busy bus), and the time-out: a bus
        // flooded by a node of higher priority keeps the probes back, but not the search.
        m_giveUpNs = m_clock.nsecsElapsed() + 4 * m_probes * m_frameNs + m_timeoutNs;
        return m_probes > 0;
    }

    // Collects answers until every probe is answered, or one time-out after the last probe
    // and the last answer can have crossed the wire. False when the listener asked to stop.
    bool collect()
    {
        qint64 lastProgressNs = m_clock.nsecsElapsed();
        while (m_answers < m_probes) {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 endNs = std::min(m_giveUpNs, std::max(m_wireFreeNs, m_lastAnswerNs) + m_timeoutNs);
            if (now >= endNs)
                break;
            if (now - lastProgressNs >= kProgressEveryNs) {
                lastProgressNs = now;
                if (!m_listener.progress(m_options.first, m_options.last))
                    return false;
            }
            listen(std::min(endNs - now, kProgressEveryNs));
        }
        return true;
    }

    bool answered(int node) const { return m_answered[size_t(node)]; }
    // The adapter refused every read (it did not even report an empty queue) and nobody answered.
    quint32 readRefusal() const { return m_answers == 0 && !m_readWorked ? m_readFailure : 0; }

private:
    // The longest a standard data frame of `len` bytes holds the wire.
    qint64 wireNs(int len) const
    {
        return qint64(kbitrate::maxFrameBits(std::min(int(len), 8), false)) * 1'000'000'000 / m_bitsPerSecond;
    }

    void listen(qint64 ns)
    {
        const AwaitOutcome outcome =
            AwaitFrame(FrameKind::StandardData, DeadlineInMicros((ns + 999) / 1000), [this](const ReceivedFrame& f) {
                seen(f);
                return m_answers == m_probes;
            });
        if (outcome.readFailure != 0)
            m_readFailure = outcome.readFailure;
        if (outcome.readWorked)
            m_readWorked = true;
    }

    void seen(const ReceivedFrame& f)
    {
        const qint64 now = m_clock.nsecsElapsed();
        // A frame that beats the probes in arbitration and came while some may still wait
        // has held them back by its own length.
        if (f.id < 0x600 && now < m_wireFreeNs)
            m_wireFreeNs += wireNs(f.len);
        const int node = int(f.id) - 0x580;
        // Only the first answer of a probed node counts; other traffic is no answer.
        if (isProbeAnswer(f) && m_probed[size_t(node)] && !m_answered[size_t(node)]) {
            m_answered[size_t(node)] = true;
            ++m_answers;
            m_lastAnswerNs = now;
        }
    }

    // A full transmit queue empties as the bus sends; how long one probe may wait for room,
    // and how long it listens between two attempts.
    static constexpr qint64 kQueueFullWaitNs = 50'000'000;
    static constexpr qint64 kQueueFullRetryNs = 200'000;
    // How often the listener hears from a search that waits for answers.
    static constexpr qint64 kProgressEveryNs = 20'000'000;

    const NodeSearchOptions& m_options;
    NodeSearchListener& m_listener;
    const qint64 m_bitsPerSecond;
    const qint64 m_frameNs; // the longest a probe or its answer holds the wire
    const qint64 m_timeoutNs; // the search time-out: a node's turnaround and more
    QElapsedTimer m_clock;
    qint64 m_wireFreeNs = 0; // when every probe written can have left the wire
    qint64 m_lastAnswerNs = 0;
    qint64 m_giveUpNs = 0;
    std::array<bool, 128> m_probed{}, m_answered{};
    qint64 m_probes = 0, m_answers = 0;
    quint32 m_readFailure = 0;
    bool m_readWorked = false;
};

} // namespace

NodeSearchOutcome runNodeSearch(const NodeSearchOptions& given, NodeSearchListener& listener)
{
    NodeSearchOptions options = given;
    // Only 1..127 are node IDs; anything beyond would address other objects.
    options.first = std::clamp(options.first, 1, 127);
    options.last = std::clamp(options.last, 1, 127);
    options.timeoutMillis = std::clamp(options.timeoutMillis, 0, 65535);
    if (options.oneByOne)
        return searchOneByOne(options, listener);

    NodeSearchOutcome outcome;
    if (!listener.progress(options.first, options.last))
        return {true, 0};
    // Frames from before the search are no answers to it.
    DrainReceiveQueue();
    ProbeRound round(options, listener);
    if (!round.probe(outcome.refusedStatus))
        return outcome;
    outcome.refusedStatus = 0;
    if (!round.collect())
        return {true, 0};
    if (const quint32 refusal = round.readRefusal()) {
        outcome.refusedStatus = refusal;
        return outcome;
    }

    for (int n = options.first; n <= options.last; ++n) {
        if (!listener.progress(n, options.last)) {
            outcome.stopped = true;
            break;
        }
        if (round.answered(n))
            identify(n, options, listener);
    }
    return outcome;
}

QString SearchListLine(const QStringList& cells)
{
    QString line;
    for (const QString& cell : cells)
        line += cell + QLatin1Char('\t');
    return line;
}

QString SearchRefusedText(quint32 status)
{
    const QString text = tCANopenPEAK::CANStatusText(status);
    return text.isEmpty() ? QStringLiteral("0x") + QStringLiteral("%1").arg(status, 4, 16, QLatin1Char('0')).toUpper()
                          : text;
}
