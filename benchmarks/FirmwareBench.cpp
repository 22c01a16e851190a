// Programming and verifying program memory (0x200..0x7FFF, 2 x 4032 frame pairs) through the
// driver binding against the simulator's bootloader on the timed bus. Reported as the ratio
// to the bus-limited time: the wire time of every frame both ways plus the node's turnaround.
#include "BootloaderModel.h"
#include "BenchBus.h"
#include "BuiltinSimTable.h"
#include "BusSetup.h"
#include "SimBus.h"
#include "can/CANopenPEAK.h"
#include "firmware/FirmwareProgrammer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <sys/prctl.h>
#include <memory>

namespace {

constexpr uint64_t kTurnaroundMicros = 300; // the simulated transmitters' default

class BootloaderResponder : public ksim::SimNode {
public:
    explicit BootloaderResponder(int bitrate) : m_bitrate(bitrate) {}
    void receive(const ksim::CanFrame& frame, ksim::SimBus& bus) override
    {
        if (const auto answer = model.handle(frame))
            bus.send(this, *answer, kTurnaroundMicros);
    }
    int bitrateIndex() const override { return m_bitrate; }
    ksim::BootloaderModel model;

private:
    int m_bitrate;
};

struct SilentReport : FirmwareReport {
    void resultLine(const QString& message) override { lines << message; }
    void progressRange(int, int) override {}
    void progressPosition(int) override {}
    QStringList lines;
};

// What the frames of one program-and-verify run cost on the wire, with the node's turnaround.
double busLimitedSeconds(int bitrate)
{
    using ksim::CanFrame;
    const auto wire = [bitrate](uint32_t id, uint8_t len) {
        CanFrame f;
        f.id = id;
        f.type = 0x02;
        f.len = len;
        return double(ksim::frameTimeMicros(f, bitrate));
    };
    const double control = wire(0x04, 8) + kTurnaroundMicros + wire(0x10000004, 0);
    const double write = wire(0x05, 8) + kTurnaroundMicros + wire(0x10000005, 0);
    const double read = wire(0x07, 0) + kTurnaroundMicros + wire(0x10000005, 8);
    return (2 * control + 4032 * (write + read)) / 1e6;
}

void BM_ProgramAndVerify(benchmark::State& state)
{
    const int bitrate = int(state.range(0));
    ksim::SimBus& bus = emptyBuiltinBus(false);
    bus.attach(std::make_shared<BootloaderResponder>(bitrate));
    tCANopenPEAK channel;
    if (channel.InitCAN(quint8(bitrate), 0, 0, 0) != 0) {
        state.SkipWithError("simulated bus did not open");
        return;
    }
    ProgramMemoryImage image;
    for (size_t a = 0; a < image.size(); ++a)
        image[a] = quint8(a * 7 + 3);

    // The simulated bus wakes the program by the kernel's timers; with its default slack of
    // 50 us per sleep the simulator, not the program, would dominate at 1 Mbit/s.
    const int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    if (state.range(1))
        prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0);
    double seconds = 0;
    for (auto _ : state) {
        SilentReport report;
        const auto start = std::chrono::steady_clock::now();
        const ProgrammingOutcome outcome = FirmwareProgrammer(report).Program(image, ConfigMemoryImage{}, ProgrammingChoice{});
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!outcome.succeeded()) {
            state.SkipWithError(("programming failed:" + outcome.firstError).toStdString().c_str());
            break;
        }
        bus.clearLog();
    }
    prctl(PR_SET_TIMERSLACK, slack, 0, 0, 0);
    const double limit = busLimitedSeconds(bitrate);
    state.counters["bus_limited_s"] = limit;
    state.counters["ratio"] = seconds / double(state.iterations()) / limit;

    channel.CloseCAN();
    bus.detachAll();
    DriverBinding::instance().release();
}
// Bitrate index 0: 1 Mbit/s, 3: 250 kbit/s; second argument 1: the process's timer slack at its least.
BENCHMARK(BM_ProgramAndVerify)->ArgsProduct({{0, 3}, {0, 1}})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
