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
    void fieldValue(quint32 v) { up(0x7100, 1, v); }
    void reg(quint8 sub, qint32 value)
    {
        down(0x20FE, sub, 0x22, quint32(value) >> 8 & 0xFF);
        down(0x20FE, quint8(sub + 1), 0x22, quint32(value) & 0xFF);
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
    state.OrigKB = 15.0f;
    point1Done();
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

// Situations the arithmetic cannot handle: a box in plain words, nothing computed written.
TEST_F(Steps, WantedValueOffTheScaleIsRefusedBeforeAnyWrite)
{
    fieldValue(10150);
    prompt.answerOk();
    EXPECT_FALSE(MeasurePoint1(link, state, 20.0, 1)); // 110000 digits
    EXPECT_TRUE(onlyBox().contains(QStringLiteral("110000"))) << onlyBox().toStdString();
}

TEST_F(Steps, RangeStartEqualToEndIsRefused)
{
    dmu.RangeEndBar = 0.0;
    fieldValue(10150);
    prompt.answerOk();
    EXPECT_FALSE(MeasurePoint1(link, state, 0.0, 1));
    EXPECT_EQ(onlyBox(), QStringLiteral("MBA = MBE (0.000000) ist unzulässig!"));
}

TEST_F(Steps, SpanProbeWithoutEffectIsRefused)
{
    point1Done();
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
    fieldValue(10100);
    prompt.answerOk();
    EXPECT_FALSE(CorrectZero(link, state, 0.0, 1));
    EXPECT_TRUE(onlyBox().contains(QStringLiteral("65600"))) << onlyBox().toStdString();
}

} // namespace
