// The frame trace in the monitor pane: the frames of a connection, pause, filter, clear, save.
#include "AccessCodeLeaks.h"
#include "UiFixture.h"
#include "tools/J1939ServiceMode.h"
#include "ui/FrameTraceView.h"
#include "ui/WindowStatusBar.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>

namespace {

// Each test starts with one 5120 node at 3, turns the monitor pane on and selects the trace tab.
// The trace list is only made when first shown, so this happens before any test looks for its
// table.
class FrameTraceViewTest : public UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        writeSettings();
        attach("5120", 3);
        create();
        find<QAction>("MainMenuViewMonitor")->setChecked(true);
        auto* tabs = find<QTabWidget>("tabsMonitor");
        tabs->setCurrentWidget(&view());
    }
    FrameTraceView& view() { return window->frameTraceView(); }
    // Taken from the table on every call, so it always reflects the current filter.
    QAbstractItemModel* model() { return find<QTableView>("tvTrace")->model(); }
    // data() without a role gives the display text of the cell.
    QString cell(int row, int column) { return model()->index(row, column).data().toString(); }
    // Only the rows the model lists, so under a filter it returns only the matching rows.
    QStringList column(int col)
    {
        QStringList texts;
        for (int row = 0; row < model()->rowCount(); ++row)
            texts << cell(row, col);
        return texts;
    }
    // One pressure read, which adds two frames, the request and its answer. A failed ASSERT here
    // only leaves this helper.
    void readPressure()
    {
        quint32 status = 0;
        double bar = 0;
        ASSERT_EQ(window->dmu().ReadPressureValueBar(bar, status), 0);
    }
};

// The list is made when the monitor pane first shows it (not at the window's start), with every
// frame recorded since the start.
class FrameTraceFirstShownTest : public UiFixture {};

TEST_F(FrameTraceFirstShownTest, ListsTheFramesRecordedBeforeItWasMade)
{
    writeSettings();
    attach("5120", 3);
    create();
    // The table does not exist yet, because the trace has not been shown.
    EXPECT_EQ(window->findChild<QTableView*>(QStringLiteral("tvTrace")), nullptr);
    openAndConnect(3);
    ASSERT_EQ(window->connectionState(), ConnectionState::NodeConnected);

    find<QAction>("MainMenuViewMonitor")->setChecked(true);
    auto* trace = find<FrameTraceView>("FrameTraceView");
    ASSERT_NE(trace, nullptr);
    find<QTabWidget>("tabsMonitor")->setCurrentWidget(trace);
    auto* table = window->findChild<QTableView*>(QStringLiteral("tvTrace"));
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->isVisible());
    // At least the first request of the connect and its answer.
    ASSERT_GE(table->model()->rowCount(), 2);
    EXPECT_EQ(table->model()->index(0, 5).data().toString(), "SDO request node 3: upload 0x1018/01");
    EXPECT_EQ(find<QPushButton>("btnTracePause")->text(), "Pause");
}

TEST_F(FrameTraceViewTest, ShowsTheFramesOfAConnectionWithTheirDecoding)
{
    openAndConnect(3);
    ASSERT_EQ(window->connectionState(), ConnectionState::NodeConnected);
    // Moves the recorded frames into the list before the cells are read.
    view().refresh();
    ASSERT_GE(model()->rowCount(), 2);
    // Columns, as the checks below read them: time, direction, identifier, length, data bytes and
    // decoding.
    EXPECT_EQ(model()->columnCount(), 6);
    EXPECT_EQ(cell(0, 1), "Tx");
    EXPECT_EQ(cell(0, 2), "603");
    EXPECT_EQ(cell(0, 3), "8");
    EXPECT_EQ(cell(0, 4), "40 18 10 01 00 00 00 00");
    EXPECT_EQ(cell(0, 5), "SDO request node 3: upload 0x1018/01");
    EXPECT_EQ(cell(1, 1), "Rx");
    EXPECT_EQ(cell(1, 2), "583");
    EXPECT_TRUE(cell(1, 5).startsWith("SDO answer node 3: upload 0x1018/01 = 0x")) << cell(1, 5).toStdString();
    // Rows are listed in time order, so an answer is never earlier than its request.
    EXPECT_GE(cell(1, 0).toDouble(), cell(0, 0).toDouble());
    EXPECT_EQ(find<QTabWidget>("tabsMonitor")->tabText(1), "Frame trace");
}

