// The node search under the fault campaign: a healthy transmitter (node 3) and one behind
// the injectors (node 7) on the bus. A good search counts its frames (probes to the whole
// range, two answers, two identifications); then node 7 is unplugged after every frame, and
// every transfer to it is aborted in turn. Node 3 is always listed as in the good run; node 7
// is left out only when its answer to the probe never reached the wire; otherwise it is
// listed with what it really answered (a field it did not answer stays empty), and a row
// missing anything carries its error; never with made-up values. Plugged back in, a new
// search lists both as the good run did.
#include "BusFixture.h"
#include "FaultCampaign.h"
#include "NodeFactory.h"

#include "tools/NodeSearch.h"

#include <QElapsedTimer>

#include <iostream>
#include <map>
#include <memory>

namespace {

using campaign::RecordingPrompt;

constexpr int kHealthy = 3;
constexpr int kFaulty = 7;

struct Row {
    NodeSearchRow row;
    bool failed = false;
};

class CampaignRows : public NodeSearchListener {
public:
    bool progress(int, int) override { return true; }
    void found(const NodeSearchRow& row) override { add(row, false); }
    void identificationFailed(const NodeSearchRow& row, const QString&) override { add(row, true); }
    std::map<int, Row> rows;

private:
    void add(const NodeSearchRow& row, bool failed)
    {
        EXPECT_EQ(rows.count(row.node), 0u) << "node " << row.node << " listed twice";
        rows[row.node] = {row, failed};
    }
};

void expectSameRow(const NodeSearchRow& a, const NodeSearchRow& b)
{
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.range, b.range);
    EXPECT_EQ(a.serialNumber, b.serialNumber);
    EXPECT_EQ(a.productCode, b.productCode);
}

class NodeSearchCampaign : public BusFixture, public ::testing::WithParamInterface<const char*> {
protected:
    void fresh()
    {
        bus().detachAll();
        bus().clearLog();
        ksim::TransmitterConfig config;
        config.kind = "5120";
        config.nodeId = kHealthy;
        config.serialNumber = 3003;
        bus().attach(ksim::makeNode(config));
        config.kind = GetParam();
        config.nodeId = kFaulty;
        config.serialNumber = 7007;
        faulty = campaign::attachFaulty(bus(), config);
    }
    CampaignRows search(RecordingPrompt& prompt)
    {
        NodeSearchOptions options;
        options.timeoutMillis = 2;
        // The deterministic bus sends in no time; the search still allows the probes their wire
        // time, which is shortest at 1 Mbit/s.
        options.bitrateIndex = 0;
        options.prompt = &prompt;
        CampaignRows rows;
        QElapsedTimer clock;
        clock.start();
        const NodeSearchOutcome outcome = runNodeSearch(options, rows);
        // A hang guard, not a speed check: the wait for answers and two identifications of
        // some twenty reads, each at most one time-out.
        EXPECT_LT(clock.elapsed(), 3000);
        EXPECT_FALSE(outcome.stopped);
        EXPECT_EQ(outcome.refusedStatus, 0u);
        return rows;
    }
    // What a faulty run may show, and that a new search after plugging back in is complete.
    void check(const CampaignRows& rows, const RecordingPrompt&, int& reported)
    {
        ASSERT_EQ(rows.rows.count(kHealthy), 1u) << "the healthy node is missing";
        expectSameRow(rows.rows.at(kHealthy).row, good.at(kHealthy).row);
        EXPECT_FALSE(rows.rows.at(kHealthy).failed);
        for (const auto& [node, row] : rows.rows)
            EXPECT_TRUE(node == kHealthy || node == kFaulty) << "node " << node << " is not on the bus";
        const auto it = rows.rows.find(kFaulty);
        if (it == rows.rows.end()) {
            EXPECT_FALSE(answeredProbe()) << "a node that answered the probe is not listed";
            ++reported;
        } else {
            const NodeSearchRow& seen = it->second.row;
            const NodeSearchRow& want = good.at(kFaulty).row;
            // A node that answered only the probe is listed without a type, with its error.
            if (!seen.type.isEmpty() || !it->second.failed) {
                EXPECT_EQ(seen.type, want.type) << "identified as another type";
            }
            bool incomplete = seen.type.isEmpty();
            for (const auto& [got, expected] : {std::pair{seen.range, want.range},
                                                std::pair{seen.serialNumber, want.serialNumber},
                                                std::pair{seen.productCode, want.productCode}}) {
                if (got.isEmpty())
                    incomplete = true;
                else
                    EXPECT_EQ(got, expected) << "a field that was not answered shows a value";
            }
            if (incomplete || it->second.failed) {
                ++reported;
                EXPECT_TRUE(it->second.failed) << "an incomplete row without its error";
            }
        }
        faulty.cut->plugBack();
        faulty.abort->disarm();
        RecordingPrompt again;
        const CampaignRows after = search(again);
        ASSERT_EQ(after.rows.size(), 2u) << "not both nodes found after plugging back in";
        for (const int node : {kHealthy, kFaulty})
            expectSameRow(after.rows.at(node).row, good.at(node).row);
        EXPECT_TRUE(again.texts.isEmpty());
    }

    // The faulty node's answer to the probe (an upload answer of 0x1018/1) was on the wire.
    bool answeredProbe()
    {
        for (const auto& e : bus().log())
            if (!e.fromHost && e.frame.id == 0x580u + kFaulty && e.frame.data[1] == 0x18 && e.frame.data[2] == 0x10
                && e.frame.data[3] == 0x01)
                return true;
        return false;
    }

    campaign::FaultyTransmitter faulty;
    std::map<int, Row> good;
};

TEST_P(NodeSearchCampaign, UnpluggedAfterEveryFrameOrAbortedAtEveryTransferListsOnlyWhatAnswered)
{
    fresh();
    faulty.cut->arm(0);
    faulty.abort->arm(0);
    {
        RecordingPrompt prompt;
        good = search(prompt).rows;
        ASSERT_EQ(good.size(), 2u);
        ASSERT_FALSE(good.at(kFaulty).row.serialNumber.isEmpty());
        ASSERT_FALSE(good.at(kFaulty).row.range.isEmpty());
        EXPECT_EQ(prompt.errors, 0);
    }
    const int frames = faulty.cut->frames, transfers = faulty.abort->transfers;
    int cases = 0, reported = 0;
    for (const int n : campaign::cutPoints(frames, frames)) {
        SCOPED_TRACE(testing::Message() << "unplugged after frame " << n << " of " << frames);
        fresh();
        faulty.cut->arm(n);
        faulty.abort->arm(0);
        if (n == 0)
            faulty.cut->unplug();
        RecordingPrompt prompt;
        const CampaignRows rows = search(prompt);
        check(rows, prompt, reported);
        ++cases;
        if (HasFailure())
            return;
    }
    for (int n = 1; n <= transfers; ++n) {
        SCOPED_TRACE(testing::Message() << "abort at transfer " << n << " of " << transfers);
        fresh();
        faulty.cut->arm(0);
        faulty.abort->arm(n);
        RecordingPrompt prompt;
        const CampaignRows rows = search(prompt);
        check(rows, prompt, reported);
        ++cases;
        if (HasFailure())
            return;
    }
    std::cout << "node search " << GetParam() << ": " << frames << " frames, " << transfers << " transfers, " << cases
              << " cases, " << reported << " with the node left out or reported" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Kinds, NodeSearchCampaign, ::testing::Values("5120", "NA1X"),
                         [](const auto& info) { return std::string(info.param[0] == '5' ? "K" : "") + info.param; });

} // namespace
