/*
 * Reads frames from the bound driver one at a time and sorts each read into a frame, an empty
 * queue or a failure by its status word. DrainReceiveQueue loops on that read until the queue is
 * empty or its time limit passes. AwaitFrame loops until a frame of the asked kind is accepted or
 * the deadline passes, sleeping between empty reads either in the driver's own wait or in a
 * growing poll. IdleOnBus reuses that wait with no acceptor, so it only drops traffic.
 */
#include "can/FrameReceive.h"

#include "can/CANopenPEAK.h"
#include "can/DriverBinding.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <chrono>

namespace {

// Polling a driver that cannot wait: soon at first (an answer usually follows its request
// closely), then less often, so a long silent wait costs next to nothing.
constexpr qint64 kFirstPollNs = 100'000;
constexpr qint64 kLongestPollNs = 2'000'000;
// A driver whose reads fail is asked again after this, not at once.
constexpr qint64 kFailedReadPauseNs = 1'000'000;

enum class Read { Frame, Empty, Failed };

// A status with the empty-queue bit counts as empty even when other condition bits come with it;
// any other nonzero status is a failure.
Read readOne(ReceivedFrame& f, quint32& status)
{
    status = tCANopenPEAK::ReadFrame(f.id, f.type, f.len, f.data.data());
    if (status == 0)
        return Read::Frame;
    return (status & KCAN_ERR_QRCVEMPTY) ? Read::Empty : Read::Failed;
}

// Rounds up to whole microseconds, so 1500 ns sleeps 2 us; zero or a negative count sleeps not at
// all.
void sleepNs(qint64 ns)
{
    if (ns > 0)
        QThread::usleep(quint64((ns + 999) / 1000));
}

// Null when no driver is bound or the bound one exports no wait, which sends AwaitFrame to
// polling.
KCanWaitReceiveFn driverWait()
{
    const DriverBinding& binding = DriverBinding::instance();
    return binding.isBound() ? binding.functions().waitReceive : nullptr;
}

bool ofKind(const ReceivedFrame& f, FrameKind kind)
{
    switch (kind) {
    case FrameKind::StandardData: return f.isStandardData();
    case FrameKind::ExtendedData: return f.isExtendedData();
    case FrameKind::Any: break;
    }
    return true;
}

} // namespace

// A negative count is clamped to zero, which gives a deadline that has already passed.
QDeadlineTimer DeadlineInMicros(qint64 micros)
{
    return QDeadlineTimer(std::chrono::microseconds(std::max<qint64>(micros, 0)), Qt::PreciseTimer);
}

void DrainReceiveQueue(const std::function<void(const ReceivedFrame&)>& visit, int limitMicros)
{
    QElapsedTimer clock;
    clock.start();
    const qint64 limitNs = qint64(limitMicros) * 1000;
    ReceivedFrame f;
    quint32 status = 0;
    for (;;) {
        const Read read = readOne(f, status);
        if (read == Read::Empty)
            return;
        if (read == Read::Frame && visit)
            visit(f);
        // Checked only after a read, so even a zero limit reads once.
        if (clock.nsecsElapsed() > limitNs)
            return;
    }
}

AwaitOutcome AwaitFrame(FrameKind kind, const QDeadlineTimer& deadline,
                        const std::function<bool(const ReceivedFrame&)>& accepts, ReceivedFrame* frame)
{
    AwaitOutcome outcome;
    const KCanWaitReceiveFn wait = driverWait();
    qint64 pollNs = kFirstPollNs;
    ReceivedFrame f;
    quint32 status = 0;
    for (;;) {
        const Read read = readOne(f, status);
        if (read == Read::Failed)
            outcome.readFailure = status;
        else
            outcome.readWorked = true;
        if (read == Read::Frame && ofKind(f, kind) && accepts && accepts(f)) {
            if (frame)
                *frame = f;
            outcome.matched = true;
            return outcome;
        }
        // The deadline is looked at only after a read, so an expired deadline still gets one read.
        const qint64 leftNs = deadline.remainingTimeNSecs();
        if (leftNs <= 0)
            return outcome;
        switch (read) {
        case Read::Frame:
            pollNs = kFirstPollNs; // traffic: the answer may be next
            break;
        case Read::Failed: sleepNs(std::min(leftNs, kFailedReadPauseNs)); break;
        case Read::Empty:
            if (wait) {
                // Rounded up by one microsecond and clamped to the 32-bit range of the driver's
                // timeout.
                wait(quint32(std::min<qint64>(leftNs / 1000 + 1, 0xFFFFFFFF)));
            } else {
                sleepNs(std::min(leftNs, pollNs));
                // Starting at 100 us the sleeps go 200, 400, 800 and 1600 us, then stay at 2 ms
                // until a frame resets them.
                pollNs = std::min(pollNs * 2, kLongestPollNs);
            }
            break;
        }
    }
}

void IdleOnBus(const QDeadlineTimer& deadline)
{
    if (driverWait()) {
        // An empty acceptor never matches, so this runs to the deadline and drops every frame it
        // reads.
        AwaitFrame(FrameKind::StandardData, deadline, {});
        return;
    }
    // Nothing is waited for: a driver that cannot wait is looked at once, after the sleep.
    sleepNs(deadline.remainingTimeNSecs());
    DrainReceiveQueue();
}
