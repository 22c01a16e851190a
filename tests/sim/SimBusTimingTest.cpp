// The timed bus model: frames contend for the wire and keep the order the model
// gives them, and what a frame causes counts from its arrival, however late the host
// calls again.
#include "SimBus.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

using ksim::CanFrame;

// Records when frames reached it and answers each request on 0x600 + node after `turnaround`.
class Echo : public ksim::SimNode {
public:
    Echo(int node, uint64_t turnaround) : m_node(node), m_turnaround(turnaround) {}
    void receive(const CanFrame& f, ksim::SimBus& bus) override
    {
        seen.push_back({f.id, bus.nowMicros()});
        if (f.id == 0x600u + uint32_t(m_node))
            bus.send(this, CanFrame::make(0x580 + m_node, {0x43, f.data[1], f.data[2], f.data[3]}), m_turnaround);
    }
    int bitrateIndex() const override { return 3; }
    struct Seen {
        uint32_t id;
        uint64_t at;
    };
    std::vector<Seen> seen;

private:
    int m_node;
    uint64_t m_turnaround;
};

class SimBusTiming : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(bus.open(0x011C), 0u); } // 250 kbit/s, timed
    std::vector<CanFrame> drain()
    {
        std::vector<CanFrame> frames;
        CanFrame f;
        while (bus.hostRead(f) == 0)
            frames.push_back(f);
        return frames;
    }
    ksim::SimBus bus;
};

TEST_F(SimBusTiming, FramesTakeTheWireOneAfterAnotherLowestIdentifierFirst)
{
    auto a = std::make_shared<Echo>(1, 300);
    auto b = std::make_shared<Echo>(2, 300);
    bus.attach(a);
    bus.attach(b);
    const CanFrame probe1 = CanFrame::make(0x601, {0x40, 0x18, 0x10, 0x01, 0, 0, 0, 0});
    const CanFrame probe2 = CanFrame::make(0x602, {0x40, 0x18, 0x10, 0x01, 0, 0, 0, 0});
    const CanFrame probe3 = CanFrame::make(0x603, {0x40, 0x18, 0x10, 0x01, 0, 0, 0, 0});
    bus.hostWrite(probe1);
    bus.hostWrite(probe2);
    bus.hostWrite(probe3);
    const uint64_t frame = ksim::frameTimeMicros(probe1, 3);
    std::this_thread::sleep_for(std::chrono::microseconds(6 * frame));
    drain();

    // The answers were ready while probe 2 and then node 1's answer held the wire, and
    // both beat probe 3 (0x603), which had waited longest.
    std::vector<uint32_t> order;
    for (const auto& e : bus.log())
        order.push_back(e.frame.id);
    EXPECT_EQ(order, (std::vector<uint32_t>{0x601, 0x602, 0x581, 0x582, 0x603}));
    const auto log = bus.log();
    for (size_t i = 1; i < log.size(); ++i)
        EXPECT_GE(log[i].timeMicros - log[i - 1].timeMicros, ksim::frameTimeMicros(log[i].frame, 3))
            << "frames overlap on the wire at " << i;
}

TEST_F(SimBusTiming, WhatAFrameCausesCountsFromItsArrivalNotFromTheHostsNextCall)
{
    auto node = std::make_shared<Echo>(1, 2000);
    bus.attach(node);
    bus.hostWrite(CanFrame::make(0x000, {0x81, 0x01}));
    bus.hostWrite(CanFrame::make(0x601, {0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0}));
    const uint64_t written = bus.nowMicros();
    std::this_thread::sleep_for(std::chrono::milliseconds(30)); // no call meanwhile
    const auto frames = drain();

    ASSERT_EQ(node->seen.size(), 2u);
    EXPECT_LT(node->seen[1].at - written, 2000u); // arrived on time, not 30 ms later
    ASSERT_EQ(bus.log().size(), 3u);
    EXPECT_EQ(bus.log()[2].timeMicros - node->seen[1].at, 2000 + ksim::frameTimeMicros(frames.at(0), 3));
}

TEST_F(SimBusTiming, ClosingDeliversWhatTheHostHadSent)
{
    auto node = std::make_shared<Echo>(1, 0);
    bus.attach(node);
    for (int i = 0; i < 3; ++i)
        bus.hostWrite(CanFrame::make(0x000, {0x81, 0x01}));
    bus.close();
    EXPECT_EQ(node->seen.size(), 3u);
    ASSERT_EQ(bus.open(0x031C), 0u); // 125 kbit/s: nothing of the old bitrate arrives late
    bus.advance(100000);
    EXPECT_EQ(node->seen.size(), 3u);
}

// Sends a high-priority frame back to back for ever: the adapter's frames never win the wire.
class Babbler : public ksim::SimNode, public std::enable_shared_from_this<Babbler> {
public:
    void start(ksim::SimBus& bus)
    {
        bus.send(this, CanFrame::make(0x080, {1, 2, 3, 4, 5, 6, 7, 8}));
        std::weak_ptr<Babbler> self = weak_from_this();
        bus.schedule(ksim::frameTimeMicros(CanFrame::make(0x080, {1, 2, 3, 4, 5, 6, 7, 8}), 3), [self, &bus] {
            if (auto node = self.lock())
                node->start(bus);
        });
    }
    void receive(const CanFrame&, ksim::SimBus&) override {}
    int bitrateIndex() const override { return 3; }
};

TEST_F(SimBusTiming, ClosingGivesUpOnAFrameThatNeverWinsTheWire)
{
    auto babbler = std::make_shared<Babbler>();
    bus.attach(babbler);
    // Started from an event, so its frames follow each other without a gap on the model's clock.
    bus.schedule(0, [&] { babbler->start(bus); });
    bus.hostWrite(CanFrame::make(0x601, {0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0}));
    bus.close(); // returns: it once waited for ever
    for (const auto& e : bus.log())
        EXPECT_NE(e.frame.id, 0x601u);
}

TEST_F(SimBusTiming, FrameLogKeepsTheLatestWindow)
{
    bus.setDeterministic(true);
    bus.setLogLimit(4);
    for (uint8_t i = 0; i < 10; ++i)
        bus.hostWrite(CanFrame::make(0x100, {i}));
    const auto log = bus.log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log.front().frame.data[0], 6);
    EXPECT_EQ(log.back().frame.data[0], 9);
    bus.setLogLimit(0);
    bus.hostWrite(CanFrame::make(0x100, {10}));
    EXPECT_TRUE(bus.log().empty());
}

} // namespace
