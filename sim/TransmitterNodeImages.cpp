// Memory layouts and the factory images of each transmitter group.
#include "TransmitterNodePrivate.h"

#include <algorithm>
#include <cstring>

namespace ksim {

using namespace node_internal;

// Both images are zeroed first, so every byte a group builder leaves alone reads 0. The Other
// group writes only byte 0. Byte 255 is cleared after the switch, so no builder can leave it set.
void TransmitterNode::buildImages()
{
    eeprom().fill(0);
    m_second.fill(0);
    switch (m_group) {
    case Group::Older: buildOlderImages(); break;
    case Group::Profile: buildProfileImage(); break;
    case Group::K6: buildK6Images(); break;
    case Group::Other: putLe(eeprom(), 0, 1, 0); break;
    }
    eeprom()[255] = 0x00; // start flag clear: the firmware runs
}

namespace {
struct UnitChoice {
    int code;
    int prefix;
};
// An unknown unit name falls back to the row of "bar", so the images always get a unit code and
// prefix.
UnitChoice unitChoice(const std::string& name)
{
    const UnitRow* row = unitByName(name);
    if (!row)
        row = unitByName("bar");
    return {row->code, row->prefix};
}

// Calibration and manufacturing dates every factory-fresh node carries.
constexpr int kLastCalYear = 2024, kLastCalMonth = 3, kLastCalDay = 15;
constexpr int kNextCalYear = 2025, kNextCalMonth = 3, kNextCalDay = 15;
constexpr int kFactoryMfgMonth = 5, kFactoryMfgYear = 19, kFactoryMfgDay = 12;
} // namespace

// The factory block (the F fields) and the user block are filled with the same values, so both
// start out alike. The second image takes the sensor range and identity as scaled integers.
void TransmitterNode::buildOlderImages()
{
    using namespace na1;
    auto& e = eeprom();
    const KindRow& row = kindRow(m_kind);
    // A nonzero product code from the configuration wins over the kind's own code; 0 means none.
    const uint32_t product = m_config.productCode ? m_config.productCode : row.productCode;
    e[kCount] = 0x81;
    // factory defaults
    putLe(e, kGuardF, 2, 0);
    e[kLtfF] = 0;
    e[kVariant] = 0;
    e[kDipBitrateF] = uint8_t(m_bitrate);
    e[kBitrateF] = uint8_t(m_bitrate);
    e[kNodeF] = uint8_t(m_nodeId);
    putLe(e, kEventF, 2, 1000);
    putText(e, kHwVersion, "HW02");
    putLe(e, kProduct, 4, product);
    putLe(e, kSerial, 4, m_config.serialNumber);
    putLe(e, kCobF, 2, 0x180);
    e[kTransF] = 254;
    putLe(e, kMapIndexF, 2, 0x9130);
    e[kMapSubF] = 1;
    e[kMapLenF] = 0x20;
    e[kMapCountF] = 1;
    putText(e, kName, row.deviceName);
    // user set
    putLe(e, kGuard, 2, 0);
    e[kLtf] = 0;
    putLe(e, kCob, 2, 0x180);
    e[kTrans] = 254;
    e[kDipBitrate] = uint8_t(m_bitrate);
    e[kBitrate] = uint8_t(m_bitrate);
    e[kNode] = uint8_t(m_nodeId);
    e[kFilterType] = 0;
    e[kNextMonth] = kNextCalMonth;
    putLe(e, kNextYear, 2, kNextCalYear);
    e[kLastMonth] = kLastCalMonth;
    putLe(e, kLastYear, 2, kLastCalYear);
    putLe(e, kEvent, 2, 1000);
    putLe(e, kOverPressure, 2, 12);
    putLe(e, kUnderPressure, 2, 3);
    putLe(e, kOverTemp, 2, 0);
    putLe(e, kUnderTemp, 2, 1);
    putLe(e, kMapIndex, 2, 0x9130);
    e[kMapSub] = 1;
    e[kMapLen] = 0x20;
    e[kMapCount] = 1;
    putLe(e, kHeartbeat, 2, 0);
    putLe(e, kFilterConst, 4, floatBits(10.0));
    e[kMfrByte] = 7;
    putLe(e, kVendor, 4, row.vendor);

    // ISE EEPROM: sensor data and the calibration registers
    auto& s = m_second;
    const UnitChoice unit = unitChoice(m_config.unit);
    // Decimals are clamped to 0..9 to keep the power of ten small. For example, a range end of
    // 16.0 with 2 decimals is stored as 1600; a negative range start is stored in two's
    // complement.
    const int decimals = std::clamp(m_config.decimals, 0, 9);
    const double sc = std::pow(10.0, decimals);
    s[0] = 0x81;
    // kZs and kFs are written high byte first, unlike the little-endian putLe fields around them.
    s[kZs] = uint8_t(20000 >> 8);
    s[kZs + 1] = uint8_t(20000 & 0xFF);
    s[kFs] = uint8_t(30000 >> 8);
    s[kFs + 1] = uint8_t(30000 & 0xFF);
    s[kUnitCode] = uint8_t(unit.code);
    s[kUnitPrefix] = uint8_t(unit.prefix);
    s[kDecimals] = uint8_t(decimals);
    putLe(s, kRangeStart, 4, uint32_t(roundToInt(m_config.rangeStart * sc)));
    putLe(s, kRangeEnd, 4, uint32_t(roundToInt(m_config.rangeEnd * sc)));
    s[kMfgFirst] = kFactoryMfgMonth;
    s[kMfgSecond] = kFactoryMfgYear;
    // 10 + serial % 90 always has two digits, so head is exactly four characters. For example,
    // serial 12345 gives 12345 % 90 = 15, so the head is "KH25".
    const std::string head = "KH" + std::to_string(10 + m_config.serialNumber % 90);
    for (int i = 0; i < 4; ++i)
        s[kHead + i] = uint8_t(head[i]);

    // the neutral user adjustment, in the form the firmware version keeps it
    takeConfiguredMeasurement(unit.code, unit.prefix, decimals);
    putLe(e, kEndScaling2F, 4, uint32_t(roundToInt(m_rangeEnd / unitFactor() * 100000.0)));
    neutralUserAdjustment();
}

void TransmitterNode::buildProfileImage()
{
    using namespace prof;
    auto& b = eeprom();
    const KindRow& row = kindRow(m_kind);
    const uint32_t product = m_config.productCode ? m_config.productCode : row.productCode;
    const UnitChoice unit = unitChoice(m_config.unit);
    const int decimals = std::clamp(m_config.decimals, 0, 9);
    // With ostel, transmission type 253 is written in place of 254, in both the factory and the
    // user field.
    const uint8_t trans = m_config.ostel ? 253 : 254;
    // Byte 0 lies in block 0 of the checksums below, so it is set before they are computed.
    b[0] = 0xFF;
    b[kVariant] = m_config.ostel ? 0xFD : 0x00;
    putText(b, kName, row.deviceName);
    putText(b, kHwVersion, "HW02");
    putLe(b, kGuardF, 2, 0);
    b[kLtfF] = 0;
    putLe(b, kHeartbeatF, 2, 0);
    putLe(b, kVendor, 4, row.vendor);
    putLe(b, kProduct, 4, product);
    putLe(b, kSerial, 4, m_config.serialNumber);
    putLe(b, kCobF, 2, 0x180);
    b[kTransF] = trans;
    putLe(b, kEventF, 2, 100);
    putLe(b, kMapF, 4, 0x61300120);
    b[kFilterF] = 0;
    b[kUnitF] = uint8_t(unit.code);
    b[43] = 1; // pressure transmitter
    b[44] = 10; // measuring rate
    b[kAutoOpF] = 0;
    b[kDecimalsF] = uint8_t(decimals);
    b[47] = 1;
    b[64] = 0;
    putLe(b, kKa, 4, floatBits(4000.0));
    putLe(b, kKb, 4, floatBits(15.0));
    putLe(b, kRangeStart, 4, floatBits(m_config.rangeStart));
    putLe(b, kRangeEnd, 4, floatBits(m_config.rangeEnd));
    b[kMfgDay] = kFactoryMfgDay;
    b[kMfgMonth] = kFactoryMfgMonth;
    b[kMfgYear] = kFactoryMfgYear;
    b[kCalDay] = kLastCalDay;
    b[kCalMonth] = kLastCalMonth;
    b[kCalYear] = kLastCalYear - 2000;
    // block checksums of 0x00..0x6F, kept at 0x7F down to 0x79
    for (int k = 0; k < 7; ++k) {
        unsigned sum = 0;
        for (int i = 0; i < 16; ++i)
            sum += b[16 * k + i];
        b[0x7F - k] = uint8_t(0xFF - (sum % 256));
    }
    b[kNode] = uint8_t(m_nodeId);
    b[kBitrate] = uint8_t(m_bitrate);
    putLe(b, kGuard, 2, 0);
    b[kLtf] = 0;
    putLe(b, kHeartbeat, 2, 0);
    putLe(b, kCob, 2, 0x180);
    b[kTrans] = trans;
    putLe(b, kEvent, 2, 100);
    putLe(b, kMap, 4, 0x61300120);
    b[kFilter] = 0;
    b[kUnit] = uint8_t(unit.code);
    b[kMapCount] = 1;
    b[kDecimals] = uint8_t(decimals);
    b[161] = 10;
    b[kAutoOp] = 0;
    putLe(b, kSyncCob, 2, 0x80);
    b[kMfrByte] = 7;
    b[kUnitPrefix] = uint8_t(unit.prefix);
    if (m_config.ostel)
        b[0x8A] = 0xFD; // the user transmission type, remote request only
    takeConfiguredMeasurement(unit.code, unit.prefix, decimals);
    neutralUserAdjustment();
}

void TransmitterNode::buildK6Images()
{
    using namespace k6;
    auto& e = eeprom();
    // The K-6X group splits its data: the EEPROM holds communication settings and limits, and f
    // holds identity, unit, range and sensor head.
    auto& f = m_second;
    const KindRow& row = kindRow(m_kind);
    const uint32_t product = m_config.productCode ? m_config.productCode : row.productCode;
    const UnitChoice unit = unitChoice(m_config.unit);
    const int decimals = std::clamp(m_config.decimals, 0, 9);
    e[0] = 0xFF;
    e[kLastDay] = kLastCalDay;
    e[kLastMonth] = kLastCalMonth;
    // Years are kept as one byte counted from 2000.
    e[kLastYear] = kLastCalYear - 2000;
    e[kNextDay] = kNextCalDay;
    e[kNextMonth] = kNextCalMonth;
    e[kNextYear] = kNextCalYear - 2000;
    e[kOverPressure] = 12;
    e[kUnderTemp] = 1;
    e[kOverTemp] = 3;
    e[kNode] = uint8_t(m_nodeId);
    e[kBitrate] = uint8_t(m_bitrate);
    putLe(e, kGuard, 2, 0);
    e[kLtf] = 0;
    putLe(e, kHeartbeat, 2, 0);
    putLe(e, kCob, 2, 0x180);
    e[kTrans] = 254;
    putLe(e, kEvent, 2, 100);
    e[kAutoOp] = 0;
    e[kFilterType] = 0;
    e[kMapCount] = 1;
    putLe(e, kMap, 4, 0x61300120);
    e[kMfrByte] = 7;
    putLe(e, kFilterConst, 4, floatBits(10.0));

    f[0] = 0xFF;
    putLe(f, kVendor, 4, row.vendor);
    putLe(f, kProduct, 4, product);
    putLe(f, kSerial, 4, m_config.serialNumber);
    putText(f, kName, row.deviceName);
    f[kUnitCode] = uint8_t(unit.code);
    f[kUnitPrefix] = uint8_t(unit.prefix);
    f[kDecimals] = uint8_t(decimals);
    putLe(f, kRangeStart, 4, floatBits(m_config.rangeStart));
    putLe(f, kRangeEnd, 4, floatBits(m_config.rangeEnd));
    // Both values fit in int16, and here they are stored low byte first.
    putLe(f, kZs, 2, uint32_t(uint16_t(int16_t(20000))));
    putLe(f, kFs, 2, uint32_t(uint16_t(int16_t(30000))));
    // The head is 'K', then the four serial bytes at kHeadNumber, then 'A'.
    f[kHeadFirst] = 'K';
    putLe(f, kHeadNumber, 4, m_config.serialNumber);
    f[kHeadLast] = 'A';
    f[kMfgYear] = kFactoryMfgYear;
    takeConfiguredMeasurement(unit.code, unit.prefix, decimals);
    neutralUserAdjustment();
}

// The runtime unit, decimals and range are copied from the configuration so that they match what
// the builders just wrote. Every builder calls this before neutralUserAdjustment.
void TransmitterNode::takeConfiguredMeasurement(int unitCode, int unitPrefix, int decimals)
{
    m_unitCodeByte = unitCode;
    m_unitPrefix = unitPrefix;
    m_decimals = decimals;
    m_rangeStart = m_config.rangeStart;
    m_rangeEnd = m_config.rangeEnd;
}

// No offset, and the two scaling points on the range ends.
void TransmitterNode::neutralUserAdjustment()
{
    // It reads m_rangeStart and m_rangeEnd, so takeConfiguredMeasurement must have run first.
    m_params.offset = 0;
    m_params.pv1 = m_rangeStart;
    m_params.pv2 = m_rangeEnd;
    writeUserAdjustment();
}

// Only the Older and K6 groups have a second image; Profile and Other get nullptr, even though
// m_second exists for them.
std::array<uint8_t, 256>* TransmitterNode::secondImage()
{
    return (m_group == Group::Older || m_group == Group::K6) ? &m_second : nullptr;
}

const std::array<uint8_t, 256>* TransmitterNode::secondImage() const
{
    return (m_group == Group::Older || m_group == Group::K6) ? &m_second : nullptr;
}

bool TransmitterNode::versionAtLeast(const char* minimum) const
{
    // This is a plain string comparison, character by character, so both versions must use the
    // same zero-padded form. For example, "02.10" >= "02.00" holds because '1' > '0' at the fourth
    // character.
    return m_config.version >= std::string(minimum);
}

} // namespace ksim
