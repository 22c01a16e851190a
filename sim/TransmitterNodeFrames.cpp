// Framing: NMT, LSS, PDO, heartbeat and guarding, J1939 and the SDO server.
#include "TransmitterNodePrivate.h"

#include <algorithm>
#include <cstring>

namespace ksim {

using namespace node_internal;

// ---------------------------------------------------------------------------
// frames

void TransmitterNode::receive(const CanFrame& frame, SimBus& bus)
{
    // An unplugged node does not even freeze time or re-evaluate its cycles.
    if (m_unplugged)
        return;
    // Freezing is set again on every frame, so a node moved to a timed bus lets its ramp or wave
    // source run again.
    m_timeFrozen = bus.deterministic();
    dispatch(frame, bus);
    // A frame may change the NMT state, node ID, heartbeat or event timer, so the periodic traffic
    // is checked after each one.
    restartCycles(bus);
}

// Builds a signature of the periodic traffic the node should send now. Only when it changes are
// the old timers dropped and new ones started. For example, heartbeat 1000 ms schedules every
// 1,000,000 µs.
void TransmitterNode::restartCycles(SimBus& bus)
{
    const bool live = !bus.deterministic() && !m_booting && !m_inBootloader && m_kind != NodeKind::J1939 && hasNodeId();
    // A TPDO runs on its timer only in Operational, for event-driven transmission types 254 or
    // 255, and with a nonzero event timer.
    const bool pdo = live && m_state == NmtState::Operational && m_kind != NodeKind::Foreign
                     && (m_params.transmissionType == 254 || m_params.transmissionType == 255)
                     && m_params.eventTimer > 0;
    const std::array<uint32_t, 6> signature{uint32_t(live), uint32_t(pdo), uint32_t(m_nodeId),
                                            live ? uint32_t(m_params.heartbeat) : 0u,
                                            pdo ? uint32_t(m_params.eventTimer) : 0u, uint32_t(m_bitrate)};
    // With an unchanged signature the running timers carry on. Starting again here would stack a
    // duplicate timer for every frame received.
    if (signature == m_cycleSignature)
        return;
    m_cycleSignature = signature;
    // Every pending callback compares its captured generation with this counter, so bumping it
    // silences all of them.
    ++m_cycleGeneration;
    if (live && m_params.heartbeat)
        scheduleCycle(bus, true, uint64_t(m_params.heartbeat) * 1000);
    if (pdo)
        scheduleCycle(bus, false, uint64_t(m_params.eventTimer) * 1000);
}

// Each callback sends one frame and schedules the next with the same generation. The chain ends
// when the generation changes, the bus turns deterministic or the node is gone. The weak pointer
// keeps timers from holding the node alive.
void TransmitterNode::scheduleCycle(SimBus& bus, bool heartbeat, uint64_t periodMicros)
{
    std::weak_ptr<TransmitterNode> weak = weak_from_this();
    // A node not owned by a shared_ptr has an empty weak pointer and runs no timers.
    if (weak.expired())
        return; // only shared nodes run timers
    const uint64_t generation = m_cycleGeneration;
    SimBus* busPtr = &bus;
    bus.schedule(periodMicros, [weak, busPtr, generation, heartbeat, periodMicros] {
        auto self = weak.lock();
        if (!self || generation != self->m_cycleGeneration || busPtr->deterministic())
            return;
        // While unplugged the chain keeps ticking without sending, so plugging back in resumes the
        // traffic without a restart.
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
    // Only frames with ID 0 get through while booting. handleNmt then narrows them to the two
    // resets.
    if (m_booting) {
        // Starting up: deaf but for a further reset.
        if (!frame.extended() && frame.id == 0)
            handleNmt(frame, bus);
        return;
    }
    if (m_inBootloader) {
        if (frame.extended() && !frame.remote()) {
            // The EEPROM-write test uses the address as it stood before this frame is handled.
            const bool eepromWrite = frame.id == 0x00000005 && m_boot.address() >= 0xF00000;
            if (auto reply = m_boot.handle(frame))
                answer(bus, *reply);
            if (eepromWrite)
                persisted();
            // A reset the bootloader asked for saves the images first, then reboots as an NMT node
            // reset would.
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
    // Outside the bootloader, extended frames are ignored.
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
    if (!hasNodeId())
        return; // no node-ID yet: only LSS and NMT reach it
    if (frame.remote()) {
        handleRemote(frame, bus);
        return;
    }
    // The SDO server stays silent in Stopped, but answers in Pre-operational and Operational.
    if (frame.id == 0x600u + uint32_t(m_nodeId) && m_state != NmtState::Stopped)
        handleSdo(frame, bus);
}

void TransmitterNode::answer(SimBus& bus, const CanFrame& frame)
{
    // Every answer is delayed by the node's turnaround time plus any injected delay.
    bus.send(this, frame, m_config.turnaroundMicros + m_lateMicros);
}

// Byte 1 addresses the node: 0 means all nodes. While booting only the node reset (0x81) and
// communication reset (0x82) are accepted, so a further reset restarts the boot. Unknown commands
// are ignored.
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

// Answers a remote request on its TPDO COB-ID only in Operational, and only when neither bit 31
// (invalid) nor bit 30 (no RTR) is set.
void TransmitterNode::handleRemote(const CanFrame& frame, SimBus& bus)
{
    if (m_kind == NodeKind::Foreign || m_state != NmtState::Operational || (m_params.tpdoCob & 0xC0000000u))
        return;
    // The mask keeps the base without the node-ID bits. A base of 0x180 on node 5 answers requests
    // on 0x185.
    if (frame.id != (m_params.tpdoCob & 0x780) + uint32_t(m_nodeId))
        return;
    answer(bus, pdoFrame());
}

CanFrame TransmitterNode::pdoFrame()
{
    // value (16 bits, the reading at the transmitter's decimals), counter, status
    const int32_t value = roundToInt(adjustedReading(measuredFieldValue()) * scale());
    // The value is saturated to the int16 range, so 40000 goes out as 32767. It is then sent
    // little-endian.
    const uint16_t v16 = uint16_t(int16_t(std::clamp(value, -32768, 32767)));
    const CanFrame pdo = CanFrame::make((m_params.tpdoCob & 0x780) + uint32_t(m_nodeId),
                                        {uint8_t(v16), uint8_t(v16 >> 8), m_pdoCounter, statusByte()});
    // The counter wraps from 255 to 0 as a uint8_t.
    ++m_pdoCounter;
    return pdo;
}

void TransmitterNode::lssAnswer(SimBus& bus, uint8_t cs, uint32_t value)
{
    // LSS responses are the command byte followed by a 32-bit little-endian value, padded to eight
    // bytes.
    answer(bus, CanFrame::make(0x7E4, {cs, uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                                       uint8_t(value >> 24), 0, 0, 0}));
}

// Only an ID in 1..127 takes effect. The pending ID is cleared either way, so it is used at most
// once.
void TransmitterNode::takeLssNodeId()
{
    if (m_lssNodeId >= 1 && m_lssNodeId <= 127)
        m_nodeId = m_lssNodeId;
    m_lssNodeId = -1;
}

// Handles switch mode (0x04), selective switching (0x40..0x43), the identification services, and
// configuration commands, which run only in configuration state.
void TransmitterNode::handleLss(const CanFrame& frame, SimBus& bus)
{
    if (frame.len < 1)
        return;
    const uint32_t arg = uint32_t(frame.data[1]) | (uint32_t(frame.data[2]) << 8) | (uint32_t(frame.data[3]) << 16)
                         | (uint32_t(frame.data[4]) << 24);
    const uint8_t cs = frame.data[0];
    if (cs == 0x04) {
        // Only modes 0 and 1 change state. Any switch-mode frame restarts the selective sequence.
        if (frame.data[1] == 0 || frame.data[1] == 1)
            m_lssConfiguration = frame.data[1] == 1;
        m_lssStep = 0;
        // A slave that had no node-ID and was given one starts with it on the way back to waiting.
        if (frame.data[1] == 0 && !hasNodeId() && m_lssNodeId >= 1) {
            m_state = NmtState::Initialising;
            scheduleBoot(bus, Reset::Communication);
        }
        return;
    }
    if (handleLssIdentification(cs, arg, frame, bus))
        return;
    if (cs < 0x40 || cs > 0x43) {
        if (m_lssConfiguration)
            handleLssConfiguration(cs, frame, bus);
        return;
    }
    uint32_t expected = 0;
    switch (cs) {
    // The four parts are vendor, product, revision and serial, taken from 0x1018 subindices 1..4.
    case 0x40: expected = readObject(0x1018, 1).value_or(0); break;
    case 0x41: expected = readObject(0x1018, 2).value_or(0); break;
    case 0x42: expected = readObject(0x1018, 3).value_or(0); break;
    case 0x43: expected = readObject(0x1018, 4).value_or(0); break;
    }
    const int step = cs - 0x40;
    // Each part must match in sequence; a mismatch or a gap starts over.
    if (arg != expected || step != m_lssStep) {
        // A correct vendor frame always starts a new sequence at step 1. So vendor, product,
        // vendor leaves step 1, and a wrong product leaves step 0.
        m_lssStep = (cs == 0x40 && arg == expected) ? 1 : 0;
        return;
    }
    m_lssStep = step + 1;
    // After the serial matches, the slave enters configuration state and confirms with 0x44.
    if (step == 3) {
        m_lssStep = 0;
        m_lssConfiguration = true;
        answer(bus, CanFrame::make(0x7E4, {0x44, 0, 0, 0, 0, 0, 0, 0}));
    }
}

// Returns true when the command was an identification service, answered or not. false passes it on
// to configuration handling.
bool TransmitterNode::handleLssIdentification(uint8_t cs, uint32_t arg, const CanFrame& frame, SimBus& bus)
{
    auto identity = [this](int part) { return readObject(0x1018, uint8_t(part + 1)).value_or(0); };
    if (cs >= 0x46 && cs <= 0x4B) {
        // Vendor, product, revision low and high, serial low and high, in this order.
        const int step = cs - 0x46;
        bool match = false;
        switch (step) {
        case 0: match = arg == identity(0); break;
        case 1: match = arg == identity(1); break;
        // Steps 2..5 are ranges: the revision must lie at or above the low bound and at or below
        // the high bound, and the serial likewise. Revision 0x00020000 matches
        // 0x00010000..0x00030000.
        case 2: match = identity(2) >= arg; break;
        case 3: match = identity(2) <= arg; break;
        case 4: match = identity(3) >= arg; break;
        case 5: match = identity(3) <= arg; break;
        }
        if (step != m_identifyStep || !match) {
            m_identifyStep = (step == 0 && match) ? 1 : 0;
            return true;
        }
        m_identifyStep = step + 1;
        if (step == 5) {
            m_identifyStep = 0;
            lssAnswer(bus, 0x4F, 0);
        }
        return true;
    }
    // Only slaves without a node-ID, none pending either, take part in these two.
    const bool unconfigured = pendingNodeId() == kUnconfiguredNode;
    // Identify non-configured remote slave: answered with 0x50 only by a node without a current or
    // pending node-ID.
    if (cs == 0x4C) {
        if (unconfigured)
            lssAnswer(bus, 0x50, 0);
        return true;
    }
    if (cs != 0x51)
        return false;
    // Fastscan is ignored unless the node is unconfigured, not already in configuration state, and
    // the frame is full length.
    if (!unconfigured || m_lssConfiguration || frame.len < 8)
        return true;
    const uint8_t bitChecked = frame.data[5], sub = frame.data[6], next = frame.data[7];
    // Bit-checked 0x80 is the probe: it restarts the comparison at the vendor ID and answers.
    if (bitChecked == 0x80) {
        m_fastscanSub = 0;
        lssAnswer(bus, 0x4F, 0);
        return true;
    }
    // A frame outside the valid ranges, or one for another identity part, gets no answer.
    if (bitChecked > 31 || sub > 3 || next > 3 || sub != m_fastscanSub)
        return true;
    // Only bits from bitChecked up to 31 are compared. Bit-checked 28 compares the top four bits;
    // 0 compares the whole part.
    if (((arg ^ identity(sub)) & (0xFFFFFFFFu << bitChecked)) != 0)
        return true;
    if (bitChecked == 0) {
        m_fastscanSub = next;
        // Past the serial number: the whole identity matched.
        if (next < sub) {
            m_fastscanSub = 0;
            m_lssConfiguration = true;
        }
    }
    lssAnswer(bus, 0x4F, 0);
    return true;
}

void TransmitterNode::handleLssConfiguration(uint8_t cs, const CanFrame& frame, SimBus& bus)
{
    switch (cs) {
    case 0x11: {
        // The ID is only pending until the next reset. The answer is 0 when it was taken and 1 for
        // 0 or anything above 127.
        const uint8_t id = frame.data[1];
        const bool valid = id >= 1 && id <= 127;
        if (valid)
            m_lssNodeId = id;
        lssAnswer(bus, cs, valid ? 0 : 1);
        break;
    }
    case 0x13: {
        // Table 0, the CiA 301 bitrates; the controller knows the eight of the bitrate index.
        const bool valid = frame.data[1] == 0 && frame.data[2] <= 7;
        if (valid)
            m_lssBitrate = frame.data[2];
        lssAnswer(bus, cs, valid ? 0 : 1);
        break;
    }
    case 0x15: {
        if (m_lssBitrate < 0)
            break;
        // Activate bit timing: bytes 1..2 give the switch delay in ms, so 100 becomes 100000 µs.
        // Nothing is answered, and nothing happens without a configured bitrate.
        const uint64_t delayMicros = (uint64_t(frame.data[1]) | (uint64_t(frame.data[2]) << 8)) * 1000;
        std::weak_ptr<TransmitterNode> weak = weak_from_this();
        const int bitrate = m_lssBitrate;
        TransmitterNode* self = this;
        // A node that was shared when this was scheduled and is gone by the time it fires is
        // skipped.
        const bool shared = !weak.expired();
        bus.schedule(delayMicros, [weak, shared, self, bitrate] {
            std::shared_ptr<TransmitterNode> keep = weak.lock();
            if (shared && !keep)
                return;
            self->m_bitrate = bitrate;
        });
        break;
    }
    // Store configuration writes the pending node-ID and the configured bitrate, or else the
    // active bitrate, into the EEPROM image. They take effect at a later boot. Other kinds answer
    // error 1.
    case 0x17: {
        if (m_group == Group::Other) {
            lssAnswer(bus, cs, 1);
            break;
        }
        auto& e = eeprom();
        const bool older = m_group == Group::Older;
        const CommLayout& l = m_group == Group::K6 ? kK6Comm : kProfileComm;
        // Older kinds use the fixed N-A1 addresses. Profile and K-6X kinds use their own layout
        // tables.
        e[size_t(older ? na1::kNode : l.node)] = uint8_t(pendingNodeId());
        e[size_t(older ? na1::kBitrate : l.bitrate)] = uint8_t(m_lssBitrate >= 0 ? m_lssBitrate : m_bitrate);
        persisted();
        lssAnswer(bus, cs, 0);
        break;
    }
    case 0x5A:
    case 0x5B:
    case 0x5C:
    // Inquire identity commands 0x5A..0x5D map to 0x1018 subindices 1..4. 0x5E reports the active
    // node-ID, not the pending one.
    case 0x5D: lssAnswer(bus, cs, readObject(0x1018, uint8_t(cs - 0x5A + 1)).value_or(0)); break;
    case 0x5E: lssAnswer(bus, cs, uint32_t(m_nodeId)); break;
    default: break;
    }
}

// The step counter persists across frames. Each upload whose subindex equals the next character of
// the word advances it, and the fourth answers 1. Any other upload to 0x2000 resets it and aborts,
// so a word shorter than four characters never completes.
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

// Subindex -1 applies to the whole index. handleSdo tries the exact subindex before it.
void TransmitterNode::injectAbort(uint16_t index, int subindex, uint32_t code)
{
    m_injected[{index, subindex}] = code;
}

// Serves only expedited transfers. Frames shorter than eight bytes get no answer.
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
    // The top three bits give the client command: 1 download, 2 upload, 4 abort.
    const uint8_t ccs = cmd >> 5;
    if (ccs == 4)
        return; // the client aborts: nothing to answer
    if (ccs != 1 && ccs != 2) {
        reply(0x80, abort_code::kCommandSpecifier);
        return;
    }
    // Injected aborts come before any dictionary lookup, so they apply even to objects that do not
    // exist.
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
        // A 2-byte object answers 0x4B with mask 0xFFFF, and a 1-byte object answers 0x4F with
        // mask 0xFF.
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
    // With the size-indicated bit, bits 2..3 count the unused bytes. 0x2B gives size 2, masking
    // the value to 0xFFFF. Without it, size stays 0 and all four bytes reach write.
    if (cmd & 0x01) {
        size = uint8_t(4 - ((cmd >> 2) & 0x03));
        if (size < 4)
            value &= (1u << (8 * size)) - 1;
    }
    uint32_t returned = 0;
    const uint32_t code = write(index, sub, value, size, returned);
    // write returns an abort code or 0. On success, its returned value is echoed in bytes 4..7 of
    // the confirmation.
    if (code) {
        reply(0x80, code);
    } else if ((index == 0x1010 || index == 0x1011) && sub == 1) {
        // Writing the parameter set to EEPROM takes the firmware a while.
        const CanFrame confirmation = CanFrame::make(
            0x580u + uint32_t(m_nodeId), {0x60, uint8_t(index), uint8_t(index >> 8), sub, uint8_t(returned),
                                          uint8_t(returned >> 8), uint8_t(returned >> 16), uint8_t(returned >> 24)});
        // Store and restore confirmations are delayed by the extra kStoreMicros on top of the
        // normal answer delay.
        bus.send(this, confirmation, m_config.turnaroundMicros + m_lateMicros + kStoreMicros);
    } else {
        reply(0x60, returned);
    }
}

} // namespace ksim
