#include "factory/CalibrationSteps.h"

#include "common/KestrelError.h"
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

// Span value writes: the probe, the initial value and the new one share one box.
bool writeSpanValue(CalibrationLink& link, double value)
{
    const bool ok = integerRegisters(link.dmu) ? WriteSpanRegister(link.dmu, qint32(value))
                                               : WriteCoefficientKB(link.dmu, float(value));
    if (!ok)
        link.prompt.error(kSpanWriteError);
    return ok;
}

bool writeZeroValue(CalibrationLink& link, double value)
{
    const bool ok = integerRegisters(link.dmu) ? WriteZeroRegister(link.dmu, qint32(value))
                                               : WriteCoefficientKA(link.dmu, float(value));
    if (!ok)
        link.prompt.error(kZeroWriteError);
    return ok;
}

// A register value the calibration wants to write must fit it exactly; a
// coefficient must be a finite single.
bool valueFits(CalibrationLink& link, const QString& name, double value)
{
    if (integerRegisters(link.dmu)) {
        if (!std::isfinite(value) || !RegisterValueFits(link.dmu.Type, qint64(std::clamp(value, -1e12, 1e12)))) {
            link.prompt.error(QStringLiteral("Der Wert %1 passt nicht in das %2-Register (%3); es wird nichts "
                                             "geschrieben.")
                                  .arg(value, 0, 'f', 0)
                                  .arg(name, RegisterRangeText(link.dmu.Type)));
            return false;
        }
        return true;
    }
    if (!std::isfinite(value) || std::abs(value) > double(std::numeric_limits<float>::max())) {
        link.prompt.error(QStringLiteral("Der Wert %1 passt nicht in den Koeffizienten %2; es wird nichts "
                                         "geschrieben.")
                              .arg(value)
                              .arg(name));
        return false;
    }
    return true;
}

// The probed span value: FS + 100 or KB + 1.0 (rounded to single).
double spanProbeValue(const CalibrationLink& link, const CalibrationState& s)
{
    return integerRegisters(link.dmu) ? double(s.OrigFS + kRegisterProbe) : double(float(double(s.OrigKB) + kSpanProbe));
}

double spanOriginal(const CalibrationLink& link, const CalibrationState& s)
{
    return integerRegisters(link.dmu) ? double(s.OrigFS) : double(s.OrigKB);
}

bool probeSpan(CalibrationLink& link, const CalibrationState& s)
{
    const double probe = spanProbeValue(link, s);
    return valueFits(link, integerRegisters(link.dmu) ? QStringLiteral("FS") : QStringLiteral("KB"), probe)
           && writeSpanValue(link, probe);
}

// Failure of an arithmetic check: plain words, nothing written.
bool refuse(CalibrationLink& link, const QString& text)
{
    link.prompt.error(text);
    return false;
}

} // namespace

double SecantValue(double value, double probeStep, double measured, double measuredWithProbe, double target)
{
    if (measured == measuredWithProbe)
        throw eRange(QStringLiteral("Der Fieldvalue ändert sich mit dem Probewert nicht (%1 mit und ohne Probe); "
                                    "der neue Wert lässt sich nicht berechnen. Liegt der Druck an?")
                         .arg(measured, 0, 'f', 0));
    const double m = (value - (value + probeStep)) / (measured - measuredWithProbe);
    const double c = value - measured * m;
    return target * m + c;
}

namespace {

// One point on the span side: the field value, the wanted value for the reference, then the
// field value once more with the span probed.
struct PointFields {
    quint16& fv;
    quint16& fvProbe;
    double& ref;
    quint16& target;
};

bool measureWithProbe(CalibrationLink& link, CalibrationState& s, double reference, quint8 unit, PointFields point)
{
    quint16 fv = 0;
    if (!ReadFieldValue(link, fv))
        return false;
    point.fv = fv;
    quint16 target = 0;
    try {
        if (!wantedOnScale(link, reference, unit, target))
            return false;
    } catch (const eKestrel& e) {
        return refuse(link, e.message());
    }
    point.ref = tCANopenDMU::ToBar(unit, reference);
    point.target = target;
    if (!probeSpan(link, s) || !ApplyRegisters(link))
        return false;
    if (!ReadFieldValue(link, fv))
        return false;
    point.fvProbe = fv;
    return true;
}

} // namespace

