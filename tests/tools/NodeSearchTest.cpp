#include "BusFixture.h"
#include "FloodNode.h"
#include "NodeFactory.h"
#include "TransmitterNode.h"
#include "ScriptedDriver.h"
#include "SimDriver.h"

#include "common/Bitrates.h"
#include "tools/NodeSearch.h"

#include <QElapsedTimer>

#include <algorithm>

#include <set>

namespace {

// An adapter with a small transmit queue: refuses the first attempt at every probe,
// as a full queue does while the bus sends.
std::set<uint32_t> g_tried;
int g_refused = 0;
uint32_t smallQueueWrite(KCanMsg* msg)
{
    const bool probe = msg->DATA[0] == 0x40 && msg->DATA[1] == 0x18 && msg->DATA[2] == 0x10 && msg->DATA[3] == 0x01;
    if (probe && g_tried.insert(msg->ID).second) {
        ++g_refused;
        return KCAN_ERR_QXMTFULL;
    }
    return ksim_CAN_Write(msg);
}

class Rows : public NodeSearchListener {
public:
    bool progress(int, int) override { return true; }
    void found(const NodeSearchRow& row) override { nodes.push_back(row.node); }
    void identificationFailed(const NodeSearchRow& row, const QString&) override { nodes.push_back(-row.node); }
    std::vector<int> nodes;
};

class NodeSearchTest : public BusFixture {
protected:
    void attachTransmitter(int node)
    {
        ksim::TransmitterConfig config;
        config.kind = "5120";
        config.nodeId = node;
        bus().attach(ksim::makeNode(config));
    }
};

TEST_F(NodeSearchTest, ProbesRefusedByAFullTransmitQueueAreSentAgain)
{
    channel.CloseCAN();
    DriverBinding& binding = DriverBinding::instance();
    binding.release();
    DriverFunctions fn = builtinSimDriverFunctions();
    fn.write = smallQueueWrite;
    binding.registerBuiltin(QStringLiteral("smallqueue"), fn);
    DriverConfig config;
    config.usbLibrary = QStringLiteral("smallqueue");
    binding.setConfig(config);
    ASSERT_EQ(channel.InitCAN(3, 0, 0, 0), 0u);
    for (int node : {1, 64, 127})
        attachTransmitter(node);

    NodeSearchOptions options;
    options.timeoutMillis = 5;
    Rows rows;
    const NodeSearchOutcome outcome = runNodeSearch(options, rows);
    EXPECT_EQ(outcome.refusedStatus, 0u);
    EXPECT_FALSE(outcome.stopped);
    EXPECT_EQ(rows.nodes, (std::vector<int>{1, 64, 127}));
    EXPECT_GE(g_refused, 127); // every probe was refused once
}

TEST_F(NodeSearchTest, ProbeAnswersAreNotTakenFromOtherTraffic)
{
    // Answers on the right identifiers that answer something else, a second answer, a
    // remote frame: none makes node 9 a candidate, so no identification goes to it.
    class Chatter : public ksim::SimNode {
    public:
        void receive(const ksim::CanFrame& f, ksim::SimBus& bus) override
        {
            if (f.id != 0x601)
                return;
            bus.send(this, ksim::CanFrame::make(0x589, {0x43, 0x00, 0x10, 0x00, 1, 0, 0, 0})); // 0x1000/0
            bus.send(this, ksim::CanFrame::make(0x589, {0x43, 0x18, 0x10, 0x01}, 0x01));       // remote
            bus.send(this, ksim::CanFrame::make(0x589, {0x43, 0x18, 0x10, 0x01, 0x47, 0, 0, 0}, 0x02)); // extended
            bus.send(this, ksim::CanFrame::make(0x581, {0x43, 0x18, 0x10, 0x01, 0x47, 0, 0, 0})); // a second answer
        }
        int bitrateIndex() const override { return 3; }
    };
    attachTransmitter(1);
    bus().attach(std::make_shared<Chatter>());

    NodeSearchOptions options;
    options.first = 1;
    options.last = 9;
    options.timeoutMillis = 5;
    Rows rows;
    runNodeSearch(options, rows);
    EXPECT_EQ(rows.nodes, std::vector<int>{1});
    int toNine = 0;
    for (const auto& e : bus().log())
        toNine += e.fromHost && e.frame.id == 0x609;
    EXPECT_EQ(toNine, 1); // the probe only
}

TEST(NodeSearchFlood, ABusThatNeverFallsSilentEndsTheSearch)
{
    // Every read delivers a frame: of lower priority than the probes, or of higher priority,
    // which would keep every probe off a real wire.
    for (const quint32 id : {0x6F0u, 0x080u}) {
        SCOPED_TRACE(id);
        scripted::bind();
        scripted::script().flood = scripted::frame(id, KCAN_MSGTYPE_STANDARD, {1, 2, 3, 4, 5, 6, 7, 8}).msg;
        NodeSearchOptions options;
        options.timeoutMillis = 20;
        Rows rows;
        QElapsedTimer clock;
        clock.start();
        const NodeSearchOutcome outcome = runNodeSearch(options, rows);
        EXPECT_LT(clock.elapsed(), 5000) << "a hang guard";
        EXPECT_FALSE(outcome.stopped);
        EXPECT_TRUE(rows.nodes.empty());
        EXPECT_EQ(scripted::script().written.size(), 127u) << "the probes only";
        scripted::unbind();
    }
}

// On the timed bus, where probes queue up behind each other and behind the answers: a full bus
// at 250 kbit/s, and the first, a middle and the last node ID at the slow bitrates. The parallel
// search lists every node, as the one-by-one search does.
struct WireCase {
    const char* name;
    quint8 bitrateIndex;
    std::vector<int> nodes;
};
void PrintTo(const WireCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<int> allNodes()
{
    std::vector<int> nodes(127);
    for (int n = 1; n <= 127; ++n)
        nodes[size_t(n - 1)] = n;
    return nodes;
}

class NodeSearchOnTheWire : public NodeSearchTest, public ::testing::WithParamInterface<WireCase> {
protected:
    void SetUp() override
    {
        bitrateIndex = GetParam().bitrateIndex;
        NodeSearchTest::SetUp();
        bus().setDeterministic(false);
        for (int node : GetParam().nodes) {
            ksim::TransmitterConfig config;
            config.kind = "5120";
            config.nodeId = node;
            config.bitrateIndex = bitrateIndex;
            bus().attach(ksim::makeNode(config));
        }
    }
    std::vector<int> search(bool oneByOne)
    {
        NodeSearchOptions options;
        options.bitrateIndex = bitrateIndex;
        options.oneByOne = oneByOne;
        // Three round trips of the slowest transfer; one-by-one pays it for every absent node.
        const double roundTripMs =
            2.0 * kbitrate::maxFrameBits(8, false) * 1000.0 / kbitrate::kTable[bitrateIndex].bitsPerSecond;
        options.timeoutMillis = std::max(10, int(3 * roundTripMs));
        Rows rows;
        runNodeSearch(options, rows);
        return rows.nodes;
    }
};

TEST_P(NodeSearchOnTheWire, EveryNodeIsListedInParallelAsOneByOne)
{
    EXPECT_EQ(search(false), GetParam().nodes);
    EXPECT_EQ(search(true), GetParam().nodes);
}

INSTANTIATE_TEST_SUITE_P(Buses, NodeSearchOnTheWire,
                         ::testing::Values(WireCase{"FullBusAt250k", 3, allNodes()},
                                           WireCase{"FirstMiddleLastAt125k", 4, {1, 64, 127}},
                                           WireCase{"FirstMiddleLastAt50k", 6, {1, 64, 127}},
                                           WireCase{"FirstMiddleLastAt20k", 7, {1, 64, 127}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Timed bus, a search time-out of 100 ms: what a slow bitrate, foreign traffic or a slow node
// costs the search must not cost it a node.
class NodeSearchTimed : public NodeSearchTest {
protected:
    // An empty bus at `bitrate`, with time.
    void reopenAt(int bitrate)
    {
        channel.CloseCAN();
        bus().detachAll();
        bus().setDeterministic(true);
        bitrateIndex = quint8(bitrate);
        ASSERT_EQ(channel.InitCAN(bitrateIndex, 0, 0, 0), 0u);
        bus().setDeterministic(false);
    }
    void attachAt(int node, int bitrate, uint64_t answerDelayMicros = 0)
    {
        ksim::TransmitterConfig config;
        config.kind = "5120";
        config.nodeId = node;
        config.bitrateIndex = bitrate;
        auto transmitter = std::make_shared<ksim::TransmitterNode>(config);
        transmitter->setAnswerDelayMicros(answerDelayMicros);
        bus().attach(transmitter);
    }
    NodeSearchOptions options(int bitrate, int first = 1, int last = 127)
    {
        NodeSearchOptions o;
        o.bitrateIndex = bitrate;
        o.first = first;
        o.last = last;
        o.timeoutMillis = 100;
        return o;
    }
};

TEST_F(NodeSearchTimed, ABurstOfEitherFormatDelaysTheSearchButLosesNoNode)
{
    struct Case {
        const char* name;
        int bitrate;
        uint64_t burstMicros;
        ksim::CanFrame frame;
    };
    // 0x18FF0001 is J1939 traffic: its 11-bit base 0x63F beats the probes to nodes 64 and up.
    const Case cases[] = {
        {"29-bit, 250 ms at 250 kbit/s", 3, 250'000, ksim::CanFrame::make(0x18FF0001, {1, 2, 3, 4, 5, 6, 7, 8}, 0x02)},
        {"29-bit, 1 s at 20 kbit/s", 7, 1'000'000, ksim::CanFrame::make(0x18FF0001, {1, 2, 3, 4, 5, 6, 7, 8}, 0x02)},
        {"11-bit, 250 ms at 250 kbit/s", 3, 250'000, ksim::CanFrame::make(0x090, {1, 2, 3, 4, 5, 6, 7, 8})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reopenAt(c.bitrate);
        bus().setDeterministic(false);
        for (const int node : {1, 64, 127})
            attachAt(node, c.bitrate);
        auto burst = std::make_shared<FloodNode>(c.bitrate, 0, c.frame);
        bus().attach(burst);
        burst->stopAt(bus().nowMicros() + c.burstMicros);
        burst->start(bus());
        Rows rows;
        runNodeSearch(options(c.bitrate), rows);
        EXPECT_EQ(rows.nodes, (std::vector<int>{1, 64, 127}));
        EXPECT_GT(burst->sent, 10u);
    }
}

TEST_F(NodeSearchTimed, SlowNodesAtSlowBitratesAreListed)
{
    for (const int bitrate : {7, 6}) { // 20 and 50 kbit/s
        SCOPED_TRACE(bitrate);
        reopenAt(bitrate);
        bus().setDeterministic(false);
        attachAt(1, bitrate, 90'000);
        attachAt(2, bitrate, 95'000);
        attachAt(3, bitrate, 99'000);
        Rows rows;
        runNodeSearch(options(bitrate, 1, 3), rows);
        EXPECT_EQ(rows.nodes, (std::vector<int>{1, 2, 3})) << "negative: listed with an error";
    }
}

// The adapter fails after the first node was identified: the search ends with its status.
TEST_F(NodeSearchTest, AnAdapterLostWhileIdentifyingEndsTheSearch)
{
    for (const int node : {2, 5, 9})
        attachTransmitter(node);
    struct LoseAdapter : Rows {
        ksim::SimBus* bus = nullptr;
        void found(const NodeSearchRow& row) override
        {
            Rows::found(row);
            bus->setBusOff(true);
        }
    } rows;
    rows.bus = &bus();
    NodeSearchOptions options;
    options.timeoutMillis = 20;
    const NodeSearchOutcome outcome = runNodeSearch(options, rows);
    bus().setBusOff(false);
    EXPECT_NE(outcome.lostStatus, 0u);
    EXPECT_FALSE(SearchLostText(outcome.lostStatus).isEmpty());
    // The node whose identification met the failure is listed with its error; none after it.
    EXPECT_EQ(rows.nodes, (std::vector<int>{2, -5}));
}

} // namespace
