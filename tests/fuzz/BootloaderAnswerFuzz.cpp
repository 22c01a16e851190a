// The bootloader's four exchanges against a driver that delivers whatever the input says:
// stale frames waiting before the request, then any frames and read states, an endless flood.
// Every exchange ends within its 100 ms (plus the bounded drain before the request), and
// success is reported only for a well-formed answer that came after the request: a 29-bit data
// frame with the answer identifier, empty for the two "Set" exchanges, eight bytes for the two
// "Get" exchanges, whose values are the answer's.
//
// Input: operation byte (bits 0-1 which exchange, bit 2 endless flood after the script), write
// status selector, stale frame count (0..16), 8 bytes for the request, then frames of 14 bytes:
// flags (bit 0 the answer identifier of the exchange, else the bytes; bits 2-3 read status:
// 0 frame, 1 empty queue, 2 frame with receive-queue overrun, 3 failed call), identifier
// (4 bytes), message type, length, 8 data bytes.

#include "FuzzSupport.h"

#include "can/CANopenPEAK.h"
#include "can/DriverBinding.h"
#include "firmware/CANBootloader.h"

#include <QElapsedTimer>
#include <QThread>

#include <deque>
#include <vector>

using namespace bootloader;

namespace {

struct Delivery {
    quint32 status = 0;
    KCanMsg msg{};
    bool stale = false;
};

struct Bus {
    std::deque<Delivery> queue;
    bool flood = false;
    bool written = false;
    quint32 writeStatus = 0;
    KCanMsg request{};
    std::vector<Delivery> readAfterWrite;
};

Bus& bus()
{
    static Bus b;
    return b;
}

uint32_t initFn(uint16_t, int, int, uint32_t, uint16_t) { return 0; }
uint32_t zeroFn() { return 0; }
uint32_t versionFn(char* text)
{
    text[0] = 0;
    return 0;
}
uint32_t writeFn(KCanMsg* msg)
{
    Bus& b = bus();
    if (b.writeStatus != 0)
        return b.writeStatus;
    FUZZ_CHECK(!b.written, "one exchange wrote two requests");
    b.written = true;
    b.request = *msg;
    return 0;
}
uint32_t readFn(KCanMsg* msg)
{
    Bus& b = bus();
    if (!b.queue.empty() && (b.written || b.queue.front().stale)) {
        const Delivery d = b.queue.front();
        b.queue.pop_front();
        *msg = d.msg;
        if (b.written && tCANopenPEAK::FrameDelivered(d.status))
            b.readAfterWrite.push_back(d);
        return d.status;
    }
    if (b.flood && (b.written || b.queue.empty())) {
        // A standard frame is never an answer, so it is not recorded (a record per flood
        // frame would make the driver the slow part).
        *msg = KCanMsg{};
        msg->ID = 0x004;
        return 0;
    }
    return KCAN_ERR_QRCVEMPTY;
}
uint32_t waitFn(uint32_t timeoutMicros)
{
    const Bus& b = bus();
    if (b.flood || !b.queue.empty())
        return 0;
    QThread::usleep(std::min<uint32_t>(timeoutMicros, 500));
    return KCAN_ERR_QRCVEMPTY;
}

struct Exchange {
    quint32 requestId;
    quint8 requestLength;
    quint32 answerId;
    quint8 answerLength; // 0: exactly empty; otherwise at least this many bytes, at most 8
};
constexpr Exchange kExchanges[4] = {{kSetControlId, 8, kControlAnswerId, 0},
                                    {kGetControlId, 0, kControlAnswerId, 5},
                                    {kSetDataId, 8, kDataAnswerId, 0},
                                    {kGetDataId, 0, kDataAnswerId, 8}};

bool lengthFits(quint8 len, const Exchange& x)
{
    return x.answerLength == 0 ? len == 0 : len >= x.answerLength && len <= 8;
}

bool wellFormed(const Delivery& d, const Exchange& x)
{
    return !d.stale && (d.msg.MSGTYPE & 0x03) == KCAN_MSGTYPE_EXTENDED && d.msg.ID == x.answerId
        && lengthFits(d.msg.LEN, x);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    DriverFunctions table;
    table.initDongle = table.initUsb = initFn;
    table.close = table.status = zeroFn;
    table.write = writeFn;
    table.read = readFn;
    table.versionInfo = versionFn;
    table.waitReceive = waitFn;
    DriverBinding& binding = DriverBinding::instance();
    binding.registerBuiltin(QStringLiteral("fuzzbus"), table);
    DriverConfig config;
    config.usbLibrary = QStringLiteral("fuzzbus");
    binding.setConfig(config);
    tCANopenPEAK channel;
    if (channel.InitCAN(3, 0, 0, 0) != 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t op = in.byte();
    const Exchange& x = kExchanges[op & 3];
    const uint8_t writeSelector = in.byte();
    const int staleCount = in.byte() % 17;
    DataBytes request{};
    for (quint8& byte : request)
        byte = in.byte();

    Bus& b = bus();
    b = Bus{};
    b.flood = op & 4;
    b.writeStatus = writeSelector >= 0xF8 ? (1u << (writeSelector - 0xF8)) : 0;
    for (int i = 0; !in.empty(); ++i) {
        const uint8_t flags = in.byte();
        Delivery d;
        d.stale = i < staleCount;
        const quint32 id = quint32(in.word()) | quint32(in.word()) << 16;
        d.msg.ID = (flags & 1) ? x.answerId : id & 0x1FFFFFFF;
        d.msg.MSGTYPE = in.byte();
        d.msg.LEN = in.byte();
        for (quint8& byte : d.msg.DATA)
            byte = in.byte();
        static constexpr quint32 kStatus[4] = {0, KCAN_ERR_QRCVEMPTY, KCAN_ERR_QOVERRUN, KCAN_ERR_ILLHW};
        d.status = kStatus[(flags >> 2) & 3];
        if (d.stale && d.status == KCAN_ERR_QRCVEMPTY)
            d.status = 0;
        b.queue.push_back(d);
    }

    quint32 status = 0xDEAD, address = 0xDEAD;
    quint8 control = 0xEE;
    DataBytes got{};
    got.fill(0xEE);
    QElapsedTimer clock;
    clock.start();
    quint8 result = 0xFF;
    switch (op & 3) {
    case 0: result = SetControlByte(quint32(request[0]) | quint32(request[1]) << 8 | quint32(request[2]) << 16,
                                    request[4], status, request[5]); break;
    case 1: result = GetControlByte(status, address, control); break;
    case 2: result = SetDataBytes(request, status); break;
    case 3: result = GetDataBytes(status, got); break;
    }
    const qint64 elapsedMs = clock.elapsed();

    // Up to 100 ms drain before the request, 100 ms for the answer. The slack is for a sanitized
    // build on a loaded machine (a flood run took 300 ms there); a wait that does not end is far beyond.
    FUZZ_CHECK(elapsedMs <= 2 * kAnswerTimeoutMs + 400, "the exchange outlived its time-out");
    if (b.writeStatus != 0) {
        FUZZ_CHECK(result == WriteFailed && status == b.writeStatus, "a refused request was not reported with its status");
        return 0;
    }
    FUZZ_CHECK(b.written, "the request was not written");
    FUZZ_CHECK(b.request.ID == x.requestId && b.request.MSGTYPE == KCAN_MSGTYPE_EXTENDED
                   && b.request.LEN == x.requestLength,
               "a malformed request");
    const Delivery* answer = nullptr;
    for (const Delivery& d : b.readAfterWrite)
        if (!answer && d.msg.ID == x.answerId && (d.msg.MSGTYPE & 0x03) == KCAN_MSGTYPE_EXTENDED
            && lengthFits(d.msg.LEN, x))
            answer = &d;
    switch (result) {
    case Ok:
        FUZZ_CHECK(status == 0, "success with a status");
        FUZZ_CHECK(answer && wellFormed(*answer, x), "success without a well-formed answer");
        if ((op & 3) == 1) {
            FUZZ_CHECK(address == (quint32(answer->msg.DATA[0]) | quint32(answer->msg.DATA[1]) << 8
                                   | quint32(answer->msg.DATA[2]) << 16)
                           && control == answer->msg.DATA[4],
                       "the control byte is not the answer's");
        }
        if ((op & 3) == 3)
            FUZZ_CHECK(std::equal(got.begin(), got.end(), answer->msg.DATA), "the data are not the answer's");
        break;
    case Timeout:
        FUZZ_CHECK(!answer, "a well-formed answer was missed");
        break;
    case WriteFailed:
        FUZZ_CHECK(status != 0, "a read failure without its status");
        break;
    default:
        FUZZ_CHECK(false, "an unknown result");
    }
    if (result != Ok) {
        FUZZ_CHECK(address == 0xDEAD && control == 0xEE && got[0] == 0xEE, "a failed exchange changed the results");
    }
    return 0;
}
