// The short transmitter procedures under the fault campaign: connect and identification,
// the node ID change of the device settings procedures (node ID, bitrate, reset), store
// and restore of the parameter set. For each, a good run counts its frames and transfers;
// then the transmitter is unplugged after every frame, and every transfer is aborted in turn.
// A run that reports success must have done what it claims (checked after a power cycle,
// since a reset is never confirmed); a failed run says so, and once the transmitter is back
// the same procedure completes.
#include "BusFixture.h"
#include "FaultCampaign.h"

#include "tools/DeviceSettings.h"
#include "tools/ParameterSet.h"
#include "transmitter/CANopenDMU.h"

#include <functional>
#include <iostream>
#include <memory>

namespace {

using campaign::AbortAtTransfer;
using campaign::WireCut;

constexpr quint8 kCampaignNode = 1;
constexpr quint8 kNewNode = 5;
constexpr quint16 kEventTimer = 250;

struct Bench {
    std::shared_ptr<ksim::TransmitterNode> node;
    std::shared_ptr<AbortAtTransfer> abort;
    std::shared_ptr<WireCut> cut;
    tCANopenDMU dmu;
};

struct Procedure {
    const char* name;
    // Set-up after connecting (not counted); the procedure itself; what a success must have left.
    std::function<void(Bench&)> prepare;
    std::function<bool(Bench&)> run;
    std::function<void(Bench&)> expectDone;
};
void PrintTo(const Procedure& p, std::ostream* os) { *os << p.name; }

bool connect(Bench& b)
{
    // A read that fails after the type is known is shown and the next one tried: a box is the failure.
    quint32 status = 0;
    tCANopenDMU fresh;
    fresh.SDOTimeout = b.dmu.SDOTimeout;
    campaign::RecordingPrompt prompt;
    if (!fresh.ConnectNode(kCampaignNode, status, &prompt))
        return false;
    if (!prompt.texts.isEmpty())
        return false;
    b.dmu.Type = fresh.Type;
    b.dmu.Version = fresh.Version;
    return fresh.Type == DmuType::K5120 && fresh.Version == QStringLiteral("02.00") && fresh.SerialNumber != 0;
}

bool changeNodeId(Bench& b)
{
    // As the device settings page runs it: node ID, bitrate (unchanged here), reset.
    campaign::RecordingPrompt prompt;
    const NodeChangeOutcome outcome = DeviceSettingsProcedures(b.dmu, prompt)
                                          .changeNodeIdAndBitrate(kNewNode, b.dmu.BitrateIndex, kCampaignNode, b.dmu.BitrateIndex);
    return outcome.result == NodeChangeOutcome::Reset;
}

bool parameterSet(Bench& b, bool store)
{
    return (store ? StoreParameterSet(b.dmu) : RestoreParameterSet(b.dmu)).succeeded();
}

void powerCycle(Bench& b)
{
    b.node->powerCycle(ksim::globalBus());
    ksim::globalBus().pump(); // the boot is an event on the bus
    ASSERT_EQ(b.node->nmtState(), ksim::NmtState::PreOperational);
}

std::optional<uint32_t> eventTimerAfterPowerCycle(Bench& b)
{
    powerCycle(b);
    return b.node->readObject(0x1800, 5);
}

class ProcedureCampaign : public BusFixture, public ::testing::WithParamInterface<Procedure> {
protected:
    std::unique_ptr<Bench> fresh()
    {
        bus().detachAll();
        bus().clearLog();
        auto b = std::make_unique<Bench>();
        ksim::TransmitterConfig config;
        config.kind = "5120";
        config.version = "02.00";
        config.nodeId = kCampaignNode;
        const campaign::FaultyTransmitter t = campaign::attachFaulty(bus(), config);
        b->node = t.node;
        b->abort = t.abort;
        b->cut = t.cut;
        b->dmu.SDOTimeout = 5;
        quint32 status = 0;
        EXPECT_TRUE(b->dmu.ConnectNode(kCampaignNode, status, nullptr));
        if (GetParam().prepare)
            GetParam().prepare(*b);
        b->cut->arm(0);
        b->abort->arm(0);
        return b;
    }
    void check(Bench& b, bool ok, int& failures)
    {
        b.cut->plugBack();
        b.abort->disarm();
        if (ok) {
            GetParam().expectDone(b);
            return;
        }
        ++failures;
        EXPECT_TRUE(GetParam().run(b)) << "not recoverable";
        GetParam().expectDone(b);
    }
};

TEST_P(ProcedureCampaign, UnpluggedAfterEveryFrameOrAbortedAtEveryTransfer)
{
    int frames = 0, transfers = 0;
    {
        auto good = fresh();
        ASSERT_TRUE(GetParam().run(*good));
        frames = good->cut->frames;
        transfers = good->abort->transfers;
        GetParam().expectDone(*good);
    }
    int failures = 0, cases = 0;
    for (const int n : campaign::cutPoints(frames, frames)) {
        SCOPED_TRACE(testing::Message() << "unplugged after frame " << n << " of " << frames);
        auto b = fresh();
        b->cut->arm(n);
        if (n == 0)
            b->cut->unplug();
        check(*b, GetParam().run(*b), failures);
        ++cases;
    }
    for (int n = 1; n <= transfers; ++n) {
        SCOPED_TRACE(testing::Message() << "abort at transfer " << n << " of " << transfers);
        auto b = fresh();
        b->abort->arm(n);
        const bool ok = GetParam().run(*b);
        EXPECT_FALSE(ok) << "an aborted transfer passed unnoticed";
        check(*b, ok, failures);
        ++cases;
    }
    std::cout << GetParam().name << ": " << frames << " frames, " << transfers << " transfers, " << cases << " cases, "
              << failures << " reported as failure" << std::endl;
}

const Procedure kProcedures[] = {
    {"Connect", nullptr, connect, [](Bench& b) { EXPECT_EQ(b.dmu.Type, DmuType::K5120); }},
    {"NodeIdChange", nullptr, changeNodeId,
     [](Bench& b) {
         powerCycle(b);
         EXPECT_EQ(b.node->nodeId(), kNewNode);
     }},
    {"Store",
     [](Bench& b) {
         quint32 returned = 0, status = 0;
         EXPECT_EQ(b.dmu.WriteEventTimer(kEventTimer, returned, status), 0);
     },
     [](Bench& b) { return parameterSet(b, true); },
     [](Bench& b) { EXPECT_EQ(eventTimerAfterPowerCycle(b), kEventTimer); }},
    {"Restore",
     [](Bench& b) {
         quint32 returned = 0, status = 0;
         EXPECT_EQ(b.dmu.WriteEventTimer(kEventTimer, returned, status), 0);
         EXPECT_TRUE(parameterSet(b, true));
     },
     [](Bench& b) { return parameterSet(b, false); },
     [](Bench& b) { EXPECT_NE(eventTimerAfterPowerCycle(b), kEventTimer); }},
};

INSTANTIATE_TEST_SUITE_P(Procedures, ProcedureCampaign, ::testing::ValuesIn(kProcedures),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
