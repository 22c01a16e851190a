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
    // Its own frame has gone over the wire (a sender that keeps a transmit queue sends the next).
    virtual void transmitted(const CanFrame& /*frame*/, SimBus& /*bus*/) {}
};

// Bitrate index for a bit-timing word, or -1 for a word no adapter knows.
int bitrateIndexForBtr(uint16_t btr0btr1);
uint32_t bitsPerSecond(int bitrateIndex);
// Time one frame occupies the wire, with a stuffing estimate.
uint64_t frameTimeMicros(const CanFrame& frame, int bitrateIndex);

// The simulated bus with its host adapter side. Everything that happens is an
// event on one time line (the model's clock): a frame waits for the wire, wins it
// by arbitration (lowest identifier first), occupies it for its wire time and then
// reaches the others; a node answers after its turnaround. In deterministic mode
// every delay is zero, so tests run as fast as the code.
// Events run lazily, when the host calls in (or the standalone simulator's timer
// fires), but each one runs at its own time on the model's clock: what a node
// does (a reset, a boot time, an answer) counts from when the frame reached it,
// however late the host calls again. Closing the bus delivers what was on the wire.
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
    // A sender outside the model (a virtualcan client) puts a frame on the bus now.
    void sendNow(const SimNode* from, const CanFrame& frame);
    // Runs `action` after the given delay (a node's boot-up, for example).
    void schedule(uint64_t delayMicros, std::function<void()> action);

    // --- time and faults ---
    void setDeterministic(bool on);
    bool deterministic() const;
    uint64_t nowMicros() const;
    void setBusOff(bool on); // the adapter reports BUSOFF and refuses writes
    // Runs due events; the standalone simulator calls it from its event loop.
    void pump();
    // Moves the model's clock on by `micros` at once and runs what falls due (long runs
    // in benchmarks without waiting for them).
    void advance(uint64_t micros);
    // Microseconds until the next moment something reaches the bus (an event's time or
    // the end of the frame that will hold the wire next), or -1 when nothing is pending.
    int64_t nextEventInMicros();

    // --- frame log (a window of the latest frames, for tests and traces) ---
    std::vector<LogEntry> log() const;
    void clearLog();
    // How many frames the log keeps at most (0: none); the oldest go first.
    void setLogLimit(size_t frames);
    // Extra sink for every frame a node sends (the standalone simulator's bridge).
    void setNodeFrameSink(std::function<void(const CanFrame&)> sink);

private:
    struct Event {
        std::function<void()> action;
    };
    // A frame that wants the wire: ready from `readyMicros`, sent by `from` (null: the host).
    struct Pending {
        uint64_t readyMicros = 0;
        uint64_t seq = 0;
        const SimNode* from = nullptr;
        CanFrame frame;
        uint64_t endMicros = 0; // when on the wire: the end of its transmission
        std::vector<const SimNode*> merged; // senders of the same frame, sent with it
    };
    uint64_t wallMicros() const;
    void pumpLocked(); // everything due by the wall clock
    void runUntil(uint64_t limitMicros, bool untilHostFramesSent = false);
    // The frame that wins the wire when it next falls free, and when that is; false when none waits.
    bool nextOnWire(size_t& index, uint64_t& startMicros) const;
    uint64_t nextMomentLocked() const; // UINT64_MAX when nothing is pending
    void deliver(const Pending& p);
    void queueFrame(const SimNode* from, const CanFrame& frame, uint64_t readyMicros);
    void queueNow(const SimNode* from, const CanFrame& frame);
    void addLog(bool fromHost, const CanFrame& frame);
    void scheduleLocked(uint64_t dueMicros, std::function<void()> action);
    void deliverToNodes(const SimNode* from, const CanFrame& frame);
    bool attached(const SimNode* node) const;

    mutable std::recursive_mutex m_mutex;
    std::chrono::steady_clock::time_point m_epoch;
    std::multimap<uint64_t, Event> m_events;
    std::vector<Pending> m_waiting;   // frames waiting for the wire
    std::vector<Pending> m_onWire;    // at most one
    uint64_t m_wireFreeMicros = 0;
    uint64_t m_seq = 0;
    uint64_t m_clock = 0;             // the model's time of the last thing that happened
    int64_t m_runningAt = -1;         // while an event runs: its time
    std::deque<CanFrame> m_rx;
    std::vector<std::shared_ptr<SimNode>> m_nodes;
    std::deque<LogEntry> m_log;
    size_t m_logLimit = 16384;
    std::function<void(const CanFrame&)> m_sink;
    bool m_open = false;
    bool m_deterministic = false;
    bool m_busOff = false;
    uint64_t m_hostWireFreeMicros = 0; // when the adapter's last frame has left the wire
    int m_bitrateIndex = 3;
};

// The bus behind the built-in simulated driver.
SimBus& globalBus();

} // namespace ksim
