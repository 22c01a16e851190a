// The three measurement steps on a scripted N-A1: what they send and compute, and
// how they stop in the situations the arithmetic cannot handle.
#include "DmuFixture.h"
#include "ScriptedPrompt.h"

#include "factory/CalibrationSteps.h"

namespace {

TEST(SecantValue, SpanAndZeroExamples)
{
    EXPECT_DOUBLE_EQ(SecantValue(30000, 100, 49000, 49200, 50000), 30500.0);
    EXPECT_DOUBLE_EQ(SecantValue(20000, 100, 10100, 10000, 10000), 20100.0);
    EXPECT_DOUBLE_EQ(SecantValue(15.0, 1.0, 49000, 51000, 50000), 15.5);
    EXPECT_THROW(SecantValue(20000, 100, 10100, 10100, 10000), eRange);
}

class Steps : public DmuFixture {
protected:
    void SetUp() override
    {
        DmuFixture::SetUp();
        dmu.Type = DmuType::NA1X;
        dmu.Version = QStringLiteral("02.00");
        dmu.RangeStartBar = 0.0;
        dmu.RangeEndBar = 10.0;
        state.OrigZS = 20000;
        state.OrigFS = 30000;
    }
    void TearDown() override
    {
        EXPECT_EQ(prompt.pendingAnswers(), 0u);
        DmuFixture::TearDown();
    }
    void fieldValue(quint32 v) { up(dmu.Type == DmuType::K6X ? 0x9100 : 0x7100, 1, v); }
    void reg(quint8 sub, qint32 value)
    {
        down(0x20FE, sub, 0x22, quint32(value) >> 8 & 0xFF);
        down(0x20FE, quint8(sub + 1), 0x22, quint32(value) & 0xFF);
    }
    // The bytes of a zero or span value of the fixture's type, in the order they go out;
    // `silent`: the first byte gets no answer.
    void value(bool span, double v, bool silent = false)
    {
        std::vector<std::pair<quint16, quint8>> where;
        std::vector<quint8> bytes;
        if (dmu.Type == DmuType::NA1X) {
            const quint8 sub = span ? 15 : 13;
            where = {{0x20FE, sub}, {0x20FE, quint8(sub + 1)}};
            bytes = {quint8(quint32(qint32(v)) >> 8), quint8(qint32(v))};
        } else if (dmu.Type == DmuType::K6X) {
            const quint8 sub = span ? 120 : 118;
            where = {{0x20FE, sub}, {0x20FE, quint8(sub + 1)}};
            bytes = {quint8(qint32(v)), quint8(quint32(qint32(v)) >> 8)};
        } else {
            const quint8 sub = span ? 69 : 65;
            for (quint8 i = 0; i < 4; ++i) {
                where.push_back({0x20FF, quint8(sub + i)});
                bytes.push_back(quint8(fbits(float(v)) >> (8 * i)));
            }
        }
        for (size_t i = 0; i < where.size(); ++i) {
            const auto [index, sub] = where[i];
            const bool k6 = dmu.Type == DmuType::K6X;
            if (k6)
                down(0x2200, 0, 0x23, chars4("KMEM"));
            if (silent) {
                node->expect(ScriptedNode::sdoFrame(0x600 + kNode, k6 ? 0x2F : 0x22, index, sub, bytes[i]));
                if (k6)
                    down(0x2200, 0, 0x23, 0); // the access is closed whatever happened
                return;
            }
            down(index, sub, k6 ? 0x2F : 0x22, bytes[i]);
            if (k6)
                down(0x2200, 0, 0x23, 0);
        }
    }
    // What each step writes and applies before it measures.
    void baseline(double zero, double span)
    {
        value(false, zero);
        value(true, span);
        reset();
    }
    void reset() { node->expect(ksim::CanFrame::make(0, {0x81, kNode})); }
    QString onlyBox() const
    {
        return prompt.boxes().size() == 1 ? prompt.boxes()[0].text : QStringLiteral("<%1 boxes>").arg(prompt.boxes().size());
    }
    // Point 1 measured at 10000 with and without the probe.
    void point1Done()
    {
        state.FV1 = state.FV1Probe = 10000;
        state.Target1 = 10000;
    }

