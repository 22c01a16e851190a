/*
 * Tests the NMT and store page and the limit counter page against the fixture's simulated
 * transmitters. Each page is built on ctx after the edition flags are set. Results are read from
 * the host frames on the bus, ctx.statusMessages, ctx.pageVisible and the boxes recorded by the
 * scripted prompt, whose answers are queued before the click that needs them.
 */
#include "TabsFixture.h"

#include "app/CaptionTexts.h"
#include "ui/LimitCounterPage.h"
#include "ui/NmtStorePage.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

using Kind = UserPrompt::Kind;

class NmtStoreTest : public TabsTest {};

TEST_F(NmtStoreTest, ExtraNmtButtonsOnlyInExpertEdition)
{
    // The page is built anew after ctx.expert is set, so each pass sees the buttons for that
    // edition; btnResetNode must show in both.
    for (bool expert : {false, true}) {
        ctx.expert = expert;
        NmtStorePage page(ctx);
        EXPECT_FALSE(child<QPushButton>(&page, "btnResetNode")->isHidden());
        for (const char* name : {"btnEnterOpMode", "btnEnterPreOpMode", "btnEnterStoppedMode", "btnResetCommunication"})
            EXPECT_EQ(!child<QPushButton>(&page, name)->isHidden(), expert) << name;
    }
}

TEST_F(NmtStoreTest, NmtButtonsSendTheirCommand)
{
    auto node = connectNode("5120");
    ctx.expert = true;
    NmtStorePage page(ctx);
    const std::pair<const char*, quint8> buttons[] = {{"btnEnterOpMode", 0x01},
                                                      {"btnEnterStoppedMode", 0x02},
                                                      {"btnEnterPreOpMode", 0x80},
                                                      {"btnResetNode", 0x81},
                                                      {"btnResetCommunication", 0x82}};
    for (const auto& [name, command] : buttons) {
        // Clearing the log before each click leaves only that button's frame in hostFrames.
        bus().clearLog();
        child<QPushButton>(&page, name)->click();
        const auto frames = hostFrames();
        ASSERT_EQ(frames.size(), 1u) << name;
        EXPECT_EQ(frames[0].id, 0u);
        EXPECT_EQ(frames[0].data[0], command) << name;
        // The second byte is 1 because the connected node is node 1, which also matches "to node
        // 1" in the status note.
        EXPECT_EQ(frames[0].data[1], 1);
        // No answer comes back: the note is the only sign that it went out.
        ASSERT_FALSE(ctx.statusMessages.isEmpty());
        EXPECT_EQ(ctx.statusMessages.last(),
                  "NMT sent: " + child<QPushButton>(&page, name)->text().remove('&') + " to node 1");
    }
    EXPECT_TRUE(prompt.boxes().empty());
    // One note per button, five in all, and no box while the bus is working.
    EXPECT_EQ(ctx.statusMessages.size(), 5);

    bus().setBusOff(true);
    prompt.answerOk();
    child<QPushButton>(&page, "btnResetNode")->click();
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].kind, Kind::Error);
}

// One store or restore case: the button, whether the node refuses with kCannotStore, and the kind
// and tr_id number of the final box.
struct StoreCase {
    const char* button;
    bool fail;
    Kind kind;
    int text;
};

