#include "tools/NodeSearch.h"

#include "can/FrameReceive.h"
#include "common/Bitrates.h"
#include "app/ResourceHandler.h"
#include "common/KestrelError.h"
#include "common/UserPrompt.h"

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

// The search time-out counts from when a request can have crossed the wire, and the answer
// needs its own time on it too: at 20 kbit/s the two take 14 ms of a 100 ms time-out.
int identificationTimeoutMillis(const NodeSearchOptions& options)
{
    const int index = kbitrate::validIndex(options.bitrateIndex) ? options.bitrateIndex : kbitrate::kDefaultIndex;
    const qint64 wireMicros =
        2 * qint64(kbitrate::maxFrameBits(8, false)) * 1'000'000 / kbitrate::kTable[index].bitsPerSecond;
    return int(std::min<qint64>(65535, options.timeoutMillis + (wireMicros + 999) / 1000 + 1));
}

// A prompt that keeps the first failure an identification reports (an abort comes as an
// information box) and passes every box on.
class FirstError : public UserPrompt {
public:
    explicit FirstError(UserPrompt* next) : m_next(next) {}
    Answer show(Kind kind, Buttons buttons, const QString& text) override
    {
        if (m_first.isEmpty())
            m_first = text;
        return m_next ? m_next->show(kind, buttons, text) : Answer::Ok;
    }
    void processPendingMessages() override
    {
        if (m_next)
            m_next->processPendingMessages();
    }
    const QString& first() const { return m_first; }

private:
    UserPrompt* m_next;
    QString m_first;
};

// Identifies one node on an object of its own, so its row holds only what it answered. A node
// that answered the probe is listed also when its identification failed, with its error.
// Returns the driver's status when it refused a request (the adapter is gone).
quint32 identify(int node, bool answeredProbe, const NodeSearchOptions& options, NodeSearchListener& listener)
{
    tCANopenDMU dmu;
    dmu.SDOTimeout = quint16(identificationTimeoutMillis(options));
    dmu.Codes = options.codes;
    NodeSearchRow row;
    row.node = node;
    FirstError errors(options.prompt);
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
        if (dmu.ConnectNode(quint8(node), status, &errors)) {
            fillIdentity();
            // No unit, no range: a node that fell silent midway shows no made-up one.
            if (!dmu.UnitName.isEmpty()) {
                row.range = dmu.RangeTextInUnit();
                if (!row.range.isEmpty())
                    row.rangeValues = NodeSearchRange{tCANopenDMU::FromBar(dmu.UnitIndex, dmu.RangeStartBar),
                                                      tCANopenDMU::FromBar(dmu.UnitIndex, dmu.RangeEndBar),
                                                      dmu.UnitName, dmu.DisplayDecimals(dmu.UnitIndex)};
            }
            if (errors.first().isEmpty())
                listener.found(row);
            else
                listener.identificationFailed(row, errors.first());
        } else if (dmu.UnsupportedNode()) {
            row.type = QStringLiteral("Unknown");
            listener.found(row);
        } else if (answeredProbe || status != 0) {
            // It answered the probe, then not the identification's first reads.
            listener.identificationFailed(row, status != 0 ? SearchRefusedText(status)
                                                           : tr_id(Text::NoConnectionToNode) + QLatin1Char(' ')
                                                                 + QString::number(node));
        }
    } catch (const eKestrel& e) {
        fillIdentity();
        listener.identificationFailed(row, e.message());
    } catch (const std::exception& e) {
        fillIdentity();
        listener.identificationFailed(row, QString::fromLocal8Bit(e.what()));
    }
    return status;
}

NodeSearchOutcome searchOneByOne(const NodeSearchOptions& options, NodeSearchListener& listener)
{
    NodeSearchOutcome outcome;
    for (int n = options.first; n <= options.last; ++n) {
        if (!listener.progress(n, options.last)) {
            outcome.stopped = true;
            break;
        }
        if ((outcome.lostStatus = identify(n, false, options, listener)) != 0)
            break;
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
          m_frameNs(qint64(kbitrate::maxFrameBits(8, false)) * 1'000'000'000 / m_bitsPerSecond),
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
                seen(f);
            });
        }
        // Room for every probe and answer twice over (a busy bus), and the time-out: a bus
        // flooded by a node of higher priority keeps the probes back, but not the search.
        m_giveUpNs = m_clock.nsecsElapsed() + 4 * m_probes * m_frameNs + m_timeoutNs + kBurstNs;
        return m_probes > 0;
    }

    // Collects answers until every probe is answered, or one time-out after the last probe
    // and the last answer can have crossed the wire. False when the listener asked to stop.
    bool collect()
    {
        qint64 lastProgressNs = m_clock.nsecsElapsed();
        while (m_answers < m_probes) {
            const qint64 now = m_clock.nsecsElapsed();
            // The last probe's answer needs the wire too.
            const qint64 endNs =
                std::min(m_giveUpNs, std::max(m_wireFreeNs + m_frameNs, m_lastAnswerNs) + m_timeoutNs);
            if (now >= endNs) {
                // What came while this thread was not looking still counts.
                DrainReceiveQueue([this](const ReceivedFrame& f) {
                    m_readWorked = true;
                    seen(f);
                });
                break;
            }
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
    // The longest a frame holds the wire (a remote request carries no data).
    qint64 wireNs(const ReceivedFrame& f) const
    {
        const int len = (f.type & KCAN_MSGTYPE_RTR) ? 0 : std::min(int(f.len), 8);
        return qint64(kbitrate::maxFrameBits(len, (f.type & KCAN_MSGTYPE_EXTENDED) != 0)) * 1'000'000'000
            / m_bitsPerSecond;
    }

    void listen(qint64 ns)
    {
        const AwaitOutcome outcome =
            AwaitFrame(FrameKind::Any, DeadlineInMicros((ns + 999) / 1000), [this](const ReceivedFrame& f) {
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
        // Every frame on the wire while probes may still wait has held them back by its own
        // length, whatever its format: an 11-bit one of higher priority by arbitration, any
        // other by taking the wire between two probes (the host writes slower than the wire).
        if (now < m_wireFreeNs)
            m_wireFreeNs += wireNs(f);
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
    // A burst of other traffic this long (a node in its bootloader, J1939 traffic) only
    // delays the search; a bus that stays busy longer ends it.
    static constexpr qint64 kBurstNs = 1'500'000'000;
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
        if (round.answered(n) && (outcome.lostStatus = identify(n, true, options, listener)) != 0)
            break;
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

QString SearchLostText(quint32 status)
{
    const QString detail = tCANopenPEAK::DriverErrorText();
    return localText("Die Suche wurde abgebrochen, der CAN-Adapter antwortet nicht mehr: ",
                     "The search ended: the CAN adapter failed: ")
        + SearchRefusedText(status) + (detail.isEmpty() ? QString() : QStringLiteral("\n") + detail);
}

QString SearchRefusedText(quint32 status)
{
    const QString text = tCANopenPEAK::CANStatusText(status);
    return text.isEmpty() ? QStringLiteral("0x") + QStringLiteral("%1").arg(status, 4, 16, QLatin1Char('0')).toUpper()
                          : text;
}
