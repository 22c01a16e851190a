#include "TransmitterNode.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace ksim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint64_t kStoreMicros = 400000; // EEPROM write time of a store or restore

uint32_t fourChars(const std::string& text)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4 && i < text.size(); ++i)
        v |= uint32_t(uint8_t(text[i])) << (8 * i);
    return v;
}

constexpr uint32_t kSave = 0x65766173; // "save"
constexpr uint32_t kLoad = 0x64616F6C; // "load"
constexpr uint32_t kZero = 0x6F72657A; // "zero"

uint32_t floatBits(double v)
{
    return std::bit_cast<uint32_t>(float(v));
}

double bitsFloat(uint32_t v)
{
    return double(std::bit_cast<float>(v));
}

template <size_t N>
uint32_t getLe(const std::array<uint8_t, N>& img, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= uint32_t(img[at + i]) << (8 * i);
    return v;
}

template <size_t N>
void putLe(std::array<uint8_t, N>& img, size_t at, int bytes, uint32_t v)
{
    for (int i = 0; i < bytes; ++i)
        img[at + i] = uint8_t(v >> (8 * i));
}

template <size_t N>
void putText(std::array<uint8_t, N>& img, size_t at, const std::string& text)
{
    for (size_t i = 0; i < 4; ++i)
        img[at + i] = i < text.size() ? uint8_t(text[i]) : 0;
}

int32_t roundToInt(double v)
{
    const double r = std::nearbyint(v);
    if (!(r >= -2147483648.0))
        return INT32_MIN;
    if (r > 2147483647.0)
        return INT32_MAX;
    return int32_t(r);
}

// Pressure units of CiA 303-2: code byte (byte 2 of the unit object), prefix byte, factor per bar.
struct UnitRow {
    const char* name;
    uint8_t code;
    uint8_t prefix;
    bool pressure;
    double factor;
};
constexpr UnitRow kUnits[] = {
    {"Pa", 0x22, 0, true, 100000.0},  {"bar", 0x4E, 0, true, 1.0},    {"at", 0xA1, 0, true, 1.01972},
    {"mmH2O", 0xA2, 0, true, 10197.2}, {"mHg", 0xA3, 0, true, 750064.0}, {"atm", 0xA4, 0, true, 0.986923},
    {"psi", 0xAB, 0, true, 14.50377},
    // force and mass units take the factor of the pressure unit with the same index, as the program does
    {"kg", 0x02, 0, false, 100000.0}, {"N", 0x21, 0, false, 1.0}, {"t", 0x4C, 0, false, 1.01972},
    {"kN", 0x21, 0x03, false, 10197.2},
};

const UnitRow* unitByName(const std::string& name)
{
    for (const auto& row : kUnits)
        if (name == row.name)
            return &row;
    return nullptr;
}

const UnitRow* unitByCode(int code, int prefix)
{
    for (const auto& row : kUnits)
        if (row.code == code && row.prefix == prefix)
            return &row;
    return nullptr;
}

// --- N-A1 / N-A1 V1 EEPROM (0x20FF), indexed by subindex as the structure table ---
namespace na1 {
constexpr int kCount = 0, kGuardF = 1, kLtfF = 3, kVariant = 4, kDipBitrateF = 7, kBitrateF = 8, kNodeF = 9,
              kEventF = 11, kHwVersion = 15, kProduct = 24, kSerial = 32, kCobF = 36, kTransF = 38,
              kMapIndexF = 39, kMapSubF = 41, kMapLenF = 42, kMapCountF = 43, kName = 44, kEndScaling2F = 57,
              kGuard = 61, kLtf = 63, kCob = 64, kTrans = 66, kDipBitrate = 67, kBitrate = 68, kNode = 69,
              kFilterType = 70, kNextMonth = 71, kNextYear = 72, kLastMonth = 74, kLastYear = 75, kEvent = 79,
              kOffset16 = 81, kSpanStart16 = 83, kSpanEnd16 = 85, kOverPressure = 87, kUnderPressure = 89,
              kOverTemp = 91, kUnderTemp = 93, kMapIndex = 95, kMapSub = 97, kMapLen = 98, kMapCount = 99,
              kHeartbeat = 100, kFilterConst = 102, kOffset2 = 118, kStartScaling2 = 122, kEndScaling2 = 126,
              kMfrByte = 0xA0, kVendor = 0xA4;
// ISE EEPROM (0x20FE), indexed by subindex
constexpr int kZs = 13, kFs = 15, kUnitCode = 20, kUnitPrefix = 21, kDecimals = 22, kRangeStart = 24,
              kRangeEnd = 28, kMfgFirst = 60, kMfgSecond = 61, kHead = 72;
} // namespace na1

// --- profile group EEPROM (0x20FF), the EEPROM 2 layout ---
namespace prof {
constexpr int kVariant = 1, kName = 3, kHwVersion = 7, kGuardF = 11, kLtfF = 13, kHeartbeatF = 14, kVendor = 16,
              kProduct = 20, kSerial = 24, kCobF = 28, kTransF = 30, kEventF = 31, kMapF = 33, kFilterF = 41,
              kUnitF = 42, kAutoOpF = 45, kDecimalsF = 46, kKa = 65, kKb = 69, kRangeStart = 81, kRangeEnd = 85,
              kMfgDay = 97, kMfgMonth = 98, kMfgYear = 99, kCalDay = 100, kCalMonth = 101, kCalYear = 102,
              kChecksums = 121, kNode = 129, kBitrate = 130, kGuard = 131, kLtf = 133, kHeartbeat = 134,
              kCob = 136, kTrans = 138, kEvent = 139, kMap = 141, kFilter = 157, kUnit = 158, kMapCount = 159,
              kDecimals = 160, kAutoOp = 162, kSyncCob = 163, kPv1 = 187, kPv2 = 191, kOffset = 195,
              kMfrByte = 200, kUnitPrefix = 201;
} // namespace prof

// --- K-6X EEPROM (0x20FF, memory area 2) and flash (0x20FE, memory area 3) ---
namespace k6 {
constexpr int kLastDay = 10, kLastMonth = 11, kLastYear = 12, kNextDay = 13, kNextMonth = 14, kNextYear = 15,
              kOverPressure = 20, kUnderTemp = 25, kOverTemp = 30, kNode = 40, kBitrate = 41, kGuard = 42,
              kLtf = 44, kHeartbeat = 45, kCob = 47, kTrans = 49, kEvent = 50, kAutoOp = 52, kFilterType = 53,
              kMapCount = 54, kMap = 55, kMfrByte = 59, kOffset = 60, kPv1 = 64, kPv2 = 68, kFilterConst = 72;
// flash
constexpr int kVendor = 0x10, kProduct = 0x14, kSerial = 0x18, kName = 0x1C, kUnitCode = 0x20, kUnitPrefix = 0x21,
              kDecimals = 0x22, kRangeStart = 0x24, kRangeEnd = 0x28, kZs = 118, kFs = 120, kHeadFirst = 133,
              kHeadNumber = 134, kHeadLast = 138, kMfgYear = 140;
} // namespace k6

// Where the profile group and K-6X keep their communication parameters in the EEPROM.
struct CommLayout {
    int guard, ltf, heartbeat, cob, trans, event, map, mapCount, node, bitrate;
};
constexpr CommLayout kProfileComm{prof::kGuard, prof::kLtf,     prof::kHeartbeat, prof::kCob,  prof::kTrans,
                                  prof::kEvent, prof::kMap,     prof::kMapCount,  prof::kNode, prof::kBitrate};
constexpr CommLayout kK6Comm{k6::kGuard, k6::kLtf, k6::kHeartbeat, k6::kCob,  k6::kTrans,
                             k6::kEvent, k6::kMap, k6::kMapCount,  k6::kNode, k6::kBitrate};

template <typename Params>
void storeCommunication(std::array<uint8_t, 256>& e, const CommLayout& l, const Params& p)
{
    putLe(e, l.guard, 2, p.guardTime);
    e[l.ltf] = p.lifeTimeFactor;
    putLe(e, l.heartbeat, 2, p.heartbeat);
    putLe(e, l.cob, 2, p.tpdoCob & 0x7FF);
    e[l.trans] = p.transmissionType;
    putLe(e, l.event, 2, p.eventTimer);
    putLe(e, l.map, 4, p.map1);
    e[l.mapCount] = p.mapCount;
}

