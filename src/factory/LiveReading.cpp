#include "factory/LiveReading.h"

#include "app/ResourceHandler.h"
#include "factory/CalibrationRegisters.h"
#include "tools/DevicePresentation.h"
#include "transmitter/CANopenDMU.h"

QString LiveReadingText(tCANopenDMU& dmu, quint8 unit)
{
    const QString none = QLatin1String(kNoPressureValue);
    QString text = tr_text("Aktuell:", "Now:");
    quint32 data = 0, status = 0;
    if (calibrationGroupOf(dmu.Type) != CalibrationGroup::None) {
        const bool read = FieldValueTransfer(dmu, data, status) == 0 && data <= 0xFFFF;
        text += tr_text("  Fieldvalue %1", "  field value %1").arg(read ? QString::number(data) : none);
    }
    double bar = 0.0;
    const bool pressure = dmu.ReadPressureValueBar(bar, status) == 0;
    const QStringList& units = tCANopenDMU::PressureUnitNames();
    text += tr_text("  Druck %1 %2", "  pressure %1 %2")
                .arg(pressure ? PressureValueText(dmu, unit, bar) : none, unit < units.size() ? units.at(unit) : QString());
    return text;
}
