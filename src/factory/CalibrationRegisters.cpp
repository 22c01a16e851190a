/*
 * Reads and writes a transmitter's zero and span calibration over CANopen. Some families keep
 * these as two-byte integer registers (ZS/FS), others as four-byte float coefficients (KA/KB).
 * kRegisterFamilies sets, per family, the group, the subindexes, the byte order and the field
 * value object, and each register access first checks the group, throwing eCANopen on a mismatch.
 * Bytes move one at a time through SDO objects 0x20FE and 0x20FF or the memory window.
 * ApplyRegisters then resets the node and waits, and WantedFieldValue maps a reference pressure
 * linearly onto 10000..60000 digits.
 */
#include "factory/CalibrationRegisters.h"

#include "app/Delay.h"
#include "can/FrameReceive.h"
#include "common/KestrelError.h"
#include "common/UserPrompt.h"
#include "transmitter/CANopenDMU.h"
#include "transmitter/DmuFamily.h"

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>

namespace {

const QString kWrongType = QStringLiteral("Nicht erlaubter DMU-Typ!");

// Where a family keeps its zero and span, and how it takes them.
struct RegisterFamily {
    CalibrationGroup group = CalibrationGroup::None;
    quint8 zeroSubindex = 13, spanSubindex = 15; // first byte of ZS and FS in the ISE memory window
    bool signedLowByteFirst = false; // K-6*: signed, low byte first, written through memory area 3
    quint16 fieldValueIndex = 0x7100;
    bool iseElectronics = false; // the sensor electronics restart on their own reset and carry a head number
};

// NA1 and NA1V1 share this entry: integer registers at subindexes 13/14 and 15/16, unsigned and
// high byte first, field value at 0x7100, and a restart through the ISE path.
constexpr RegisterFamily kNA1Registers{.group = CalibrationGroup::IntegerRegisters, .iseElectronics = true};

// MemoryOnly and None have group None, so calibrationGroupOf reports None for them and every
// register access throws.
constexpr FamilyTable<RegisterFamily> kRegisterFamilies{
    {DmuFamilyId::NA1, kNA1Registers},
    {DmuFamilyId::NA1V1, kNA1Registers},
    {DmuFamilyId::K6,
     {.group = CalibrationGroup::IntegerRegisters, .zeroSubindex = 118, .spanSubindex = 120,
      .signedLowByteFirst = true, .fieldValueIndex = 0x9100}},
    {DmuFamilyId::Profile, {.group = CalibrationGroup::Coefficients}},
    {DmuFamilyId::MemoryOnly, {}},
    {DmuFamilyId::None, {}},
};

void requireGroup(const tCANopenDMU& dmu, CalibrationGroup group)
{
    if (calibrationGroupOf(dmu.Type) != group)
        throw eCANopen(kWrongType);
}

// First subindex of ZS or FS in the ISE memory window.
quint8 firstSubindex(DmuType type, bool span)
{
    const RegisterFamily& family = kRegisterFamilies.of(type);
    return span ? family.spanSubindex : family.zeroSubindex;
}

bool readByte(tCANopenDMU& dmu, quint16 index, quint8 sub, quint8& byte)
{
    quint32 data = 0, status = 0;
    if (dmu.SDORead(index, sub, data, status) != 0)
        return false;
    // A value above 255 throws eRange rather than being cut to a byte, while a failed SDO read
    // only returns false.
    if (data > 0xFF)
        throw eRange(QStringLiteral("Der Transmitter meldet an 0x%1/%2 den Wert %3; ein Kalibrierregister-Byte "
                                    "geht nur bis 255!")
                         .arg(QString::number(index, 16).toUpper())
                         .arg(sub)
                         .arg(data));
    byte = quint8(data);
    return true;
}

bool readRegister(tCANopenDMU& dmu, bool span, qint32& value)
{
    requireGroup(dmu, CalibrationGroup::IntegerRegisters);
    const quint8 n = firstSubindex(dmu.Type, span);
    quint8 first = 0, second = 0;
    if (!readByte(dmu, 0x20FE, n, first) || !readByte(dmu, 0x20FE, quint8(n + 1), second))
        return false;
    // K-6* reads signed, low byte first: bytes 0x30 and 0xF8 give 0xF830, which is -2000. The
    // other families read unsigned, high byte first: 0x4E and 0x20 give 20000.
    if (kRegisterFamilies.of(dmu.Type).signedLowByteFirst)
        value = qint16(quint16(second << 8 | first));
    else
        value = first * 256 + second;
    return true;
}

bool writeRegister(tCANopenDMU& dmu, bool span, qint32 value)
{
    requireGroup(dmu, CalibrationGroup::IntegerRegisters);
    // The range is checked before any byte is sent, so 70000 for an unsigned family, or -1, throws
    // and the transmitter is left untouched.
    if (!RegisterValueFits(dmu.Type, value))
        throw eRange(QStringLiteral("Der Wert %1 passt nicht in das %2-Register (%3)!")
                         .arg(value)
                         .arg(span ? QStringLiteral("FS") : QStringLiteral("ZS"), RegisterRangeText(dmu.Type)));
    const quint8 n = firstSubindex(dmu.Type, span);
    // quint16 keeps the two's-complement bits, so -2000 becomes 0xF830 and is written 0x30 then
    // 0xF8, while 20000 goes out as 0x4E at n and 0x20 at n+1; these are the orders readRegister
    // expects. Through &&, a failed first byte skips the second.
    const quint16 bits = quint16(value);
    quint32 status = 0;
    if (kRegisterFamilies.of(dmu.Type).signedLowByteFirst) {
        // Low byte first, through the memory window behind the memory access code.
        return dmu.WriteMemoryByte(3, n, status, quint8(bits & 0xFF)) == 0
               && dmu.WriteMemoryByte(3, quint8(n + 1), status, quint8(bits >> 8)) == 0;
    }
    quint32 high = bits >> 8, low = bits & 0xFF;
    return dmu.SDOWrite(0x20FE, n, high, status, 1) == 0 && dmu.SDOWrite(0x20FE, quint8(n + 1), low, status, 1) == 0;
}

bool readCoefficient(tCANopenDMU& dmu, quint8 first, float& value)
{
    requireGroup(dmu, CalibrationGroup::Coefficients);
    quint32 bits = 0;
    // Reading from the highest subindex down while shifting left makes subindex first the lowest
    // byte, so the float is little-endian across four subindexes (KA at 65..68, KB at 69..72).
    for (int sub = first + 3; sub >= first; --sub) {
        quint8 byte = 0;
        if (!readByte(dmu, 0x20FF, quint8(sub), byte))
            return false;
        bits = bits << 8 | byte;
    }
    // bit_cast reinterprets the 32 bits unchanged, and no range check is made on the result here.
    value = std::bit_cast<float>(bits);
    return true;
}

bool writeCoefficient(tCANopenDMU& dmu, quint8 first, float value)
{
    requireGroup(dmu, CalibrationGroup::Coefficients);
    quint32 bits = std::bit_cast<quint32>(value);
    quint32 status = 0;
    // The low byte goes first, at subindex first: 4000.0f, bits 0x457A0000, goes out as 0x00,
    // 0x00, 0x7A, 0x45. A failed byte stops the loop after the earlier bytes were already sent.
    for (int sub = first; sub <= first + 3; ++sub) {
        quint32 byte = bits & 0xFF;
        if (dmu.SDOWrite(0x20FF, quint8(sub), byte, status, 1) != 0)
            return false;
        bits >>= 8;
    }
    return true;
}

} // namespace

