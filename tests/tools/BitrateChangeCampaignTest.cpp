// The bitrate change of the device settings page (node ID, bitrate, K-6*: store, reset),
// then the bus reopened at the new rate and the transmitter connected there, under
// the fault campaign: a good run counts its frames and transfers, then the transmitter is
// unplugged after every frame and every transfer is aborted in turn. A run that reports
// success left the transmitter at the new rate for good (checked after a power cycle); a
// faulty run says so; plugged back in (a power cycle), the transmitter is found at the new
// rate or, failing that, at the old one, where the change run again completes. The good run
// also runs on the timed bus, where the reset costs its boot time.
#include "BusFixture.h"
#include "FaultCampaign.h"

#include "tools/DeviceSettings.h"
#include "transmitter/CANopenDMU.h"

#include <QElapsedTimer>

#include <iostream>
#include <memory>

namespace {

using campaign::RecordingPrompt;

constexpr quint8 kBitrateNode = 2;
constexpr quint8 kFrom = 3; // 250 kbit/s
constexpr quint8 kTo = 4;   // 125 kbit/s

struct BitrateKind {
    const char* name;
    const char* kind;
};
void PrintTo(const BitrateKind& k, std::ostream* os) { *os << k.name; }

class BitrateChangeCampaign : public BusFixture, public ::testing::WithParamInterface<BitrateKind> {
protected:
    void fresh()
    {
        bus().detachAll();
        bus().clearLog();
        reopen(kFrom);
        ksim::TransmitterConfig config;
        config.kind = GetParam().kind;
        config.nodeId = kBitrateNode;
        config.bitrateIndex = kFrom;
        faulty = campaign::attachFaulty(bus(), config);
        dmu = std::make_unique<tCANopenDMU>();
        dmu->SDOTimeout = 5;
        quint32 status = 0;
        ASSERT_TRUE(dmu->ConnectNode(kBitrateNode, status, nullptr));
        faulty.cut->arm(0);
        faulty.abort->arm(0);
        resetSent = false;
    }
    void reopen(quint8 bitrate)
    {
        channel.CloseCAN();
        ASSERT_EQ(channel.InitCAN(bitrate, 0, 0, 0), 0u);
    }
    // Connects within `waitMs` (the transmitter may still be starting); a box is a failure.
    bool connect(quint8 bitrate, int waitMs)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            RecordingPrompt prompt;
            quint32 status = 0;
            if (dmu->ConnectNode(kBitrateNode, status, &prompt)) {
                dmu->BitrateIndex = bitrate;
                return prompt.texts.isEmpty();
            }
            if (clock.elapsed() >= waitMs)
                return false;
        }
    }
    bool change(int connectWaitMs)
    {
        RecordingPrompt prompt;
        const NodeChangeOutcome outcome =
            DeviceSettingsProcedures(*dmu, prompt).changeNodeIdAndBitrate(kBitrateNode, kTo, kBitrateNode, kFrom);
        resetSent = outcome.result == NodeChangeOutcome::Reset;
        // The question before the change is the only box of a good run.
        if (!resetSent || prompt.texts.size() != 1)
            return false;
        reopen(kTo);
        return connect(kTo, connectWaitMs);
    }
    void powerCycle()
    {
        faulty.node->powerCycle(bus());
        bus().pump();
    }
    void expectAtNewRate()
    {
        powerCycle();
        EXPECT_EQ(faulty.node->bitrateIndex(), kTo);
        EXPECT_EQ(faulty.node->nodeId(), kBitrateNode);
    }
    // Found at the new rate, or at the old one where the change completes.
    void expectRecovers(int& foundAtOld)
    {
        faulty.cut->plugBack();
        faulty.abort->disarm();
        powerCycle();
        reopen(kTo);
        if (!connect(kTo, 20)) {
            ++foundAtOld;
            reopen(kFrom);
            ASSERT_TRUE(connect(kFrom, 20)) << "found at neither rate";
            EXPECT_TRUE(change(20)) << "the change does not complete after plugging back in";
        }
        expectAtNewRate();
    }

    campaign::FaultyTransmitter faulty;
    std::unique_ptr<tCANopenDMU> dmu;
    bool resetSent = false;
};

TEST_P(BitrateChangeCampaign, UnpluggedAfterEveryFrameOrAbortedAtEveryTransferIsReportedAndRecoverable)
{
    ASSERT_NO_FATAL_FAILURE(fresh());
    ASSERT_TRUE(change(20));
    const int frames = faulty.cut->frames, transfers = faulty.abort->transfers;
    expectAtNewRate();

    int cases = 0, failures = 0, foundAtOld = 0;
    auto one = [&](bool ok) {
        if (ok) {
            faulty.cut->plugBack();
            expectAtNewRate();
        } else {
            ++failures;
            expectRecovers(foundAtOld);
        }
        ++cases;
    };
    for (const int n : campaign::cutPoints(frames, frames)) {
        SCOPED_TRACE(testing::Message() << "unplugged after frame " << n << " of " << frames);
        ASSERT_NO_FATAL_FAILURE(fresh());
        faulty.cut->arm(n);
        if (n == 0)
            faulty.cut->unplug();
        const bool ok = change(20);
        EXPECT_FALSE(ok) << "a cut passed unnoticed";
        one(ok);
        if (HasFailure())
            return;
    }
    for (int n = 1; n <= transfers; ++n) {
        SCOPED_TRACE(testing::Message() << "abort at transfer " << n << " of " << transfers);
        ASSERT_NO_FATAL_FAILURE(fresh());
        faulty.abort->arm(n);
        const bool ok = change(20);
        // Before the reset an abort must fail the change; at the new rate, connecting again
        // (as for a transmitter still starting) may get past it, and then all must be done.
        if (faulty.abort->injected && !resetSent) {
            EXPECT_FALSE(ok) << "an aborted transfer passed unnoticed";
        }
        one(ok);
        if (HasFailure())
            return;
    }
    std::cout << "bitrate change " << GetParam().name << ": " << frames << " frames, " << transfers << " transfers, "
              << cases << " cases, " << failures << " reported as failure, " << foundAtOld
              << " found again at the old rate" << std::endl;
}

TEST_P(BitrateChangeCampaign, TimedBusChangeWaitsOutTheBootAndConnectsAtTheNewRate)
{
    bus().setDeterministic(false);
    ASSERT_NO_FATAL_FAILURE(fresh());
    // The boot takes a few hundred milliseconds; a second is the front end's patience.
    EXPECT_TRUE(change(1000));
    EXPECT_EQ(faulty.node->bitrateIndex(), kTo);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BitrateChangeCampaign, ::testing::Values(BitrateKind{"K5120", "5120"}, BitrateKind{"K6X", "K6X"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