    ScriptedPrompt prompt;
    CalibrationLink link{dmu, prompt, 0.0, 0.0, {}};
    CalibrationState state;
};

TEST_F(Steps, Point1ProbesTheSpanAndPutsItBack)
{
    baseline(20000, 30000);
    fieldValue(10150);
    reg(15, 30100);
    reset();
    fieldValue(10152);
    reg(15, 30000);
    reset();
    EXPECT_TRUE(MeasurePoint1(link, state, 0.0, 1));
    EXPECT_EQ(state.FV1, 10150);
    EXPECT_EQ(state.FV1Probe, 10152);
    EXPECT_EQ(state.Target1, 10000);
}

TEST_F(Steps, SpanCorrectionExample)
{
    point1Done();
    baseline(20000, 30000);
    fieldValue(59000);
    reg(15, 30100);
    reset();
    fieldValue(59200);
    reg(15, 30500);
    reset();
    fieldValue(60000);
    EXPECT_TRUE(CorrectSpan(link, state, 10.0, 1));
    EXPECT_EQ(state.SpanMeasured, 49000);
    EXPECT_EQ(state.SpanProbe, 49200);
    EXPECT_EQ(state.SpanTarget, 50000);
    EXPECT_EQ(state.NewFS, 30500);
    EXPECT_EQ(state.FV2New, 60000);
}

TEST_F(Steps, ZeroCorrectionExample)
{
    state.NewFS = 30500;
    baseline(20000, 30500);
    fieldValue(10100);
    reg(13, 20100);
    reset();
    fieldValue(10000);
    reg(13, 20100);
    reset();
    fieldValue(10000);
    EXPECT_TRUE(CorrectZero(link, state, 0.0, 1));
    EXPECT_EQ(state.NewZS, 20100);
}

TEST_F(Steps, CoefficientSpanIsWrittenAsSingle)
{
    dmu.Type = DmuType::K5120;
    state.OrigKA = 4000.0f;
    state.OrigKB = 15.0f;
    point1Done();
    baseline(4000.0, 15.0);
    auto kb = [&](float v) {
        for (quint8 i = 0; i < 4; ++i)
            down(0x20FF, quint8(69 + i), 0x22, fbits(v) >> (8 * i) & 0xFF);
    };
    fieldValue(59000);
    kb(16.0f);
    reset();
    fieldValue(61000);
    kb(15.5f);
    reset();
    fieldValue(60000);
    EXPECT_TRUE(CorrectSpan(link, state, 10.0, 1));
    EXPECT_EQ(state.NewKB, 15.5f);
}

// A step that fails after writing its register writes the value from before it back and
// applies it; the repeat then sees the registers of the first try and computes what a single
// good try computes. The good tries are SpanCorrectionExample and ZeroCorrectionExample.
class FailedStep : public Steps {
protected:
    void goodSpanTry()
    {
        baseline(20000, 30000);
        fieldValue(59000);
        reg(15, 30100);
        reset();
        fieldValue(59200);
        reg(15, 30500);
        reset();
        fieldValue(60000);
    }
    void goodZeroTry()
    {
        baseline(20000, 30500);
        fieldValue(10100);
        reg(13, 20100);
        reset();
        fieldValue(10000);
        reg(13, 20100);
        reset();
        fieldValue(10000);
    }
    // The box of the failed try, then the good repeat.
    void repeatSpan(const char* boxStart)
    {
        prompt.answerOk();
        EXPECT_FALSE(CorrectSpan(link, state, 10.0, 1));
        EXPECT_TRUE(onlyBox().startsWith(QString::fromUtf8(boxStart))) << onlyBox().toStdString();
        EXPECT_EQ(state.NewFS, 0);
        goodSpanTry();
        EXPECT_TRUE(CorrectSpan(link, state, 10.0, 1));
        EXPECT_EQ(state.NewFS, 30500);
    }
};

TEST_F(FailedStep, SpanRefusedWithThePressureStillLowIsWrittenBackAndRepeats)
{
    point1Done();
    baseline(20000, 30000);
    fieldValue(10000); // the upper pressure is not applied yet
    reg(15, 30100);
    reset();
    fieldValue(10002);
    reg(15, 30000); // written back and applied before the step returns
    reset();
    repeatSpan("Gemessen wurde eine Spanne von 0 Digits (Fieldvalue 10000 an Punkt 1, 10000 an Punkt 2); erwartet "
               "werden etwa 50000 Digits. Liegt der Druck von Punkt 2 am Transmitter an?");
}

TEST_F(FailedStep, SpanWithAFailedReadAfterTheProbeIsWrittenBackAndRepeats)
{
    point1Done();
    baseline(20000, 30000);
    fieldValue(59000);
    reg(15, 30100);
    reset();
    upSilent(0x7100, 1);
    reg(15, 30000);
    reset();
    repeatSpan("@Fehler beim Lesen des Fieldvalue! ");
}

TEST_F(FailedStep, SpanWithAFailedReadOfTheNewValueIsWrittenBackAndRepeats)
{
    point1Done();
    baseline(20000, 30000);
    fieldValue(59000);
    reg(15, 30100);
    reset();
    fieldValue(59200);
    reg(15, 30500);
    reset();
    upAbort(0x7100, 1);
    reg(15, 30000);
    reset();
    repeatSpan("@Fehler beim Lesen des Fieldvalue! ");
}

TEST_F(FailedStep, ZeroRefusedUnderAnUnchangedFieldValueIsWrittenBackAndRepeats)
{
    state.NewFS = 30500;
    baseline(20000, 30500);
    fieldValue(10100);
    reg(13, 20100);
    reset();
    fieldValue(10100);
    reg(13, 20000);
    reset();
    prompt.answerOk();
    EXPECT_FALSE(CorrectZero(link, state, 0.0, 1));
    EXPECT_TRUE(onlyBox().startsWith(QStringLiteral("Der Probewert des ZS-Registers ändert den Fieldvalue nicht (10100 "
                                                    "Digits mit und ohne Probe).")))
        << onlyBox().toStdString();
    goodZeroTry();
    EXPECT_TRUE(CorrectZero(link, state, 0.0, 1));
    EXPECT_EQ(state.NewZS, 20100);
}

TEST_F(FailedStep, Point1ProbeHalfWrittenIsWrittenBack)
{
    baseline(20000, 30000);
    fieldValue(10150);
    down(0x20FE, 15, 0x22, 0x75);
    node->expectDownload(kNode, 0x20FE, 16, 0x22, 0x94, 0x06010002, 0x80); // 30100 low byte refused
    reg(15, 30000);
    reset();
    prompt.answerOk();
    EXPECT_FALSE(MeasurePoint1(link, state, 0.0, 1));
    EXPECT_EQ(onlyBox(), QStringLiteral("@Fehler beim Programmieren des FS-Registers"));
}

TEST_F(FailedStep, FailedWriteBackIsReported)
{
    state.NewFS = 30500;
    baseline(20000, 30500);
    fieldValue(10100);
    node->expectDownload(kNode, 0x20FE, 13, 0x22, 0x4E, 0x06010002, 0x80); // ZS probe refused
    node->expectDownload(kNode, 0x20FE, 13, 0x22, 0x4E, 0x06010002, 0x80); // and its write-back
    prompt.answerOk(2);
    EXPECT_FALSE(CorrectZero(link, state, 0.0, 1));
    ASSERT_EQ(prompt.boxes().size(), 2u);
    EXPECT_EQ(prompt.boxes()[0].text, QStringLiteral("@Fehler beim Programmieren des ZS-Registers"));
    EXPECT_EQ(prompt.boxes()[1].text,
              QStringLiteral("@Der Wert des ZS-Registers vor diesem Schritt (20000) konnte nicht wieder hergestellt "
                             "werden! Bitte vor einer Wiederholung die Verbindung prüfen; Abbrechen schreibt die "
                             "ursprünglichen Werte zurück."));
}

// A try whose write-back fails leaves its probe in the register; the repeat must not measure
// under it as if the register held the value it computes from.
struct Family {
    const char* name;
    DmuType type;
    double zero, span; // before the step
    double zeroProbe, spanProbe;
    double newZero, newSpan; // what one good try computes from the readings below
    int upperTolerance, lowerTolerance; // digits an as-left reading may be off
};

class RepeatAfterFailedWriteBack : public Steps, public ::testing::WithParamInterface<Family> {
protected:
    void SetUp() override
    {
        Steps::SetUp();
        const Family& f = GetParam();
        dmu.Type = f.type;
        state.OrigZS = qint32(f.zero);
        state.OrigFS = qint32(f.span);
        state.OrigKA = float(f.zero);
        state.OrigKB = float(f.span);
    }
    // Field value read after the probe gets no answer, and neither does the write-back.
    void triedAndLeftTheProbe(bool span, double zeroBaseline, double spanBaseline, quint32 first)
    {
        const Family& f = GetParam();
        baseline(zeroBaseline, spanBaseline);
        fieldValue(first);
        value(span, span ? f.span + f.spanProbe : f.zero + f.zeroProbe);
        reset();
        upSilent(dmu.Type == DmuType::K6X ? 0x9100 : 0x7100, 1);
        value(span, span ? f.span : f.zero, true);
        prompt.answerOk(2);
    }
    // One good span try (readings of SpanCorrectionExample) up to the reading after its write.
    void spanTry(quint32 asLeft)
    {
        const Family& f = GetParam();
        baseline(f.zero, f.span);
        fieldValue(59000);
        value(true, f.span + f.spanProbe);
        reset();
        fieldValue(f.type == DmuType::K5120 ? 61000 : 59200);
        value(true, f.newSpan);
        reset();
        fieldValue(asLeft);
    }
    // One good zero try, under the new span value, up to the reading after its write.
    void zeroTry(quint32 asLeft)
    {
        const Family& f = GetParam();
        baseline(f.zero, f.newSpan);
        fieldValue(10100);
        value(false, f.zero + f.zeroProbe);
        reset();
        fieldValue(10000);
        value(false, f.newZero);
        reset();
        fieldValue(asLeft);
    }
    void expectLeftTheProbeBoxes()
    {
        ASSERT_EQ(prompt.boxes().size(), 2u);
        EXPECT_TRUE(prompt.boxes()[0].text.startsWith(QStringLiteral("@Fehler beim Lesen des Fieldvalue! ")));
        EXPECT_TRUE(prompt.boxes()[1].text.contains(QStringLiteral("konnte nicht wieder hergestellt werden!")));
    }
};

TEST_P(RepeatAfterFailedWriteBack, SpanAndZeroEndAsOneGoodTry)
{
    const Family& f = GetParam();
    point1Done();
    triedAndLeftTheProbe(true, f.zero, f.span, 59000);
    EXPECT_FALSE(CorrectSpan(link, state, 10.0, 1));
    expectLeftTheProbeBoxes();

    // The repeat puts the span value back before it measures; then the good try's frames.
    spanTry(60000);
    ASSERT_TRUE(CorrectSpan(link, state, 10.0, 1));
    EXPECT_EQ(f.type == DmuType::K5120 ? double(state.NewKB) : double(state.NewFS), f.newSpan);

    prompt.clear();
    triedAndLeftTheProbe(false, f.zero, f.newSpan, 10100);
    EXPECT_FALSE(CorrectZero(link, state, 0.0, 1));
    expectLeftTheProbeBoxes();
    // The zero is measured under the new span value and the zero value from before.
    zeroTry(10000);
    ASSERT_TRUE(CorrectZero(link, state, 0.0, 1));
    EXPECT_EQ(f.type == DmuType::K5120 ? double(state.NewKA) : double(state.NewZS), f.newZero);
}

TEST_P(RepeatAfterFailedWriteBack, StepWhoseBaselineCannotBeWrittenMeasuresNothing)
{
    const Family& f = GetParam();
    point1Done();
    value(false, f.zero, true);
    prompt.answerOk();
    EXPECT_FALSE(CorrectSpan(link, state, 10.0, 1));
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_TRUE(prompt.boxes()[0].text.startsWith(QStringLiteral("@Die Ausgangswerte dieses Schritts (")))
        << prompt.boxes()[0].text.toStdString();
    EXPECT_TRUE(prompt.boxes()[0].text.contains(QStringLiteral("es wurde nicht gemessen")));
    EXPECT_EQ(state.FV2, 0);
}

// The zero step after a good span step, forgetting to vent: the upper pressure still applied.
TEST_P(RepeatAfterFailedWriteBack, ZeroStepAtTheUpperPressureIsRefusedBeforeItsProbe)
{
    const Family& f = GetParam();
    point1Done();
    state.Target2 = 60000;
    state.FV2New = 60000;
    state.NewFS = qint32(f.newSpan);
    state.NewKB = float(f.newSpan);
    baseline(f.zero, f.newSpan);
    fieldValue(59990);
    prompt.answerOk();
    EXPECT_FALSE(CorrectZero(link, state, 0.0, 1));
    EXPECT_EQ(onlyBox(), QStringLiteral("Gemessen wurde der Fieldvalue 59990; nach Punkt 2 werden beim eingegebenen "
                                        "Referenzdruck etwa 10000 Digits erwartet. Liegt der Druck von Punkt 3 am "
                                        "Transmitter an? Bitte Druck und Referenzwert prüfen und erneut bestätigen!"));
    EXPECT_EQ(state.NewZS, 0);
    EXPECT_EQ(state.NewKA, 0.0f);
}

// The readings after the span and the zero write: within the tolerance the step succeeds, one
// digit beyond it the step is refused and its register written back.
TEST_P(RepeatAfterFailedWriteBack, AsLeftReadingsOutsideTheToleranceAreRefusedAndWrittenBack)
{
    const Family& f = GetParam();
    point1Done();
    spanTry(60000 + f.upperTolerance + 1);
    value(true, f.span);
    reset();
    prompt.answerOk();
    EXPECT_FALSE(CorrectSpan(link, state, 10.0, 1));
    const QString name = f.type == DmuType::K5120 ? QStringLiteral("KB") : QStringLiteral("FS");
    EXPECT_TRUE(onlyBox().startsWith(QStringLiteral("@Nach dem Schreiben von %1 = ").arg(name)
                                     + (f.type == DmuType::K5120 ? QStringLiteral("15.5") : QString::number(f.newSpan))
                                     + QStringLiteral(" zeigt der Transmitter den Fieldvalue %1; erwartet werden 60000 ± %2 Digits.")
                                           .arg(60000 + f.upperTolerance + 1)
                                           .arg(f.upperTolerance)))
        << onlyBox().toStdString();
    prompt.clear();
    spanTry(60000 - f.upperTolerance);
    ASSERT_TRUE(CorrectSpan(link, state, 10.0, 1)) << onlyBox().toStdString();
    EXPECT_EQ(state.FV2Expected, 60000);

    zeroTry(10000 - f.lowerTolerance - 1);
    value(false, f.zero);
    reset();
    prompt.answerOk();
    EXPECT_FALSE(CorrectZero(link, state, 0.0, 1));
    EXPECT_TRUE(onlyBox().contains(QStringLiteral("erwartet werden 10000 ± %1 Digits").arg(f.lowerTolerance)))
        << onlyBox().toStdString();
    EXPECT_EQ(state.NewZS, 0);
    prompt.clear();
    zeroTry(10000 + f.lowerTolerance);
    EXPECT_TRUE(CorrectZero(link, state, 0.0, 1)) << onlyBox().toStdString();
}

const Family kFamilies[] = {
    {"NA1X", DmuType::NA1X, 20000, 30000, 100, 100, 20100, 30500, 27, 10},
    {"K6X", DmuType::K6X, -200, 10000, 100, 100, -100, 10500, 27, 10},
    {"K5120", DmuType::K5120, 4000, 15, 100, 1, 4100, 15.5, 14, 9},
};
INSTANTIATE_TEST_SUITE_P(Families, RepeatAfterFailedWriteBack, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });

