/*
 * Builds LSS master frames on 0x7E5 and watches 0x7E4 for answers, in two layers. The first is
 * free functions that write through the driver and wait a fixed time. The second is the Master
 * class, which times each answer window from the moment its request can have left the wire.
 * Master::write counts the accepted requests and moves m_wireFreeNs forward. await derives its
 * deadline from m_wireFreeNs, and confirmed and unconfirmed wrap write plus await. Fastscan is
 * built from fastscanStep and runs up to three rounds of a bitwise search over the four identity
 * parts. replyText turns a failed Reply into one line.
 */
#include "tools/LayerSettingServices.h"

#include "can/CANopenPEAK.h"
#include "can/FrameReceive.h"
#include "common/Bitrates.h"
#include "common/NumberFormat.h"
#include "transmitter/CANopenDMU.h"

#include <algorithm>

namespace lss {

// Bytes 5..7 stay 0 unless the caller fills them, as fastscanStep does. Example: 0x11 with
// argument 5 gives 11 05 00 00 00 00 00 00.
std::array<quint8, 8> frameData(quint8 commandSpecifier, quint32 argument)
{
    return {commandSpecifier,        quint8(argument),       quint8(argument >> 8), quint8(argument >> 16),
            quint8(argument >> 24), 0, 0, 0};
}

// Byte 1 is 1 for configuration and 0 for waiting. The return value is the driver status, 0 when
// accepted. Nothing is awaited and the queue is not drained.
quint32 switchGlobal(bool configuration)
{
    const auto data = frameData(0x04, configuration ? 1 : 0);
    return tCANopenPEAK::WriteFrame(kMasterId, KCAN_MSGTYPE_STANDARD, 8, data.data());
}

// The frames 0x40..0x43 go out in order, and the first one the driver refuses ends the call with
// its index and status. Otherwise every frame on 0x7E4 within waitMs is sorted into a correct 0x44
// or a wrong answer, so both flags can end up true.
SelectiveOutcome switchSelective(const Identity& identity, int waitMs)
{
    SelectiveOutcome outcome;
    // An answer left from an earlier switch must not count for this one.
    DrainReceiveQueue();
    const quint32 parts[4] = {identity.vendorId, identity.productCode, identity.revisionNumber,
                              identity.serialNumber};
    for (int i = 0; i < 4; ++i) {
        const auto data = frameData(quint8(0x40 + i), parts[i]);
        const quint32 status = tCANopenPEAK::WriteFrame(kMasterId, KCAN_MSGTYPE_STANDARD, 8, data.data());
        if (status != 0) {
            outcome.failedWrite = i;
            outcome.writeStatus = status;
            return outcome;
        }
    }
    // Every frame on 0x7E4 is looked at and the wait runs to its end, answered or not.
    AwaitFrame(FrameKind::StandardData, DeadlineInMicros(qint64(waitMs) * 1000), [&outcome](const ReceivedFrame& f) {
        // Frames on other identifiers are ignored. A frame on 0x7E4 with no data bytes counts as a
        // wrong answer.
        if (f.id == kSlaveId) {
            if (f.len >= 1 && f.data[0] == kSelectiveAnswer)
                outcome.answered = true;
            else
                outcome.wrongAnswer = true;
        }
        return false;
    });
    return outcome;
}

// An index outside 0..3, such as the -1 of a SelectiveOutcome without a failed write, gives the
// message without a field name. Index 2 names RevisionNumber.
QString selectiveWriteErrorText(int failedWrite)
{
    static const char* const names[4] = {"VendorID", "ProductCode", "RevisionNumber", "SerialNumber"};
    if (failedWrite < 0 || failedWrite > 3)
        return QStringLiteral("Fehler bei CAN Write");
    return QStringLiteral("Fehler bei CAN Write (%1)").arg(QLatin1String(names[failedWrite]));
}

// Accepts at most one prefix, '$' or a case-insensitive '0x', after trimming. `value` is only
// written on success. Examples: "$1A" gives 26, "0X1a" gives 26, and "0x" alone leaves nothing and
// fails.
bool parseIdentityValue(const QString& text, quint32& value)
{
    QString t = text.trimmed();
    int base = 10;
    if (t.startsWith(QLatin1Char('$'))) {
        t = t.mid(1);
        base = 16;
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        t = t.mid(2);
        base = 16;
    }
    // An explicit sign is refused here, so only bare digits reach the conversion.
    if (t.isEmpty() || t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-')))
        return false;
    bool ok = false;
    const qulonglong v = t.toULongLong(&ok, base);
    // Parsing into 64 bits lets an oversized value be caught: 4294967296 converts but fails this
    // bound.
    if (!ok || v > 0xFFFFFFFFull)
        return false;
    value = quint32(v);
    return true;
}

// Uploads subindices 1 to 4 in order and keeps each result. A failed upload does not stop the
// remaining ones.
std::array<IdentityRead, 4> readIdentity(tCANopenDMU& dmu)
{
    std::array<IdentityRead, 4> reads;
    for (int i = 0; i < 4; ++i)
        reads[i].result = dmu.SDORead(0x1018, quint8(i + 1), reads[i].value, reads[i].status);
    return reads;
}

QString identityText(const Identity& identity)
{
    // Each part gets a "0x" prefix and is formatted by upperHex at width 8.
    auto hex = [](quint32 v) { return QStringLiteral("0x") + upperHex(v, 8); };
    return QStringLiteral("%1 %2 %3 %4")
        .arg(hex(identity.vendorId), hex(identity.productCode), hex(identity.revisionNumber), hex(identity.serialNumber));
}

// Ok gives an empty string. For NoAnswer, the selective-switch frames mean that no slave has that
// identity. Services other than Fastscan, identify-non-configured and the six identify-remote
// frames need a slave in configuration state, so their silence is worded that way.
QString replyText(quint8 commandSpecifier, const Reply& reply)
{
    switch (reply.result) {
    case Result::Ok: return {};
    case Result::Stopped: return QStringLiteral("stopped");
    case Result::NoAnswer:
        if (commandSpecifier >= cs::kSwitchSelectiveVendor && commandSpecifier <= cs::kSwitchSelectiveVendor + 3)
            return QStringLiteral("no transmitter with this identity answers");
        if (commandSpecifier != cs::kFastscan && commandSpecifier != cs::kIdentifyNonConfigured
            && (commandSpecifier < cs::kIdentifyVendor || commandSpecifier > cs::kIdentifyVendor + 5))
            return QStringLiteral("no transmitter in configuration state answers the LSS request 0x%1")
                .arg(upperHex(commandSpecifier, 2));
        return QStringLiteral("no answer to the LSS request 0x%1").arg(upperHex(commandSpecifier, 2));
    case Result::WriteFailed:
        return QStringLiteral("the adapter refused the LSS request: %1").arg(tCANopenPEAK::CANStatusText(reply.status));
    case Result::Lost:
        return QStringLiteral("transmitters answered Fastscan, but no identity could be confirmed in three rounds");
    // Refused falls out of the switch into the error-code text below.
    case Result::Refused: break;
    }
    QString what;
    // Code 255 shows the implementation-specific byte. Code 1 has a wording only for configure
    // node-ID, configure bit timing and store, and code 2 only for store. Anything else falls back
    // to the number: code 3 gives "error code 3", and so does code 1 for an inquiry-free service
    // not listed.
    if (reply.errorCode == 255) {
        what = QStringLiteral("implementation-specific error %1").arg(reply.specificError);
    } else if (reply.errorCode == 1) {
        switch (commandSpecifier) {
        case cs::kConfigureNodeId: what = QStringLiteral("node-ID out of range"); break;
        case cs::kConfigureBitTiming: what = QStringLiteral("bit timing not supported"); break;
        case cs::kStoreConfiguration: what = QStringLiteral("storing the configuration is not supported"); break;
        default: break;
        }
    } else if (reply.errorCode == 2 && commandSpecifier == cs::kStoreConfiguration) {
        what = QStringLiteral("storage media access error");
    }
    if (what.isEmpty())
        what = QStringLiteral("error code %1").arg(reply.errorCode);
    return QStringLiteral("the transmitter refused: %1").arg(what);
}

// An invalid bitrate index falls back to the default, and windows below 1 ms are raised to 1.
// m_frameNs is the wire time of the longest 8-byte standard frame, maxFrameBits times 1e9 over the
// bitrate. It may read m_bitrateIndex because that member is declared, and so initialised, before
// it.
Master::Master(int bitrateIndex, int answerWindowMs, int scanWindowMs)
    : m_bitrateIndex(kbitrate::validIndex(bitrateIndex) ? bitrateIndex : kbitrate::kDefaultIndex),
      m_answerWindowMs(std::max(answerWindowMs, 1)),
      m_scanWindowMs(std::max(scanWindowMs, 1)),
      m_frameNs(qint64(kbitrate::maxFrameBits(8, false)) * 1'000'000'000 / kbitrate::kTable[m_bitrateIndex].bitsPerSecond)
{
    // m_wireFreeNs and every deadline are measured on this clock.
    m_clock.start();
}

quint32 Master::write(const std::array<quint8, 8>& data)
{
    // Only a frame the driver accepts counts as a request and occupies the wire. It queues behind
    // a still-busy wire or starts now, and either way it ends one frame time later. Example: wire
    // free at 2 ms, now 1 ms, frame 1 ms gives free at 3 ms. Now 5 ms instead gives 6 ms.
    const quint32 status = tCANopenPEAK::WriteFrame(kMasterId, KCAN_MSGTYPE_STANDARD, 8, data.data());
    if (status == 0) {
        ++m_requests;
        m_wireFreeNs = std::max(m_wireFreeNs, m_clock.nsecsElapsed()) + m_frameNs;
    }
    return status;
}

bool Master::await(quint8 answer, int windowMs, std::array<quint8, 8>* data)
{
    // The window opens when the request can have left the wire; the answer's own wire time
    // comes on top, so a slow bitrate does not eat into the slave's time.
    const qint64 endNs = m_wireFreeNs + m_frameNs + qint64(windowMs) * 1'000'000;
    ReceivedFrame frame;
    // Time already spent since the write is taken off the window. Example: wire free at 3 ms,
    // frame 1 ms and a 25 ms window end at 29 ms, so at 3.5 ms about 25.5 ms are left. Only a
    // 0x7E4 frame whose first byte equals `answer` matches.
    const AwaitOutcome outcome = AwaitFrame(
        FrameKind::StandardData, DeadlineInMicros((endNs - m_clock.nsecsElapsed()) / 1000),
        [answer](const ReceivedFrame& f) { return f.id == kSlaveId && f.len >= 1 && f.data[0] == answer; }, &frame);
    // The bytes are copied out only on a match, and only when the caller passed a buffer.
    if (outcome.matched && data)
        *data = frame.data;
    return outcome.matched;
}

// For services where silence is an answer too. The result stays Ok either way and `value` holds 1
// or 0. Only a refused write is an error.
Reply Master::unconfirmed(const std::array<quint8, 8>& data, quint8 answer, int windowMs)
{
    Reply reply;
    // An answer left from an earlier request must not count for this one.
    DrainReceiveQueue();
    reply.status = write(data);
    if (reply.status != 0) {
        reply.result = Result::WriteFailed;
        return reply;
    }
    reply.value = await(answer, windowMs) ? 1 : 0;
    return reply;
}

Reply Master::confirmed(quint8 commandSpecifier, const std::array<quint8, 8>& data)
{
    Reply reply;
    DrainReceiveQueue();
    reply.status = write(data);
    if (reply.status != 0) {
        reply.result = Result::WriteFailed;
        return reply;
    }
    std::array<quint8, 8> answer{};
    // The slave's answer echoes the command specifier in its first byte.
    if (!await(commandSpecifier, m_answerWindowMs, &answer)) {
        reply.result = Result::NoAnswer;
        return reply;
    }
    // Inquiries return data rather than an error code. The node-ID inquiry returns byte 1, and the
    // identity inquiries return bytes 1..4 LSB first, so 78 56 34 12 gives 0x12345678. Every other
    // confirmed service carries the error code in byte 1 and the specific error in byte 2, and any
    // non-zero code makes the reply Refused.
    const bool inquiry = commandSpecifier >= cs::kInquireVendor && commandSpecifier <= cs::kInquireNodeId;
    if (commandSpecifier == cs::kInquireNodeId) {
        reply.value = answer[1];
    } else if (inquiry) {
        reply.value = quint32(answer[1]) | (quint32(answer[2]) << 8) | (quint32(answer[3]) << 16) | (quint32(answer[4]) << 24);
    } else {
        reply.errorCode = answer[1];
        reply.specificError = answer[2];
        if (reply.errorCode != 0)
            reply.result = Result::Refused;
    }
    return reply;
}

// The global switch has no answer, so only the driver status is reported and the queue is left
// undrained.
Reply Master::switchGlobal(bool configuration)
{
    Reply reply;
    reply.status = write(frameData(cs::kSwitchGlobal, configuration ? 1 : 0));
    if (reply.status != 0)
        reply.result = Result::WriteFailed;
    return reply;
}

// Unlike the free switchSelective, this version returns at the first 0x44. Its window is counted
// from the wire time of the last of the four frames, because await reads m_wireFreeNs after every
// write.
Reply Master::switchSelective(const Identity& identity)
{
    Reply reply;
    DrainReceiveQueue();
    const quint32 parts[4] = {identity.vendorId, identity.productCode, identity.revisionNumber, identity.serialNumber};
    for (int i = 0; i < 4; ++i) {
        reply.status = write(frameData(quint8(cs::kSwitchSelectiveVendor + i), parts[i]));
        if (reply.status != 0) {
            reply.result = Result::WriteFailed;
            return reply;
        }
    }
    if (!await(kSelectiveAnswer, m_answerWindowMs))
        reply.result = Result::NoAnswer;
    return reply;
}

void Master::settle()
{
    // The idle lasts until one frame time after m_wireFreeNs, measured on the same clock as the
    // writes.
    IdleOnBus(DeadlineInMicros((m_wireFreeNs + m_frameNs - m_clock.nsecsElapsed()) / 1000));
}

Reply Master::configureNodeId(quint8 nodeId)
{
    return confirmed(cs::kConfigureNodeId, frameData(cs::kConfigureNodeId, nodeId));
}

Reply Master::configureBitTiming(quint8 tableIndex)
{
    // Byte 1 the table (0: the CiA 301 bitrates), byte 2 the entry.
    return confirmed(cs::kConfigureBitTiming, frameData(cs::kConfigureBitTiming, quint32(tableIndex) << 8));
}

// The first idle runs from the end of the request's wire time plus delayMs. atSwitch then runs,
// and the second idle is a plain delayMs from that point. Example: delayMs 100 takes about 200 ms
// plus the request's remaining wire time.
Reply Master::activateBitTiming(quint16 delayMs, const std::function<void()>& atSwitch)
{
    Reply reply;
    // delayMs fills bytes 1..2 LSB first; bytes 3..4 stay 0.
    reply.status = write(frameData(cs::kActivateBitTiming, delayMs));
    if (reply.status != 0) {
        reply.result = Result::WriteFailed;
        return reply;
    }
    // The slaves go quiet for one delay, switch, and stay quiet for a second delay.
    IdleOnBus(DeadlineInMicros((m_wireFreeNs - m_clock.nsecsElapsed()) / 1000 + qint64(delayMs) * 1000));
    if (atSwitch)
        atSwitch();
    IdleOnBus(DeadlineInMicros(qint64(delayMs) * 1000));
    return reply;
}

Reply Master::storeConfiguration()
{
    return confirmed(cs::kStoreConfiguration, frameData(cs::kStoreConfiguration, 0));
}

Reply Master::inquire(quint8 commandSpecifier)
{
    return confirmed(commandSpecifier, frameData(commandSpecifier, 0));
}

// Six frames 0x46..0x4B carry the vendor, product, revision bounds and serial bounds. Only after
// the last one is 0x4F awaited, in the short scan window. A refused write stops the sequence at
// that frame, with `value` left 0.
Reply Master::identifyRemote(const IdentityRange& range)
{
    Reply reply;
    DrainReceiveQueue();
    const quint32 parts[6] = {range.vendorId,  range.productCode, range.revisionLow,
                              range.revisionHigh, range.serialLow,   range.serialHigh};
    for (int i = 0; i < 6; ++i) {
        reply.status = write(frameData(quint8(cs::kIdentifyVendor + i), parts[i]));
        if (reply.status != 0) {
            reply.result = Result::WriteFailed;
            return reply;
        }
    }
    reply.value = await(cs::kIdentifyAnswer, m_scanWindowMs) ? 1 : 0;
    return reply;
}

Reply Master::identifyNonConfigured()
{
    // Value is 1 when at least one slave answered 0x50 within the scan window.
    return unconfirmed(frameData(cs::kIdentifyNonConfigured, 0), cs::kIdentifyNonConfiguredAnswer, m_scanWindowMs);
}

Reply Master::fastscanStep(quint32 idNumber, quint8 bitChecked, quint8 lssSub, quint8 lssNext)
{
    // Bytes 1..4 hold idNumber. The next lines overwrite frameData's zero padding with bit
    // checked, LSS sub and LSS next.
    std::array<quint8, 8> data = frameData(cs::kFastscan, idNumber);
    data[5] = bitChecked;
    data[6] = lssSub;
    data[7] = lssNext;
    return unconfirmed(data, cs::kIdentifyAnswer, m_scanWindowMs);
}

Reply Master::fastscan(Identity& found, std::optional<quint32> vendorId, std::optional<quint32> productCode)
{
    // A lost answer (a disturbed frame, a slave leaving) spoils one round without saying whether
    // slaves are left; the restart of the next round lets every slave start over.
    constexpr int kRounds = 3;
    Reply reply;
    // Only a Lost round is retried. Any other result, success included, ends the loop, and after
    // three Lost rounds the last Lost reply is returned.
    for (int round = 0; round < kRounds; ++round) {
        reply = fastscanRound(found, vendorId, productCode);
        if (reply.result != Result::Lost)
            break;
    }
    return reply;
}

Reply Master::fastscanRound(Identity& found, std::optional<quint32> vendorId, std::optional<quint32> productCode)
{
    // Bit checked 0x80: every non-configured slave in waiting state starts over and answers.
    Reply reply = fastscanStep(0, 0x80, 0, 0);
    if (!reply.ok())
        return reply;
    // Ok with value 0 means no slave is waiting to be scanned. That is NoAnswer, not Lost, so
    // fastscan does not retry.
    if (reply.value == 0) {
        reply.result = Result::NoAnswer;
        return reply;
    }
    const std::optional<quint32> known[4] = {vendorId, productCode, {}, {}};
    quint32 parts[4] = {};
    // The four parts are settled in turn: vendor, product, revision, serial. A part the caller
    // gave skips the bit loop and goes straight to confirmation.
    for (quint8 sub = 0; sub < 4; ++sub) {
        // Starts from the given value, or from 0 so that untested bits read as 0.
        quint32 id = known[sub].value_or(0);
        // From the highest bit down: a bit stays 0 while some slave answers to it, the lowest
        // identity wins, and the slaves that differ drop out of this round.
        for (int bit = 31; bit >= 0 && !known[sub]; --bit) {
            // The stop check comes before each request, so a stop takes effect within one scan
            // window.
            if (stopped()) {
                reply.result = Result::Stopped;
                return reply;
            }
            reply = fastscanStep(id, quint8(bit), sub, sub);
            if (!reply.ok())
                return reply;
            // Silence means no remaining slave has this bit 0, so it is 1. Example: silence at bit
            // 31 gives 0x80000000, and the lower bits are refined below it.
            if (reply.value == 0)
                id |= 1u << bit;
        }
        if (stopped()) {
            reply.result = Result::Stopped;
            return reply;
        }
        // The full value, confirmed; the slave moves on to the next part (after the serial
        // number, back to the first: into configuration state).
        reply = fastscanStep(id, 0, sub, quint8((sub + 1) % 4));
        if (!reply.ok())
            return reply;
        if (reply.value == 0) {
            // A given vendor or product that nobody confirms: no such slave. A value found bit by
            // bit that nobody confirms: an answer went missing on the way.
            reply.result = known[sub] ? Result::NoAnswer : Result::Lost;
            return reply;
        }
        parts[sub] = id;
    }
    // `found` is written only here, so a failed or stopped round leaves it as it was.
    found = {parts[0], parts[1], parts[2], parts[3]};
    return reply;
}

} // namespace lss
