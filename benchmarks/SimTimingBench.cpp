// The program against the timed simulator, each figure also as a ratio to the time the
// simulator's own bus model allows (frame wire times at the bitrate plus the node's
// turnaround): SDO round trips in-process and through kestrel-sim, the node search,
// and kestrel-sim's memory over a long heartbeat run.
#include "BuiltinSimTable.h"
#include "BusSetup.h"
#include "DemoBus.h"
#include "NodeFactory.h"
#include "SimBus.h"
#include "TransmitterNode.h"
#include "UploadResponder.h"
#include "can/CANopenPEAK.h"
#include "common/Bitrates.h"
#include "tools/NodeSearch.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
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

void bindSimulator()
{
    registerBuiltinSimulator();
    DriverBinding::instance().release();
    DriverBinding::instance().setConfig(DriverConfig{});
}

// The machine's load average over the last minute, beside each figure: the ratios rise with it.
double loadAverage()
{
    double load = -1;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

void report(benchmark::State& state, double measuredMicros, double modelMicros)
{
    state.counters["load1"] = loadAverage();
    state.counters["cores"] = double(std::thread::hardware_concurrency());
    state.counters["measured_us"] = measuredMicros;
    state.counters["model_us"] = modelMicros;
    state.counters["ratio"] = measuredMicros / modelMicros;
}

// Times one upload of 0x1018/1 per iteration and reports it against the model's round trip.
void timeUploads(benchmark::State& state, tCANopenPEAK& channel, int bitrate)
{
    quint32 data = 0, status = 0;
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
}

// --- SDO round trip, in-process ---

void BM_SdoRoundTripInProcess(benchmark::State& state)
{
    const int bitrate = int(state.range(0));
    ksim::SimBus& bus = ksim::globalBus();
    bindSimulator();
    ksim::setAutoPopulate(false);
    bus.detachAll();
    bus.setDeterministic(false);
    bus.attach(std::make_shared<UploadResponder>(kNode, bitrate, kTurnaround));
    tCANopenPEAK channel;
    channel.NodeID = kNode;
    if (channel.InitCAN(quint8(bitrate), 0, 0, 0) != 0) {
        state.SkipWithError("simulated bus did not open");
        return;
    }
    timeUploads(state, channel, bitrate);
    channel.CloseCAN();
    bus.detachAll();
    ksim::setAutoPopulate(true);
    DriverBinding::instance().release();
}
BENCHMARK(BM_SdoRoundTripInProcess)->Arg(0)->Arg(3)->ArgName("bitrate_index")->Iterations(3000)->UseRealTime();

// --- node search 1..127 ---

class Quiet : public NodeSearchListener {
public:
    bool progress(int, int) override { return true; }
    void found(const NodeSearchRow&) override { ++rows; }
    void identificationFailed(const NodeSearchRow&, const QString&) override {}
    int rows = 0;
};

enum SearchBus { DemoBus = 0, OneNode = 1, FullBus = 2 };

// The bus of a search benchmark at `bitrate`: the demo bus with its nodes moved to that bitrate
// (its node at 125 kbit/s stays there, unseen), node 1 alone, or every node ID; a description
// file in `dir`. Returns the nodes a search can find.
int writeSearchBus(SearchBus kind, int bitrate, const QTemporaryDir& dir, QString& file)
{
    static const char* const kNames[kbitrate::kCount] = {"1M", "800k", "500k", "250k", "125k", "100k", "50k", "20k"};
    const std::string rate = kNames[bitrate];
    std::string text;
    int visible = 0;
    if (kind == DemoBus) {
        // The bus and every node without a bitrate of its own go to the benchmark's.
        std::istringstream demo(ksim::demoBusText());
        std::string section;
        bool hasBitrate = true;
        auto closeSection = [&] {
            if (!hasBitrate)
                text += "bitrate = " + rate + "\n";
        };
        for (std::string line; std::getline(demo, line);) {
            if (line.rfind('[', 0) == 0) {
                closeSection();
                section = line;
                hasBitrate = false;
            } else if (line.rfind("bitrate = ", 0) == 0) {
                hasBitrate = true;
                if (section == "[bus]")
                    line = "bitrate = " + rate;
            }
            text += line + "\n";
        }
        closeSection();
        // Nodes 1 to 9 and the other vendor's node 20; node 30 stays at 125 kbit/s and node 40
        // speaks J1939 only.
        visible = 10;
    } else {
        text = "[bus]\nbitrate = " + rate + "\n";
        visible = kind == OneNode ? 1 : 127;
        for (int n = 1; n <= visible; ++n)
            text +=
                "[n" + std::to_string(n) + "]\nkind = 5120\nnode = " + std::to_string(n) + "\nbitrate = " + rate + "\n";
    }
    file = dir.filePath(QStringLiteral("search.ini"));
    std::ofstream(file.toStdString()) << text;
    return visible;
}

bool isProbe(const ksim::CanFrame& f)
{
    return f.data[0] == 0x40 && f.data[1] == 0x18 && f.data[2] == 0x10 && f.data[3] == 0x01;
}

// What the bus allows a search: every frame's wire time, a turnaround where an answer follows
// its own request on an idle wire (the probe answers of the parallel search come while further
// probes keep the wire busy), and the search time-out: once for the parallel search, for every
// unanswered probe one by one.
double searchBusLimitMicros(const std::vector<ksim::SimBus::LogEntry>& log, int bitrate, bool oneByOne,
                            int timeoutMillis)
{
    double micros = 0;
    int probes = 0, probeAnswers = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        const ksim::SimBus::LogEntry& e = log[i];
        micros += double(ksim::frameTimeMicros(e.frame, bitrate));
        if (e.fromHost) {
            probes += isProbe(e.frame);
        } else {
            probeAnswers += e.frame.id > 0x580 && e.frame.id < 0x600 && (e.frame.data[0] & 0xE0) == 0x40
                && e.frame.data[1] == 0x18 && e.frame.data[2] == 0x10 && e.frame.data[3] == 0x01;
            if (i > 0 && log[i - 1].fromHost && log[i - 1].frame.id == e.frame.id + 0x80)
                micros += double(kTurnaround);
        }
    }
    const int timeouts = oneByOne ? std::max(probes - probeAnswers, 0) : 1;
    return micros + double(timeouts) * timeoutMillis * 1000.0;
}

