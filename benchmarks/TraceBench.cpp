// The cost of the frame trace on an expedited SDO upload: the same round trip with no trace
// installed and with one recording every frame, on the deterministic simulator (the client's
// own cost, where recording weighs most) and on the timed one at 1 Mbit/s.
#include "BenchBus.h"
#include "BuiltinSimTable.h"
#include "BusSetup.h"
#include "SimBus.h"
#include "UploadResponder.h"
#include "can/CANopenPEAK.h"
#include "can/FrameTrace.h"

#include <benchmark/benchmark.h>
#include <memory>

namespace {

// range(0): 1 with the trace on; range(1): 1 deterministic, 0 timed.
void BM_SdoUploadTrace(benchmark::State& state)
{
    const bool traced = state.range(0) != 0;
    ksim::SimBus& bus = emptyBuiltinBus(state.range(1) != 0);
    bus.attach(std::make_shared<UploadResponder>(kNode, 0, 300));

    tCANopenPEAK channel;
    channel.NodeID = kNode;
    if (channel.InitCAN(0, 0, 0, 0) != 0) {
        state.SkipWithError("simulated bus did not open");
        return;
    }
    FrameTrace trace(100000);
    if (traced)
        FrameTrace::install(&trace);

    runUploads(state, channel, bus);
    state.counters["frames_traced"] = double(trace.nextSequence());

    FrameTrace::uninstall(&trace);
    channel.CloseCAN();
    bus.detachAll();
    bus.setDeterministic(false);
    ksim::setAutoPopulate(true);
    DriverBinding::instance().release();
}
BENCHMARK(BM_SdoUploadTrace)
    ->ArgNames({"trace", "deterministic"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// One frame into the ring, what each sent or received frame costs while the trace is on.
void BM_FrameTraceRecord(benchmark::State& state)
{
    FrameTrace trace(100000);
    const quint8 data[8] = {0x43, 0x30, 0x61, 0x01, 0x2A, 0, 0, 0};
    for (auto _ : state)
        trace.record(true, 0x585, 0, 8, data);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameTraceRecord);

} // namespace
