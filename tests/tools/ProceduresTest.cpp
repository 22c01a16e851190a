// The operator procedures shared by the pages and kestrel-cli: every frame in order, the
// boxes they show, and what they report.
#include "BusFixture.h"
#include "ScriptedNode.h"
#include "ScriptedPrompt.h"

#include "app/CaptionTexts.h"
#include "common/KestrelError.h"
#include "tools/Adjustment.h"
#include "tools/DeviceSettings.h"
#include "tools/LimitCounters.h"
#include "tools/ParameterSet.h"
#include "transmitter/CANopenDMU.h"

#include <functional>
#include <memory>

namespace {

using Answer = UserPrompt::Answer;
using Kind = UserPrompt::Kind;

// Every scripted request is addressed to this node ID, dmu talks to it, and reset() frames name
// it.
constexpr quint8 kNode = 5;

// Packs up to four characters into one value with the first character in the lowest byte, stopping
// at a NUL; for example "ab" gives 0x61 | 0x62 << 8 = 0x00006261, with the upper bytes left zero.
quint32 chars4(const char* s)
{
    quint32 v = 0;
    for (int i = 0; i < 4 && s[i]; ++i)
        v |= quint32(quint8(s[i])) << (8 * i);
    return v;
}

// Each test queues the requests a procedure must send, in order, on a ScriptedNode, and queues the
// answers to its boxes on the prompt. It then runs the procedure and compares its result and the
// box texts.
class ProceduresTest : public BusFixture {
protected:
    void SetUp() override
    {
        BusFixture::SetUp();
        // The scripted node is built with the fixture's bitrateIndex and attached to the bus
        // before dmu is aimed at kNode.
        node = std::make_shared<ScriptedNode>(bitrateIndex);
        bus().attach(node);
        dmu.NodeID = kNode;
        // A short SDO timeout, so that a request the node ignores fails fast; the silent-node case
        // of NewNodeIdMustAnswerAfterTheReset depends on it.
        dmu.SDOTimeout = 20;
    }
    void TearDown() override
    {
        // A procedure that stops early leaves queued requests behind, and this check makes the
        // test fail for it.
        EXPECT_TRUE(node->allConsumed()) << node->remaining() << " expected requests never came";
        BusFixture::TearDown();
    }

public: // the scripts of a table case use them too
    // Expects a download to kNode with this command byte and value; confirm is the value carried
    // back in the answer, which ParameterSetCountsAValueInTheConfirmationAsFailure sets to 7.
    void down(quint16 index, quint8 sub, quint8 cmd, quint32 value, quint32 confirm = 0)
    {
        node->expectDownload(kNode, index, sub, cmd, value, confirm);
    }
    // The download is answered with command byte 0x80 and abort code 0x06090030; the tests then
    // expect that code in the error text or as a failure.
    void downAbort(quint16 index, quint8 sub, quint8 cmd, quint32 value)
    {
        node->expectDownload(kNode, index, sub, cmd, value, 0x06090030, 0x80);
    }
    // Expects an upload of subindex 0, answered with command byte 0x43 and the given four-byte
    // value.
    void up(quint16 index, quint32 value) { node->expectUpload(kNode, index, 0, 0x43, value); }
    // Frame with COB-ID 0, command 0x81 and kNode: the NMT reset that each procedure must end
    // with.
    void reset() { node->expect(ksim::CanFrame::make(0, {0x81, kNode})); }
    // A K-6* write is wrapped: the access code goes into 0x2200, then the one-byte write (0x2F),
    // then 0 goes into 0x2200.
    void k6Code(const char* code, quint16 index, quint8 sub, quint32 value)
    {
        down(0x2200, 0, 0x23, chars4(code));
        down(index, sub, 0x2F, value);
        down(0x2200, 0, 0x23, 0);
    }
    // Box texts in the order they were shown, so the tests check the sequence and not just which
    // texts appeared.
    std::vector<QString> texts() const
    {
        std::vector<QString> t;
        for (const auto& box : prompt.boxes())
            t.push_back(box.text);
        return t;
    }

