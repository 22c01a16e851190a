// What the procedure reaches against the simulated sensor: 150 digits off at the range start,
// 300 below at its end, bent by 0.05 % of span at mid-range, both registers acting on both
// ends, and noisy readings. Each calibrated kind is calibrated with the references at the range
// ends and inside the range (0.5/15.5 bar of 0..16 bar), for five noise sequences (the serial
// number seeds them).
//
// The tolerance the procedure can reach at its two references. Each reading is an integer, off
// by up to e = noise + 0.5 digits. The span step solves one secant from two spans (each off by
// up to 2e) whose difference is the probe's effect p on the span between the references
// (ZS/FS kinds: 2 digits per FS unit, p = 200 x (share of the range); KB: p = 2000 x share),
// and corrects C, here about 2.25 p for FS: its result is off by up to 2e + C x 4e / p, plus
// half an FS step. The zero step does the same with one reading (e) and a probe effect of 100
// digits (2e), correcting about 250 digits, plus half a ZS step:
//   lower reference:  ZS/FS 6e + 0.5,  KA/KB 6e
//   upper reference:  ZS/FS 17e + 1.5, KA/KB 9e (the zero's error and the span's)
// With +-1 digit of noise (e = 1.5): 10 and 27 digits (0.02 % and 0.054 % of span) for ZS/FS,
// 9 and 14 for KA/KB; without noise (e = 0.5): 4 and 10. At the range ends, references inside
// the range add what the straight line through them misses of the bend there (3 digits).
#include "BusFixture.h"
#include "ScriptedPrompt.h"
#include "TransmitterNode.h"

#include "app/IniFile.h"
#include "factory/CalibrationRegisters.h"
#include "factory/FactoryCalibration.h"
#include "transmitter/CANopenDMU.h"

#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace {

struct ToleranceCase {
    const char* name;
    const char* kind;
    const char* version;
    double ref1, ref2; // bar, on a range of 0..16 bar
    int noise; // digits per reading
};

// Digits at the lower and the upper reference, as derived above.
struct Bounds {
    double lower, upper;
};
Bounds bounds(bool integerRegisters, int noise)
{
    const double e = noise + 0.5;
    return integerRegisters ? Bounds{6 * e + 0.5, 17 * e + 1.5} : Bounds{6 * e, 9 * e};
}

class Tolerance : public BusFixture, public ::testing::WithParamInterface<ToleranceCase> { };

TEST_P(Tolerance, CalibratedKindEndsWithinTheToleranceAndReadsAsItsRecord)
{
    const ToleranceCase& c = GetParam();
    int worst = 0;
    Bounds tolerance{};
    for (quint32 seed = 1; seed <= 5; ++seed) {
        SCOPED_TRACE(testing::Message() << "serial number " << 1000000 + seed);
        bus().detachAll();
        ksim::TransmitterConfig config;
        config.kind = c.kind;
        config.version = c.version;
        config.serialNumber = 1000000 + seed;
        config.rangeEnd = 16.0;
        config.source = "constant";
        config.sourceValue = c.ref1;
        auto node = std::make_shared<ksim::TransmitterNode>(config);
        node->setNoise(c.noise);
        bus().attach(node);
        tCANopenDMU dmu;
        dmu.SDOTimeout = 20;
        quint32 status = 0;
        ASSERT_TRUE(dmu.ConnectNode(1, status, nullptr));
        QTemporaryDir dir;
        ScriptedPrompt prompt;
        FactoryCalibration calibration(dmu, prompt);
        calibration.link.applyWaitMs = 0;
        ASSERT_TRUE(calibration.Open(dir.path()));

        ASSERT_TRUE(calibration.ConfirmPoint1(c.ref1, 1));
        node->setAppliedPressure(c.ref2);
        ASSERT_TRUE(calibration.ConfirmSpan(c.ref2, 1));
        node->setAppliedPressure(c.ref1);
        ASSERT_TRUE(calibration.ConfirmZero(c.ref1, 1));
        calibration.Complete(QDate::currentDate().addYears(1));
        ASSERT_TRUE(prompt.boxes().empty()) << prompt.boxes()[0].text.toStdString();

        tolerance = bounds(calibration.integerRegisters(), c.noise);
        auto error = [&](double bar) {
            node->setAppliedPressure(bar);
            return std::abs(int(node->fieldValue()) - int(WantedFieldValue(dmu, bar, 1)));
        };
        EXPECT_LE(error(c.ref1), tolerance.lower) << "at " << c.ref1 << " bar";
        EXPECT_LE(error(c.ref2), tolerance.upper) << "at " << c.ref2 << " bar";
        worst = std::max({worst, error(c.ref1), error(c.ref2)});
        EXPECT_LE(error(0.0), tolerance.lower + 3);
        EXPECT_LE(error(16.0), tolerance.upper + 3);
        // The field value read now at the lower reference is what the record holds for it.
        node->setAppliedPressure(c.ref1);
        quint32 read = 0;
        ASSERT_EQ(FieldValueTransfer(dmu, read, status), 0);
        const int recorded =
            IniFile(calibration.BackupPath()).ReadInteger(QStringLiteral("1"), QStringLiteral("FVZeroNew"), -1);
        EXPECT_LE(std::abs(int(read) - recorded), 2 * c.noise) << "read " << read << ", recorded " << recorded;
    }
    std::cout << c.name << ": largest deviation at the references " << worst << " digits (tolerance " << tolerance.lower
              << " / " << tolerance.upper << ")" << std::endl;
}

const ToleranceCase kCases[] = {
    {"NA1X_0200_Ends", "NA1X", "02.00", 0.0, 16.0, 1},
    {"NA1X_0200_Inside", "NA1X", "02.00", 0.5, 15.5, 1},
    {"NA1X_0200_InsideQuiet", "NA1X", "02.00", 0.5, 15.5, 0},
    {"NA1X_0107_Inside", "NA1X", "01.07", 0.5, 15.5, 1},
    {"NA1XV1_Ends", "NA1XV1", "01.03", 0.0, 16.0, 1},
    {"NA1XV1_Inside", "NA1XV1", "01.03", 0.5, 15.5, 1},
    {"K6X_Ends", "K-6X", "02.00", 0.0, 16.0, 1},
    {"K6X_Inside", "K-6X", "02.00", 0.5, 15.5, 1},
    {"K6X_EndsQuiet", "K-6X", "02.00", 0.0, 16.0, 0},
    {"NA2X_Inside", "NA2X", "02.00", 0.5, 15.5, 1},
    {"K5110_Ends", "5110", "02.00", 0.0, 16.0, 1},
    {"K5120_Ends", "5120", "02.00", 0.0, 16.0, 1},
    {"K5120_Inside", "5120", "02.00", 0.5, 15.5, 1},
    {"K5120_InsideQuiet", "5120", "02.00", 0.5, 15.5, 0},
    {"RTX1_Inside", "RTX1", "02.00", 0.5, 15.5, 1},
    {"K5140_Ends", "5140", "02.00", 0.0, 16.0, 1},
};

INSTANTIATE_TEST_SUITE_P(Kinds, Tolerance, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
