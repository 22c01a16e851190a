/*
 * Exercises the node search dialog against the simulated bus: each test writes a search range and
 * timeout into the settings file, clicks or keys the dialog's controls, and checks the grid rows,
 * the tab-separated copy text, the button states and the search state. The fixture attaches
 * transmitters at nodes 3 and 40 before the dialog is built and prepared with the transmitter
 * object, so every test starts on that bus unless it detaches them. Progress is watched through
 * the prompt's onProcess hook, which is also where tests stop or close a running search. Modal
 * runs queue their clicks with a zero-delay single shot so they run inside SearchDevice's event
 * loop.
 */
#include "TabsFixture.h"

#include "BusSetup.h"
#include "ScriptedNode.h"
#include "app/CaptionTexts.h"
#include "app/Settings.h"
#include "ui/SearchDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

class SearchTest : public TabsTest {
protected:
    void SetUp() override
    {
        TabsTest::SetUp();
        // Both nodes lie inside the 1..45 range most tests configure, so a full search lists node
        // 3 first and node 40 second.
        attach("5120", 3, 1111, 0.0, 10.0);
        attach("NA1XV1", 40, 2222, 0.0, 2.5);
        // The dialog reports through the fixture's scripted prompt, so every box it shows is
        // recorded and needs a queued answer.
        dialog = std::make_unique<TFormSlaveSuchen>(prompt);
        dialog->prepare(dmu);
    }
    void TearDown() override
    {
        // Removing the file keeps one test's search range and timeout from reaching the next test.
        QFile::remove(Settings::filePath());
        TabsTest::TearDown();
    }
    void attach(const char* kind, int nodeId, quint32 serial, double start, double end)
    {
        ksim::TransmitterConfig config;
        config.kind = kind;
        config.nodeId = nodeId;
        config.serialNumber = serial;
        // The product code follows from the node id: node 3 gets 503 and node 40 gets 540, the
        // values the P# column of the copy text expects.
        config.productCode = 500 + nodeId;
        config.rangeStart = start;
        config.rangeEnd = end;
        bus().attach(std::make_shared<ksim::TransmitterNode>(config));
    }
    void writeSettings(const QByteArray& global)
    {
        // The whole file is replaced by one [Global] section; the directory is created first
        // because the path may not exist yet, and the ASSERT below returns only from this helper.
        const QString path = Settings::filePath();
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Global]\r\n" + global);
    }
    QToolButton* button(const char* name) { return child<QToolButton>(dialog.get(), name); }
    QTableWidget* grid() { return child<QTableWidget>(dialog.get(), "StringGrid"); }
    QString cell(int row, int column)
    {
        const QTableWidgetItem* item = grid()->item(row, column);
        // Cells without an item read as an empty string, so rows past the found ones can be
        // checked for emptiness without a null check.
        return item ? item->text() : QString();
    }

    std::unique_ptr<TFormSlaveSuchen> dialog;
};

TEST_F(SearchTest, ListsTransmittersInNodeOrderAndCopiesThem)
{
    writeSettings("StartSearch=1\r\nEndSearch=45\r\nTimeoutSearch=2\r\n");
    // A value unlike the fixture's 20, so the check after the search shows the timeout in force
    // before the search is restored, not a fixed value.
    dmu.SDOTimeout = 77;
    button("SpeedButtonStartSearch")->click();

    EXPECT_TRUE(prompt.boxes().empty());
    EXPECT_EQ(dmu.SDOTimeout, 77); // the normal timeout is back
    EXPECT_EQ(cell(0, 0), QStringLiteral("3"));
    EXPECT_EQ(cell(1, 0), QStringLiteral("40"));
    EXPECT_EQ(cell(1, 1), QStringLiteral("N-A1"));
    EXPECT_TRUE(cell(2, 0).isEmpty());
    EXPECT_TRUE(button("SpeedButtonConnect")->isEnabled());
    EXPECT_EQ(button("SpeedButtonStartSearch")->text(), tr_id(256));
    EXPECT_EQ(dialog->SearchState(), TFormSlaveSuchen::Idle);

    // One header row and one row per found node, every cell followed by a tab and every row ended
    // by CRLF; the range column is taken from the grid so the copy is compared with what the grid
    // shows, while the next check pins that grid formatting itself.
    const QString expected = QStringLiteral("Node-ID\tType\tPressure range\tS#\tP#\t\r\n")
        + QStringLiteral("3\tK5120\t%1\t1111\t503\t\r\n").arg(cell(0, 2))
        + QStringLiteral("40\tN-A1\t%1\t2222\t540\t\r\n").arg(cell(1, 2));
    EXPECT_EQ(cell(0, 2), QStringLiteral("0.000 .. 10.000 bar"));
    EXPECT_EQ(dialog->copyText(), expected);
    // The context-menu copy puts the same text on the system clipboard.
    dialog->PopupMenuKopierenClick();
    EXPECT_EQ(QApplication::clipboard()->text(), expected);
}

