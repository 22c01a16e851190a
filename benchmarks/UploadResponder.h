#pragma once

#include "SimBus.h"
#include "can/CANopenPEAK.h"

#include <benchmark/benchmark.h>

// The node the benchmarks talk to.
inline constexpr quint8 kNode = 5;

// Answers every expedited upload addressed to its node with the four-byte value 42, after a
// turnaround (0: at once).
class UploadResponder : public ksim::SimNode {
public:
    UploadResponder(quint8 node, int bitrateIndex, uint64_t turnaroundMicros = 0)
        : m_node(node), m_bitrate(bitrateIndex), m_turnaround(turnaroundMicros)
    {
    }
    void receive(const ksim::CanFrame& frame, ksim::SimBus& bus) override
    {
        if (frame.id != 0x600u + m_node || frame.data[0] != 0x40)
            return;
        ksim::CanFrame answer = frame;
        answer.id = 0x580 + m_node;
        answer.data[0] = 0x43;
        answer.data[4] = 0x2A;
        bus.send(this, answer, m_turnaround);
    }
    int bitrateIndex() const override { return m_bitrate; }

private:
    quint8 m_node;
    int m_bitrate;
    uint64_t m_turnaround;
};

// One upload of 0x6130/1 per iteration on `channel`; the first failed transfer ends the run as an error.
inline void runUploads(benchmark::State& state, tCANopenPEAK& channel, ksim::SimBus& bus)
{
    quint32 data = 0, status = 0;
    int64_t sinceClear = 0;
    for (auto _ : state) {
        if (channel.SDOTransfer(tCANopenPEAK::Upload, 0x6130, 1, data, status, 0) != tCANopenPEAK::SdoOk) {
            state.SkipWithError("transfer failed");
            break;
        }
        benchmark::DoNotOptimize(data);
        // The bus keeps a log of every frame; keep it from growing without end.
        if (++sinceClear == 4096) {
            bus.clearLog();
            sinceClear = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
