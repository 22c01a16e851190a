// "LSS" on the development page: frames byte-exact on scripted nodes, the one-second wait
// against a simulated transmitter.
#include "ScriptedNode.h"
#include "TabsFixture.h"

#include "ui/LssTab.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

using ksim::CanFrame;

class LssTabTest : public TabsTest {
protected:
    void TearDown() override
    {
        if (scriptedNode) {
            EXPECT_TRUE(scriptedNode->allConsumed()) << scriptedNode->remaining() << " expected frames never came";
        }
        TabsTest::TearDown();
    }
    ScriptedNode& scripted()
    {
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
    bus().pump();
    EXPECT_FALSE(node->lssConfigurationState());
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

} // namespace
