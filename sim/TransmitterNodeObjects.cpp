// Object dictionary: reading and writing objects and the memory windows.
#include "TransmitterNodePrivate.h"

#include <cmath>

namespace ksim {

using namespace node_internal;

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
        case 0x9130: return rec1(u32(encodeValue(adjustedReading(measuredFieldValue()))));
        case 0x9148: return rec1(u32(encodeValue(m_rangeStart)));
        case 0x9149: return rec1(u32(encodeValue(m_rangeEnd)));
        case 0x9124: return rec1(u32(encodeValue(m_params.offset)));
        case 0x9121: return rec1(u32(encodeValue(m_params.pv1)));
        case 0x9123: return rec1(u32(encodeValue(m_params.pv2)));
        case 0x7100: return rec1(u16(measuredFieldValueDigits()));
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
    case 0x6130: return rec1(u32(encodeValue(adjustedReading(measuredFieldValue()))));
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
        case 0x7100: return rec1(u16(measuredFieldValueDigits()));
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
    case 0x9100: return rec1(u16(measuredFieldValueDigits()));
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
        m_params.offset -= adjustedReading(measuredFieldValue());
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

} // namespace ksim
