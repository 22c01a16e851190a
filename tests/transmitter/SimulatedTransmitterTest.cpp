// The transmitter object against the simulated transmitter models: behaviour, not bytes.
#include "BusFixture.h"
#include "NodeFactory.h"
#include "ScriptedPrompt.h"
#include "TransmitterNode.h"
#include "common/KestrelError.h"
#include "transmitter/CANopenDMU.h"

#include <cmath>

namespace {

// One row of the parameterised suite: the kind string given to the simulator, the DmuType the
// driver must report, and the version, unit, range in that unit and decimals the simulated
// transmitter is built with.
struct KindCase {
    const char* kind;
    DmuType type;
    const char* version;
    const char* unit;
    double rangeStart;
    double rangeEnd;
    int decimals;
};

// Each test attaches a simulated transmitter to the fixture's bus at node 12 and then drives the
// fresh tCANopenDMU member against it; status receives the status word from every call that takes
// it.
class SimulatedKind : public BusFixture, public ::testing::WithParamInterface<KindCase> {
protected:
    // Returns the node so a test can change its input, unplug it or inspect its objects after the
    // driver has connected.
    std::shared_ptr<ksim::TransmitterNode> attach(const ksim::TransmitterConfig& config)
    {
        auto node = ksim::makeTransmitter(config);
        bus().attach(node);
        return node;
    }
    // Maps a KindCase onto a transmitter config; the constant source sets the input until a test
    // calls setAppliedPressure.
    ksim::TransmitterConfig configFor(const KindCase& c)
    {
        ksim::TransmitterConfig config;
        config.kind = c.kind;
        config.nodeId = 12;
        config.serialNumber = 4242;
        config.version = c.version;
        config.unit = c.unit;
        config.rangeStart = c.rangeStart;
        config.rangeEnd = c.rangeEnd;
        config.decimals = c.decimals;
        config.source = "constant";
        // Half the range end, e.g. 8 bar for 0..16 bar, so a connect already sees a nonzero
        // reading.
        config.sourceValue = c.rangeEnd / 2;
        return config;
    }
    tCANopenDMU dmu;
    quint32 status = 0;
};

TEST_P(SimulatedKind, ConnectsAndReadsItsPressure)
{
    const KindCase& c = GetParam();
    auto node = attach(configFor(c));
    ScriptedPrompt prompt;
    ASSERT_TRUE(dmu.ConnectNode(12, status, &prompt));
    // The streamed message is evaluated only when the expectation fails, so front() is reached
    // only when at least one box exists.
    EXPECT_TRUE(prompt.boxes().empty()) << prompt.boxes().front().text.toStdString();
    EXPECT_EQ(dmu.Type, c.type);
    EXPECT_EQ(dmu.SerialNumber, 4242u);
    EXPECT_EQ(dmu.Version, c.version);
    EXPECT_EQ(dmu.UnitName, c.unit);
    const quint8 u = dmu.UnitIndex;
    // The range is held in bar, and FromBar with the reported unit index must give back the
    // configured range in the configured unit.
    EXPECT_NEAR(tCANopenDMU::FromBar(u, dmu.RangeStartBar), c.rangeStart, 1e-6);
    EXPECT_NEAR(tCANopenDMU::FromBar(u, dmu.RangeEndBar), c.rangeEnd, 1e-6);
    EXPECT_EQ(dmu.StatusFlag, 1);

    // A quarter of the range end, e.g. 4 bar for 0..16 bar or 1250 mmH2O for 0..5000 mmH2O.
    node->setAppliedPressure(c.rangeEnd * 0.25);
    double bar = 0;
    ASSERT_EQ(dmu.ReadPressureValueBar(bar, status), 0);
    // An uncalibrated sensor is a little off; the scaling by type and unit is what counts here.
    const double tolerance = (c.rangeEnd - c.rangeStart) * 0.002 + std::pow(10.0, -c.decimals);
    // The tolerance is 0.2 % of the span plus one step of the last decimal: 0.032 + 0.001 = 0.033
    // bar for 0..16 bar with 3 decimals, 200 + 1 = 201 Pa for 0..100000 Pa with 0 decimals.
    EXPECT_NEAR(tCANopenDMU::FromBar(u, bar), c.rangeEnd * 0.25, tolerance);
}

// The fourth argument builds each test's name; the two NA1X rows differ only in version, which
// keeps their names apart.
INSTANTIATE_TEST_SUITE_P(Kinds, SimulatedKind,
                         ::testing::Values(KindCase{"NA1X", DmuType::NA1X, "02.00", "bar", 0, 16, 3},
                                           KindCase{"NA1X", DmuType::NA1X, "01.09", "bar", -1, 10, 3},
                                           KindCase{"NA1XV1", DmuType::NA1XV1, "01.03", "bar", 0, 25, 2},
                                           KindCase{"NA2X", DmuType::NA2X, "01.02", "mmH2O", 0, 5000, 1},
                                           KindCase{"5110", DmuType::K5110, "01.10", "bar", 0, 40, 3},
                                           KindCase{"5120", DmuType::K5120, "02.00", "Pa", 0, 100000, 0},
                                           KindCase{"5140", DmuType::K5140, "02.01", "bar", 0, 100, 2},
                                           KindCase{"RTX1", DmuType::RTX1, "01.00", "psi", 0, 300, 1},
                                           KindCase{"K-6X", DmuType::K6X, "01.05", "bar", 0, 600, 2}),
                         [](const auto& info) {
                             // Every non-alphanumeric character becomes '_', so "K-6X" with
                             // "01.05" gives K_6X_01_05, since gtest accepts only such characters
                             // in test names.
                             std::string name = std::string(info.param.kind) + "_" + info.param.version;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// A node from makeNode rather than makeTransmitter answers at node 12 but is not taken as a
// transmitter: ConnectNode fails, Type is Unknown and NodeID stays 0.
TEST_F(SimulatedKind, ForeignVendorIsUnknownAndLeavesNoNode)
{
    ksim::TransmitterConfig config;
    config.kind = "foreign";
    config.nodeId = 12;
    bus().attach(ksim::makeNode(config));
    EXPECT_FALSE(dmu.ConnectNode(12, status, nullptr));
    EXPECT_EQ(dmu.Type, DmuType::Unknown);
    EXPECT_EQ(dmu.NodeID, 0);
}

TEST_F(SimulatedKind, UnpluggedAfterConnectGivesTimeouts)
{
    auto node = attach(configFor({"5120", DmuType::K5120, "02.00", "bar", 0, 10, 3}));
    ASSERT_TRUE(dmu.ConnectNode(12, status, nullptr));
    node->setUnplugged(true);
    // A short SDO timeout keeps the failing read brief.
    dmu.SDOTimeout = 5;
    double bar = 0;
    // Code 3 is the class that ErrorText turns into the node text tr_id(171), and the output value
    // is set to -273.0 instead of being left at 0.
    EXPECT_EQ(dmu.ReadPressureValueBar(bar, status), 3);
    EXPECT_EQ(bar, -273.0);
}

TEST_F(SimulatedKind, K6ConfigurationAndMemoryBehindAccessCodes)
{
    auto node = attach(configFor({"K-6X", DmuType::K6X, "01.05", "bar", 0, 600, 2}));
    ASSERT_TRUE(dmu.ConnectNode(12, status, nullptr));

    // The node ID change is checked directly in the simulator's object 0x2320 sub 0.
    EXPECT_EQ(dmu.WriteNodeID(33), 0);
    EXPECT_EQ(node->readObject(0x2320, 0), 33u);

    // Memory area 3, offset 10 lands in the node's memory at 0x20FE, offset 10, and the driver
    // reads the same byte back.
    EXPECT_EQ(dmu.WriteMemoryByte(3, 10, status, 0x5A), 0);
    EXPECT_EQ(node->memoryByte(0x20FE, 10), quint8(0x5A));
    quint8 byte = 0;
    EXPECT_EQ(dmu.ReadMemoryByte(3, 10, status, byte), 0);
    EXPECT_EQ(byte, 0x5A);

    // With a wrong code the transmitter refuses, and the memory stays as it was.
    dmu.Codes.memory = AccessCodes::fromText("NOPE");
    // Only the driver's memory code changes, so this refusal comes from the code check, and the
    // byte written earlier stays 0x5A.
    EXPECT_NE(dmu.WriteMemoryByte(3, 10, status, 0x11), 0);
    EXPECT_EQ(node->memoryByte(0x20FE, 10), quint8(0x5A));
}

TEST_F(SimulatedKind, AutoZeroTakesThePresentInputAsZero)
{
    auto node = attach(configFor({"NA2X", DmuType::NA2X, "01.02", "bar", 0, 10, 3}));
    ASSERT_TRUE(dmu.ConnectNode(12, status, nullptr));
    // With 0.2 bar applied, AutoZero makes that same input read 0 within 0.001 bar; returned
    // starts at 1 so the check for 0 proves the call wrote it.
    node->setAppliedPressure(0.2);
    quint32 returned = 1;
    ASSERT_EQ(dmu.AutoZero(returned, status), 0);
    EXPECT_EQ(returned, 0u);
    double bar = 1;
    ASSERT_EQ(dmu.ReadPressureValueBar(bar, status), 0);
    EXPECT_NEAR(bar, 0.0, 0.001);
}

TEST_F(SimulatedKind, StoredSettingsSurviveAResetAndUnstoredOnesDoNot)
{
    auto node = attach(configFor({"5140", DmuType::K5140, "02.01", "bar", 0, 100, 2}));
    ASSERT_TRUE(dmu.ConnectNode(12, status, nullptr));
    quint32 returned = 0;
    // 250 is stored and 900 is only written, so after NMTResetNode the timer reads back the stored
    // 250.
    ASSERT_EQ(dmu.WriteEventTimer(250, returned, status), 0);
    ASSERT_EQ(dmu.StoreParameters(returned, status), 0);
    EXPECT_EQ(returned, 0u);
    ASSERT_EQ(dmu.WriteEventTimer(900, returned, status), 0);
    EXPECT_EQ(dmu.NMTResetNode(), 0u);
    quint16 timer = 0;
    ASSERT_EQ(dmu.ReadEventTimer(timer, status), 0);
    EXPECT_EQ(timer, 250);
}

TEST_F(SimulatedKind, NA1XCalibrationAccessCodeIsAccepted)
{
    attach(configFor({"NA1X", DmuType::NA1X, "02.00", "bar", 0, 10, 3}));
    ASSERT_TRUE(dmu.ConnectNode(12, status, nullptr));
    // returned starts at 1 so that 0 afterwards shows the call wrote it.
    quint32 returned = 1;
    EXPECT_EQ(dmu.WriteCalibrationAccessCode(returned, status), 0);
    EXPECT_EQ(returned, 0u);
}

} // namespace
