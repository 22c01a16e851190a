// One expedited SDO upload round trip through the driver binding against the
// in-process simulated bus in deterministic mode: the cost of the client itself.
#include "BenchBus.h"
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
    ksim::SimBus& bus = emptyBuiltinBus(true);
    bus.attach(std::make_shared<UploadResponder>(kNode, 3));

    tCANopenPEAK channel;
    channel.NodeID = kNode;
    if (channel.InitCAN(3, 0, 0, 0) != 0) {
        state.SkipWithError("simulated bus did not open");
        return;
    }

    runUploads(state, channel, bus);

    channel.CloseCAN();
    bus.detachAll();
    DriverBinding::instance().release();
}
BENCHMARK(BM_SdoUploadRoundTrip);

} // namespace