TEST_F(FrameTraceViewTest, PauseFreezesTheListAndResumeCatchesUp)
{
    openAndConnect(3);
    view().refresh();
    const int before = model()->rowCount();
    click("btnTracePause");
    readPressure();
    // While paused, even a refresh lists nothing new.
    view().refresh();
    EXPECT_EQ(model()->rowCount(), before);
    click("btnTracePause");
    // Resuming brings in the two frames of the read at once, without a refresh.
    EXPECT_EQ(model()->rowCount(), before + 2);
    EXPECT_EQ(cell(before, 5), "SDO request node 3: upload 0x6130/01");
}

// Follow (on at the start) keeps the newest frame in sight, also when the list was not at its
// bottom; scrolling up by hand turns it off, and the list then stays where the operator put it.
TEST_F(FrameTraceViewTest, FollowKeepsTheNewestFrameInSightUntilScrolledUp)
{
    openAndConnect(3);
    auto* follow = find<QCheckBox>("cbTraceFollow");
    auto* table = find<QTableView>("tvTrace");
    QScrollBar* bar = table->verticalScrollBar();
    EXPECT_TRUE(follow->isChecked());
    // Forty reads add eighty rows, more than the pane can show, so the scroll bar gets a range.
    for (int i = 0; i < 40; ++i)
        readPressure();
    view().refresh();
    ASSERT_GT(bar->maximum(), 0) << "more rows than the pane shows";
    EXPECT_EQ(bar->value(), bar->maximum());

    bar->setValue(0); // not by hand: Follow stays on and brings the newest back
    readPressure();
    view().refresh();
    EXPECT_EQ(bar->value(), bar->maximum());

    // A page step up counts as scrolling by hand, which turns Follow off.
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    QCoreApplication::processEvents();
    EXPECT_FALSE(follow->isChecked());
    const int kept = bar->value();
    readPressure();
    view().refresh();
    EXPECT_EQ(bar->value(), kept);

    // Turning Follow back on jumps to the newest frame straight away.
    follow->setChecked(true);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(FrameTraceViewTest, FilterByIdentifierOrTextAndClear)
{
    openAndConnect(3);
    view().refresh();
    const int all = model()->rowCount();
    auto* filter = find<QLineEdit>("edTraceFilter");

    // Typing filters on the identifier, so only answer rows remain.
    QTest::keyClicks(filter, "583");
    const QStringList ids = column(2);
    ASSERT_FALSE(ids.isEmpty());
    EXPECT_EQ(ids.count("583"), ids.size());
    // Each request has one answer, so the answers are half of all rows.
    EXPECT_EQ(ids.size() * 2, all); // every request answered

    // Text is matched against the decoding too. Only the new read's request and answer mention
    // 0x6130.
    filter->setText("0x6130");
    readPressure();
    view().refresh();
    EXPECT_EQ(column(5).size(), 2) << column(5).join('\n').toStdString();

    // Clearing the filter shows every frame again, including the two recorded under the filter.
    filter->clear();
    EXPECT_EQ(model()->rowCount(), all + 2);
    click("btnTraceClear");
    EXPECT_EQ(model()->rowCount(), 0);
    // Clear removes the earlier frames, it does not just hide them. Only the new read's two frames
    // show.
    readPressure();
    view().refresh();
    EXPECT_EQ(model()->rowCount(), 2);
}

TEST_F(FrameTraceViewTest, SaveWritesTheListedFramesAsACanutilsLog)
{
    openAndConnect(3);
    // A range filter, so the save can be checked to write only the listed rows.
    find<QLineEdit>("edTraceFilter")->setText("600-6FF");
    view().refresh();
    const int rows = model()->rowCount();
    ASSERT_GT(rows, 0);

    // Collects the path the window proposes, to check its default file name.
    QStringList proposed;
    const QString path = dataHome.filePath("bus.log");
    window->saveFileHook = [&](const QString& p, const QString&) {
        proposed << p;
        return path;
    };
    click("btnTraceSave");
    ASSERT_EQ(proposed.size(), 1);
    EXPECT_EQ(QFileInfo(proposed[0]).fileName(), "trace.log");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
    // One log line per listed row, so the filter also applies to the save.
    ASSERT_EQ(lines.size(), rows);
    EXPECT_TRUE(lines[0].endsWith(" can0 603#4018100100000000")) << lines[0].toStdString();
    EXPECT_EQ(find<WindowStatusBar>("StatusBar")->currentMessage(), "Trace written: " + QDir::toNativeSeparators(path));

    // A folder that does not exist: an error box, nothing else changes.
    window->saveFileHook = [&](const QString&, const QString&) { return dataHome.filePath("none/bus.log"); };
    // Queues the OK for the error box this save will raise.
    prompt.answerOk();
    click("btnTraceSave");
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].kind, UserPrompt::Kind::Error);
    EXPECT_TRUE(prompt.boxes()[0].text.startsWith("Trace not saved: ")) << prompt.boxes()[0].text.toStdString();
    // A failed save leaves the list as it was.
    EXPECT_EQ(model()->rowCount(), rows);
}

