// The firmware tabs inside the main window: closing the window while firmware goes out, and the
// frame trace meanwhile.
#include "UiFixture.h"

#include "ui/BootloaderToolsTab.h"
#include "ui/DevelopmentPage.h"
#include "ui/FrameTraceView.h"

#include <QCloseEvent>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace {

class FirmwareWindowTest : public UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        writeSettings("[Global]\nLanguage=1\nTimeout=20\nExpert=1\n");
        node = attach("5120", 1);
        create();
        openAndConnect(1);
        ASSERT_EQ(window->connectionState(), ConnectionState::NodeConnected);
        QFile file(files.filePath("fw.hex"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(":020000040000FA\r\n:020000001DEFF2\r\n:090200004B46572D30322E3130EF\r\n:00000001FF\r\n");
        file.close();
        window->openFileHook = [this](const QString&) { return files.filePath("fw.hex"); };
    }
    // What the window's close control does: the platform window asks its widget to close.
    void closeByWindowControl()
    {
        QCloseEvent close;
        QCoreApplication::sendEvent(window->windowHandle(), &close);
    }

    std::shared_ptr<ksim::TransmitterNode> node;
    QTemporaryDir files;
};

// A close asked for while programming is refused then and made when the programming has ended:
// the window asks "Exit application?" as always, on both tabs that program.
TEST_F(FirmwareWindowTest, CloseDuringProgrammingWaitsForTheEndThenAsks)
{
    struct Case {
        const char* tab;
        UserPrompt::Answer answer;
        std::function<void()> program;
    };
    const Case cases[] = {
        {"simple firmware tab", UserPrompt::Answer::No,
         [this] {
             click("btnLoadHexFile");
             click("btnProgrammieren");
         }},
        {"development page's Bootloader tab", UserPrompt::Answer::Yes,
         [this] {
             // The update above left the transmitter in its bootloader.
             BootloaderToolsTab* tools = window->developmentPage().bootloader();
             tools->ButtonLoadHexFileClick();
             tools->ButtonProgrammierenClick();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        prompt.clear();
        bool tried = false, stillOpen = false, programmingOverAtTheBox = false;
        size_t boxesAtTheTry = 99;
        QTimer::singleShot(0, qApp, [&] {
            closeByWindowControl();
            tried = true;
            stillOpen = window->isVisible();
            boxesAtTheTry = prompt.boxes().size();
        });
        prompt.answer(c.answer);
        prompt.onBox = [&](const ScriptedPrompt::Box&) {
            programmingOverAtTheBox = !window->firmwareImages().keepAlive;
        };
        c.program();
        EXPECT_TRUE(tried) << "the programming let no event through";
        EXPECT_TRUE(stillOpen);
        EXPECT_EQ(boxesAtTheTry, 0u) << "asked while programming";
        EXPECT_TRUE(window->isVisible());
        QTest::qWait(20); // the held close is made now
        ASSERT_EQ(boxTexts(), QStringList{"Exit application?"});
        EXPECT_TRUE(programmingOverAtTheBox);
        EXPECT_EQ(window->isVisible(), c.answer == UserPrompt::Answer::No);
        prompt.onBox = nullptr;
    }
    EXPECT_FALSE(bus().isOpen()) << "Yes closed the bus with the window";
}

// The frame trace keeps showing the frames while an update runs (its redraw is no bus traffic,
// so the programming does not hold its timer back as it does the window's others).
TEST_F(FirmwareWindowTest, FrameTraceShowsTheUpdatesFramesWhileItRuns)
{
    find<QAction>("MainMenuViewMonitor")->setChecked(true);
    find<QTabWidget>("tabsMonitor")->setCurrentWidget(&window->frameTraceView());
    click("btnLoadHexFile");
    click("btnTraceClear");
    int shownDuring = -1;
    QTimer::singleShot(0, qApp, [&] {
        QTest::qWait(450); // inside the update: a couple of the trace's ticks
        if (window->firmwareImages().keepAlive)
            shownDuring = window->frameTraceView().rowCount();
    });
    click("btnProgrammieren");
    EXPECT_GT(shownDuring, 0) << "the trace stood still during the update";
}

} // namespace
