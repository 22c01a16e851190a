// The window's long loops over the bus: each ends at CAN close and at Disconnect with a line that
// says where, sends nothing after, shows a Stop while it runs, and holds the other bus actions.
#include "UiFixture.h"

#include "ui/AdjustmentPage.h"
#include "ui/DevelopmentPage.h"
#include "ui/EepromTab.h"
#include "ui/LimitCounterPage.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>

#include <functional>

namespace {

// Node ID of the second simulated node, the "NA1X" one, which every loop marked with kCountingNode
// connects to in place of node 3.
constexpr int kCountingNode = 5;

// Each test starts with two simulated nodes on the bus and the window connected to node 3. The
// development page is already built, and diagnosis files are sent to a temporary folder.
class BusLoopWindowTest : public UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        // Written before create(), so the window reads these settings when it is made.
        writeSettings("[Global]\nLanguage=1\nTimeout=20\nExpert=1\n");
        // Kept so the test can read node 3's memory bytes and copy them into the EEPROM grid
        // before each pass.
        node = attach("5120", 3);
        attach("NA1X", kCountingNode); // limit counters and calibration dates behind the access code
        create();
        openAndConnect(3);
        ASSERT_EQ(window->connectionState(), ConnectionState::NodeConnected);
        // The development page is only made when first shown, so it is built here. The EEPROM
        // tab's grid and buttons that the loops use exist only after that.
        window->developmentPage().ensureBuilt();
        // Every save of the diagnosis file gets this one path, so a test can check afterwards that
        // no file was left there.
        window->saveFileHook = [this](const QString&, const QString&) { return files.filePath("diagnosis.txt"); };
    }

    // Counts only the frames the host sent that are still in the bus log. Because the log is
    // cleared just before an ending is clicked, any count above zero means something went out
    // after the end.
    int hostFramesSinceClear() const
    {
        int count = 0;
        for (const auto& e : bus().log())
            count += e.fromHost ? 1 : 0;
        return count;
    }

    std::shared_ptr<ksim::TransmitterNode> node;
    QTemporaryDir files;
};

// One long bus run: how to start it, the start of its closing line in the monitor, which node it
// needs, and when to end it.
struct Loop {
    const char* name;
    std::function<void(TMainWindowForm&)> start;
    const char* what; // the run's name in the closing line
    int nodeId = 3;
    // Compared with the count of prompt.onProcess calls. For example, the limit counter read (1)
    // ends at the first call and the reset (2) at the second.
    int endAtStep = 6;  // the progress step at which the bus goes
    // When set, Yes is queued before the start, and exactly one box is expected from the pass.
    bool asks = false;  // a question (answered Yes) comes first
};

// Dereferences findChild's result, so the page must exist in the window.
LimitCounterPage& counters(TMainWindowForm& w) { return *w.findChild<LimitCounterPage*>(); }
AdjustmentPage& adjustment(TMainWindowForm& w) { return *w.findChild<AdjustmentPage*>(); }

