#include "tools/NodeSearch.h"

#include "can/KCanDriverAbi.h"
#include "common/KestrelError.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <array>

namespace {

constexpr quint8 kProbe[8] = {0x40, 0x18, 0x10, 0x01, 0, 0, 0, 0}; // upload of the vendor ID
// A full transmit queue empties as the bus sends; how long one probe may wait for room.
constexpr qint64 kQueueFullWaitNs = 50'000'000;
// How often the listener hears from a search that waits for answers.
constexpr qint64 kProgressEveryNs = 20'000'000;

bool isProbeAnswer(quint32 id, quint8 type, quint8 len, const quint8* data)
{
    if ((type & (KCAN_MSGTYPE_RTR | KCAN_MSGTYPE_EXTENDED)) != 0 || id <= 0x580 || id > 0x5FF || len < 4)
        return false;
    const bool uploadAnswer = (data[0] & 0xE0) == 0x40 || data[0] == 0x80;
    return uploadAnswer && data[1] == kProbe[1] && data[2] == kProbe[2] && data[3] == kProbe[3];
}

bool readRefused(quint32 status) { return status != 0 && (status & KCAN_ERR_QRCVEMPTY) == 0; }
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
            if (!dmu.UnitName.isEmpty())
                row.range = dmu.RangeTextInUnit();
            listener.found(row);
        } else if (dmu.Type == DmuType::Unknown) {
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
    const int first = options.first, last = options.last;
    const qint64 timeoutNs = qint64(options.timeoutMillis) * 1'000'000;
    std::array<bool, 128> probed{}, answered{};
    int probes = 0, answers = 0;
    quint32 writeRefusal = 0, readRefusal = 0;
    bool readWorked = false;

    quint32 id;
    quint8 type, len, data[8];
    // Answers may already wait while probes still go out, and the receive queue is finite.
    auto collect = [&] {
        for (;;) {
            const quint32 status = tCANopenPEAK::ReadFrame(id, type, len, data);
            if (status != 0) {
                if (readRefused(status))
                    readRefusal = status;
                else
                    readWorked = true;
                return;
            }
            readWorked = true;
            const int node = int(id) - 0x580;
            // Only the first answer of a probed node counts; other traffic is no answer.
            if (isProbeAnswer(id, type, len, data) && probed[node] && !answered[node]) {
                answered[node] = true;
                ++answers;
            }
        }
    };

    if (!listener.progress(first, last))
        return {true, 0};

    QElapsedTimer clock;
    clock.start();
    // Frames from before the search are no answers to it (bounded, as a bus may never fall silent).
    const qint64 drainNs = std::max<qint64>(timeoutNs, 10'000'000);
    while (tCANopenPEAK::ReadFrame(id, type, len, data) == 0 && clock.nsecsElapsed() <= drainNs) {
    }

    qint64 lastProbeNs = 0;
    for (int n = first; n <= last; ++n) {
        quint32 status = tCANopenPEAK::WriteFrame(0x600u + quint32(n), KCAN_MSGTYPE_STANDARD, 8, kProbe);
        const qint64 since = clock.nsecsElapsed();
        while (queueFull(status) && clock.nsecsElapsed() - since < kQueueFullWaitNs) {
            collect();
            tCANopenPEAK::WaitForFrame(200);
            status = tCANopenPEAK::WriteFrame(0x600u + quint32(n), KCAN_MSGTYPE_STANDARD, 8, kProbe);
        }
        if (status == 0) {
            probed[size_t(n)] = true;
            ++probes;
            lastProbeNs = clock.nsecsElapsed();
        } else {
            writeRefusal = status;
        }
        collect();
    }
    if (probes == 0) {
        outcome.refusedStatus = writeRefusal;
        return outcome;
    }

    const qint64 deadlineNs = lastProbeNs + timeoutNs;
    qint64 lastProgressNs = clock.nsecsElapsed();
    for (;;) {
        collect();
        const qint64 now = clock.nsecsElapsed();
        if (answers == probes || now >= deadlineNs)
            break;
        if (now - lastProgressNs >= kProgressEveryNs) {
            lastProgressNs = now;
            if (!listener.progress(first, last))
                return {true, 0};
        }
        const qint64 waitNs = std::min(deadlineNs - now, kProgressEveryNs);
        tCANopenPEAK::WaitForFrame(quint32(waitNs / 1000) + 1);
    }
    if (answers == 0 && !readWorked && readRefusal != 0) {
        outcome.refusedStatus = readRefusal;
        return outcome;
    }

    for (int n = first; n <= last; ++n) {
        if (!listener.progress(n, last)) {
            outcome.stopped = true;
            break;
        }
        if (answered[size_t(n)])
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