struct KindRow {
    NodeKind kind;
    const char* name;
    const char* deviceName; // empty: the object does not exist
    uint32_t vendor;
    uint32_t productCode;
};
constexpr KindRow kKinds[] = {
    {NodeKind::NA1X, "NA1X", "NA1X", 0x47, 1001},      {NodeKind::NA1XV1, "NA1XV1", "", 0x47, 1000},
    {NodeKind::NA2X, "NA2X", "NA2X", 0x47, 1002},      {NodeKind::K5110, "5110", "5110", 0x164, 5110},
    {NodeKind::K5120, "5120", "5120", 0x164, 5120},    {NodeKind::RTX1, "RTX1", "RTX1", 0x47, 1100},
    {NodeKind::K5140, "5140", "5140", 0x164, 5140},    {NodeKind::K6X, "K-6X", "K-6X", 0x47, 6000},
    {NodeKind::Foreign, "foreign", "FM20", 0xABCD, 77}, {NodeKind::J1939, "5140/J1939", "", 0x164, 5140},
};

const KindRow& kindRow(NodeKind kind)
{
    for (const auto& row : kKinds)
        if (row.kind == kind)
            return row;
    return kKinds[0];
}

} // namespace

std::optional<NodeKind> nodeKindFromName(const std::string& name)
{
    for (const auto& row : kKinds)
        if (name == row.name)
            return row.kind;
    if (name == "K-6*" || name == "K6X")
        return NodeKind::K6X;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// construction and factory images

TransmitterNode::TransmitterNode(const TransmitterConfig& config)
    : m_config(config), m_kind(nodeKindFromName(config.kind).value_or(NodeKind::K5120)),
      m_epoch(std::chrono::steady_clock::now())
{
    switch (m_kind) {
    case NodeKind::NA1X:
    case NodeKind::NA1XV1: m_group = Group::Older; break;
    case NodeKind::NA2X:
    case NodeKind::K5110:
    case NodeKind::K5120:
    case NodeKind::RTX1:
    case NodeKind::K5140: m_group = Group::Profile; break;
    case NodeKind::K6X: m_group = Group::K6; break;
    default: m_group = Group::Other; break;
    }
    m_nodeId = std::clamp(config.nodeId, 1, 127);
    m_bitrate = std::clamp(config.bitrateIndex, 0, 7);
    buildImages();
    boot(nullptr, false);
    // The sensor is a little off until a factory calibration: 10150 at range start, 59700 at range end.
    setSensorError(150.0, -300.0);
    if (config.source == "constant")
        m_applied = config.sourceValue;
}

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

void TransmitterNode::buildOlderImages()
{
    using namespace na1;
    auto& e = eeprom();
    const KindRow& row = kindRow(m_kind);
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
    const int decimals = std::clamp(m_config.decimals, 0, 9);
    const double sc = std::pow(10.0, decimals);
    s[0] = 0x81;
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
    const uint8_t trans = m_config.ostel ? 253 : 254;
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
    auto& f = m_second;
    const KindRow& row = kindRow(m_kind);
    const uint32_t product = m_config.productCode ? m_config.productCode : row.productCode;
    const UnitChoice unit = unitChoice(m_config.unit);
    const int decimals = std::clamp(m_config.decimals, 0, 9);
    e[0] = 0xFF;
    e[kLastDay] = kLastCalDay;
    e[kLastMonth] = kLastCalMonth;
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
    putLe(f, kZs, 2, uint32_t(uint16_t(int16_t(20000))));
    putLe(f, kFs, 2, uint32_t(uint16_t(int16_t(30000))));
    f[kHeadFirst] = 'K';
    putLe(f, kHeadNumber, 4, m_config.serialNumber);
    f[kHeadLast] = 'A';
    f[kMfgYear] = kFactoryMfgYear;
    takeConfiguredMeasurement(unit.code, unit.prefix, decimals);
    neutralUserAdjustment();
}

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
    m_params.offset = 0;
    m_params.pv1 = m_rangeStart;
    m_params.pv2 = m_rangeEnd;
    writeUserAdjustment();
}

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
    return m_config.version >= std::string(minimum);
}

// ---------------------------------------------------------------------------
// parameter sets

void TransmitterNode::loadCommunication()
{
    const auto& e = eeprom();
    int node = m_nodeId, bitrate = m_bitrate;
    switch (m_group) {
    case Group::Older: {
        using namespace na1;
        m_params.guardTime = uint16_t(getLe(e, kGuard, 2));
        m_params.lifeTimeFactor = e[kLtf];
        m_params.tpdoCob = getLe(e, kCob, 2) & 0x780;
        m_params.transmissionType = e[kTrans];
        m_params.eventTimer = uint16_t(getLe(e, kEvent, 2));
        m_params.mapCount = e[kMapCount];
        m_params.map1 = (getLe(e, kMapIndex, 2) << 16) | (uint32_t(e[kMapSub]) << 8) | e[kMapLen];
        m_params.heartbeat = uint16_t(getLe(e, kHeartbeat, 2));
        node = e[kNode];
        bitrate = e[kBitrate];
        break;
    }
    case Group::Profile:
    case Group::K6: {
        const CommLayout& l = m_group == Group::K6 ? kK6Comm : kProfileComm;
        m_params.guardTime = uint16_t(getLe(e, l.guard, 2));
        m_params.lifeTimeFactor = e[l.ltf];
        m_params.heartbeat = uint16_t(getLe(e, l.heartbeat, 2));
        m_params.tpdoCob = getLe(e, l.cob, 2) & 0x780;
        m_params.transmissionType = e[l.trans];
        m_params.eventTimer = uint16_t(getLe(e, l.event, 2));
        m_params.map1 = getLe(e, l.map, 4);
        m_params.mapCount = e[l.mapCount];
        node = e[l.node];
        bitrate = e[l.bitrate];
        break;
    }
    case Group::Other: break;
    }
    // A stored value out of range (an EEPROM filled with 0xFF) leaves the node where it was.
    if (node >= 1 && node <= 127)
        m_nodeId = node;
    if (bitrate >= 0 && bitrate <= 7)
        m_bitrate = bitrate;
}

void TransmitterNode::loadApplication()
{
    const auto& e = eeprom();
    const auto& s = m_second;
    switch (m_group) {
    case Group::Older:
        m_unitCodeByte = s[na1::kUnitCode];
        m_unitPrefix = s[na1::kUnitPrefix];
        m_decimals = std::min<int>(s[na1::kDecimals], 9);
        m_rangeStart = int32_t(getLe(s, na1::kRangeStart, 4)) / scale();
        m_rangeEnd = int32_t(getLe(s, na1::kRangeEnd, 4)) / scale();
        m_params.filterType = e[na1::kFilterType];
        m_params.filterConstant = float(bitsFloat(getLe(e, na1::kFilterConst, 4)));
        m_params.manufacturerByte = e[na1::kMfrByte];
        if (m_kind == NodeKind::NA1X && m_config.version > "01.07") {
            const double f = unitFactor() / 100000.0;
            m_params.offset = int32_t(getLe(e, na1::kOffset2, 4)) * f;
            m_params.pv1 = int32_t(getLe(e, na1::kStartScaling2, 4)) * f;
            m_params.pv2 = int32_t(getLe(e, na1::kEndScaling2, 4)) * f;
        } else {
            m_params.offset = int16_t(getLe(e, na1::kOffset16, 2)) / scale();
            m_params.pv1 = int16_t(getLe(e, na1::kSpanStart16, 2)) / scale();
            m_params.pv2 = int16_t(getLe(e, na1::kSpanEnd16, 2)) / scale();
        }
        break;
    case Group::Profile: {
        m_unitCodeByte = e[prof::kUnit];
        m_unitPrefix = e[prof::kUnitPrefix];
        m_decimals = std::min<int>(e[prof::kDecimals], 9);
        m_rangeStart = bitsFloat(getLe(e, prof::kRangeStart, 4));
        m_rangeEnd = bitsFloat(getLe(e, prof::kRangeEnd, 4));
        m_params.filterType = e[prof::kFilter];
        m_params.autoOperational = e[prof::kAutoOp];
        m_params.manufacturerByte = e[prof::kMfrByte];
        const double f = unitFactor();
        m_params.pv1 = bitsFloat(getLe(e, prof::kPv1, 4)) * f;
        m_params.pv2 = bitsFloat(getLe(e, prof::kPv2, 4)) * f;
        m_params.offset = bitsFloat(getLe(e, prof::kOffset, 4)) * f;
        break;
    }
    case Group::K6:
        m_unitCodeByte = s[k6::kUnitCode];
        m_unitPrefix = s[k6::kUnitPrefix];
        m_decimals = std::min<int>(s[k6::kDecimals], 9);
        m_rangeStart = bitsFloat(getLe(s, k6::kRangeStart, 4));
        m_rangeEnd = bitsFloat(getLe(s, k6::kRangeEnd, 4));
        m_params.filterType = e[k6::kFilterType];
        m_params.filterConstant = float(bitsFloat(getLe(e, k6::kFilterConst, 4)));
        m_params.autoOperational = e[k6::kAutoOp];
        m_params.manufacturerByte = e[k6::kMfrByte];
        m_params.offset = bitsFloat(getLe(e, k6::kOffset, 4));
        m_params.pv1 = bitsFloat(getLe(e, k6::kPv1, 4));
        m_params.pv2 = bitsFloat(getLe(e, k6::kPv2, 4));
        break;
    case Group::Other: break;
    }
    for (double* v : {&m_params.offset, &m_params.pv1, &m_params.pv2, &m_rangeStart, &m_rangeEnd})
        if (!std::isfinite(*v))
            *v = 0.0;
    m_taught1.reset();
}

