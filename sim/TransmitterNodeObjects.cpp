// Object dictionary: one table of entries, and reading and writing objects through it.
#include "TransmitterNodePrivate.h"

#include <cmath>
#include <span>
#include <type_traits>

namespace ksim {

using namespace node_internal;

// ---------------------------------------------------------------------------
// the entry table

namespace {

// The kinds an entry is there for, one bit per NodeKind.
using Kinds = uint16_t;
constexpr Kinds kindBit(NodeKind kind)
{
    return Kinds(1u << unsigned(kind));
}
constexpr Kinds kNA1X = kindBit(NodeKind::NA1X), kNA1XV1 = kindBit(NodeKind::NA1XV1), kK6 = kindBit(NodeKind::K6X);
constexpr Kinds kOlder = kNA1X | kNA1XV1;
constexpr Kinds kProfile = kindBit(NodeKind::NA2X) | kindBit(NodeKind::K5110) | kindBit(NodeKind::K5120)
    | kindBit(NodeKind::RTX1) | kindBit(NodeKind::K5140);
constexpr Kinds kTransmitters = kOlder | kProfile | kK6;
constexpr Kinds kOthers = kindBit(NodeKind::Foreign) | kindBit(NodeKind::J1939);
constexpr Kinds kEvery = kTransmitters | kOthers;

// The subindices an entry answers.
struct Subs {
    enum Shape : uint8_t {
        One, // `sub` alone (a variable is subindex 0)
        Record1, // a record of one entry: 0 holds 1 (read-only), 1 the value
        Window, // every subindex: the byte at that address of a memory image
    } shape;
    uint8_t sub;
    constexpr bool covers(uint8_t s) const { return shape == Window || (shape == Record1 ? s <= 1 : s == sub); }
};
constexpr Subs kVar{Subs::One, 0}, kRecord1{Subs::Record1, 1}, kWindow{Subs::Window, 0};
constexpr Subs sub(uint8_t s)
{
    return {Subs::One, s};
}

enum class Rule : uint8_t {
    ReadOnly,
    ReadWrite,
    WriteOnly, // a command: reading it is refused
    CalibrationCode, // written only while the calibration code is open, on the kind that has one
    ConfigurationCode, // written only while the configuration code is open
};
constexpr Rule RO = Rule::ReadOnly, RW = Rule::ReadWrite;

// The configured firmware against 02.00, for the objects that came or went with it.
enum class Firmware : uint8_t { Any, From2, Before2 };

struct Request {
    uint16_t index;
    uint8_t sub;
    uint32_t value;
    uint32_t& returned;
};
// Not const: a reading takes the sensor's next sample.
using Getter = uint32_t (*)(TransmitterNode&);
using Putter = uint32_t (*)(TransmitterNode&, const Request&); // abort code, or 0
using Check = uint32_t (*)(uint32_t value); // abort code, or 0

// Where an entry's value lives: bytes of a memory image (little-endian, written through and
// kept), a getter with what a write does, or a constant.
enum class Image : uint8_t { None, Eeprom, Second };
struct Place {
    Image image = Image::None;
    uint8_t at = 0;
    Getter get = nullptr;
    Putter put = nullptr;
    uint32_t fixed = 0;
    // Whether `put` is set, for the compile-time check: GCC's sanitizers keep a function's
    // address from being compared with null in a constant expression.
    bool writes = false;
};
constexpr Place inEeprom(int at)
{
    return {Image::Eeprom, uint8_t(at)};
}
constexpr Place inSecond(int at)
{
    return {Image::Second, uint8_t(at)};
}
constexpr Place fixed(uint32_t value)
{
    return {.fixed = value};
}
constexpr Place computed(Getter get)
{
    return {.get = get};
}
constexpr Place computed(Getter get, Putter put)
{
    return {.get = get, .put = put, .writes = true};
}
constexpr Place command(Putter put)
{
    return {.put = put, .writes = true};
}

struct Entry {
    uint16_t index;
    Subs subs;
    uint8_t width; // bytes: 1, 2 or 4
    Rule rule;
    Kinds kinds;
    Place place;
    Check check = nullptr; // before a write takes effect
    Firmware firmware = Firmware::Any;
};

// A kind meets at most one entry per subindex, every width is one the SDO server can send,
// image bytes lie inside their image, and a writable entry says what a write does.
template <size_t Count> constexpr bool wellFormed(const Entry (&entries)[Count])
{
    auto firmwareOverlaps = [](Firmware a, Firmware b) { return a == Firmware::Any || b == Firmware::Any || a == b; };
    for (size_t i = 0; i < Count; ++i) {
        const Entry& e = entries[i];
        if (e.width != 1 && e.width != 2 && e.width != 4)
            return false;
        if (e.place.image != Image::None && e.subs.shape != Subs::Window && e.place.at + e.width > 256)
            return false;
        if (e.rule != Rule::ReadOnly && e.place.image == Image::None && !e.place.writes)
            return false;
        for (size_t j = i + 1; j < Count; ++j) {
            const Entry& o = entries[j];
            if (o.index != e.index || !(o.kinds & e.kinds) || !firmwareOverlaps(o.firmware, e.firmware))
                continue;
            for (int s = 0; s < 256; ++s)
                if (e.subs.covers(uint8_t(s)) && o.subs.covers(uint8_t(s)))
                    return false;
        }
    }
    return true;
}

uint32_t countersResetOnly(uint32_t value)
{
    return value != 0 ? abort_code::kValueRange : 0;
}
uint32_t nodeIdRange(uint32_t value)
{
    return value < 1 || value > 127 ? abort_code::kValueRange : 0;
}
uint32_t bitrateRange(uint32_t value)
{
    return value > 7 ? abort_code::kValueRange : 0;
}

} // namespace

// The table and the objects that act; a nested class, so its entries reach the node's state.
struct TransmitterNode::Dictionary {
    using N = TransmitterNode;

