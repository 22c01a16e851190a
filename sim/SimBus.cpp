#include "SimBus.h"

#include "DriverStatus.h"
#include "common/Bitrates.h"

#include <algorithm>
#include <thread>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace ksim {

using namespace status;

namespace {
constexpr size_t kRxLimit = 32768;
} // namespace

CanFrame CanFrame::make(uint32_t id, std::initializer_list<uint8_t> bytes, uint8_t type)
{
    CanFrame f;
    f.id = id;
    f.type = type;
    f.len = static_cast<uint8_t>(std::min<size_t>(bytes.size(), 8));
    std::copy_n(bytes.begin(), f.len, f.data.begin());
    return f;
}

int bitrateIndexForBtr(uint16_t btr)
{
    return kbitrate::indexForBtr(btr);
}

uint32_t bitsPerSecond(int bitrateIndex)
{
    return kbitrate::kTable[kbitrate::validIndex(bitrateIndex) ? bitrateIndex : kbitrate::kDefaultIndex].bitsPerSecond;
}

uint64_t frameTimeMicros(const CanFrame& frame, int bitrateIndex)
{
    const int dataBytes = frame.remote() ? 0 : frame.len;
    // Stuff bits: at most one per four bits of the stuffed region; take a typical fifth.
    const uint32_t bits = kbitrate::frameOverheadBits(frame.extended()) + 8u * uint32_t(dataBytes)
        + kbitrate::stuffedRegionBits(dataBytes, frame.extended()) / 5;
    return (uint64_t(bits) * 1000000u) / bitsPerSecond(bitrateIndex);
}

SimBus::SimBus() : m_epoch(std::chrono::steady_clock::now()) {}
SimBus::~SimBus() = default;

uint64_t SimBus::wallMicros() const
{
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_epoch)
                        .count());
}

uint64_t SimBus::nowMicros() const
{
    std::lock_guard lock(m_mutex);
    if (m_runningAt >= 0)
        return uint64_t(m_runningAt);
    return std::max(wallMicros(), m_clock);
}

uint32_t SimBus::open(uint16_t btr)
{
    std::lock_guard lock(m_mutex);
    const int index = bitrateIndexForBtr(btr);
    if (index < 0)
        return kIllParamVal;
    pumpLocked(); // what was due happened at the old bitrate
    m_bitrateIndex = index;
    m_open = true;
    m_rx.clear();
    return kOk;
}

uint32_t SimBus::close()
{
    std::lock_guard lock(m_mutex);
    // A frame the host wrote is on its way: it still reaches the nodes.
    if (m_runningAt < 0)
        runUntil(wallMicros(), true);
    m_open = false;
    m_rx.clear();
    return kOk;
}

uint32_t SimBus::status()
{
    std::lock_guard lock(m_mutex);
    pumpLocked();
    if (!m_open)
        return kIllHw;
    if (m_busOff)
        return kBusOff;
    return m_rx.empty() ? kRcvEmpty : kOk;
}

bool SimBus::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_open;
}

int SimBus::bitrateIndex() const
{
    std::lock_guard lock(m_mutex);
    return m_bitrateIndex;
}

uint32_t SimBus::hostWrite(const CanFrame& frame)
{
    std::lock_guard lock(m_mutex);
    if (!m_open)
        return kIllHw;
    if (m_busOff)
        return kBusOff;
    if (frame.len > 8)
        return kIllParamVal;
    queueNow(nullptr, frame);
    return kOk;
}

void SimBus::sendNow(const SimNode* from, const CanFrame& frame)
{
    std::lock_guard lock(m_mutex);
    queueNow(from, frame);
}

void SimBus::queueNow(const SimNode* from, const CanFrame& frame)
{
    pumpLocked();
    const uint64_t now = nowMicros();
    queueFrame(from, frame, now);
    // From inside an event (a sender sending its next frame) the running pass picks it up.
    if (m_runningAt >= 0)
        return;
    if (m_deterministic) {
        runUntil(now);
        return;
    }
    // A frame that finds the wire free and nothing due before it has arrived is settled:
    // let the nodes see it now, at its arrival time, so one wake-up brings the answer.
    const uint64_t arrival = now + frameTimeMicros(frame, m_bitrateIndex);
    if (m_onWire.empty() && m_waiting.size() == 1 && m_wireFreeMicros <= now
        && (m_events.empty() || m_events.begin()->first > arrival))
        runUntil(arrival);
}

