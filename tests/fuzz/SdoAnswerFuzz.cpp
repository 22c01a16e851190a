// The SDO client against a driver that delivers whatever the input says: stale frames waiting
// before the request, then any frames, read states and an endless flood. Every transfer ends
// within its time-out (plus the bounded drain before the request), and success is reported
// only with the value of a well-formed answer that came after the request.
//
// Input: mode byte (bit 0 upload, bit 1 endless flood after the script, bits 2-4 size, bits 5-6
// time-out 0..3 ms), node ID, index (2 bytes), subindex, data (4 bytes), write status selector,
// stale frame count (0..16), then frames of 11 bytes: flags (bit 0 identifier 0x580 + node,
// else bytes as identifier; bit 1 index and subindex of the request; bits 2-3 read status:
// 0 frame, 1 empty queue, 2 frame with receive-queue overrun, 3 failed call), identifier
// (2 bytes), message type, length, 8 data bytes.

#include "FuzzSupport.h"
#include "ScriptedDriver.h"

#include "can/CANopenPEAK.h"

#include <QElapsedTimer>

namespace {

using fuzz::Delivery;
using Bus = fuzz::ScriptedBus;

Bus& bus() { return fuzz::scriptedBus(); }

KCanMsg floodFrame()
{
    KCanMsg m{};
    m.ID = 0x181; // a PDO of another node
    m.LEN = 8;
    return m;
}

uint32_t writeFn(KCanMsg* msg)
{
    Bus& b = bus();
    if (b.writeStatus != 0)
        return b.writeStatus;
    if (b.written) {
        // Only the abort that closes a segmented upload the client does not follow may come second.
        FUZZ_CHECK(msg->DATA[0] == 0x80 && msg->ID == b.request.ID && !b.aborted, "one transfer wrote two requests");
        b.aborted = true;
        return 0;
    }
    b.written = true;
    b.request = *msg;
    return 0;
}
uint32_t readFn(KCanMsg* msg)
{
    Bus& b = bus();
    Delivery d;
    // Before the request only the stale frames (and a flood) wait; the script comes after it.
    if (!b.queue.empty() && (b.written || b.queue.front().stale)) {
        d = b.queue.front();
        b.queue.pop_front();
    } else if (b.flood && (b.written || b.queue.empty())) {
        d.msg = floodFrame();
    } else {
        return KCAN_ERR_QRCVEMPTY;
    }
    // A failed call or an empty report hands back a record the client must not use.
    *msg = d.msg;
    if (b.written && d.status != KCAN_ERR_QRCVEMPTY && d.status < 0x0100)
        b.readAfterWrite.push_back(d);
    return d.status;
}

bool addressed(const Delivery& d, quint8 node, const KCanMsg& request)
{
    return !d.stale && (d.msg.MSGTYPE & 0x03) == 0 && d.msg.ID == 0x580u + node && d.msg.LEN == 8
        && d.msg.DATA[1] == request.DATA[1] && d.msg.DATA[2] == request.DATA[2] && d.msg.DATA[3] == request.DATA[3];
}

// The value a well-formed expedited answer carries; false for any other command byte.
bool answerValue(const KCanMsg& m, quint32& value)
{
    const quint32 v = quint32(m.DATA[4]) | quint32(m.DATA[5]) << 8 | quint32(m.DATA[6]) << 16 | quint32(m.DATA[7]) << 24;
    switch (m.DATA[0]) {
    case 0x42: case 0x43: case 0x60: value = v; return true;
    case 0x47: value = v & 0xFFFFFF; return true;
    case 0x4B: value = v & 0xFFFF; return true;
    case 0x4F: value = v & 0xFF; return true;
    default: return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::bindScriptedDriver(writeFn, readFn);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t mode = in.byte();
    const quint8 direction = (mode & 1) ? tCANopenPEAK::Upload : tCANopenPEAK::Download;
    const quint8 transferSize = (mode >> 2) & 7;
    const quint16 timeoutMs = (mode >> 5) & 3;
    const quint8 node = 1 + in.byte() % 127;
    const quint16 index = in.word();
    const quint8 sub = in.byte();
    const quint32 dataIn = quint32(in.word()) | quint32(in.word()) << 16;
    const uint8_t writeSelector = in.byte();
    const int staleCount = in.byte() % 17;

    Bus& b = bus();
    b = Bus{};
    b.flood = mode & 2;
    b.writeStatus = writeSelector >= 0xF8 ? (1u << (writeSelector - 0xF8)) : 0; // XMTFULL .. REGTEST
    for (int i = 0; !in.empty(); ++i) {
        const uint8_t flags = in.byte();
        Delivery d;
        d.stale = i < staleCount;
        const quint16 id = in.word();
        d.msg.ID = (flags & 1) ? 0x580u + node : (id & 0x8000 ? id & 0x7FFF : id & 0x7FF);
        d.msg.MSGTYPE = in.byte();
        d.msg.LEN = in.byte();
        for (quint8& byte : d.msg.DATA)
            byte = in.byte();
        if (flags & 2) {
            d.msg.DATA[1] = quint8(index);
            d.msg.DATA[2] = quint8(index >> 8);
            d.msg.DATA[3] = sub;
        }
        static constexpr quint32 kStatus[4] = {0, KCAN_ERR_QRCVEMPTY, KCAN_ERR_QOVERRUN, KCAN_ERR_ILLHW};
        d.status = kStatus[(flags >> 2) & 3];
        // Stale frames are all waiting when the transfer starts: no "empty" report among them.
        if (d.stale && d.status == KCAN_ERR_QRCVEMPTY)
            d.status = 0;
        b.queue.push_back(d);
    }

    tCANopenPEAK channel;
    channel.NodeID = node;
    channel.SDOTimeout = timeoutMs;
    quint32 value = dataIn, status = 0xDEAD;
    QElapsedTimer clock;
    clock.start();
    const quint8 result = channel.SDOTransfer(direction, index, sub, value, status, transferSize);
    const qint64 elapsedMs = clock.elapsed();

    // The drain before the request may take up to 10 ms; the rest is slack for a loaded machine.
    FUZZ_CHECK(elapsedMs <= timeoutMs + 10 + 100, "the transfer outlived its time-out");
    if (b.writeStatus != 0) {
        FUZZ_CHECK(result == tCANopenPEAK::SdoWriteFailed && status == b.writeStatus && value == dataIn,
                   "a refused request was not reported with its status");
        return 0;
    }
    FUZZ_CHECK(b.written && status == 0, "the request was not written");
    FUZZ_CHECK(b.request.ID == 0x600u + node && b.request.LEN == 8 && b.request.MSGTYPE == 0, "a malformed request");
    switch (result) {
    case tCANopenPEAK::SdoOk: {
        bool fromAnAnswer = false;
        for (const Delivery& d : b.readAfterWrite) {
            quint32 v = 0;
            if (addressed(d, node, b.request) && answerValue(d.msg, v) && v == value)
                fromAnAnswer = true;
        }
        FUZZ_CHECK(fromAnAnswer, "success without a well-formed answer carrying that value");
        break;
    }
    case tCANopenPEAK::SdoAbort: {
        bool answered = false;
        for (const Delivery& d : b.readAfterWrite)
            answered = answered || addressed(d, node, b.request);
        FUZZ_CHECK(answered, "a failed answer reported without an answer");
        break;
    }
    case tCANopenPEAK::SdoTimeout:
        FUZZ_CHECK(value == dataIn, "a time-out changed the value");
        break;
    default:
        FUZZ_CHECK(false, "an unknown result");
    }
    return 0;
}
