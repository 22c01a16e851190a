// The SDO client on a bus that is not quiet: foreign frames at 1 kHz and at the bus's full
// rate, and answers that only look like one. Every transfer ends within its time-out plus a
// few milliseconds, and the answer is found wherever it falls in the flood.

#include "BusFixture.h"
#include "FloodNode.h"
#include "ScriptedNode.h"

#include <QElapsedTimer>
#include <QThread>

#include <chrono>
#include <deque>
#include <memory>

namespace {

constexpr quint8 kNode = 5;
constexpr quint16 kTimeoutMs = 60;
// Room for the drain before the request and for a busy machine; far below a second time-out.
constexpr qint64 kSlackMs = 25;

struct FloodCase {
    const char* name;
    quint8 bitrateIndex;
    uint64_t periodMicros; // 0: the bus's full rate
};
void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

class SdoFloodTest : public BusFixture, public ::testing::WithParamInterface<FloodCase> {
protected:
    void SetUp() override
    {
        BusFixture::SetUp();
        channel.CloseCAN();
        ASSERT_EQ(channel.InitCAN(GetParam().bitrateIndex, 0, 0, 0), 0u);
        bus().setDeterministic(false); // the flood needs the timed bus
        node = std::make_shared<ScriptedNode>(GetParam().bitrateIndex);
        node->ignoreId(0x6F0);
        bus().attach(node);
        flood = std::make_shared<FloodNode>(GetParam().bitrateIndex, GetParam().periodMicros);
        bus().attach(flood);
        flood->start(bus());
        QThread::msleep(5); // frames are waiting when the transfer starts
        channel.NodeID = kNode;
        channel.SDOTimeout = kTimeoutMs;
    }
    qint64 timedUpload(quint16 index, quint8 sub, quint32& data, quint8& result)
    {
        quint32 status = 0;
        QElapsedTimer clock;
        clock.start();
        result = channel.SDOTransfer(tCANopenPEAK::Upload, index, sub, data, status, 0);
        return clock.elapsed();
    }
    std::shared_ptr<ScriptedNode> node;
    std::shared_ptr<FloodNode> flood;
};

TEST_P(SdoFloodTest, AnswersAreFoundAmidTheFlood)
{
    for (quint32 i = 1; i <= 5; ++i)
        node->expectUpload(kNode, 0x6130, 1, 0x43, 0x600D0000 + i);
    for (quint32 i = 1; i <= 5; ++i) {
        quint32 data = 0;
        quint8 result = 0xFF;
        const qint64 ms = timedUpload(0x6130, 1, data, result);
        EXPECT_EQ(result, tCANopenPEAK::SdoOk) << "transfer " << i;
        EXPECT_EQ(data, 0x600D0000 + i);
        EXPECT_LE(ms, kTimeoutMs + kSlackMs);
    }
    EXPECT_TRUE(node->allConsumed());
    EXPECT_GT(flood->sent, 5u) << "the flood ran";
}

TEST_P(SdoFloodTest, SilentNodeTimesOutOnTime)
{
    for (int i = 0; i < 3; ++i) {
        node->expectUploadSilent(kNode, 0x1000, 0);
        quint32 data = 0x1234;
        quint8 result = 0xFF;
        const qint64 ms = timedUpload(0x1000, 0, data, result);
        EXPECT_EQ(result, tCANopenPEAK::SdoTimeout);
        EXPECT_EQ(data, 0x1234u);
        EXPECT_GE(ms, kTimeoutMs);
        EXPECT_LE(ms, kTimeoutMs + kSlackMs) << "foreign frames stretched the wait";
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, SdoFloodTest,
                         ::testing::Values(FloodCase{"OneKilohertzAt250k", 3, 1000}, FloodCase{"FullRateAt250k", 3, 0},
                                           FloodCase{"FullRateAt1M", 0, 0}, FloodCase{"FullRateAt20k", 7, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

class SdoMalformedAnswerTest : public BusFixture {
protected:
    void SetUp() override
    {
        BusFixture::SetUp();
        node = std::make_shared<ScriptedNode>(bitrateIndex);
        bus().attach(node);
        channel.NodeID = kNode;
        channel.SDOTimeout = 20;
    }
    std::shared_ptr<ScriptedNode> node;
};

TEST_F(SdoMalformedAnswerTest, ShortFrameIsNoAnswer)
{
    // The bytes a short frame lacks were decoded as data.
    for (quint8 len : {0, 3, 4, 7}) {
        SCOPED_TRACE(int(len));
        ksim::CanFrame shortAnswer = ScriptedNode::sdoFrame(0x585, 0x43, 0x6130, 1, 0xBAD);
        shortAnswer.len = len;
        node->expect(ScriptedNode::sdoFrame(0x605, 0x40, 0x6130, 1, 0),
                     {shortAnswer, ScriptedNode::sdoFrame(0x585, 0x43, 0x6130, 1, 0x600D)});
        quint32 data = 0, status = 0;
        EXPECT_EQ(channel.SDOTransfer(tCANopenPEAK::Upload, 0x6130, 1, data, status, 0), tCANopenPEAK::SdoOk);
        EXPECT_EQ(data, 0x600Du);
    }
    node->expect(ScriptedNode::sdoFrame(0x605, 0x40, 0x6130, 1, 0),
                 {[] {
                     ksim::CanFrame f = ScriptedNode::sdoFrame(0x585, 0x43, 0x6130, 1, 0xBAD);
                     f.len = 4;
                     return f;
                 }()});
    quint32 data = 7, status = 0;
    EXPECT_EQ(channel.SDOTransfer(tCANopenPEAK::Upload, 0x6130, 1, data, status, 0), tCANopenPEAK::SdoTimeout);
    EXPECT_EQ(data, 7u);
}

// A driver that hands out a fixed queue of read results (status and frame), whatever was written.
namespace queued {
std::deque<std::pair<quint32, KCanMsg>> reads;
uint32_t init(uint16_t, int, int, uint32_t, uint16_t) { return 0; }
uint32_t zero() { return 0; }
uint32_t version(char* text)
{
    text[0] = 0;
    return 0;
}
uint32_t write(KCanMsg*) { return 0; }
uint32_t read(KCanMsg* msg)
{
    if (reads.empty())
        return KCAN_ERR_QRCVEMPTY;
    const auto [status, frame] = reads.front();
    reads.pop_front();
    *msg = frame;
    return status;
}
KCanMsg answer(quint32 value)
{
    KCanMsg m{0x580 + kNode, 0, 8, {0x43, 0x30, 0x61, 1}};
    for (int i = 0; i < 4; ++i)
        m.DATA[4 + i] = quint8(value >> (8 * i));
    return m;
}
} // namespace queued

TEST(SdoStaleFrameTest, DrainGoesOnPastFramesWithAConditionBitAndFailedReads)
{
    // Found by the SDO answer fuzz target: the drain before the request stopped at the first
    // read that was not a plain frame, so an older answer behind it was taken for this one.
    DriverFunctions table;
    table.initDongle = table.initUsb = queued::init;
    table.close = table.status = queued::zero;
    table.write = queued::write;
    table.read = queued::read;
    table.versionInfo = queued::version;
    DriverBinding& binding = DriverBinding::instance();
    binding.release();
    binding.registerBuiltin(QStringLiteral("queued"), table);
    DriverConfig config;
    config.usbLibrary = QStringLiteral("queued");
    binding.setConfig(config);
    tCANopenPEAK channel;
    ASSERT_EQ(channel.InitCAN(3, 0, 0, 0), 0u);
    channel.NodeID = kNode;
    channel.SDOTimeout = 20;
    for (quint32 status : {quint32(KCAN_ERR_QOVERRUN), quint32(KCAN_ERR_ILLHW)}) {
        SCOPED_TRACE(status);
        queued::reads = {{status, queued::answer(1)}, {0, queued::answer(0xBAD)}};
        quint32 data = 0, result = 0;
        EXPECT_EQ(channel.SDOTransfer(tCANopenPEAK::Upload, 0x6130, 1, data, result, 0), tCANopenPEAK::SdoTimeout);
        EXPECT_EQ(data, 0u) << "a stale answer was taken";
    }
    binding.release();
    binding.setConfig(DriverConfig{});
}

} // namespace
