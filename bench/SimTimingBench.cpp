// The program against the timed simulator, each figure also as a ratio to the time the
// simulator's own bus model allows (frame wire times at the bitrate plus the node's
// turnaround): SDO round trips in-process and through kestrel-sim, the node search,
// and kestrel-sim's memory over a long heartbeat run.
#include "BuiltinSimTable.h"
#include "BusSetup.h"
#include "NodeFactory.h"
#include "SimBus.h"
#include "UploadResponder.h"
#include "TransmitterNode.h"
#include "can/CANopenPEAK.h"
#include "tools/NodeSearch.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kTurnaround = 300; // the simulated transmitters' answer time

ksim::CanFrame sdoFrame(uint32_t id)
{
    return ksim::CanFrame::make(id, {0x40, 0x18, 0x10, 0x01, 0, 0, 0, 0});
}

// One expedited upload as the model sees it: request, turnaround, answer.
double modelRoundTripMicros(int bitrateIndex)
{
    return double(ksim::frameTimeMicros(sdoFrame(0x600 + kNode), bitrateIndex) + kTurnaround
                  + ksim::frameTimeMicros(sdoFrame(0x580 + kNode), bitrateIndex));
}

quint16 btr(int bitrateIndex) { return tCANopenPEAK::BitTimingWord(quint8(bitrateIndex)); }

// Releases whatever driver an earlier benchmark left bound and sets the default configuration, so
// the next InitCAN opens the built-in simulator; each in-process benchmark here calls it before
// opening its channel.
void bindSimulator()
{
    registerBuiltinSimulator();
    DriverBinding::instance().release();
    DriverBinding::instance().setConfig(DriverConfig{});
}

// A ratio above 1 means the program took longer than the model allows: for example, 600 us
// measured against a 500 us model gives 1.2.
void report(benchmark::State& state, double measuredMicros, double modelMicros)
{
    state.counters["measured_us"] = measuredMicros;
    state.counters["model_us"] = modelMicros;
    state.counters["ratio"] = measuredMicros / modelMicros;
}

// --- SDO round trip, in-process ---

void BM_SdoRoundTripInProcess(benchmark::State& state)
{
    const int bitrate = int(state.range(0));
    ksim::SimBus& bus = ksim::globalBus();
    bindSimulator();
    ksim::setAutoPopulate(false);
    bus.detachAll();
    // Timed mode, unlike the deterministic SdoBench, so each round trip also waits out the
    // simulated wire times and turnaround that the model counts.
    bus.setDeterministic(false);
    // The responder is given the same kTurnaround that modelRoundTripMicros adds, so the
    // measurement and the model agree on the node's answer time.
    bus.attach(std::make_shared<UploadResponder>(kNode, bitrate, kTurnaround));
    tCANopenPEAK channel;
    channel.NodeID = kNode;
    if (channel.InitCAN(quint8(bitrate), 0, 0, 0) != 0) {
        state.SkipWithError("simulated bus did not open");
        return;
    }
    quint32 data = 0, status = 0;
    // Counts only completed transfers; the max with 1 below keeps the division defined when the
    // first transfer fails.
    int64_t n = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        if (channel.SDOTransfer(tCANopenPEAK::Upload, 0x1018, 1, data, status, 0) != tCANopenPEAK::SdoOk) {
            state.SkipWithError("transfer failed");
            break;
        }
        ++n;
    }
    const double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    report(state, micros / double(std::max<int64_t>(n, 1)), modelRoundTripMicros(bitrate));
    channel.CloseCAN();
    bus.detachAll();
    // Turns auto-populate back on for the benchmarks that run after this one on the shared global
    // bus.
    ksim::setAutoPopulate(true);
    DriverBinding::instance().release();
}
BENCHMARK(BM_SdoRoundTripInProcess)->Arg(0)->Arg(3)->ArgName("bitrate_index")->Iterations(3000)->UseRealTime();

// --- node search 1..127 ---

class Quiet : public NodeSearchListener {
public:
    bool progress(int, int) override { return true; }
    // Counts each node the search reports; BM_Search reads the count after each search.
    void found(const NodeSearchRow&) override { ++rows; }
    void identificationFailed(const NodeSearchRow&, const QString&) override {}
    int rows = 0;
};

