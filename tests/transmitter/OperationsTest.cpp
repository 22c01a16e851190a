// Transmitter operations and memory windows: frames on the bus and value conversions.
#include "DmuFixture.h"

#include <functional>

namespace {

using Ops = DmuFixture;

// --- reads with scaling ----------------------------------------------------------

struct PressureCase {
    // One pressure-read row. `digits` and `unit` are preset on the object rather than read from
    // the node.
    const char* label;
    DmuType type;
    quint8 digits;
    quint8 unit;
    quint16 index;
    quint32 raw;
    double expected; // in the transmitter's unit
};

class PressureReadTest : public DmuFixture, public ::testing::WithParamInterface<PressureCase> {};

// ReadPressureValue returns the value in the transmitter's unit. ReadPressureValueBar reads the
// object again and converts the same value with ToBar.
TEST_P(PressureReadTest, ScalesAndRoundsByType)
{
    const PressureCase& c = GetParam();
    dmu.Type = c.type;
    dmu.DecimalDigits = c.digits;
    dmu.UnitIndex = c.unit;
    // Scripted once per read, since each call fetches the object anew.
    up(c.index, 1, c.raw);
    double value = 0;
    EXPECT_EQ(dmu.ReadPressureValue(value, status), 0);
    EXPECT_DOUBLE_EQ(value, c.expected);

    up(c.index, 1, c.raw);
    EXPECT_EQ(dmu.ReadPressureValueBar(value, status), 0);
    EXPECT_DOUBLE_EQ(value, tCANopenDMU::ToBar(c.unit, c.expected));
}

// NA1X reads a signed integer at 0x9130: 12345 with 3 digits gives 12.345, and -150 with 2 digits
// gives -1.5. The other types read a float at 0x6130. NA2X and K-6* expect 1.2345678 rounded to
// 1.23457. K5120 divides by 10^2, so 12345 gives 123.45. K-6* ignores its 3 digits.
INSTANTIATE_TEST_SUITE_P(
    Types, PressureReadTest,
    ::testing::Values(PressureCase{"NA1X", DmuType::NA1X, 3, 1, 0x9130, 12345, 12.345},
                      PressureCase{"NA1XNegative", DmuType::NA1XV1, 2, 1, 0x9130, quint32(-150), -1.5},
                      PressureCase{"ProfileRounded", DmuType::NA2X, 0, 1, 0x6130, fbits(1.2345678f), 1.23457},
                      PressureCase{"ProfileScaled", DmuType::K5120, 2, 3, 0x6130, fbits(12345.0f), 123.45},
                      PressureCase{"K6Unscaled", DmuType::K6X, 3, 4, 0x6130, fbits(1.2345678f), 1.23457}),
    [](const auto& info) { return std::string(info.param.label); });

// A timed-out read returns 3 and sets the value to -273.0 rather than leaving it unchanged.
TEST_F(Ops, PressureOfSilentNodeIsMinus273)
{
    dmu.Type = DmuType::K5140;
    upSilent(0x6130, 1);
    double value = 0;
    EXPECT_EQ(dmu.ReadPressureValueBar(value, status), 3);
    EXPECT_EQ(value, -273.0);
}

struct RangeCase {
    const char* label;
    DmuType type;
    quint8 digits;
    quint16 index;
    quint32 raw;
    double expected;
};

class RangeReadTest : public DmuFixture, public ::testing::WithParamInterface<RangeCase> {};

// psi is converted to bar by dividing by 14.50377. For example, the Profile row's 12.3 psi becomes
// 12.3 / 14.50377 bar.
TEST_P(RangeReadTest, ScalesByGroup)
{
    const RangeCase& c = GetParam();
    dmu.Type = c.type;
    dmu.DecimalDigits = c.digits;
    dmu.UnitIndex = 6; // psi
    up(c.index, 1, c.raw);
    // Scripted twice: once for ReadRangeStart and once for ReadRangeStartBar.
    up(c.index, 1, c.raw);
    double value = 0, bar = 0;
    EXPECT_EQ(dmu.ReadRangeStart(value, status), 0);
    EXPECT_DOUBLE_EQ(value, c.expected);
    EXPECT_EQ(dmu.ReadRangeStartBar(bar, status), 0);
    EXPECT_DOUBLE_EQ(bar, c.expected / 14.50377);
}

// The older group reads signed integers at 0x9148: -100 with 2 digits gives -1.0. The profile
// group scales floats at 0x6148: 123 with 1 digit gives 12.3. K-6* takes its float of 1.5 as is.
INSTANTIATE_TEST_SUITE_P(Groups, RangeReadTest,
                         ::testing::Values(RangeCase{"Older", DmuType::NA1X, 2, 0x9148, quint32(-100), -1.0},
                                           RangeCase{"Profile", DmuType::RTX1, 1, 0x6148, fbits(123.0f), 12.3},
                                           RangeCase{"K6", DmuType::K6X, 3, 0x6148, fbits(1.5f), 1.5}),
                         [](const auto& info) { return std::string(info.param.label); });

struct UnitCase {
    quint32 code;
    quint8 index;
    bool pressure;
};

class UnitCodeTest : public DmuFixture, public ::testing::WithParamInterface<UnitCase> {};

// The outputs are preset to values that differ from the expected ones (99 and the inverted flag),
// so the test proves both are written.
TEST_P(UnitCodeTest, MapsCodeToIndexAndFlag)
{
    up(0x6131, 1, GetParam().code);
    quint8 index = 99;
    bool pressure = !GetParam().pressure;
    EXPECT_EQ(dmu.ReadPhysicalUnit(index, pressure, status), 0);
    EXPECT_EQ(index, GetParam().index);
    EXPECT_EQ(pressure, GetParam().pressure);
}

// Pressure codes map to indexes 0–6 from either byte position. For example, 0x004E0000 and
// 0x00004E00 both give index 1. The non-pressure codes here map to indexes 0–3 with the flag
// cleared.
INSTANTIATE_TEST_SUITE_P(
    Codes, UnitCodeTest,
    ::testing::Values(UnitCase{0x00220000, 0, true}, UnitCase{0x00002200, 0, true}, UnitCase{0x004E0000, 1, true},
                      UnitCase{0x00004E00, 1, true}, UnitCase{0x00A10000, 2, true}, UnitCase{0x0000A100, 2, true},
                      UnitCase{0x00A20000, 3, true}, UnitCase{0x0000A200, 3, true}, UnitCase{0x00A30000, 4, true},
                      UnitCase{0x0000A300, 4, true}, UnitCase{0x00A40000, 5, true}, UnitCase{0x0000A400, 5, true},
                      UnitCase{0x00AB0000, 6, true}, UnitCase{0x0000AB00, 6, true}, UnitCase{0x00020000, 0, false},
                      UnitCase{0x00210000, 1, false}, UnitCase{0x004C0000, 2, false},
                      UnitCase{0x03210000, 3, false}));

TEST_F(Ops, UnitReadFailuresLeaveOutputs)
{
    // Force units exist only in the CiA 303-2 position.
    up(0x6131, 1, 0x00002100);
    quint8 index = 42;
    bool pressure = true;
    // An unknown code throws. An aborted read instead returns 1 and leaves both outputs as they
    // were.
    EXPECT_THROW(dmu.ReadPhysicalUnit(index, pressure, status), eCANopen);
    upAbort(0x6131, 1);
    EXPECT_EQ(dmu.ReadPhysicalUnit(index, pressure, status), 1);
    EXPECT_EQ(index, 42);
    upAbort(0x6132, 1);
    quint8 digits = 7;
    EXPECT_EQ(dmu.ReadDecimalDigits(digits, status), 1);
    EXPECT_EQ(digits, 7);
}

// --- writes -------------------------------------------------------------------------

struct WriteCase {
    // One zero-offset write row: the pressure in bar, the object it goes to, and the exact SDO
    // command byte and payload expected on the bus.
    const char* label;
    DmuType type;
    quint8 digits;
    quint8 unit;
    double bar;
    quint16 index;
    // 0x22 is an expedited download without a size. 0x23 carries a size of four bytes.
    quint8 cmd;
    quint32 sent;
};

class ZeroOffsetWriteTest : public DmuFixture, public ::testing::WithParamInterface<WriteCase> {};

// The value is converted from bar to the unit, then multiplied by 10^digits. For example, 0.5 bar
// with 3 digits gives the integer 500 on NA1X. A confirmation carrying 0 leaves `returned` at 0.
TEST_P(ZeroOffsetWriteTest, EncodesByType)
{
    const WriteCase& c = GetParam();
    dmu.Type = c.type;
    dmu.DecimalDigits = c.digits;
    dmu.UnitIndex = c.unit;
    down(c.index, 1, c.cmd, c.sent, 0);
    quint32 returned = 99;
    EXPECT_EQ(dmu.WriteZeroOffset(c.bar, returned, status), 0);
    EXPECT_EQ(returned, 0u);
}

// NA1X sends an integer at 0x9124, so -1.9 with 0 digits becomes -1. NA2X sends the float 0.5 ×
// 10^2 = 50.0 at 0x6124. The K-6* row expects the float 50000.0 with the sized command 0x23.
INSTANTIATE_TEST_SUITE_P(
    Types, ZeroOffsetWriteTest,
    ::testing::Values(WriteCase{"NA1XHalfBar", DmuType::NA1X, 3, 1, 0.5, 0x9124, 0x22, 500},
                      // Truncated toward zero, not rounded.
                      WriteCase{"NA1XTruncates", DmuType::NA1X, 0, 1, -1.9, 0x9124, 0x22, quint32(-1)},
                      WriteCase{"ProfileScaledFloat", DmuType::NA2X, 2, 1, 0.5, 0x6124, 0x22, fbits(50.0f)},
                      WriteCase{"K6SizedFloat", DmuType::K6X, 3, 0, 0.5, 0x6124, 0x23, fbits(50000.0f)}),
    [](const auto& info) { return std::string(info.param.label); });

// Input scaling 1 goes to index x121 and scaling 2 to x123. The NA1X group uses 0x91xx with
// integers, so 2.5 with 1 digit gives 25. K5110 uses 0x61xx with the scaled float 25.0.
TEST_F(Ops, InputScalingsUseTheirObjects)
{
    dmu.Type = DmuType::NA1X;
    dmu.DecimalDigits = 1;
    quint32 returned = 0;
    down(0x9121, 1, 0x22, 25);
    EXPECT_EQ(dmu.WriteInputScaling1(2.5, returned, status), 0);
    down(0x9123, 1, 0x22, 100);
    EXPECT_EQ(dmu.WriteInputScaling2(10.0, returned, status), 0);
    dmu.Type = DmuType::K5110;
    down(0x6121, 1, 0x22, fbits(25.0f));
    EXPECT_EQ(dmu.WriteInputScaling1(2.5, returned, status), 0);
    down(0x6123, 1, 0x22, fbits(100.0f));
    EXPECT_EQ(dmu.WriteInputScaling2(10.0, returned, status), 0);
}

// 1e6 × 10^6 = 1e12 does not fit the 32-bit raw value. The write must throw eRange before any
// frame is sent.
TEST_F(Ops, ScaledIntegerOutOfRangeIsRangeErrorBeforeSending)
{
    dmu.Type = DmuType::NA1X;
    dmu.DecimalDigits = 6;
    quint32 returned = 0;
    EXPECT_THROW(dmu.WriteZeroOffset(1e6, returned, status), eRange);
    EXPECT_TRUE(node->received().empty());
}

// The raw value 1450 with 2 digits is 14.5 psi, returned in bar as 14.5 / 14.50377.
TEST_F(Ops, ZeroOffsetReadConvertsToBar)
{
    dmu.Type = DmuType::NA1X;
    dmu.DecimalDigits = 2;
    dmu.UnitIndex = 6;
    up(0x9124, 1, 1450);
    double value = 0;
    EXPECT_EQ(dmu.ReadZeroOffset(value, status), 0);
    EXPECT_DOUBLE_EQ(value, 14.5 / 14.50377);
}

// Auto-zero writes the four-byte signature "zero" to 0x6125 sub 1. NA1XV1 sends it without a size
// (0x22), K-6* with one (0x23).
TEST_F(Ops, AutoZeroSendsZeroSignature)
{
    dmu.Type = DmuType::NA1XV1;
    node->expect(ScriptedNode::sdoFrame(0x605, 0x22, 0x6125, 1, chars4("zero")),
                 {ScriptedNode::sdoFrame(0x585, 0x60, 0x6125, 1, 0)});
    quint32 returned = 1;
    EXPECT_EQ(dmu.AutoZero(returned, status), 0);
    ASSERT_EQ(node->received().size(), 1u);
    const auto& f = node->received()[0];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f.data[4]), 4), "zero");

    dmu.Type = DmuType::K6X;
    down(0x6125, 1, 0x23, chars4("zero"));
    EXPECT_EQ(dmu.AutoZero(returned, status), 0);
}