void TransmitterNode::loadRegisters()
{
    switch (m_group) {
    case Group::Older:
        m_zs = m_second[na1::kZs] * 256 + m_second[na1::kZs + 1];
        m_fs = m_second[na1::kFs] * 256 + m_second[na1::kFs + 1];
        break;
    case Group::K6:
        m_zs = int16_t(getLe(m_second, k6::kZs, 2));
        m_fs = int16_t(getLe(m_second, k6::kFs, 2));
        break;
    case Group::Profile:
        m_ka = bitsFloat(getLe(eeprom(), prof::kKa, 4));
        m_kb = bitsFloat(getLe(eeprom(), prof::kKb, 4));
        if (!std::isfinite(m_ka))
            m_ka = 0;
        if (!std::isfinite(m_kb))
            m_kb = 0;
        break;
    case Group::Other: break;
    }
}

void TransmitterNode::writeUserAdjustment()
{
    auto& e = eeprom();
    switch (m_group) {
    case Group::Older:
        if (m_kind == NodeKind::NA1X && m_config.version > "01.07") {
            const double f = 100000.0 / unitFactor();
            putLe(e, na1::kOffset2, 4, uint32_t(roundToInt(m_params.offset * f)));
            putLe(e, na1::kStartScaling2, 4, uint32_t(roundToInt(m_params.pv1 * f)));
            putLe(e, na1::kEndScaling2, 4, uint32_t(roundToInt(m_params.pv2 * f)));
        } else {
            auto s16 = [this](double v) {
                return uint32_t(uint16_t(int16_t(std::clamp(roundToInt(v * scale()), -32768, 32767))));
            };
            putLe(e, na1::kOffset16, 2, s16(m_params.offset));
            putLe(e, na1::kSpanStart16, 2, s16(m_params.pv1));
            putLe(e, na1::kSpanEnd16, 2, s16(m_params.pv2));
        }
        break;
    case Group::Profile: {
        const double f = unitFactor();
        putLe(e, prof::kPv1, 4, floatBits(m_params.pv1 / f));
        putLe(e, prof::kPv2, 4, floatBits(m_params.pv2 / f));
        putLe(e, prof::kOffset, 4, floatBits(m_params.offset / f));
        break;
    }
    case Group::K6:
        putLe(e, k6::kOffset, 4, floatBits(m_params.offset));
        putLe(e, k6::kPv1, 4, floatBits(m_params.pv1));
        putLe(e, k6::kPv2, 4, floatBits(m_params.pv2));
        break;
    case Group::Other: break;
    }
}

void TransmitterNode::storeParameters()
{
    auto& e = eeprom();
    const Params& p = m_params;
    switch (m_group) {
    case Group::Older:
        putLe(e, na1::kGuard, 2, p.guardTime);
        e[na1::kLtf] = p.lifeTimeFactor;
        putLe(e, na1::kCob, 2, p.tpdoCob & 0x7FF);
        e[na1::kTrans] = p.transmissionType;
        putLe(e, na1::kEvent, 2, p.eventTimer);
        e[na1::kMapCount] = p.mapCount;
        putLe(e, na1::kMapIndex, 2, p.map1 >> 16);
        e[na1::kMapSub] = uint8_t(p.map1 >> 8);
        e[na1::kMapLen] = uint8_t(p.map1);
        putLe(e, na1::kHeartbeat, 2, p.heartbeat);
        e[na1::kFilterType] = p.filterType;
        putLe(e, na1::kFilterConst, 4, std::bit_cast<uint32_t>(p.filterConstant));
        e[na1::kMfrByte] = p.manufacturerByte;
        break;
    case Group::Profile:
        storeCommunication(e, kProfileComm, p);
        e[prof::kFilter] = p.filterType;
        e[prof::kAutoOp] = p.autoOperational;
        e[prof::kMfrByte] = p.manufacturerByte;
        break;
    case Group::K6:
        storeCommunication(e, kK6Comm, p);
        e[k6::kFilterType] = p.filterType;
        putLe(e, k6::kFilterConst, 4, std::bit_cast<uint32_t>(p.filterConstant));
        e[k6::kAutoOp] = p.autoOperational;
        e[k6::kMfrByte] = p.manufacturerByte;
        break;
    case Group::Other: break;
    }
    writeUserAdjustment();
    persisted();
}

void TransmitterNode::restoreDefaults()
{
    // The defaults are loaded at once and kept, so that a "save" that follows
    // (as the user adjustment reset does) cannot bring the old values back.
    const auto& e = eeprom();
    Params p = m_params;
    switch (m_group) {
    case Group::Older:
        p.guardTime = uint16_t(getLe(e, na1::kGuardF, 2));
        p.lifeTimeFactor = e[na1::kLtfF];
        p.tpdoCob = getLe(e, na1::kCobF, 2) & 0x780;
        p.transmissionType = e[na1::kTransF];
        p.eventTimer = uint16_t(getLe(e, na1::kEventF, 2));
        p.mapCount = e[na1::kMapCountF];
        p.map1 = (getLe(e, na1::kMapIndexF, 2) << 16) | (uint32_t(e[na1::kMapSubF]) << 8) | e[na1::kMapLenF];
        p.heartbeat = 0;
        p.filterType = 0;
        p.filterConstant = 10.0f;
        break;
    case Group::Profile:
        p.guardTime = uint16_t(getLe(e, prof::kGuardF, 2));
        p.lifeTimeFactor = e[prof::kLtfF];
        p.heartbeat = uint16_t(getLe(e, prof::kHeartbeatF, 2));
        p.tpdoCob = getLe(e, prof::kCobF, 2) & 0x780;
        p.transmissionType = e[prof::kTransF];
        p.eventTimer = uint16_t(getLe(e, prof::kEventF, 2));
        p.map1 = getLe(e, prof::kMapF, 4);
        p.mapCount = 1;
        p.filterType = e[prof::kFilterF];
        p.autoOperational = e[prof::kAutoOpF];
        break;
    case Group::K6:
        p = Params{};
        break;
    case Group::Other: break;
    }
    p.manufacturerByte = 7;
    p.offset = 0.0;
    p.pv1 = m_rangeStart;
    p.pv2 = m_rangeEnd;
    m_params = p;
    m_taught1.reset();
    storeParameters();
}