uint32_t SimBus::hostRead(CanFrame& frame)
{
    std::lock_guard lock(m_mutex);
    pumpLocked();
    if (!m_open || m_rx.empty())
        return kRcvEmpty;
    frame = m_rx.front();
    m_rx.pop_front();
    return kOk;
}

namespace {

// The kernel may let a sleep run late by its timer slack (50 us by default); a
// thread that sleeps for bus events asks for as little as the system allows.
void reduceTimerSlack()
{
#ifdef __linux__
    thread_local bool done = false;
    if (!done) {
        done = true;
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    }
#endif
}

} // namespace

uint32_t SimBus::hostWaitReceive(uint32_t timeoutMicros)
{
    reduceTimerSlack();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(timeoutMicros);
    for (;;) {
        uint64_t next;
        {
            std::lock_guard lock(m_mutex);
            pumpLocked();
            if (m_open && !m_rx.empty())
                return kOk;
            next = nextMomentLocked();
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return kRcvEmpty;
        auto wake = deadline;
        if (next != UINT64_MAX)
            wake = std::min(wake, m_epoch + std::chrono::microseconds(next));
        // A sleep, never a spin: with the least timer slack it wakes a few microseconds late,
        // and the model counts every event at its own time whenever the host looks.
        std::this_thread::sleep_until(wake);
    }
}

void SimBus::attach(std::shared_ptr<SimNode> node)
{
    std::lock_guard lock(m_mutex);
    m_nodes.push_back(std::move(node));
}

void SimBus::detach(const SimNode* node)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_nodes, [node](const auto& n) { return n.get() == node; });
}

void SimBus::detachAll()
{
    std::lock_guard lock(m_mutex);
    m_nodes.clear();
    m_events.clear();
    m_waiting.clear();
    m_onWire.clear();
    m_rx.clear();
}

std::vector<std::shared_ptr<SimNode>> SimBus::nodes() const
{
    std::lock_guard lock(m_mutex);
    return m_nodes;
}

bool SimBus::attached(const SimNode* node) const
{
    return std::any_of(m_nodes.begin(), m_nodes.end(), [node](const auto& n) { return n.get() == node; });
}

void SimBus::send(const SimNode* from, const CanFrame& frame, uint64_t delayMicros)
{
    std::lock_guard lock(m_mutex);
    queueFrame(from, frame, nowMicros() + (m_deterministic ? 0 : delayMicros));
}

void SimBus::queueFrame(const SimNode* from, const CanFrame& frame, uint64_t readyMicros)
{
    m_waiting.push_back(Pending{readyMicros, m_seq++, from, frame, 0, {}});
}

void SimBus::schedule(uint64_t delayMicros, std::function<void()> action)
{
    std::lock_guard lock(m_mutex);
    scheduleLocked(nowMicros() + (m_deterministic ? 0 : delayMicros), std::move(action));
}

void SimBus::scheduleLocked(uint64_t due, std::function<void()> action)
{
    m_events.emplace(due, Event{std::move(action)});
}

void SimBus::deliverToNodes(const SimNode* from, const CanFrame& frame)
{
    // Copy: a node may attach or detach others while it handles the frame.
    const auto nodes = m_nodes;
    for (const auto& node : nodes)
        if (node.get() != from && node->bitrateIndex() == m_bitrateIndex)
            node->receive(frame, *this);
}

void SimBus::addLog(bool fromHost, const CanFrame& frame)
{
    if (m_logLimit == 0)
        return;
    while (m_log.size() >= m_logLimit)
        m_log.pop_front();
    m_log.push_back({uint64_t(m_runningAt), fromHost, frame});
}