// Only NA1X sends the calibration code "KCAL" to 0x2200. For K5120 the call sends nothing, returns
// 0 and clears `returned`, so exactly one frame is seen.
TEST_F(Ops, CalibrationAccessCodeOnlyForNA1X)
{
    dmu.Type = DmuType::NA1X;
    down(0x2200, 0, 0x22, chars4("KCAL"));
    quint32 returned = 7;
    EXPECT_EQ(dmu.WriteCalibrationAccessCode(returned, status), 0);
    dmu.Type = DmuType::K5120;
    returned = 7;
    EXPECT_EQ(dmu.WriteCalibrationAccessCode(returned, status), 0);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(node->received().size(), 1u);
}

// Sizes reach K-6* only; everything else gets "size not indicated".
struct SizedCase {
    const char* label;
    DmuType type;
    quint8 expectedCmd;
};

class SizedWriteTest : public DmuFixture, public ::testing::WithParamInterface<SizedCase> {};

// The event timer goes to 0x1800 sub 5. K-6* gets the two-byte sized command 0x2B and every other
// type gets 0x22. The cached EventTimer follows a clean confirmation.
TEST_P(SizedWriteTest, EventTimerCommandByte)
{
    dmu.Type = GetParam().type;
    down(0x1800, 5, GetParam().expectedCmd, 1000);
    quint32 returned = 1;
    EXPECT_EQ(dmu.WriteEventTimer(1000, returned, status), 0);
    EXPECT_EQ(dmu.EventTimer, 1000);
}