    template <auto Field> static constexpr Place param()
    {
        return {.get = [](N& n) { return uint32_t(n.m_params.*Field); },
                .put =
                    [](N& n, const Request& r) {
                        n.m_params.*Field = std::remove_cvref_t<decltype(n.m_params.*Field)>(r.value);
                        return 0u;
                    },
                .writes = true};
    }

    static std::array<uint8_t, 256>& image(N& n, Image which)
    {
        return which == Image::Eeprom ? n.eeprom() : n.m_second;
    }
    static const std::array<uint8_t, 256>& image(const N& n, Image which)
    {
        return which == Image::Eeprom ? n.eeprom() : n.m_second;
    }

    // --- the objects that act, and the checks ---

    static uint32_t store(N& n, const Request& r)
    {
        if (r.value != kSave)
            return abort_code::kCannotStore;
        n.storeParameters();
        return 0;
    }
    static uint32_t restore(N& n, const Request& r)
    {
        if (r.value != kLoad)
            return abort_code::kCannotStore;
        n.restoreDefaults();
        return 0;
    }
    static bool hasCalibrationCode(const N& n) { return n.m_kind == NodeKind::NA1X; }
    static bool calibrationLocked(const N& n) { return hasCalibrationCode(n) && n.m_access != Access::Calibration; }
    static uint32_t accessCode(N& n, const Request& r)
    {
        if (hasCalibrationCode(n)) {
            if (r.value == 0) {
                n.m_access = Access::None;
                return 0;
            }
            if (r.value != fourChars(n.m_config.calibrationCode))
                return abort_code::kCannotStore;
            n.m_access = Access::Calibration;
            return 0;
        }
        if (r.value == 0)
            n.m_access = Access::None;
        else if (r.value == fourChars(n.m_config.configurationCode))
            n.m_access = Access::Configuration;
        else if (r.value == fourChars(n.m_config.memoryCode))
            n.m_access = Access::Memory;
        else {
            // A wrong code keeps the transmitter locked and says so in the returned value.
            n.m_access = Access::None;
            r.returned = 1;
        }
        return 0;
    }
    static uint32_t autoZero(N& n, const Request& r)
    {
        if (r.value != kZero)
            return abort_code::kCannotStore;
        if (calibrationLocked(n))
            return abort_code::kDeviceState;
        n.m_params.offset -= n.adjustedReading(n.measuredFieldValue());
        return 0;
    }
    // Zero offset (point 0) or teach-in of point 1 or 2 of the input scaling.
    template <int Point> static uint32_t adjust(N& n, const Request& r)
    {
        const auto v = n.decodeValue(r.value);
        if (!v)
            return abort_code::kValueRange;
        if (Point == 0)
            n.m_params.offset = *v;
        else
            n.teach(Point, *v);
        return 0;
    }
    static uint32_t iseReset(N& n, const Request&)
    {
        // The sensor electronics restart and take their registers.
        n.loadRegisters();
        return 0;
    }
    static uint32_t window(N& n, const Request& r)
    {
        // The bootloader request (start flag, EEPROM byte 0xFF) goes through without the
        // memory code, so that a firmware update works the same on every kind.
        const bool startFlag = r.index == 0x20FF && r.sub == 0xFF;
        if (n.m_group == Group::K6 && n.m_access != Access::Memory && !startFlag)
            return abort_code::kDeviceState;
        if (r.sub == 0 && n.m_group == Group::Older)
            return abort_code::kReadOnly; // the number of subindices
        image(n, r.index == 0x20FF ? Image::Eeprom : Image::Second)[r.sub] = uint8_t(r.value);
        n.persisted();
        return 0;
    }
    static constexpr Place windowOf(Image which) { return {.image = which, .put = window, .writes = true}; }
    static uint32_t filterConstant(N& n, const Request& r)
    {
        const double f = bitsFloat(r.value);
        if (!std::isfinite(f) || f < 0)
            return abort_code::kValueRange;
        n.m_params.filterConstant = float(f);
        return 0;
    }