void SimBus::deliver(const Pending& p)
{
    addLog(p.from == nullptr, p.frame);
    if (p.from) {
        if (m_open && m_rx.size() < kRxLimit)
            m_rx.push_back(p.frame);
        if (m_sink)
            m_sink(p.frame);
    }
    deliverToNodes(p.from, p.frame);
    // Copy: the senders may send again, and a sender may have left the bus meanwhile.
    const auto nodes = m_nodes;
    for (const auto& node : nodes)
        if (node.get() == p.from || std::find(p.merged.begin(), p.merged.end(), node.get()) != p.merged.end())
            node->transmitted(p.frame, *this);
}

namespace {
// Arbitration: the base identifier decides, then a standard frame beats an extended one.
uint64_t arbitrationKey(const CanFrame& f)
{
    if (f.extended())
        return (uint64_t((f.id >> 18) & 0x7FF) << 20) | (1u << 19) | (f.id & 0x3FFFF);
    return uint64_t(f.id & 0x7FF) << 20;
}
bool sameFrame(const CanFrame& a, const CanFrame& b)
{
    return a.id == b.id && a.type == b.type && a.len == b.len
           && std::equal(a.data.begin(), a.data.begin() + std::min<int>(a.len, 8), b.data.begin());
}
} // namespace

bool SimBus::nextOnWire(size_t& index, uint64_t& start) const
{
    if (m_waiting.empty())
        return false;
    uint64_t firstReady = UINT64_MAX;
    for (const Pending& p : m_waiting)
        firstReady = std::min(firstReady, p.readyMicros);
    start = std::max(firstReady, m_wireFreeMicros);
    // The adapter sends its own frames one after the other: only its oldest one contends,
    // so an NMT command written after a request never overtakes it.
    uint64_t oldestHostSeq = UINT64_MAX;
    for (const Pending& p : m_waiting)
        if (!p.from)
            oldestHostSeq = std::min(oldestHostSeq, p.seq);
    bool found = false;
    for (size_t i = 0; i < m_waiting.size(); ++i) {
        const Pending& p = m_waiting[i];
        if (p.readyMicros > start || (!p.from && p.seq != oldestHostSeq))
            continue;
        if (!found) {
            index = i;
            found = true;
            continue;
        }
        const Pending& best = m_waiting[index];
        // Without time there is no contest: frames go in the order they were sent.
        const bool better = m_deterministic
                                ? p.seq < best.seq
                                : (arbitrationKey(p.frame) < arbitrationKey(best.frame)
                                   || (arbitrationKey(p.frame) == arbitrationKey(best.frame) && p.seq < best.seq));
        if (better)
            index = i;
    }
    return found;
}

uint64_t SimBus::nextMomentLocked() const
{
    uint64_t next = m_events.empty() ? UINT64_MAX : m_events.begin()->first;
    if (!m_onWire.empty()) {
        next = std::min(next, m_onWire.front().endMicros);
    } else {
        size_t index;
        uint64_t start;
        if (nextOnWire(index, start))
            next = std::min(next, start + (m_deterministic ? 0 : frameTimeMicros(m_waiting[index].frame, m_bitrateIndex)));
    }
    return next;
}

void SimBus::pump()
{
    std::lock_guard lock(m_mutex);
    pumpLocked();
}

void SimBus::advance(uint64_t micros)
{
    std::lock_guard lock(m_mutex);
    m_epoch -= std::chrono::microseconds(micros);
    pumpLocked();
}

void SimBus::pumpLocked()
{
    if (m_runningAt >= 0)
        return; // called back from inside an event: it runs on when that one is done
    runUntil(wallMicros());
}

