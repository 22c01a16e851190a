#pragma once

#include "SimBus.h"
#include "SlcanHost.h"
#include "VirtualCanHost.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class QCanBusDevice;
class QSocketNotifier;

// What the command line chose.
struct SimServerOptions {
    QString busFile; // empty: the built-in demo bus
    std::optional<QString> stateFile;
    QString plugin = QStringLiteral("virtualcan");
    QString interfaceName = QStringLiteral("can0");
    QString slcanPath; // non-empty: a serial-line adapter on a pseudo-terminal linked here
    bool deterministic = false;
};

// kestrel-sim's work: the simulated bus behind a QtSerialBus device or, on a virtualcan bus of
// this machine, inside the virtualcan server; its clock on a timerfd, the bench commands on
// standard input, SIGINT and SIGTERM as a clean end. Messages go to standard output and error.
class SimServer {
public:
    explicit SimServer(SimServerOptions options);
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Loads the description, fills the bus and attaches it to the CAN bus: 0, or the process's
    // exit code (2 for a bad description, 3 for a bus or timer that cannot be had), told on
    // standard error.
    int start();
    // Serves until a signal or a lost bus; then keeps the state and lets go of the bus.
    int run();

private:
    int loadBus();
    int attachToCan();
    int attachToSlcan();
    int startClock();
    void armClock(int64_t micros);
    void drainAndReschedule();
    void connectDevice();
    void sayServing();
    void watchSignals();
    void warnOfUnlistedInterface();
    void readBenchCommands();

    SimServerOptions m_options;
    ksim::SimBus m_bus;
    VirtualCanHost m_host{m_bus};
    bool m_hosting = false;
    std::unique_ptr<SlcanHost> m_slcan;
    std::unique_ptr<QCanBusDevice> m_device;
    int m_timerFd = -1;
    std::unique_ptr<QSocketNotifier> m_clock;
    std::unique_ptr<QSocketNotifier> m_signals;
    std::unique_ptr<QSocketNotifier> m_benchInput;
    QByteArray m_benchLine;
    bool m_ready = false;
};