INSTANTIATE_TEST_SUITE_P(Types, SizedWriteTest,
                         ::testing::Values(SizedCase{"K6", DmuType::K6X, 0x2B}, SizedCase{"NA1X", DmuType::NA1X, 0x22},
                                           SizedCase{"NA2X", DmuType::NA2X, 0x22},
                                           SizedCase{"K5140", DmuType::K5140, 0x22},
                                           SizedCase{"Unknown", DmuType::Unknown, 0x22}),
                         [](const auto& info) { return std::string(info.param.label); });

// A cached setting changes only when the confirmation carries 0. With 0x1234 the value is handed
// back in `returned` and TransmissionType stays 1. An abort returns 1 and leaves AutoOperational
// at 0. A clean write updates FilterType.
TEST_F(Ops, CachedSettingsChangeOnlyOnCleanConfirmation)
{
    dmu.Type = DmuType::K6X;
    dmu.TransmissionType = 1;
    quint32 returned = 0;
    down(0x1800, 2, 0x2F, 254, 0x1234); // confirmation carries a value
    EXPECT_EQ(dmu.WriteTransmissionType(254, returned, status), 0);
    EXPECT_EQ(returned, 0x1234u);
    EXPECT_EQ(dmu.TransmissionType, 1);
    node->expectDownload(kNode, 0x2330, 0, 0x2F, 1, 0x06090030, 0x80);
    EXPECT_EQ(dmu.WriteAutoOperational(true, returned, status), 1);
    EXPECT_EQ(dmu.AutoOperational, 0);
    down(0x61A0, 1, 0x2F, 100);
    EXPECT_EQ(dmu.WriteFilterType(100, returned, status), 0);
    EXPECT_EQ(dmu.FilterType, 100);
    // The filter constant goes without a size, also to K-6*.
    down(0x61A1, 1, 0x22, fbits(0.25f));
    EXPECT_EQ(dmu.WriteFilterConstant(0.25f, returned, status), 0);
}

