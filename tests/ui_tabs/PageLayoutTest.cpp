/*
 * Checks the layout of the device pages from three sides. At each page's minimum size hint, for
 * both node kinds and both languages, no visible button or non-wrapping label may be narrower than
 * its own size hint. In a wide window, the PDO save button must keep its own width and not span
 * its group box. The stored calibration dates must be disabled yet drawn in the active text
 * colour.
 */
#include "TabsFixture.h"

#include "app/ResourceHandler.h"
#include "ui/AdjustmentPage.h"
#include "ui/DeviceSettingsPage.h"
#include "ui/LimitCounterPage.h"
#include "ui/NmtStorePage.h"

#include <QAbstractButton>
#include <QDateEdit>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

namespace {

// Every caption fits its control when the page is at its least size, in both languages.
class PageLayoutTest : public TabsTest {
protected:
    void TearDown() override
    {
        // Sets index 1 back before the base teardown, so that a test ending early on the German
        // texts (index 0) does not leave them to the next test.
        TResourceHandler::instance().LanguageIndex = 1;
        TabsTest::TearDown();
    }

    static std::vector<std::string> clippedCaptions(QWidget& page)
    {
        // Measuring at the least size is the worst case for clipping. Without processEvents and
        // activate, the children would still carry their geometry from before the layout ran.
        page.resize(page.minimumSizeHint());
        page.show();
        QApplication::processEvents();
        page.layout()->activate();
        std::vector<std::string> clipped;
        for (QAbstractButton* button : page.findChildren<QAbstractButton*>()) {
            // A caption counts as clipped when its widget got less width than its size hint asks
            // for. Hidden and empty buttons are skipped.
            if (button->isVisibleTo(&page) && !button->text().isEmpty() && button->width() < button->sizeHint().width())
                clipped.push_back(button->objectName().toStdString() + " '" + button->text().toStdString() + "'");
        }
        for (QLabel* label : page.findChildren<QLabel*>()) {
            // Word-wrapping labels are left out, since they can fit a narrower width by growing
            // taller.
            if (label->isVisibleTo(&page) && !label->wordWrap() && !label->text().isEmpty()
                && label->width() < label->sizeHint().width())
                clipped.push_back("label '" + label->text().toStdString() + "'");
        }
        return clipped;
    }
};

TEST_F(PageLayoutTest, CaptionsFitAtTheLeastSizeInBothLanguages)
{
    for (const char* kind : {"5120", "NA1X"}) {
        // Only the node of the current kind is on the bus, so each page reads that kind's data.
        bus().detachAll();
        connectNode(kind, "02.00", 1);
        for (int language : {0, 1}) {
            SCOPED_TRACE(std::string(kind) + (language == 0 ? " de" : " en"));
            TResourceHandler::instance().LanguageIndex = language;
            ctx.expert = true;
            AdjustmentPage adjustment(ctx);
            DeviceSettingsPage settings(ctx);
            NmtStorePage nmt(ctx);
            LimitCounterPage counters(ctx);
            for (DevicePage* page : std::initializer_list<DevicePage*>{&adjustment, &settings, &nmt, &counters}) {
                // Texts, connection state and node data are applied before measuring, so the
                // measured captions are the final ones for the language just set.
                page->applyTexts();
                page->connectionStateChanged(ConnectionState::NodeConnected);
                page->nodeConnected();
                EXPECT_EQ(clippedCaptions(*page), std::vector<std::string>{}) << page->objectName().toStdString();
            }
        }
    }
}

TEST_F(PageLayoutTest, PdoSaveButtonKeepsItsOwnWidthInAWideWindow)
{
    connectNode("5120");
    DeviceSettingsPage page(ctx);
    page.nodeConnected();
    // The window is far wider than the least size, so a button that stretched with its group would
    // show it here.
    page.resize(1800, 900);
    page.show();
    QApplication::processEvents();
    auto* save = child<QPushButton>(&page, "ButtonSaveTransPDO");
    auto* group = child<QGroupBox>(&page, "GroupBoxTransPDO");
    EXPECT_GE(save->width(), save->sizeHint().width());
    EXPECT_LT(save->width(), group->width() / 2) << "not stretched from edge to edge";
}

// The dates read from the transmitter stay disabled, as nobody edits them, yet in the
// colour of normal text rather than the faint grey of a disabled field.
TEST_F(PageLayoutTest, StoredCalibrationDatesAreDisabledButReadable)
{
    connectNode("NA1X");
    AdjustmentPage page(ctx);
    page.nodeConnected();
    for (const char* name : {"dtpLastCalibrationDateDMU", "dtpNextCalibrationDateDMU"}) {
        auto* date = child<QDateEdit>(&page, name);
        EXPECT_FALSE(date->isEnabled()) << name;
        EXPECT_EQ(date->palette().color(QPalette::Disabled, QPalette::Text), date->palette().color(QPalette::Active, QPalette::Text))
            << name;
    }
}

} // namespace