// Enter searches; once rows are listed, Enter on a selected one chooses that node (as a double click).
TEST_F(SearchTest, EnterStartsTheSearchAndOnAListedRowConnectsToIt)
{
    writeSettings("StartSearch=1\r\nEndSearch=45\r\nTimeoutSearch=2\r\n");
    grid()->setFocus();
    // With no rows listed yet, Enter on the grid starts the search instead of choosing.
    QTest::keyClick(grid(), Qt::Key_Return);
    EXPECT_EQ(cell(0, 0), QStringLiteral("3"));
    EXPECT_EQ(cell(1, 0), QStringLiteral("40"));
    EXPECT_EQ(dialog->SearchState(), TFormSlaveSuchen::Idle);

    // Row 1 holds node 40; column 2 shows that Enter chooses the whole row from any of its cells.
    grid()->setCurrentCell(1, 2);
    QTest::keyClick(grid(), Qt::Key_Enter);
    EXPECT_EQ(dialog->SearchState(), TFormSlaveSuchen::Closing);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dmu.NodeID, 40);
}

// Tab goes round the dialog's controls, Start search among them, and Space there starts it.
TEST_F(SearchTest, TabReachesStartSearch)
{
    writeSettings("StartSearch=1\r\nEndSearch=45\r\nTimeoutSearch=2\r\n");
    // The dialog must be shown and active, otherwise focus and Tab do not move between its
    // controls.
    dialog->show();
    QApplication::setActiveWindow(dialog.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    grid()->setFocus();
    QWidget* reached = nullptr;
    // At most six Tab presses, stopping as soon as the start button holds focus; if it is never
    // reached the assert below fails.
    for (int step = 0; step < 6 && reached != button("SpeedButtonStartSearch"); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached = QApplication::focusWidget();
    }
    ASSERT_EQ(reached, button("SpeedButtonStartSearch"));
    QTest::keyClick(reached, Qt::Key_Space);
    EXPECT_EQ(cell(0, 0), QStringLiteral("3"));
    dialog->hide();
}

TEST_F(SearchTest, ProgressTextCountsThroughTheConfiguredRange)
{
    writeSettings("StartSearch=10\r\nEndSearch=12\r\nTimeoutSearch=2\r\n");
    QStringList texts;
    // Records each button text the first time it appears in a row, so repeated calls during one
    // probe leave one entry per probed node.
    prompt.onProcess = [&] {
        const QString t = button("SpeedButtonStartSearch")->text();
        if (texts.isEmpty() || texts.last() != t)
            texts << t;
    };
    button("SpeedButtonStartSearch")->click();
    // Range 10..12 gives exactly three progress texts counting up to the end value; no transmitter
    // lies there, so Connect stays disabled.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Searching node 10/12"), QStringLiteral("Searching node 11/12"),
                                  QStringLiteral("Searching node 12/12")}));
    EXPECT_FALSE(button("SpeedButtonConnect")->isEnabled()); // nothing found there
}

TEST_F(SearchTest, BadRangeFallsBackToFullRangeWithMessage)
{
    // Start after end, a non-numeric start and a 70000 timeout each must raise one error box and
    // fall back to the range 1..127, seen in the first progress text.
    for (const QByteArray& bad : {QByteArray("StartSearch=20\r\nEndSearch=12\r\n"), QByteArray("StartSearch=x\r\n"),
                                  QByteArray("TimeoutSearch=70000\r\n")}) {
        SCOPED_TRACE(bad.toStdString());
        // Clearing the prompt makes each pass count only its own box.
        prompt.clear();
        writeSettings(bad);
        QString first;
        prompt.onProcess = [&] {
            if (first.isEmpty()) {
                first = button("SpeedButtonStartSearch")->text();
                button("SpeedButtonExit")->click(); // stop after the first probe, 100 ms each otherwise
            }
        };
        // The OK is queued before the click because the error box appears during the click.
        prompt.answerOk();
        button("SpeedButtonStartSearch")->click();
        ASSERT_EQ(prompt.boxes().size(), 1u);
        EXPECT_EQ(prompt.boxes()[0].kind, UserPrompt::Kind::Error);
        EXPECT_EQ(prompt.boxes()[0].text, tr_id(128));
        EXPECT_EQ(first, QStringLiteral("Searching node 1/127"));
    }
}