void TransmitterNode::boot(SimBus* bus, bool sendBootUp, bool loadSensorRegisters)
{
    m_booting = false;
    m_access = Access::None;
    m_lssConfiguration = false;
    m_lssStep = 0;
    m_j1939Step = 0;
    loadCommunication();
    loadApplication();
    if (loadSensorRegisters)
        loadRegisters();
    m_firmwareVersion = m_boot.firmwareVersion().value_or(m_config.version);
    if (m_boot.startFlagSet() && m_group != Group::Other) {
        m_inBootloader = true;
        m_state = NmtState::Initialising;
        return;
    }
    m_inBootloader = false;
    const bool autoOp = (m_group == Group::Profile || m_group == Group::K6) && m_params.autoOperational;
    m_state = autoOp ? NmtState::Operational : NmtState::PreOperational;
    if (bus && sendBootUp && m_kind != NodeKind::J1939)
        bus->send(this, CanFrame::make(0x700u + uint32_t(m_nodeId), {0x00}), 0);
}

void TransmitterNode::scheduleBoot(SimBus& bus, Reset reset)
{
    m_booting = true;
    const uint64_t generation = ++m_bootGeneration;
    // A few hundred milliseconds of start-up, different per node, silent meanwhile; the
    // bootloader decides on the start flag before the firmware starts and is up at once.
    const bool bootloader = m_boot.startFlagSet() && m_group != Group::Other;
    const uint64_t delay = bootloader ? 20000 : 80000 + (m_config.serialNumber % 17) * 10000;
    std::weak_ptr<TransmitterNode> weak = weak_from_this();
    const bool shared = !weak.expired();
    TransmitterNode* self = this;
    SimBus* busPtr = &bus;
    bus.schedule(delay, [weak, shared, self, busPtr, generation, reset] {
        std::shared_ptr<TransmitterNode> keep;
        if (shared) {
            keep = weak.lock();
            if (!keep)
                return;
        }
        if (generation != self->m_bootGeneration || !self->m_booting)
            return;
        if (reset == Reset::Communication && !self->m_inBootloader) {
            self->m_booting = false;
            self->m_access = Access::None;
            self->m_lssConfiguration = false;
            self->loadCommunication();
            const bool autoOp = (self->m_group == Group::Profile || self->m_group == Group::K6)
                                && self->m_params.autoOperational;
            self->m_state = autoOp ? NmtState::Operational : NmtState::PreOperational;
            busPtr->send(self, CanFrame::make(0x700u + uint32_t(self->m_nodeId), {0x00}), 0);
            self->restartCycles(*busPtr);
            return;
        }
        // The sensor electronics of N-A1 below 01.10 keep their registers over an NMT
        // reset; they take new ones only at the ISE reset or at power-on.
        const bool sensor = reset == Reset::Power || self->m_group != Group::Older || self->versionAtLeast("01.10");
        self->boot(busPtr, true, sensor);
        self->restartCycles(*busPtr);
    });
}

void TransmitterNode::powerCycle(SimBus& bus)
{
    m_state = NmtState::Initialising;
    scheduleBoot(bus, Reset::Power);
}

void TransmitterNode::persisted()
{
    if (m_persistHook)
        m_persistHook();
}

// ---------------------------------------------------------------------------
// values

int TransmitterNode::bitrateIndex() const
{
    return m_bitrate;
}

double TransmitterNode::scale() const
{
    return std::pow(10.0, m_decimals);
}

double TransmitterNode::unitFactor() const
{
    const UnitRow* row = unitByCode(m_unitCodeByte, m_unitPrefix);
    return row ? row->factor : 1.0;
}

uint32_t TransmitterNode::unitCode() const
{
    const UnitRow* row = unitByCode(m_unitCodeByte, m_unitPrefix);
    // The older transmitters report a pressure unit in byte 1.
    if (m_group == Group::Older && row && row->pressure)
        return uint32_t(m_unitCodeByte) << 8;
    return (uint32_t(m_unitPrefix) << 24) | (uint32_t(m_unitCodeByte) << 16);
}

uint32_t TransmitterNode::revisionNumber() const
{
    // A firmware image that names its version replaces the configured one.
    const std::string& v = m_firmwareVersion;
    const auto dot = v.find('.');
    try {
        if (dot != std::string::npos)
            return (uint32_t(std::stoul(v.substr(0, dot))) << 16) | (uint32_t(std::stoul(v.substr(dot + 1))) & 0xFFFF);
    } catch (...) {
    }
    return 0x00020000;
}

void TransmitterNode::setAppliedPressure(double value)
{
    m_applied = value;
}

double TransmitterNode::appliedPressure() const
{
    return sourcePressure();
}

double TransmitterNode::sourcePressure() const
{
    if (m_applied)
        return *m_applied;
    const double t =
        m_timeFrozen ? 0.0 : std::chrono::duration<double>(std::chrono::steady_clock::now() - m_epoch).count();
    const double period = m_config.sourcePeriodSeconds > 0.1 ? m_config.sourcePeriodSeconds : 20.0;
    const double s = m_rangeStart, e = m_rangeEnd, span = e - s;
    if (m_config.source == "ramp") {
        const double phase = std::fmod(t, period) / period;
        return s + span * phase;
    }
    // a slow wave around the configured value with a little noise
    const double noise = std::sin(t * 37.1) * std::sin(t * 11.3 + double(m_config.serialNumber % 7));
    return m_config.sourceValue + 0.05 * span * std::sin(2.0 * kPi * t / period) + 0.0005 * span * noise;
}

double TransmitterNode::fieldValueExact() const
{
    const double span = m_rangeEnd - m_rangeStart;
    const double x = span != 0.0 ? (sourcePressure() - m_rangeStart) / span : 0.0;
    double zero = 10000.0, gain = 50000.0;
    if (m_group == Group::Older || m_group == Group::K6) {
        zero -= (m_zs - m_zsIdeal);
        gain += 2.0 * (m_fs - m_fsIdeal);
    } else if (m_group == Group::Profile) {
        zero += (m_ka - m_kaIdeal);
        gain += 2000.0 * (m_kb - m_kbIdeal);
    }
    return zero + gain * x;
}

uint16_t TransmitterNode::fieldValue() const
{
    return uint16_t(std::clamp(std::nearbyint(fieldValueExact()), 0.0, 65535.0));
}

void TransmitterNode::setSensorError(double zeroDigits, double endDigits)
{
    m_zsIdeal = m_zs + zeroDigits;
    m_fsIdeal = m_fs - (endDigits - zeroDigits) / 2.0;
    m_kaIdeal = m_ka - zeroDigits;
    m_kbIdeal = m_kb - (endDigits - zeroDigits) / 2000.0;
}

double TransmitterNode::rawReading() const
{
    const double fv = std::clamp(fieldValueExact(), 0.0, 65535.0);
    return m_rangeStart + (fv - 10000.0) / 50000.0 * (m_rangeEnd - m_rangeStart);
}

double TransmitterNode::adjustedReading() const
{
    const double span = m_rangeEnd - m_rangeStart;
    const double k = span != 0.0 ? (m_params.pv2 - m_params.pv1) / span : 1.0;
    return m_params.pv1 + (rawReading() - m_rangeStart) * k + m_params.offset;
}

double TransmitterNode::pressureReading() const
{
    return adjustedReading();
}

bool TransmitterNode::pressureOk() const
{
    const double span = std::abs(m_rangeEnd - m_rangeStart);
    const double p = sourcePressure();
    const double fv = fieldValueExact();
    return fv >= 0.0 && fv <= 65535.0 && p >= std::min(m_rangeStart, m_rangeEnd) - 0.1 * span
           && p <= std::max(m_rangeStart, m_rangeEnd) + 0.1 * span;
}

uint8_t TransmitterNode::statusByte() const
{
    const bool ok = pressureOk();
    if (m_group == Group::Profile)
        return ok ? 0x01 : 0x00;
    return ok ? 0x00 : 0x80;
}

uint32_t TransmitterNode::encodeValue(double v) const
{
    switch (m_group) {
    case Group::Older: return uint32_t(roundToInt(v * scale()));
    case Group::Profile: return floatBits(v * scale());
    default: return floatBits(v);
    }
}

