// Sensor model: applied pressure, readings, scaling, units and teach-in.
#include "TransmitterNodePrivate.h"

#include <algorithm>
#include <cmath>

namespace ksim {

using namespace node_internal;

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

} // namespace ksim
