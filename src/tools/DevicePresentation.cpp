/*
 * Formats what the UI shows of a transmitter: the device information lines, a pressure value in a
 * chosen unit, and the reason a pressure read failed.
 */
#include "tools/DevicePresentation.h"

#include "app/ResourceHandler.h"
#include "common/NumberFormat.h"
#include "transmitter/CANopenDMU.h"

QStringList DeviceInformationLines(tCANopenDMU& dmu)
{
    QStringList lines;
    // The found line appears only for types DmuMeasures accepts. The blank line follows either
    // way.
    if (DmuMeasures(dmu.Type))
        lines << FillPlaceholders(tr_id(Text::TransmitterFound), {ManufacturerText(dmu.Manufacturer), DmuDisplayName(dmu.Type)});
    lines << QString();
    lines << tr_id(Text::NodeIdLine) + QString::number(qint32(dmu.NodeID));
    lines << tr_id(Text::ProductCodeLine) + dmu.ProductCodeText();
    lines << tr_id(Text::SerialNumberLine) + dmu.SerialNumberText();
    lines << tr_id(Text::RevisionLine) + dmu.Version;
    lines << tr_id(Text::PressureRangeLine) + dmu.RangeText();
    return lines;
}

QString PressureValueText(tCANopenDMU& dmu, quint8 unit, double bar)
{
    // The value is converted from bar to the unit before it is rounded to that unit's decimals.
    return fixedNumber(tCANopenDMU::FromBar(unit, bar), dmu.DisplayDecimals(unit));
}

QString PressureFailureText(quint8 result, quint32 abortCode, quint32 status)
{
    // Each known result picks its own detail. Any other result shows its number.
    switch (result) {
    case tCANopenPEAK::SdoAbort: return tCANopenPEAK::SDOAbortText(abortCode);
    case tCANopenPEAK::SdoWriteFailed: return tCANopenPEAK::CANStatusText(status);
    case tCANopenPEAK::SdoTimeout: return QStringLiteral("Timeout");
    default: return QStringLiteral("Unknown result %1").arg(result);
    }
}