// Nine runs, each tried with both endings below, which gives eighteen passes.
const Loop kLoops[] = {
    {"EEPROM read", [](TMainWindowForm& w) { w.findChild<QPushButton*>("btnEERead")->click(); },
     "EEPROM read stopped at address 0x"},
    {"EEPROM write", [](TMainWindowForm& w) { w.findChild<QPushButton*>("btnEEWrite")->click(); },
     "EEPROM write stopped at address 0x"},
    {"EE Write Multiple",
     [](TMainWindowForm& w) {
         // Fills every row of the multiple-write grid. Column 0 gets address 0xE0 plus the row as
         // two uppercase hex digits (row 2 gives "E2"), and column 1 gets "11".
         auto* grid = w.findChild<QTableWidget*>("StringGridEEWriteMul");
         for (int r = 0; r < grid->rowCount(); ++r) {
             grid->item(r, 0)->setText(QStringLiteral("%1").arg(0xE0 + r, 2, 16, QLatin1Char('0')).toUpper());
             grid->item(r, 1)->setText(QStringLiteral("11"));
         }
         w.findChild<QPushButton*>("ButtonEEWrMul")->click();
     },
     "EE Write Multiple stopped at address 0x"},
    {"EEPROM listing", [](TMainWindowForm& w) { w.findChild<QPushButton*>("ButtonShow")->click(); },
     "EEPROM listing stopped at address "},
    {"diagnosis file", [](TMainWindowForm& w) { w.MainMenuHilfeDiagnoseClick(); }, "Diagnosis file stopped at read "},
    {"limit counter read",
     [](TMainWindowForm& w) { counters(w).readCounter(LimitCounterPage::UnderPressure); },
     "Limit counter read stopped at \"", kCountingNode, 1},
    {"limit counter reset",
     [](TMainWindowForm& w) { counters(w).resetCounter(LimitCounterPage::UnderPressure); },
     "step 2 of 4, node not reset", kCountingNode, 2, true},
    {"calibration date read", [](TMainWindowForm& w) { adjustment(w).btnReadCalibrationDateClick(); },
     "Calibration date read stopped at date values, step 3 of 4", kCountingNode, 3},
    {"calibration date write", [](TMainWindowForm& w) { adjustment(w).btnWriteCalibrationDateClick(); },
     "Calibration date write stopped at date values, step 3 of 5", kCountingNode, 3},
};

// What stops a run, the state the window must be in afterwards, and the reason text expected in
// both the monitor and the status bar.
struct Ending {
    const char* button;
    ConnectionState after;
    const char* reason;
};
const Ending kEndings[] = {
    {"btnCAN_Close", ConnectionState::BusClosed, "CAN bus closed"},
    {"btnNodeDisconnect", ConnectionState::BusOpen, "node disconnected"},
};

TEST_F(BusLoopWindowTest, EveryLoopEndsAtCanCloseAndDisconnectWithALineAndNothingSentAfter)
{
    // Tracks which node the window is connected to between passes; SetUp connected node 3.
    int connectedId = 3;
    for (const Loop& loop : kLoops) {
        for (const Ending& ending : kEndings) {
            SCOPED_TRACE(std::string(loop.name) + " / " + ending.button);
            // A CAN close ending in the last pass left the bus closed, so it is opened again
            // before connecting.
            if (window->connectionState() == ConnectionState::BusClosed)
                click("btnCAN_Init");
            // Connected to the wrong node: disconnect first, so the connect below can switch to
            // the loop's node.
            if (window->connectionState() == ConnectionState::NodeConnected && connectedId != loop.nodeId)
                click("btnNodeDisconnect");
            if (window->connectionState() != ConnectionState::NodeConnected) {
                window->setNodeIdField(loop.nodeId);
                click("btnNodeConnect");
                connectedId = loop.nodeId;
            }
            ASSERT_EQ(window->connectionState(), ConnectionState::NodeConnected);
            // Cleared so the contains() checks further down only see this pass's lines.
            find<QTextEdit>("reMonitor")->clear();
            // The grid holds what the node holds: a write that ends early changes nothing of it.
            for (int a = 0; a < 256; ++a)
                window->developmentPage().eeprom()->setCellText(
                    a,
                    QStringLiteral("%1")
                        .arg(node->memoryByte(0x20FF, quint8(a)).value_or(0), 2, 16, QLatin1Char('0'))
                        .toUpper());

            // Counts the calls of prompt.onProcess during the run. At the loop's endAtStep-th
            // call, the callback records what the window shows and then clicks the ending.
            int steps = 0;
            bool stopShown = false, searchHeld = false;
            prompt.onProcess = [&] {
                if (++steps != loop.endAtStep)
                    return;
                stopShown = find<QPushButton>("btnStopRun")->isVisible();
                searchHeld = !window->findChild<QAction*>("MainMenuHilfeDiagnose")->isEnabled()
                    && !find<QPushButton>("btnCalcCS")->isEnabled();
                // Cleared just before the ending, so hostFramesSinceClear covers only what
                // follows.
                bus().clearLog();
                click(ending.button);
            };
            // Drops the boxes of earlier passes. The Yes for an asking loop is queued after this,
            // so it is not lost.
            prompt.clear();
            if (loop.asks)
                prompt.answer(UserPrompt::Answer::Yes);
            // The run returns only when it has ended. The callback is then removed so later clicks
            // in the test do not count as steps.
            loop.start(*window);
            prompt.onProcess = nullptr;

            EXPECT_EQ(window->connectionState(), ending.after);
            EXPECT_TRUE(stopShown) << "a Stop while it runs";
            EXPECT_TRUE(searchHeld) << "other bus actions held while it runs";
            // Stop is hidden again once the run is over.
            EXPECT_FALSE(find<QPushButton>("btnStopRun")->isVisible());
            EXPECT_EQ(hostFramesSinceClear(), 0) << "sent after the end";
            const QString monitor = find<QTextEdit>("reMonitor")->toPlainText();
            EXPECT_TRUE(monitor.contains(loop.what)) << monitor.toStdString();
            EXPECT_TRUE(monitor.contains(ending.reason)) << monitor.toStdString();
            EXPECT_TRUE(find<QStatusBar>("StatusBar")->currentMessage().contains(ending.reason));
            // Only the run's own question may appear; an ending must not raise a box.
            EXPECT_EQ(prompt.boxes().size(), loop.asks ? 1u : 0u) << boxTexts().join('|').toStdString();
            EXPECT_FALSE(QFile::exists(files.filePath("diagnosis.txt"))) << "no half diagnosis file";
        }
    }
}