// NA1X reads 0x2001 below version "02.00" and 0x2302 from it on. For NA1X, 0x80 gives flag 0 at
// "01.10" and 0x7F gives flag 1 at "02.00". NA2X turns 0x80 into 0 and an abort into flag 2 with
// return 1.
TEST_F(Ops, StatusFlagObjectAndBitByType)
{
    quint8 flag = 9;
    dmu.Type = DmuType::NA1X;
    dmu.Version = "01.10";
    up(0x2001, 0, 0x80);
    EXPECT_EQ(dmu.ReadStatusFlag(flag, status), 0);
    EXPECT_EQ(flag, 0);
    dmu.Version = "02.00";
    up(0x2302, 0, 0x7F);
    dmu.ReadStatusFlag(flag, status);
    EXPECT_EQ(flag, 1);
    dmu.Type = DmuType::NA2X;
    up(0x2302, 0, 0x80);
    dmu.ReadStatusFlag(flag, status);
    EXPECT_EQ(flag, 0); // profile: bit 0
    upAbort(0x2302, 0);
    EXPECT_EQ(dmu.ReadStatusFlag(flag, status), 1);
    EXPECT_EQ(flag, 2);
}

// NA1XV1 keeps the node ID at 0x20FF sub 69 and the bitrate at sub 68. K5120 uses the separate
// objects 0x2320 and 0x2321.
TEST_F(Ops, NodeIdAndBitrateObjectsByGroup)
{
    dmu.Type = DmuType::NA1XV1;
    down(0x20FF, 69, 0x22, 7);
    EXPECT_EQ(dmu.WriteNodeID(7), 0);
    down(0x20FF, 68, 0x22, 4);
    EXPECT_EQ(dmu.WriteBitrate(4), 0);
    dmu.Type = DmuType::K5120;
    down(0x2320, 0, 0x22, 7);
    EXPECT_EQ(dmu.WriteNodeID(7), 0);
    down(0x2321, 0, 0x22, 4);
    EXPECT_EQ(dmu.WriteBitrate(4), 0);
}

// On K-6*, the node ID write (one byte, 0x2F) sits between opening access with "KCFG" at 0x2200
// and closing it by writing 0 there.
TEST_F(Ops, K6NodeIdBehindConfigurationCode)
{
    dmu.Type = DmuType::K6X;
    down(0x2200, 0, 0x23, chars4("KCFG"));
    down(0x2320, 0, 0x2F, 9);
    down(0x2200, 0, 0x23, 0);
    EXPECT_EQ(dmu.WriteNodeID(9), 0);
}

// The confirmation value 1 refuses the code. No node ID or bitrate write follows, so each call
// puts exactly one frame on the bus.
TEST_F(Ops, K6RefusedCodeWritesNothingMoreAndFails)
{
    dmu.Type = DmuType::K6X;
    down(0x2200, 0, 0x23, chars4("KCFG"), 1);
    EXPECT_NE(dmu.WriteNodeID(9), 0);
    // A refused code must not be closed either, even for the value 0.
    down(0x2200, 0, 0x23, chars4("KCFG"), 1);
    EXPECT_NE(dmu.WriteBitrate(0), 0);
    EXPECT_EQ(node->received().size(), 2u);
}

// Once the code is taken, access is closed again however the write ends; the first failure is reported.
struct AccessCloseCase {
    const char* label;
    // Outcome scripted for each of the three steps: the access code, the value write and the
    // close.
    enum { Confirmed, Refused, Aborted, Silent } code, value, close;
    quint8 result;
    // Existing comment already covers `reported`.
    quint32 reported; // LastTransferData: what the failure text is made of
};

