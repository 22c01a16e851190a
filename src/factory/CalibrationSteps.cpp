#include "factory/CalibrationSteps.h"

#include "common/KestrelError.h"
#include "common/NumberFormat.h"
#include "common/UserPrompt.h"
#include "transmitter/CANopenDMU.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString kSpanWriteError = QStringLiteral("@Fehler beim Programmieren des FS-Registers");
const QString kZeroWriteError = QStringLiteral("@Fehler beim Programmieren des ZS-Registers");

constexpr qint32 kRegisterProbe = 100;
constexpr double kZeroProbe = 100.0; // KA
constexpr double kSpanProbe = 1.0;   // KB

bool integerRegisters(const tCANopenDMU& dmu)
{
    return calibrationGroupOf(dmu.Type) == CalibrationGroup::IntegerRegisters;
}

// Wanted field value of a point; points 1 and 2 must lie on the 16-bit scale.
bool wantedOnScale(CalibrationLink& link, double reference, quint8 unit, quint16& target)
{
    const double wanted = WantedFieldValue(link.dmu, reference, unit);
    if (!(wanted >= 0.0 && wanted <= 65535.0)) {
        link.prompt.error(QStringLiteral("Der Referenzdruck ergibt den Fieldvalue %1, der außerhalb von 0..65535 "
                                         "liegt. Bitte Referenzdruck und Einheit prüfen!")
                              .arg(wanted, 0, 'f', 0));
        return false;
    }
    target = quint16(wanted);
    return true;
}

// A register value the calibration wants to write must fit it exactly; a
// coefficient must be a finite single.
bool valueFits(CalibrationLink& link, const QString& name, double value)
{
    if (integerRegisters(link.dmu)) {
        if (!std::isfinite(value) || !RegisterValueFits(link.dmu.Type, qint64(std::clamp(value, -1e12, 1e12)))) {
            link.prompt.error(QStringLiteral("Der Wert %1 passt nicht in das %2-Register (%3); er wird nicht "
                                             "geschrieben.")
                                  .arg(value, 0, 'f', 0)
                                  .arg(name, RegisterRangeText(link.dmu.Type)));
            return false;
        }
        return true;
    }
    const bool span = name == QLatin1String("KB");
    if (!CoefficientFits(span, value)) {
        link.prompt.error(QStringLiteral("Der Wert %1 passt nicht in den Koeffizienten %2 (%3); er wird nicht "
                                         "geschrieben.")
                              .arg(value)
                              .arg(name, CoefficientRangeText(span)));
        return false;
    }
    return true;
}

// The register a step probes and corrects (FS/KB for the span, ZS/KA for the zero) and the
// value it held when the step began.
struct StepRegister {
    bool span;
    double before;
    bool touched = false; // a write went out: the register may no longer hold `before`
};

QString registerName(const tCANopenDMU& dmu, bool span)
{
    if (integerRegisters(dmu))
        return span ? QStringLiteral("FS") : QStringLiteral("ZS");
    return span ? QStringLiteral("KB") : QStringLiteral("KA");
}

bool writeRegisterValue(tCANopenDMU& dmu, bool span, double value)
{
    if (integerRegisters(dmu))
        return span ? WriteSpanRegister(dmu, qint32(value)) : WriteZeroRegister(dmu, qint32(value));
    return span ? WriteCoefficientKB(dmu, float(value)) : WriteCoefficientKA(dmu, float(value));
}

// The probe, the value from before the step and the computed one share the register's box.
bool writeValue(CalibrationLink& link, StepRegister& r, double value)
{
    r.touched = true;
    const bool ok = writeRegisterValue(link.dmu, r.span, value);
    if (!ok)
        link.prompt.error(r.span ? kSpanWriteError : kZeroWriteError);
    return ok;
}

// A step that wrote and then failed puts the value from before it back and applies it, so a
// repeated step starts from the registers of its first try. Always false: the step failed.
bool failStep(CalibrationLink& link, const StepRegister& r)
{
    if (!r.touched)
        return false;
    if (writeRegisterValue(link.dmu, r.span, r.before) && ApplyRegisters(link))
        return false;
    const QString before = integerRegisters(link.dmu) ? QString::number(qint64(r.before)) : generalNumber(r.before);
    link.prompt.error(QStringLiteral("@Der Wert des %1-Registers vor diesem Schritt (%2) konnte nicht wieder "
                                     "hergestellt werden! Bitte vor einer Wiederholung die Verbindung prüfen; "
                                     "Abbrechen schreibt die ursprünglichen Werte zurück.")
                          .arg(registerName(link.dmu, r.span), before));
    return false;
}