CalibrationGroup calibrationGroupOf(DmuType type) { return kRegisterFamilies.of(type).group; }

bool HasIseElectronics(DmuType type) { return kRegisterFamilies.of(type).iseElectronics; }

bool RegisterValueFits(DmuType type, qint64 value)
{
    // The signed family covers a qint16 range, the others a quint16 range.
    if (kRegisterFamilies.of(type).signedLowByteFirst)
        return value >= -32768 && value <= 32767;
    return value >= 0 && value <= 65535;
}

QString RegisterRangeText(DmuType type)
{
    return kRegisterFamilies.of(type).signedLowByteFirst ? QStringLiteral("-32768..32767")
                                                         : QStringLiteral("0..65535");
}

bool CoefficientFits(bool span, double value)
{
    // NaN, infinities and values above 65535 fail. KA may be 0, while KB must be above 0.
    if (!std::isfinite(value) || value > 65535.0)
        return false;
    return span ? value > 0.0 : value >= 0.0;
}

QString CoefficientRangeText(bool span)
{
    return span ? QStringLiteral("> 0..65535") : QStringLiteral("0..65535");
}

bool ReadZeroRegister(tCANopenDMU& dmu, qint32& value) { return readRegister(dmu, false, value); }
bool ReadSpanRegister(tCANopenDMU& dmu, qint32& value) { return readRegister(dmu, true, value); }
bool WriteZeroRegister(tCANopenDMU& dmu, qint32 value) { return writeRegister(dmu, false, value); }
bool WriteSpanRegister(tCANopenDMU& dmu, qint32 value) { return writeRegister(dmu, true, value); }
bool ReadCoefficientKA(tCANopenDMU& dmu, float& value) { return readCoefficient(dmu, 65, value); }
bool ReadCoefficientKB(tCANopenDMU& dmu, float& value) { return readCoefficient(dmu, 69, value); }
bool WriteCoefficientKA(tCANopenDMU& dmu, float value) { return writeCoefficient(dmu, 65, value); }
bool WriteCoefficientKB(tCANopenDMU& dmu, float value) { return writeCoefficient(dmu, 69, value); }