    // An entry per object (or per subindex of a record), and the kinds that have it. Rows for
    // one kind never overlap (checked at compile time), so their order carries no meaning.
    static std::span<const Entry> entries()
    {
        static constexpr Entry kEntries[] = {
            // --- every node: communication profile and identity ---
            {0x1000, kVar, 4, RO, kTransmitters, fixed(0x00020194)},
            {0x1000, kVar, 4, RO, kOthers, fixed(0x00000191)},
            {0x1001, kVar, 1, RO, kEvery, fixed(0)},
            {0x1008, kVar, 4, RO, kNA1X, inEeprom(na1::kName)}, // the first N-A1 firmware has no device name
            {0x1008, kVar, 4, RO, kProfile, inEeprom(prof::kName)},
            {0x1008, kVar, 4, RO, kK6, inSecond(k6::kName)},
            {0x1008, kVar, 4, RO, kOthers,
             computed([](N& n) { return fourChars(kindRow(n.m_kind).deviceName); })},
            {0x100C, kVar, 2, RW, kEvery, param<&Params::guardTime>()},
            {0x100D, kVar, 1, RW, kEvery, param<&Params::lifeTimeFactor>()},
            {0x1010, kRecord1, 4, RW, kEvery, computed([](N&) { return 1u; }, store)},
            {0x1011, kRecord1, 4, RW, kEvery, computed([](N&) { return 1u; }, restore)},
            {0x1017, kVar, 2, RW, kEvery, param<&Params::heartbeat>()},
            {0x1018, sub(0), 1, RO, kEvery, fixed(4)},
            {0x1018, sub(1), 4, RO, kOlder, inEeprom(na1::kVendor)},
            {0x1018, sub(1), 4, RO, kProfile, inEeprom(prof::kVendor)},
            {0x1018, sub(1), 4, RO, kK6, inSecond(k6::kVendor)},
            {0x1018, sub(1), 4, RO, kOthers, computed([](N& n) { return kindRow(n.m_kind).vendor; })},
            {0x1018, sub(2), 4, RO, kOlder, inEeprom(na1::kProduct)},
            {0x1018, sub(2), 4, RO, kProfile, inEeprom(prof::kProduct)},
            {0x1018, sub(2), 4, RO, kK6, inSecond(k6::kProduct)},
            {0x1018, sub(2), 4, RO, kOthers, computed([](N& n) {
                 return n.m_config.productCode ? n.m_config.productCode : kindRow(n.m_kind).productCode;
             })},
            {0x1018, sub(3), 4, RO, kEvery, computed([](N& n) { return n.revisionNumber(); })},
            {0x1018, sub(4), 4, RO, kOlder, inEeprom(na1::kSerial)},
            {0x1018, sub(4), 4, RO, kProfile, inEeprom(prof::kSerial)},
            {0x1018, sub(4), 4, RO, kK6, inSecond(k6::kSerial)},
            {0x1018, sub(4), 4, RO, kOthers, computed([](N& n) { return n.m_config.serialNumber; })},

            // --- every transmitter: PDO, access, unit, auto zero, memory windows ---
            {0x1800, sub(0), 1, RO, kTransmitters, fixed(5)},
            {0x1800, sub(1), 4, RW, kTransmitters,
             computed([](N& n) { return n.m_params.tpdoCob + uint32_t(n.m_nodeId); },
                      [](N& n, const Request& r) {
                          n.m_params.tpdoCob = (r.value & 0xC0000000u) | (r.value & 0x780);
                          return 0u;
                      })},
            {0x1800, sub(2), 1, RW, kTransmitters, param<&Params::transmissionType>()},
            {0x1800, sub(3), 2, RW, kTransmitters,
             computed([](N&) { return 0u; }, [](N&, const Request&) { return 0u; })},
            {0x1800, sub(5), 2, RW, kTransmitters, param<&Params::eventTimer>()},
            {0x1A00, sub(0), 1, RW, kTransmitters,
             computed([](N& n) { return uint32_t(n.m_params.mapCount); },
                      [](N& n, const Request& r) {
                          if (r.value > 1)
                              return abort_code::kValueRange;
                          n.m_params.mapCount = uint8_t(r.value);
                          return 0u;
                      })},
            {0x1A00, sub(1), 4, RW, kTransmitters,
             computed([](N& n) { return n.m_params.map1; },
                      [](N& n, const Request& r) {
                          // CiA 301: entries change only while the mapping is switched off.
                          if (n.m_params.mapCount != 0)
                              return abort_code::kUnsupportedAccess;
                          n.m_params.map1 = r.value;
                          return 0u;
                      })},
            {0x2200, kVar, 4, RW, kNA1X | kK6,
             computed([](N& n) { return n.m_access == Access::None ? 0u : 1u; }, accessCode)},
            {0x2310, kVar, 1, RW, kTransmitters, param<&Params::manufacturerByte>()},
            {0x6131, kRecord1, 4, RO, kTransmitters, computed([](N& n) { return n.unitCode(); })},
            {0x6132, kRecord1, 1, RO, kTransmitters, computed([](N& n) { return uint32_t(n.m_decimals); })},
            {0x6125, kRecord1, 4, Rule::WriteOnly, kTransmitters, command(autoZero)},
            {0x20FF, kWindow, 1, RW, kTransmitters, windowOf(Image::Eeprom)},
            {0x20FE, kWindow, 1, RW, kOlder | kK6, windowOf(Image::Second)},

            // --- N-A1 and N-A1 V1: scaled integers in the 0x9000 range ---
            {0x9130, kRecord1, 4, RO, kOlder, computed([](N& n) { return n.encodeValue(n.adjustedReading(n.measuredFieldValue())); })},
            {0x9148, kRecord1, 4, RO, kOlder, computed([](N& n) { return n.encodeValue(n.m_rangeStart); })},
            {0x9149, kRecord1, 4, RO, kOlder, computed([](N& n) { return n.encodeValue(n.m_rangeEnd); })},
            {0x9124, kRecord1, 4, Rule::CalibrationCode, kOlder,
             computed([](N& n) { return n.encodeValue(n.m_params.offset); }, adjust<0>)},
            {0x9121, kRecord1, 4, Rule::CalibrationCode, kOlder,
             computed([](N& n) { return n.encodeValue(n.m_params.pv1); }, adjust<1>)},
            {0x9123, kRecord1, 4, Rule::CalibrationCode, kOlder,
             computed([](N& n) { return n.encodeValue(n.m_params.pv2); }, adjust<2>)},
            {0x7100, kRecord1, 2, RO, kOlder | kProfile, computed([](N& n) { return uint32_t(n.measuredFieldValueDigits()); })},
            {0x20FD, kVar, 4, RW, kOlder, computed([](N&) { return 0u; }, iseReset)},
            {0x2001, kVar, 1, RO, kNA1XV1, computed([](N& n) { return uint32_t(n.statusByte()); })},
            {0x2001, kVar, 1, RO, kNA1X, computed([](N& n) { return uint32_t(n.statusByte()); }), nullptr,
             Firmware::Before2},
            {0x2302, kVar, 1, RO, kNA1X, computed([](N& n) { return uint32_t(n.statusByte()); }), nullptr,
             Firmware::From2},
            {0x61A0, kRecord1, 1, RW, kNA1X, param<&Params::filterType>(), nullptr, Firmware::From2},
            {0x61A1, kRecord1, 4, RW, kNA1X,
             computed([](N& n) { return std::bit_cast<uint32_t>(n.m_params.filterConstant); }, filterConstant),
             nullptr, Firmware::From2},
            // calibration dates and limit counters, kept in the EEPROM
            {0x2201, kVar, 2, Rule::CalibrationCode, kNA1X, inEeprom(na1::kLastYear)},
            {0x2202, kVar, 1, Rule::CalibrationCode, kNA1X, inEeprom(na1::kLastMonth)},
            {0x2204, kVar, 2, Rule::CalibrationCode, kNA1X, inEeprom(na1::kNextYear)},
            {0x2205, kVar, 1, Rule::CalibrationCode, kNA1X, inEeprom(na1::kNextMonth)},
            {0x2206, kVar, 2, Rule::CalibrationCode, kNA1X, inEeprom(na1::kOverPressure), countersResetOnly},
            {0x2207, kVar, 2, Rule::CalibrationCode, kNA1X, inEeprom(na1::kUnderPressure), countersResetOnly},
            {0x2208, kVar, 2, Rule::CalibrationCode, kNA1X, inEeprom(na1::kOverTemp), countersResetOnly},
            {0x2209, kVar, 2, Rule::CalibrationCode, kNA1X, inEeprom(na1::kUnderTemp), countersResetOnly},
            {0x2004, sub(0), 1, RO, kNA1XV1, fixed(2)},
            {0x2004, sub(1), 1, RW, kNA1XV1, inEeprom(na1::kLastMonth)},
            {0x2004, sub(2), 2, RW, kNA1XV1, inEeprom(na1::kLastYear)},
            {0x2003, sub(0), 1, RO, kNA1XV1, fixed(2)},
            {0x2003, sub(1), 1, RW, kNA1XV1, inEeprom(na1::kNextMonth)},
            {0x2003, sub(2), 2, RW, kNA1XV1, inEeprom(na1::kNextYear)},

            // --- profile group and K-6X: CiA 404 objects ---
            {0x6130, kRecord1, 4, RO, kProfile | kK6,
             computed([](N& n) { return n.encodeValue(n.adjustedReading(n.measuredFieldValue())); })},
            {0x6148, kRecord1, 4, RO, kProfile | kK6,
             computed([](N& n) { return n.encodeValue(n.m_rangeStart); })},
            {0x6149, kRecord1, 4, RO, kProfile | kK6, computed([](N& n) { return n.encodeValue(n.m_rangeEnd); })},
            {0x6124, kRecord1, 4, RW, kProfile | kK6,
             computed([](N& n) { return n.encodeValue(n.m_params.offset); }, adjust<0>)},
            {0x6121, kRecord1, 4, RW, kProfile | kK6,
             computed([](N& n) { return n.encodeValue(n.m_params.pv1); }, adjust<1>)},
            {0x6123, kRecord1, 4, RW, kProfile | kK6,
             computed([](N& n) { return n.encodeValue(n.m_params.pv2); }, adjust<2>)},
            {0x61A0, kRecord1, 1, RW, kProfile | kK6, param<&Params::filterType>()},
            {0x2302, kVar, 1, RO, kProfile | kK6, computed([](N& n) { return uint32_t(n.statusByte()); })},
            {0x2330, kVar, 1, RW, kProfile | kK6, param<&Params::autoOperational>()},
            // profile group: node ID and bitrate take effect at the next reset, stored at once
            {0x2320, kVar, 1, RW, kProfile, inEeprom(prof::kNode), nodeIdRange},
            {0x2321, kVar, 1, RW, kProfile, inEeprom(prof::kBitrate), bitrateRange},
            {0x2201, kVar, 1, RW, kProfile, inEeprom(prof::kCalYear)},
            {0x2202, kVar, 1, RW, kProfile, inEeprom(prof::kCalMonth)},
            {0x2203, kVar, 1, RW, kProfile, inEeprom(prof::kCalDay)},
            {0x2207, kVar, 1, RO, kProfile, inEeprom(prof::kMfgYear)},
            {0x2208, kVar, 1, RO, kProfile, inEeprom(prof::kMfgMonth)},
            // K-6X
            {0x9100, kRecord1, 2, RO, kK6, computed([](N& n) { return uint32_t(n.measuredFieldValueDigits()); })},
            {0x61A1, kRecord1, 4, RW, kK6,
             computed([](N& n) { return std::bit_cast<uint32_t>(n.m_params.filterConstant); }, filterConstant)},
            {0x2320, kVar, 1, Rule::ConfigurationCode, kK6, inEeprom(k6::kNode), nodeIdRange},
            {0x2321, kVar, 1, Rule::ConfigurationCode, kK6, inEeprom(k6::kBitrate), bitrateRange},
            {0x2206, kVar, 1, RO, kK6, inEeprom(k6::kOverPressure)},
            {0x2207, kVar, 1, RO, kK6, inSecond(k6::kMfgYear)},
            {0x2208, kVar, 1, RO, kK6, inEeprom(k6::kOverTemp)},
            {0x2209, kVar, 1, RO, kK6, inEeprom(k6::kUnderTemp)},
        };
        static_assert(wellFormed(kEntries), "two entries answer one object of a kind, or an entry is malformed");
        return kEntries;
    }

