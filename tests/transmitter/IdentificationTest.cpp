// Identification and connect: which objects are read, in which order, and what is cached.
#include "DmuFixture.h"
#include "ScriptedPrompt.h"
#include "app/CaptionTexts.h"

namespace {

// All bits set, so the sentinel cannot be confused with 0, which in DetectCase means that no name
// read is scripted at all.
constexpr quint32 kNoName = 0xFFFFFFFF; // the device name read is aborted

// One row of the vendor/name table. `label` becomes the test's name through the naming lambda at
// the instantiation.
struct DetectCase {
    const char* label;
    quint32 vendor;
    quint32 name; // kNoName: abort; 0: no name read expected
    DmuType expected;
};

class DetectTypeTest : public DmuFixture, public ::testing::WithParamInterface<DetectCase> {};

// The scripted order mirrors DetectType's reads: vendor at 0x1018 sub 1 first, then the name at
// 0x1008 sub 0. The OtherVendor row scripts no name read, so for an unknown vendor DetectType must
// stop after the vendor.
TEST_P(DetectTypeTest, ReadsVendorThenDeviceName)
{
    const DetectCase& c = GetParam();
    up(0x1018, 1, c.vendor);
    // Three ways to script the name: kNoName scripts an abort, any other non-zero value scripts an
    // answer, and 0 scripts nothing.
    if (c.name == kNoName)
        upAbort(0x1008, 0);
    else if (c.name != 0)
        up(0x1008, 0, c.name);
    EXPECT_EQ(dmu.DetectType(status), c.expected);
}

// The same missing name means different things per vendor. With vendor 0x47, an aborted name read
// gives NA1XV1. With vendor 0x164, it gives NoDMU. Names are compared as whole four-character
// values, so "NA1" and "NA3X" both fall to Unknown.
INSTANTIATE_TEST_SUITE_P(
    Types, DetectTypeTest,
    ::testing::Values(DetectCase{"NA1X", 0x47, chars4("NA1X"), DmuType::NA1X},
                      DetectCase{"NA2X", 0x47, chars4("NA2X"), DmuType::NA2X},
                      DetectCase{"K6X", 0x47, chars4("K-6X"), DmuType::K6X},
                      DetectCase{"RTX1", 0x47, chars4("RTX1"), DmuType::RTX1},
                      DetectCase{"VarnelNoName", 0x47, kNoName, DmuType::NA1XV1},
                      // A three-character name is not "NA1X" with something missing.
                      DetectCase{"VarnelShortName", 0x47, chars4("NA1"), DmuType::Unknown},
                      DetectCase{"VarnelOtherName", 0x47, chars4("NA3X"), DmuType::Unknown},
                      DetectCase{"K5110", 0x164, chars4("5110"), DmuType::K5110},
                      DetectCase{"K5120", 0x164, chars4("5120"), DmuType::K5120},
                      DetectCase{"K5140", 0x164, chars4("5140"), DmuType::K5140},
                      DetectCase{"OstromNoName", 0x164, kNoName, DmuType::NoDMU},
                      DetectCase{"OstromOtherName", 0x164, chars4("5130"), DmuType::Unknown},
                      DetectCase{"OtherVendor", 0x99, 0, DmuType::Unknown}),
    [](const auto& info) { return std::string(info.param.label); });

// A node that never answers the vendor read is reported as NoDMU, not as an error.
TEST_F(DetectTypeTest, SilentNodeIsNoDmuAndNoDriverCondition)
{
    // The result code 2 is no driver status: passed on, it read as "CAN Overrun".
    upSilent(0x1018, 1);
    // Preset to a non-zero value so the check below proves DetectType clears the status instead of
    // leaving it untouched.
    status = 99;
    EXPECT_EQ(dmu.DetectType(status), DmuType::NoDMU);
    EXPECT_EQ(status, 0u);
}

// ConnectNode reads the vendor twice (see scriptIdentity). Here the first read answers and the
// second times out, which must still end as NoDMU with a zero status.
TEST_F(DetectTypeTest, NodeLostBetweenTheTwoVendorReadsIsNotFound)
{
    up(0x1018, 1, 0x47);
    upSilent(0x1018, 1);
    EXPECT_FALSE(dmu.ConnectNode(kNode, status, nullptr));
    EXPECT_EQ(dmu.Type, DmuType::NoDMU);
    EXPECT_EQ(status, 0u) << "a lost node, reported with text 140, not a driver status";
}

// Tells the vendor, then the adapter breaks down with an exception of its own on the next request.
class BreakingNode : public ksim::SimNode {
public:
    // Only SDO requests to kNode (COB-ID 0x600 + node) are handled. The vendor read is answered
    // and every other request throws, so the exception hits the read that follows identification
    // of the vendor.
    void receive(const ksim::CanFrame& frame, ksim::SimBus& bus) override
    {
        if (frame.id != 0x600u + kNode)
            return;
        // Bytes 1–2 hold the object index little-endian and byte 3 the subindex. Here that means
        // 0x1018 sub 1.
        if (!(frame.data[1] == 0x18 && frame.data[2] == 0x10 && frame.data[3] == 1))
            throw std::runtime_error("adapter gone");
        // The reply reuses the request's index and subindex, and goes out on the SDO response
        // COB-ID 0x580 + node.
        auto reply = frame;
        reply.id = 0x580 + kNode;
        // 0x43 is an expedited upload response with four data bytes. Bytes 4–7 then carry the
        // vendor 0x47 little-endian.
        reply.data[0] = 0x43;
        reply.data[4] = 0x47;
        reply.data[5] = reply.data[6] = reply.data[7] = 0;
        bus.send(this, reply);
    }
    int bitrateIndex() const override { return 3; }
};

// Both entry points must turn a foreign exception (not eCANopen) into NoDMU rather than let it
// escape.
TEST_F(DetectTypeTest, AnyExceptionDuringIdentificationMeansNoDmu)
{
    // Removes the fixture's scripted node, so the breaking node is the only one answering.
    bus().detachAll();
    bus().attach(std::make_shared<BreakingNode>());
    EXPECT_EQ(dmu.DetectType(status), DmuType::NoDMU);
    EXPECT_EQ(status, 0u);

    status = 0;
    // The breaking node answers both vendor reads and throws on the name read. ConnectNode still
    // returns false and leaves NodeID at 0.
    EXPECT_FALSE(dmu.ConnectNode(kNode, status, nullptr));
    EXPECT_EQ(dmu.Type, DmuType::NoDMU);
    EXPECT_EQ(dmu.NodeID, 0);
    EXPECT_EQ(status, 0u);
}

// ReadManufacturer maps vendor 0x164 to 2 and an unknown vendor to 0. The connect table adds 0x47
// to 1. An aborted vendor read throws instead of returning.
TEST_F(DetectTypeTest, ManufacturerIndexAndNoDeviceFound)
{
    up(0x1018, 1, 0x164);
    EXPECT_EQ(dmu.ReadManufacturer(status), 2);
    up(0x1018, 1, 0x1234);
    EXPECT_EQ(dmu.ReadManufacturer(status), 0);
    upAbort(0x1018, 1);
    // A try/catch rather than EXPECT_THROW, so that the exception's exact message can be compared.
    try {
        dmu.ReadManufacturer(status);
        ADD_FAILURE() << "no exception";
    } catch (const eCANopen& e) {
        EXPECT_EQ(e.message(), "No Device found!");
    }
}

// --- ConnectNode -------------------------------------------------------------------

struct ConnectCase {
    // One transmitter kind in the connect table. The fields give the answers to script and the
    // cached values ConnectNode must end with.
    const char* label;
    quint32 vendor;
    quint32 name;
    quint32 revision;
    DmuType type;
    // The start is read here and the end at the next index, so 0x9148 pairs with 0x9149 and 0x6148
    // with 0x6149.
    quint16 rangeStartIndex; // 0x9148 or 0x6148
    quint32 rangeEndRaw;     // 10 bar in the type's encoding, 3 decimal digits
    // Object the status flag is read from: 0x2001 or 0x2302.
    quint16 statusIndex;
    // Whether the filter type (0x61A0) and filter constant (0x61A1) are read after the status.
    bool filterReads;
    // Whether the auto-operational object 0x2330 is read as the last step.
    bool autoOperationalRead;
    // Expected text of Version, derived from the scripted revision.
    const char* version;
};

class ConnectNodeTest : public DmuFixture, public ::testing::WithParamInterface<ConnectCase> {
protected:
    // Scripts the identification part of ConnectNode: the vendor is read twice, then the device
    // name is read, and that read is made to abort for kNoName.
    void scriptIdentity(quint32 vendor, quint32 name)
    {
        up(0x1018, 1, vendor);
        up(0x1018, 1, vendor);
        if (name == kNoName)
            upAbort(0x1008, 0);
        else
            up(0x1008, 0, name);
    }
};

// The scripted order is the order ConnectNode must read in: identity, product code (0x1018 sub 2),
// serial number (sub 4), revision (sub 3), unit, decimal digits, the range pair twice, status,
// optional filter, the TPDO parameters, and optionally auto-operational.
TEST_P(ConnectNodeTest, ReadsSettingsInOrderForItsKind)
{
    const ConnectCase& c = GetParam();
    scriptIdentity(c.vendor, c.name);
    up(0x1018, 2, 4711);
    up(0x1018, 4, 1000001);
    up(0x1018, 3, c.revision);
    // A unit code the test expects to end as UnitName "bar" with UnitIndex 1.
    up(0x6131, 1, 0x004E0000);
    // Three decimal digits. For integer types, a raw range end of 10000 then reads as 10.000.
    up(0x6132, 1, 3);
    // The range start/end pair is scripted twice because ConnectNode reads it twice, and both
    // times it gets the same values.
    up(c.rangeStartIndex, 1, 0);
    up(c.rangeStartIndex + 1, 1, c.rangeEndRaw);
    up(c.rangeStartIndex, 1, 0);
    up(c.rangeStartIndex + 1, 1, c.rangeEndRaw);
    up(c.statusIndex, 0, 0);
    if (c.filterReads) {
        up(0x61A0, 1, 100);
        up(0x61A1, 1, fbits(0.5f));
    }
    // 0x1800 is the first TPDO's communication parameter: sub 2 is the transmission type and sub 5
    // the event timer.
    up(0x1800, 2, 254);
    up(0x1800, 5, 500);
    if (c.autoOperationalRead)
        up(0x2330, 0, 1);

    ScriptedPrompt prompt;
    // A prompt is passed, but no box may appear. Any failed read during connect would show one.
    EXPECT_TRUE(dmu.ConnectNode(kNode, status, &prompt));
    EXPECT_TRUE(prompt.boxes().empty());
    EXPECT_EQ(dmu.Type, c.type);
    EXPECT_EQ(dmu.NodeID, kNode);
    EXPECT_EQ(dmu.Manufacturer, c.vendor == 0x47 ? 1 : 2);
    EXPECT_EQ(dmu.ProductCode, 4711u);
    EXPECT_EQ(dmu.SerialNumber, 1000001u);
    // The revision's high word is the major and its low word the minor, both printed as two
    // decimal digits. For example, 0x00010010 gives "01.16" and 0x00020000 gives "02.00".
    EXPECT_EQ(dmu.Version, c.version);
    EXPECT_EQ(dmu.UnitName, "bar");
    EXPECT_EQ(dmu.UnitIndex, 1);
    EXPECT_DOUBLE_EQ(dmu.RangeEnd, 10.0);
    // The unit is bar, so the range in bar equals the range in the transmitter's unit.
    EXPECT_DOUBLE_EQ(dmu.RangeEndBar, 10.0);
    EXPECT_EQ(dmu.TransmissionType, 254);
    EXPECT_EQ(dmu.EventTimer, 500);
    if (c.filterReads) {
        EXPECT_EQ(dmu.FilterType, 100);
        EXPECT_FLOAT_EQ(dmu.FilterConstant, 0.5f);
    }
    if (c.autoOperationalRead) {
        EXPECT_EQ(dmu.AutoOperational, 1);
    }
    // The text shows the range in the transmitter's unit, then the same range in bar in
    // parentheses.
    EXPECT_EQ(dmu.RangeText(), "0.000 .. 10.000 bar (0.000 .. 10.000 bar)");
}

// NA1X-group kinds read integer ranges at 0x9148. The others read floats at 0x6148, scaled by the
// decimal digits (10000.0 / 10^3 = 10), except K-6*. Filter reads occur only on NA1X from "02.00"
// and on K-6*. Auto-operational is read only outside the NA1X group.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ConnectNodeTest,
    ::testing::Values(
        ConnectCase{"NA1X_0200", 0x47, chars4("NA1X"), 0x00020000, DmuType::NA1X, 0x9148, 10000, 0x2302, true, false,
                    "02.00"},
        // Below "02.00" the N-A1 has neither the filter objects nor the new status object.
        ConnectCase{"NA1X_0109", 0x47, chars4("NA1X"), 0x00010009, DmuType::NA1X, 0x9148, 10000, 0x2001, false, false,
                    "01.09"},
        ConnectCase{"NA1XV1", 0x47, kNoName, 0x00010000, DmuType::NA1XV1, 0x9148, 10000, 0x2001, false, false,
                    "01.00"},
        ConnectCase{"NA2X", 0x47, chars4("NA2X"), 0x00010010, DmuType::NA2X, 0x6148, fbits(10000.0f), 0x2302, false,
                    true, "01.16"},
        ConnectCase{"RTX1", 0x47, chars4("RTX1"), 0x00020000, DmuType::RTX1, 0x6148, fbits(10000.0f), 0x2302, false,
                    true, "02.00"},
        ConnectCase{"K5120", 0x164, chars4("5120"), 0x00030001, DmuType::K5120, 0x6148, fbits(10000.0f), 0x2302,
                    false, true, "03.01"},
        // K-6* floats are unscaled: its decimal digits do not touch the range.
        ConnectCase{"K6X", 0x47, chars4("K-6X"), 0x00010000, DmuType::K6X, 0x6148, fbits(10.0f), 0x2302, true, true,
                    "01.00"}),
    [](const auto& info) { return std::string(info.param.label); });

