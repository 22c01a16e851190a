// The window over the bench object: the settings it applies, the bus it opens, and what it
// shows of an identification whose reads fail.
#include "UiFixture.h"

#include "ScriptedNode.h"
#include "ui/DeviceInformationPage.h"

#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>

namespace {

using Kind = UserPrompt::Kind;

// Splits the device-information box into lines so a test can compare them one by one.
class BenchWindowTest : public UiFixture {
protected:
    QStringList deviceLines() { return find<QTextEdit>("reDeviceInformation")->toPlainText().split('\n'); }
};

// A K-6* whose firmware takes other access codes than the defaults accepts a node ID change
// from the window exactly when the settings carry its code.
TEST_F(BenchWindowTest, AccessCodesOfTheSettingsReachTheTransmitter)
{
    // Each run clears the window, bus, nodes, driver binding and recorded boxes before writing
    // settings, so the second run inherits nothing from the first.
    for (const bool withCode : {false, true}) {
        SCOPED_TRACE(withCode ? "with [Access]" : "without [Access]");
        window.reset();
        bus().close();
        bus().detachAll();
        DriverBinding::instance().release();
        prompt.clear();
        writeSettings(QStringLiteral("[Global]\nLanguage=1\nTimeout=20\n")
                      + (withCode ? QStringLiteral("[Access]\nConfigurationCode=ZQ7W\n") : QString()));
        ksim::TransmitterConfig config;
        config.kind = "K-6X";
        config.nodeId = 4;
        // The simulated K-6X accepts configuration code ZQ7W, so only the run whose settings carry
        // it under [Access] may change the node ID.
        config.configurationCode = "ZQ7W";
        bus().attach(ksim::makeTransmitter(config));

        create();
        openAndConnect(4);
        ASSERT_EQ(window->connectionState(), ConnectionState::NodeConnected);
        find<QSpinBox>("SpinEditNewNodeID")->setValue(9);
        prompt.answerOk(withCode ? 1 : 2); // text 141, and 142 when the code is refused
        find<QPushButton>("btnSaveDeviceSettings")->click();
        if (withCode) {
            EXPECT_EQ(boxTexts(), QStringList{tr_id(141)});
            // After an accepted change the window drops back to BusOpen with 9 in the node ID
            // field, so reconnecting reaches the node at its new ID.
            ASSERT_EQ(window->connectionState(), ConnectionState::BusOpen);
            EXPECT_EQ(window->nodeIdField(), 9);
            click("btnNodeConnect");
            EXPECT_EQ(window->connectionState(), ConnectionState::NodeConnected)
                << "the transmitter answers at its new node ID";
        } else {
            EXPECT_EQ(boxTexts(), (QStringList{tr_id(141), tr_id(142)}));
            EXPECT_EQ(window->connectionState(), ConnectionState::NodeConnected);
        }
    }
}

TEST_F(BenchWindowTest, UnusableAccessCodeIsACorruptFile)
{
    // The two-character MemoryCode gives one tr_id(128) box; the default memory code stays, and
    // Timeout=20 still becomes the SDO timeout.
    writeSettings(QStringLiteral("[Global]\nLanguage=1\nTimeout=20\n[Access]\nMemoryCode=AB\n"));
    prompt.answerOk();
    create();
    EXPECT_EQ(boxTexts(), QStringList{tr_id(128)});
    EXPECT_EQ(window->dmu().Codes.memory, AccessCodes::defaults().memory);
    EXPECT_EQ(window->dmu().SDOTimeout, 20) << "the rest of the file still holds";
}

TEST_F(BenchWindowTest, AdapterSettingsAreCheckedBeforeTheDriverIsAsked)
{
    // Each row pairs a [PCAN_Settings] body with text that the error box must contain.
    const struct {
        const char* pcan;
        const char* message;
    } rows[] = {
        {"Hardware=4", "Unknown HW-Type!"},
        {"Hardware=2\nI_O_Address=03G8", "I_O_Address"},
        {"Hardware=2\nIRQ=300", "IRQ"},
    };
    // Each row gives a single Error box, the bus stays closed and DriverBinding is never bound, so
    // the settings check runs before any driver is loaded.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pcan);
        window.reset();
        prompt.clear();
        writeSettings(QStringLiteral("[Global]\nLanguage=1\nTimeout=20\n[PCAN_Settings]\n%1\n").arg(QLatin1String(row.pcan)));
        create();
        prompt.answerOk();
        click("btnCAN_Init");
        ASSERT_EQ(prompt.boxes().size(), 1u);
        EXPECT_EQ(prompt.boxes()[0].kind, Kind::Error);
        EXPECT_TRUE(prompt.boxes()[0].text.contains(QLatin1String(row.message))) << prompt.boxes()[0].text.toStdString();
        EXPECT_EQ(window->connectionState(), ConnectionState::BusClosed);
        EXPECT_FALSE(DriverBinding::instance().isBound());
    }
}

