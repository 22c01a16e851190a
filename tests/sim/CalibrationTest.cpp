/*
 * Drives the factory calibration of the simulated transmitters over raw SDO frames and checks that
 * the node models apply their registers only at the right reset. The Calibration fixture puts one
 * node at ID 4 with range 0 to 16 bar and reads and writes its span and zero values, as 16-bit
 * registers on integer kinds or as floats elsewhere. Each write takes effect only after apply().
 * The secant test probes each value, solves the straight line through two readings for the target
 * digits, and expects the field value within one digit. The remaining SimBench tests cover the
 * delayed apply, the user-adjustment locations, restoring defaults and a still wave source.
 */
#include "SimBench.h"

#include <bit>
#include <cmath>

namespace {

// The factory calibration's secant steps, driven on the wire against each
// calibrated kind: probe the span value, solve for the span target, then the
// same for the zero value at point 1.
struct CalibrationCase {
    const char* kind;
    const char* version;
};

class Calibration : public SimBench, public ::testing::WithParamInterface<CalibrationCase> {
protected:
    void SetUp() override
    {
        SimBench::SetUp();
        auto cfg = config(GetParam().kind, 4);
        cfg.version = GetParam().version;
        cfg.rangeStart = 0.0;
        cfg.rangeEnd = 16.0;
        node = add(cfg);
        kind = node->kind();
    }

    // These three kinds keep ZS and FS as 16-bit registers under 0x20FE; every other kind uses
    // float KA and KB under 0x20FF.
    bool integerKind() const
    {
        return kind == ksim::NodeKind::NA1X || kind == ksim::NodeKind::NA1XV1 || kind == ksim::NodeKind::K6X;
    }
    bool k6() const { return kind == ksim::NodeKind::K6X; }

    uint8_t byte(uint16_t index, uint8_t sub) { return uint8_t(value(4, index, sub)); }
    void writeByte(uint16_t index, uint8_t sub, uint8_t v)
    {
        // On K-6X each byte write is framed: the KMEM code opens 0x2200 as 4 bytes, then the byte
        // goes in, then 0 closes it. A failing ASSERT here leaves only this helper, so the test is
        // marked failed but the caller goes on.
        if (k6()) {
            ASSERT_TRUE(written(4, 0x2200, 0, code("KMEM"), 4));
            ASSERT_TRUE(written(4, index, sub, v, 1));
            ASSERT_TRUE(written(4, 0x2200, 0, 0, 4));
        } else {
            ASSERT_TRUE(written(4, index, sub, v));
        }
    }

    // ZS (zero = true) or FS
    int readRegister(bool zero)
    {
        if (k6()) {
            const uint8_t n = zero ? 118 : 120;
            // K-6X holds the value low byte first and signed: bytes 0x18 and 0xFC give -1000.
            return int16_t(byte(0x20FE, n) | (byte(0x20FE, n + 1) << 8));
        }
        const uint8_t n = zero ? 13 : 15;
        // Other integer kinds hold it high byte first and unsigned: bytes 0x01 and 0x2C give 300.
        return byte(0x20FE, n) * 256 + byte(0x20FE, n + 1);
    }
    void writeRegister(bool zero, int v)
    {
        if (k6()) {
            const uint8_t n = zero ? 118 : 120;
            writeByte(0x20FE, n, uint8_t(v));
            writeByte(0x20FE, n + 1, uint8_t(v >> 8));
        } else {
            const uint8_t n = zero ? 13 : 15;
            writeByte(0x20FE, n, uint8_t(v >> 8));
            writeByte(0x20FE, n + 1, uint8_t(v));
        }
    }
    // KA (zero = true) or KB
    float readCoefficient(bool zero)
    {
        const uint8_t n = zero ? 65 : 69;
        uint32_t bits = 0;
        // Sub n holds the least significant byte; counting down from n+3 shifts that one in last.
        for (int i = 3; i >= 0; --i)
            bits = (bits << 8) | byte(0x20FF, uint8_t(n + i));
        return std::bit_cast<float>(bits);
    }
    void writeCoefficient(bool zero, float v)
    {
        const uint8_t n = zero ? 65 : 69;
        const uint32_t bits = std::bit_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            writeByte(0x20FF, uint8_t(n + i), uint8_t(bits >> (8 * i)));
    }
    void apply()
    {
        const bool older = kind == ksim::NodeKind::NA1X || kind == ksim::NodeKind::NA1XV1;
        // Versions are compared as text; this works because they are zero-padded, so "01.07" sorts
        // below "01.10" and "02.00" does not.
        if (older && std::string(GetParam().version) < "01.10")
            ASSERT_TRUE(written(4, 0x20FD, 0, 1));
        else
            nmt(0x81, 4);
    }
    int fieldValue() { return int(value(4, k6() ? 0x9100 : 0x7100, 1)); }

