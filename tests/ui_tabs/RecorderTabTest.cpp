// "Schreiber" on the development page: sampling on the simulator, failure lines, Clear, Save,
// the time axis and the drawing of what changed.
#include "TabsFixture.h"

#include "ui/RecorderChart.h"
#include "ui/RecorderTab.h"

#include "common/NumberFormat.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace {

class RecorderTabTest : public TabsTest {
protected:
    void SetUp() override
    {
        TabsTest::SetUp();
        tab.resize(700, 400);
        tab.show(); // the chart is drawn while it can be seen
        // Samples 100 ms apart on a clock of the test's own.
        tab.clock = [this] { return kStart.addMSecs(100 * ticks++); };
        ASSERT_NE(tab.chart(), nullptr) << "the chart's library beside the tests";
    }
    static inline const QDateTime kStart{QDate(2026, 12, 16), QTime(10, 0, 0)};
    int ticks = 0;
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
    EXPECT_EQ(tab.chart()->count(), sampled);
    EXPECT_TRUE(line(0).contains('\t'));
    EXPECT_TRUE(line(1).startsWith("12/16/2026 10:00:00.1 AM\t")) << "tenths below a second: " << line(1).toStdString();
    // The points stand at their times, inside the time axis.
    EXPECT_EQ(tab.chart()->at(1).x(), double(kStart.addMSecs(100).toMSecsSinceEpoch()));
    EXPECT_EQ(tab.chart()->timeMin(), kStart);
    EXPECT_GE(tab.chart()->timeMax(), kStart.addMSecs(100 * (sampled - 1)));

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
    EXPECT_EQ(tab.chart()->count(), 0);
    EXPECT_EQ(rows(), 3);
    tab.TimerSchreiberTimer();
    ASSERT_EQ(tab.chart()->count(), 1);
    EXPECT_EQ(tab.chart()->at(0).x(), double(kStart.addMSecs(300).toMSecsSinceEpoch()));
    EXPECT_LE(tab.chart()->timeMin(), kStart.addMSecs(300)) << "the axis starts again with the chart";
    EXPECT_GT(tab.chart()->timeMin(), kStart.addMSecs(300 - 2000));
}

// Each tick draws only what changed; what is drawn must still be the series' whole chart, through
// the pairwise merging at the bucket limit and while the chart could not be seen.
TEST_F(RecorderTabTest, TheDrawnLineIsTheSeriesChartAfterEveryKindOfChange)
{
    connectNode("5120");
    auto expectDrawn = [&](const char* when) {
        EXPECT_EQ(tab.chart()->points(), tab.series().chartPoints()) << when;
    };
    for (int i = 0; i < 100; ++i)
        tab.TimerSchreiberTimer();
    expectDrawn("100 samples, one point each");
    for (int i = 100; i < RecorderSeries::kMaxBuckets + 7; ++i)
        tab.TimerSchreiberTimer();
    ASSERT_TRUE(tab.series().chartReduced());
    expectDrawn("after the buckets merged");
    tab.TimerSchreiberTimer();
    expectDrawn("a sample into the last bucket");

    child<QTabWidget>(&tab, "PageControlSchreiber")->setCurrentIndex(1);
    for (int i = 0; i < 5; ++i)
        tab.TimerSchreiberTimer();
    EXPECT_NE(tab.chart()->count(), int(tab.series().chartPoints().size())) << "not drawn while hidden";
    child<QTabWidget>(&tab, "PageControlSchreiber")->setCurrentIndex(0);
    expectDrawn("shown again");

    // The label of a point: its date and time (to the tenth) and its value as the table has it.
    const QPointF point = tab.chart()->at(0);
    EXPECT_EQ(tab.pointLabel(point.x() + 10),
              tab.series().dateTimeText(qint64(point.x()), true) + "  " + tab.series().tableLine(0).section('\t', 1)
                  + " bar");
}