class K6AccessCloseTest : public DmuFixture, public ::testing::WithParamInterface<AccessCloseCase> {
protected:
    // Confirmed answers with confirmation value 0 and Refused with 5. Aborted sends the abort
    // 0x06090030. Silent expects the request and never answers.
    void step(quint16 index, quint8 sub, quint8 cmd, quint32 value, int how)
    {
        switch (how) {
        case AccessCloseCase::Confirmed: down(index, sub, cmd, value, 0); break;
        case AccessCloseCase::Refused: down(index, sub, cmd, value, 5); break;
        case AccessCloseCase::Aborted: node->expectDownload(kNode, index, sub, cmd, value, 0x06090030, 0x80); break;
        case AccessCloseCase::Silent: node->expect(ScriptedNode::sdoFrame(0x600 + kNode, cmd, index, sub, value)); break;
        }
    }
};

TEST_P(K6AccessCloseTest, MemoryWriteClosesAccessAndReportsTheFirstFailure)
{
    const AccessCloseCase& c = GetParam();
    dmu.Type = DmuType::K6X;
    step(0x2200, 0, 0x23, chars4("KMEM"), c.code);
    // The value write is scripted only after a confirmed code, but the close is scripted in every
    // case.
    if (c.code == AccessCloseCase::Confirmed)
        step(0x20FE, 10, 0x2F, 0x5A, c.value);
    step(0x2200, 0, 0x23, 0, c.close);
    EXPECT_EQ(dmu.WriteMemoryByte(3, 10, status, 0x5A), c.result);
    // `reported` is checked only when the result equals tCANopenPEAK::SdoAbort.
    if (c.result == tCANopenPEAK::SdoAbort) {
        EXPECT_EQ(dmu.LastTransferData(), c.reported);
    }
}

