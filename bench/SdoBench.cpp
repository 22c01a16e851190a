// One expedited SDO upload round trip through the driver binding against the
// in-process simulated bus in deterministic mode: the cost of the client itself.
#include "BuiltinSimTable.h"
#include "BusSetup.h"
#include "SimBus.h"
#include "can/CANopenPEAK.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

constexpr quint8 kNode = 5;

// Answers every upload request addressed to it with a four-byte value.
class Responder : public ksim::SimNode {
public:
    void receive(const ksim::CanFrame& frame, ksim::SimBus& bus) override
    {
        if (frame.id != 0x600u + kNode || frame.data[0] != 0x40)
            return;
        ksim::CanFrame answer = frame;
        answer.id = 0x580 + kNode;
        answer.data[0] = 0x43;
        answer.data[4] = 0x2A;
        bus.send(this, answer);
    }
    int bitrateIndex() const override { return 3; }
};

void BM_SdoUploadRoundTrip(benchmark::State& state)
{
    ksim::SimBus& bus = ksim::globalBus();
    registerBuiltinSimulator();
    DriverBinding::instance().release();
    DriverBinding::instance().setConfig(DriverConfig{});
    ksim::setAutoPopulate(false);
    bus.detachAll();
    bus.setDeterministic(true);
    bus.attach(std::make_shared<Responder>());

    tCANopenPEAK channel;
    channel.NodeID = kNode;
    if (channel.InitCAN(3, 0, 0, 0) != 0) {
        state.SkipWithError("simulated bus did not open");
        return;
    }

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

    channel.CloseCAN();
    bus.detachAll();
    DriverBinding::instance().release();
}
BENCHMARK(BM_SdoUploadRoundTrip);

} // namespace
