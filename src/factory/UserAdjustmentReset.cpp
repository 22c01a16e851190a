#include "factory/UserAdjustmentReset.h"

#include "common/UserPrompt.h"
#include "factory/CalibrationRegisters.h"
#include "transmitter/CANopenDMU.h"
#include "transmitter/DmuFamily.h"

#include <array>
#include <bit>
#include <cmath>

namespace {

const QString kOffsetError = QStringLiteral("@Fehler beim zurücksetzen des Input-Offsets! Adr.:");
const QString kScalingError = QStringLiteral("@Fehler beim zurücksetzen der Scaling-Parameter! Adr.:");

// Where the user adjustment is kept: the EEPROM window, or (K-6*) memory area 2 behind the memory code.
enum class AdjustmentMemory { EepromWindow, MemoryArea };

// Writes `bytes` bytes of `value` from `first` upwards, least significant byte first;
// a failed byte gets its box and the next one follows.
void writeBytes(tCANopenDMU& dmu, UserPrompt& prompt, quint8 first, int bytes, quint32 value, const QString& error,
                AdjustmentMemory memory = AdjustmentMemory::EepromWindow)
{
    for (int i = 0; i < bytes; ++i) {
        const quint8 address = quint8(first + i);
        quint32 status = 0;
        quint8 result = 0;
        if (memory == AdjustmentMemory::MemoryArea) {
            result = dmu.WriteMemoryByte(2, address, status, quint8(value & 0xFF));
        } else {
            quint32 data = value & 0xFF;
            result = dmu.SDOWrite(0x20FF, address, data, status, 0);
        }
        if (result != 0)
            prompt.error(error + QString::number(address));
        value >>= 8;
    }
}

quint32 floatBits(double value) { return std::bit_cast<quint32>(float(value)); }

// Range end or start in bar, rounded, times 100000: the N-A1 scaling value.
void writeNa1Scaling(tCANopenDMU& dmu, UserPrompt& prompt, quint8 first, double bar)
{
    const double product = roundHalfEven(bar) * 100000.0;
    if (!(product >= 0.0 && product <= 4294967295.0)) {
        // A negative range has no unsigned scaling value; nothing wrapped is written.
        prompt.error(kScalingError + QString::number(first));
        return;
    }
    writeBytes(dmu, prompt, first, 4, quint32(product), kScalingError);
}

// One communication parameter carried across the restore of the defaults.
struct Carried {
    quint16 index;
    quint8 sub;
    quint32 mask;
    quint32 fallback;
};

void resetOldNa1(tCANopenDMU& dmu, UserPrompt& prompt)
{
    // In reading order; the mask keeps the width the transmitter takes back.
    std::array<Carried, 9> params = {{{0x100C, 0, 0xFFFF, 0},
                                       {0x100D, 0, 0xFF, 0},
                                       {0x1800, 5, 0xFFFF, 0},
                                       {0x1800, 1, 0xFFF, 0x180},
                                       {0x1800, 2, 0xFF, 1},
                                       {0x1A00, 1, 0xFFFFFFFF, 0x91300120},
                                       {0x1A00, 0, 0xFF, 1},
                                       {0x2310, 0, 0xFF, 7},
                                       {0x1017, 0, 0xFFFF, 0}}};
    std::array<quint32, 9> values{};
    const QString failed = kScalingError + QStringLiteral("0");
    for (size_t i = 0; i < params.size(); ++i) {
        quint32 data = 0, status = 0;
        if (dmu.SDORead(params[i].index, params[i].sub, data, status) == 0) {
            values[i] = data & params[i].mask;
        } else {
            values[i] = params[i].fallback;
            prompt.error(failed);
        }
    }
    quint32 returned = 0, status = 0;
    if (dmu.RestoreDefaultParameters(returned, status) != 0)
        prompt.error(failed);

    auto write = [&](quint16 index, quint8 sub, quint32 value) {
        quint32 data = value, st = 0;
        if (dmu.SDOWrite(index, sub, data, st, 0) != 0)
            prompt.error(failed);
    };
    write(0x100C, 0, values[0]);
    write(0x100D, 0, values[1]);
    write(0x1800, 5, values[2]);
    write(0x1800, 1, values[3] & 0xF80); // the node ID part is added by the transmitter
    write(0x1800, 2, values[4]);
    write(0x1A00, 0, 0);                 // the mapping changes only while it is switched off
    write(0x1A00, 1, values[5]);
    write(0x1A00, 0, values[6]);
    write(0x2310, 0, values[7]);
    write(0x1017, 0, values[8]);

    if (dmu.StoreParameters(returned, status) != 0)
        prompt.error(failed);
}

void resetNa1(tCANopenDMU& dmu, UserPrompt& prompt)
{
    if (dmu.Version > QStringLiteral("01.07")) {
        writeBytes(dmu, prompt, 118, 4, 0, kOffsetError);
        writeNa1Scaling(dmu, prompt, 122, dmu.RangeStartBar);
        writeNa1Scaling(dmu, prompt, 126, dmu.RangeEndBar);
    } else {
        resetOldNa1(dmu, prompt);
    }
}

void resetNa1V1(tCANopenDMU& dmu, UserPrompt& prompt) { writeBytes(dmu, prompt, 81, 2, 0, kOffsetError); }

void resetProfile(tCANopenDMU& dmu, UserPrompt& prompt)
{
    writeBytes(dmu, prompt, 195, 4, 0, kOffsetError);
    writeBytes(dmu, prompt, 187, 4, floatBits(dmu.RangeStartBar), kScalingError);
    writeBytes(dmu, prompt, 191, 4, floatBits(dmu.RangeEndBar), kScalingError);
}

void resetK6(tCANopenDMU& dmu, UserPrompt& prompt)
{
    constexpr auto area = AdjustmentMemory::MemoryArea;
    writeBytes(dmu, prompt, 60, 4, 0, kOffsetError, area);
    writeBytes(dmu, prompt, 64, 4, floatBits(dmu.RangeStart), kScalingError, area);
    writeBytes(dmu, prompt, 68, 4, floatBits(dmu.RangeEnd), kScalingError, area);
}

void resetNothing(tCANopenDMU&, UserPrompt&) {}

using Reset = void (*)(tCANopenDMU&, UserPrompt&);

constexpr FamilyTable<Reset> kResets{
    {DmuFamilyId::NA1, resetNa1},         {DmuFamilyId::NA1V1, resetNa1V1},    {DmuFamilyId::Profile, resetProfile},
    {DmuFamilyId::K6, resetK6},           {DmuFamilyId::MemoryOnly, resetNothing}, {DmuFamilyId::None, resetNothing},
};

} // namespace

void ResetUserAdjustment(tCANopenDMU& dmu, UserPrompt& prompt) { kResets.of(dmu.Type)(dmu, prompt); }