// With an unknown vendor, ConnectNode stops after the two vendor reads: it returns false, keeps
// NodeID at 0 and shows no box.
TEST_F(ConnectNodeTest, UnknownNodeGetsNothingBeyondIdentification)
{
    up(0x1018, 1, 0x99);
    up(0x1018, 1, 0x99);
    ScriptedPrompt prompt;
    EXPECT_FALSE(dmu.ConnectNode(kNode, status, &prompt));
    EXPECT_EQ(dmu.Type, DmuType::Unknown);
    EXPECT_EQ(dmu.NodeID, 0);
    EXPECT_TRUE(prompt.boxes().empty());
}

// Only one silent read is scripted, so ConnectNode must give up after the first vendor read times
// out.
TEST_F(ConnectNodeTest, AbsentNodeIsNoDmuAfterOneRead)
{
    upSilent(0x1018, 1);
    EXPECT_FALSE(dmu.ConnectNode(kNode, status, nullptr));
    EXPECT_EQ(dmu.Type, DmuType::NoDMU);
    EXPECT_EQ(dmu.NodeID, 0);
    EXPECT_EQ(status, 0u); // a timeout, not a driver failure: the window shows "can't find node"
}

// Once identification has succeeded, each timed-out settings read shows its own error box.
// ConnectNode still returns true and sets NodeID.
TEST_F(ConnectNodeTest, NodeFallingSilentAfterIdentificationGivesOneErrorBoxPerRead)
{
    scriptIdentity(0x47, chars4("NA1X"));
    const quint16 reads[][2] = {{0x1018, 2}, {0x1018, 4}, {0x1018, 3}, {0x6131, 1}, {0x6132, 1}, {0x9148, 1},
                                {0x9149, 1}, {0x9148, 1}, {0x9149, 1}, {0x2001, 0}, {0x1800, 2}, {0x1800, 5}};
    for (const auto& r : reads)
        upSilent(r[0], quint8(r[1]));
    // A small SDOTimeout keeps the twelve timeouts in this test short.
    dmu.SDOTimeout = 2;

    ScriptedPrompt prompt;
    // One OK answer queued per expected box, so every box is answered.
    prompt.answerOk(int(std::size(reads)));
    EXPECT_TRUE(dmu.ConnectNode(kNode, status, &prompt));
    ASSERT_EQ(prompt.boxes().size(), std::size(reads));
    for (const auto& box : prompt.boxes()) {
        EXPECT_EQ(box.kind, UserPrompt::Kind::Error);
        EXPECT_EQ(box.text, tr_id(171) + " 5 !");
    }
    EXPECT_EQ(dmu.NodeID, kNode);
}

