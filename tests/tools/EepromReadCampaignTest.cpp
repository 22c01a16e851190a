// The EEPROM editor's Read under the fault campaign, for the three layouts (N-A1 with its
// field decoder, N-A2, K-6*). A good read counts its frames (two per byte); 10 cut points and
// 16 aborted transfers per type are sampled evenly, first and last included, since after a
// cut every later byte waits out its time-out. Every byte reported as read is the
// transmitter's, every other one has its failure text, a cut or abort never passes unnoticed,
// and an N-A1 field with a byte not read does not describe as the value read before. Plugged
// back in, a new read gets every byte.
#include "BusFixture.h"
#include "FaultCampaign.h"

#include "tools/EepromEditor.h"
#include "tools/EepromStructure.h"
#include "transmitter/CANopenDMU.h"

#include <iostream>
#include <map>
#include <memory>

namespace {

using campaign::AbortAtTransfer;
using campaign::WireCut;

struct EepromKind {
    const char* name;
    DmuType type;
};
void PrintTo(const EepromKind& k, std::ostream* os) { *os << k.name; }

class EepromReadCampaign : public BusFixture, public ::testing::WithParamInterface<EepromKind> {
protected:
    void SetUp() override
    {
        BusFixture::SetUp();
        ClearEepromStructureValues();
    }
    void TearDown() override
    {
        ClearEepromStructureValues();
        BusFixture::TearDown();
    }
    void fresh()
    {
        bus().detachAll();
        bus().clearLog();
        ksim::TransmitterConfig config;
        config.kind = GetParam().name;
        config.nodeId = 2;
        const campaign::FaultyTransmitter t = campaign::attachFaulty(bus(), config);
        node = t.node;
        abort = t.abort;
        cut = t.cut;
        dmu = std::make_unique<tCANopenDMU>();
        dmu->SDOTimeout = 1;
        quint32 status = 0;
        ASSERT_TRUE(dmu->ConnectNode(2, status, nullptr));
        ASSERT_EQ(dmu->Type, GetParam().type);
        layout = EepromLayoutFor(dmu->Type, false);
        cut->arm(0);
        abort->arm(0);
    }
    std::map<int, EepromReadStep> read()
    {
        std::map<int, EepromReadStep> steps;
        ReadEeprom(*dmu, layout, {}, [&](const EepromReadStep& step) {
            EXPECT_EQ(steps.count(step.address), 0u);
            steps[step.address] = step;
        });
        EXPECT_EQ(int(steps.size()), layout.readLast + 1) << "an address was left out";
        return steps;
    }
    // Returns the number of addresses not read.
    int check(const std::map<int, EepromReadStep>& steps)
    {
        int failed = 0;
        for (const auto& [address, step] : steps) {
            if (step.ok) {
                EXPECT_EQ(step.byte, good.at(address).byte) << "address " << address;
                continue;
            }
            ++failed;
            EXPECT_FALSE(step.failure.isEmpty()) << "address " << address;
            if (address < kEepromStructureSize && dmu->Type == DmuType::NA1X) {
                EXPECT_TRUE(DescribeEepromAddress(quint8(address)).endsWith(QStringLiteral("\r\nWert nicht gelesen!")))
                    << "address " << address << " describes a byte it did not read";
            }
        }
        EXPECT_GT(failed, 0) << "the fault passed unnoticed";
        cut->plugBack();
        abort->disarm();
        const auto again = read();
        for (const auto& [address, step] : again) {
            EXPECT_TRUE(step.ok) << "address " << address << " after plugging back in";
            EXPECT_EQ(step.byte, good.at(address).byte);
        }
        if (dmu->Type == DmuType::NA1X) {
            EXPECT_EQ(DescribeEepromAddress(0x40), goodDescription);
        }
        return failed;
    }

    std::shared_ptr<ksim::TransmitterNode> node;
    std::shared_ptr<AbortAtTransfer> abort;
    std::shared_ptr<WireCut> cut;
    std::unique_ptr<tCANopenDMU> dmu;
    EepromLayout layout;
    std::map<int, EepromReadStep> good;
    QString goodDescription;
};

TEST_P(EepromReadCampaign, UnpluggedOrAbortedAnywhereNeverShowsAByteNotReadAndReadingAgainCompletes)
{
    ASSERT_NO_FATAL_FAILURE(fresh());
    good = read();
    for (const auto& [address, step] : good)
        ASSERT_TRUE(step.ok) << address;
    goodDescription = DescribeEepromAddress(0x40);
    const int frames = cut->frames, transfers = abort->transfers;
    EXPECT_EQ(transfers, layout.readLast + 1);

    int cases = 0;
    for (const int n : campaign::cutPoints(frames, 10)) {
        SCOPED_TRACE(testing::Message() << "unplugged after frame " << n << " of " << frames);
        ASSERT_NO_FATAL_FAILURE(fresh());
        cut->arm(n);
        if (n == 0)
            cut->unplug();
        const int failed = check(read());
        EXPECT_EQ(failed, layout.readLast + 1 - n / 2) << "every byte after the cut fails, none before";
        ++cases;
        if (HasFailure())
            return;
    }
    for (const int n : campaign::cutPoints(transfers, 16)) {
        SCOPED_TRACE(testing::Message() << "abort at transfer " << n + 1 << " of " << transfers);
        ASSERT_NO_FATAL_FAILURE(fresh());
        abort->arm(n + 1);
        EXPECT_EQ(check(read()), 1);
        ++cases;
        if (HasFailure())
            return;
    }
    std::cout << "EEPROM read " << GetParam().name << ": " << frames << " frames, " << cases << " cases" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Types, EepromReadCampaign,
                         ::testing::Values(EepromKind{"NA1X", DmuType::NA1X}, EepromKind{"NA2X", DmuType::NA2X},
                                           EepromKind{"K6X", DmuType::K6X}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
