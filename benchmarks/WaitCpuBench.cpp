// What waiting costs the processor: a silent node's SDO time-out of 2 s and the factory
// calibration's 2 s wait after a reset, with the built-in simulator, the Qt bridge on a
// virtualcan bus, and the simulator's driver without its wait call (a driver that can only be
// polled). The process's CPU time over the wait, as a share of the wait.
#include "BuiltinSimTable.h"
#include "BusSetup.h"
#include "SimBus.h"
#include "common/UserPrompt.h"
#include "factory/CalibrationRegisters.h"
#include "transmitter/CANopenDMU.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QTcpServer>

#include <chrono>
#include <sys/resource.h>

namespace {

enum Driver { Simulator = 0, QtBridge = 1, NoWaitCall = 2 };
enum Wait { SilentNode = 0, CalibrationWait = 1 };

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Binds the driver and opens the bus at 250 kbit/s; the status of CAN_Init.
quint32 openWith(Driver driver, tCANopenPEAK& channel)
{
    DriverBinding& binding = DriverBinding::instance();
    binding.release();
    DriverConfig config;
    quint8 hardware = 0;
    switch (driver) {
    case Simulator: registerBuiltinSimulator(); break;
    case NoWaitCall: {
        DriverFunctions fn = builtinSimDriverFunctions();
        fn.waitReceive = nullptr;
        binding.registerBuiltin(QStringLiteral("sim-nowait"), fn);
        config.usbLibrary = QStringLiteral("sim-nowait");
        break;
    }
    case QtBridge: {
        // The plugin starts its server once per process, on the first port asked for.
        static const int port = [] {
            QTcpServer probe;
            return probe.listen(QHostAddress::LocalHost, 0) ? int(probe.serverPort()) : 35498;
        }();
        config.dongleLibrary =
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libkestrel_qtcan.so"));
        config.options = {{QStringLiteral("Plugin"), QStringLiteral("virtualcan")},
                          {QStringLiteral("Interface"), QStringLiteral("tcp://127.0.0.1:%1/can0").arg(port)}};
        hardware = 2;
        break;
    }
    }
    binding.setConfig(config);
    ksim::setAutoPopulate(false);
    ksim::globalBus().detachAll();
    ksim::globalBus().setDeterministic(false);
    try {
        return channel.InitCAN(3, hardware, 0, 0);
    } catch (const std::exception&) {
        return KCAN_ERR_NOVXD;
    }
}

void BM_WaitCpu(benchmark::State& state)
{
    const auto driver = Driver(state.range(0));
    const auto wait = Wait(state.range(1));
    tCANopenPEAK channel;
    if (openWith(driver, channel) != 0) {
        state.SkipWithError("the bus did not open");
        DriverBinding::instance().release();
        return;
    }
    tCANopenDMU dmu;
    dmu.NodeID = 42; // nobody
    dmu.SDOTimeout = 2000;
    SilentPrompt prompt;
    CalibrationLink link{dmu, prompt};
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double cpuBefore = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        if (wait == SilentNode) {
            quint32 value = 0, status = 0;
            if (dmu.SDORead(0x1018, 1, value, status) != tCANopenPEAK::SdoTimeout)
                state.SkipWithError("a node answered");
        } else {
            WaitAfterReset(link, 2000.0);
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += cpuSeconds() - cpuBefore;
    }
    state.counters["wait_ms"] = wall * 1000.0 / double(state.iterations());
    state.counters["cpu_ms"] = cpu * 1000.0 / double(state.iterations());
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    channel.CloseCAN();
    DriverBinding::instance().release();
    DriverBinding::instance().setConfig(DriverConfig{});
    ksim::setAutoPopulate(true);
}
BENCHMARK(BM_WaitCpu)
    ->ArgNames({"driver", "wait"})
    ->ArgsProduct({{Simulator, QtBridge, NoWaitCall}, {SilentNode, CalibrationWait}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