void BM_Search(benchmark::State& state)
{
    const auto kind = SearchBus(state.range(0));
    const int bitrate = int(state.range(1));
    const bool oneByOne = state.range(2) != 0;
    ksim::SimBus& bus = ksim::globalBus();
    bindSimulator();
    bus.detachAll();
    QTemporaryDir dir;
    QString file;
    const int visible = writeSearchBus(kind, bitrate, dir, file);
    ksim::setAutoPopulate(true);
    ksim::applyOption(bus, "Bus", file.toStdString());
    bus.setDeterministic(false);
    tCANopenPEAK channel;
    if (channel.InitCAN(quint8(bitrate), 0, 0, 0) != 0) {
        state.SkipWithError("simulated bus did not open");
        return;
    }
    bus.setLogLimit(1u << 20);
    NodeSearchOptions options;
    options.oneByOne = oneByOne;
    options.bitrateIndex = bitrate;
    double measured = 0, model = 0;
    int rows = 0;
    for (auto _ : state) {
        bus.clearLog();
        Quiet listener;
        const auto start = Clock::now();
        runNodeSearch(options, listener);
        measured += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        rows = listener.rows;
        model += searchBusLimitMicros(bus.log(), bitrate, oneByOne, options.timeoutMillis);
    }
    state.counters["rows"] = rows;
    state.counters["nodes"] = visible;
    if (rows != visible)
        state.SkipWithError("the search did not list every node");
    report(state, measured / double(state.iterations()), model / double(state.iterations()));
    bus.setLogLimit(16384);
    channel.CloseCAN();
    bus.detachAll();
    ksim::applyOption(bus, "Bus", "");
    DriverBinding::instance().release();
}
// The parallel search on each bus at 1 Mbit/s, 250 kbit/s and 20 kbit/s; one by one on the
// demo bus and a single node (a time-out per absent node) at 250 kbit/s.
BENCHMARK(BM_Search)
    ->ArgNames({"bus", "bitrate_index", "one_by_one"})
    ->ArgsProduct({{DemoBus, OneNode, FullBus}, {0, 3, 7}, {0}})
    ->Args({DemoBus, 3, 1})
    ->Args({OneNode, 3, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// --- kestrel-sim over virtualcan ---

QString siblingProgram(const char* name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(name));
}

// Starts kestrel-sim on `busText` and waits for it to serve; false (and a stopped process) when
// it does not come up.
bool startKestrelSim(QProcess& sim, const QTemporaryDir& dir, const char* name, const std::string& busText,
                     const QString& interfaceName, const QString& slcanLink = {})
{
    const QString busFile = dir.filePath(QString::fromLatin1(name));
    std::ofstream(busFile.toStdString()) << busText;
    QStringList args{QStringLiteral("--bus"), busFile};
    args << (slcanLink.isEmpty() ? QStringList{QStringLiteral("--interface"), interfaceName}
                                 : QStringList{QStringLiteral("--slcan"), slcanLink});
    sim.start(siblingProgram("kestrel-sim"), args);
    if (!sim.waitForStarted(5000))
        return false;
    QByteArray said;
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (!said.contains("serving") && Clock::now() < until) {
        sim.waitForReadyRead(100);
        said += sim.readAllStandardOutput();
    }
    if (said.contains("serving"))
        return true;
    sim.kill();
    sim.waitForFinished();
    return false;
}

void stopKestrelSim(QProcess& sim)
{
    if (sim.state() == QProcess::NotRunning)
        return;
    sim.terminate();
    if (!sim.waitForFinished(5000))
        sim.kill();
}

// hops 2: kestrel-sim serves the virtualcan bus and its nodes sit inside the server (program to
// server and back). hops 4: another process holds the bus's server (a second kestrel-sim on
// another channel), so kestrel-sim joins as a client, as it did before it served the bus
// itself: program, server, kestrel-sim's client, server, program.
void BM_SdoRoundTripThroughKestrelSim(benchmark::State& state)
{
    const int bitrate = int(state.range(0));
    const bool viaOtherServer = state.range(1) == 4;
    const std::string rate = bitrate == 0 ? "1M" : "250k";
    QTemporaryDir dir;
    int port = 35499;
    {
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, 0))
            port = probe.serverPort();
    }
    const QString interfaceName = QStringLiteral("tcp://127.0.0.1:%1/can1").arg(port);
    QProcess server, sim;
    if (viaOtherServer
        && !startKestrelSim(server, dir, "other.bus",
                            "[bus]\nbitrate = " + rate + "\n[other]\nkind = 5120\nnode = 99\n",
                            QStringLiteral("tcp://127.0.0.1:%1/can0").arg(port))) {
        state.SkipWithError("the other server did not come up");
        return;
    }
    if (!startKestrelSim(sim, dir, "one.bus",
                         "[bus]\nbitrate = " + rate + "\n[node]\nkind = 5120\nbitrate = " + rate
                             + "\nnode = " + std::to_string(int(kNode)) + "\n",
                         interfaceName)) {
        state.SkipWithError("kestrel-sim did not come up");
        stopKestrelSim(server);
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
        opened = channel.InitCAN(quint8(bitrate), 2, 0, 0);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        opened = 1;
    }
    if (opened == 0) {
        quint32 data = 0, status = 0;
        // The first transfer pays for the connection.
        channel.SDOTransfer(tCANopenPEAK::Upload, 0x1018, 1, data, status, 0);
        timeUploads(state, channel, bitrate);
        channel.CloseCAN();
    } else if (opened != 1) {
        state.SkipWithError("bridge did not open");
    }
    DriverBinding::instance().release();
    stopKestrelSim(sim);
    stopKestrelSim(server);
}
BENCHMARK(BM_SdoRoundTripThroughKestrelSim)
    ->ArgNames({"bitrate_index", "hops"})
    ->ArgsProduct({{0, 3}, {2, 4}})
    ->Iterations(1000)
    ->UseRealTime();

