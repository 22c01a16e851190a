// The simulated transmitters as LSS slaves (CiA 305), frame by frame on a private bus.
#include "SimBench.h"

namespace {

using ksim::CanFrame;

// Command specifier in byte 0 and value low byte first in bytes 1 to 4; lss(0x11, 9) gives 11 09
// 00 00 00 00 00 00.
CanFrame lss(uint8_t cs, uint32_t value = 0, uint8_t b5 = 0, uint8_t b6 = 0, uint8_t b7 = 0)
{
    return CanFrame::make(0x7E5, {cs, uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24),
                                  b5, b6, b7});
}

class LssSlave : public SimBench {
protected:
    std::shared_ptr<ksim::TransmitterNode> fresh(uint32_t serial)
    {
        // A 5120 without a node-ID, told apart from other fresh slaves only by its serial number.
        auto c = config("5120", ksim::kUnconfiguredNode);
        c.serialNumber = serial;
        return add(c);
    }
    // The answers on 0x7E4 to one request.
    std::vector<CanFrame> answers(const CanFrame& request)
    {
        std::vector<CanFrame> out;
        for (const CanFrame& f : send(request))
            if (f.id == 0x7E4)
                out.push_back(f);
        return out;
    }
    bool selectAndConfigure(uint32_t serial, uint8_t nodeId)
    {
        // Vendor, product, revision and serial go out on 0x40 to 0x43 to select one slave, then
        // 0x11 sets the ID; success is one answer with error code 0.
        const uint32_t parts[4] = {0x164, 5120, 0x00020000, serial};
        for (int i = 0; i < 4; ++i)
            send(lss(uint8_t(0x40 + i), parts[i]));
        const auto a = answers(lss(0x11, nodeId));
        return a.size() == 1 && a[0].data[0] == 0x11 && a[0].data[1] == 0;
    }
};

TEST_F(LssSlave, WithoutNodeIdItAnswersOnlyLss)
{
    auto node = fresh(77);
    EXPECT_EQ(node->nodeId(), ksim::kUnconfiguredNode);
    // 0x6FF is the SDO request ID of node 0x7F; with no node-ID the node must not answer it.
    EXPECT_TRUE(send(CanFrame::make(0x6FF, {0x40, 0x18, 0x10, 0x01, 0, 0, 0, 0})).empty()) << "no SDO at 0x6FF";
    EXPECT_TRUE(nmt(0x81, 0).empty()) << "no boot-up message without a node-ID";
    const auto a = answers(lss(0x4C));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].data[0], 0x50);
}

TEST_F(LssSlave, IdenticalAnswersOfSeveralSlavesAreOneFrame)
{
    for (uint32_t serial : {11u, 12u, 13u})
        fresh(serial);
    // bit check 0x80 resets Fastscan. In each step every matching slave answers, and their
    // identical frames must reach the host as one.
    EXPECT_EQ(answers(lss(0x51, 0, 0x80)).size(), 1u);
    EXPECT_EQ(answers(lss(0x4C)).size(), 1u);
    EXPECT_EQ(answers(lss(0x51, 0x164, 0, 0, 1)).size(), 1u);
    EXPECT_EQ(answers(lss(0x51, 5120, 0, 1, 2)).size(), 1u);
    EXPECT_EQ(answers(lss(0x51, 0x00020000, 0, 2, 3)).size(), 1u);
    // 11, 12 and 13 shifted right by 3 all give 1, so value 8 with bit check 3 matches all three,
    // and value 0 matches none.
    EXPECT_EQ(answers(lss(0x51, 8, 3, 3, 3)).size(), 1u) << "11, 12 and 13 all start with 8 in bits 31..3";
    EXPECT_TRUE(answers(lss(0x51, 0, 3, 3, 3)).empty());
}

TEST_F(LssSlave, FastscanSwitchesTheMatchingSlaveIntoConfiguration)
{
    auto a = fresh(11), b = fresh(12);
    ASSERT_EQ(answers(lss(0x51, 0, 0x80)).size(), 1u);
    const uint32_t parts[4] = {0x164, 5120, 0x00020000, 12};
    for (uint8_t sub = 0; sub < 4; ++sub)
        EXPECT_EQ(answers(lss(0x51, parts[sub], 0, sub, uint8_t((sub + 1) % 4))).size(), 1u) << int(sub);
    EXPECT_TRUE(b->lssConfigurationState());
    EXPECT_FALSE(a->lssConfigurationState());
    // In configuration state it takes no further part in Fastscan.
    send(lss(0x51, 0, 0x80));
    const auto inquired = answers(lss(0x5D));
    ASSERT_EQ(inquired.size(), 1u);
    EXPECT_EQ(inquired[0].data[1], 12);
}