void BM_Search(benchmark::State& state)
{
    // The first argument chooses between the demo bus with auto-populate and a bus holding only
    // one 5120 transmitter at node 1; the second argument chooses the one-by-one search.
    const bool demo = state.range(0) != 0;
    const bool oneByOne = state.range(1) != 0;
    ksim::SimBus& bus = ksim::globalBus();
    bindSimulator();
    bus.detachAll();
    if (demo) {
        ksim::setAutoPopulate(true);
        ksim::applyOption(bus, "Bus", "");
    } else {
        ksim::setAutoPopulate(false);
        ksim::TransmitterConfig config;
        config.kind = "5120";
        config.nodeId = 1;
        bus.attach(ksim::makeNode(config));
    }
    bus.setDeterministic(false);
    tCANopenPEAK channel;
    if (channel.InitCAN(3, 0, 0, 0) != 0) {
        state.SkipWithError("simulated bus did not open");
        return;
    }
    bus.setLogLimit(1u << 20);
    NodeSearchOptions options;
    options.oneByOne = oneByOne;
    double measured = 0, model = 0;
    int rows = 0;
    for (auto _ : state) {
        // Cleared at the start of each pass, so the model counts only the frames of this search.
        bus.clearLog();
        Quiet listener;
        const auto start = Clock::now();
        runNodeSearch(options, listener);
        measured += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        // Keeps the row count of the last pass only.
        rows = listener.rows;
        // The bus time of this search: every frame's wire time, and a turnaround per answer.
        for (const auto& e : bus.log())
            model += double(ksim::frameTimeMicros(e.frame, 3)) + (e.fromHost ? 0.0 : double(kTurnaround));
    }
    state.counters["rows"] = rows;
    // Both figures are totals over all passes, so dividing them by the iteration count gives the
    // time of one search.
    report(state, measured / double(state.iterations()), model / double(state.iterations()));
    bus.setLogLimit(16384);
    channel.CloseCAN();
    bus.detachAll();
    ksim::applyOption(bus, "Bus", "");
    ksim::setAutoPopulate(true);
    DriverBinding::instance().release();
}
BENCHMARK(BM_Search)
    ->ArgNames({"demo_bus", "one_by_one"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// --- kestrel-sim over virtualcan ---

QString siblingProgram(const char* name)
{
    // Finds helper programs and libraries in the directory that holds the benchmark binary.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(name));
}

void BM_SdoRoundTripThroughKestrelSim(benchmark::State& state)
{
    const int bitrate = int(state.range(0));
    QTemporaryDir dir;
    const QString busFile = dir.filePath(QStringLiteral("one.bus"));
    {
        std::ofstream out(busFile.toStdString());
        // A bitrate index of 0 becomes "1M" and every other index "250k", so the file matches the
        // bitrates this benchmark is registered with (indices 0 and 3).
        out << "[bus]\nbitrate = " << (bitrate == 0 ? "1M" : "250k") << "\n[node]\nkind = 5120\nbitrate = "
            << (bitrate == 0 ? "1M" : "250k") << "\nnode = " << int(kNode) << "\n";
    }
    // This fixed port is used only when the probe cannot listen. The probe gets a free port by
    // listening on port 0 and closes it at the end of the block, which leaves the port free for
    // kestrel-sim.
    int port = 35499;
    {
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, 0))
            port = probe.serverPort();
    }
    const QString interfaceName = QStringLiteral("tcp://127.0.0.1:%1/can1").arg(port);
    QProcess sim;
    sim.start(siblingProgram("kestrel-sim"), {QStringLiteral("--bus"), busFile, QStringLiteral("--interface"), interfaceName});
    if (!sim.waitForStarted(5000)) {
        state.SkipWithError("kestrel-sim did not start");
        return;
    }
    QByteArray said;
    const auto until = Clock::now() + std::chrono::seconds(10);
    // Polls kestrel-sim's standard output in steps of 100 ms, for at most 10 s, until it prints
    // "serving".
    while (!said.contains("serving") && Clock::now() < until) {
        sim.waitForReadyRead(100);
        said += sim.readAllStandardOutput();
    }
    if (!said.contains("serving")) {
        state.SkipWithError("kestrel-sim did not come up");
        sim.kill();
        sim.waitForFinished();
        return;
    }

    DriverBinding::instance().release();
    DriverConfig config;
    config.dongleLibrary = siblingProgram("libkestrel_qtcan.so");
    config.options = {{QStringLiteral("Plugin"), QStringLiteral("virtualcan")},
                      {QStringLiteral("Interface"), interfaceName}};
    DriverBinding::instance().setConfig(config);
    tCANopenPEAK channel;
    channel.NodeID = kNode;
    quint32 opened = 0;
    try {
        // An exception is reported in the catch block, and opened is then set to 1 so the else-if
        // below does not report the failure a second time.
        opened = channel.InitCAN(quint8(bitrate), 2, 0, 0);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        opened = 1;
    }
    if (opened == 0) {
        quint32 data = 0, status = 0;
        int64_t n = 0;
        // The first transfer pays for the connection.
        channel.SDOTransfer(tCANopenPEAK::Upload, 0x1018, 1, data, status, 0);
        const auto start = Clock::now();
        for (auto _ : state) {
            if (channel.SDOTransfer(tCANopenPEAK::Upload, 0x1018, 1, data, status, 0) != tCANopenPEAK::SdoOk) {
                state.SkipWithError("transfer failed");
                break;
            }
            ++n;
        }
        const double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        report(state, micros / double(std::max<int64_t>(n, 1)), modelRoundTripMicros(bitrate));
        channel.CloseCAN();
    } else if (opened != 1) {
        state.SkipWithError("bridge did not open");
    }
    DriverBinding::instance().release();
    // Asks kestrel-sim to stop and kills it if it has not exited within 5 s.
    sim.terminate();
    if (!sim.waitForFinished(5000))
        sim.kill();
}
BENCHMARK(BM_SdoRoundTripThroughKestrelSim)->Arg(0)->Arg(3)->ArgName("bitrate_index")->Iterations(1000)->UseRealTime();

