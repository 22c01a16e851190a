// The drain before a request and the wait for its answer, against a driver that delivers a
// written-out queue. Every exchange reads the bus through these two; the callers' own tests
// rely on what this table pins down and only check their match.
#include "ScriptedDriver.h"

#include "can/FrameReceive.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <vector>

namespace {

using scripted::failedRead;
using scripted::frame;

constexpr quint8 kStd = KCAN_MSGTYPE_STANDARD;
constexpr quint8 kRtr = KCAN_MSGTYPE_RTR;
constexpr quint8 kExt = KCAN_MSGTYPE_EXTENDED;
// The identifier that an Await of standard data accepts as its answer.
constexpr quint32 kAnswerId = 0x585;

scripted::Read withOverrun(scripted::Read r)
{
    // The read still delivers its frame. The drain case expects that frame to be visited despite
    // the condition bit.
    r.status = KCAN_ERR_QOVERRUN; // a condition bit that comes with the frame
    return r;
}

enum class Op { Drain, Await };

// Rows use aggregate initialisation, so positional values follow this field order: name, op,
// reads, flood, driverWaits, deadlineMillis, kind, seen, matched, readFailure, left, maxReads.
struct Case {
    const char* name;
    Op op;
    std::vector<scripted::Read> reads;
    bool flood = false;
    bool driverWaits = true;
    // This limit also sets the hang guard for Drain rows, at deadlineMillis + 1000.
    int deadlineMillis = 20; // Await
    FrameKind kind = FrameKind::StandardData;
    // Expected:
    std::vector<quint32> seen; // identifiers shown to the visitor (Drain) or to the match (Await), in order
    bool matched = false;
    quint32 readFailure = 0;
    // A value of -1 skips the check, for rows such as 200 failing reads where the number consumed
    // within the deadline varies.
    int left = 0; // scripted reads not consumed (-1: any)
    // An upper bound on read calls. It shows a wait that sleeps rather than busy-polls, for
    // example at most 60 reads in 20 ms of failures.
    int maxReads = 0; // 0: any number (a flood)
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

const Case kCases[] = {
    {"DrainDropsWhatWaits",
     Op::Drain,
     {frame(0x181, kStd, {1}), frame(kAnswerId, kStd, {0x43}), frame(0x701, kStd, {5})},
     false,
     true,
     0,
     FrameKind::StandardData,
     {0x181, kAnswerId, 0x701}},
    {"DrainGoesOnPastAFailedReadAndAConditionBit",
     Op::Drain,
     {frame(0x181, kStd, {1}), failedRead(KCAN_ERR_ILLHW), withOverrun(frame(kAnswerId, kStd, {0x43})),
      failedRead(KCAN_ERR_REGTEST), frame(0x182, kStd, {2})},
     false,
     true,
     0,
     FrameKind::StandardData,
     {0x181, kAnswerId, 0x182}},
    {"DrainLeavesWhatComesAfterTheRequest",
     Op::Drain,
     {frame(0x181, kStd, {1}), frame(kAnswerId, kStd, {0x43}, 1)},
     false,
     true,
     0,
     FrameKind::StandardData,
     {0x181},
     false,
     0,
     1},
    {"DrainEndsOnABusThatNeverFallsSilent", Op::Drain, {}, true, true, 0, FrameKind::StandardData, {}},
    {"AwaitTakesTheAnswerBehindOtherTraffic",
     Op::Await,
     {frame(0x181, kStd, {1}), failedRead(KCAN_ERR_ILLHW), frame(kAnswerId, kStd, {0x43}), frame(0x182, kStd, {2})},
     false,
     true,
     20,
     FrameKind::StandardData,
     {0x181, kAnswerId},
     true,
     KCAN_ERR_ILLHW,
     1},
    {"AwaitNeverTakesARemoteOrExtendedFrameWithTheRightIdentifier",
     Op::Await,
     {frame(kAnswerId, kRtr, {0x43}), frame(kAnswerId, kExt, {0x43}), frame(kAnswerId, kExt | kRtr, {0x43})},
     false,
     true,
     20,
     FrameKind::StandardData,
     {},
     false},
    {"AwaitOfExtendedFramesSkipsStandardAndRemoteOnes",
     Op::Await,
     {frame(0x10000004, kStd, {}), frame(0x10000004, kExt | kRtr, {}), frame(0x10000004, kExt, {})},
     false,
     true,
     20,
     FrameKind::ExtendedData,
     {0x10000004},
     true},
    {"AwaitEndsAtItsDeadlineInAFlood", Op::Await, {}, true, true, 20, FrameKind::StandardData, {}, false},
    {"AwaitWakesForAnAnswerThatComesLater",
     Op::Await,
     {frame(kAnswerId, kStd, {0x43}, 0, 5)},
     false,
     true,
     2000,
     FrameKind::StandardData,
     {kAnswerId},
     true},
    {"LateAnswerStaysForTheNextDrain",
     Op::Await,
     {frame(kAnswerId, kStd, {0x43}, 0, 60)},
     false,
     true,
     15,
     FrameKind::StandardData,
     {},
     false,
     0,
     1},
    {"ReadsThatKeepFailingAreReportedAndNotSpunOn",
     Op::Await,
     std::vector<scripted::Read>(200, failedRead(KCAN_ERR_ILLHW)),
     false,
     true,
     20,
     FrameKind::StandardData,
     {},
     false,
     KCAN_ERR_ILLHW,
     -1,
     60},
    {"DriverWithoutAWaitIsPolledSparingly",
     Op::Await,
     {},
     false,
     false,
     100,
     FrameKind::StandardData,
     {},
     false,
     0,
     0,
     80},
    {"DriverWithoutAWaitStillTakesTheAnswer",
     Op::Await,
     {frame(kAnswerId, kStd, {0x43}, 0, 5)},
     false,
     false,
     2000,
     FrameKind::StandardData,
     {kAnswerId},
     true},
};

class FrameReceiveTable : public ::testing::TestWithParam<Case> {
protected:
    void TearDown() override { scripted::unbind(); }
};

TEST_P(FrameReceiveTable, Case)
{
    const Case& c = GetParam();
    scripted::bind(c.driverWaits);
    scripted::Script& s = scripted::script();
    s.reads.assign(c.reads.begin(), c.reads.end());
    if (c.flood)
        s.flood = frame(0x6F0, kStd, {1, 2, 3, 4, 5, 6, 7, 8}).msg;
    // The script's clock restarts just before the operation begins.
    s.clock.restart();

    std::vector<quint32> seen;
    auto record = [&seen](const ReceivedFrame& f) {
        if (f.id != 0x6F0) // the flood is counted by its reads
            seen.push_back(f.id);
    };
    QElapsedTimer clock;
    clock.start();
    if (c.op == Op::Drain) {
        DrainReceiveQueue(record);
    } else {
        ReceivedFrame taken;
        const AwaitOutcome outcome = AwaitFrame(
            c.kind, DeadlineInMicros(qint64(c.deadlineMillis) * 1000),
            [&](const ReceivedFrame& f) {
                record(f);
                // The match accepts kAnswerId for standard data and 0x10000004 for extended data.
                // Every frame offered to it is recorded first, so seen shows everything the match
                // was shown.
                return f.id == (c.kind == FrameKind::StandardData ? kAnswerId : 0x10000004u);
            },
            &taken);
        EXPECT_EQ(outcome.matched, c.matched);
        EXPECT_EQ(outcome.readFailure, c.readFailure);
        // A match must end the wait before the deadline, and no match must take at least the whole
        // deadline. Together these catch both an early exit and a missed wake-up.
        if (c.matched) {
            EXPECT_EQ(taken.id, seen.back());
            EXPECT_LT(clock.elapsed(), c.deadlineMillis) << "the answer did not end the wait";
        } else {
            EXPECT_GE(clock.elapsed(), c.deadlineMillis) << "a wait that found nothing ended early";
        }
    }
    // Applies to both operations, so a drain that never stops on a flooded bus fails here rather
    // than hanging.
    EXPECT_LT(clock.elapsed(), c.deadlineMillis + 1000); // a hang guard
    EXPECT_EQ(seen, c.seen);
    if (c.left >= 0) {
        // Unconsumed reads show the operation stopped where the row expects, for example leaving
        // the late answer for the next drain.
        EXPECT_EQ(s.reads.size(), size_t(c.left));
    }
    if (c.maxReads) {
        EXPECT_LE(s.readCalls, c.maxReads) << "the wait polled instead of sleeping";
    }
    if (c.flood) {
        // A flood must have been read more than 10 times, which shows the operation kept reading
        // until it gave up.
        EXPECT_GT(s.readCalls, 10);
    }
}

INSTANTIATE_TEST_SUITE_P(Receive, FrameReceiveTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
