/*
 * Connects one simulated transmitter at a known pressure under a German locale and checks the
 * pressure panel: its look, single reads in different units, the cyclic timer, failure handling,
 * and how the value grows in a large window. SetUp stores the panel, unit combo, cyclic checkbox,
 * read button and timer, and every test uses them.
 */
#include "UiFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

namespace {

using Kind = UserPrompt::Kind;

class PressureDisplayTest : public UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        // The German locale gives a comma as the decimal separator. TearDown resets the default
        // locale to C so that later tests are unaffected.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        writeSettings();
        // The third argument is the applied pressure, which reads as "5,000" in the default unit.
        node = attach("5120", 1, 5.0);
        create();
        openAndConnect(1);
        ASSERT_EQ(window->connectionState(), ConnectionState::NodeConnected);
        panel = find<QLabel>("PanelPressureValue");
        unit = find<QComboBox>("ComboBoxUnitPressureValue");
        cyclic = find<QCheckBox>("CheckBoxCyclicPressureValue");
        readButton = find<QAbstractButton>("btnReadPressureValue");
        // The timer is looked up by object name, and the ASSERT stops a test before it could use a
        // null pointer.
        timer = window->findChild<QTimer*>("TimerCyclicPressureValue");
        ASSERT_NE(timer, nullptr);
    }
    void TearDown() override
    {
        QLocale::setDefault(QLocale::c());
        UiFixture::TearDown();
    }
    // Emits the timer's timeout directly, so a test does not have to wait out the 500 ms interval.
    void tick() { QMetaObject::invokeMethod(timer, "timeout"); }

    std::shared_ptr<ksim::TransmitterNode> node;
    QLabel* panel = nullptr;
    QComboBox* unit = nullptr;
    QCheckBox* cyclic = nullptr;
    QAbstractButton* readButton = nullptr;
    QTimer* timer = nullptr;
};

TEST_F(PressureDisplayTest, ReadOnceInTheChosenUnitWithLocaleSeparator)
{
    // "- - - -" is the placeholder shown while no value has been read.
    EXPECT_EQ(panel->text(), "- - - -");
    EXPECT_EQ(panel->font().family(), "Arial");
    EXPECT_TRUE(panel->font().bold());
    EXPECT_EQ(panel->font().pixelSize(), 23);
    EXPECT_EQ(panel->palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_EQ(panel->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    click("btnReadPressureValue");
    EXPECT_EQ(panel->text(), "5,000");
    EXPECT_TRUE(readButton->isEnabled());

    // Below the range: minus sign, same decimals; no thousands separator in Pa.
    node->setAppliedPressure(-0.25);
    click("btnReadPressureValue");
    EXPECT_EQ(panel->text(), "-0,250");
    node->setAppliedPressure(5.0);
    // Any unit change clears the panel to the placeholder. In Pa the 5 bar read back as 500000,
    // with no decimals.
    unit->setCurrentIndex(0);
    EXPECT_EQ(panel->text(), "- - - -");
    click("btnReadPressureValue");
    EXPECT_EQ(panel->text(), "500000");
    EXPECT_TRUE(prompt.boxes().empty());
}

// A maximised window gives the value the room the identity lines do not need, and the value
// grows with it; at the default size it keeps the design's 23 pixels.
TEST_F(PressureDisplayTest, MaximisedWindowShowsALargeValue)
{
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->font().pixelSize(), 23);
    window->resize(1900, 1060);
    QCoreApplication::processEvents();
    EXPECT_GT(panel->height(), find("reDeviceInformation")->height()) << "the panel got no room";
    // The lower bound scales the design's 23 pixels by the panel height over 48, less a tenth: for
    // a height of 96 this gives 23*96/48 = 46, and 46*9/10 = 41.
    EXPECT_GE(panel->font().pixelSize(), 23 * panel->height() / 48 * 9 / 10);
    // The widest value used here must still fit the panel's width.
    EXPECT_LE(QFontMetrics(panel->font()).horizontalAdvance("-12345.678"), panel->width());
}

TEST_F(PressureDisplayTest, CyclicModeFollowsTheUnitAndEndsOnTheFirstFailure)
{
    QTest::mouseClick(cyclic, Qt::LeftButton);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 500);
    // The read button is disabled while cyclic mode runs.
    EXPECT_FALSE(readButton->isEnabled());

    tick();
    EXPECT_EQ(panel->text(), "5,000");
    unit->setCurrentIndex(6); // psi
    EXPECT_EQ(panel->text(), "- - - -");
    tick();
    // 5 bar is about 72.519 psi, which is shown with two decimals instead of bar's three.
    EXPECT_EQ(panel->text(), "72,52"); // psi has one decimal less for this range

    node->setUnplugged(true);
    // The checks run while the box is shown, so cyclic mode must already be over by then.
    prompt.onBox = [this](const ScriptedPrompt::Box&) {
        // Cyclic mode is over before the box opens.
        EXPECT_FALSE(timer->isActive());
        EXPECT_FALSE(cyclic->isChecked());
        EXPECT_EQ(panel->text(), "- - - -");
    };
    prompt.answerOk();
    tick();
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].kind, Kind::Error);
    EXPECT_EQ(prompt.boxes()[0].text, "Timeout");
    EXPECT_TRUE(readButton->isEnabled());
    EXPECT_FALSE(timer->isActive());
}

TEST_F(PressureDisplayTest, AbortShowsTheAbortTextWithoutPrefix)
{
    // The box must show exactly SDOAbortText for the abort code injected here.
    node->injectAbort(0x6130, 1, 0x06020000);
    prompt.answerOk();
    click("btnReadPressureValue");
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].kind, Kind::Error);
    EXPECT_EQ(prompt.boxes()[0].text, tCANopenPEAK::SDOAbortText(0x06020000));
    EXPECT_FALSE(prompt.boxes()[0].text.startsWith("SDO-Abort"));
    EXPECT_EQ(panel->text(), "- - - -");
    EXPECT_TRUE(readButton->isEnabled());
}

TEST_F(PressureDisplayTest, TabChangeAndStateChangeEndCyclicMode)
{
    cyclic->setChecked(true);
    auto* pages = find<QTabWidget>("PageControl");
    const int other = pages->indexOf(find("tabNMTStore"));
    QTabBar* bar = pages->tabBar();
    // The click lands on the centre of the tab in the tab bar, the way a user changes tabs.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(other).center());
    ASSERT_EQ(pages->currentIndex(), other);
    EXPECT_FALSE(cyclic->isChecked());
    EXPECT_FALSE(timer->isActive());
    EXPECT_TRUE(readButton->isEnabled());

    // After returning to the first tab and restarting cyclic mode, a disconnect must end it too.
    pages->setCurrentIndex(0);
    cyclic->setChecked(true);
    click("btnNodeDisconnect");
    EXPECT_FALSE(cyclic->isChecked());
    EXPECT_FALSE(timer->isActive());
}

} // namespace
