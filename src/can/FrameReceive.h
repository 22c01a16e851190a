#pragma once
// Receiving from the bound driver: the drain before a request and the wait for a frame that
// answers it. Every exchange outside and inside CANopen (SDO client, bootloader, node search,
// customer test, LSS) reads the bus through these two, so they share one rule for failed reads,
// the message-type bits of the driver ABI, a deadline on every pass and a wait that sleeps.

#include "can/KCanDriverAbi.h"

#include <QDeadlineTimer>
#include <QtGlobal>

#include <array>
#include <functional>

// One frame as the driver delivered it.
struct ReceivedFrame {
    quint32 id = 0;
    quint8 type = KCAN_MSGTYPE_STANDARD; // message-type bits of the driver ABI
    quint8 len = 0;
    std::array<quint8, 8> data{};

    // Receivers look at the remote-request and 29-bit bits only.
    bool isStandardData() const { return (type & (KCAN_MSGTYPE_RTR | KCAN_MSGTYPE_EXTENDED)) == 0; }
    bool isExtendedData() const { return (type & (KCAN_MSGTYPE_RTR | KCAN_MSGTYPE_EXTENDED)) == KCAN_MSGTYPE_EXTENDED; }
};

// The frames an exchange waits for: data frames (never remote requests) with 11- or 29-bit
// identifiers, or every frame (a caller that watches the wire's load).
enum class FrameKind { StandardData, ExtendedData, Any };

// How long a drain may take at most: a bus that never falls silent must not hold a request back.
inline constexpr int kDrainLimitMicros = 2000;

// Reads what already waits in the receive queue and drops it, after showing each frame to
// `visit` when one is given. Ends at an empty queue, or after `limitMicros` on a bus that
// never falls silent. A failed read does not end it: frames may wait behind it.
void DrainReceiveQueue(const std::function<void(const ReceivedFrame&)>& visit = {},
                       int limitMicros = kDrainLimitMicros);

struct AwaitOutcome {
    bool matched = false;
    // Status of the last read that failed (neither a frame nor an empty queue); 0 when none did.
    quint32 readFailure = 0;
    // Some read delivered a frame or found the queue empty.
    bool readWorked = false;
};

// Reads frames until one of `kind` that `accepts` takes arrives (copied to `frame` when given),
// or `deadline` passes; every other frame is dropped. The deadline is checked on every pass, so
// foreign traffic cannot stretch the wait. While the queue is empty it sleeps in the driver's
// wait, or, for a driver without one, in sleeps that grow from 100 us to 2 ms; after a failed
// read it sleeps up to a millisecond. `accepts` may also only look and answer false: the wait
// then runs to its deadline.
AwaitOutcome AwaitFrame(FrameKind kind, const QDeadlineTimer& deadline,
                        const std::function<bool(const ReceivedFrame&)>& accepts, ReceivedFrame* frame = nullptr);

// Sleeps until `deadline` with the driver looked at, dropping whatever arrives meanwhile (no
// request is open while one idles; the next one drains anyway). A simulated bus that moves on
// only while its driver is called is kept moving.
void IdleOnBus(const QDeadlineTimer& deadline);

// A deadline `micros` from now, to the microsecond.
QDeadlineTimer DeadlineInMicros(qint64 micros);
