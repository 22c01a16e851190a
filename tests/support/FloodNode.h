#pragma once

// Foreign traffic for the flood tests: one frame sent again every `periodMicros` of bus time
// (0: back to back at the bus's rate). Needs the timed bus.

#include "SimBus.h"

#include <memory>

class FloodNode : public ksim::SimNode, public std::enable_shared_from_this<FloodNode> {
public:
    // The default frame is below the SDO and bootloader identifiers in priority: a flood above
    // them would never let a request or its answer onto the wire, as on a real bus.
    FloodNode(int bitrateIndex, uint64_t periodMicros,
              ksim::CanFrame frame = ksim::CanFrame::make(0x6F0, {1, 2, 3, 4, 5, 6, 7, 8}))
        : m_bitrate(bitrateIndex), m_frame(frame)
    {
        m_period = periodMicros ? periodMicros : ksim::frameTimeMicros(m_frame, bitrateIndex);
    }
    void start(ksim::SimBus& bus) { tick(bus); }
    // A burst rather than a flood: nothing more is sent from this bus time on.
    void stopAt(uint64_t micros) { m_stopAt = micros; }
    void receive(const ksim::CanFrame&, ksim::SimBus&) override {}
    int bitrateIndex() const override { return m_bitrate; }
    uint64_t sent = 0;

private:
    void tick(ksim::SimBus& bus)
    {
        if (bus.nowMicros() >= m_stopAt)
            return;
        bus.send(this, m_frame);
        ++sent;
        std::weak_ptr<FloodNode> self = weak_from_this();
        bus.schedule(m_period, [self, &bus] {
            if (auto node = self.lock())
                node->tick(bus);
        });
    }
    int m_bitrate;
    ksim::CanFrame m_frame;
    uint64_t m_period;
    uint64_t m_stopAt = UINT64_MAX;
};