    static bool serves(const N& n, const Entry& e)
    {
        if (!(e.kinds & kindBit(n.m_kind)))
            return false;
        switch (e.firmware) {
        case Firmware::Any: return true;
        case Firmware::From2: return n.versionAtLeast("02.00");
        case Firmware::Before2: return !n.versionAtLeast("02.00");
        }
        return false;
    }

    // The entry of index/sub for this node; nullptr with the abort code when there is none.
    static const Entry* find(const N& n, uint16_t index, uint8_t sub, uint32_t& abort)
    {
        static constexpr Entry kEntryCount = {0, kVar, 1, RO, kEvery, fixed(1)}; // subindex 0 of a one-entry record
        abort = abort_code::kNoObject;
        for (const Entry& e : entries()) {
            if (e.index != index || !serves(n, e))
                continue;
            if (e.subs.covers(sub))
                return e.subs.shape == Subs::Record1 && sub == 0 ? &kEntryCount : &e;
            abort = abort_code::kNoSubindex;
        }
        return nullptr;
    }

    static uint32_t value(N& n, const Entry& e, uint8_t sub)
    {
        const Place& p = e.place;
        if (p.image != Image::None)
            return getLe(image(n, p.image), e.subs.shape == Subs::Window ? sub : p.at, e.width);
        return p.get ? p.get(n) : p.fixed;
    }
};

// ---------------------------------------------------------------------------
// reading and writing

TransmitterNode::SdoRead TransmitterNode::read(uint16_t index, uint8_t sub)
{
    uint32_t abort = 0;
    const Entry* entry = Dictionary::find(*this, index, sub, abort);
    if (!entry)
        return {abort, 0, 4};
    if (entry->rule == Rule::WriteOnly)
        return {abort_code::kWriteOnly, 0, 4};
    const uint32_t mask = entry->width >= 4 ? 0xFFFFFFFFu : (1u << (8 * entry->width)) - 1;
    return {0, Dictionary::value(*this, *entry, sub) & mask, entry->width};
}

uint32_t TransmitterNode::write(uint16_t index, uint8_t sub, uint32_t value, uint8_t size, uint32_t& returned)
{
    using namespace abort_code;
    returned = 0;
    uint32_t abort = 0;
    const Entry* entry = Dictionary::find(*this, index, sub, abort);
    if (!entry)
        return abort;
    // A memory window takes its byte in a transfer of any size.
    if (size && size != entry->width && entry->subs.shape != Subs::Window)
        return kTypeLength;
    if (entry->width < 4 && value >= (1u << (8 * entry->width)))
        return kValueRange;
    switch (entry->rule) {
    case Rule::ReadOnly: return kReadOnly;
    case Rule::CalibrationCode:
        if (Dictionary::calibrationLocked(*this))
            return kDeviceState;
        break;
    case Rule::ConfigurationCode:
        if (m_access != Access::Configuration)
            return kDeviceState;
        break;
    case Rule::ReadWrite:
    case Rule::WriteOnly: break;
    }
    if (entry->check)
        if (const uint32_t refused = entry->check(value))
            return refused;
    const Place& place = entry->place;
    if (place.put)
        return place.put(*this, {index, sub, value, returned});
    putLe(Dictionary::image(*this, place.image), place.at, entry->width, value);
    persisted();
    return 0;
}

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

} // namespace ksim