// kestrel-sim as a serial-line (slcan) adapter on a pseudo-terminal, through libkestrel_slcan.so.
// The pseudo-terminal has no line rate of its own; the limit adds what a 115200 baud UART spends
// on the request, its acknowledgement and the answer (ten bit times a character). Adapters on
// USB move these characters in microseconds: then the bus alone is the limit (bus_us).
void BM_SdoRoundTripThroughSlcan(benchmark::State& state)
{
    const int bitrate = int(state.range(0));
    const std::string rate = bitrate == 0 ? "1M" : "250k";
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyKS0"));
    QProcess sim;
    if (!startKestrelSim(sim, dir, "one.bus",
                         "[bus]\nbitrate = " + rate + "\n[node]\nkind = 5120\nbitrate = " + rate
                             + "\nnode = " + std::to_string(int(kNode)) + "\n",
                         {}, link)) {
        state.SkipWithError("kestrel-sim did not come up");
        return;
    }
    DriverBinding::instance().release();
    DriverConfig config;
    config.usbLibrary = siblingProgram("libkestrel_slcan.so");
    config.options = {{QStringLiteral("Port"), link}};
    DriverBinding::instance().setConfig(config);
    tCANopenPEAK channel;
    channel.NodeID = kNode;
    quint32 opened = 1;
    try {
        opened = channel.InitCAN(quint8(bitrate), 0, 0, 0);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
    if (opened == 0) {
        quint32 data = 0, status = 0;
        channel.SDOTransfer(tCANopenPEAK::Upload, 0x1018, 1, data, status, 0);
        timeUploads(state, channel, bitrate);
        const double busMicros = modelRoundTripMicros(bitrate);
        const double lineChars = 22 + 2 + 22; // "t6018...\r", "z\r", "t5818...\r"
        const double lineMicros = lineChars * 10.0 * 1e6 / 115200.0;
        state.counters["bus_us"] = busMicros;
        state.counters["line_us_115200"] = lineMicros;
        state.counters["limit_us"] = busMicros + lineMicros;
        state.counters["ratio_to_bus"] = state.counters["measured_us"] / busMicros;
        state.counters["ratio"] = state.counters["measured_us"] / (busMicros + lineMicros);
        channel.CloseCAN();
    } else {
        state.SkipWithError("the slcan driver did not open");
    }
    DriverBinding::instance().release();
    stopKestrelSim(sim);
}
BENCHMARK(BM_SdoRoundTripThroughSlcan)->ArgName("bitrate_index")->Arg(0)->Arg(3)->Iterations(1000)->UseRealTime();

// --- kestrel-sim's bus over a long heartbeat run ---

double residentKiB()
{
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
        bus.setLogLimit(0);
        bus.open(btr(0));
        uint64_t frames = 0;
        bus.setNodeFrameSink([&frames](const ksim::CanFrame&) { ++frames; });
        ksim::TransmitterConfig config;
        config.kind = "5120";
        config.nodeId = 1;
        config.bitrateIndex = 0;
        bus.attach(ksim::makeNode(config));
        bus.hostWrite(ksim::CanFrame::make(0x601, {0x2B, 0x17, 0x10, 0x00, 1, 0, 0, 0})); // heartbeat 1 ms
        auto drain = [&bus] {
            ksim::CanFrame f;
            while (bus.hostRead(f) == 0) {
            }
        };
        double afterMinute = 0;
        for (int second = 1; second <= 3600; ++second) {
            bus.advance(1000000);
            drain();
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
    // The Qt bridge needs an application object, the recorder's chart view a widget one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
