// Giving new transmitters their node-IDs over LSS, on the deterministic and the timed simulator.
#include "BusFixture.h"
#include "TransmitterNode.h"

#include "tools/LssAssignment.h"

#include <algorithm>
#include <functional>
#include <set>

namespace {

using lss::AssignmentOptions;
using lss::AssignmentOutcome;
using lss::AssignmentRow;

// Listener handed to lss::assignNodeIds: it collects each reported row and lets tests stop the run
// or act on it through the two optional callbacks.
class Recorder : public lss::AssignmentListener {
public:
    // Returning false asks the assignment to stop; with no stopNow set it always goes on.
    bool progress(const QString&) override { return !stopNow || !stopNow(); }
    // Rows are stored by the index they report, and the vector grows to fit, so a row with a
    // higher index leaves any lower index not yet reported default-constructed.
    void row(int index, const AssignmentRow& r) override
    {
        if (index >= int(rows.size()))
            rows.resize(size_t(index) + 1);
        rows[size_t(index)] = r;
        if (onRow)
            onRow(index);
    }
    std::vector<AssignmentRow> rows;
    // Called on every progress report; the tests also use it as a hook to change the bus mid-run.
    std::function<bool()> stopNow;
    // Called after the row is stored, so the callback already sees it in rows.
    std::function<void(int)> onRow;
};

class LssAssignmentTest : public BusFixture {
protected:
    // Adds count unconfigured transmitters at the given bit rate index, even indexes of kind
    // "5120" and odd ones "NA2X".
    std::vector<std::shared_ptr<ksim::TransmitterNode>> addFresh(int count, int bitrate = 3)
    {
        std::vector<std::shared_ptr<ksim::TransmitterNode>> nodes;
        for (int i = 0; i < count; ++i) {
            ksim::TransmitterConfig c;
            c.kind = i % 2 ? "NA2X" : "5120";
            c.nodeId = ksim::kUnconfiguredNode;
            c.bitrateIndex = bitrate;
            // Serials for i = 0..3 are 7000000, 7000919, 7000838, 7000757, so Fastscan order
            // differs from attach order.
            c.serialNumber = 7000000u + uint32_t((i * 7919) % 1000); // not in bus order
            nodes.push_back(std::make_shared<ksim::TransmitterNode>(c));
            bus().attach(nodes.back());
        }
        return nodes;
    }
    // A transmitter that already has a node-ID, so assignment must skip that ID.
    std::shared_ptr<ksim::TransmitterNode> addConfigured(int nodeId)
    {
        ksim::TransmitterConfig c;
        c.kind = "5120";
        c.nodeId = nodeId;
        c.serialNumber = 5120000u + uint32_t(nodeId);
        auto t = std::make_shared<ksim::TransmitterNode>(c);
        bus().attach(t);
        return t;
    }
    // Short timeouts and windows keep the simulated runs fast; bitrateIndex is the fixture's,
    // which the timed fixture sets per parameter.
    AssignmentOptions options(int start, bool store)
    {
        AssignmentOptions o;
        o.startNodeId = start;
        o.store = store;
        o.bitrateIndex = bitrateIndex;
        o.sdoTimeoutMs = 50;
        o.scanWindowMs = 5;
        o.answerWindowMs = 200;
        o.bootWaitMs = 500; // the simulated transmitters start within 0.25 s
        return o;
    }
    // Every transmitter is at its old node-ID (none) or at the one its row gives, as the row says.
    static void expectRowsTellTheTruth(const std::vector<std::shared_ptr<ksim::TransmitterNode>>& nodes,
                                       const AssignmentOutcome& outcome)
    {
        for (const auto& n : nodes) {
            const auto row = std::find_if(outcome.rows.begin(), outcome.rows.end(), [&](const AssignmentRow& r) {
                return r.identity.serialNumber == n->config().serialNumber;
            });
            // A transmitter with no row, or whose row says it is not at its new ID, must still be
            // without a node-ID.
            const int expected = row == outcome.rows.end() || !row->atNewId() ? ksim::kUnconfiguredNode : row->newNodeId;
            // A non-negative lssPendingNodeId is taken over nodeId, so a transmitter is judged by
            // the ID it has been given over LSS even before that ID is in use.
            const int now = n->lssPendingNodeId() >= 0 ? n->lssPendingNodeId() : n->nodeId();
            EXPECT_EQ(now, expected) << n->config().serialNumber;
        }
    }
};

// With start 2 and IDs 2 and 4 taken, the three new ones get 3, 5 and 6 in Fastscan order.
TEST_F(LssAssignmentTest, GivesEachNewTransmitterTheNextFreeNodeIdStoresAndChecksIt)
{
    addConfigured(2);
    addConfigured(4);
    const auto fresh = addFresh(3);
    Recorder recorder;
    const AssignmentOutcome outcome = lss::assignNodeIds(options(2, true), recorder);
    ASSERT_TRUE(outcome.allWell()) << outcome.error.toStdString();
    ASSERT_EQ(outcome.rows.size(), 3u);
    // Lowest identity first (the N-A2's vendor 0x47 before 0x164); 2 and 4 answer on the bus.
    const uint32_t serials[3] = {7000919u, 7000000u, 7000838u};
    const int ids[3] = {3, 5, 6};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(outcome.rows[i].identity.serialNumber, serials[i]);
        EXPECT_EQ(outcome.rows[i].newNodeId, ids[i]);
        EXPECT_TRUE(outcome.rows[i].stored);
        EXPECT_TRUE(outcome.rows[i].verified);
        EXPECT_EQ(recorder.rows[i].text(), outcome.rows[i].text());
    }
    // Vendor 0x164, product code 5120 as 0x1400, revision, and serial 7000000 as 0x006ACFC0, then
    // the new ID and what became of it.
    EXPECT_EQ(outcome.rows[1].text(),
              QStringLiteral("0x00000164 0x00001400 0x00020000 0x006ACFC0 -> 5, stored, answers at 5"));
    // A power cycle keeps only what was stored; advance(0) lets the bus deliver what is already
    // queued before the check.
    for (const auto& n : fresh) {
        n->powerCycle(bus());
        bus().advance(0);
    }
    expectRowsTellTheTruth(fresh, outcome);
    Recorder again;
    // All now have stored IDs, so a second run from 1 finds nobody to assign.
    EXPECT_TRUE(lss::assignNodeIds(options(1, true), again).rows.empty()) << "none is left without a node-ID";
}

