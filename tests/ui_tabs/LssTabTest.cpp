// "LSS" on the development page: frames byte-exact on scripted nodes, the one-second wait
// against a simulated transmitter.
#include "ScriptedNode.h"
#include "TabsFixture.h"

#include "ui/LssTab.h"

#include "TransmitterNode.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

using ksim::CanFrame;

// Builds the LSS tab on the fixture's ctx and can put a ScriptedNode on the bus. TearDown fails
// the test if that node still waits for expected frames.
class LssTabTest : public TabsTest {
protected:
    void TearDown() override
    {
        // Only tests that called scripted() have a node to check; tests on the timed simulator
        // leave the pointer empty.
        if (scriptedNode) {
            EXPECT_TRUE(scriptedNode->allConsumed()) << scriptedNode->remaining() << " expected frames never came";
        }
        TabsTest::TearDown();
    }
    ScriptedNode& scripted()
    {
        // Each call makes a new node at the fixture's bitrate index and attaches it, so only the
        // node from the last call is checked in TearDown.
        scriptedNode = std::make_shared<ScriptedNode>(bitrateIndex);
        bus().attach(scriptedNode);
        return *scriptedNode;
    }
    QLineEdit* edit(const char* name) { return child<QLineEdit>(&tab, name); }
    QPushButton* button(const char* name) { return child<QPushButton>(&tab, name); }
    void setIdentity(const char* vendor, const char* product, const char* revision, const char* serial)
    {
        edit("EditLSSVendorID")->setText(vendor);
        edit("EditLSSProductCode")->setText(product);
        edit("EditLSSRevisionNumber")->setText(revision);
        edit("EditLSSSerialNumber")->setText(serial);
    }

    std::shared_ptr<ScriptedNode> scriptedNode;
    LssTab tab{ctx};
};

TEST_F(LssTabTest, GlobalSwitchFrames)
{
    auto& n = scripted();
    n.expect(CanFrame::make(0x7E5, {0x04, 0x01, 0, 0, 0, 0, 0, 0}));
    n.expect(CanFrame::make(0x7E5, {0x04, 0x00, 0, 0, 0, 0, 0, 0}));
    button("ButtonLSSSwitchModeGlobalConfiguration")->click();
    button("ButtonLSSSwitchModeGlobalOperation")->click();
    EXPECT_TRUE(prompt.boxes().empty());
}

TEST_F(LssTabTest, FailedWriteShowsItsBoxAndLeavesTheButtonUsable)
{
    // With the bus off, every write fails. answerOk(2) queues an answer for each of the two boxes.
    // The selective switch gives up at its first write, the vendor ID, so exactly two boxes
    // appear, and both buttons must be usable again afterwards.
    bus().setBusOff(true);
    prompt.answerOk(2);
    button("ButtonLSSSwitchModeGlobalConfiguration")->click();
    setIdentity("1", "2", "3", "4");
    button("ButtonLSSSwitchModeSelectiveConfiguration")->click();
    ASSERT_EQ(prompt.boxes().size(), 2u);
    EXPECT_EQ(prompt.boxes()[0].text, "Fehler bei CAN Write");
    EXPECT_EQ(prompt.boxes()[1].text, "Fehler bei CAN Write (VendorID)");
    EXPECT_TRUE(button("ButtonLSSSwitchModeGlobalConfiguration")->isEnabled());
    EXPECT_TRUE(button("ButtonLSSSwitchModeSelectiveConfiguration")->isEnabled());
}

TEST_F(LssTabTest, SelectiveSendsVendorFirstAndWaitsForTheAnswer)
{
    auto& n = scripted();
    // The identity values go out low byte first. "$0000ABCD" gives CD AB 00 00, "5120" is 0x1400
    // and gives 00 14 00 00, and "0x00020000" gives 00 00 02 00. The edits therefore accept the $,
    // plain decimal and 0x forms.
    n.expect(CanFrame::make(0x7E5, {0x40, 0xCD, 0xAB, 0x00, 0x00, 0, 0, 0}));
    n.expect(CanFrame::make(0x7E5, {0x41, 0x00, 0x14, 0x00, 0x00, 0, 0, 0}));
    n.expect(CanFrame::make(0x7E5, {0x42, 0x00, 0x00, 0x02, 0x00, 0, 0, 0}));
    n.expect(CanFrame::make(0x7E5, {0x43, 0x01, 0x00, 0x00, 0x00, 0, 0, 0}),
             {CanFrame::make(0x7E4, {0x44, 0, 0, 0, 0, 0, 0, 0})});
    setIdentity("$0000ABCD", "5120", "0x00020000", "1");
    button("ButtonLSSSwitchModeSelectiveConfiguration")->click();
    EXPECT_TRUE(prompt.boxes().empty());
    EXPECT_TRUE(button("ButtonLSSSwitchModeSelectiveConfiguration")->isEnabled());
}