TEST_F(NmtStoreTest, StoreAndRestoreBoxKinds)
{
    // A failed store still gives an Information box, while a failed restore gives an Error box.
    const StoreCase cases[] = {
        {"btnStoreParameters", false, Kind::Information, 146},
        {"btnStoreParameters", true, Kind::Information, 147},
        {"btnRestoreDefaultParameters", false, Kind::Information, 148},
        {"btnRestoreDefaultParameters", true, Kind::Error, 149},
    };
    auto node = connectNode("5120");
    NmtStorePage page(ctx);
    for (const StoreCase& tc : cases) {
        SCOPED_TRACE(tc.text);
        prompt.clear();
        // Injected aborts are cleared each round so that a failing case does not carry over into
        // the next one.
        node->clearInjectedAborts();
        if (tc.fail) {
            node->injectAbort(0x1010, -1, ksim::abort_code::kCannotStore);
            node->injectAbort(0x1011, -1, ksim::abort_code::kCannotStore);
        }
        // Restoring the defaults asks first.
        const bool asks = std::string(tc.button) == "btnRestoreDefaultParameters";
        if (asks)
            prompt.answer(UserPrompt::Answer::Yes);
        prompt.answerOk();
        child<QPushButton>(&page, tc.button)->click();
        ASSERT_EQ(prompt.boxes().size(), asks ? 2u : 1u);
        EXPECT_EQ(prompt.boxes().back().kind, tc.kind);
        EXPECT_EQ(prompt.boxes().back().text, tr_id(tc.text));
        if (asks) {
            EXPECT_EQ(prompt.boxes()[0].kind, Kind::Confirmation);
            EXPECT_EQ(prompt.boxes()[0].text, "Restore the default parameters of node 1? Changed settings are lost.");
        }
    }
}

// What cannot be undone is asked first, and No sends nothing; the buttons are never pressed by
// Enter through the default-button rule.
TEST_F(NmtStoreTest, RestoreDefaultsAndCounterResetAskFirstAndNoSendsNothing)
{
    auto node = connectNode("K-6X");
    ctx.customer = true;
    NmtStorePage nmt(ctx);
    LimitCounterPage counters(ctx);
    counters.nodeConnected();
    for (QPushButton* button : {child<QPushButton>(&nmt, "btnRestoreDefaultParameters"),
                                child<QPushButton>(&counters, "btnWriteOverPressureCnt")}) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_FALSE(button->autoDefault());
        prompt.clear();
        bus().clearLog();
        prompt.answer(UserPrompt::Answer::No);
        button->click();
        ASSERT_EQ(prompt.boxes().size(), 1u);
        EXPECT_EQ(prompt.boxes()[0].kind, Kind::Confirmation);
        EXPECT_TRUE(hostFrames().empty());
    }
    // After the loop, only the counter button's box remains, because prompt.clear runs each round;
    // so this text is the counter reset question.
    EXPECT_EQ(prompt.boxes()[0].text,
              "Reset the counter \"" + tr_id(71) + "\" to 0? Its count so far cannot be read afterwards.");
    for (const char* name : {"btnResetNode", "btnStoreParameters"})
        EXPECT_FALSE(child<QPushButton>(&nmt, name)->autoDefault()) << name;
}

// ---- limit counters ----

class LimitCounterTest : public TabsTest {
protected:
    // Builds a fresh page and tells it a node is connected; call it only after connectNode.
    void makePage()
    {
        page = std::make_unique<LimitCounterPage>(ctx);
        page->nodeConnected();
    }
    std::unique_ptr<LimitCounterPage> page;
};

// One edition and type case: the transmitter kind, the customer flag, the expected visibility
// entry, and whether the under-pressure group shows.
struct GroupCase {
    const char* kind;
    bool customer;
    int pageVisible; // -1 untouched, 0 hidden, 1 shown
    bool underPressure;
};

TEST_F(LimitCounterTest, PageAndGroupsPerTypeInCustomerEdition)
{
    const GroupCase cases[] = {
        {"NA1X", true, 1, true},
        {"K-6X", true, 1, false},
        {"5120", true, 0, true},
        {"NA1X", false, -1, true},
    };
    for (const GroupCase& tc : cases) {
        SCOPED_TRACE(std::string(tc.kind) + (tc.customer ? " customer" : ""));
        // Each round starts with an empty bus and an empty visibility map, so that the previous
        // node and entry cannot satisfy this round.
        bus().detachAll();
        ctx.pageVisible.clear();
        ctx.customer = tc.customer;
        connectNode(tc.kind);
        makePage();
        if (tc.pageVisible < 0) {
            EXPECT_TRUE(ctx.pageVisible.empty());
            continue;
        }
        // The page must record exactly one visibility entry for itself.
        ASSERT_EQ(ctx.pageVisible.count(page.get()), 1u);
        EXPECT_EQ(ctx.pageVisible[page.get()], tc.pageVisible == 1);
        if (tc.pageVisible == 1) {
            int shown = 0;
            for (const char* g : {"grpOverPressureCnt", "grpUnderPressureCnt", "grpOverTempCnt", "grpUnderTempCnt"})
                shown += !child<QGroupBox>(page.get(), g)->isHidden();
            // NA1X shows all four counter groups; K-6X shows three, without under-pressure.
            EXPECT_EQ(shown, tc.underPressure ? 4 : 3);
            EXPECT_EQ(!child<QGroupBox>(page.get(), "grpUnderPressureCnt")->isHidden(), tc.underPressure);
        }
    }
}