std::optional<double> TransmitterNode::decodeValue(uint32_t raw) const
{
    double v;
    switch (m_group) {
    case Group::Older: v = int32_t(raw) / scale(); break;
    case Group::Profile: v = bitsFloat(raw) / scale(); break;
    default: v = bitsFloat(raw); break;
    }
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

void TransmitterNode::teach(int point, double value)
{
    // Teach-in: the present input is to read `value` (offset included).
    const double s = m_rangeStart, span = m_rangeEnd - m_rangeStart;
    if (span == 0.0)
        return;
    const double r = rawReading();
    const double v = value - m_params.offset;
    double k = (m_params.pv2 - m_params.pv1) / span;
    double r1 = r, v1 = v;
    if (point == 2) {
        if (m_taught1) {
            r1 = m_taught1->first;
            v1 = m_taught1->second;
        } else {
            r1 = s;
            v1 = m_params.pv1;
        }
        if (std::abs(r - r1) > 1e-9 * std::max(1.0, std::abs(span)))
            k = (v - v1) / (r - r1);
    } else {
        m_taught1 = std::make_pair(r, v);
    }
    m_params.pv1 = v1 - (r1 - s) * k;
    m_params.pv2 = m_params.pv1 + k * span;
}

// ---------------------------------------------------------------------------
// frames

void TransmitterNode::receive(const CanFrame& frame, SimBus& bus)
{
    if (m_unplugged)
        return;
    m_timeFrozen = bus.deterministic();
    dispatch(frame, bus);
    restartCycles(bus);
}

void TransmitterNode::restartCycles(SimBus& bus)
{
    const bool live = !bus.deterministic() && !m_booting && !m_inBootloader && m_kind != NodeKind::J1939;
    const bool pdo = live && m_state == NmtState::Operational && m_kind != NodeKind::Foreign
                     && (m_params.transmissionType == 254 || m_params.transmissionType == 255)
                     && m_params.eventTimer > 0;
    const std::array<uint32_t, 6> signature{uint32_t(live), uint32_t(pdo), uint32_t(m_nodeId),
                                            live ? uint32_t(m_params.heartbeat) : 0u,
                                            pdo ? uint32_t(m_params.eventTimer) : 0u, uint32_t(m_bitrate)};
    if (signature == m_cycleSignature)
        return;
    m_cycleSignature = signature;
    ++m_cycleGeneration;
    if (live && m_params.heartbeat)
        scheduleCycle(bus, true, uint64_t(m_params.heartbeat) * 1000);
    if (pdo)
        scheduleCycle(bus, false, uint64_t(m_params.eventTimer) * 1000);
}

void TransmitterNode::scheduleCycle(SimBus& bus, bool heartbeat, uint64_t periodMicros)
{
    std::weak_ptr<TransmitterNode> weak = weak_from_this();
    if (weak.expired())
        return; // only shared nodes run timers
    const uint64_t generation = m_cycleGeneration;
    SimBus* busPtr = &bus;
    bus.schedule(periodMicros, [weak, busPtr, generation, heartbeat, periodMicros] {
        auto self = weak.lock();
        if (!self || generation != self->m_cycleGeneration || busPtr->deterministic())
            return;
        if (!self->m_unplugged) {
            if (heartbeat)
                busPtr->send(self.get(), CanFrame::make(0x700u + uint32_t(self->m_nodeId), {uint8_t(self->m_state)}), 0);
            else
                busPtr->send(self.get(), self->pdoFrame(), 0);
        }
        self->scheduleCycle(*busPtr, heartbeat, periodMicros);
    });
}

void TransmitterNode::dispatch(const CanFrame& frame, SimBus& bus)
{
    if (m_kind == NodeKind::J1939) {
        handleJ1939(frame, bus);
        return;
    }
    if (m_booting) {
        // Starting up: deaf but for a further reset.
        if (!frame.extended() && frame.id == 0)
            handleNmt(frame, bus);
        return;
    }
    if (m_inBootloader) {
        if (frame.extended() && !frame.remote()) {
            const bool eepromWrite = frame.id == 0x00000005 && m_boot.address() >= 0xF00000;
            if (auto reply = m_boot.handle(frame))
                answer(bus, *reply);
            if (eepromWrite)
                persisted();
            if (m_boot.takeResetRequest()) {
                persisted();
                m_state = NmtState::Initialising;
                scheduleBoot(bus, Reset::Node);
            }
        } else if (!frame.extended() && frame.id == 0 && frame.len >= 2 && frame.data[0] == 0x81
                   && (frame.data[1] == 0 || frame.data[1] == m_nodeId)) {
            // The bootloader knows no CANopen but restarts on the NMT reset; with the
            // start flag cleared the firmware comes up again.
            persisted();
            m_state = NmtState::Initialising;
            scheduleBoot(bus, Reset::Node);
        }
        return;
    }
    if (frame.extended())
        return;
    if (frame.id == 0) {
        handleNmt(frame, bus);
        return;
    }
    if (frame.id == 0x7E5) {
        if (m_kind != NodeKind::Foreign)
            handleLss(frame, bus);
        return;
    }
    if (frame.remote()) {
        handleRemote(frame, bus);
        return;
    }
    if (frame.id == 0x600u + uint32_t(m_nodeId) && m_state != NmtState::Stopped)
        handleSdo(frame, bus);
}

void TransmitterNode::answer(SimBus& bus, const CanFrame& frame)
{
    bus.send(this, frame, m_config.turnaroundMicros + m_lateMicros);
}

void TransmitterNode::handleNmt(const CanFrame& frame, SimBus& bus)
{
    if (frame.len < 2 || (frame.data[1] != 0 && frame.data[1] != m_nodeId))
        return;
    const uint8_t cmd = frame.data[0];
    if (m_booting && cmd != 0x81 && cmd != 0x82)
        return;
    switch (cmd) {
    case 0x01: m_state = NmtState::Operational; break;
    case 0x02: m_state = NmtState::Stopped; break;
    case 0x80: m_state = NmtState::PreOperational; break;
    case 0x81:
        m_state = NmtState::Initialising;
        scheduleBoot(bus, Reset::Node);
        break;
    case 0x82:
        m_state = NmtState::Initialising;
        scheduleBoot(bus, Reset::Communication);
        break;
    default: break;
    }
}

void TransmitterNode::handleRemote(const CanFrame& frame, SimBus& bus)
{
    if (m_kind == NodeKind::Foreign || m_state != NmtState::Operational || (m_params.tpdoCob & 0xC0000000u))
        return;
    if (frame.id != (m_params.tpdoCob & 0x780) + uint32_t(m_nodeId))
        return;
    answer(bus, pdoFrame());
}

CanFrame TransmitterNode::pdoFrame()
{
    // value (16 bits, the reading at the transmitter's decimals), counter, status
    const int32_t value = roundToInt(adjustedReading() * scale());
    const uint16_t v16 = uint16_t(int16_t(std::clamp(value, -32768, 32767)));
    const CanFrame pdo = CanFrame::make((m_params.tpdoCob & 0x780) + uint32_t(m_nodeId),
                                        {uint8_t(v16), uint8_t(v16 >> 8), m_pdoCounter, statusByte()});
    ++m_pdoCounter;
    return pdo;
}

void TransmitterNode::handleLss(const CanFrame& frame, SimBus& bus)
{
    if (frame.len < 1)
        return;
    const uint32_t arg = uint32_t(frame.data[1]) | (uint32_t(frame.data[2]) << 8) | (uint32_t(frame.data[3]) << 16)
                         | (uint32_t(frame.data[4]) << 24);
    const uint8_t cs = frame.data[0];
    if (cs == 0x04) {
        if (frame.data[1] == 0 || frame.data[1] == 1)
            m_lssConfiguration = frame.data[1] == 1;
        m_lssStep = 0;
        return;
    }
    if (cs < 0x40 || cs > 0x43)
        return;
    uint32_t expected = 0;
    switch (cs) {
    case 0x40: expected = readObject(0x1018, 1).value_or(0); break;
    case 0x41: expected = readObject(0x1018, 2).value_or(0); break;
    case 0x42: expected = readObject(0x1018, 3).value_or(0); break;
    case 0x43: expected = readObject(0x1018, 4).value_or(0); break;
    }
    const int step = cs - 0x40;
    // Each part must match in sequence; a mismatch or a gap starts over.
    if (arg != expected || step != m_lssStep) {
        m_lssStep = (cs == 0x40 && arg == expected) ? 1 : 0;
        return;
    }
    m_lssStep = step + 1;
    if (step == 3) {
        m_lssStep = 0;
        m_lssConfiguration = true;
        answer(bus, CanFrame::make(0x7E4, {0x44, 0, 0, 0, 0, 0, 0, 0}));
    }
}

void TransmitterNode::handleJ1939(const CanFrame& frame, SimBus& bus)
{
    // Answers only the service-mode sequence: four uploads of 0x2000 whose
    // subindices spell the service-mode word.
    if (frame.extended() || frame.remote() || frame.id != 0x600u + uint32_t(m_nodeId) || frame.len < 4)
        return;
    const uint16_t index = uint16_t(frame.data[1] | (frame.data[2] << 8));
    const uint8_t sub = frame.data[3];
    if (frame.data[0] != 0x40 || index != 0x2000)
        return;
    const std::string& word = m_config.serviceModeWord;
    auto reply = [&](uint8_t cmd, uint32_t value) {
        answer(bus, CanFrame::make(0x580u + uint32_t(m_nodeId),
                                   {cmd, uint8_t(index), uint8_t(index >> 8), sub, uint8_t(value),
                                    uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)}));
    };
    if (m_j1939Step < int(word.size()) && m_j1939Step < 4 && sub == uint8_t(word[m_j1939Step])) {
        ++m_j1939Step;
        if (m_j1939Step == 4) {
            m_j1939Step = 0;
            reply(0x43, 0x00000001); // service mode on
        } else {
            reply(0x43, 0);
        }
        return;
    }
    m_j1939Step = 0;
    reply(0x80, abort_code::kNoSubindex);
}

