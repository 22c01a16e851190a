// The pages on the simulator that keeps time: a frame the program writes last (a
// reset, typically) reaches the node at its time even when the program then pauses
// or closes the bus, and the node's boot counts from there.
#include "TabsFixture.h"

#include "app/CaptionTexts.h"
#include "tools/CalibrationDates.h"
#include "ui/CalibrationDialog.h"
#include "ui/DeviceSettingsPage.h"
#include "ui/LimitCounterPage.h"
#include "ui/NmtStorePage.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>

namespace {

class TimedBusTest : public TabsTest {
protected:
    void SetUp() override
    {
        TabsTest::SetUp();
        bus().setDeterministic(false);
        dmu.SDOTimeout = 150; // the program's usual timeout
    }
    // What an operator's pause is to the program: no driver call at all. Longer than
    // any simulated boot.
    static void operatorPause() { QThread::msleep(350); }
    bool pressureReads()
    {
        double value = 0;
        quint32 status = 0;
        return dmu.ReadPressureValue(value, status) == tCANopenPEAK::SdoOk;
    }
};

TEST_F(TimedBusTest, NewBitrateHoldsWhenTheBusIsReopenedAtIt)
{
    connectNode("5120");
    DeviceSettingsPage page(ctx);
    page.nodeConnected();
    child<QComboBox>(&page, "cbNewBitrate")->setCurrentIndex(4); // 125 kbit/s
    prompt.answerOk(2);
    child<QPushButton>(&page, "btnSaveDeviceSettings")->click();
    ASSERT_TRUE(ctx.busClosed);

    operatorPause();
    ASSERT_EQ(channel.InitCAN(4, 0, 0, 0), 0u);
    quint32 status = 0;
    EXPECT_TRUE(dmu.ConnectNode(1, status, nullptr));
    EXPECT_TRUE(pressureReads());
}

TEST_F(TimedBusTest, NewNodeIdConnectsAtTheFirstTry)
{
    connectNode("5120");
    DeviceSettingsPage page(ctx);
    page.nodeConnected();
    child<QSpinBox>(&page, "SpinEditNewNodeID")->setValue(16);
    prompt.answerOk();
    child<QPushButton>(&page, "btnSaveDeviceSettings")->click();
    ASSERT_EQ(ctx.nodeField, 16);

    operatorPause();
    quint32 status = 0;
    EXPECT_TRUE(dmu.ConnectNode(16, status, nullptr));
}

TEST_F(TimedBusTest, PressureReadsAfterAnNmtReset)
{
    connectNode("5120");
    NmtStorePage page(ctx);
    child<QPushButton>(&page, "btnResetNode")->click();
    EXPECT_TRUE(prompt.boxes().empty());
    operatorPause();
    EXPECT_TRUE(pressureReads());
}

TEST_F(TimedBusTest, CounterReadsAfterTheLimitCounterReset)
{
    auto node = connectNode("K-6X");
    ctx.customer = true;
    LimitCounterPage page(ctx);
    page.nodeConnected();
    node->setMemoryByte(0x20FF, 20, 7);
    prompt.answer(UserPrompt::Answer::Yes);
    child<QPushButton>(&page, "btnWriteOverPressureCnt")->click(); // resets the node at the end
    ASSERT_EQ(prompt.boxes().size(), 1u) << "only the question";

    operatorPause();
    auto* edit = child<QLineEdit>(&page, "edOverPressureCnt");
    edit->clear();
    child<QPushButton>(&page, "btnReadOverPressureCnt")->click();
    EXPECT_EQ(prompt.boxes().size(), 1u) << prompt.boxes().back().text.toStdString();
    EXPECT_EQ(edit->text(), QStringLiteral("0"));
}

TEST_F(TimedBusTest, CalibrationDatesReadAfterTheTwoPointAdjustment)
{
    auto node = connectNode("NA1X", "02.00");
    TCalibrationForm form(prompt);
    form.prepare(dmu);
    form.show();
    auto* confirm = child<QPushButton>(&form, "btnConfirm");
    // The two points at the two ends of the range, as the operator applies them: two points
    // at one pressure would teach a slope the transmitter cannot store.
    node->setAppliedPressure(dmu.RangeStartBar);
    confirm->click();
    node->setAppliedPressure(dmu.RangeEndBar);
    confirm->click();
    ASSERT_EQ(form.Step(), 2);
    prompt.answerOk(); // text 123
    confirm->click();
    ASSERT_EQ(form.result(), QDialog::Accepted);

    operatorPause();
    QDate last, next;
    ReadCalibrationDates(dmu, prompt, last, next);
    EXPECT_EQ(boxTexts(), std::vector<QString>{tr_id(123)}); // no read failed
    EXPECT_EQ(last.month(), QDate::currentDate().month());
    EXPECT_TRUE(next.isValid());
}

} // namespace