TEST_F(LimitCounterTest, K6ResetGoesThroughMemoryAndRereads)
{
    auto node = connectNode("K-6X");
    ctx.customer = true;
    makePage();
    // Byte 20 of 0x20FF holds the over-pressure count of 7, which the read button must show.
    node->setMemoryByte(0x20FF, 20, 7);
    auto* edit = child<QLineEdit>(page.get(), "edOverPressureCnt");
    child<QPushButton>(page.get(), "btnReadOverPressureCnt")->click();
    EXPECT_EQ(edit->text(), QStringLiteral("7"));
    // Read-only, not disabled: the value stays readable and cannot be typed over.
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_TRUE(edit->isReadOnly());

    bus().clearLog();
    prompt.answer(UserPrompt::Answer::Yes);
    child<QPushButton>(page.get(), "btnWriteOverPressureCnt")->click();
    // The reset writes 0 to that same byte, reads the value back into the edit, and resets node 1.
    // The only box is the confirmation question.
    EXPECT_EQ(node->memoryByte(0x20FF, 20), 0);
    EXPECT_EQ(edit->text(), QStringLiteral("0"));
    EXPECT_TRUE(sentNodeReset(1));
    EXPECT_EQ(prompt.boxes().size(), 1u) << "only the question";
    EXPECT_TRUE(child<QPushButton>(page.get(), "btnWriteOverPressureCnt")->isEnabled());
}

TEST_F(LimitCounterTest, RefusedMemoryResetShowsTheTransmittersAbortAndStillResetsTheNode)
{
    auto node = connectNode("K-6X");
    ctx.customer = true;
    makePage();
    node->injectAbort(0x20FF, 30, ksim::abort_code::kNoObject);
    // Yes answers the question, and OK answers the box for the abort on 0x20FF subindex 30.
    prompt.answer(UserPrompt::Answer::Yes).answerOk();
    child<QPushButton>(page.get(), "btnWriteOverTempCnt")->click();
    ASSERT_EQ(prompt.boxes().size(), 2u);
    EXPECT_EQ(prompt.boxes()[1].kind, Kind::Information);
    EXPECT_EQ(prompt.boxes()[1].text, dmu.ErrorText(1, ksim::abort_code::kNoObject, 0));
    EXPECT_TRUE(sentNodeReset(1));
}

TEST_F(LimitCounterTest, FailedReadKeepsTextAndReenablesButtons)
{
    auto node = connectNode("NA1X");
    ctx.customer = true;
    makePage();
    auto* edit = child<QLineEdit>(page.get(), "edOverTempCnt");
    edit->setText(QStringLiteral("3"));
    node->injectAbort(0x2208, -1, ksim::abort_code::kNoObject);
    prompt.answerOk();
    child<QPushButton>(page.get(), "btnReadOverTempCnt")->click();
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].kind, Kind::Information); // an SDO abort
    EXPECT_EQ(prompt.boxes()[0].text, dmu.ErrorText(1, ksim::abort_code::kNoObject, 0));
    EXPECT_EQ(edit->text(), QStringLiteral("3"));
    EXPECT_TRUE(child<QPushButton>(page.get(), "btnReadOverTempCnt")->isEnabled());

    // A bus state change empties the counter edit that the failed read had left alone.
    page->connectionStateChanged(ConnectionState::BusOpen);
    EXPECT_TRUE(edit->text().isEmpty());
}

} // namespace
