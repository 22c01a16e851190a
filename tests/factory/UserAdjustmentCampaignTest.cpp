// The reset of the user adjustment under the fault campaign, per kind of reset: N-A1 above
// 01.07 (window bytes), N-A1 01.07 and below (restore of the defaults with the communication
// parameters carried across), N-A1 V1, a coefficient type and K-6* (behind the memory code).
// Each procedure is short, so every cut point and every transfer is tried (the old N-A1: 6
// cut points spread evenly, since a cut after its restore waits out the store). A faulty run shows
// at least one box; plugged back in, a second reset shows none and leaves the memory as a good
// run does, operator's settings included, except where an old N-A1 lost the plug after its
// restore, had a write after it aborted, or had a read before it aborted (that parameter takes
// its table value, as the reset always runs to its end): then the transmitter no longer holds
// all that was carried (counted, not failed).
#include "CampaignFixture.h"
#include "FaultCampaign.h"

#include "factory/UserAdjustmentReset.h"
#include "transmitter/CANopenDMU.h"

#include <iostream>
#include <memory>
#include <vector>

namespace {

using campaign::AbortAtTransfer;
using campaign::RecordingPrompt;
using campaign::WireCut;

struct Kind {
    const char* name;
    const char* kind;
    const char* version;
    bool carries; // restore of the defaults with the communication parameters carried
    int cutLimit; // cut points tried; each one after the restore waits out the 1.5 s of the store
};
void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

constexpr quint16 kHeartbeat = 700;

class UserAdjustmentCampaign : public CampaignFixture, public ::testing::WithParamInterface<Kind> {
protected:
    void fresh()
    {
        ksim::TransmitterConfig config;
        config.kind = GetParam().kind;
        config.version = GetParam().version;
        config.nodeId = 6;
        config.source = "constant";
        ASSERT_NO_FATAL_FAILURE(startFresh(config, 2));
        quint32 status = 0;
        // A setting of the operator's that the reset must keep.
        quint32 data = kHeartbeat;
        ASSERT_EQ(dmu->SDOWrite(0x1017, 0, data, status, 0), 0);
        quint32 returned = 0;
        ASSERT_EQ(dmu->StoreParameters(returned, status), 0);
        // An operator's adjustment to undo.
        for (quint8 sub : {60, 64, 68, 81, 82, 118, 119, 122, 126, 187, 188, 191, 195, 196})
            node->setMemoryByte(0x20FF, sub, 0x5A);
        cut->arm(0);
        abort->arm(0);
    }
    std::vector<int> memory() const
    {
        std::vector<int> bytes;
        for (int sub = 0; sub < 256; ++sub)
            bytes.push_back(node->memoryByte(0x20FF, quint8(sub)).value_or(-1));
        return bytes;
    }
    std::optional<uint32_t> heartbeat() { return node->readObject(0x1017, 0); }
    // The faulty run said so; a second reset completes as a good one does.
    void check(const RecordingPrompt& prompt, bool restoreHandled, int& carriedLost)
    {
        EXPECT_FALSE(prompt.texts.isEmpty()) << "the fault passed without a box";
        cut->plugBack();
        abort->disarm();
        RecordingPrompt again;
        ResetUserAdjustment(*dmu, again);
        EXPECT_TRUE(again.texts.isEmpty()) << again.texts.join('|').toStdString();
        if (GetParam().carries && restoreHandled && (heartbeat() != kHeartbeat || memory() != good)) {
            ++carriedLost;
            return;
        }
        EXPECT_EQ(heartbeat(), kHeartbeat) << "the operator's heartbeat is lost";
        EXPECT_EQ(memory(), good) << "the memory differs from a good reset's";
    }

    std::vector<int> good;
};

// Sees the restore command go by, with the counts of the injectors at that moment.
class RestoreSeen : public ksim::SimNode {
public:
    RestoreSeen(std::shared_ptr<WireCut> cut, std::shared_ptr<AbortAtTransfer> abort)
        : m_cut(std::move(cut)), m_abort(std::move(abort))
    {
    }
    void receive(const ksim::CanFrame& f, ksim::SimBus&) override
    {
        if (f.id == 0x606 && f.len == 8 && f.data[1] == 0x11 && f.data[2] == 0x10) {
            frame = m_cut->frames;
            transfer = m_abort->transfers;
        }
    }
    int bitrateIndex() const override { return 3; }
    int frame = 0, transfer = 0;

private:
    std::shared_ptr<WireCut> m_cut;
    std::shared_ptr<AbortAtTransfer> m_abort;
};

TEST_P(UserAdjustmentCampaign, UnpluggedAfterEveryFrameOrAbortedAtEveryTransferShowsABoxAndASecondResetCompletes)
{
    ASSERT_NO_FATAL_FAILURE(fresh());
    {
        RecordingPrompt prompt;
        const std::vector<int> before = memory();
        ResetUserAdjustment(*dmu, prompt);
        EXPECT_TRUE(prompt.texts.isEmpty()) << prompt.texts.join('|').toStdString();
        good = memory();
        EXPECT_NE(good, before) << "the reset had nothing to do";
        EXPECT_EQ(heartbeat(), kHeartbeat);
    }
    const int frames = cut->frames, transfers = abort->transfers;
    int cases = 0, carriedLost = 0;
    for (const int n : campaign::cutPoints(frames, GetParam().cutLimit)) {
        SCOPED_TRACE(testing::Message() << "unplugged after frame " << n << " of " << frames);
        ASSERT_NO_FATAL_FAILURE(fresh());
        auto restore = std::make_shared<RestoreSeen>(cut, abort);
        bus().attach(restore);
        cut->arm(n);
        if (n == 0)
            cut->unplug();
        RecordingPrompt prompt;
        ResetUserAdjustment(*dmu, prompt);
        bus().detach(restore.get());
        // The transmitter handled the frames up to the n-th.
        check(prompt, restore->frame > 0 && restore->frame <= n, carriedLost);
        ++cases;
        if (HasFailure())
            return;
    }
    for (int n = 1; n <= transfers; ++n) {
        SCOPED_TRACE(testing::Message() << "abort at transfer " << n << " of " << transfers);
        ASSERT_NO_FATAL_FAILURE(fresh());
        auto restore = std::make_shared<RestoreSeen>(cut, abort);
        bus().attach(restore);
        abort->arm(n);
        RecordingPrompt prompt;
        ResetUserAdjustment(*dmu, prompt);
        bus().detach(restore.get());
        // An aborted restore changed nothing; an aborted read before it or write after it loses
        // what it carried.
        check(prompt, restore->transfer > 0 && restore->transfer != n, carriedLost);
        ++cases;
        if (HasFailure())
            return;
    }
    std::cout << "user adjustment reset " << GetParam().name << ": " << frames << " frames, " << transfers
              << " transfers, " << cases << " cases, " << carriedLost
              << " with carried parameters lost" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Kinds, UserAdjustmentCampaign,
                         ::testing::Values(Kind{"NA1X_0200", "NA1X", "02.00", false, 999},
                                           Kind{"NA1X_0107", "NA1X", "01.07", true, 6},
                                           Kind{"NA1XV1", "NA1XV1", "01.00", false, 999},
                                           Kind{"K5120", "5120", "02.00", false, 999},
                                           Kind{"K6X", "K6X", "02.00", false, 999}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
