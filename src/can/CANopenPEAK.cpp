/*
 * Implements the CAN channel on top of the process-wide DriverBinding: opening, closing and
 * querying the bus, NMT commands, an SDO client and raw frame reads and writes. Each bus access
 * first asks bound() for the driver table. A call made before a driver is bound therefore returns
 * an error status and never reaches a driver. exchange() runs every SDO transfer: it drains the
 * receive queue, writes the request to 0x600+NodeID and waits in awaitAnswer() for an eight-byte
 * reply on 0x580+NodeID. SDOUploadAll then goes on with segment requests. Each exchange() clears
 * m_uploadSize and sets it again from the answer, and LastUploadSize() reports that value.
 */
#include "can/CANopenPEAK.h"

#include "app/ResourceHandler.h"
#include "can/DriverBinding.h"
#include "can/FrameReceive.h"
#include "can/FrameTrace.h"
#include "common/Bitrates.h"

#include <algorithm>
#include <cstring>
#include <functional>

// Drivers built elsewhere exchange this record by layout.
static_assert(sizeof(KCanMsg) == 14, "the message record is packed to 14 bytes");

namespace {

// The code beside each text row names it; the rows are read by number.
struct AbortRow {
    quint32 code;
    int textRow;
};

// CiA 301 abort codes with their text ids.
constexpr AbortRow kAbortTexts[] = {
    {0x05040001, 401}, {0x06010001, 402}, {0x06010002, 403}, {0x06020000, 404}, {0x06040041, 405},
    {0x06060000, 406}, {0x06090011, 407}, {0x06090030, 408}, {0x08000000, 409}, {0x08000020, 410},
    {0x05030000, 411}, {0x05040000, 412}, {0x05040002, 413}, {0x05040003, 414}, {0x05040004, 415},
    {0x05040005, 416}, {0x06010000, 417}, {0x06040042, 418}, {0x06040043, 419}, {0x06040047, 460},
    {0x06070010, 461}, {0x06070012, 462}, {0x06070013, 463}, {0x06090031, 464}, {0x06090032, 465},
    {0x06090036, 466}, {0x060A0023, 467}, {0x08000021, 468}, {0x08000022, 469}, {0x08000023, 470},
    {0x08000024, 471},
};

// Pairs a driver status with the resource row of its text. CANStatusText needs the whole status to
// match a row exactly.
struct StatusRow {
    quint32 status;
    int textRow;
};

// Lookup is by equality, so a status with several bits set finds a text only when that exact
// combination has its own row.
constexpr StatusRow kStatusTexts[] = {
    {0x0000, 420}, {0x0001, 421}, {0x0002, 422}, {0x0004, 423}, {0x0008, 424}, {0x0010, 425}, {0x0020, 426},
    {0x0040, 427}, {0x0080, 428}, {0x0100, 429}, {0x0200, 430}, {0x0400, 431}, {0x0800, 432}, {0x1400, 433},
    {0x1800, 434}, {0x1C00, 435}, {0x2000, 436}, {0x4000, 437}, {0x8000, 438},
};

// Returns null until a LoadDriver call has succeeded. Callers use the null to return an error
// status without calling any driver.
const DriverFunctions* bound()
{
    const DriverBinding& b = DriverBinding::instance();
    return b.isBound() ? &b.functions() : nullptr;
}

} // namespace

tCANopenPEAK::tCANopenPEAK() = default;

// An index at or past kbitrate::kCount falls back to kbitrate::kDefaultIndex, so every quint8
// value selects a valid table entry.
quint16 tCANopenPEAK::BitTimingWord(quint8 bitrateIndex)
{
    return kbitrate::kTable[bitrateIndex < kbitrate::kCount ? bitrateIndex : kbitrate::kDefaultIndex].btr0btr1;
}

// Covers the same five type numbers that DriverBinding::isKnownHardwareType accepts. Any other
// number gives an empty string.
QString tCANopenPEAK::HardwareName(quint8 hardwareType)
{
    switch (hardwareType) {
    case 0: return QStringLiteral("PCAN-USB ");
    case 2: return QStringLiteral("PCAN-DONGLE");
    case 3: return QStringLiteral("PCAN-DONGLE-EPP");
    case 5: return QStringLiteral("PCAN-DONGLE-SJA");
    case 6: return QStringLiteral("PCAN-DONGLE-SJA-EPP");
    default: return QString();
    }
}