using A = AccessCloseCase;
// A refusal or abort gives result 1 and a timeout gives 3. ValueRefusedCloseSilent keeps the
// value's refusal (1, reported 5) over the later close timeout. In CodeTimedOut no value is
// written, yet the close is still sent.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, K6AccessCloseTest,
    ::testing::Values(A{"AllConfirmed", A::Confirmed, A::Confirmed, A::Confirmed, 0, 0},
                      A{"ValueRefused", A::Confirmed, A::Refused, A::Confirmed, 1, 5},
                      A{"ValueAborted", A::Confirmed, A::Aborted, A::Confirmed, 1, 0x06090030},
                      A{"ValueTimedOut", A::Confirmed, A::Silent, A::Confirmed, 3, 0},
                      A{"ValueRefusedCloseSilent", A::Confirmed, A::Refused, A::Silent, 1, 5},
                      A{"CloseRefused", A::Confirmed, A::Confirmed, A::Refused, 1, 5},
                      A{"CloseAborted", A::Confirmed, A::Confirmed, A::Aborted, 1, 0x06090030},
                      // The node may have taken a code whose answer was lost: closed all the same.
                      A{"CodeTimedOut", A::Silent, A::Confirmed, A::Confirmed, 3, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// Unlike a refused code, a code that was accepted is closed again after the value write fails.
// This holds for an aborted bitrate and for a refused node ID, and both return 1.
TEST_F(Ops, K6NodeIdAndBitrateCloseAccessAfterAFailedWrite)
{
    dmu.Type = DmuType::K6X;
    down(0x2200, 0, 0x23, chars4("KCFG"));
    node->expectDownload(kNode, 0x2321, 0, 0x2F, 3, 0x06090030, 0x80);
    down(0x2200, 0, 0x23, 0);
    EXPECT_EQ(dmu.WriteBitrate(3), 1);
    down(0x2200, 0, 0x23, chars4("KCFG"));
    down(0x2320, 0, 0x2F, 9, 5);
    down(0x2200, 0, 0x23, 0);
    EXPECT_EQ(dmu.WriteNodeID(9), 1);
}

// NA1X reads the two halves from 0x20FE subs 60 and 61 and prints each with two digits, so 5 and
// 17 give "05-17". K5140 and K-6* read 0x2208 first, then 0x2207. A failed half clears the text
// and returns 1 for an abort or 3 for a timeout.
TEST_F(Ops, ManufacturingDateAndHeadNumber)
{
    QString text;
    dmu.Type = DmuType::NA1X;
    up(0x20FE, 60, 5);
    up(0x20FE, 61, 17);
    EXPECT_EQ(dmu.ReadManufacturingDate(text, status), 0);
    EXPECT_EQ(text, "05-17");

    // Neither half read: the date of an earlier transmitter must not survive.
    dmu.Type = DmuType::K5140;
    upAbort(0x2208, 0);
    EXPECT_EQ(dmu.ReadManufacturingDate(text, status), 1);
    EXPECT_TRUE(text.isEmpty());

    text = "05-17";
    dmu.Type = DmuType::K6X;
    up(0x2208, 0, 9);
    upSilent(0x2207, 0);
    EXPECT_EQ(dmu.ReadManufacturingDate(text, status), 3);
    EXPECT_TRUE(text.isEmpty());

    dmu.Type = DmuType::NA1XV1;
    up(0x20FE, 72, 'H');
    up(0x20FE, 73, 'K');
    upAbort(0x20FE, 74);
    EXPECT_EQ(dmu.ReadHeadNumber(text, status), 1);

    dmu.Type = DmuType::K6X;
    // K-6*: sub 133 is a leading character, subs 134–137 the number's bytes least significant
    // first, and sub 138 a trailing character. Only the low byte of each answer counts. 12345 =
    // 0x3039 gives 0x39, 0x30, 0, 0 and prints zero-padded as "0012345".
    up(0x20FE, 133, 'A');
    const quint32 number = 12345;
    for (int i = 0; i < 4; ++i)
        up(0x20FE, quint8(134 + i), 0x100 | ((number >> (8 * i)) & 0xFF));
    up(0x20FE, 138, 'Z');
    EXPECT_EQ(dmu.ReadHeadNumber(text, status), 0);
    EXPECT_EQ(text, "A0012345Z");
}

// An abort at the first number byte returns 1 and clears the earlier text.
TEST_F(Ops, K6HeadNumberReportsFailureInTheMiddle)
{
    dmu.Type = DmuType::K6X;
    QString text = "old";
    up(0x20FE, 133, 'A');
    upAbort(0x20FE, 134);
    for (int sub = 135; sub <= 138; ++sub)
        up(0x20FE, quint8(sub), 1);
    EXPECT_EQ(dmu.ReadHeadNumber(text, status), 1);
    EXPECT_TRUE(text.isEmpty());
}

// --- store and restore: the raised timeout, checked while the transfer runs -------------

// Answers every SDO request with a confirmation and notes the object's timeout at that moment.
class TimeoutProbe : public ksim::SimNode {
public:
    TimeoutProbe(const tCANopenDMU& dmu, bool throwInstead) : m_dmu(dmu), m_throw(throwInstead) {}
    void receive(const ksim::CanFrame& frame, ksim::SimBus& bus) override
    {
        seen.push_back(m_dmu.SDOTimeout);
        frames.push_back(frame);
        // In throwing mode the exception leaves the store or restore call. The test then proves
        // the timeout is put back on that path too.
        if (m_throw)
            throw std::runtime_error("adapter gone");
        auto reply = frame;
        // Replies with a bare download confirmation (0x60) on COB-ID 0x585.
        reply.id = 0x585;
        reply.data[0] = 0x60;
        reply.data[4] = reply.data[5] = reply.data[6] = reply.data[7] = 0;
        bus.send(this, reply);
    }
    int bitrateIndex() const override { return 3; }
    std::vector<quint16> seen;
    std::vector<ksim::CanFrame> frames;

private:
    const tCANopenDMU& m_dmu;
    bool m_throw;
};

// `configured` is the timeout set before the call; `during` is the timeout the probe must see.
struct StoreCase {
    const char* label;
    bool restore;
    quint16 configured;
    quint16 during;
};

// Built on BusFixture, so each loop round constructs its own tCANopenDMU and attaches only the
// probe.
class StoreTimeoutTest : public BusFixture, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(StoreTimeoutTest, RaisedForTheTransferAndPutBack)
{
    const StoreCase& c = GetParam();
    // Runs once with a confirmation and once with a thrown exception; the timeout must be restored
    // either way.
    for (bool throwing : {false, true}) {
        tCANopenDMU dmu;
        dmu.NodeID = kNode;
        dmu.Type = DmuType::K6X;
        dmu.SDOTimeout = c.configured;
        auto probe = std::make_shared<TimeoutProbe>(dmu, throwing);
        bus().detachAll();
        bus().attach(probe);
        quint32 returned = 1, status = 0;
        auto run = [&] {
            return c.restore ? dmu.RestoreDefaultParameters(returned, status) : dmu.StoreParameters(returned, status);
        };
        if (throwing) {
            EXPECT_THROW(run(), std::runtime_error);
        } else {
            EXPECT_EQ(run(), 0);
            EXPECT_EQ(returned, 0u);
        }
        // A single request per call: the store or restore download itself.
        ASSERT_EQ(probe->seen.size(), 1u);
        EXPECT_EQ(probe->seen[0], c.during);
        EXPECT_EQ(dmu.SDOTimeout, c.configured);
        const auto& f = probe->frames[0];
        EXPECT_EQ(f.data[0], 0x23);
        // The index is little-endian in bytes 1–2: 0x1010 stores and 0x1011 restores, each at sub
        // 1, with the four-character signature.
        EXPECT_EQ(f.data[1] | f.data[2] << 8, c.restore ? 0x1011 : 0x1010);
        EXPECT_EQ(f.data[3], 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f.data[4]), 4), c.restore ? "load" : "save");
    }
}

// The timeout is raised to at least 1500 and a larger value is kept. For example, 500 gives 1500
// during the transfer, while 2000 stays 2000.
INSTANTIATE_TEST_SUITE_P(Timeouts, StoreTimeoutTest,
                         ::testing::Values(StoreCase{"StoreShort", false, 500, 1500},
                                           StoreCase{"StoreLong", false, 2000, 2000},
                                           StoreCase{"RestoreShort", true, 100, 1500},
                                           StoreCase{"RestoreLong", true, 1500, 1500}),
                         [](const auto& info) { return std::string(info.param.label); });

// --- memory windows ----------------------------------------------------------------

struct MemoryCase {
    const char* label;
    DmuType type;
    quint8 area;
    quint8 address;
    quint16 index; // 0: no such area
    quint8 subindex;
};

class MemoryReadTest : public DmuFixture, public ::testing::WithParamInterface<MemoryCase> {};

