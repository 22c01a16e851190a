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

// The sensor as the calibration sees it: a bridge signal u (the pressure's share of the range,
// plus the nonlinearity, largest at mid-range) that starts at kBridgeOffset spans above zero, an
// amplifier whose gain the span register sets, and an offset after it that the zero register
// sets. So the span register moves the reading at the range start too, and the zero register
// moves both ends alike; with the ideal registers the field value is 10000 + 50000 u.
double TransmitterNode::fieldValueExact() const
{
    const double span = m_rangeEnd - m_rangeStart;
    const double x = span != 0.0 ? (sourcePressure() - m_rangeStart) / span : 0.0;
    const double u = x + 4.0 * m_nonlinearity * x * (1.0 - x);
    double gain = kIdealGain, offset = 0.0;
    if (m_group == Group::Older || m_group == Group::K6) {
        gain += kGainPerFs * (m_fs - m_fsIdeal);
        offset = -(m_zs - m_zsIdeal);
    } else if (m_group == Group::Profile) {
        gain += kGainPerKb * (m_kb - m_kbIdeal);
        offset = m_ka - m_kaIdeal;
    }
    return 10000.0 + gain * u + (gain - kIdealGain) * kBridgeOffset + offset;
}

uint16_t TransmitterNode::fieldValue() const
{
    return uint16_t(std::clamp(std::nearbyint(fieldValueExact()), 0.0, 65535.0));
}

void TransmitterNode::setSensorError(double zeroDigits, double endDigits, double nonlinearity)
{
    // Registers as they are give zeroDigits at the range start and endDigits at its end.
    const double gainError = endDigits - zeroDigits;
    const double offset = zeroDigits - gainError * kBridgeOffset;
    m_fsIdeal = m_fs - gainError / kGainPerFs;
    m_zsIdeal = m_zs + offset;
    m_kbIdeal = m_kb - gainError / kGainPerKb;
    m_kaIdeal = m_ka - offset;
    m_nonlinearity = nonlinearity;
}

void TransmitterNode::setNoise(int digits)
{
    m_noiseOverride = std::max(0, digits);
}

int TransmitterNode::noiseDigits() const
{
    if (m_noiseOverride)
        return *m_noiseOverride;
    return m_timeFrozen ? 0 : std::max(0, m_config.noiseDigits);
}

double TransmitterNode::measuredFieldValue()
{
    const int amplitude = noiseDigits();
    if (amplitude == 0)
        return fieldValueExact();
    // xorshift64: the same node draws the same sequence, so a run can be repeated
    m_noiseState ^= m_noiseState << 13;
    m_noiseState ^= m_noiseState >> 7;
    m_noiseState ^= m_noiseState << 17;
    const int noise = int(m_noiseState % uint64_t(2 * amplitude + 1)) - amplitude;
    return fieldValueExact() + noise;
}

uint16_t TransmitterNode::measuredFieldValueDigits()
{
    return uint16_t(std::clamp(std::nearbyint(measuredFieldValue()), 0.0, 65535.0));
}

double TransmitterNode::rawReading(double fieldValue) const
{
    const double fv = std::clamp(fieldValue, 0.0, 65535.0);
    return m_rangeStart + (fv - 10000.0) / 50000.0 * (m_rangeEnd - m_rangeStart);
}

double TransmitterNode::adjustedReading(double fieldValue) const
{
    const double span = m_rangeEnd - m_rangeStart;
    const double k = span != 0.0 ? (m_params.pv2 - m_params.pv1) / span : 1.0;
    return m_params.pv1 + (rawReading(fieldValue) - m_rangeStart) * k + m_params.offset;
}

double TransmitterNode::pressureReading() const
{
    return adjustedReading(fieldValueExact());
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
    const double r = rawReading(measuredFieldValue());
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