// LoadDriver does nothing once any library is bound, so a later call with another hardware type
// keeps the first library. An eDriver thrown for an unknown type or an unloadable library reaches
// the caller, and nothing is bound. The USB form gets zeros for its extra arguments; only the
// dongle form receives ioPort and interrupt.
quint32 tCANopenPEAK::InitCAN(quint8 bitrateIndex, quint8 hardwareType, quint16 ioPort, quint8 interrupt)
{
    DriverBinding& binding = DriverBinding::instance();
    binding.LoadDriver(hardwareType);
    const quint16 word = BitTimingWord(bitrateIndex);
    const DriverFunctions& fn = binding.functions();
    // The form of CAN_Init follows the library that is bound, not the type asked for now.
    if (binding.boundForUsb())
        return fn.initUsb(word, 0, 0, 0, 0);
    return fn.initDongle(word, 0, hardwareType, ioPort, interrupt);
}

// Leaves the binding in place, so a following InitCAN calls the same library again without
// reloading it.
quint32 tCANopenPEAK::CloseCAN()
{
    const DriverFunctions* fn = bound();
    return fn ? fn->close() : KCAN_ERR_ILLHW;
}

quint32 tCANopenPEAK::GetCANStatus()
{
    const DriverFunctions* fn = bound();
    return fn ? fn->status() : KCAN_ERR_ILLHW;
}

// NMT goes out on identifier 0 with two bytes, the command and the target node. A NodeID of 0
// addresses every node.
quint32 tCANopenPEAK::sendNmt(quint8 command)
{
    const quint8 data[2] = {command, NodeID};
    return WriteFrame(0x000, KCAN_MSGTYPE_STANDARD, 2, data);
}

quint32 tCANopenPEAK::NMTStartNode() { return sendNmt(0x01); }
quint32 tCANopenPEAK::NMTStopNode() { return sendNmt(0x02); }
quint32 tCANopenPEAK::NMTEnterPreOperational() { return sendNmt(0x80); }
quint32 tCANopenPEAK::NMTResetNode() { return sendNmt(0x81); }
quint32 tCANopenPEAK::NMTResetCommunication() { return sendNmt(0x82); }

// The message starts zeroed, so bytes past `len` go out as zeros. At most 8 bytes are copied from
// `data`.
quint32 tCANopenPEAK::WriteFrame(quint32 id, quint8 msgType, quint8 len, const quint8* data)
{
    const DriverFunctions* fn = bound();
    if (!fn)
        return KCAN_ERR_ILLHW;
    KCanMsg msg{};
    msg.ID = id;
    msg.MSGTYPE = msgType;
    msg.LEN = len;
    if (data)
        std::memcpy(msg.DATA, data, std::min<quint8>(len, 8)); // callers pass buffers of `len` bytes
    const quint32 status = fn->write(&msg);
    // Only what the driver took: a refused frame never reached the bus.
    if (FrameTrace* trace = FrameTrace::active(); trace && status == 0)
        trace->record(false, msg.ID, msg.MSGTYPE, msg.LEN, msg.DATA);
    return status;
}

bool tCANopenPEAK::FrameDelivered(quint32 readStatus)
{
    // Condition bits (overrun, bus light, ...) may come with a frame; only an empty queue, or a
    // failure of the call itself, leaves the record empty.
    return (readStatus & KCAN_ERR_QRCVEMPTY) == 0 && readStatus < 0x0100;
}

// With no driver bound this returns the empty-queue status, so polling loops just see no frame.
// When no frame is delivered, the out parameters stay untouched and the driver status is returned.
// `data` must hold 8 bytes, because all eight are copied whatever LEN says.
quint32 tCANopenPEAK::ReadFrame(quint32& id, quint8& msgType, quint8& len, quint8* data)
{
    const DriverFunctions* fn = bound();
    if (!fn)
        return KCAN_ERR_QRCVEMPTY;
    KCanMsg msg{};
    const quint32 status = fn->read(&msg);
    if (!FrameDelivered(status))
        return status;
    if (FrameTrace* trace = FrameTrace::active())
        trace->record(true, msg.ID, msg.MSGTYPE, msg.LEN, msg.DATA);
    id = msg.ID;
    msgType = msg.MSGTYPE;
    len = msg.LEN;
    std::memcpy(data, msg.DATA, 8);
    return 0;
}

