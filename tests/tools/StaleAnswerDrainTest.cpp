// Each exchange of the development tools and the search drops what waited before its request,
// also behind a read that failed: a stale answer there is never taken for the new one's.
#include "ScriptedDriver.h"

#include "tools/CustomerTest.h"
#include "tools/LayerSettingServices.h"
#include "tools/NodeSearch.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class NoRows : public NodeSearchListener {
public:
    bool progress(int, int) override { return true; }
    void found(const NodeSearchRow& row) override { ADD_FAILURE() << "node " << row.node << " listed"; }
    void identificationFailed(const NodeSearchRow& row, const QString&) override
    {
        ADD_FAILURE() << "node " << row.node << " identified";
    }
};

struct Case {
    const char* name;
    scripted::Read staleAnswer;
    // Runs the exchange; true when it took an answer.
    std::function<bool()> exchange;
};
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

const Case kCases[] = {
    {"CustomerTestPdo", scripted::frame(0x185, KCAN_MSGTYPE_STANDARD, {0x34, 0x12, 0x05, 0x80}),
     [] {
         quint32 value = 0;
         bool received = false;
         customertest::FetchPdo(5, 20, value, received);
         return received || value != 0;
     }},
    {"LssSelectiveSwitch", scripted::frame(lss::kSlaveId, KCAN_MSGTYPE_STANDARD, {lss::kSelectiveAnswer}),
     [] {
         const lss::SelectiveOutcome outcome = lss::switchSelective(lss::Identity{}, 20);
         return outcome.answered || outcome.wrongAnswer;
     }},
    {"NodeSearch", scripted::frame(0x585, KCAN_MSGTYPE_STANDARD, {0x43, 0x18, 0x10, 0x01, 0x47, 0, 0, 0}),
     [] {
         NodeSearchOptions options;
         options.first = 1;
         options.last = 9;
         options.timeoutMillis = 5;
         NoRows rows;
         runNodeSearch(options, rows);
         int toNode5 = 0;
         for (const KCanMsg& m : scripted::script().written)
             toNode5 += m.ID == 0x605;
         return toNode5 > 1; // more than the probe: node 5 was taken for one that answered
     }},
};

class StaleAnswerDrain : public ::testing::TestWithParam<Case> {
protected:
    void TearDown() override { scripted::unbind(); }
};

TEST_P(StaleAnswerDrain, FailedReadBeforeAStaleAnswerDoesNotLetItThrough)
{
    scripted::bind();
    scripted::script().reads = {scripted::failedRead(KCAN_ERR_ILLHW), GetParam().staleAnswer};
    EXPECT_FALSE(GetParam().exchange()) << "the stale answer was taken";
    EXPECT_TRUE(scripted::script().reads.empty()) << "the drain stopped at the failed read";
}

INSTANTIATE_TEST_SUITE_P(Drains, StaleAnswerDrain, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