TEST_F(BenchWindowTest, UnreadableSimulatorStateIsAWarningAndTheBusOpens)
{
    // An invalid JSON state file reaches the simulator through the driver options, with
    // deterministic mode and auto-populate on.
    QFile state(dataHome.filePath(QStringLiteral("state.json")));
    ASSERT_TRUE(state.open(QIODevice::WriteOnly));
    state.write("{ not json");
    state.close();
    DriverConfig config = DriverBinding::instance().config();
    config.options = {{QStringLiteral("State"), state.fileName()}, {QStringLiteral("Deterministic"), QStringLiteral("1")}};
    DriverBinding::instance().setConfig(config);
    ksim::setAutoPopulate(true);

    writeSettings();
    create();
    prompt.answerOk();
    click("btnCAN_Init");
    EXPECT_EQ(window->connectionState(), ConnectionState::BusOpen);
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].kind, Kind::Information);
    EXPECT_TRUE(prompt.boxes()[0].text.contains(state.fileName())) << prompt.boxes()[0].text.toStdString();
    click("btnCAN_Close");
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    // Opening with this file only raises an Information box naming it, and closing the bus leaves
    // its bytes unchanged.
    EXPECT_EQ(state.readAll(), "{ not json");

    // Resets the State and Deterministic options on the shared bus so later tests do not see this
    // file.
    ksim::applyOption(bus(), "State", "");
    ksim::applyOption(bus(), "Deterministic", "1");
}

TEST_F(BenchWindowTest, FailedReadsLeaveTheirLinesEmpty)
{
    writeSettings();
    auto node = attach("5120", 12);
    // The expected lines show which reads failed: the second line, the P# value and the pressure
    // range stay empty, while the serial and revision lines are filled.
    node->injectAbort(0x1018, 2, 0x06020000);
    node->injectAbort(0x6148, 1, 0x06020000);
    node->injectAbort(0x6149, 1, 0x06020000);
    create();
    prompt.answerOk(5);
    openAndConnect(12);
    EXPECT_EQ(prompt.boxes().size(), 5u);
    EXPECT_EQ(deviceLines(), (QStringList{"ostrom Pressure Transmitter K5120 found", "", "NodeID: 12", "P#:",
                                          "S#:1234567", "Revision number: 02.00", "Pressure range: "}));
}

TEST_F(BenchWindowTest, NodeLostDuringIdentificationIsNotFound)
{
    writeSettings();
    // The script answers the first upload of 0x1018 sub 1 and stays silent on the second. The
    // connect then gives one Information box, tr_id(140) followed by the node ID, and the window
    // returns to BusOpen.
    auto scripted = std::make_shared<ScriptedNode>(3);
    scripted->expectUpload(1, 0x1018, 1, 0x43, 0x47);
    scripted->expectUploadSilent(1, 0x1018, 1);
    bus().attach(scripted);
    create();
    prompt.answerOk();
    openAndConnect(1);
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].kind, Kind::Information);
    EXPECT_EQ(prompt.boxes()[0].text, tr_id(140) + "1");
    EXPECT_EQ(window->connectionState(), ConnectionState::BusOpen);
    // Both scripted exchanges were used, so the connect did ask a second time.
    EXPECT_TRUE(scripted->allConsumed());
}

} // namespace