// Ticks at round steps: values by 1, 2 or 5 times a power of ten, times by whole seconds or
// minutes, the axes' ends on whole steps, the labels with the locale's decimal separator; the
// axes grow with room to spare, not at every sample.
TEST_F(RecorderTabTest, AxesTickAtRoundStepsAndGrowWithRoom)
{
    LocaleScope german(QLocale::German, QLocale::Germany);
    auto node = connectNode("5120");
    auto isRound = [](double step) {
        const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
        for (double m : {1.0, 2.0, 5.0, 10.0})
            if (std::abs(mantissa - m) < 1e-6)
                return true;
        return false;
    };
    auto expectRound = [&](const char* when) {
        RecorderChart* chart = tab.chart();
        const double valueStep = (chart->valueMax() - chart->valueMin()) / (chart->valueTicks() - 1);
        EXPECT_TRUE(isRound(valueStep)) << when << ": " << valueStep;
        const double onSteps = chart->valueMin() / valueStep;
        EXPECT_NEAR(onSteps, std::round(onSteps), 1e-6) << when;
        const qint64 span = chart->timeMax().toMSecsSinceEpoch() - chart->timeMin().toMSecsSinceEpoch();
        ASSERT_EQ(span % (chart->timeTicks() - 1), 0) << when;
        const qint64 timeStep = span / (chart->timeTicks() - 1);
        EXPECT_TRUE(timeStep % 1000 == 0 && (60000 % timeStep == 0 || timeStep % 60000 == 0))
            << when << ": " << timeStep;
        EXPECT_EQ(chart->timeMin().time().msec(), 0) << when;
        EXPECT_EQ(chart->timeMin().time().second() * 1000 % std::min<qint64>(timeStep, 60000), 0) << when;
        for (const QString& label : chart->valueLabels())
            EXPECT_FALSE(label.contains('.')) << when << ": " << label.toStdString();
    };
    for (int i = 0; i < 5; ++i)
        tab.TimerSchreiberTimer();
    expectRound("five samples of one value");
    EXPECT_TRUE(tab.chart()->valueLabels().join(' ').contains(','))
        << tab.chart()->valueLabels().join(' ').toStdString();

    node->setAppliedPressure(7.3);
    tab.TimerSchreiberTimer();
    expectRound("a step of the pressure");
    const double min = tab.chart()->valueMin(), max = tab.chart()->valueMax();
    const QDateTime end = tab.chart()->timeMax();
    node->setAppliedPressure(7.2);
    for (int i = 0; i < 3; ++i)
        tab.TimerSchreiberTimer();
    EXPECT_EQ(tab.chart()->valueMin(), min) << "a value inside leaves the axis";
    EXPECT_EQ(tab.chart()->valueMax(), max);
    EXPECT_EQ(tab.chart()->timeMax(), end);
    for (int i = 0; i < 1200; ++i) // two minutes
        tab.TimerSchreiberTimer();
    expectRound("two minutes");
}

// A table in sight lays out all its visible lines for a new one, so it takes new lines a few
// times a second, not at every sample; the newest line is still shown.
TEST_F(RecorderTabTest, ATableInSightTakesItsNewLinesAFewTimesASecond)
{
    connectNode("5120");
    child<QTabWidget>(&tab, "PageControlSchreiber")->setCurrentIndex(1);
    auto* view = child<QListView>(&tab, "MemoSchreiber");
    ASSERT_TRUE(view->isVisible());
    for (int i = 0; i < 40; ++i)
        tab.TimerSchreiberTimer();
    EXPECT_EQ(rows(), 0) << "no layout at every sample";
    for (int waited = 0; waited < 1000 && rows() < 40; waited += 50)
        QTest::qWait(50);
    ASSERT_EQ(rows(), 40);
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum()) << "follows the newest line";
    EXPECT_TRUE(line(39).startsWith("12/16/2026 10:00:03.9 AM\t")) << line(39).toStdString();
}

// A broken installation without the chart's library: the chart tab says so, and the recording
// and its table go on.
TEST_F(TabsTest, RecorderWithoutItsChartLibraryRecordsIntoTheTable)
{
    const QString library = RecorderChart::libraryName;
    RecorderChart::libraryName = QStringLiteral("libkestrel_no_such_chart.so");
    RecorderTab tab(ctx);
    RecorderChart::libraryName = library;
    EXPECT_EQ(tab.chart(), nullptr);
    auto* missing = child<QLabel>(&tab, "LabelChartMissing");
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->text().startsWith("Das Diagramm ist nicht verfügbar: ")) << missing->text().toStdString();
    EXPECT_TRUE(missing->text().contains("libkestrel_no_such_chart.so")) << missing->text().toStdString();

    connectNode("5120");
    tab.show();
    tab.TimerSchreiberTimer();
    tab.TimerSchreiberTimer();
    EXPECT_EQ(child<QListView>(&tab, "MemoSchreiber")->model()->rowCount(), 2);
    EXPECT_EQ(tab.series().chartPointCount(), 2);
    EXPECT_TRUE(tab.pointLabel(0).isEmpty());
    EXPECT_TRUE(prompt.boxes().empty());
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
