/*
 * Builds the operator's live line by reading the node now: on types with calibration registers the
 * field value comes first, and the pressure is read only if that read did not time out; a failed
 * read puts the no-value text in its place.
 */
#include "factory/LiveReading.h"

#include "app/ResourceHandler.h"
#include "factory/CalibrationRegisters.h"
#include "tools/DevicePresentation.h"
#include "transmitter/CANopenDMU.h"

#include <QRegularExpression>

LiveReading ReadLiveReading(tCANopenDMU& dmu, quint8 unit)
{
    const QString none = QLatin1String(kNoPressureValue);
    LiveReading reading{localText("Aktuell:", "Now:")};
    quint32 data = 0, status = 0;
    if (calibrationGroupOf(dmu.Type) != CalibrationGroup::None) {
        const quint8 result = FieldValueTransfer(dmu, data, status);
        // Only an SDO time-out counts as silence; any other failing result still lets the pressure
        // read run.
        reading.answered = result != tCANopenPEAK::SdoTimeout;
        // The field value is shown only for result 0 and data up to 0xFFFF.
        reading.text += localText("  Fieldvalue %1", "  field value %1")
                            .arg(result == 0 && data <= 0xFFFF ? QString::number(data) : none);
    }
    double bar = 0.0;
    const bool pressure = reading.answered && dmu.ReadPressureValueBar(bar, status) == tCANopenPEAK::SdoOk;
    const QStringList& units = tCANopenDMU::PressureUnitNames();
    QString value = pressure ? PressureValueText(dmu, unit, bar) : none;
    // A reading that rounds to zero has no sign: "-0.000" reads as a fault that is not there.
    if (value.startsWith(QLatin1Char('-')) && !value.contains(QRegularExpression(QStringLiteral("[1-9]"))))
        value.remove(0, 1);
    reading.text += localText("  Druck %1", "  pressure %1")
                        .arg(pressure ? value + QLatin1Char(' ') + units.value(unit) : none);
    return reading;
}