void SimBus::runUntil(uint64_t limit, bool untilHostFramesSent)
{
    auto hostFramesLeft = [this] {
        return std::any_of(m_waiting.begin(), m_waiting.end(), [](const Pending& p) { return !p.from; })
               || std::any_of(m_onWire.begin(), m_onWire.end(), [](const Pending& p) { return !p.from; });
    };
    struct Running {
        int64_t& at;
        ~Running() { at = -1; }
    } running{m_runningAt};
    // A bus that a node floods with higher-priority frames never lets the adapter's frame out:
    // closing then gives up on it after a while of model time instead of waiting for ever.
    constexpr uint64_t kFlushGiveUpMicros = 1000000;
    for (;;) {
        const bool flushing = untilHostFramesSent && hostFramesLeft() && m_clock <= limit + kFlushGiveUpMicros;
        const uint64_t eventDue = m_events.empty() ? UINT64_MAX : m_events.begin()->first;
        // A frame that has gone over the wire arrives before anything else due at the same time.
        if (!m_onWire.empty()) {
            const uint64_t end = m_onWire.front().endMicros;
            if (end <= eventDue && (end <= limit || flushing)) {
                const Pending p = m_onWire.front();
                m_onWire.clear();
                m_wireFreeMicros = end;
                m_clock = std::max(m_clock, end);
                m_runningAt = int64_t(end);
                deliver(p);
                continue;
            }
        } else {
            size_t index;
            uint64_t start;
            // An event due at the same time goes first, so its frame joins the contest.
            if (nextOnWire(index, start) && start < eventDue && (start <= limit || flushing)) {
                Pending p = m_waiting[index];
                m_waiting.erase(m_waiting.begin() + ptrdiff_t(index));
                // The sender may have left the bus while its frame waited; a node at
                // another bitrate is only noise on this bus.
                if (p.from && (!attached(p.from) || p.from->bitrateIndex() != m_bitrateIndex))
                    continue;
                // Nodes that start the same frame together send it bit for bit alike: on the
                // wire it is one frame (the LSS slaves' answers to Fastscan rely on that).
                if (p.from)
                    std::erase_if(m_waiting, [&](const Pending& o) {
                        const bool same = o.from && o.readyMicros <= start && sameFrame(o.frame, p.frame)
                                          && attached(o.from) && o.from->bitrateIndex() == m_bitrateIndex;
                        if (same)
                            p.merged.push_back(o.from);
                        return same;
                    });
                p.endMicros = start + (m_deterministic ? 0 : frameTimeMicros(p.frame, m_bitrateIndex));
                m_clock = std::max(m_clock, start);
                m_onWire.push_back(p);
                continue;
            }
        }
        if (eventDue != UINT64_MAX && (eventDue <= limit || flushing)) {
            auto it = m_events.begin();
            Event event = std::move(it->second);
            m_events.erase(it);
            m_clock = std::max(m_clock, eventDue);
            m_runningAt = int64_t(eventDue);
            event.action();
            continue;
        }
        return;
    }
}

int64_t SimBus::nextEventInMicros()
{
    std::lock_guard lock(m_mutex);
    const uint64_t next = nextMomentLocked();
    if (next == UINT64_MAX)
        return -1;
    return std::max<int64_t>(0, int64_t(next) - int64_t(wallMicros()));
}

void SimBus::setDeterministic(bool on)
{
    std::lock_guard lock(m_mutex);
    m_deterministic = on;
}

bool SimBus::deterministic() const
{
    std::lock_guard lock(m_mutex);
    return m_deterministic;
}

void SimBus::setBusOff(bool on)
{
    std::lock_guard lock(m_mutex);
    m_busOff = on;
}

std::vector<SimBus::LogEntry> SimBus::log() const
{
    std::lock_guard lock(m_mutex);
    return {m_log.begin(), m_log.end()};
}

void SimBus::clearLog()
{
    std::lock_guard lock(m_mutex);
    m_log.clear();
}

void SimBus::setLogLimit(size_t frames)
{
    std::lock_guard lock(m_mutex);
    m_logLimit = frames;
    while (m_log.size() > m_logLimit)
        m_log.pop_front();
}

void SimBus::setNodeFrameSink(std::function<void(const CanFrame&)> sink)
{
    std::lock_guard lock(m_mutex);
    m_sink = std::move(sink);
}

SimBus& globalBus()
{
    static SimBus bus;
    return bus;
}

} // namespace ksim
