// Boot, load and store: parameter sets between the memories and the running node.
#include "TransmitterNodePrivate.h"

#include <algorithm>

namespace ksim {

using namespace node_internal;

// ---------------------------------------------------------------------------
// parameter sets

void TransmitterNode::loadCommunication()
{
    // Copies the stored communication parameters from the EEPROM image into m_params. Node-ID and
    // bitrate start as the current values, so Group::Other, which reads nothing, keeps them
    // unchanged. boot and the communication reset both call takeLssNodeId right after this.
    const auto& e = eeprom();
    int node = m_nodeId, bitrate = m_bitrate;
    switch (m_group) {
    case Group::Older: {
        using namespace na1;
        m_params.guardTime = uint16_t(getLe(e, kGuard, 2));
        m_params.lifeTimeFactor = e[kLtf];
        // The mask keeps only bits 7 to 10 of the stored COB-ID and drops the node-ID bits below
        // them. For example, a stored 0x18A becomes 0x180. storeParameters writes the value back
        // masked with 0x7FF.
        m_params.tpdoCob = getLe(e, kCob, 2) & 0x780;
        m_params.transmissionType = e[kTrans];
        m_params.eventTimer = uint16_t(getLe(e, kEvent, 2));
        m_params.mapCount = e[kMapCount];
        // Builds one word from three bytes as index << 16 | sub << 8 | length. The profile group
        // and K-6X read the same word as one 4-byte value. For example, index 0x6130, sub 1 and
        // length 0x20 give 0x61300120. storeParameters splits it again.
        m_params.map1 = (getLe(e, kMapIndex, 2) << 16) | (uint32_t(e[kMapSub]) << 8) | e[kMapLen];
        m_params.heartbeat = uint16_t(getLe(e, kHeartbeat, 2));
        node = e[kNode];
        bitrate = e[kBitrate];
        break;
    }
    case Group::Profile:
    case Group::K6: {
        // The profile group and K-6X differ only in their byte offsets, so one CommLayout picks
        // the table. storeCommunication writes the same fields back through it.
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
    // The bitrate is an index from 0 to 7, not a rate.
    if (bitrate >= 0 && bitrate <= 7)
        m_bitrate = bitrate;
}

// Loads the unit, the decimals and the measuring range, then the user adjustment (pv1, pv2,
// offset). The Older and K6 groups read the unit, decimals and range from m_second and everything
// else from the EEPROM. The order matters: m_decimals and the unit bytes are set before scale()
// and unitFactor() use them.
void TransmitterNode::loadApplication()
{
    const auto& e = eeprom();
    const auto& s = m_second;
    switch (m_group) {
    case Group::Older:
        m_unitCodeByte = s[na1::kUnitCode];
        m_unitPrefix = s[na1::kUnitPrefix];
        // Capping at 9 keeps scale() at most 10^9. An erased byte of 0xFF would otherwise give
        // 10^255.
        m_decimals = std::min<int>(s[na1::kDecimals], 9);
        // The range is held as an int32 scaled by 10^decimals. For example, a raw 1000 with 2
        // decimals gives 10.0.
        m_rangeStart = int32_t(getLe(s, na1::kRangeStart, 4)) / scale();
        m_rangeEnd = int32_t(getLe(s, na1::kRangeEnd, 4)) / scale();
        m_params.filterType = e[na1::kFilterType];
        m_params.filterConstant = float(bitsFloat(getLe(e, na1::kFilterConst, 4)));
        m_params.manufacturerByte = e[na1::kMfrByte];
        if (m_kind == NodeKind::NA1X && m_config.version > "01.07") {
            // The stored integers are hundred-thousandths of a bar, converted here to the display
            // unit. For example, a stored 100000 with psi (factor 14.50377) gives 14.50377.
            const double f = unitFactor() / 100000.0;
            m_params.offset = int32_t(getLe(e, na1::kOffset2, 4)) * f;
            m_params.pv1 = int32_t(getLe(e, na1::kStartScaling2, 4)) * f;
            m_params.pv2 = int32_t(getLe(e, na1::kEndScaling2, 4)) * f;
        } else {
            // These are 16-bit signed values scaled by the decimals. For example, a raw -50 with 1
            // decimal gives -5.0.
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
        // The profile group stores pv1, pv2 and offset per bar. The unit factor turns them into
        // the display unit, and writeUserAdjustment divides it back out.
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
        // K-6X stores the adjustment in the display unit itself, so no unit factor is applied.
        m_params.offset = bitsFloat(getLe(e, k6::kOffset, 4));
        m_params.pv1 = bitsFloat(getLe(e, k6::kPv1, 4));
        m_params.pv2 = bitsFloat(getLe(e, k6::kPv2, 4));
        break;
    case Group::Other: break;
    }
    // A float bit pattern can be NaN or infinite (all 0xFF bytes are NaN). Setting such values to
    // 0 keeps every reading derived from them finite.
    for (double* v : {&m_params.offset, &m_params.pv1, &m_params.pv2, &m_rangeStart, &m_rangeEnd})
        if (!std::isfinite(*v))
            *v = 0.0;
    // A first teach-in point refers to the old adjustment, so it is dropped.
    m_taught1.reset();
}

// Loads the sensor calibration registers that fieldValueExact uses. The Older group keeps zero and
// span high byte first and unsigned. For example, bytes 0x12 0x34 give 0x1234. K-6X keeps them
// little-endian and signed.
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
        // The profile group keeps ka and kb as floats in the EEPROM. They are set to 0 if not
        // finite.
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

// The inverse of the adjustment part of loadApplication. It writes pv1, pv2 and offset back in
// each group's stored format, and leaves the range and unit untouched. storeParameters calls it.
void TransmitterNode::writeUserAdjustment()
{
    auto& e = eeprom();
    switch (m_group) {
    case Group::Older:
        if (m_kind == NodeKind::NA1X && m_config.version > "01.07") {
            // The inverse of the load factor. For example, 14.50377 psi times 100000 / 14.50377
            // gives 100000.
            const double f = 100000.0 / unitFactor();
            putLe(e, na1::kOffset2, 4, uint32_t(roundToInt(m_params.offset * f)));
            putLe(e, na1::kStartScaling2, 4, uint32_t(roundToInt(m_params.pv1 * f)));
            putLe(e, na1::kEndScaling2, 4, uint32_t(roundToInt(m_params.pv2 * f)));
        } else {
            // Clamps to the int16 range before narrowing, so an out-of-range value saturates
            // instead of wrapping. For example, 4000.0 with 1 decimal gives 40000, which is stored
            // as 32767.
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
        // floatBits narrows to a single float, so a stored value keeps only about 7 significant
        // digits.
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

// Writes m_params into the EEPROM image per group, then the user adjustment, then notifies through
// persisted(). Node-ID, bitrate, unit and range are not written here.
void TransmitterNode::storeParameters()
{
    auto& e = eeprom();
    const Params& p = m_params;
    switch (m_group) {
    case Group::Older:
        putLe(e, na1::kGuard, 2, p.guardTime);
        e[na1::kLtf] = p.lifeTimeFactor;
        // Stores an 11-bit COB-ID. Loading masks it further to 0x780.
        putLe(e, na1::kCob, 2, p.tpdoCob & 0x7FF);
        e[na1::kTrans] = p.transmissionType;
        putLe(e, na1::kEvent, 2, p.eventTimer);
        e[na1::kMapCount] = p.mapCount;
        putLe(e, na1::kMapIndex, 2, p.map1 >> 16);
        e[na1::kMapSub] = uint8_t(p.map1 >> 8);
        e[na1::kMapLen] = uint8_t(p.map1);
        putLe(e, na1::kHeartbeat, 2, p.heartbeat);
        e[na1::kFilterType] = p.filterType;
        // The filter constant is stored as its float bit pattern, which loadApplication reads back
        // through bitsFloat.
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
    // The adjustment is written after the group fields, and persisted() runs last so its hook sees
    // the complete image.
    writeUserAdjustment();
    persisted();
}

void TransmitterNode::restoreDefaults()
{
    // The defaults are loaded at once and kept, so that a "save" that follows
    // (as the user adjustment reset does) cannot bring the old values back.
    const auto& e = eeprom();
    // Starting from a copy of m_params, any field a group does not set keeps its current value.
    // For example, Older leaves autoOperational unchanged. The F-suffixed offsets hold factory
    // values.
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
        // K-6X has no factory block, so every field takes its Params{} default.
        p = Params{};
        break;
    case Group::Other: break;
    }
    // In every group the adjustment becomes the identity. With offset 0, pv1 at the range start
    // and pv2 at the range end, k = 1 in adjustedReading, so a raw reading r yields start + (r -
    // start) = r.
    p.manufacturerByte = 7;
    p.offset = 0.0;
    p.pv1 = m_rangeStart;
    p.pv2 = m_rangeEnd;
    m_params = p;
    m_taught1.reset();
    storeParameters();
}

// Performs a full start: it clears the service state, reloads parameters, and either enters the
// bootloader or reaches an NMT state and announces itself. takeLssNodeId follows
// loadCommunication, so whatever it sets is not overwritten by the stored values.
void TransmitterNode::boot(SimBus* bus, bool sendBootUp, bool loadSensorRegisters)
{
    // Clearing m_booting makes any pending scheduleBoot callback return without acting.
    m_booting = false;
    m_access = Access::None;
    m_lssConfiguration = false;
    m_lssStep = 0;
    m_identifyStep = 0;
    m_fastscanSub = 0;
    m_j1939Step = 0;
    loadCommunication();
    takeLssNodeId();
    loadApplication();
    // When false, m_zs, m_fs, m_ka and m_kb keep their present values.
    if (loadSensorRegisters)
        loadRegisters();
    // The firmware image's version, if it names one, replaces the configured version.
    // revisionNumber reads the result.
    m_firmwareVersion = m_boot.firmwareVersion().value_or(m_config.version);
    // With the start flag set, the node stays Initialising in the bootloader and sends no boot-up
    // message.
    if (m_boot.startFlagSet() && m_group != Group::Other) {
        m_inBootloader = true;
        m_state = NmtState::Initialising;
        return;
    }
    m_inBootloader = false;
    // autoOperational is honoured only for the profile group and K-6X. Older never loads it.
    const bool autoOp = (m_group == Group::Profile || m_group == Group::K6) && m_params.autoOperational;
    m_state = autoOp ? NmtState::Operational : NmtState::PreOperational;
    // The boot-up message is COB-ID 0x700 + node-ID with one zero byte; node 5 gives 0x705. J1939
    // nodes and nodes without a node-ID send nothing.
    if (bus && sendBootUp && m_kind != NodeKind::J1939 && hasNodeId())
        bus->send(this, CanFrame::make(0x700u + uint32_t(m_nodeId), {0x00}), 0);
}

// Defers a boot on the bus by a start-up delay, during which m_booting is true. Only the most
// recent call takes effect.
void TransmitterNode::scheduleBoot(SimBus& bus, Reset reset)
{
    m_booting = true;
    // Each call bumps the generation. An older callback then sees a mismatch and returns, so two
    // resets in a row boot only once.
    const uint64_t generation = ++m_bootGeneration;
    // A few hundred milliseconds of start-up, different per node, silent meanwhile; the
    // bootloader decides on the start flag before the firmware starts and is up at once.
    const bool bootloader = m_boot.startFlagSet() && m_group != Group::Other;
    // The delay varies per node by serial number. For example, serial 20 gives 20 % 17 = 3, so
    // 80000 + 30000 = 110000. The bootloader takes a fixed 20000.
    const uint64_t delay = bootloader ? 20000 : 80000 + (m_config.serialNumber % 17) * 10000;
    // weak_from_this is expired when no shared_ptr owns the node. In that case the callback uses
    // the raw pointer without a lifetime check. Otherwise a failed lock means the node is gone,
    // and keep holds it alive while the callback runs.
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
        // A communication reset outside the bootloader reloads only the communication set. The
        // application parameters and sensor registers stay, then the node sends boot-up and
        // restarts its cycles.
        if (reset == Reset::Communication && !self->m_inBootloader) {
            self->m_booting = false;
            self->m_access = Access::None;
            self->m_lssConfiguration = false;
            self->m_fastscanSub = 0;
            self->loadCommunication();
            self->takeLssNodeId();
            const bool autoOp = (self->m_group == Group::Profile || self->m_group == Group::K6)
                                && self->m_params.autoOperational;
            self->m_state = autoOp ? NmtState::Operational : NmtState::PreOperational;
            if (self->hasNodeId())
                busPtr->send(self, CanFrame::make(0x700u + uint32_t(self->m_nodeId), {0x00}), 0);
            self->restartCycles(*busPtr);
            return;
        }
        // The sensor electronics of N-A1 below 01.10 keep their registers over an NMT
        // reset; they take new ones only at the ISE reset or at power-on.
        const bool sensor = reset == Reset::Power || self->m_group != Group::Older || self->versionAtLeast("01.10");
        // The third argument decides whether the sensor registers are reloaded, following the rule
        // stated just above.
        self->boot(busPtr, true, sensor);
        self->restartCycles(*busPtr);
    });
}

// Simulates a power cycle: it drops the volatile LSS settings and stays Initialising until the
// scheduled boot.
void TransmitterNode::powerCycle(SimBus& bus)
{
    // What LSS configured and nobody stored is gone; a node that had no node-ID stored has none.
    m_lssNodeId = -1;
    m_lssBitrate = -1;
    // A node configured without a node-ID returns to having none, even if one was assigned since.
    if (m_config.nodeId == kUnconfiguredNode)
        m_nodeId = kUnconfiguredNode;
    m_state = NmtState::Initialising;
    scheduleBoot(bus, Reset::Power);
}

// Calls the persist hook if one is set; otherwise it does nothing.
void TransmitterNode::persisted()
{
    if (m_persistHook)
        m_persistHook();
}

} // namespace ksim