void TransmitterNode::injectAbort(uint16_t index, int subindex, uint32_t code)
{
    m_injected[{index, subindex}] = code;
}

void TransmitterNode::handleSdo(const CanFrame& frame, SimBus& bus)
{
    if (frame.len < 8)
        return;
    const uint8_t cmd = frame.data[0];
    const uint16_t index = uint16_t(frame.data[1] | (frame.data[2] << 8));
    const uint8_t sub = frame.data[3];
    const uint32_t data = uint32_t(frame.data[4]) | (uint32_t(frame.data[5]) << 8) | (uint32_t(frame.data[6]) << 16)
                          | (uint32_t(frame.data[7]) << 24);
    auto reply = [&](uint8_t c, uint32_t value) {
        answer(bus, CanFrame::make(0x580u + uint32_t(m_nodeId),
                                   {c, uint8_t(index), uint8_t(index >> 8), sub, uint8_t(value),
                                    uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)}));
    };
    const uint8_t ccs = cmd >> 5;
    if (ccs == 4)
        return; // the client aborts: nothing to answer
    if (ccs != 1 && ccs != 2) {
        reply(0x80, abort_code::kCommandSpecifier);
        return;
    }
    auto injected = m_injected.find({index, int(sub)});
    if (injected == m_injected.end())
        injected = m_injected.find({index, -1});
    if (injected != m_injected.end()) {
        reply(0x80, injected->second);
        return;
    }
    if (ccs == 2) {
        const SdoRead r = read(index, sub);
        if (r.abort) {
            reply(0x80, r.abort);
            return;
        }
        const uint32_t mask = r.size >= 4 ? 0xFFFFFFFFu : ((1u << (8 * r.size)) - 1);
        reply(uint8_t(0x43 | ((4 - r.size) << 2)), r.value & mask);
        return;
    }
    // download
    if (!(cmd & 0x02)) {
        reply(0x80, abort_code::kCommandSpecifier); // segmented transfers are not served
        return;
    }
    uint8_t size = 0;
    uint32_t value = data;
    if (cmd & 0x01) {
        size = uint8_t(4 - ((cmd >> 2) & 0x03));
        if (size < 4)
            value &= (1u << (8 * size)) - 1;
    }
    uint32_t returned = 0;
    const uint32_t code = write(index, sub, value, size, returned);
    if (code) {
        reply(0x80, code);
    } else if ((index == 0x1010 || index == 0x1011) && sub == 1) {
        // Writing the parameter set to EEPROM takes the firmware a while.
        const CanFrame confirmation = CanFrame::make(
            0x580u + uint32_t(m_nodeId), {0x60, uint8_t(index), uint8_t(index >> 8), sub, uint8_t(returned),
                                          uint8_t(returned >> 8), uint8_t(returned >> 16), uint8_t(returned >> 24)});
        bus.send(this, confirmation, m_config.turnaroundMicros + m_lateMicros + kStoreMicros);
    } else {
        reply(0x60, returned);
    }
}

// ---------------------------------------------------------------------------
// object dictionary

std::optional<uint32_t> TransmitterNode::readObject(uint16_t index, uint8_t subindex, uint32_t* abortCode)
{
    const SdoRead r = read(index, subindex);
    if (abortCode)
        *abortCode = r.abort;
    if (r.abort)
        return std::nullopt;
    return r.size >= 4 ? r.value : r.value & ((1u << (8 * r.size)) - 1);
}

std::optional<uint8_t> TransmitterNode::memoryByte(uint16_t window, uint8_t subindex) const
{
    if (window == 0x20FF && m_group != Group::Other)
        return eeprom()[subindex];
    if (window == 0x20FE && secondImage())
        return (*secondImage())[subindex];
    return std::nullopt;
}

void TransmitterNode::setMemoryByte(uint16_t window, uint8_t subindex, uint8_t value)
{
    if (window == 0x20FF)
        eeprom()[subindex] = value;
    else if (window == 0x20FE && secondImage())
        (*secondImage())[subindex] = value;
}

TransmitterNode::SdoRead TransmitterNode::readWindow(uint16_t index, uint8_t sub) const
{
    if (index == 0x20FF && m_group != Group::Other)
        return {0, eeprom()[sub], 1};
    if (index == 0x20FE && secondImage())
        return {0, (*secondImage())[sub], 1};
    return {abort_code::kNoObject, 0, 4};
}

uint32_t TransmitterNode::writeWindow(uint16_t index, uint8_t sub, uint32_t value)
{
    std::array<uint8_t, 256>* img = nullptr;
    if (index == 0x20FF && m_group != Group::Other)
        img = &eeprom();
    else if (index == 0x20FE)
        img = secondImage();
    if (!img)
        return abort_code::kNoObject;
    // The bootloader request (start flag, EEPROM byte 0xFF) goes through without the
    // memory code, so that a firmware update works the same on every kind.
    const bool startFlag = index == 0x20FF && sub == 0xFF;
    if (m_group == Group::K6 && m_access != Access::Memory && !startFlag)
        return abort_code::kDeviceState;
    if (sub == 0 && m_group == Group::Older)
        return abort_code::kReadOnly; // the number of subindices
    if (value > 0xFF)
        return abort_code::kValueRange;
    (*img)[sub] = uint8_t(value);
    persisted();
    return 0;
}