// --- kestrel-sim's bus over a long heartbeat run ---

double residentKiB()
{
    // The second field of statm is the resident size in pages; for example, 2500 pages of 4096
    // bytes gives 10000 KiB.
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1024.0;
}

// The bus as kestrel-sim runs it (no frame log, answers drained, a sink for the
// device), one transmitter with a 1 ms heartbeat, an hour on the model's clock.
void BM_KestrelSimBusMemoryOverAnHour(benchmark::State& state)
{
    for (auto _ : state) {
        ksim::SimBus bus;
        // A log limit of zero keeps no frames, so the memory growth measured here comes from the
        // bus and its node alone.
        bus.setLogLimit(0);
        bus.open(btr(0));
        uint64_t frames = 0;
        // Counts every frame the node sends towards the device; the total is reported as the
        // frames counter.
        bus.setNodeFrameSink([&frames](const ksim::CanFrame&) { ++frames; });
        ksim::TransmitterConfig config;
        config.kind = "5120";
        config.nodeId = 1;
        config.bitrateIndex = 0;
        bus.attach(ksim::makeNode(config));
        bus.hostWrite(ksim::CanFrame::make(0x601, {0x2B, 0x17, 0x10, 0x00, 1, 0, 0, 0})); // heartbeat 1 ms
        // Reads until hostRead returns something other than 0, which empties the host queue so
        // that unread answers do not build up over the run.
        auto drain = [&bus] {
            ksim::CanFrame f;
            while (bus.hostRead(f) == 0) {
            }
        };
        double afterMinute = 0;
        // Each step advances the model clock by 1,000,000 us (one second), so 3600 steps cover an
        // hour.
        for (int second = 1; second <= 3600; ++second) {
            bus.advance(1000000);
            drain();
            // The baseline is taken after the first minute, so allocations made at start-up are
            // not counted as growth.
            if (second == 60)
                afterMinute = residentKiB();
        }
        state.counters["frames"] = double(frames);
        state.counters["growth_after_first_minute_KiB"] = residentKiB() - afterMinute;
        bus.detachAll();
    }
}
BENCHMARK(BM_KestrelSimBusMemoryOverAnHour)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // the Qt bridge needs one
    // Initialize removes the benchmark library's own flags from argv, and any argument left over
    // that it does not recognise makes the program exit with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
