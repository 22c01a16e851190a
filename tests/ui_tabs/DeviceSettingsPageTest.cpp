/*
 * Tests the device settings page against a simulated node through the TabsTest fixture. Each test
 * connects a node of a given kind and version, builds the page with makePage, sets widgets it
 * finds by object name, queues prompt answers and clicks a save button. It then checks the message
 * texts shown, the frames the host sent, the context's connection state and what the node stored.
 * Table-driven loops cover groups that depend on the software version, the PDO transmission rules
 * and the filter constant list.
 */
#include "TabsFixture.h"

#include "app/CaptionTexts.h"
#include "ui/DeviceSettingsPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace {

using Answer = UserPrompt::Answer;

// Adds the page under test to the shared fixture; the page is rebuilt by every makePage call.
class DeviceSettingsTest : public TabsTest {
protected:
    // The page must be built after connectNode, because it takes its initial values from the
    // connected node. Assigning to page destroys the previous page, which the loops rely on when
    // they build a new page in each iteration.
    void makePage()
    {
        page = std::make_unique<DeviceSettingsPage>(ctx);
        page->nodeConnected();
    }
    // Looks up a child widget of the current page by object name and type.
    template <typename T>
    T* c(const char* name) { return child<T>(page.get(), name); }

    std::unique_ptr<DeviceSettingsPage> page;
};

TEST_F(DeviceSettingsTest, NewNodeIdIsWrittenResetAndTakesEffect)
{
    connectNode("5120");
    makePage();
    auto* save = c<QPushButton>("btnSaveDeviceSettings");
    // Nothing differs from the connected values yet, so save starts disabled; changing the ID to 5
    // enables it.
    EXPECT_FALSE(save->isEnabled());
    c<QSpinBox>("SpinEditNewNodeID")->setValue(5);
    ASSERT_TRUE(save->isEnabled());

    prompt.answerOk(); // text 141
    save->click();
    EXPECT_EQ(boxTexts(), std::vector<QString>{tr_id(141)}); // no question about the CAN hardware
    EXPECT_TRUE(sentNodeReset(1));
    EXPECT_EQ(ctx.state, ConnectionState::BusOpen);
    EXPECT_EQ(ctx.nodeField, 5);
    EXPECT_FALSE(ctx.busClosed);

    // After the reset the node answers only under ID 5 and no longer under the old ID 1, so the
    // new ID was stored and took effect.
    quint32 status = 0;
    EXPECT_TRUE(dmu.ConnectNode(5, status, nullptr));
    EXPECT_FALSE(dmu.ConnectNode(1, status, nullptr));
}

TEST_F(DeviceSettingsTest, NewBitrateClosesBusAndSelectsIt)
{
    connectNode("5120");
    makePage();
    c<QComboBox>("cbNewBitrate")->setCurrentIndex(4); // 125 kbit/s
    // Two boxes appear for a bitrate change, so two OK answers are queued.
    prompt.answerOk(2); // texts 141 and 143
    c<QPushButton>("btnSaveDeviceSettings")->click();
    EXPECT_EQ(boxTexts(), (std::vector<QString>{tr_id(141), tr_id(143)}));
    // The page closes the bus and records bitrate index 4 in the context instead of reconnecting.
    EXPECT_TRUE(ctx.busClosed);
    EXPECT_EQ(ctx.bitrate, 4);

    // The transmitter now listens at 125 kbit/s only.
    ASSERT_EQ(channel.InitCAN(4, 0, 0, 0), 0u);
    // Reopening the channel at index 4 reaches the node again at ID 1, so only the bitrate
    // changed.
    quint32 status = 0;
    EXPECT_TRUE(dmu.ConnectNode(1, status, nullptr));
}

TEST_F(DeviceSettingsTest, CancelOrUnchangedValuesWriteNothing)
{
    connectNode("5120");
    makePage();
    auto* id = c<QSpinBox>("SpinEditNewNodeID");
    id->setValue(9);
    // Cancelling the confirmation reverts the spin box to the connected ID 1 instead of writing 9.
    prompt.answer(Answer::Cancel);
    c<QPushButton>("btnSaveDeviceSettings")->click();
    EXPECT_EQ(id->value(), 1);

    prompt.answerOk();
    c<QPushButton>("btnSaveDeviceSettings")->click(); // unchanged values
    // With the values equal to the connected ones, saving sends no frame and the state stays
    // NodeConnected.
    EXPECT_TRUE(hostFrames().empty());
    EXPECT_EQ(ctx.state, ConnectionState::NodeConnected);
}

// Expected visibility of the PDO group and the NA1X filter group for one software version.
struct VersionCase {
    const char* version;
    bool pdo, filter;
};

TEST_F(DeviceSettingsTest, NA1GroupsFollowTheSoftwareVersion)
{
    // 01.08 shows neither group, 01.09 adds the PDO group and 02.00 adds the filter group as well.
    for (const VersionCase& tc : {VersionCase{"01.08", false, false}, VersionCase{"01.09", true, false},
                                  VersionCase{"02.00", true, true}}) {
        SCOPED_TRACE(tc.version);
        // Removes the node of the previous iteration so that each version connects to a fresh
        // node.
        bus().detachAll();
        connectNode("NA1X", tc.version);
        makePage();
        EXPECT_EQ(!c<QGroupBox>("GroupBoxTransPDO")->isHidden(), tc.pdo);
        EXPECT_EQ(!c<QGroupBox>("GroupBoxFilterNA1X")->isHidden(), tc.filter);
        EXPECT_EQ(c<QLabel>("LabelEventTimer")->text(), QStringLiteral("* 10 ms (Event-Timer)"));
        EXPECT_EQ(c<QSpinBox>("SpinEditEventTimer")->maximum(), 6553);
        EXPECT_TRUE(c<QRadioButton>("RadioButtonTransRemote")->isHidden());
        EXPECT_TRUE(c<QCheckBox>("CheckBoxAutoOp")->isHidden());
    }
}