TEST_F(LssTabTest, UnreadableIdentityValueSendsNothing)
{
    // A non-digit, an empty edit and 4294967296, one past the 32-bit range, must each give one box
    // and put no frame on the bus. The prompt is cleared and re-armed on every pass.
    for (const char* vendor : {"12a", "", "4294967296"}) {
        prompt.clear();
        prompt.answerOk();
        setIdentity(vendor, "1", "2", "3");
        button("ButtonLSSSwitchModeSelectiveConfiguration")->click();
        ASSERT_EQ(prompt.boxes().size(), 1u);
        EXPECT_EQ(prompt.boxes()[0].text, "Fehler beim Lesen der Werte aus Edit-Feld");
        EXPECT_TRUE(hostFrames().empty());
        EXPECT_TRUE(button("ButtonLSSSwitchModeSelectiveConfiguration")->isEnabled());
    }
}

TEST_F(LssTabTest, IdentityReadThenSelectiveSwitchOnTheTimedSimulator)
{
    // The simulator now runs on real time, and the short SDO timeout keeps the identity read
    // quick.
    bus().setDeterministic(false);
    dmu.SDOTimeout = 100;
    auto node = connectNode("5120");
    button("ButtonLSSIdentityRead")->click();
    EXPECT_EQ(edit("EditLSSProductCode")->text(), "5120");
    EXPECT_EQ(edit("EditLSSSerialNumber")->text(), QString::number(dmu.SerialNumber));

    QElapsedTimer clock;
    clock.start();
    button("ButtonLSSSwitchModeSelectiveConfiguration")->click();
    EXPECT_GE(clock.elapsed(), 1000) << "the wait runs to the end of the second";
    EXPECT_TRUE(prompt.boxes().empty());
    EXPECT_TRUE(node->lssConfigurationState());

    button("ButtonLSSSwitchModeGlobalOperation")->click();
    QTest::qWait(5); // the frame's time on the wire
    // pump delivers the global-operation frame to the node after its wire time has passed; without
    // it, the node would still report the configuration state.
    bus().pump();
    EXPECT_FALSE(node->lssConfigurationState());
    // Serial plus one matches no transmitter, so the selective switch must time out and the node
    // must stay out of configuration.
    edit("EditLSSSerialNumber")->setText(QString::number(dmu.SerialNumber + 1));
    prompt.answerOk();
    button("ButtonLSSSwitchModeSelectiveConfiguration")->click();
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].text, "Time Out!");
    EXPECT_FALSE(node->lssConfigurationState());
}

TEST_F(LssTabTest, WrongAnswerIsReportedOnceNotPerFrame)
{
    auto& n = scripted();
    n.expect(CanFrame::make(0x7E5, {0x40, 1, 0, 0, 0, 0, 0, 0}));
    n.expect(CanFrame::make(0x7E5, {0x41, 2, 0, 0, 0, 0, 0, 0}));
    n.expect(CanFrame::make(0x7E5, {0x42, 3, 0, 0, 0, 0, 0, 0}));
    // The last frame is answered by two 0x45 replies on 0x7E4 and an unrelated frame on 0x701. The
    // tab must report the wrong answer once and then time out, rather than show a box per frame.
    n.expect(CanFrame::make(0x7E5, {0x43, 4, 0, 0, 0, 0, 0, 0}),
             {CanFrame::make(0x7E4, {0x45}), CanFrame::make(0x7E4, {0x45}), CanFrame::make(0x701, {0x05})});
    setIdentity("1", "2", "3", "4");
    prompt.answerOk(2);
    button("ButtonLSSSwitchModeSelectiveConfiguration")->click();
    ASSERT_EQ(prompt.boxes().size(), 2u);
    EXPECT_EQ(prompt.boxes()[0].text, "Falsche Antwort aus Switch Mode Selective!");
    EXPECT_EQ(prompt.boxes()[1].text, "Time Out!");
}