    std::shared_ptr<ScriptedNode> node;
    tCANopenDMU dmu;
    ScriptedPrompt prompt;
};

// On a K-6*, each of the two writes is wrapped in the KCFG code, then the parameter set is stored
// and the node reset; one OK answers box 141.
TEST_F(ProceduresTest, K6NodeIdAndBitrateChangeStoresAndResets)
{
    dmu.Type = DmuType::K6X;
    k6Code("KCFG", 0x2320, 0, 9);
    k6Code("KCFG", 0x2321, 0, 4);
    down(0x1010, 1, 0x23, chars4("save"));
    reset();
    prompt.answerOk();
    // Arguments are new node ID 9, new bitrate 4, current node ID 5, current bitrate 3.
    const NodeChangeOutcome outcome = DeviceSettingsProcedures(dmu, prompt).changeNodeIdAndBitrate(9, 4, 5, 3);
    EXPECT_EQ(outcome.result, NodeChangeOutcome::Reset);
    EXPECT_TRUE(outcome.nodeIdWritten);
    EXPECT_EQ(texts(), std::vector<QString>{tr_id(141)});
}

TEST_F(ProceduresTest, NodeChangeStopsAtTheFirstRefusedWrite)
{
    struct Case {
        const char* name;
        bool nodeIdRefused;
    };
    // Both cases share the fixture's node, so the first case's script must be fully consumed
    // before the second case's script is queued.
    for (const Case& tc : {Case{"node ID refused", true}, Case{"bitrate refused", false}}) {
        SCOPED_TRACE(tc.name);
        prompt.clear();
        dmu.Type = DmuType::K5120;
        if (tc.nodeIdRefused) {
            downAbort(0x2320, 0, 0x22, 9);
        } else {
            down(0x2320, 0, 0x22, 9);
            downAbort(0x2321, 0, 0x22, 4);
        }
        // Two OKs, one for the 141 box and one for the error box that follows the refused write.
        prompt.answerOk(2);
        const NodeChangeOutcome outcome = DeviceSettingsProcedures(dmu, prompt).changeNodeIdAndBitrate(9, 4, 5, 3);
        EXPECT_EQ(outcome.result, NodeChangeOutcome::Failed);
        EXPECT_EQ(outcome.nodeIdWritten, !tc.nodeIdRefused);
        EXPECT_EQ(texts(), (std::vector<QString>{tr_id(141), tr_id(142)}));
        ASSERT_EQ(prompt.boxes().size(), 2u);
        EXPECT_EQ(prompt.boxes()[1].kind, Kind::Error);
    }
}

// Each type first writes its own access step, then reads back the counter at the index
// limitCounterInfo gives for it, then resets; a read-back of 0 is returned and no box is shown.
TEST_F(ProceduresTest, LimitCounterResetPerTypeAndCounter)
{
    struct Case {
        const char* name;
        DmuType type;
        LimitCounter counter;
        std::function<void(ProceduresTest&)> script;
    };
    const Case cases[] = {
        {"N-A1 behind the calibration code", DmuType::NA1X, LimitCounter::OverTemperature,
         [](ProceduresTest& t) {
             t.down(0x2200, 0, 0x22, chars4("KCAL"));
             t.down(0x2208, 0, 0x22, 0);
         }},
        {"K-6* through its memory byte", DmuType::K6X, LimitCounter::UnderTemperature,
         [](ProceduresTest& t) { t.k6Code("KMEM", 0x20FF, 25, 0); }},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        dmu.Type = tc.type;
        tc.script(*this);
        up(limitCounterInfo(tc.counter).index, 0);
        reset();
        EXPECT_EQ(LimitCounterProcedures(dmu, prompt).reset(tc.counter), std::optional<quint32>(0));
        EXPECT_TRUE(prompt.boxes().empty());
    }
}

TEST_F(ProceduresTest, LimitCounterResetResetsTheNodeAfterAFailureOrAnError)
{
    dmu.Type = DmuType::NA1X;
    down(0x2200, 0, 0x22, chars4("KCAL"));
    // The counter write is aborted, yet a reset is still expected, and the single box is dmu's
    // error text for that abort.
    downAbort(0x2207, 0, 0x22, 0);
    reset();
    prompt.answerOk();
    EXPECT_EQ(LimitCounterProcedures(dmu, prompt).reset(LimitCounter::UnderPressure), std::nullopt);
    EXPECT_EQ(texts(), std::vector<QString>{dmu.ErrorText(1, 0x06090030, 0)});

    // A type without the counters raises; the node is reset all the same.
    dmu.Type = DmuType::NoDMU;
    // The reset is queued before the call, because the node is reset before the exception leaves
    // reset().
    reset();
    EXPECT_THROW(LimitCounterProcedures(dmu, prompt).reset(LimitCounter::OverPressure), eKestrel);
}

// 0.5 bar with three decimals is written as 500 to 0x9124 subindex 1; it is reported only if the
// store question is answered Yes and the read-back after the reset finds 500.
TEST_F(ProceduresTest, ZeroOffsetIsReportedOnlyWhenStoredAndReadBackAfterTheReset)
{
    dmu.Type = DmuType::NA1X;
    dmu.DecimalDigits = 3;
    dmu.UnitIndex = 1;
    dmu.RangeEndBar = 10.0; // three decimals in bar
    struct Case {
        const char* name;
        Answer store;
        std::optional<quint32> held; // what the read-back after the reset finds
        bool reported;
        std::vector<QString> boxes;
    };
    const Case cases[] = {
        {"stored and held", Answer::Yes, 500, true, {tr_id(151)}},
        {"discarded by the reset", Answer::Cancel, std::nullopt, false, {tr_id(151)}},
        {"stored, but the transmitter kept another value", Answer::Yes, 400, false,
         {tr_id(151), "The transmitter holds a zero offset of 0.400 bar, not 0.500 bar!"}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        prompt.clear();
        down(0x2200, 0, 0x22, chars4("KCAL"));
        down(0x9124, 1, 0x22, 500);
        if (tc.store == Answer::Yes)
            down(0x1010, 1, 0x22, chars4("save"));
        reset();
        // In the Cancel case no read-back is queued, so the procedure must not read the offset
        // back after a discarded store.
        if (tc.held)
            node->expectUpload(kNode, 0x9124, 1, 0x43, *tc.held);
        prompt.answer(tc.store);
        // A mismatch adds a second box, which needs its own OK after the answer to the store
        // question.
        if (tc.boxes.size() > 1)
            prompt.answerOk();
        EXPECT_EQ(AdjustmentProcedures(dmu, prompt).writeZeroOffset(0.5), tc.reported);
        EXPECT_EQ(texts(), tc.boxes);
    }
    // A refused access code writes nothing more.
    prompt.clear();
    // Only the access-code download is expected, so any later write would be an unexpected
    // request.
    node->expectDownload(kNode, 0x2200, 0, 0x22, chars4("KCAL"), 0x06090030, 0x80);
    prompt.answerOk();
    EXPECT_FALSE(AdjustmentProcedures(dmu, prompt).writeZeroOffset(0.5));
    EXPECT_EQ(texts(), std::vector<QString>{tr_id(120)});
}

TEST_F(ProceduresTest, ScalingPointsAndCompletion)
{
    dmu.Type = DmuType::K5120; // no access code, no stored next date
    dmu.DecimalDigits = 2;
    dmu.UnitIndex = 1;
    // The value is 1.0 bar times 10^2 as a float; point 1 goes to 0x6121 subindex 1, point 2 to
    // 0x6123.
    const quint32 hundred = 0x42C80000; // 100.0f: 1 bar with two digits
    down(0x6121, 1, 0x22, hundred);
    EXPECT_TRUE(AdjustmentProcedures(dmu, prompt).writeScalingPoint(1, 1.0));
    downAbort(0x6123, 1, 0x22, hundred);
    prompt.answerOk();
    EXPECT_FALSE(AdjustmentProcedures(dmu, prompt).writeScalingPoint(2, 1.0));
    EXPECT_EQ(texts(), std::vector<QString>{tr_id(122)});

    // The store is reported only when both points read back after the reset are the ones the
    // transmitter held before it.
    dmu.RangeEndBar = 16.0;
    const quint32 twelve = 0x44960000; // 1200.0f: 12 bar
    // The second point reads back as 12 bar the first time and as 1 bar the second time, so only
    // the first run counts the store as held.
    for (const quint32 heldSecond : {twelve, hundred}) {
        SCOPED_TRACE(heldSecond == twelve ? "held" : "second point not kept");
        prompt.clear();
        down(0x2201, 0, 0x22, 24); // year - 2000, month, day
        down(0x2202, 0, 0x22, 3);
        down(0x2203, 0, 0x22, 15);
        down(0x1010, 1, 0x22, chars4("save"));
        reset();
        node->expectUpload(kNode, 0x6121, 1, 0x43, hundred);
        node->expectUpload(kNode, 0x6123, 1, 0x43, heldSecond);
        prompt.answerOk(2);
        const bool held = heldSecond == twelve;
        EXPECT_EQ(AdjustmentProcedures(dmu, prompt).completeScaling(QDate(2024, 3, 15), QDate(2025, 3, 15), 1.0, 12.0),
                  held);
        const std::vector<QString> boxes =
            held ? std::vector<QString>{tr_id(123)}
                 : std::vector<QString>{tr_id(123), "After the reset the transmitter holds 1.000 bar as calibration "
                                                    "point 2, not 12.000 bar as before it: the store did not take!"};
        EXPECT_EQ(texts(), boxes);
    }
}

// After the reset the procedure probes the new node ID 9 with an upload of 0x1000; in the silent
// case the node drops every request on 0x609, and one extra box follows.
TEST_F(ProceduresTest, NewNodeIdMustAnswerAfterTheReset)
{
    dmu.Type = DmuType::K5120;
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "answers at 9" : "stays silent");
        prompt.clear();
        down(0x2320, 0, 0x22, 9);
        down(0x2321, 0, 0x22, 3);
        reset();
        if (answers)
            node->expectUpload(9, 0x1000, 0, 0x43, 0x00040194);
        else
            node->ignoreId(0x609); // asked again and again while it may still boot
        prompt.answerOk(answers ? 1 : 2);
        const NodeChangeOutcome outcome = DeviceSettingsProcedures(dmu, prompt).changeNodeIdAndBitrate(9, 3, 5, 3);
        EXPECT_EQ(outcome.result, NodeChangeOutcome::Reset);
        EXPECT_EQ(outcome.answered, std::optional<bool>(answers));
        EXPECT_EQ(dmu.NodeID, kNode) << "the object still talks to the node it was given";
        const std::vector<QString> boxes =
            answers ? std::vector<QString>{tr_id(141)}
                    : std::vector<QString>{tr_id(141), "The transmitter does not answer at node ID 9 and bitrate 3 "
                                                       "after the reset!"};
        EXPECT_EQ(texts(), boxes);
    }
}

// A plain confirmation gives text 146; a confirmation carrying 7 fails with text 147; an aborted
// restore gives result 1 and text 149.
TEST_F(ProceduresTest, ParameterSetCountsAValueInTheConfirmationAsFailure)
{
    dmu.Type = DmuType::K5120;
    down(0x1010, 1, 0x22, chars4("save"));
    EXPECT_EQ(StoreParameterSet(dmu).textId, 146);
    down(0x1010, 1, 0x22, chars4("save"), 7);
    const ParameterSetOutcome stored = StoreParameterSet(dmu);
    EXPECT_FALSE(stored.succeeded());
    EXPECT_EQ(stored.textId, 147);
    downAbort(0x1011, 1, 0x22, chars4("load"));
    const ParameterSetOutcome restored = RestoreParameterSet(dmu);
    EXPECT_EQ(restored.result, 1);
    EXPECT_EQ(restored.textId, 149);
}

} // namespace
