// Shared by the files that implement TransmitterNode, one per service; not part of the simulator's interface.
#pragma once

#include "TransmitterNode.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

namespace ksim::node_internal {

constexpr double kPi = 3.14159265358979323846;
constexpr uint64_t kStoreMicros = 400000; // EEPROM write time of a store or restore

// Packs up to the first four characters little-endian, with the first character in the low byte.
// Shorter text leaves the upper bytes zero. This is the order the commented constants below use,
// so fourChars("save") equals kSave.
inline uint32_t fourChars(const std::string& text)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4 && i < text.size(); ++i)
        v |= uint32_t(uint8_t(text[i])) << (8 * i);
    return v;
}

constexpr uint32_t kSave = 0x65766173; // "save"
constexpr uint32_t kLoad = 0x64616F6C; // "load"
constexpr uint32_t kZero = 0x6F72657A; // "zero"

// Narrows to float before taking the bits, so for example 0.1 is stored only approximately.
inline uint32_t floatBits(double v)
{
    return std::bit_cast<uint32_t>(float(v));
}

// The inverse of floatBits. NaN and infinite patterns pass through, and the callers check
// std::isfinite.
inline double bitsFloat(uint32_t v)
{
    return double(std::bit_cast<float>(v));
}

// Reads `bytes` bytes little-endian from offset `at`. It requires at + bytes <= N and bytes <= 4.
// For example, bytes 0x34 0x12 give 0x1234.
template <size_t N>
inline uint32_t getLe(const std::array<uint8_t, N>& img, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= uint32_t(img[at + i]) << (8 * i);
    return v;
}

// Writes the low byte first and drops the bits of v beyond `bytes`. For example, 0x12345 written
// as 2 bytes stores 0x45 0x23.
template <size_t N>
inline void putLe(std::array<uint8_t, N>& img, size_t at, int bytes, uint32_t v)
{
    for (int i = 0; i < bytes; ++i)
        img[at + i] = uint8_t(v >> (8 * i));
}

// Always writes exactly four bytes: shorter text is padded with zeros and longer text is cut off.
template <size_t N>
inline void putText(std::array<uint8_t, N>& img, size_t at, const std::string& text)
{
    for (size_t i = 0; i < 4; ++i)
        img[at + i] = i < text.size() ? uint8_t(text[i]) : 0;
}

// Rounds in the current rounding mode, ties to even by default, so 2.5 gives 2. It saturates at
// the int32 limits. NaN fails the first comparison and gives INT32_MIN.
inline int32_t roundToInt(double v)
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
    // unitCode uses this flag to report the Older group's pressure units in byte 1.
    bool pressure;
    double factor;
};
// Both lookups return the first match. N and kN share code 0x21 and differ only in their prefix
// byte.
inline constexpr UnitRow kUnits[] = {
    {"Pa", 0x22, 0, true, 100000.0},  {"bar", 0x4E, 0, true, 1.0},    {"at", 0xA1, 0, true, 1.01972},
    {"mmH2O", 0xA2, 0, true, 10197.2}, {"mHg", 0xA3, 0, true, 750064.0}, {"atm", 0xA4, 0, true, 0.986923},
    {"psi", 0xAB, 0, true, 14.50377},
    // force and mass units take the factor of the pressure unit with the same index, as the program does
    {"kg", 0x02, 0, false, 100000.0}, {"N", 0x21, 0, false, 1.0}, {"t", 0x4C, 0, false, 1.01972},
    {"kN", 0x21, 0x03, false, 10197.2},
};

// Matches the name exactly and case-sensitively. It returns nullptr if nothing matches.
inline const UnitRow* unitByName(const std::string& name)
{
    for (const auto& row : kUnits)
        if (name == row.name)
            return &row;
    return nullptr;
}

// Both code and prefix must match. On nullptr, unitFactor falls back to 1.0.
inline const UnitRow* unitByCode(int code, int prefix)
{
    for (const auto& row : kUnits)
        if (row.code == code && row.prefix == prefix)
            return &row;
    return nullptr;
}

// --- N-A1 / N-A1 V1 EEPROM (0x20FF), indexed by subindex as the structure table ---
namespace na1 {
// These are byte offsets into the 256-byte image. F-suffixed offsets hold the factory values that
// restoreDefaults reads, and plain ones hold the working values. Two-byte fields occupy two
// offsets, as kGuard 61 does before kLtf 63.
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
// The F-suffixed offsets are the factory copies that restoreDefaults reads. The offsets from kNode
// on are the working set that loadCommunication and loadApplication read.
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
// K-6X has no factory block, so restoreDefaults falls back to Params{} instead.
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
    // Each field is a byte offset. The widths are fixed by loadCommunication and
    // storeCommunication: guard, heartbeat, cob and event take 2 bytes, map takes 4, and the rest
    // take 1.
    int guard, ltf, heartbeat, cob, trans, event, map, mapCount, node, bitrate;
};
constexpr CommLayout kProfileComm{prof::kGuard, prof::kLtf,     prof::kHeartbeat, prof::kCob,  prof::kTrans,
                                  prof::kEvent, prof::kMap,     prof::kMapCount,  prof::kNode, prof::kBitrate};
constexpr CommLayout kK6Comm{k6::kGuard, k6::kLtf, k6::kHeartbeat, k6::kCob,  k6::kTrans,
                             k6::kEvent, k6::kMap, k6::kMapCount,  k6::kNode, k6::kBitrate};

// Writes the communication fields at the layout's offsets in the same widths loadCommunication
// reads. node and bitrate from the layout are not written.
template <typename Params>
inline void storeCommunication(std::array<uint8_t, 256>& e, const CommLayout& l, const Params& p)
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
// Each kind has one row. J1939 shares the vendor and product code with 5140.
inline constexpr KindRow kKinds[] = {
    {NodeKind::NA1X, "NA1X", "NA1X", 0x47, 1001},      {NodeKind::NA1XV1, "NA1XV1", "", 0x47, 1000},
    {NodeKind::NA2X, "NA2X", "NA2X", 0x47, 1002},      {NodeKind::K5110, "5110", "5110", 0x164, 5110},
    {NodeKind::K5120, "5120", "5120", 0x164, 5120},    {NodeKind::RTX1, "RTX1", "RTX1", 0x47, 1100},
    {NodeKind::K5140, "5140", "5140", 0x164, 5140},    {NodeKind::K6X, "K-6X", "K-6X", 0x47, 6000},
    {NodeKind::Foreign, "foreign", "FM20", 0xABCD, 77}, {NodeKind::J1939, "5140/J1939", "", 0x164, 5140},
};

// Returns the first row for the kind. A kind missing from the table falls back to the first row.
inline const KindRow& kindRow(NodeKind kind)
{
    for (const auto& row : kKinds)
        if (row.kind == kind)
            return row;
    return kKinds[0];
}

} // namespace ksim::node_internal