// The deadline is SDOTimeout milliseconds in microseconds; the default 150 gives 150000. A frame
// counts only if it has identifier 0x580+NodeID and eight bytes, and `matches` accepts it.
// `answer` is written only on a match.
bool tCANopenPEAK::awaitAnswer(const std::function<bool(const quint8*)>& matches, quint8* answer)
{
    ReceivedFrame frame;
    const quint32 answerId = 0x580u + NodeID;
    // An SDO frame always has eight bytes; a shorter one is not an answer.
    const AwaitOutcome outcome = AwaitFrame(
        FrameKind::StandardData, DeadlineInMicros(qint64(SDOTimeout) * 1000),
        [&](const ReceivedFrame& f) { return f.id == answerId && f.len == 8 && matches(f.data.data()); }, &frame);
    if (outcome.matched)
        std::memcpy(answer, frame.data.data(), 8);
    return outcome.matched;
}

// Byte 0 of the request is the command, bytes 1-2 the index in little-endian order and byte 3 the
// subindex. A download of 1 to 4 bytes uses 0x23 with the unused byte count in bits 2-3; size 2
// gives 0x23 | (2 << 2) = 0x2B. Size 0 or above 4 uses 0x22, and all four data bytes are still
// sent.
tCANopenPEAK::SdoResult tCANopenPEAK::exchange(quint8 direction, quint16 index, quint8 subindex, quint32& data,
                                               quint32& status, quint8 size, bool followSegments, bool& segmented)
{
    segmented = false;
    m_uploadSize = 0;
    quint8 request[8] = {0, quint8(index & 0xFF), quint8(index >> 8), subindex, 0, 0, 0, 0};
    if (direction == Upload) {
        request[0] = 0x40;
    } else {
        // A size the expedited form cannot carry is sent as "not indicated".
        request[0] = (size == 0 || size > 4) ? 0x22 : quint8(0x23 | ((4 - size) << 2));
        for (int i = 0; i < 4; ++i)
            request[4 + i] = quint8(data >> (8 * i));
    }

    // A late answer to an earlier request must not be taken for this one's.
    DrainReceiveQueue();

    // If the write fails, `status` keeps the driver status and no answer is awaited.
    status = WriteFrame(0x600 + NodeID, KCAN_MSGTYPE_STANDARD, 8, request);
    if (status != 0)
        return SdoWriteFailed;

    quint8 bytes[8];
    // Any answer that echoes the request's index and subindex is accepted, whatever its command
    // byte, so an abort for this object is caught as well.
    const bool answered = awaitAnswer(
        [&request](const quint8* b) { return b[1] == request[1] && b[2] == request[2] && b[3] == request[3]; },
        bytes);
    if (!answered)
        return SdoTimeout;
    const quint32 value = quint32(bytes[4]) | quint32(bytes[5]) << 8 | quint32(bytes[6]) << 16 | quint32(bytes[7]) << 24;
    // The mask keeps the specifier bits and the expedited bit. 0x40 is an upload answer without
    // the expedited bit, which is a segmented initiate. Its data bytes are the announced size, and
    // that size counts only when bit 0 is set.
    if ((bytes[0] & 0xE2) == 0x40) {
        data = value; // the announced size
        if (followSegments && direction == Upload) {
            segmented = true;
            m_uploadSize = (bytes[0] & 0x01) ? value : 0;
            return SdoOk;
        }
        // A segmented upload is not followed up; the abort closes the node's side of it.
        sendAbort(index, subindex, AbortUnknownCommand);
        return SdoAbort;
    }
    // 0x60 confirms a download and 0x42 is an expedited upload that states no size; both pass on
    // all four bytes and leave m_uploadSize at 0. 0x43, 0x47, 0x4B and 0x4F state 4, 3, 2 and 1
    // bytes, and the value is masked to that width; for example, 0x4B with data bytes 34 12 gives
    // 0x1234. Any other command, an abort among them, returns SdoAbort with the four data bytes in
    // `data`.
    switch (bytes[0]) {
    case 0x42:
    case 0x60: data = value; return SdoOk;
    case 0x43:
        data = value;
        m_uploadSize = 4;
        return SdoOk;
    case 0x47:
        data = value & 0x00FFFFFF;
        m_uploadSize = 3;
        return SdoOk;
    case 0x4B:
        data = value & 0xFFFF;
        m_uploadSize = 2;
        return SdoOk;
    case 0x4F:
        data = value & 0xFF;
        m_uploadSize = 1;
        return SdoOk;
    default: data = value; return SdoAbort;
    }
}

// Sent without waiting for a reply, and the write status is dropped.
void tCANopenPEAK::sendAbort(quint16 index, quint8 subindex, quint32 code)
{
    const quint8 abort[8] = {0x80, quint8(index & 0xFF), quint8(index >> 8), subindex,
                             quint8(code), quint8(code >> 8), quint8(code >> 16), quint8(code >> 24)};
    WriteFrame(0x600 + NodeID, KCAN_MSGTYPE_STANDARD, 8, abort);
}

