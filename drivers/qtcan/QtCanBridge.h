#pragma once

#include "can/KCanDriverAbi.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <QString>

class QCanBusDevice;
class QCanBusFrame;
class QObject;
class QThread;

namespace kqtcan {

class BusThread;

// One adapter behind the driver ABI, through QtSerialBus. The device lives on a
// worker thread with its own event loop (shared by all bridges of the process);
// received frames wait in a locked queue, so the caller's thread needs no event loop.
// Needs a QCoreApplication in the process.
class QtCanBridge {
public:
    QtCanBridge();
    ~QtCanBridge();
    QtCanBridge(const QtCanBridge&) = delete;
    QtCanBridge& operator=(const QtCanBridge&) = delete;

    // "Plugin" (default "socketcan") and "Interface" (default "can0"), read at the next
    // init; other keys are accepted and ignored.
    uint32_t setOption(const char* key, const char* value);
    uint32_t init(uint16_t btr0btr1);
    // Waits until the frames written before it have left the device (or their wire time plus
    // 100 ms has passed); a frame refused or still unsent by then is an error status, with
    // errorText saying so.
    uint32_t close();
    uint32_t status();
    uint32_t write(const KCanMsg& msg);
    uint32_t read(KCanMsg& msg);                  // never blocks
    uint32_t waitReceive(uint32_t timeoutMicros); // 0 when a frame waits, 0x0020 after the time
    QString versionInfo() const;
    // Why the last init failed, naming plugin, interface and Qt's own error string (empty
    // after a good init), or why the last close failed.
    QString errorText() const;

    // Bitrate in bit/s for a bit-timing word, 0 for a word the adapter does not know.
    static int bitrateForBtr(uint16_t btr0btr1);

    // The bus state an error frame leaves (bus-off, error passive, warning bits of the status
    // word), from the state before it; frames that say nothing of the state keep it.
    static uint32_t statusAfterErrorFrame(const QCanBusFrame& frame, uint32_t before);

    static constexpr size_t kQueueLimit = 32768;
    static constexpr size_t kWriteQueueLimit = 1024; // frames handed to the worker, not yet written

private:
    // Runs `fn` on the worker thread and waits for it.
    template <typename Fn>
    void onWorker(Fn&& fn);
    uint32_t closeLocked();
    void push(const KCanMsg& msg);
    void watchForFaults(QCanBusDevice* device);
    void markLost(const QString& why);

    mutable std::mutex m_api; // init, close, write, status, options
    QString m_plugin = QStringLiteral("socketcan");
    QString m_interface = QStringLiteral("can0");
    QString m_error;
    int m_bitrate = 0; // bit/s of the open bus
    std::shared_ptr<BusThread> m_thread;
    QCanBusDevice* m_device = nullptr; // owned by the worker thread
    std::atomic<bool> m_lost{false};   // the device dropped its connection after init
    std::atomic<int> m_writesWaiting{0};
    std::atomic<uint32_t> m_writeRefused{0}; // status of a queued write the device refused

    mutable std::mutex m_queueMutex;
    std::condition_variable m_queueCv;
    std::deque<KCanMsg> m_queue;
    bool m_overrun = false;        // kept until a status call reports it
    QString m_lostWhy;             // the device's own words when it went away
    std::atomic<uint32_t> m_errorState{0}; // from the error frames the plugin delivers
};

} // namespace kqtcan