TEST_F(SearchTest, StopKeepsRowsFoundSoFar)
{
    writeSettings("StartSearch=1\r\nEndSearch=45\r\nTimeoutSearch=2\r\n");
    prompt.onProcess = [&] {
        // Node 3 has been probed by the time the text shows 5/45 and node 40 has not, so stopping
        // there leaves exactly one row.
        if (button("SpeedButtonStartSearch")->text().endsWith(QStringLiteral(" 5/45")))
            button("SpeedButtonExit")->click();
    };
    button("SpeedButtonStartSearch")->click();
    EXPECT_EQ(cell(0, 0), QStringLiteral("3"));
    EXPECT_TRUE(cell(1, 0).isEmpty());
    EXPECT_TRUE(button("SpeedButtonConnect")->isEnabled());
    EXPECT_TRUE(dialog->isVisible() || dialog->result() == 0); // stop does not close
    EXPECT_EQ(dialog->SearchState(), TFormSlaveSuchen::Idle);

    // a new search empties the grid first
    prompt.onProcess = [&] { button("SpeedButtonExit")->click(); };
    button("SpeedButtonStartSearch")->click();
    // The exit fires on the first probe, so an empty first row proves the grid was cleared before
    // searching rather than kept.
    EXPECT_TRUE(cell(0, 0).isEmpty());
}

TEST_F(SearchTest, ChoiceHandsBackTheNodeAndCloseHandsBackNone)
{
    writeSettings("StartSearch=1\r\nEndSearch=45\r\nTimeoutSearch=2\r\n");

    // Double click on the second row of a finished search, through the modal dialog.
    QTimer::singleShot(0, dialog.get(), [&] {
        button("SpeedButtonStartSearch")->click();
        grid()->setCurrentCell(1, 0);
        dialog->StringGridDblClick();
    });
    // The accepted dialog writes the chosen row's node, 40, into the transmitter object.
    EXPECT_EQ(dialog->SearchDevice(dmu), QDialog::Accepted);
    EXPECT_EQ(dmu.NodeID, 40);

    // Choosing an empty row tells the operator and keeps the dialog open.
    grid()->setCurrentCell(5, 0);
    prompt.answerOk();
    dialog->SpeedButtonConnectClick();
    EXPECT_EQ(boxTexts(), std::vector<QString>{tr_id(258)});

    // Closing with the window control chooses nothing.
    QTimer::singleShot(0, dialog.get(), [&] { dialog->close(); });
    EXPECT_EQ(dialog->SearchDevice(dmu), QDialog::Rejected);
    // After a rejection the transmitter object holds node id zero.
    EXPECT_EQ(dmu.NodeID, 0);
}

TEST_F(SearchTest, ConnectWithoutPickingARowTakesTheFirstFound)
{
    writeSettings("StartSearch=1\r\nEndSearch=45\r\nTimeoutSearch=2\r\n");
    QTimer::singleShot(0, dialog.get(), [&] {
        button("SpeedButtonStartSearch")->click();
        // No row was picked, so Connect falls to the first listed row, node 3.
        button("SpeedButtonConnect")->click();
    });
    EXPECT_EQ(dialog->SearchDevice(dmu), QDialog::Accepted);
    EXPECT_EQ(dmu.NodeID, 3);
}

TEST_F(SearchTest, ClosingWhileSearchingStopsFirstThenClosesWithoutChoice)
{
    writeSettings("StartSearch=1\r\nEndSearch=45\r\nTimeoutSearch=2\r\n");
    int probes = 0;
    QTimer::singleShot(0, dialog.get(), [&] {
        // onProcess is installed inside the modal loop and closes the dialog on the fifth probe.
        prompt.onProcess = [&] {
            if (++probes == 5)
                dialog->close();
        };
        button("SpeedButtonStartSearch")->click();
    });
    EXPECT_EQ(dialog->SearchDevice(dmu), QDialog::Rejected);
    EXPECT_EQ(dmu.NodeID, 0);
    // Fewer than ten probes shows the close stopped the loop rather than letting the 45-node
    // search run on.
    EXPECT_LT(probes, 10); // the search stopped at the close
    // The fixture's timeout of 20 is back even though the search was broken off.
    EXPECT_EQ(dmu.SDOTimeout, 20);
}

