#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace ksim {

struct CanFrame {
    uint32_t id = 0;
    uint8_t type = 0; // bit 0 remote request, bit 1 29-bit identifier (as the driver ABI)
    uint8_t len = 0;
    std::array<uint8_t, 8> data{};

    bool remote() const { return type & 0x01; }
    bool extended() const { return type & 0x02; }
    static CanFrame make(uint32_t id, std::initializer_list<uint8_t> bytes, uint8_t type = 0);
};

class SimBus;

// Anything that sits on the simulated bus besides the host adapter.
class SimNode {
public:
    virtual ~SimNode() = default;
    // A frame that the host or another node put on the bus.
    virtual void receive(const CanFrame& frame, SimBus& bus) = 0;
    // Bitrate index (0 = 1 Mbit/s ... 7 = 20 kbit/s) the node's controller runs at;
    // a node at another bitrate than the bus neither sees nor is seen.
    virtual int bitrateIndex() const = 0;
};

// Bitrate index for a bit-timing word, or -1 for a word no adapter knows.
int bitrateIndexForBtr(uint16_t btr0btr1);
uint32_t bitsPerSecond(int bitrateIndex);
// Time one frame occupies the wire, with a stuffing estimate.
uint64_t frameTimeMicros(const CanFrame& frame, int bitrateIndex);

// The simulated bus with its host adapter side. Everything that happens is an
// event on one time line: the host's writes reach the nodes after their wire
// time, a node's answer reaches the host after its turnaround plus wire time.
// In deterministic mode every delay is zero, so tests run as fast as the code.
// Nothing runs by itself: the host calls (read, wait) move time on.
class SimBus {
public:
    struct LogEntry {
        uint64_t timeMicros;
        bool fromHost;
        CanFrame frame;
    };

    SimBus();
    ~SimBus();

    // --- host adapter side (the driver ABI maps 1:1 onto these) ---
    uint32_t open(uint16_t btr0btr1);
    uint32_t close();
    uint32_t status();
    uint32_t hostWrite(const CanFrame& frame);
    uint32_t hostRead(CanFrame& frame);              // 0x0020 when the queue is empty
    uint32_t hostWaitReceive(uint32_t timeoutMicros); // 0 when a frame waits, 0x0020 after the time
    bool isOpen() const;
    int bitrateIndex() const;

    // --- nodes ---
    void attach(std::shared_ptr<SimNode> node);
    void detach(const SimNode* node);
    void detachAll();
    std::vector<std::shared_ptr<SimNode>> nodes() const;
    // A node puts a frame on the bus after `delayMicros` of its own turnaround.
    void send(const SimNode* from, const CanFrame& frame, uint64_t delayMicros = 0);
    // Runs `action` after the given delay (a node's boot-up, for example).
    void schedule(uint64_t delayMicros, std::function<void()> action);

    // --- time and faults ---
    void setDeterministic(bool on);
    bool deterministic() const;
    uint64_t nowMicros() const;
    void setBusOff(bool on); // the adapter reports BUSOFF and refuses writes
    // Runs due events; the standalone simulator calls it from its event loop.
    void pump();
    // Microseconds until the next pending event, or -1 when nothing is pending.
    int64_t nextEventInMicros();

    // --- frame log for tests ---
    std::vector<LogEntry> log() const;
    void clearLog();
    // Extra sink for every frame a node sends (the standalone simulator's bridge).
    void setNodeFrameSink(std::function<void(const CanFrame&)> sink);

private:
    struct Event {
        std::function<void()> action;
    };
    void pumpLocked();
    void scheduleLocked(uint64_t dueMicros, std::function<void()> action);
    void deliverToNodes(const SimNode* from, const CanFrame& frame);

    mutable std::recursive_mutex m_mutex;
    std::chrono::steady_clock::time_point m_epoch;
    std::multimap<uint64_t, Event> m_events;
    std::deque<CanFrame> m_rx;
    std::vector<std::shared_ptr<SimNode>> m_nodes;
    std::vector<LogEntry> m_log;
    std::function<void(const CanFrame&)> m_sink;
    bool m_open = false;
    bool m_deterministic = false;
    bool m_busOff = false;
    // While an event runs: its due time, so that what it schedules counts from when it was
    // due, not from when the host came to look. -1 outside events.
    int64_t m_eventTime = -1;
    int m_bitrateIndex = 3;
};

// The bus behind the built-in simulated driver.
SimBus& globalBus();

} // namespace ksim