// One PDO case: what the node holds at connection, what the page shows and checks, and the event
// timer stored after saving.
struct PdoCase {
    const char* kind;
    const char* version;
    quint8 transmission;   // as the transmitter holds it at connection
    quint16 eventTimer;
    int shown;             // in SpinEditEventTimer
    const char* checked;   // radio button checked after connecting
    quint16 written;       // event timer after the save
};

TEST_F(DeviceSettingsTest, PdoSaveWritesEventTimerByTypeRule)
{
    // On NA1X the timer is shown in 10 ms units, so 1000 appears as 100 and is written back as
    // 1000. A K-6X with type 12 checks the sync button and stores timer 0. Type 254 keeps the
    // timer, and type 253 on a 5120 checks the remote button and keeps 700.
    const PdoCase cases[] = {
        {"NA1X", "01.09", 254, 1000, 100, "RadioButtonTransCycl", 1000},
        {"K-6X", "02.00", 12, 500, 500, "RadioButtonTransSync", 0},
        {"K-6X", "02.00", 254, 500, 500, "RadioButtonTransCycl", 500},
        {"5120", "02.00", 253, 700, 700, "RadioButtonTransRemote", 700},
    };
    for (const PdoCase& tc : cases) {
        SCOPED_TRACE(std::string(tc.kind) + " " + std::to_string(tc.transmission));
        bus().detachAll();
        prompt.clear();
        auto node = connectNode(tc.kind, tc.version);
        // Set after connectNode but before makePage, so the new page picks these values up.
        dmu.TransmissionType = tc.transmission;
        dmu.EventTimer = tc.eventTimer;
        makePage();
        EXPECT_EQ(c<QSpinBox>("SpinEditEventTimer")->value(), tc.shown);
        EXPECT_TRUE(c<QRadioButton>(tc.checked)->isChecked());
        // The event timer can be edited only while the cyclic button is checked.
        EXPECT_EQ(c<QSpinBox>("SpinEditEventTimer")->isEnabled(), std::string(tc.checked) == "RadioButtonTransCycl");

        prompt.answer(Answer::Yes); // text 62
        c<QPushButton>("ButtonSaveTransPDO")->click();
        EXPECT_EQ(boxTexts(), std::vector<QString>{tr_id(62)});
        EXPECT_TRUE(sentNodeReset(1));
        // The values are read back after the reset sent at save, so they must have been stored and
        // not just written.
        EXPECT_EQ(node->readObject(0x1800, 5), tc.written); // stored, so it survived the reset
        EXPECT_EQ(node->readObject(0x1800, 2), tc.transmission);
    }
}

// A stored filter constant and the list entry expected as current; an empty string means no entry.
struct FilterCase {
    float constant;
    const char* selected; // "" nothing
};

TEST_F(DeviceSettingsTest, FilterListSelectsTheStoredConstantInLocaleFormat)
{
    // The German locale makes the list use a decimal comma, as in "2,5".
    LocaleScope german(QLocale::German, QLocale::Germany);
    connectNode("K-6X");
    // 0.0 expects the entry "100", and 3.0 matches no entry, which leaves the list with no current
    // item.
    for (const FilterCase& tc : {FilterCase{2.5f, "2,5"}, FilterCase{0.0f, "100"}, FilterCase{0.25f, "0,25"},
                                 FilterCase{3.0f, ""}}) {
        SCOPED_TRACE(tc.constant);
        dmu.FilterConstant = tc.constant;
        makePage();
        auto* list = c<QComboBox>("ComboBoxGrenzfrequenz");
        EXPECT_EQ(list->count(), 8);
        EXPECT_EQ(list->currentText(), QLatin1String(tc.selected));
        // No cut-off chosen: nothing complete to save, so the save stays disabled.
        c<QCheckBox>("CheckBoxFilterNA1XEin")->click();
        // *tc.selected is non-zero exactly when an entry is expected, so the save is enabled only
        // when a cut-off is chosen.
        EXPECT_EQ(c<QPushButton>("ButtonSaveFilterNA1X")->isEnabled(), *tc.selected != 0);
    }
}

TEST_F(DeviceSettingsTest, FilterSaveWritesTypeAndConstant)
{
    auto node = connectNode("NA1X", "02.00");
    makePage();
    auto* list = c<QComboBox>("ComboBoxGrenzfrequenz");
    list->setCurrentIndex(1); // 0.5
    c<QCheckBox>("CheckBoxFilterNA1XEin")->setChecked(true);
    // The widgets were set in code, so the page's change handler is called directly to bring the
    // save button up to date.
    page->FilterChange();
    prompt.answer(Answer::Yes); // text 56
    c<QPushButton>("ButtonSaveFilterNA1X")->click();
    EXPECT_EQ(boxTexts(), std::vector<QString>{tr_id(56)});
    float constant = 0;
    quint8 type = 0;
    quint32 status = 0;
    ASSERT_EQ(dmu.ReadFilterConstant(constant, status), 0);
    ASSERT_EQ(dmu.ReadFilterType(type, status), 0);
    EXPECT_FLOAT_EQ(constant, 0.5f);
    // Enabling the filter stores type 100 together with the chosen constant 0.5.
    EXPECT_EQ(type, 100);
    // Unlike the PDO save, the filter save sends no node reset, and the button stays enabled for
    // another save.
    EXPECT_FALSE(sentNodeReset(1));
    EXPECT_TRUE(c<QPushButton>("ButtonSaveFilterNA1X")->isEnabled());
}

} // namespace