// The tenth onProcess call comes after nine reads to 0x603, the node 3 request identifier. So nine
// requests go out and the line names address 0x09 and 9 of 256.
TEST_F(BusLoopWindowTest, StopEndsARunAndTheOtherActionsComeBack)
{
    int steps = 0;
    prompt.onProcess = [&] {
        if (++steps == 10)
            click("btnStopRun");
    };
    // Cleared so that only this run's requests are counted.
    bus().clearLog();
    window->findChild<QPushButton*>("btnEERead")->click();
    prompt.onProcess = nullptr;
    int reads = 0;
    for (const auto& e : bus().log())
        reads += (e.fromHost && e.frame.id == 0x603) ? 1 : 0;
    EXPECT_EQ(reads, 9);
    EXPECT_TRUE(find<QTextEdit>("reMonitor")
                    ->toPlainText()
                    .contains("EEPROM read stopped at address 0x09 (9 of 256 done): Stop pressed"));
    // Stop ends the run but not the connection, and the actions held during the run are enabled
    // again.
    EXPECT_EQ(window->connectionState(), ConnectionState::NodeConnected);
    EXPECT_TRUE(find<QPushButton>("btnEERead")->isEnabled());
    EXPECT_TRUE(find<QPushButton>("btnCalcCS")->isEnabled());
    EXPECT_TRUE(window->findChild<QAction*>("MainMenuHilfeDiagnose")->isEnabled());
}

// A node that stops answering: the diagnosis file asks after a run of unanswered reads, and
// No ends it there without a file; its progress shows n of M meanwhile.
TEST_F(BusLoopWindowTest, DiagnosisFileAsksAfterUnansweredReads)
{
    // Taken at the third onProcess call, while the run is in progress.
    QString progress;
    int steps = 0;
    prompt.onProcess = [&] {
        if (++steps == 3)
            progress = find<QLabel>("StatusRun")->text();
    };
    // No node is left on the bus, so no read gets an answer.
    bus().detachAll();
    prompt.answer(UserPrompt::Answer::No);
    window->MainMenuHilfeDiagnoseClick();
    prompt.onProcess = nullptr;
    EXPECT_EQ(progress, "Diagnosis file: 2 of 257");
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].text, "The node left 16 reads in a row unanswered. Go on with the diagnosis file?");
    // Sixteen onProcess calls before the question is asked. No then stops the run at read 17, as
    // the status line says.
    EXPECT_EQ(steps, 16);
    EXPECT_FALSE(QFile::exists(files.filePath("diagnosis.txt")));
    EXPECT_EQ(find<QStatusBar>("StatusBar")->currentMessage(),
              "Diagnosis file stopped at read 17 of 257, file not written: node does not answer");
}

} // namespace