// Answers the vendor ID once after each arm() and is silent from then on: it is
// seen by the probe, and gone when it is to be identified.
class ProbeThenSilentNode : public ksim::SimNode {
public:
    explicit ProbeThenSilentNode(int node) : m_node(node) {}
    void arm() { m_armed = true; }
    void receive(const ksim::CanFrame& f, ksim::SimBus& bus) override
    {
        // Matches only a CANopen initiate-upload request for object 0x1018 sub 1 sent to its own
        // request identifier, 0x600 plus the node id, and only while armed; every other frame is
        // ignored.
        if (!m_armed || f.id != 0x600u + quint32(m_node) || f.data[0] != 0x40 || f.data[1] != 0x18 || f.data[2] != 0x10
            || f.data[3] != 0x01)
            return;
        // Disarming before sending gives exactly one answer per arm() call.
        m_armed = false;
        bus.send(this, ScriptedNode::sdoFrame(0x580 + m_node, 0x43, 0x1018, 1, 0x47), 300);
    }
    int bitrateIndex() const override { return 3; }

private:
    int m_node;
    bool m_armed = false;
};

class SearchEquivalenceTest : public SearchTest {
protected:
    void SetUp() override
    {
        // The fixture's two transmitters are dropped and auto-populate enabled so that populate
        // can build each bus from a description.
        SearchTest::SetUp();
        bus().detachAll();
        ksim::setAutoPopulate(true);
    }
    void TearDown() override
    {
        // Resets the Bus option to empty so the next test does not start from this test's
        // description.
        ksim::applyOption(bus(), "Bus", "");
        SearchTest::TearDown();
    }
    void populate(const std::string& description)
    {
        bus().detachAll();
        // An empty description gives the demo bus; a failed populate prints the simulator's last
        // error and stops the test.
        ASSERT_EQ(ksim::applyOption(bus(), "Bus", description), 0u);
        ASSERT_EQ(ksim::populateIfEmpty(bus()), 0u) << ksim::lastError();
        // Deterministic timing keeps the listing the same from run to run, which the text
        // comparisons below need.
        bus().setDeterministic(true);
    }
    QString search(const QByteArray& extraSettings)
    {
        // Only the timeout and the given keys are written, no range keys.
        writeSettings("TimeoutSearch=5\r\n" + extraSettings);
        button("SpeedButtonStartSearch")->click();
        EXPECT_EQ(dialog->SearchState(), TFormSlaveSuchen::Idle);
        return dialog->copyText();
    }
};