// An SDO abort on a settings read shows an Information box whose text is the caption plus the
// abort code's text. The remaining reads continue, so the status flag and range are still filled.
TEST_F(ConnectNodeTest, AbortDuringSettingsIsAnInformationBoxWithItsAbortText)
{
    scriptIdentity(0x164, chars4("5110"));
    upAbort(0x1018, 2, 0x06020000);
    up(0x1018, 4, 1);
    up(0x1018, 3, 0x00010000);
    // The unit code in the lower byte position, which UnitCodeTest maps to the same index as the
    // upper position.
    up(0x6131, 1, 0x00004E00);
    up(0x6132, 1, 0);
    for (int i = 0; i < 2; ++i) {
        up(0x6148, 1, fbits(0.0f));
        up(0x6149, 1, fbits(1.6f));
    }
    up(0x2302, 0, 1);
    up(0x1800, 2, 1);
    up(0x1800, 5, 0);
    up(0x2330, 0, 0);
    ScriptedPrompt prompt;
    prompt.answerOk();
    EXPECT_TRUE(dmu.ConnectNode(kNode, status, &prompt));
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].kind, UserPrompt::Kind::Information);
    EXPECT_EQ(prompt.boxes()[0].text, tr_id(170) + tCANopenPEAK::SDOAbortText(0x06020000));
    EXPECT_EQ(dmu.StatusFlag, 1); // bit 0 set on a profile transmitter
    EXPECT_EQ(dmu.RangeText(), "0.0000 .. 1.6000 bar (0.0000 .. 1.6000 bar)");
}