TEST_F(LssAssignmentTest, StopLeavesEachAtItsOldOrNewNodeId)
{
    const auto fresh = addFresh(4);
    Recorder recorder;
    // Stops the run once two rows are in, leaving the other two unassigned.
    recorder.stopNow = [&] { return recorder.rows.size() >= 2; };
    const AssignmentOutcome outcome = lss::assignNodeIds(options(10, false), recorder);
    EXPECT_TRUE(outcome.stopped);
    ASSERT_EQ(outcome.rows.size(), 2u);
    // Start 10, so the second row gets 11.
    EXPECT_EQ(outcome.rows[1].newNodeId, 11);
    // store is false, so the row says the ID lasts only until power-off.
    EXPECT_TRUE(outcome.rows[1].text().endsWith(QStringLiteral(" -> 11, not stored (kept until power-off)")))
        << outcome.rows[1].text().toStdString();
    expectRowsTellTheTruth(fresh, outcome);
}

TEST_F(LssAssignmentTest, OneThatDisappearsIsListedWithItsErrorAndTheOthersGoOn)
{
    const auto fresh = addFresh(3);
    Recorder recorder;
    // The first one found (the N-A2) is unplugged right after its Fastscan.
    recorder.stopNow = [&] {
        // Before any row, the first transmitter to reach configuration state is the N-A2 at
        // fresh[1]; it is unplugged then, so the request that follows Fastscan gets no answer.
        if (recorder.rows.empty() && fresh[1]->lssConfigurationState())
            fresh[1]->setUnplugged(true);
        return false;
    };
    const AssignmentOutcome outcome = lss::assignNodeIds(options(1, true), recorder);
    ASSERT_EQ(outcome.rows.size(), 3u);
    // The failed transmitter keeps no ID, yet the error shows ID 1 was tried, and the next two get
    // 2 and 3.
    EXPECT_FALSE(outcome.rows[0].atNewId());
    EXPECT_EQ(outcome.rows[0].error, QStringLiteral("no transmitter in configuration state answers the LSS request 0x11; "
                                                    "does not answer at node ID 1 after a reset either"));
    EXPECT_TRUE(outcome.rows[0].text().contains(" -> unchanged (still without node ID): ")) << outcome.rows[0].text().toStdString();
    EXPECT_EQ(outcome.rows[1].newNodeId, 2);
    EXPECT_EQ(outcome.rows[2].newNodeId, 3);
    EXPECT_TRUE(outcome.rows[1].verified && outcome.rows[2].verified);
    EXPECT_FALSE(outcome.allWell());
    expectRowsTellTheTruth(fresh, outcome);
}

TEST_F(LssAssignmentTest, ClosedBusEndsItWithEveryRowTrue)
{
    const auto fresh = addFresh(3);
    Recorder recorder;
    // Closing the channel right after the first row means every later request fails to be written.
    recorder.onRow = [&](int index) {
        if (index == 0)
            channel.CloseCAN();
    };
    const AssignmentOutcome outcome = lss::assignNodeIds(options(1, true), recorder);
    EXPECT_FALSE(outcome.error.isEmpty());
    EXPECT_FALSE(outcome.stopped);
    // Only the first row exists; it carries ID 1 but is not verified, and the run ends with an
    // error rather than as stopped.
    ASSERT_EQ(outcome.rows.size(), 1u);
    EXPECT_EQ(outcome.rows[0].newNodeId, 1);
    EXPECT_FALSE(outcome.rows[0].verified);
    expectRowsTellTheTruth(fresh, outcome);
}