// The registers a step's arithmetic starts from, written and applied before it measures: a
// register left at a probe by a failed try (or changed beside the dialog) would otherwise be
// measured as if it held the value the step computes from.
bool writeBaseline(CalibrationLink& link, double zero, double span)
{
    if (writeRegisterValue(link.dmu, false, zero) && writeRegisterValue(link.dmu, true, span)
        && ApplyRegisters(link))
        return true;
    const bool ints = integerRegisters(link.dmu);
    auto text = [&](double v) { return ints ? QString::number(qint64(v)) : generalNumber(v); };
    link.prompt.error(QStringLiteral("@Die Ausgangswerte dieses Schritts (%1 %2, %3 %4) konnten nicht geschrieben "
                                     "werden; es wurde nicht gemessen. Bitte die Verbindung prüfen und erneut "
                                     "bestätigen!")
                          .arg(registerName(link.dmu, false), text(zero), registerName(link.dmu, true), text(span)));
    return false;
}

// Failure of an arithmetic check: plain words, nothing computed written.
bool refuse(CalibrationLink& link, const QString& text)
{
    link.prompt.error(text);
    return false;
}

// The probe of a register: + 100 for ZS and FS, + 100.0 for KA, + 1.0 for KB (rounded to single).
double probeValue(const tCANopenDMU& dmu, bool span, double value)
{
    if (integerRegisters(dmu))
        return value + kRegisterProbe;
    return double(float(value + (span ? kSpanProbe : kZeroProbe)));
}

double probeStep(const tCANopenDMU& dmu, bool span)
{
    return integerRegisters(dmu) ? double(kRegisterProbe) : (span ? kSpanProbe : kZeroProbe);
}

QString probeUnchangedText(const tCANopenDMU& dmu, bool span, int value)
{
    return QStringLiteral("Der Probewert des %1-Registers ändert %2 nicht (%3 Digits mit und ohne Probe). Der "
                          "Transmitter übernimmt das Register nicht, oder der Druck hat sich während der Messung "
                          "geändert. Bitte Druck und Verbindung prüfen und erneut bestätigen!")
        .arg(registerName(dmu, span), span ? QStringLiteral("die gemessene Spanne") : QStringLiteral("den Fieldvalue"))
        .arg(value);
}

} // namespace

double SecantValue(double value, double probeStep, double measured, double measuredWithProbe, double target)
{
    if (measured == measuredWithProbe)
        throw eRange(QStringLiteral("Der Fieldvalue ändert sich mit dem Probewert nicht (%1 Digits mit und ohne "
                                    "Probe); der neue Wert lässt sich nicht berechnen.")
                         .arg(measured, 0, 'f', 0));
    const double m = (value - (value + probeStep)) / (measured - measuredWithProbe);
    const double c = value - measured * m;
    return target * m + c;
}

AsLeftTolerance AsLeftToleranceOf(bool integerRegisters)
{
    // e = 1.5 digits (noise and rounding of a reading): ZS/FS 6e + 0.5 and 17e + 1.5 (half a
    // register step each), KA/KB 6e and 9e.
    return integerRegisters ? AsLeftTolerance{10.0, 27.0} : AsLeftTolerance{9.0, 14.0};
}

AsLeftTolerance AsLeftToleranceOf(DmuType type)
{
    return AsLeftToleranceOf(calibrationGroupOf(type) == CalibrationGroup::IntegerRegisters);
}