TransmitterNode::SdoRead TransmitterNode::read(uint16_t index, uint8_t sub)
{
    using namespace abort_code;
    auto u8 = [](uint32_t v) { return SdoRead{0, v & 0xFF, 1}; };
    auto u16 = [](uint32_t v) { return SdoRead{0, v & 0xFFFF, 2}; };
    auto u32 = [](uint32_t v) { return SdoRead{0, v, 4}; };
    auto none = [] { return SdoRead{kNoObject, 0, 4}; };
    auto noSub = [] { return SdoRead{kNoSubindex, 0, 4}; };
    // A variable: subindex 0 only. A record with one entry: 0 = 1, 1 = value.
    auto var = [&](SdoRead r) { return sub == 0 ? r : noSub(); };
    auto rec1 = [&](SdoRead r) { return sub == 0 ? u8(1) : sub == 1 ? r : noSub(); };
    const bool older = m_group == Group::Older, profile = m_group == Group::Profile, k6g = m_group == Group::K6;
    const bool transmitter = older || profile || k6g;
    const KindRow& row = kindRow(m_kind);
    const auto& e = eeprom();

    switch (index) {
    case 0x1000: return var(u32(transmitter ? 0x00020194 : 0x00000191));
    case 0x1001: return var(u8(0));
    case 0x1008:
        if (m_kind == NodeKind::NA1XV1)
            return none();
        if (profile)
            return var(u32(getLe(e, prof::kName, 4)));
        if (older)
            return var(u32(getLe(e, na1::kName, 4)));
        if (k6g)
            return var(u32(getLe(m_second, k6::kName, 4)));
        return var(u32(fourChars(row.deviceName)));
    case 0x100C: return var(u16(m_params.guardTime));
    case 0x100D: return var(u8(m_params.lifeTimeFactor));
    case 0x1010:
    case 0x1011: return rec1(u32(1));
    case 0x1017: return var(u16(m_params.heartbeat));
    case 0x1018:
        switch (sub) {
        case 0: return u8(4);
        case 1:
            if (profile)
                return u32(getLe(e, prof::kVendor, 4));
            if (older)
                return u32(getLe(e, na1::kVendor, 4));
            if (k6g)
                return u32(getLe(m_second, k6::kVendor, 4));
            return u32(row.vendor);
        case 2:
            if (profile)
                return u32(getLe(e, prof::kProduct, 4));
            if (older)
                return u32(getLe(e, na1::kProduct, 4));
            if (k6g)
                return u32(getLe(m_second, k6::kProduct, 4));
            return u32(m_config.productCode ? m_config.productCode : row.productCode);
        case 3: return u32(revisionNumber());
        case 4:
            if (profile)
                return u32(getLe(e, prof::kSerial, 4));
            if (older)
                return u32(getLe(e, na1::kSerial, 4));
            if (k6g)
                return u32(getLe(m_second, k6::kSerial, 4));
            return u32(m_config.serialNumber);
        default: return noSub();
        }
    default: break;
    }
    if (!transmitter)
        return none();

    const bool na1x = m_kind == NodeKind::NA1X;
    const bool filterKinds = profile || k6g || (na1x && versionAtLeast("02.00"));
    switch (index) {
    case 0x1800:
        switch (sub) {
        case 0: return u8(5);
        case 1: return u32(m_params.tpdoCob + uint32_t(m_nodeId));
        case 2: return u8(m_params.transmissionType);
        case 3: return u16(0);
        case 5: return u16(m_params.eventTimer);
        default: return noSub();
        }
    case 0x1A00:
        if (sub == 0)
            return u8(m_params.mapCount);
        return sub == 1 ? u32(m_params.map1) : noSub();
    case 0x2200: return (na1x || k6g) ? var(u32(m_access == Access::None ? 0 : 1)) : none();
    case 0x2310: return var(u8(m_params.manufacturerByte));
    case 0x6131: return rec1(u32(unitCode()));
    case 0x6132: return rec1(u8(uint32_t(m_decimals)));
    case 0x6125: return sub == 0 ? u8(1) : sub == 1 ? SdoRead{0x06010001, 0, 4} : noSub();
    case 0x20FF:
    case 0x20FE: return readWindow(index, sub);
    default: break;
    }

    if (older) {
        switch (index) {
        case 0x9130: return rec1(u32(encodeValue(adjustedReading())));
        case 0x9148: return rec1(u32(encodeValue(m_rangeStart)));
        case 0x9149: return rec1(u32(encodeValue(m_rangeEnd)));
        case 0x9124: return rec1(u32(encodeValue(m_params.offset)));
        case 0x9121: return rec1(u32(encodeValue(m_params.pv1)));
        case 0x9123: return rec1(u32(encodeValue(m_params.pv2)));
        case 0x7100: return rec1(u16(fieldValue()));
        case 0x20FD: return var(u32(0));
        case 0x2001:
            if (na1x && versionAtLeast("02.00"))
                return none();
            return var(u8(statusByte()));
        case 0x2302:
            if (!(na1x && versionAtLeast("02.00")))
                return none();
            return var(u8(statusByte()));
        default: break;
        }
        if (filterKinds && index == 0x61A0)
            return rec1(u8(m_params.filterType));
        if (filterKinds && index == 0x61A1)
            return rec1(u32(std::bit_cast<uint32_t>(m_params.filterConstant)));
        if (na1x) {
            switch (index) {
            case 0x2201: return var(u16(getLe(e, na1::kLastYear, 2)));
            case 0x2202: return var(u8(e[na1::kLastMonth]));
            case 0x2204: return var(u16(getLe(e, na1::kNextYear, 2)));
            case 0x2205: return var(u8(e[na1::kNextMonth]));
            case 0x2206: return var(u16(getLe(e, na1::kOverPressure, 2)));
            case 0x2207: return var(u16(getLe(e, na1::kUnderPressure, 2)));
            case 0x2208: return var(u16(getLe(e, na1::kOverTemp, 2)));
            case 0x2209: return var(u16(getLe(e, na1::kUnderTemp, 2)));
            default: break;
            }
        } else {
            switch (index) {
            case 0x2004:
                if (sub == 0)
                    return u8(2);
                return sub == 1 ? u8(e[na1::kLastMonth]) : sub == 2 ? u16(getLe(e, na1::kLastYear, 2)) : noSub();
            case 0x2003:
                if (sub == 0)
                    return u8(2);
                return sub == 1 ? u8(e[na1::kNextMonth]) : sub == 2 ? u16(getLe(e, na1::kNextYear, 2)) : noSub();
            default: break;
            }
        }
        return none();
    }

    // profile group and K-6X
    switch (index) {
    case 0x6130: return rec1(u32(encodeValue(adjustedReading())));
    case 0x6148: return rec1(u32(encodeValue(m_rangeStart)));
    case 0x6149: return rec1(u32(encodeValue(m_rangeEnd)));
    case 0x6124: return rec1(u32(encodeValue(m_params.offset)));
    case 0x6121: return rec1(u32(encodeValue(m_params.pv1)));
    case 0x6123: return rec1(u32(encodeValue(m_params.pv2)));
    case 0x61A0: return rec1(u8(m_params.filterType));
    case 0x2302: return var(u8(statusByte()));
    case 0x2330: return var(u8(m_params.autoOperational));
    default: break;
    }
    if (profile) {
        switch (index) {
        case 0x7100: return rec1(u16(fieldValue()));
        case 0x2320: return var(u8(e[prof::kNode]));
        case 0x2321: return var(u8(e[prof::kBitrate]));
        case 0x2201: return var(u8(e[prof::kCalYear]));
        case 0x2202: return var(u8(e[prof::kCalMonth]));
        case 0x2203: return var(u8(e[prof::kCalDay]));
        case 0x2207: return var(u8(e[prof::kMfgYear]));
        case 0x2208: return var(u8(e[prof::kMfgMonth]));
        default: return none();
        }
    }
    // K-6X
    switch (index) {
    case 0x9100: return rec1(u16(fieldValue()));
    case 0x61A1: return rec1(u32(std::bit_cast<uint32_t>(m_params.filterConstant)));
    case 0x2320: return var(u8(e[k6::kNode]));
    case 0x2321: return var(u8(e[k6::kBitrate]));
    case 0x2206: return var(u8(e[k6::kOverPressure]));
    case 0x2207: return var(u8(m_second[k6::kMfgYear]));
    case 0x2208: return var(u8(e[k6::kOverTemp]));
    case 0x2209: return var(u8(e[k6::kUnderTemp]));
    default: return none();
    }
}

