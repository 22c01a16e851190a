#include "TabsFixture.h"

#include "app/ResourceHandler.h"
#include "app/Settings.h"
#include "ui/SearchDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

namespace {

class SearchTest : public TabsTest {
protected:
    void SetUp() override
    {
        TabsTest::SetUp();
        attach("5120", 3, 1111, 0.0, 10.0);
        attach("NA1XV1", 40, 2222, 0.0, 2.5);
        dialog = std::make_unique<TFormSlaveSuchen>(prompt);
        dialog->prepare(dmu);
    }
    void TearDown() override
    {
        QFile::remove(Settings::filePath());
        TabsTest::TearDown();
    }
    void attach(const char* kind, int nodeId, quint32 serial, double start, double end)
    {
        ksim::TransmitterConfig config;
        config.kind = kind;
        config.nodeId = nodeId;
        config.serialNumber = serial;
        config.productCode = 500 + nodeId;
        config.rangeStart = start;
        config.rangeEnd = end;
        bus().attach(std::make_shared<ksim::TransmitterNode>(config));
    }
    void writeSettings(const QByteArray& global)
    {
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
        return item ? item->text() : QString();
    }

    std::unique_ptr<TFormSlaveSuchen> dialog;
};

TEST_F(SearchTest, ListsTransmittersInNodeOrderAndCopiesThem)
{
    writeSettings("StartSearch=1\r\nEndSearch=45\r\nTimeoutSearch=2\r\n");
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

    const QString expected = QStringLiteral("Node-ID\tType\tPressure range\tS#\tP#\t\r\n")
        + QStringLiteral("3\tK5120\t%1\t1111\t503\t\r\n").arg(cell(0, 2))
        + QStringLiteral("40\tN-A1\t%1\t2222\t540\t\r\n").arg(cell(1, 2));
    EXPECT_EQ(cell(0, 2), QStringLiteral("0.000 .. 10.000 bar"));
    EXPECT_EQ(dialog->copyText(), expected);
    dialog->PopupMenuKopierenClick();
    EXPECT_EQ(QApplication::clipboard()->text(), expected);
}

TEST_F(SearchTest, ProgressTextCountsThroughTheConfiguredRange)
{
    writeSettings("StartSearch=10\r\nEndSearch=12\r\nTimeoutSearch=2\r\n");
    QStringList texts;
    prompt.onProcess = [&] {
        const QString t = button("SpeedButtonStartSearch")->text();
        if (texts.isEmpty() || texts.last() != t)
            texts << t;
    };
    button("SpeedButtonStartSearch")->click();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Searching node 10/12"), QStringLiteral("Searching node 11/12"),
                                  QStringLiteral("Searching node 12/12")}));
    EXPECT_FALSE(button("SpeedButtonConnect")->isEnabled()); // nothing found there
}

TEST_F(SearchTest, BadRangeFallsBackToFullRangeWithMessage)
{
    for (const QByteArray& bad : {QByteArray("StartSearch=20\r\nEndSearch=12\r\n"), QByteArray("StartSearch=x\r\n"),
                                  QByteArray("TimeoutSearch=70000\r\n")}) {
        SCOPED_TRACE(bad.toStdString());
        prompt.clear();
        writeSettings(bad);
        QString first;
        prompt.onProcess = [&] {
            if (first.isEmpty()) {
                first = button("SpeedButtonStartSearch")->text();
                button("SpeedButtonExit")->click(); // stop after the first probe, 100 ms each otherwise
            }
        };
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
    EXPECT_EQ(dmu.NodeID, 0);
}

TEST_F(SearchTest, ConnectWithoutPickingARowTakesTheFirstFound)
{
    writeSettings("StartSearch=1\r\nEndSearch=45\r\nTimeoutSearch=2\r\n");
    QTimer::singleShot(0, dialog.get(), [&] {
        button("SpeedButtonStartSearch")->click();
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
        prompt.onProcess = [&] {
            if (++probes == 5)
                dialog->close();
        };
        button("SpeedButtonStartSearch")->click();
    });
    EXPECT_EQ(dialog->SearchDevice(dmu), QDialog::Rejected);
    EXPECT_EQ(dmu.NodeID, 0);
    EXPECT_LT(probes, 10); // the search stopped at the close
    EXPECT_EQ(dmu.SDOTimeout, 20);
}

} // namespace