TEST_F(SearchEquivalenceTest, ProbingAtOnceListsWhatTheSearchNodeByNodeListed)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("edges.bus"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Nodes at 1, 64 and 127 cover both ends and the middle of the node range; node 50 has a kind
    // the program does not know.
    out.write("[bus]\nbitrate = 250k\n"
              "[first]\nkind = 5120\nnode = 1\nserial = 11\n"
              "[middle]\nkind = NA1X\nnode = 64\nserial = 6464\nrange_end = 16\n"
              "[last]\nkind = K-6X\nnode = 127\nserial = 127127\nrange_end = 600\ndecimals = 2\n"
              "[other]\nkind = foreign\nnode = 50\n");
    out.close();

    struct Case {
        const char* name;
        std::string description;
        QString expectedStart;
    } cases[] = {
        {"demo bus", "", QStringLiteral("Node-ID\tType\tPressure range\tS#\tP#\t\r\n1\tK5120\t")},
        {"edges", file.toStdString(), QStringLiteral("Node-ID\tType\tPressure range\tS#\tP#\t\r\n1\tK5120\t")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        populate(c.description);
        // Node 90 is added after populate, which detaches everything, and is armed before each
        // search because it answers once only.
        auto silent = std::make_shared<ProbeThenSilentNode>(90);
        bus().attach(silent);
        silent->arm();
        // SearchOneByOne=1 selects the node-by-node search; the following search with no extra key
        // probes all nodes at once.
        const QString oneByOne = search("SearchOneByOne=1\r\n");
        silent->arm();
        QString atOnce = search("");
        // Node 90 answered the probe: listed, though it could not be identified; node by node
        // there is no probe, and it is not.
        const QString silentRow = QStringLiteral("90\t\t\t\t\t\r\n");
        EXPECT_TRUE(atOnce.contains(QStringLiteral("\n") + silentRow)) << atOnce.toStdString();
        // Removing node 90's empty row must leave the at-once listing equal, character for
        // character, to the node-by-node one.
        EXPECT_EQ(atOnce.remove(silentRow), oneByOne);
        EXPECT_TRUE(atOnce.startsWith(c.expectedStart)) << atOnce.toStdString();
        EXPECT_FALSE(oneByOne.contains(QStringLiteral("\n90\t")));
    }
    // Every kind of the demo bus, the foreign node as "Unknown"; the node at 125 kbit/s is not seen.
    populate("");
    // The header line plus ten node rows.
    EXPECT_EQ(search("").count(QStringLiteral("\r\n")), 1 + 10);
    EXPECT_TRUE(dialog->copyText().contains(QStringLiteral("20\tUnknown\t\t\t\t\r\n")));
    // The type column shows "Unknown" whole.
    EXPECT_GE(grid()->columnWidth(1), grid()->fontMetrics().horizontalAdvance(QStringLiteral("Unknown")) + 8);
    populate(file.toStdString());
    const QString edges = search("");
    // The header plus one row per node in the file, the foreign node included.
    EXPECT_EQ(edges.count(QStringLiteral("\r\n")), 1 + 4);
    EXPECT_TRUE(edges.contains(QStringLiteral("\r\n64\tN-A1\t0.000 .. 16.000 bar\t6464\t")));
    EXPECT_TRUE(edges.contains(QStringLiteral("\r\n127\tK-6*\t")));
}

TEST_F(SearchTest, NodeWithAnUnknownUnitIsListedWithWhatCouldBeReadAndTheSearchGoesOn)
{
    bus().detachAll();
    auto n = std::make_shared<ScriptedNode>();
    // The node at 3 answers these uploads in order and the test needs all of them consumed, so the
    // search must read each listed object, 0x1018 sub 1 three times, before going on.
    n->expectUpload(3, 0x1018, 1, 0x43, 0x47);
    n->expectUpload(3, 0x1018, 1, 0x43, 0x47);
    n->expectUpload(3, 0x1018, 1, 0x43, 0x47);
    n->expectUpload(3, 0x1008, 0, 0x80, 0x06020000);
    n->expectUpload(3, 0x1018, 2, 0x43, 4711);
    n->expectUpload(3, 0x1018, 4, 0x43, 1000001);
    n->expectUpload(3, 0x1018, 3, 0x43, 0x00010003);
    n->expectUpload(3, 0x6131, 1, 0x43, 0x00770000);
    // Requests to every other node from 1 to 45 (0x601..0x62D, 0x600 plus 45 at the top) are
    // ignored so the scripted node stays silent for them.
    for (quint32 id = 0x601; id <= 0x62D; ++id)
        if (id != 0x603)
            n->ignoreId(id);
    n->ignoreId(0x5A8); // node 40's answers
    bus().attach(n);
    attach("5120", 40, 2222, 0.0, 2.5);
    writeSettings("StartSearch=1\r\nEndSearch=45\r\nTimeoutSearch=2\r\n");
    button("SpeedButtonStartSearch")->click();
    EXPECT_TRUE(n->allConsumed());
    EXPECT_TRUE(prompt.boxes().empty());
    // Node 3 is listed with type, serial and product code but no range, and node 40 still follows
    // it, so the search went on past it without a box.
    EXPECT_EQ(dialog->copyText().toStdString(), QStringLiteral("Node-ID\tType\tPressure range\tS#\tP#\t\r\n"
                                                 "3\tN-A1\t\t1000001\t4711\t\r\n"
                                                 "40\tK5120\t0.0000 .. 2.5000 bar\t2222\t540\t\r\n").toStdString());
}

TEST_F(SearchTest, RefusingAdapterEndsTheSearchWithItsStatus)
{
    writeSettings("StartSearch=1\r\nEndSearch=45\r\nTimeoutSearch=2\r\n");
    bus().setBusOff(true);
    prompt.answerOk();
    // On a bus-off adapter the search ends on the first send with one error box carrying the
    // adapter's status text, an empty grid and the Idle state.
    button("SpeedButtonStartSearch")->click();
    bus().setBusOff(false);
    EXPECT_EQ(boxTexts(), std::vector<QString>{tCANopenPEAK::CANStatusText(0x0010)});
    EXPECT_EQ(prompt.boxes()[0].kind, UserPrompt::Kind::Error);
    EXPECT_TRUE(cell(0, 0).isEmpty());
    EXPECT_EQ(dialog->SearchState(), TFormSlaveSuchen::Idle);
}

} // namespace