// The codes of the settings, sent as they must be, show nowhere: not in the list, its filter,
// nor the saved log.
TEST_F(FrameTraceViewTest, AccessCodesOfTheSettingsShowNowhere)
{
    // Drops SetUp's window, so that the new one reads the settings holding the access codes. The
    // 5120 at node 3 stays on the bus.
    window.reset();
    writeSettings("[Global]\nLanguage=1\nTimeout=20\n[Access]\nConfigurationCode=Zq7W\nServiceModeWord=V9xY\n");
    ksim::TransmitterConfig k6;
    k6.kind = "K-6X";
    k6.nodeId = 4;
    k6.configurationCode = "Zq7W";
    bus().attach(ksim::makeTransmitter(k6));
    ksim::TransmitterConfig j1939;
    j1939.kind = "5140/J1939";
    j1939.nodeId = 40;
    j1939.serviceModeWord = "V9xY";
    bus().attach(ksim::makeNode(j1939));
    create();
    find<QAction>("MainMenuViewMonitor")->setChecked(true);
    find<QTabWidget>("tabsMonitor")->setCurrentWidget(&view());

    openAndConnect(4);
    ASSERT_EQ(window->connectionState(), ConnectionState::NodeConnected);
    tCANopenDMU& dmu = window->dmu();
    // Returns 0 only if the node accepted its configuration code.
    ASSERT_EQ(dmu.WriteNodeID(9), 0) << "the node took the code, so it was on the wire";
    // Addresses the J1939 node for its service-mode switch, which sends the service mode word from
    // the settings.
    dmu.NodeID = 40;
    quint32 value = 0, status = 0;
    ASSERT_EQ(SwitchToServiceMode(dmu, value, status), 0);
    view().refresh();

    int hidden = 0;
    for (int row = 0; row < model()->rowCount(); ++row) {
        const QString data = cell(row, 4), text = cell(row, 5);
        // The data column never shows this byte sequence in any row.
        EXPECT_FALSE(data.contains("5A 71 37 57")) << data.toStdString();
        // Rows that carry a code are recognised by how their decoding text ends.
        if (text.endsWith("access code (hidden)"))
            ++hidden;
    }
    EXPECT_EQ(hidden, 4 + 8) << "the code written and taken back, each confirmed; four characters asked and answered";
    EXPECT_EQ(column(5).filter("0x2200/00 = access code (hidden)").size(), 2);
    // Every form of the codes tried here as a filter finds no row on object 2200 or 2000. The
    // hidden bytes therefore cannot be found through the filter.
    for (const char* code : {"5A713757", "Zq7W", "5A 71", "56", "V9xY"}) {
        find<QLineEdit>("edTraceFilter")->setText(code);
        view().refresh();
        EXPECT_EQ(column(5).filter("2200").size() + column(5).filter("2000").size(), 0) << code;
    }
    // The filter is cleared so the saved log holds the whole list.
    find<QLineEdit>("edTraceFilter")->clear();

    const QString path = dataHome.filePath("bus.log");
    window->saveFileHook = [&](const QString&, const QString&) { return path; };
    click("btnTraceSave");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromLatin1(file.readAll());
    EXPECT_TRUE(log.contains("#2300220000000000")) << "the code's write is in the log, blanked";
    EXPECT_EQ(accessCodeLeaks(log), QStringList());
    EXPECT_FALSE(log.contains("5A713757"));
}

} // namespace