// An area the type lacks returns 255, keeps the byte unchanged and sends nothing.
TEST_P(MemoryReadTest, AreaTable)
{
    const MemoryCase& c = GetParam();
    dmu.Type = c.type;
    quint8 byte = 0x11;
    if (c.index == 0) {
        EXPECT_EQ(dmu.ReadMemoryByte(c.area, c.address, status, byte), 255);
        EXPECT_EQ(byte, 0x11);
        EXPECT_TRUE(node->received().empty());
        return;
    }
    // The answer 0x1A5 must yield 0xA5: only the low byte is kept.
    up(c.index, c.subindex, 0x1A5);
    EXPECT_EQ(dmu.ReadMemoryByte(c.area, c.address, status, byte), 0);
    EXPECT_EQ(byte, 0xA5);
}

// NA1X-group areas 0 and 1 map to subindex address + 1, so NA1X area 0 address 0 reads 0x20FF sub
// 1. The other types use the address as the subindex. K-6* uses only areas 2 and 3, K5120 neither
// 0 nor 3, and NA1X has no area 2 or 4.
INSTANTIATE_TEST_SUITE_P(
    Areas, MemoryReadTest,
    ::testing::Values(MemoryCase{"NA1XEeprom", DmuType::NA1X, 0, 0, 0x20FF, 1},
                      MemoryCase{"NA1XV1Ise", DmuType::NA1XV1, 1, 254, 0x20FE, 255},
                      MemoryCase{"NA1XArea2", DmuType::NA1X, 2, 0, 0, 0},
                      MemoryCase{"NA2XEeprom", DmuType::NA2X, 2, 0, 0x20FF, 0},
                      MemoryCase{"RTXJ1939Eeprom", DmuType::RTX_J1939, 2, 255, 0x20FF, 255},
                      MemoryCase{"K5140J1939Eeprom", DmuType::K5140_J1939, 2, 3, 0x20FF, 3},
                      MemoryCase{"K6Flash", DmuType::K6X, 3, 10, 0x20FE, 10},
                      MemoryCase{"K5120Area0", DmuType::K5120, 0, 0, 0, 0},
                      MemoryCase{"K5120Flash", DmuType::K5120, 3, 0, 0, 0},
                      MemoryCase{"K6Area1", DmuType::K6X, 1, 0, 0, 0},
                      MemoryCase{"NA1XArea4", DmuType::NA1X, 4, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// An aborted memory read returns 1 and keeps the caller's byte.
TEST_F(Ops, MemoryReadFailureKeepsByte)
{
    dmu.Type = DmuType::NA2X;
    quint8 byte = 0x11;
    upAbort(0x20FF, 9);
    EXPECT_EQ(dmu.ReadMemoryByte(2, 9, status, byte), 1);
    EXPECT_EQ(byte, 0x11);
}

// NA1X writes area 1 address 10 directly at 0x20FE sub 11 with 0x22. K-6* wraps each one-byte
// write (0x2F) in "KMEM" access and a close, using 0x20FE for area 3 and 0x20FF for area 2.
TEST_F(Ops, MemoryWritePlainAndK6Sequences)
{
    dmu.Type = DmuType::NA1X;
    down(0x20FE, 11, 0x22, 0x5A);
    EXPECT_EQ(dmu.WriteMemoryByte(1, 10, status, 0x5A), 0);

    dmu.Type = DmuType::K6X;
    down(0x2200, 0, 0x23, chars4("KMEM"));
    down(0x20FE, 10, 0x2F, 0x5A);
    down(0x2200, 0, 0x23, 0);
    EXPECT_EQ(dmu.WriteMemoryByte(3, 10, status, 0x5A), 0);

    down(0x2200, 0, 0x23, chars4("KMEM"));
    down(0x20FF, 200, 0x2F, 0x00);
    down(0x2200, 0, 0x23, 0);
    EXPECT_EQ(dmu.WriteMemoryByte(2, 200, status, 0x00), 0);
}

// A refused memory code stops after the single code frame.
TEST_F(Ops, K6MemoryWriteWithRefusedCodeTouchesNothing)
{
    dmu.Type = DmuType::K6X;
    down(0x2200, 0, 0x23, chars4("KMEM"), 0xFFFFFFFF);
    EXPECT_NE(dmu.WriteMemoryByte(3, 10, status, 0x00), 0);
    EXPECT_EQ(node->received().size(), 1u);
    // An area the K-6* lacks opens no access at all.
    EXPECT_EQ(dmu.WriteMemoryByte(0, 10, status, 0x5A), 255);
    EXPECT_EQ(node->received().size(), 1u);
}

// The memory code comes from Codes.memory. "ABCD" is sent as 0x44434241, with the first character
// in the lowest byte.
TEST_F(Ops, AccessCodesComeFromTheObject)
{
    dmu.Type = DmuType::K6X;
    dmu.Codes.memory = AccessCodes::fromText("ABCD");
    down(0x2200, 0, 0x23, 0x44434241);
    down(0x20FF, 1, 0x2F, 2);
    down(0x2200, 0, 0x23, 0);
    EXPECT_EQ(dmu.WriteMemoryByte(2, 1, status, 2), 0);
}

// --- type messages: raised before anything is sent --------------------------------

struct RaiseCase {
    // One row per refused call: the type and version to set, the call itself, and the exact
    // message expected.
    const char* label;
    DmuType type;
    const char* version;
    std::function<void(tCANopenDMU&)> call;
    const char* message; // nullptr: a range error
};

class TypeMessageTest : public DmuFixture, public ::testing::WithParamInterface<RaiseCase> {};

// Whatever is raised, nothing may be sent first.
TEST_P(TypeMessageTest, RaisesExactMessage)
{
    const RaiseCase& c = GetParam();
    dmu.Type = c.type;
    dmu.Version = c.version;
    try {
        c.call(dmu);
        ADD_FAILURE() << "no exception";
    } catch (const eRange&) {
        EXPECT_EQ(c.message, nullptr);
    } catch (const eKestrel& e) {
        ASSERT_NE(c.message, nullptr) << e.message().toStdString();
        EXPECT_EQ(e.message(), c.message);
    }
    EXPECT_TRUE(node->received().empty());
}

// Namespace-scope sinks for the output arguments, so the captureless lambdas in the table can pass
// them.
quint32 s, r;
double d;
quint8 b;
float f;
QString txt;

// Messages are compared exactly, including the lowercase "unknown DMU Type!" from WriteZeroOffset
// and WriteInputScaling2. For areas whose subindex is address + 1, address 255 would need subindex
// 256, beyond one byte, and a range error is expected instead.
INSTANTIATE_TEST_SUITE_P(
    Messages, TypeMessageTest,
    ::testing::Values(
        RaiseCase{"Pressure", DmuType::Unknown, "", [](tCANopenDMU& m) { m.ReadPressureValue(d, s); }, "Unknown DMU Type!"},
        RaiseCase{"RangeEnd", DmuType::RTX_J1939, "", [](tCANopenDMU& m) { m.ReadRangeEnd(d, s); }, "Unknown DMU Type!"},
        RaiseCase{"ZeroOffsetWrite", DmuType::NoDMU, "", [](tCANopenDMU& m) { m.WriteZeroOffset(0, r, s); },
                  "unknown DMU Type!"},
        RaiseCase{"ZeroOffsetWriteV1", DmuType::NA1XV1, "", [](tCANopenDMU& m) { m.WriteInputScaling2(0, r, s); },
                  "unknown DMU Type!"},
        RaiseCase{"ZeroOffsetReadV1", DmuType::NA1XV1, "", [](tCANopenDMU& m) { m.ReadZeroOffset(d, s); },
                  "Unknown DMU Type!"},
        RaiseCase{"CalibrationCodeV1", DmuType::NA1XV1, "", [](tCANopenDMU& m) { m.WriteCalibrationAccessCode(r, s); },
                  "Unknown DMU Type!"},
        RaiseCase{"HeadNumberProfile", DmuType::K5120, "", [](tCANopenDMU& m) { m.ReadHeadNumber(txt, s); },
                  "Not supported by K5120!"},
        RaiseCase{"NodeId", DmuType::K5140_J1939, "", [](tCANopenDMU& m) { m.WriteNodeID(3); }, "Unknown DMU Type!"},
        RaiseCase{"FilterOldNA1X", DmuType::NA1X, "01.99", [](tCANopenDMU& m) { m.ReadFilterType(b, s); },
                  "DMU Type not supported!"},
        RaiseCase{"FilterConstantProfile", DmuType::NA2X, "02.00", [](tCANopenDMU& m) { m.ReadFilterConstant(f, s); },
                  "DMU Type not supported!"},
        RaiseCase{"AutoOpNA1X", DmuType::NA1X, "02.00", [](tCANopenDMU& m) { m.WriteAutoOperational(true, r, s); },
                  "DMU Type not supported!"},
        RaiseCase{"MemoryNoDmu", DmuType::NoDMU, "", [](tCANopenDMU& m) { m.ReadMemoryByte(2, 0, s, b); },
                  "Not supported by No DMU!"},
        RaiseCase{"MemoryUnknown", DmuType::Unknown, "", [](tCANopenDMU& m) { m.WriteMemoryByte(2, 0, s, 1); },
                  "Not supported by Unknown!"},
        RaiseCase{"InitCAN", DmuType::NA1X, "", [](tCANopenDMU& m) { m.InitCAN(3, 0, 0, 0); }, "NOT implemented!"},
        RaiseCase{"CloseCAN", DmuType::NA1X, "", [](tCANopenDMU& m) { m.CloseCAN(); }, "NOT implemented!"},
        RaiseCase{"ErrorKind", DmuType::NA1X, "", [](tCANopenDMU& m) { m.ErrorText(0, 0, 0); }, "Unknown Errorcode!"},
        RaiseCase{"Address255Eeprom", DmuType::NA1X, "", [](tCANopenDMU& m) { m.ReadMemoryByte(0, 255, s, b); }, nullptr},
        RaiseCase{"Address255Ise", DmuType::NA1XV1, "", [](tCANopenDMU& m) { m.WriteMemoryByte(1, 255, s, 0); }, nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