quint8 FieldValueTransfer(tCANopenDMU& dmu, quint32& data, quint32& status)
{
    // The raw SDO result is returned so that each caller chooses how to report it; the read is
    // subindex 1 of the family's field value object.
    return dmu.SDORead(kRegisterFamilies.of(dmu.Type).fieldValueIndex, 1, data, status);
}

bool ReadFieldValue(CalibrationLink& link, quint16& value)
{
    tCANopenDMU& dmu = link.dmu;
    quint32 data = 0, status = 0;
    const quint8 result = FieldValueTransfer(dmu, data, status);
    // Failures are reported through the prompt and answered with false, not thrown; a value above
    // 65535 is refused rather than cut.
    if (result != 0) {
        link.prompt.error(QStringLiteral("@Fehler beim Lesen des Fieldvalue! ") + dmu.ErrorText(result, data, status));
        return false;
    }
    if (data > 0xFFFF) {
        link.prompt.error(QStringLiteral("@Fehler beim Lesen des Fieldvalue! Der Transmitter meldet %1; ein "
                                         "Fieldvalue geht nur bis 65535.")
                              .arg(data));
        return false;
    }
    value = quint16(data);
    return true;
}

bool ApplyRegisters(CalibrationLink& link)
{
    tCANopenDMU& dmu = link.dmu;
    if (HasIseElectronics(dmu.Type)) {
        // Sensor electronics before 01.10 take their registers only at their own restart.
        if (dmu.Version < QStringLiteral("01.10")) {
            quint32 value = 0, status = 0;
            const quint8 result = dmu.ISEReset(value, status);
            if (result != 0) {
                link.prompt.error(QStringLiteral("@Fehler beim ISE-Reset! ") + dmu.ErrorText(result, value, status));
                return false;
            }
        } else if (const quint32 status = dmu.NMTResetNode(); status != 0) {
            link.prompt.error(QStringLiteral("@Fehler beim ISE-Reset! ") + tCANopenPEAK::CANStatusText(status));
            return false;
        }
    } else if (const quint32 status = dmu.NMTResetNode(); status != 0) {
        link.prompt.error(QStringLiteral("@Fehler beim Reset! ") + tCANopenPEAK::CANStatusText(status));
        return false;
    }
    // The wait runs only after a reset succeeded.
    WaitAfterReset(link, link.applyWaitMs);
    return true;
}

void WaitAfterReset(CalibrationLink& link, double milliseconds)
{
    // One wait that sleeps on the bus: an adapter that only moves on when it is called (the
    // built-in simulator) keeps delivering what the node does meanwhile.
    const auto sleep = [](int micros) { IdleOnBus(DeadlineInMicros(micros)); };
    // Without a waiting callback, one Delay covers the whole time. With one, 250 ms runs as
    // callbacks 250, 150 and 50 with sleeps of 100, 100 and 50 ms, followed by a final 0.
    if (!link.waiting) {
        Delay(&link.prompt, true, milliseconds, sleep);
        return;
    }
    for (double left = milliseconds; left > 0; left -= 100.0) {
        link.waiting(int(std::ceil(left)));
        Delay(&link.prompt, true, std::min(left, 100.0), sleep);
    }
    link.waiting(0);
}

double MapToDigits(double x, double e, double s, double E, double S)
{
    // A range of zero width would divide by zero, so it throws eRange instead.
    if (s == e)
        throw eRange(QString::asprintf("MBA = MBE (%f) ist unzulässig!", s));
    if (S == E)
        throw eRange(QString::asprintf("SignalBA = SignalBE (%f) ist unzulässig!", S));
    // s maps to S and e to E: with s = 0, e = 16 bar, S = 10000 and E = 60000, x = 4 bar gives
    // 10000 + 50000 / 16 * 4 = 22500.
    return S + (E - S) / (e - s) * (x - s);
}

double roundHalfEven(double value)
{
    // The rounding mode is saved and restored, so nearbyint rounds ties to even whatever the
    // caller's mode: 22500.5 gives 22500 and 22501.5 gives 22502.
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    std::fesetround(mode);
    return rounded;
}

double WantedFieldValue(const tCANopenDMU& dmu, double reference, quint8 unitIndex)
{
    const double bar = tCANopenDMU::ToBar(unitIndex, reference);
    // The reference is converted to bar with ToBar; the range start then maps to 10000 digits and
    // the range end to 60000.
    return roundHalfEven(MapToDigits(bar, dmu.RangeEndBar, dmu.RangeStartBar, 60000.0, 10000.0));
}