namespace {

// The reading after a step's write against its wanted value; false after the box when it lies
// outside the tolerance (the step then writes its register back).
bool asLeftWithin(CalibrationLink& link, bool span, double written, int reading, qint64 wanted, double tolerance)
{
    if (std::abs(reading - wanted) <= tolerance)
        return true;
    const QString value = integerRegisters(link.dmu) ? QString::number(qint64(written)) : generalNumber(written);
    link.prompt.error(QStringLiteral("@Nach dem Schreiben von %1 = %2 zeigt der Transmitter den Fieldvalue %3; "
                                     "erwartet werden %4 ± %5 Digits. Der Wert wird nicht übernommen. Hat sich der "
                                     "Druck während der Messung geändert? Bitte Druck prüfen und erneut bestätigen!")
                          .arg(registerName(link.dmu, span), value)
                          .arg(reading)
                          .arg(wanted)
                          .arg(tolerance, 0, 'f', 0));
    return false;
}

// One point on the span side: the field value, the wanted value for the reference, then the
// field value once more with the span probed.
struct PointFields {
    quint16& fv;
    quint16& fvProbe;
    double& ref;
    quint16& target;
};

// The wanted value of a point's reference: checked before anything is sent.
bool pointTarget(CalibrationLink& link, double reference, quint8 unit, PointFields point)
{
    quint16 target = 0;
    try {
        if (!wantedOnScale(link, reference, unit, target))
            return false;
    } catch (const eKestrel& e) {
        return refuse(link, e.message());
    }
    point.ref = tCANopenDMU::ToBar(unit, reference);
    point.target = target;
    return true;
}

bool measureWithProbe(CalibrationLink& link, StepRegister& span, PointFields point)
{
    quint16 fv = 0;
    if (!ReadFieldValue(link, fv))
        return false;
    point.fv = fv;
    const double probe = probeValue(link.dmu, true, span.before);
    if (!valueFits(link, registerName(link.dmu, true), probe) || !writeValue(link, span, probe)
        || !ApplyRegisters(link))
        return false;
    if (!ReadFieldValue(link, fv))
        return false;
    point.fvProbe = fv;
    return true;
}

double spanOriginal(const CalibrationLink& link, const CalibrationState& s)
{
    return integerRegisters(link.dmu) ? double(s.OrigFS) : double(s.OrigKB);
}

// The span part of the span correction, after both points were measured with and without the
// probe: the checks, then the new value. Nothing is written here.
bool newSpanValue(CalibrationLink& link, CalibrationState& s, double& value)
{
    const int measured = int(s.FV2) - int(s.FV1);
    const int probed = int(s.FV2Probe) - int(s.FV1Probe);
    const int wanted = int(s.Target2) - int(s.Target1);
    if (wanted < 0)
        return refuse(link, QStringLiteral("Der Referenzdruck von Punkt 2 liegt unter dem von Punkt 1; die Spanne "
                                           "wäre negativ. Bitte Referenzdruck prüfen!"));
    // Less than half the wanted span: the upper pressure is not applied (or point 1 was measured
    // at it). A secant through such points would write a span value far off, or none that fits.
    if (measured < 0 || probed < 0 || 2 * measured < wanted)
        return refuse(link,
                      QStringLiteral("Gemessen wurde eine Spanne von %1 Digits (Fieldvalue %2 an Punkt 1, %3 "
                                     "an Punkt 2); erwartet werden etwa %4 Digits. Liegt der Druck von Punkt 2 "
                                     "am Transmitter an? Bitte Druck und Referenzwert prüfen und erneut "
                                     "bestätigen!")
                          .arg(measured)
                          .arg(s.FV1)
                          .arg(s.FV2)
                          .arg(wanted));
    s.SpanMeasured = quint16(measured);
    s.SpanProbe = quint16(probed);
    s.SpanTarget = quint16(wanted);
    if (measured == probed)
        return refuse(link, probeUnchangedText(link.dmu, true, measured));
    const bool ints = integerRegisters(link.dmu);
    value = SecantValue(spanOriginal(link, s), probeStep(link.dmu, true), s.SpanMeasured, s.SpanProbe, s.SpanTarget);
    value = ints ? roundHalfEven(value) : double(float(value));
    return valueFits(link, registerName(link.dmu, true), value);
}

double zeroOriginal(const CalibrationLink& link, const CalibrationState& s)
{
    return integerRegisters(link.dmu) ? double(s.OrigZS) : double(s.OrigKA);
}

} // namespace

bool MeasurePoint1(CalibrationLink& link, CalibrationState& s, double reference, quint8 unit)
{
    StepRegister span{true, spanOriginal(link, s)};
    const PointFields point{s.FV1, s.FV1Probe, s.Ref1, s.Target1};
    if (!pointTarget(link, reference, unit, point) || !writeBaseline(link, zeroOriginal(link, s), span.before))
        return false;
    const bool ok = measureWithProbe(link, span, point) && writeValue(link, span, span.before) && ApplyRegisters(link);
    return ok || failStep(link, span);
}