TEST_F(LssAssignmentTest, ScanListsEveryNewTransmitterAndLeavesThemWaiting)
{
    addConfigured(1);
    const auto fresh = addFresh(3);
    lss::Master master(bitrateIndex, 200, 5);
    // Lists every transmitter without a node-ID; the one configured at 1 is not among them.
    const lss::ScanOutcome scan = lss::scanNonConfigured(master);
    EXPECT_TRUE(scan.error.isEmpty()) << scan.error.toStdString();
    ASSERT_EQ(scan.found.size(), 3u);
    // Lowest identity first: the N-A2's vendor 0x47, then the two K5120 by serial number.
    EXPECT_EQ(scan.found[0].vendorId, 0x47u);
    EXPECT_EQ(scan.found[1].serialNumber, 7000000u);
    EXPECT_EQ(scan.found[2].serialNumber, 7000838u);
    // After the scan none is left in configuration state.
    for (const auto& n : fresh)
        EXPECT_FALSE(n->lssConfigurationState());
}

TEST_F(LssAssignmentTest, SetNodeIdByIdentity)
{
    const auto fresh = addFresh(2);
    lss::Master master(bitrateIndex, 200, 5);
    // Matches fresh[0], a K5120; the other must keep no node-ID.
    const lss::Identity target{0x164, 5120, 0x00020000, fresh[0]->config().serialNumber};
    const AssignmentRow row = lss::setNodeIdByIdentity(master, target, 33, true);
    EXPECT_TRUE(row.error.isEmpty()) << row.error.toStdString();
    EXPECT_TRUE(row.stored);
    EXPECT_EQ(fresh[0]->nodeId(), 33);
    EXPECT_EQ(fresh[1]->nodeId(), ksim::kUnconfiguredNode);
    // An identity that no transmitter has gets no answer, so no ID is set.
    const AssignmentRow missing = lss::setNodeIdByIdentity(master, {1, 2, 3, 4}, 34, false);
    EXPECT_FALSE(missing.atNewId());
    EXPECT_EQ(missing.error, QStringLiteral("no transmitter with this identity answers"));
}

// The whole procedure on the timed simulator, where the slaves answer Fastscan together and the
// windows count from the wire.
struct TimedCase {
    int bitrateIndex;
    int transmitters;
};

class LssAssignmentTimed : public LssAssignmentTest, public ::testing::WithParamInterface<TimedCase> {
protected:
    void SetUp() override
    {
        // Set before the base SetUp runs, so that setup already sees this case's bit rate index.
        bitrateIndex = quint8(GetParam().bitrateIndex);
        LssAssignmentTest::SetUp();
        // The timed bus lets slaves answer Fastscan at the same time and counts windows from the
        // wire.
        bus().setDeterministic(false);
    }
};

TEST_P(LssAssignmentTimed, AssignsEveryOne)
{
    const TimedCase c = GetParam();
    const auto fresh = addFresh(c.transmitters, c.bitrateIndex);
    Recorder recorder;
    AssignmentOptions o = options(1, true);
    // Known vendor and product shorten each Fastscan; one run per kind.
    o.vendorId = 0x164;
    o.productCode = 5120;
    const AssignmentOutcome first = lss::assignNodeIds(o, recorder);
    o.vendorId = 0x47;
    o.productCode = 1002;
    const AssignmentOutcome second = lss::assignNodeIds(o, recorder);
    ASSERT_TRUE(first.allWell()) << first.error.toStdString();
    ASSERT_TRUE(second.allWell()) << second.error.toStdString();
    // Even indexes are K5120, so 16 transmitters give 8 in the first run and one gives 1.
    EXPECT_EQ(first.rows.size(), size_t((c.transmitters + 1) / 2));
    EXPECT_EQ(first.rows.size() + second.rows.size(), size_t(c.transmitters));
    AssignmentOutcome all = first;
    all.rows.insert(all.rows.end(), second.rows.begin(), second.rows.end());
    std::set<int> ids;
    for (const AssignmentRow& r : all.rows) {
        EXPECT_TRUE(r.verified) << r.text().toStdString();
        ids.insert(r.newNodeId);
    }
    // IDs are distinct and the highest equals the count, so the two runs together gave exactly
    // 1..n.
    EXPECT_EQ(ids.size(), size_t(c.transmitters));
    EXPECT_EQ(*ids.rbegin(), c.transmitters);
    expectRowsTellTheTruth(fresh, all);
}

INSTANTIATE_TEST_SUITE_P(Buses, LssAssignmentTimed,
                         ::testing::Values(TimedCase{3, 1}, TimedCase{3, 16}, TimedCase{7, 1}, TimedCase{7, 16}),
                         [](const auto& info) {
                             // Index 3 runs at 250 kbit/s and 7 at 20 kbit/s; names read e.g.
                             // At20kWith16.
                             return std::string(info.param.bitrateIndex == 3 ? "At250k" : "At20k") + "With"
                                    + std::to_string(info.param.transmitters);
                         });

} // namespace
