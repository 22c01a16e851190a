// The bootloader exchange on a bus that is not quiet: foreign frames (a standard PDO, or an
// extended J1939 frame like the bootloader's own) at 1 kHz and at the bus's full rate, on the
// timed bus. Every operation finds its answer and ends within its 100 ms plus a few
// milliseconds; against a silent bootloader each ends at its time-out, not later.
#include "FirmwareTestSupport.h"

#include "BootloaderModel.h"
#include "BusFixture.h"
#include "FloodNode.h"
#include "ScriptedDriver.h"
#include "firmware/CANBootloader.h"

#include <QElapsedTimer>
#include <QThread>

#include <memory>

namespace {

using namespace bootloader;

// Room for the drain before the request and for a busy machine; far below a second time-out.
constexpr qint64 kSlackMs = 25;

// The simulator's bootloader by itself; silent when told so.
class FloodingBootloader : public ksim::SimNode {
public:
    explicit FloodingBootloader(int bitrateIndex) : m_bitrate(bitrateIndex) {}
    void receive(const ksim::CanFrame& frame, ksim::SimBus& bus) override
    {
        const auto answer = model.handle(frame);
        if (answer && !silent)
            bus.send(this, *answer);
    }
    int bitrateIndex() const override { return m_bitrate; }
    ksim::BootloaderModel model;
    bool silent = false;

private:
    int m_bitrate;
};

struct FloodCase {
    const char* name;
    quint8 bitrateIndex;
    uint64_t periodMicros; // 0: the bus's full rate
    bool extended;         // a J1939 frame instead of a PDO
};
void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

class BootloaderFloodTest : public BusFixture, public ::testing::WithParamInterface<FloodCase> {
protected:
    void SetUp() override
    {
        BusFixture::SetUp();
        channel.CloseCAN();
        ASSERT_EQ(channel.InitCAN(GetParam().bitrateIndex, 0, 0, 0), 0u);
        bus().setDeterministic(false);
        device = std::make_shared<FloodingBootloader>(GetParam().bitrateIndex);
        bus().attach(device);
        // Below the bootloader's answers (0x10000004/5) in priority either way.
        const ksim::CanFrame frame = GetParam().extended
                                         ? ksim::CanFrame::make(0x18FEF117, {1, 2, 3, 4, 5, 6, 7, 8}, 0x02)
                                         : ksim::CanFrame::make(0x6F0, {1, 2, 3, 4, 5, 6, 7, 8});
        flood = std::make_shared<FloodNode>(GetParam().bitrateIndex, GetParam().periodMicros, frame);
        bus().attach(flood);
        flood->start(bus());
        QThread::msleep(5); // frames are waiting when the first exchange starts
    }
    template <typename Operation>
    quint8 timed(Operation op, qint64& ms)
    {
        QElapsedTimer clock;
        clock.start();
        const quint8 result = op();
        ms = clock.elapsed();
        return result;
    }
    std::shared_ptr<FloodingBootloader> device;
    std::shared_ptr<FloodNode> flood;
};

TEST_P(BootloaderFloodTest, EveryExchangeFindsItsAnswerWithinItsTimeout)
{
    const quint32 base = 0x000400;
    quint32 status = 0;
    qint64 ms = 0;
    // Write three blocks, then read them back: all four operations, each timed.
    EXPECT_EQ(timed([&] { return SetControlByte(base, WRITE_UNLOCK | AUTO_ERASE | AUTO_INC | ACK, status); }, ms), Ok);
    EXPECT_LE(ms, kAnswerTimeoutMs + kSlackMs);
    for (quint8 block = 0; block < 3; ++block) {
        const DataBytes data{block, 1, 2, 3, 4, 5, 6, quint8(0xA0 + block)};
        EXPECT_EQ(timed([&] { return SetDataBytes(data, status); }, ms), Ok) << "block " << int(block);
        EXPECT_LE(ms, kAnswerTimeoutMs + kSlackMs);
    }
    EXPECT_EQ(timed([&] { return SetControlByte(base, AUTO_INC | ACK, status); }, ms), Ok);
    EXPECT_LE(ms, kAnswerTimeoutMs + kSlackMs);
    quint32 address = 0;
    quint8 control = 0;
    EXPECT_EQ(timed([&] { return GetControlByte(status, address, control); }, ms), Ok);
    EXPECT_LE(ms, kAnswerTimeoutMs + kSlackMs);
    EXPECT_EQ(address, base);
    for (quint8 block = 0; block < 3; ++block) {
        DataBytes data{};
        EXPECT_EQ(timed([&] { return GetDataBytes(status, data); }, ms), Ok) << "block " << int(block);
        EXPECT_LE(ms, kAnswerTimeoutMs + kSlackMs);
        EXPECT_EQ(data, (DataBytes{block, 1, 2, 3, 4, 5, 6, quint8(0xA0 + block)}));
    }
    EXPECT_GT(flood->sent, 10u) << "the flood ran";
}

TEST_P(BootloaderFloodTest, ASilentBootloaderTimesOutOnTime)
{
    device->silent = true;
    quint32 status = 0;
    qint64 ms = 0;
    DataBytes data{};
    EXPECT_EQ(timed([&] { return SetControlByte(0x200, ACK, status); }, ms), Timeout);
    EXPECT_GE(ms, kAnswerTimeoutMs);
    EXPECT_LE(ms, kAnswerTimeoutMs + kSlackMs) << "foreign frames stretched the wait";
    EXPECT_EQ(timed([&] { return GetDataBytes(status, data); }, ms), Timeout);
    EXPECT_GE(ms, kAnswerTimeoutMs);
    EXPECT_LE(ms, kAnswerTimeoutMs + kSlackMs) << "foreign frames stretched the wait";
}

TEST(BootloaderEndlessFlood, AnUpdateGoesOnAtTheBusPace)
{
    // Every read delivers a frame, as from a node that never pauses; each answer can be read
    // once its request is out. The drain before a request must not wait for a silence that
    // never comes.
    scripted::bind();
    scripted::Script& s = scripted::script();
    s.flood = scripted::frame(0x6F0, KCAN_MSGTYPE_STANDARD, {1, 2, 3, 4, 5, 6, 7, 8}).msg;
    constexpr int kFrames = 10;
    for (int i = 1; i <= kFrames; ++i)
        s.reads.push_back(scripted::frame(kDataAnswerId, KCAN_MSGTYPE_EXTENDED, {}, i));
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kFrames; ++i) {
        quint32 status = 0;
        EXPECT_EQ(SetDataBytes(DataBytes{}, status), Ok) << "frame " << i;
    }
    EXPECT_LT(clock.elapsed(), kFrames * kAnswerTimeoutMs / 2) << "each request waited for the flood to stop";
    scripted::unbind();
}

INSTANTIATE_TEST_SUITE_P(Rates, BootloaderFloodTest,
                         ::testing::Values(FloodCase{"OneKilohertzAt250k", 3, 1000, false},
                                           FloodCase{"FullRateAt250k", 3, 0, false},
                                           FloodCase{"FullRateExtendedAt250k", 3, 0, true},
                                           FloodCase{"FullRateAt1M", 0, 0, false},
                                           FloodCase{"FullRateAt20k", 7, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