TEST_F(LssSlave, IdentifyRemoteSlaveAnswersWithinTheRanges)
{
    fresh(500);
    struct Case {
        uint32_t revLow, revHigh, serialLow, serialHigh;
        bool answers;
    };
    // A slave answers only if its revision 0x00020000 and serial 500 both fall in the ranges; the
    // third case ends revisions at 0x0001FFFF and the fourth starts serials at 501.
    for (const Case& c : {Case{0, 0xFFFFFFFF, 0, 0xFFFFFFFF, true}, Case{0x00020000, 0x00020000, 500, 500, true},
                          Case{0, 0x0001FFFF, 0, 1000, false}, Case{0, 0xFFFFFFFF, 501, 1000, false}}) {
        send(lss(0x46, 0x164));
        send(lss(0x47, 5120));
        send(lss(0x48, c.revLow));
        send(lss(0x49, c.revHigh));
        send(lss(0x4A, c.serialLow));
        EXPECT_EQ(answers(lss(0x4B, c.serialHigh)).size(), c.answers ? 1u : 0u) << c.serialLow << ".." << c.serialHigh;
    }
}

TEST_F(LssSlave, ConfiguredNodeIdBecomesActiveAtResetAndSurvivesPowerOffOnlyWhenStored)
{
    auto node = add(config("5120", 5));
    const uint32_t serial = value(5, 0x1018, 4);
    ASSERT_TRUE(selectAndConfigure(serial, 9));
    // Node-ID 0 is refused with error code 1 and leaves the pending 9 in place.
    EXPECT_EQ(answers(lss(0x11, 0)).at(0).data[1], 1) << "node-ID 0 is out of range";
    EXPECT_EQ(answers(lss(0x5E)).at(0).data[1], 5) << "inquire gives the active node-ID";
    send(lss(0x04, 0));
    EXPECT_EQ(node->nodeId(), 5) << "a configured node keeps its node-ID until a reset";
    // The NMT reset of communication to node 5 makes the pending ID 9 active.
    nmt(0x82, 5);
    EXPECT_EQ(node->nodeId(), 9);
    node->powerCycle(bus);
    drain();
    EXPECT_EQ(node->nodeId(), 5) << "not stored";

    ASSERT_TRUE(selectAndConfigure(serial, 9));
    // 0x17 stores the pending ID; only after this does 9 survive a power cycle and travel in
    // persistentState.
    const auto stored = answers(lss(0x17));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].data[1], 0);
    node->powerCycle(bus);
    drain();
    EXPECT_EQ(node->nodeId(), 9);
    // The state file's blob carries it to the next run.
    auto next = std::make_shared<ksim::TransmitterNode>(config("5120", 5));
    ASSERT_TRUE(next->restoreState(node->persistentState()));
    EXPECT_EQ(next->nodeId(), 9);
}

TEST_F(LssSlave, NewSlaveStartsWithItsNodeIdWhenSwitchedBackToWaiting)
{
    auto node = fresh(31);
    // 0x04 with 1 switches every slave into configuration state, so the unconfigured one can take
    // ID 42.
    send(lss(0x04, 1));
    ASSERT_EQ(answers(lss(0x11, 42)).at(0).data[1], 0);
    // Going back to waiting starts the new node at once with a boot-up on 0x700 + 42, and it then
    // answers SDO at 42.
    const auto booted = send(lss(0x04, 0));
    EXPECT_EQ(node->nodeId(), 42);
    ASSERT_EQ(booted.size(), 1u);
    EXPECT_EQ(booted[0].id, 0x700u + 42);
    EXPECT_EQ(value(42, 0x1018, 4), 31u);
    EXPECT_TRUE(answers(lss(0x4C)).empty()) << "no longer without a node-ID";
    node->powerCycle(bus);
    drain();
    EXPECT_EQ(node->nodeId(), ksim::kUnconfiguredNode) << "never stored";
}

TEST_F(LssSlave, BitTimingIsConfiguredThenActivatedAfterTheDelay)
{
    auto node = add(config("5120", 5));
    send(lss(0x04, 1));
    // Byte 1 selects the table and byte 2 the index: 0x0400 is entry 4 of table 0, 0x0800 is entry
    // 8 and 0x0001 is table 1.
    EXPECT_EQ(answers(lss(0x13, 0x0800)).at(0).data[1], 1) << "table 0 has no entry 8 here";
    EXPECT_EQ(answers(lss(0x13, 0x0001)).at(0).data[1], 1) << "only table 0";
    EXPECT_EQ(answers(lss(0x13, 0x0400)).at(0).data[1], 0);
    EXPECT_EQ(node->bitrateIndex(), 3);
    // 0x15 activates the new timing after a 50 ms delay; drain lets that pass on the deterministic
    // bus, and the index moves from 3 to 4.
    send(lss(0x15, 50));
    drain();
    EXPECT_EQ(node->bitrateIndex(), 4);
}

} // namespace
