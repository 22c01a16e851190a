// One expedited SDO upload round trip through the driver binding against the
// in-process simulated bus in deterministic mode: the cost of the client itself.
#include "BuiltinSimTable.h"
#include "BusSetup.h"
#include "SimBus.h"
#include "UploadResponder.h"
#include "can/CANopenPEAK.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

void BM_SdoUploadRoundTrip(benchmark::State& state)
{
    ksim::SimBus& bus = ksim::globalBus();
    registerBuiltinSimulator();
    DriverBinding::instance().release();
    DriverBinding::instance().setConfig(DriverConfig{});
    ksim::setAutoPopulate(false);
    bus.detachAll();
    bus.setDeterministic(true);
    bus.attach(std::make_shared<UploadResponder>(kNode, 3));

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