    std::shared_ptr<ksim::TransmitterNode> node;
    ksim::NodeKind kind{};
};

TEST_P(Calibration, SecantStepsConvergeToTheDigitScale)
{
    const double start = 0.0, end = 16.0;
    const int target1 = 10000, target2 = 60000;

    node->setAppliedPressure(start);
    EXPECT_NE(fieldValue(), target1); // starts off
    const bool ints = integerKind();
    // Only the set that fits the kind is read; the other stays zero.
    const int origZS = ints ? readRegister(true) : 0, origFS = ints ? readRegister(false) : 0;
    const float origKA = ints ? 0.f : readCoefficient(true), origKB = ints ? 0.f : readCoefficient(false);

    // point 1 with the initial and the probed span value
    const int fv1 = fieldValue();
    // Probe: FS + 100 or KB + 1, read at point 1, then the original is restored before point 2.
    ints ? writeRegister(false, origFS + 100) : writeCoefficient(false, origKB + 1.0f);
    apply();
    const int fv1Probe = fieldValue();
    ints ? writeRegister(false, origFS) : writeCoefficient(false, origKB);
    apply();

    // point 2: span correction
    node->setAppliedPressure(end);
    const int fv2 = fieldValue();
    ints ? writeRegister(false, origFS + 100) : writeCoefficient(false, origKB + 1.0f);
    apply();
    const int fv2Probe = fieldValue();
    const double spanMeasured = fv2 - fv1, spanProbe = fv2Probe - fv1Probe, spanTarget = target2 - target1;
    // Equal spans would divide by zero in the slope below.
    ASSERT_NE(spanProbe, spanMeasured);
    if (ints) {
        // m is the register step per digit of span. For spanMeasured 40000 and spanProbe 40400, m
        // = 0.25, so FS becomes origFS + (50000 - 40000) * 0.25 = origFS + 2500.
        const double m = -100.0 / (spanMeasured - spanProbe);
        writeRegister(false, int(std::nearbyint(spanTarget * m + (origFS - spanMeasured * m))));
    } else {
        // The same secant, with a probe step of 1.0 on KB.
        const double m = -1.0 / (spanMeasured - spanProbe);
        writeCoefficient(false, float(spanTarget * m + (origKB - spanMeasured * m)));
    }
    apply();

    // point 1 again: zero correction
    node->setAppliedPressure(start);
    const int fvZero = fieldValue();
    // The zero probe steps ZS by 100 or KA by 100.0 at point 1.
    ints ? writeRegister(true, origZS + 100) : writeCoefficient(true, origKA + 100.0f);
    apply();
    const int fvZeroProbe = fieldValue();
    ASSERT_NE(fvZero, fvZeroProbe);
    if (ints) {
        // Solves for 10000 digits at point 1 with the slope of the zero probe.
        const double m = -100.0 / double(fvZero - fvZeroProbe);
        writeRegister(true, int(std::nearbyint(target1 * m + (origZS - fvZero * m))));
    } else {
        const double m = -100.0 / double(fvZero - fvZeroProbe);
        writeCoefficient(true, float(target1 * m + (origKA - fvZero * m)));
    }
    apply();

    EXPECT_NEAR(fieldValue(), target1, 1);
    node->setAppliedPressure(end);
    EXPECT_NEAR(fieldValue(), target2, 1);
    // and the reading follows the calibration
    EXPECT_NEAR(node->pressureReading(), end, 16.0 / 50000.0 * 1.5);
}

// NA1X runs on both sides of 01.10 so that both apply paths are taken.
INSTANTIATE_TEST_SUITE_P(Kinds, Calibration,
                         ::testing::Values(CalibrationCase{"NA1X", "01.07"}, CalibrationCase{"NA1X", "02.00"},
                                           CalibrationCase{"NA1XV1", "01.05"}, CalibrationCase{"K-6X", "02.00"},
                                           CalibrationCase{"NA2X", "02.00"}, CalibrationCase{"5110", "02.00"},
                                           CalibrationCase{"5120", "02.00"}, CalibrationCase{"RTX1", "02.00"},
                                           CalibrationCase{"5140", "02.00"}),
                         [](const auto& info) {
                             // "K-6X" with "02.00" becomes "KK6X_0200"; the erasures and the "K"
                             // prefix keep each name letters, digits and underscores, and no name
                             // starts with a digit.
                             std::string n = std::string(info.param.kind) + "_" + info.param.version;
                             std::erase(n, '-');
                             std::erase(n, '.');
                             return "K" + n;
                         });

TEST_F(SimBench, RegistersTakeEffectOnlyAtTheResetThatAppliesThem)
{
    auto cfg = config("NA1X", 1);
    cfg.version = "01.07";
    auto node = add(cfg);
    node->setAppliedPressure(0.0);
    const uint32_t before = value(1, 0x7100, 1);
    // Adding 50 modulo 256 changes the byte whatever it held.
    ASSERT_TRUE(written(1, 0x20FE, 14, (value(1, 0x20FE, 14) + 50) & 0xFF)); // ZS low byte
    EXPECT_EQ(value(1, 0x7100, 1), before);
    nmt(0x81, 1); // below 01.10 the NMT reset leaves the sensor electronics alone
    EXPECT_EQ(value(1, 0x7100, 1), before);
    // Only writing 0x20FD brings the changed register into the field value.
    ASSERT_TRUE(written(1, 0x20FD, 0, 0));
    EXPECT_NE(value(1, 0x7100, 1), before);
}

TEST_F(SimBench, UserAdjustmentResetLocationsFeedTheScaling)
{
    // N-A1 above 01.07: offset at 118-121, scaling values at 122-129 in 1e-5 bar
    auto cfg = config("NA1X", 1);
    cfg.version = "02.00";
    auto node = add(cfg);
    node->setSensorError(0, 0);
    // The KCAL code opens 0x9124, whose 300 is a 0.3 bar offset; after save and reset the constant
    // 5 bar source reads 5.3.
    ASSERT_TRUE(written(1, 0x2200, 0, code("KCAL")));
    ASSERT_TRUE(written(1, 0x9124, 1, 300)); // 0.3 bar at 3 decimals
    ASSERT_TRUE(written(1, 0x1010, 1, code("save")));
    nmt(0x81, 1);
    EXPECT_NEAR(node->pressureReading(), 5.3, 1e-6);
    for (uint8_t sub = 118; sub <= 121; ++sub)
        ASSERT_TRUE(written(1, 0x20FF, sub, 0));
    // end scaling 8 bar instead of 10: the span is squeezed
    const uint32_t end = 800000;
    // 800000 in 1e-5 bar is 8 bar, written low byte first into subs 126 to 129; with the offset
    // cleared, 5 bar reads as 5 * 8 / 10 = 4.0.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(written(1, 0x20FF, uint8_t(126 + i), (end >> (8 * i)) & 0xFF));
    nmt(0x81, 1);
    EXPECT_NEAR(node->pressureReading(), 4.0, 1e-6);
}

} // namespace

