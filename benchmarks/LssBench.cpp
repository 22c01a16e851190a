// Fastscan and node-ID assignment of 1, 4 and 16 transmitters without node-ID on the timed
// simulator, each against the bus limit: every frame's wire time and the slaves' turnaround,
// plus the answer window CiA 305 leaves a request nobody answers (a Fastscan bit that no
// identity has); the assignment adds its search's time-out and the transmitters' restart. The
// machine's load goes with each figure.
#include "BenchBus.h"
#include "TransmitterNode.h"
#include "can/CANopenPEAK.h"
#include "tools/LssAssignment.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

// A namespace of its own: the benchmarks build as one unit.
namespace lss_bench {

using Clock = std::chrono::steady_clock;
constexpr int kWindowMs = 5;
constexpr int kSearchTimeoutMs = 50;
constexpr uint64_t kTurnaround = 300;

void addFresh(ksim::SimBus& bus, int count, int bitrate)
{
    for (int i = 0; i < count; ++i) {
        ksim::TransmitterConfig c;
        c.kind = "5120";
        c.nodeId = ksim::kUnconfiguredNode;
        c.bitrateIndex = bitrate;
        c.serialNumber = 5120000u + uint32_t(i * 37 + 11);
        c.turnaroundMicros = kTurnaround;
        bus.attach(std::make_shared<ksim::TransmitterNode>(c));
    }
}

// The bus limit of what the log holds: wire time and turnaround of every frame, a window per LSS
// request that went unanswered, and the restart from the first NMT reset to the last boot-up.
double limitMicros(const ksim::SimBus& bus, int bitrate, bool withSearch)
{
    double micros = withSearch ? kSearchTimeoutMs * 1000.0 : 0.0;
    int lssRequests = 0, lssAnswers = 0;
    uint64_t firstReset = 0, lastBootUp = 0;
    for (const auto& e : bus.log()) {
        micros += double(ksim::frameTimeMicros(e.frame, bitrate));
        if (!e.fromHost)
            micros += kTurnaround;
        const bool confirmed = e.frame.id == 0x7E5 && e.frame.len >= 1 && e.frame.data[0] != 0x04;
        lssRequests += confirmed ? 1 : 0;
        lssAnswers += e.frame.id == 0x7E4 ? 1 : 0;
        if (e.fromHost && e.frame.id == 0 && e.frame.data[0] == 0x82 && firstReset == 0)
            firstReset = e.timeMicros;
        if (!e.fromHost && (e.frame.id & 0x780) == 0x700 && e.frame.data[0] == 0)
            lastBootUp = e.timeMicros;
    }
    micros += double(lssRequests - lssAnswers) * kWindowMs * 1000.0;
    if (lastBootUp > firstReset && firstReset != 0)
        micros += double(lastBootUp - firstReset);
    return micros;
}

void report(benchmark::State& state, double measured, double limit)
{
    double load = 0;
    getloadavg(&load, 1);
    state.counters["measured_ms"] = measured / 1000.0;
    state.counters["limit_ms"] = limit / 1000.0;
    state.counters["ratio"] = measured / limit;
    state.counters["load1"] = load;
}

void BM_LssFastscan(benchmark::State& state)
{
    const int count = int(state.range(0)), bitrate = int(state.range(1));
    ksim::SimBus& bus = emptyBuiltinBus(false);
    tCANopenPEAK channel;
    double measured = 0, limit = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bus.detachAll();
        addFresh(bus, count, bitrate);
        channel.InitCAN(quint8(bitrate), 0, 0, 0);
        bus.clearLog();
        state.ResumeTiming();
        const auto start = Clock::now();
        lss::Master master(bitrate, lss::kAnswerWindowMs, kWindowMs);
        const lss::ScanOutcome outcome = lss::scanNonConfigured(master);
        measured += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        state.PauseTiming();
        if (int(outcome.found.size()) != count)
            state.SkipWithError("not every transmitter found");
        limit += limitMicros(bus, bitrate, false);
        channel.CloseCAN();
        state.ResumeTiming();
    }
    report(state, measured, limit);
}

class Quiet : public lss::AssignmentListener {
public:
    bool progress(const QString&) override { return true; }
    void row(int, const lss::AssignmentRow&) override { }
};

void BM_LssAssign(benchmark::State& state)
{
    const int count = int(state.range(0)), bitrate = int(state.range(1));
    ksim::SimBus& bus = emptyBuiltinBus(false);
    tCANopenPEAK channel;
    double measured = 0, limit = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bus.detachAll();
        addFresh(bus, count, bitrate);
        channel.InitCAN(quint8(bitrate), 0, 0, 0);
        bus.clearLog();
        state.ResumeTiming();
        const auto start = Clock::now();
        lss::AssignmentOptions options;
        options.startNodeId = 1;
        options.store = true;
        options.bitrateIndex = bitrate;
        options.scanWindowMs = kWindowMs;
        options.sdoTimeoutMs = kSearchTimeoutMs;
        Quiet quiet;
        const lss::AssignmentOutcome outcome = lss::assignNodeIds(options, quiet);
        measured += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        state.PauseTiming();
        if (!outcome.allWell() || int(outcome.rows.size()) != count)
            state.SkipWithError("assignment incomplete");
        limit += limitMicros(bus, bitrate, true);
        channel.CloseCAN();
        state.ResumeTiming();
    }
    report(state, measured, limit);
}

// Transmitters, bitrate index (3: 250 kbit/s, 7: 20 kbit/s).
void LssArguments(benchmark::internal::Benchmark* b)
{
    for (int count : {1, 4, 16})
        for (int bitrate : {3, 7})
            b->Args({count, bitrate});
    b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_LssFastscan)->Apply(LssArguments);
BENCHMARK(BM_LssAssign)->Apply(LssArguments);

} // namespace lss_bench