// Never follows a segmented upload. exchange() sends an abort to the node and returns SdoAbort.
tCANopenPEAK::SdoResult tCANopenPEAK::SDOTransfer(quint8 direction, quint16 index, quint8 subindex, quint32& data,
                                                  quint32& status, quint8 size)
{
    bool segmented = false;
    return exchange(direction, index, subindex, data, status, size, false, segmented);
}

// After a segmented initiate, this requests segments with an alternating toggle (0x60, then 0x70,
// and so on). From each answer it appends 7 minus the unused count of bytes, and it stops at the
// segment whose bit 0 is set. For example, answer 0x0B has unused (0x0B >> 1) & 7 = 5, so 2 bytes
// are appended, and since bit 0 is set the upload ends.
tCANopenPEAK::SdoResult tCANopenPEAK::SDOUploadAll(quint16 index, quint8 subindex, quint32& data, QByteArray& segments,
                                                   quint32& status)
{
    segments.clear();
    bool segmented = false;
    const SdoResult result = exchange(Upload, index, subindex, data, status, 0, true, segmented);
    if (result != SdoOk || !segmented)
        return result;

    // Longer than any object a transmitter or a generic device holds: a node that never ends is stopped.
    constexpr qsizetype kMaxLength = 65536;
    // The toggle starts at 0, and each answer must carry the same value in bit 4.
    quint8 toggle = 0;
    for (;;) {
        const quint8 request[8] = {quint8(0x60 | toggle), 0, 0, 0, 0, 0, 0, 0};
        status = WriteFrame(0x600 + NodeID, KCAN_MSGTYPE_STANDARD, 8, request);
        if (status != 0)
            return SdoWriteFailed;
        quint8 b[8];
        const bool answered = awaitAnswer(
            [index, subindex](const quint8* f) {
                // Accepts either a segment answer (top three bits zero) or an abort that names
                // this object. A segment carries no index, so any segment answer on the node's
                // identifier is taken.
                return (f[0] & 0xE0) == 0x00
                       || (f[0] == 0x80 && f[1] == quint8(index) && f[2] == quint8(index >> 8) && f[3] == subindex);
            },
            b);
        if (!answered) {
            sendAbort(index, subindex, AbortTimedOut);
            return SdoTimeout;
        }
        if (b[0] == 0x80) {
            data = quint32(b[4]) | quint32(b[5]) << 8 | quint32(b[6]) << 16 | quint32(b[7]) << 24;
            return SdoAbort;
        }
        // A segment with the wrong toggle is not appended. The node receives an abort, and the
        // caller gets the same code in `data`.
        if ((b[0] & 0x10) != toggle) {
            data = AbortToggleBit;
            sendAbort(index, subindex, data);
            return SdoAbort;
        }
        const int unused = (b[0] >> 1) & 0x07;
        segments.append(reinterpret_cast<const char*>(b + 1), 7 - unused);
        if (b[0] & 0x01)
            return SdoOk;
        // The limit is checked only for segments that are not final, and only after their bytes
        // are appended.
        if (segments.size() > kMaxLength) {
            data = AbortOutOfMemory;
            sendAbort(index, subindex, data);
            return SdoAbort;
        }
        toggle ^= 0x10;
    }
}

// A linear search of the table. A code that is not listed, including 0, yields the literal text
// NO_ERROR.
QString tCANopenPEAK::SDOAbortText(quint32 abortCode)
{
    for (const AbortRow& row : kAbortTexts)
        if (row.code == abortCode)
            return TResourceHandler::instance().GetString(row.textRow);
    return QStringLiteral("NO_ERROR");
}

// A status that has no row, such as an unlisted combination of bits, gives an empty string.
QString tCANopenPEAK::CANStatusText(quint32 status)
{
    for (const StatusRow& row : kStatusTexts)
        if (row.status == status)
            return TResourceHandler::instance().GetString(row.textRow);
    return QString();
}

// The driver writes into a 256-byte buffer. The last byte is forced to zero so the text always
// ends, and then surrounding blanks are trimmed.
QString tCANopenPEAK::DriverErrorText()
{
    const DriverFunctions* fn = bound();
    if (!fn || !fn->errorText)
        return QString();
    char text[256] = {};
    fn->errorText(text);
    text[sizeof text - 1] = 0;
    return QString::fromUtf8(text).trimmed();
}