TEST_F(LssTabTest, IdentityReadReportsEachFailureAndGoesOn)
{
    // Subindex 1 answers 0x164, which shows as "356", and subindex 2 aborts, giving an Information
    // box. Subindex 3 stays silent, giving an Error box, and subindex 4 answers 5120001. The read
    // carries on past each failure, so the vendor and serial edits are still filled.
    auto& n = scripted();
    dmu.NodeID = 5;
    dmu.Type = DmuType::K5120;
    n.expectUpload(5, 0x1018, 1, 0x43, 0x164);
    n.expectUpload(5, 0x1018, 2, 0x80, 0x06020000);
    n.expectUploadSilent(5, 0x1018, 3);
    n.expectUpload(5, 0x1018, 4, 0x43, 5120001);
    prompt.answerOk(2);
    button("ButtonLSSIdentityRead")->click();
    ASSERT_EQ(prompt.boxes().size(), 2u);
    EXPECT_EQ(prompt.boxes()[0].kind, UserPrompt::Kind::Information);
    EXPECT_EQ(prompt.boxes()[1].kind, UserPrompt::Kind::Error);
    EXPECT_EQ(edit("EditLSSVendorID")->text(), "356");
    EXPECT_EQ(edit("EditLSSSerialNumber")->text(), "5120001");
    EXPECT_TRUE(button("ButtonLSSIdentityRead")->isEnabled());
}


// The commissioning group below the switches, on the deterministic simulator.
class LssCommissioningTest : public LssTabTest {
protected:
    // Adds a 5120 transmitter with no node ID and the given serial, so that the commissioning
    // buttons have something to find.
    std::shared_ptr<ksim::TransmitterNode> fresh(uint32_t serial)
    {
        ksim::TransmitterConfig c;
        c.kind = "5120";
        c.nodeId = ksim::kUnconfiguredNode;
        c.serialNumber = serial;
        auto node = std::make_shared<ksim::TransmitterNode>(c);
        bus().attach(node);
        return node;
    }
    // Splits the results memo into one entry per line.
    QStringList results() { return child<QPlainTextEdit>(&tab, "MemoLSSResults")->toPlainText().split('\n'); }
};

TEST_F(LssCommissioningTest, AssignListsEachTransmitterAndCopyTakesTheList)
{
    ctx.state = ConnectionState::BusOpen;
    auto a = fresh(900), b = fresh(901);
    child<QSpinBox>(&tab, "SpinEditLSSStartID")->setValue(20);
    button("btnLSSAssign")->click();
    EXPECT_TRUE(prompt.boxes().empty());
    // Serials 900 and 901 appear as 0x384 and 0x385, and 5120 appears as 0x1400. From start ID 20
    // the transmitters get 20 and 21 in the order listed.
    EXPECT_EQ(results(), QStringList({"0x00000164 0x00001400 0x00020000 0x00000384 -> 20, stored, answers at 20",
                                      "0x00000164 0x00001400 0x00020000 0x00000385 -> 21, stored, answers at 21"}));
    EXPECT_EQ(a->nodeId(), 20);
    EXPECT_EQ(b->nodeId(), 21);
    EXPECT_TRUE(button("btnLSSAssign")->isEnabled());
    EXPECT_FALSE(button("btnLSSStop")->isEnabled());
    button("btnLSSCopy")->click();
    // The copied text is the lines joined by CR LF, with a closing CR LF.
    EXPECT_EQ(QApplication::clipboard()->text(), results().join("\r\n") + "\r\n");
}

TEST_F(LssCommissioningTest, StopEndsTheAssignmentAndSaysWhereEachIs)
{
    ctx.state = ConnectionState::BusOpen;
    auto a = fresh(900), b = fresh(901);
    // Stop pressed once the first transmitter is listed.
    prompt.onProcess = [&] {
        if (!child<QPlainTextEdit>(&tab, "MemoLSSResults")->toPlainText().isEmpty())
            button("btnLSSStop")->click();
    };
    button("btnLSSAssign")->click();
    // Clearing the hook keeps later processing from pressing Stop again.
    prompt.onProcess = {};
    const QStringList lines = results();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith("-> 1, stored")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("Stopped")) << lines[1].toStdString();
    // The start ID spin is left at its value here, and the first transmitter gets 1. The second is
    // never reached, so it keeps no node ID.
    EXPECT_EQ(a->nodeId(), 1);
    EXPECT_EQ(b->nodeId(), ksim::kUnconfiguredNode);
}

TEST_F(LssCommissioningTest, SetNodeIdByTheIdentityEdits)
{
    ctx.state = ConnectionState::BusOpen;
    auto a = fresh(900), b = fresh(901);
    // Serial "901" selects only b. Its results line lacks the "answers at" part that the
    // assignment run adds.
    setIdentity("0x164", "5120", "0x00020000", "901");
    child<QSpinBox>(&tab, "SpinEditLSSNodeID")->setValue(55);
    button("btnLSSSetNodeID")->click();
    EXPECT_TRUE(prompt.boxes().empty());
    EXPECT_EQ(b->nodeId(), 55);
    EXPECT_EQ(a->nodeId(), ksim::kUnconfiguredNode);
    EXPECT_EQ(results().value(0), "0x00000164 0x00001400 0x00020000 0x00000385 -> 55, stored");
}

} // namespace