namespace {

TEST_F(SimBench, RestoreDefaultsResetsUserAdjustmentAndCarriedParametersSurvive)
{
    // The user-adjustment reset of N-A1 at 01.07 and below: read the communication
    // parameters, restore defaults, write them back, store.
    auto cfg = config("NA1X", 1);
    cfg.version = "01.07";
    auto node = add(cfg);
    node->setSensorError(0, 0);
    ASSERT_TRUE(written(1, 0x2200, 0, code("KCAL")));
    ASSERT_TRUE(written(1, 0x9124, 1, 250));
    ASSERT_TRUE(written(1, 0x100C, 0, 300));
    ASSERT_TRUE(written(1, 0x1010, 1, code("save")));
    nmt(0x81, 1);
    ASSERT_NEAR(node->pressureReading(), 5.25, 1e-6);

    // The guard time, the PDO COB-ID and the mapping are read before the load code restores
    // defaults, so they can be written back.
    const uint32_t guard = value(1, 0x100C, 0), cob = value(1, 0x1800, 1), map = value(1, 0x1A00, 1);
    EXPECT_EQ(cob, 0x181u);
    ASSERT_TRUE(written(1, 0x1011, 1, code("load")));
    ASSERT_TRUE(written(1, 0x100C, 0, guard));
    ASSERT_TRUE(written(1, 0x1800, 1, cob & 0xF80));
    EXPECT_EQ(download(1, 0x1A00, 1, map)->value, 0x06010000u); // mapping is on
    // The mapping is written back by setting the count to 0, writing the entry, then setting the
    // count to 1.
    ASSERT_TRUE(written(1, 0x1A00, 0, 0));
    ASSERT_TRUE(written(1, 0x1A00, 1, map));
    ASSERT_TRUE(written(1, 0x1A00, 0, 1));
    ASSERT_TRUE(written(1, 0x1010, 1, code("save")));
    nmt(0x81, 1);
    // The 0.25 bar offset is gone after the reset, while the guard time of 300 and COB-ID 0x181
    // are still there.
    EXPECT_NEAR(node->pressureReading(), 5.0, 1e-6);
    EXPECT_EQ(value(1, 0x100C, 0), 300u);
    EXPECT_EQ(value(1, 0x1800, 1), 0x181u);
}

TEST_F(SimBench, WaveSourceStandsStillOnADeterministicBus)
{
    auto cfg = config("5120");
    cfg.source = "wave";
    cfg.sourceValue = 4.0;
    auto node = add(cfg);
    node->setSensorError(0, 0);
    // On a deterministic bus the wave stays at its source value of 4.0, seen at 0x6130/1 as the
    // float 4000.
    EXPECT_NEAR(std::bit_cast<float>(value(1, 0x6130, 1)), 4000.0f, 1e-3);
}

} // namespace
