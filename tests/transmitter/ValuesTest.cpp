// Conversions and texts that need no bus.
#include "app/CaptionTexts.h"
#include "common/KestrelError.h"
#include "common/UserPrompt.h"
#include "transmitter/CANopenDMU.h"

#include <gtest/gtest.h>

namespace {

// One unit index of tCANopenDMU's conversion table with its units-per-bar factor.
struct FactorCase {
    quint8 unit;
    double unitsPerBar;
};

class UnitFactorTest : public ::testing::TestWithParam<FactorCase> {};

TEST_P(UnitFactorTest, ConvertsBothWays)
{
    // At 2 bar, index 6 must give 29.00754 and convert back to 2.0 within DOUBLE_EQ's four-ULP
    // margin.
    const auto [unit, factor] = GetParam();
    EXPECT_DOUBLE_EQ(tCANopenDMU::FromBar(unit, 2.0), 2.0 * factor);
    EXPECT_DOUBLE_EQ(tCANopenDMU::ToBar(unit, 2.0 * factor), 2.0);
}

// Indices 0..6; index 1 has factor 1.0 and so is bar itself.
INSTANTIATE_TEST_SUITE_P(Units, UnitFactorTest,
                         ::testing::Values(FactorCase{0, 100000.0}, FactorCase{1, 1.0}, FactorCase{2, 1.01972},
                                           FactorCase{3, 10197.2}, FactorCase{4, 750064.0}, FactorCase{5, 0.986923},
                                           FactorCase{6, 14.50377}));

// Index 7, one past the last listed, and 255 both throw eRange, in both directions.
TEST(UnitFactor, IndexBeyondTheTableIsARangeError)
{
    EXPECT_THROW(tCANopenDMU::FromBar(7, 1.0), eRange);
    EXPECT_THROW(tCANopenDMU::ToBar(255, 1.0), eRange);
}

struct DecimalsCase {
    quint8 unit;
    double startBar;
    double endBar;
    int decimals;
};

// DisplayDecimals derives the count from the range span converted to the given unit, and also
// stores it in DisplayDecimalsValue.
class DisplayDecimalsTest : public ::testing::TestWithParam<DecimalsCase> {};

TEST_P(DisplayDecimalsTest, FromTheSpan)
{
    const DecimalsCase& c = GetParam();
    tCANopenDMU dmu;
    dmu.RangeStartBar = c.startBar;
    dmu.RangeEndBar = c.endBar;
    EXPECT_EQ(dmu.DisplayDecimals(c.unit), c.decimals);
    EXPECT_EQ(dmu.DisplayDecimalsValue, c.decimals);
}

// Read from the rows, a 10 bar span gives 3, 1.6 gives 4, 600 gives 2 and 10000 gives 0; a zero
// span (5..5) gives 0. Unit 0 turns 10 bar into 1000000 and 0 decimals, and unit 6 turns it into
// about 145 and 2 decimals.
INSTANTIATE_TEST_SUITE_P(Spans, DisplayDecimalsTest,
                         ::testing::Values(DecimalsCase{1, 0.0, 10.0, 3}, DecimalsCase{1, 0.0, 1.6, 4},
                                           DecimalsCase{1, 0.0, 600.0, 2}, DecimalsCase{1, -1.0, 1.0, 4},
                                           DecimalsCase{1, 0.0, 10000.0, 0}, DecimalsCase{1, 0.0, 25000.0, 0},
                                           DecimalsCase{1, 5.0, 5.0, 0}, DecimalsCase{0, 0.0, 10.0, 0},
                                           DecimalsCase{6, 0.0, 10.0, 2}, DecimalsCase{4, 0.0, 0.01, 1},
                                           // 9.96E-4 is written 1.0E-3.
                                           DecimalsCase{1, 0.0, 9.96, 3}, DecimalsCase{1, 0.0, 9.94, 4},
                                           // Tiny spans: decimals and integer digits together stay within 20.
                                           DecimalsCase{1, 0.0, 1e-30, 18}));

TEST(RangeText, FormatsUnitAndBar)
{
    // -1 bar is -14.50377 in unit 6, printed -14.50, and 10 bar is 145.0377, printed 145.04; the
    // bar part uses 3 decimals for its 11 bar span.
    tCANopenDMU dmu;
    dmu.UnitIndex = 6;
    dmu.UnitName = "psi";
    dmu.RangeStartBar = -1.0;
    dmu.RangeEndBar = 10.0;
    EXPECT_EQ(dmu.RangeText(), "-14.50 .. 145.04 psi (-1.000 .. 10.000 bar)");
}

// VersionText prints the high and low 16-bit halves in decimal with at least two digits:
// 0x0001000A gives "01.10" and 0x00640123 gives "100.291". An empty version fails against "01.07".
TEST(Version, TextAndOrdinalComparison)
{
    EXPECT_EQ(VersionText(0x00020000), "02.00");
    EXPECT_EQ(VersionText(0x0001000A), "01.10");
    EXPECT_EQ(VersionText(0x00010009), "01.09");
    EXPECT_EQ(VersionText(0x00640123), "100.291");
    EXPECT_TRUE(VersionAtLeast("02.00", "02.00"));
    EXPECT_TRUE(VersionAtLeast("01.10", "01.09"));
    EXPECT_FALSE(VersionAtLeast("01.09", "02.00"));
    EXPECT_FALSE(VersionAtLeast("", "01.07"));
}

// DmuType values 0..11 map in order onto the twelve pairs; DmuTypeFromShortName accepts the
// lower-cased short name and maps it back, but rejects a display name such as "N-A1".
TEST(Names, ShortAndDisplayNamesRoundTrip)
{
    const std::pair<const char*, const char*> expected[] = {
        {"NA1X", "N-A1"},   {"NA2X", "N-A2"},     {"5110", "K5110"},       {"5120", "K5120"},
        {"Unknown", "Unknown"}, {"NoDMU", "No DMU"}, {"NA1XV1", "N-A1 V1"}, {"K-6*", "K-6*"},
        {"RTX/J1939", "RTX/J1939"}, {"RTX-1", "RTX-1"}, {"5140/CAN", "K5140"}, {"5140/J1939", "K5140/J1939"}};
    for (int i = 0; i < 12; ++i) {
        const DmuType type = DmuType(i);
        EXPECT_EQ(DmuShortName(type), expected[i].first);
        EXPECT_EQ(DmuDisplayName(type), expected[i].second);
        DmuType back = DmuType::NoDMU;
        EXPECT_TRUE(DmuTypeFromShortName(QString(expected[i].first).toLower(), back));
        EXPECT_EQ(back, type);
    }
    DmuType t;
    EXPECT_FALSE(DmuTypeFromShortName("N-A1", t));
    EXPECT_EQ(ManufacturerText(1), "Varnel");
    EXPECT_EQ(ManufacturerText(2), "ostrom");
    EXPECT_EQ(ManufacturerText(0), "Unknown");
}

// The first character goes into the lowest byte: "AB" gives 0x4241, with 'A' as 0x41 in the low
// byte.
TEST(AccessCodes, FirstCharacterLowestByte)
{
    EXPECT_EQ(AccessCodes::fromText("KCAL"), 0x4C41434Bu);
    EXPECT_EQ(AccessCodes::fromText("AB"), 0x4241u);
    const AccessCodes d = AccessCodes::defaults();
    EXPECT_EQ(d.calibration, AccessCodes::fromText("KCAL"));
    EXPECT_EQ(d.configuration, AccessCodes::fromText("KCFG"));
    EXPECT_EQ(d.memory, AccessCodes::fromText("KMEM"));
    EXPECT_EQ(d.serviceModeWord, "SRVC");
}

// Records each box's kind, buttons and text and always answers Ok, so a test can check the whole
// sequence afterwards.
class RecordingPrompt : public UserPrompt {
public:
    Answer show(Kind kind, Buttons b, const QString& text) override
    {
        kinds.push_back(kind);
        buttons.push_back(b);
        texts.push_back(text);
        return Answer::Ok;
    }
    void processPendingMessages() override {}
    std::vector<Kind> kinds;
    std::vector<Buttons> buttons;
    QStringList texts;
};

// ErrorText picks its text by class. Class 1 puts tr_id(170) before the SDO abort text, or before
// "NO_ERROR" for a code with no text. Class 2 gives the CAN status text, and class 3 adds the node
// ID, e.g. " 12 !".
TEST(ErrorText, KindsAndBoxes)
{
    tCANopenDMU dmu;
    dmu.NodeID = 12;
    EXPECT_EQ(dmu.ErrorText(1, 0x06020000, 0), tr_id(170) + tCANopenPEAK::SDOAbortText(0x06020000));
    EXPECT_EQ(dmu.ErrorText(1, 0x12345678, 0), tr_id(170) + "NO_ERROR");
    EXPECT_EQ(dmu.ErrorText(2, 0, 0x0010), tCANopenPEAK::CANStatusText(0x0010));
    EXPECT_EQ(dmu.ErrorText(3, 0, 0), tr_id(171) + " 12 !");

    // Only class 0 returns true; the four calls give three boxes, all with just an Ok button, and
    // the third holds class 3's node text.
    RecordingPrompt prompt;
    EXPECT_TRUE(dmu.ShowSDOError(prompt, 0, 0, 0));
    EXPECT_FALSE(dmu.ShowSDOError(prompt, 1, 0x06020000, 0));
    EXPECT_FALSE(dmu.ShowSDOError(prompt, 2, 0, 0x10));
    EXPECT_FALSE(dmu.ShowSDOError(prompt, 3, 0, 0));
    const std::vector<UserPrompt::Kind> kinds{UserPrompt::Kind::Information, UserPrompt::Kind::Error,
                                              UserPrompt::Kind::Error};
    EXPECT_EQ(prompt.kinds, kinds);
    EXPECT_EQ(prompt.buttons, std::vector<UserPrompt::Buttons>(3, UserPrompt::Buttons::Ok));
    EXPECT_EQ(prompt.texts.at(2), tr_id(171) + " 12 !");
}

} // namespace