TEST_F(ConnectNodeTest, UnknownUnitCodeEscapesConnect)
{
    scriptIdentity(0x164, chars4("5120"));
    up(0x1018, 2, 1);
    up(0x1018, 4, 1);
    up(0x1018, 3, 0x00010000);
    up(0x6131, 1, 0x00990000);
    try {
        dmu.ConnectNode(kNode, status, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const eCANopen& e) {
        EXPECT_EQ(e.message(), "Unknown physical unit!");
    }
}

// --- failed reads never become values ------------------------------------------

TEST_F(ConnectNodeTest, AbortedReadsShowNoAbortCodeAsValue)
{
    // The six boxes come from the product code read, the four range reads and the transmission
    // type read. Each failed read must leave its field at zero or empty, never at the abort code.
    scriptIdentity(0x164, chars4("5120"));
    upAbort(0x1018, 2); // P#
    up(0x1018, 4, 5120001);
    up(0x1018, 3, 0x00010000);
    up(0x6131, 1, 0x004E0000);
    up(0x6132, 1, 0);
    for (int i = 0; i < 2; ++i) {
        upAbort(0x6148, 1);
        upAbort(0x6149, 1);
    }
    up(0x2302, 0, 1);
    upAbort(0x1800, 2);
    up(0x1800, 5, 0);
    up(0x2330, 0, 0);
    ScriptedPrompt prompt;
    prompt.answerOk(6);
    EXPECT_TRUE(dmu.ConnectNode(kNode, status, &prompt));
    EXPECT_EQ(prompt.boxes().size(), 6u);
    // 0x06020000 is 100794368: neither a P# nor "100794 .. 100794 bar".
    EXPECT_EQ(dmu.ProductCode, 0u);
    EXPECT_EQ(dmu.ProductCodeText(), "");
    EXPECT_EQ(dmu.SerialNumberText(), "5120001");
    EXPECT_EQ(dmu.RangeStartBar, 0.0);
    EXPECT_EQ(dmu.RangeEndBar, 0.0);
    EXPECT_EQ(dmu.RangeText(), "");
    EXPECT_EQ(dmu.RangeTextInUnit(), "");
    EXPECT_EQ(dmu.TransmissionType, 0);
    // Aborted reads leave identification incomplete even though ConnectNode returned true.
    EXPECT_FALSE(dmu.IdentificationComplete());
}

// The unit read is aborted, so the otherwise valid range of 300 cannot be given in any unit. Both
// UnitName and RangeText stay empty.
TEST_F(ConnectNodeTest, RangeInAnUnknownUnitIsNoRange)
{
    scriptIdentity(0x164, chars4("5120"));
    up(0x1018, 2, 1);
    up(0x1018, 4, 1);
    up(0x1018, 3, 0x00010000);
    upAbort(0x6131, 1);
    up(0x6132, 1, 0);
    for (int i = 0; i < 2; ++i) {
        up(0x6148, 1, fbits(0.0f));
        up(0x6149, 1, fbits(300.0f));
    }
    up(0x2302, 0, 1);
    up(0x1800, 2, 1);
    up(0x1800, 5, 0);
    up(0x2330, 0, 0);
    ScriptedPrompt prompt;
    prompt.answerOk();
    EXPECT_TRUE(dmu.ConnectNode(kNode, status, &prompt));
    EXPECT_EQ(dmu.UnitName, "");
    EXPECT_EQ(dmu.RangeText(), "") << "300 of an unknown unit is not 300 bar";
}

// The same object connects node 1, then node 2, which answers its vendor ID and falls silent.
TEST_F(ConnectNodeTest, NodeSilentAfterVendorShowsNothingOfTheNodeBefore)
{
    bus().detachAll();
    auto scripted = std::make_shared<ScriptedNode>(bitrateIndex);
    bus().attach(scripted);
    // Shorthand for an expedited four-byte upload answer (0x43) from node 1.
    auto n1 = [&](quint16 index, quint8 sub, quint32 value) { scripted->expectUpload(1, index, sub, 0x43, value); };
    n1(0x1018, 1, 0x164);
    n1(0x1018, 1, 0x164);
    n1(0x1008, 0, chars4("5120"));
    n1(0x1018, 2, 4711);
    n1(0x1018, 4, 5120001);
    n1(0x1018, 3, 0x00020000);
    n1(0x6131, 1, 0x004E0000);
    n1(0x6132, 1, 0);
    for (int i = 0; i < 2; ++i) {
        n1(0x6148, 1, fbits(0.0f));
        n1(0x6149, 1, fbits(10.0f));
    }
    n1(0x2302, 0, 1);
    n1(0x1800, 2, 254);
    n1(0x1800, 5, 100);
    n1(0x2330, 0, 1);
    // Node 2: a Varnel N-A1 that answers vendor and name, then nothing more.
    scripted->expectUpload(2, 0x1018, 1, 0x43, 0x47);
    scripted->expectUpload(2, 0x1018, 1, 0x43, 0x47);
    scripted->expectUpload(2, 0x1008, 0, 0x43, chars4("NA1X"));
    // The same twelve settings reads as in the all-silent test, this time for node 2.
    const quint16 silent[][2] = {{0x1018, 2}, {0x1018, 4}, {0x1018, 3}, {0x6131, 1}, {0x6132, 1}, {0x9148, 1},
                                 {0x9149, 1}, {0x9148, 1}, {0x9149, 1}, {0x2001, 0}, {0x1800, 2}, {0x1800, 5}};
    for (const auto& r : silent)
        scripted->expectUploadSilent(2, r[0], quint8(r[1]));

    dmu.SDOTimeout = 2;
    ASSERT_TRUE(dmu.ConnectNode(1, status, nullptr));
    EXPECT_EQ(dmu.SerialNumberText(), "5120001");
    EXPECT_EQ(dmu.RangeTextInUnit(), "0.000 .. 10.000 bar");
    EXPECT_TRUE(dmu.IdentificationComplete());

    // Connecting node 2 must reset every cached field from node 1. Its own reads time out, so
    // nothing may survive from the node before.
    ASSERT_TRUE(dmu.ConnectNode(2, status, nullptr));
    EXPECT_EQ(dmu.Type, DmuType::NA1X);
    EXPECT_EQ(dmu.SerialNumber, 0u);
    EXPECT_EQ(dmu.ProductCode, 0u);
    EXPECT_EQ(dmu.SerialNumberText(), "");
    EXPECT_EQ(dmu.ProductCodeText(), "");
    EXPECT_EQ(dmu.Version, "");
    EXPECT_EQ(dmu.UnitName, "");
    EXPECT_EQ(dmu.RangeTextInUnit(), "");
    EXPECT_EQ(dmu.RangeText(), "");
    EXPECT_EQ(dmu.TransmissionType, 0);
    EXPECT_EQ(dmu.EventTimer, 0);
    EXPECT_EQ(dmu.AutoOperational, 0);
    EXPECT_FALSE(dmu.IdentificationComplete());
    // Every scripted read for both nodes was requested, so neither connect skipped or added a
    // read.
    EXPECT_TRUE(scripted->allConsumed());
}

} // namespace
