// "Schreiber" on the development page: sampling on the simulator, failure lines, Clear, Save.
#include "TabsFixture.h"

#include "ui/RecorderTab.h"

#include <QCheckBox>
#include <QFile>
#include <QLineSeries>
#include <QListView>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

class RecorderTabTest : public TabsTest {
protected:
    RecorderTab tab{ctx};
    QCheckBox* record() { return child<QCheckBox>(&tab, "CheckBoxAufzeichnen"); }
    QSpinBox* interval() { return child<QSpinBox>(&tab, "SpinEditChart"); }
    QString line(int row)
    {
        auto* view = child<QListView>(&tab, "MemoSchreiber");
        return view->model()->index(row, 0).data().toString();
    }
    int rows() { return child<QListView>(&tab, "MemoSchreiber")->model()->rowCount(); }
};

TEST_F(RecorderTabTest, CheckBoxRunsTheTimerAndLocksTheInterval)
{
    EXPECT_EQ(interval()->value(), 500);
    EXPECT_EQ(interval()->minimum(), 100);
    EXPECT_EQ(interval()->maximum(), 60000);
    record()->click();
    EXPECT_TRUE(tab.timer()->isActive());
    EXPECT_EQ(tab.timer()->interval(), 500);
    EXPECT_FALSE(interval()->isEnabled());
    record()->click();
    EXPECT_FALSE(tab.timer()->isActive());
    EXPECT_TRUE(interval()->isEnabled());
}

TEST_F(RecorderTabTest, SamplesOnTheTimerAndFailureLinesWhenUnplugged)
{
    auto node = connectNode("5120");
    interval()->setValue(100);
    record()->click();
    QTest::qWait(550);
    record()->click();
    const int sampled = rows();
    EXPECT_GE(sampled, 2);
    EXPECT_LE(sampled, 6);
    EXPECT_EQ(tab.series().chartPointCount(), sampled);
    EXPECT_EQ(tab.chartSeries()->count(), sampled);
    EXPECT_TRUE(line(0).contains('\t'));

    node->setUnplugged(true);
    tab.TimerSchreiberTimer();
    tab.TimerSchreiberTimer();
    EXPECT_EQ(rows(), sampled + 2);
    EXPECT_TRUE(line(sampled).endsWith("\t" + dmu.ErrorText(tCANopenPEAK::SdoTimeout, 0, 0))) << line(sampled).toStdString();
    EXPECT_TRUE(line(sampled).endsWith(" 1 !"));
    EXPECT_EQ(tab.series().chartPointCount(), sampled) << "no points for failed reads";
    EXPECT_TRUE(prompt.boxes().empty());
}

TEST_F(RecorderTabTest, ClearEmptiesTheChartAndKeepsTheTable)
{
    connectNode("5120");
    for (int i = 0; i < 3; ++i)
        tab.TimerSchreiberTimer();
    child<QToolButton>(&tab, "ToolButton2")->click();
    EXPECT_EQ(tab.chartSeries()->count(), 0);
    EXPECT_EQ(rows(), 3);
    tab.TimerSchreiberTimer();
    EXPECT_EQ(tab.chartSeries()->count(), 1);
    EXPECT_EQ(tab.chartSeries()->at(0).x(), 0.0) << "numbering starts again";
}

TEST_F(RecorderTabTest, SaveWritesTheTableLines)
{
    connectNode("5120");
    tab.TimerSchreiberTimer();
    tab.TimerSchreiberTimer();
    QTemporaryDir dir;
    ctx.saveFileAnswer = dir.filePath("table.txt");
    child<QToolButton>(&tab, "ToolButtonSave")->click();
    QFile file(ctx.saveFileAnswer);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLatin1(file.readAll()), line(0) + "\r\n" + line(1) + "\r\n");

    ctx.saveFileAnswer = dir.filePath("missing/dir/table.txt");
    prompt.answerOk();
    child<QToolButton>(&tab, "ToolButtonSave")->click();
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].kind, UserPrompt::Kind::Error);
}

TEST_F(RecorderTabTest, NoTransmitterGivesAFailureLineNotABox)
{
    dmu.Type = DmuType::NoDMU;
    tab.TimerSchreiberTimer();
    EXPECT_EQ(rows(), 1);
    EXPECT_TRUE(prompt.boxes().empty());
}

} // namespace