uint32_t TransmitterNode::write(uint16_t index, uint8_t sub, uint32_t value, uint8_t size, uint32_t& returned)
{
    using namespace abort_code;
    returned = 0;
    // Existence and width come from the read side: the same object, the same subindices.
    const SdoRead current = read(index, sub);
    if (current.abort == kNoObject || current.abort == kNoSubindex)
        return current.abort;
    if (size && size != current.size && !(index == 0x20FF || index == 0x20FE))
        return kTypeLength;
    auto fits = [&](int bytes) { return bytes >= 4 || value < (1u << (8 * bytes)); };
    if (!fits(current.size))
        return kValueRange;
    const bool older = m_group == Group::Older, profile = m_group == Group::Profile, k6g = m_group == Group::K6;
    const bool na1x = m_kind == NodeKind::NA1X;
    auto& e = eeprom();
    auto guarded = [&] { return na1x && m_access != Access::Calibration; };

    switch (index) {
    case 0x1000:
    case 0x1001:
    case 0x1008:
    case 0x1018: return kReadOnly;
    case 0x100C:
        m_params.guardTime = uint16_t(value);
        return 0;
    case 0x100D:
        m_params.lifeTimeFactor = uint8_t(value);
        return 0;
    case 0x1017:
        m_params.heartbeat = uint16_t(value);
        return 0;
    case 0x1010:
        if (sub != 1)
            return kReadOnly;
        if (value != kSave)
            return kCannotStore;
        storeParameters();
        return 0;
    case 0x1011:
        if (sub != 1)
            return kReadOnly;
        if (value != kLoad)
            return kCannotStore;
        restoreDefaults();
        return 0;
    case 0x1800:
        switch (sub) {
        case 1: m_params.tpdoCob = (value & 0xC0000000u) | (value & 0x780); return 0;
        case 2: m_params.transmissionType = uint8_t(value); return 0;
        case 3: return 0;
        case 5: m_params.eventTimer = uint16_t(value); return 0;
        default: return kReadOnly;
        }
    case 0x1A00:
        if (sub == 0) {
            if (value > 1)
                return kValueRange;
            m_params.mapCount = uint8_t(value);
        } else {
            // CiA 301: entries change only while the mapping is switched off.
            if (m_params.mapCount != 0)
                return 0x06010000;
            m_params.map1 = value;
        }
        return 0;
    case 0x2310:
        m_params.manufacturerByte = uint8_t(value);
        return 0;
    case 0x2200: {
        if (na1x) {
            if (value == 0) {
                m_access = Access::None;
                return 0;
            }
            if (value != fourChars(m_config.calibrationCode))
                return kCannotStore;
            m_access = Access::Calibration;
            return 0;
        }
        if (!k6g)
            return kNoObject;
        if (value == 0)
            m_access = Access::None;
        else if (value == fourChars(m_config.configurationCode))
            m_access = Access::Configuration;
        else if (value == fourChars(m_config.memoryCode))
            m_access = Access::Memory;
        else {
            // A wrong code keeps the transmitter locked and says so in the returned value.
            m_access = Access::None;
            returned = 1;
        }
        return 0;
    }
    case 0x6131:
    case 0x6132: return kReadOnly;
    case 0x6125:
        if (sub != 1)
            return kReadOnly;
        if (value != kZero)
            return kCannotStore;
        if (guarded())
            return kDeviceState;
        m_params.offset -= adjustedReading();
        return 0;
    case 0x20FF:
    case 0x20FE: return writeWindow(index, sub, value);
    default: break;
    }

    if (sub == 0 && index != 0x2330 && index != 0x2302 && index != 0x2001 && index != 0x20FD && index != 0x2320
        && index != 0x2321 && !(index >= 0x2201 && index <= 0x2209))
        return kReadOnly; // number of entries

    // process values and adjustment
    const uint16_t offsetObj = older ? 0x9124 : 0x6124;
    const uint16_t scaling1 = older ? 0x9121 : 0x6121;
    const uint16_t scaling2 = older ? 0x9123 : 0x6123;
    if (index == offsetObj || index == scaling1 || index == scaling2) {
        if (guarded())
            return kDeviceState;
        const auto v = decodeValue(value);
        if (!v)
            return kValueRange;
        if (index == offsetObj)
            m_params.offset = *v;
        else
            teach(index == scaling1 ? 1 : 2, *v);
        return 0;
    }
    switch (index) {
    case 0x9130:
    case 0x9148:
    case 0x9149:
    case 0x6130:
    case 0x6148:
    case 0x6149:
    case 0x7100:
    case 0x9100:
    case 0x2302:
    case 0x2001: return kReadOnly;
    case 0x61A0:
        m_params.filterType = uint8_t(value);
        return 0;
    case 0x61A1: {
        const double f = bitsFloat(value);
        if (!std::isfinite(f) || f < 0)
            return kValueRange;
        m_params.filterConstant = float(f);
        return 0;
    }
    case 0x2330:
        m_params.autoOperational = uint8_t(value);
        return 0;
    case 0x20FD:
        // The sensor electronics restart and take their registers.
        loadRegisters();
        return 0;
    case 0x2320:
    case 0x2321: {
        const bool node = index == 0x2320;
        if (k6g && m_access != Access::Configuration)
            return kDeviceState;
        if (node ? (value < 1 || value > 127) : value > 7)
            return kValueRange;
        // Takes effect at the next reset, stored at once.
        if (profile)
            e[node ? prof::kNode : prof::kBitrate] = uint8_t(value);
        else
            e[node ? k6::kNode : k6::kBitrate] = uint8_t(value);
        persisted();
        return 0;
    }
    default: break;
    }

    // dates and limit counters, written through to the EEPROM
    if (older) {
        if (guarded())
            return kDeviceState;
        int at = -1, bytes = 1;
        if (na1x) {
            switch (index) {
            case 0x2201: at = na1::kLastYear; bytes = 2; break;
            case 0x2202: at = na1::kLastMonth; break;
            case 0x2204: at = na1::kNextYear; bytes = 2; break;
            case 0x2205: at = na1::kNextMonth; break;
            case 0x2206: at = na1::kOverPressure; bytes = 2; break;
            case 0x2207: at = na1::kUnderPressure; bytes = 2; break;
            case 0x2208: at = na1::kOverTemp; bytes = 2; break;
            case 0x2209: at = na1::kUnderTemp; bytes = 2; break;
            default: break;
            }
            if (index >= 0x2206 && index <= 0x2209 && value != 0)
                return kValueRange; // counters can only be reset
        } else if (index == 0x2004 || index == 0x2003) {
            const bool last = index == 0x2004;
            at = sub == 1 ? (last ? na1::kLastMonth : na1::kNextMonth) : (last ? na1::kLastYear : na1::kNextYear);
            bytes = sub == 1 ? 1 : 2;
        }
        if (at < 0)
            return kReadOnly;
        putLe(e, size_t(at), bytes, value);
        persisted();
        return 0;
    }
    if (profile && index >= 0x2201 && index <= 0x2203) {
        e[index == 0x2201 ? prof::kCalYear : index == 0x2202 ? prof::kCalMonth : prof::kCalDay] = uint8_t(value);
        persisted();
        return 0;
    }
    return kReadOnly;
}

// ---------------------------------------------------------------------------
// persistence

namespace {
constexpr quint32 kStateMagic = 0x4B534E31; // "KSN1"
}

QByteArray TransmitterNode::persistentState() const
{
    QByteArray out;
    QDataStream ds(&out, QIODevice::WriteOnly);
    ds.setVersion(QDataStream::Qt_6_0);
    ds << kStateMagic << QByteArray::fromStdString(kindRow(m_kind).name);
    auto& boot = const_cast<BootloaderModel&>(m_boot);
    ds << QByteArray(reinterpret_cast<const char*>(boot.eeprom().data()), int(boot.eeprom().size()));
    ds << QByteArray(reinterpret_cast<const char*>(m_second.data()), int(m_second.size()));
    ds << QByteArray(reinterpret_cast<const char*>(boot.program().data()), int(boot.program().size()));
    ds << QByteArray(reinterpret_cast<const char*>(boot.config().data()), int(boot.config().size()));
    return out;
}

bool TransmitterNode::restoreState(const QByteArray& state)
{
    QDataStream ds(state);
    ds.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    QByteArray kind, ee, second, program, config;
    ds >> magic >> kind >> ee >> second >> program >> config;
    if (ds.status() != QDataStream::Ok || magic != kStateMagic || kind.toStdString() != kindRow(m_kind).name
        || ee.size() != 256 || second.size() != 256 || program.size() != int(m_boot.program().size())
        || config.size() != int(m_boot.config().size()))
        return false;
    std::memcpy(m_boot.eeprom().data(), ee.constData(), 256);
    std::memcpy(m_second.data(), second.constData(), 256);
    std::memcpy(m_boot.program().data(), program.constData(), size_t(program.size()));
    std::memcpy(m_boot.config().data(), config.constData(), size_t(config.size()));
    // The sensor stays what it is; its registers come from the restored memories.
    boot(nullptr, false);
    return true;
}

} // namespace ksim