// Situations the arithmetic cannot handle: a box in plain words, nothing computed written.
TEST_F(Steps, WantedValueOffTheScaleIsRefusedBeforeAnyWrite)
{
    prompt.answerOk();
    EXPECT_FALSE(MeasurePoint1(link, state, 20.0, 1)); // 110000 digits
    EXPECT_TRUE(onlyBox().contains(QStringLiteral("110000"))) << onlyBox().toStdString();
}

TEST_F(Steps, RangeStartEqualToEndIsRefused)
{
    dmu.RangeEndBar = 0.0;
    prompt.answerOk();
    EXPECT_FALSE(MeasurePoint1(link, state, 0.0, 1));
    EXPECT_EQ(onlyBox(), QStringLiteral("MBA = MBE (0.000000) ist unzulässig!"));
}

TEST_F(Steps, SpanProbeWithoutEffectIsRefused)
{
    point1Done();
    baseline(20000, 30000);
    fieldValue(59000);
    reg(15, 30100);
    reset();
    fieldValue(59000);
    reg(15, 30000);
    reset();
    prompt.answerOk();
    EXPECT_FALSE(CorrectSpan(link, state, 10.0, 1));
    EXPECT_TRUE(onlyBox().startsWith(QStringLiteral("Der Probewert des FS-Registers ändert die gemessene Spanne nicht "
                                                    "(49000 Digits mit und ohne Probe).")))
        << onlyBox().toStdString();
}

TEST_F(Steps, ComputedValueOutsideTheRegisterIsNotWritten)
{
    state.OrigFS = 65000;
    point1Done();
    baseline(20000, 65000);
    fieldValue(59000);
    reg(15, 65100);
    reset();
    fieldValue(59001); // almost no effect: a huge correction would follow
    reg(15, 65000);
    reset();
    prompt.answerOk();
    EXPECT_FALSE(CorrectSpan(link, state, 10.0, 1));
    EXPECT_TRUE(onlyBox().contains(QStringLiteral("FS-Register (0..65535)"))) << onlyBox().toStdString();
}

TEST_F(Steps, ProbeOutsideTheRegisterIsNotWritten)
{
    state.OrigZS = 65500;
    state.NewFS = 30500;
    baseline(65500, 30500);
    fieldValue(10100);
    prompt.answerOk();
    EXPECT_FALSE(CorrectZero(link, state, 0.0, 1));
    EXPECT_TRUE(onlyBox().contains(QStringLiteral("65600"))) << onlyBox().toStdString();
}

} // namespace