bool CorrectSpan(CalibrationLink& link, CalibrationState& s, double reference, quint8 unit)
{
    StepRegister span{true, spanOriginal(link, s)};
    const PointFields point{s.FV2, s.FV2Probe, s.Ref2, s.Target2};
    if (!pointTarget(link, reference, unit, point) || !writeBaseline(link, zeroOriginal(link, s), span.before))
        return false;
    double value = 0.0;
    // Point 1 with the new span value, from its readings with and without the probe, plus the
    // wanted span: what point 2 must read now.
    auto expected = [&] {
        const double step = probeValue(link.dmu, true, span.before) - span.before;
        const double fv1 = s.FV1 + (double(s.FV1Probe) - s.FV1) * (value - span.before) / step;
        s.FV2Expected = qint32(std::lround(fv1)) + s.SpanTarget;
        return true;
    };
    const bool ok = measureWithProbe(link, span, point) && newSpanValue(link, s, value) && expected()
        && writeValue(link, span, value) && ApplyRegisters(link) && ReadFieldValue(link, s.FV2New)
        && asLeftWithin(link, true, value, s.FV2New, s.FV2Expected, AsLeftToleranceOf(link.dmu.Type).upper);
    if (!ok)
        return failStep(link, span);
    if (integerRegisters(link.dmu))
        s.NewFS = qint32(value);
    else
        s.NewKB = float(value);
    return true;
}

bool CorrectZero(CalibrationLink& link, CalibrationState& s, double reference, quint8 unit)
{
    const bool ints = integerRegisters(link.dmu);
    const QString name = registerName(link.dmu, false);
    double wanted = 0.0;
    try {
        wanted = WantedFieldValue(link.dmu, reference, unit);
    } catch (const eKestrel& e) {
        return refuse(link, e.message());
    }
    if (!(wanted >= double(std::numeric_limits<qint32>::min()) && wanted <= double(std::numeric_limits<qint32>::max())))
        return refuse(link, QStringLiteral("Der Referenzdruck ergibt den Fieldvalue %1, der nicht berechnet werden "
                                           "kann. Bitte Referenzdruck und Einheit prüfen!")
                                .arg(wanted, 0, 'g', 6));

    s.RefZero = tCANopenDMU::ToBar(unit, reference);
    s.TargetZero = qint32(wanted);
    StepRegister zero{false, zeroOriginal(link, s)};
    // The zero is corrected under the span value the span step wrote.
    if (!writeBaseline(link, zero.before, ints ? double(s.NewFS) : double(s.NewKB)))
        return false;
    double value = 0.0;
    auto compute = [&] {
        if (s.FVZero == s.FVZeroProbe)
            return refuse(link, probeUnchangedText(link.dmu, false, s.FVZero));
        value = SecantValue(zero.before, probeStep(link.dmu, false), s.FVZero, s.FVZeroProbe, wanted);
        value = ints ? roundHalfEven(value) : double(float(value));
        return valueFits(link, name, value);
    };
    // With the span right, the offset point 2 read after the span step holds at every pressure.
    auto plausible = [&] {
        const qint64 predicted = qint64(s.TargetZero) + (qint64(s.FV2New) - qint64(s.Target2));
        if (std::abs(qint64(s.FVZero) - predicted) <= kZeroPlausibilityDigits)
            return true;
        return refuse(link, QStringLiteral("Gemessen wurde der Fieldvalue %1; nach Punkt 2 werden beim eingegebenen "
                                           "Referenzdruck etwa %2 Digits erwartet. Liegt der Druck von Punkt 3 am "
                                           "Transmitter an? Bitte Druck und Referenzwert prüfen und erneut "
                                           "bestätigen!")
                                .arg(s.FVZero)
                                .arg(predicted));
    };
    const double probe = probeValue(link.dmu, false, zero.before);
    const bool ok = ReadFieldValue(link, s.FVZero) && plausible() && valueFits(link, name, probe)
        && writeValue(link, zero, probe) && ApplyRegisters(link) && ReadFieldValue(link, s.FVZeroProbe) && compute()
        && writeValue(link, zero, value) && ApplyRegisters(link) && ReadFieldValue(link, s.FVZeroNew)
        && asLeftWithin(link, false, value, s.FVZeroNew, s.TargetZero, AsLeftToleranceOf(link.dmu.Type).lower);
    if (!ok)
        return failStep(link, zero);
    if (ints)
        s.NewZS = qint32(value);
    else
        s.NewKA = float(value);
    return true;
}