bool MeasurePoint1(CalibrationLink& link, CalibrationState& s, double reference, quint8 unit)
{
    if (!measureWithProbe(link, s, reference, unit, {s.FV1, s.FV1Probe, s.Ref1, s.Target1}))
        return false;
    if (!writeSpanValue(link, spanOriginal(link, s)))
        return false;
    return ApplyRegisters(link);
}

bool CorrectSpan(CalibrationLink& link, CalibrationState& s, double reference, quint8 unit)
{
    if (!measureWithProbe(link, s, reference, unit, {s.FV2, s.FV2Probe, s.Ref2, s.Target2}))
        return false;

    const int measured = int(s.FV2) - int(s.FV1);
    const int probed = int(s.FV2Probe) - int(s.FV1Probe);
    const int wanted = int(s.Target2) - int(s.Target1);
    if (measured < 0 || probed < 0)
        return refuse(link, QStringLiteral("Der Fieldvalue am Messbereichsende (%1) liegt nicht über dem am "
                                           "Messbereichsanfang (%2). Wurde der obere Druck angefahren?")
                                .arg(measured < 0 ? s.FV2 : s.FV2Probe)
                                .arg(measured < 0 ? s.FV1 : s.FV1Probe));
    if (wanted < 0)
        return refuse(link, QStringLiteral("Der Referenzdruck von Punkt 2 liegt unter dem von Punkt 1; die Spanne "
                                           "wäre negativ. Bitte Referenzdruck prüfen!"));
    s.SpanMeasured = quint16(measured);
    s.SpanProbe = quint16(probed);
    s.SpanTarget = quint16(wanted);

    double value = 0.0;
    try {
        const bool ints = integerRegisters(link.dmu);
        value = SecantValue(spanOriginal(link, s), ints ? double(kRegisterProbe) : kSpanProbe, s.SpanMeasured,
                            s.SpanProbe, s.SpanTarget);
        value = ints ? roundHalfEven(value) : double(float(value));
    } catch (const eKestrel& e) {
        return refuse(link, e.message());
    }
    if (!valueFits(link, integerRegisters(link.dmu) ? QStringLiteral("FS") : QStringLiteral("KB"), value))
        return false;
    if (!writeSpanValue(link, value))
        return false;
    if (integerRegisters(link.dmu))
        s.NewFS = qint32(value);
    else
        s.NewKB = float(value);
    if (!ApplyRegisters(link))
        return false;
    return ReadFieldValue(link, s.FV2New);
}

bool CorrectZero(CalibrationLink& link, CalibrationState& s, double reference, quint8 unit)
{
    const bool ints = integerRegisters(link.dmu);
    const QString name = ints ? QStringLiteral("ZS") : QStringLiteral("KA");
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

    quint16 fv = 0;
    if (!ReadFieldValue(link, fv))
        return false;
    s.FVZero = fv;
    const double original = ints ? double(s.OrigZS) : double(s.OrigKA);
    const double probe = ints ? double(s.OrigZS + kRegisterProbe) : double(float(double(s.OrigKA) + kZeroProbe));
    if (!valueFits(link, name, probe) || !writeZeroValue(link, probe) || !ApplyRegisters(link))
        return false;
    if (!ReadFieldValue(link, fv))
        return false;
    s.FVZeroProbe = fv;

    double value = 0.0;
    try {
        value = SecantValue(original, ints ? double(kRegisterProbe) : kZeroProbe, s.FVZero, s.FVZeroProbe, wanted);
        value = ints ? roundHalfEven(value) : double(float(value));
    } catch (const eKestrel& e) {
        return refuse(link, e.message());
    }
    if (!valueFits(link, name, value) || !writeZeroValue(link, value))
        return false;
    if (ints)
        s.NewZS = qint32(value);
    else
        s.NewKA = float(value);
    if (!ApplyRegisters(link))
        return false;
    if (!ReadFieldValue(link, fv))
        return false;
    s.FVZeroNew = fv;
    return true;
}
