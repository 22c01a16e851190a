#include "SimBus.h"

#include <algorithm>
#include <thread>

namespace ksim {

namespace {
constexpr uint32_t kOk = 0x0000;
constexpr uint32_t kBusOff = 0x0010;
constexpr uint32_t kRcvEmpty = 0x0020;
constexpr uint32_t kIllHw = 0x1400;
constexpr uint32_t kIllParamVal = 0x8000;
constexpr size_t kRxLimit = 32768;

struct BitrateRow {
    uint16_t btr;
    uint32_t bps;
};
constexpr BitrateRow kBitrates[8] = {
    {0x0014, 1000000}, {0x0016, 800000}, {0x001C, 500000}, {0x011C, 250000},
    {0x031C, 125000},  {0x432F, 100000}, {0x472F, 50000},  {0x532F, 20000},
};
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
    for (int i = 0; i < 8; ++i)
        if (kBitrates[i].btr == btr)
            return i;
    return -1;
}

uint32_t bitsPerSecond(int bitrateIndex)
{
    return (bitrateIndex >= 0 && bitrateIndex < 8) ? kBitrates[bitrateIndex].bps : 250000;
}

uint64_t frameTimeMicros(const CanFrame& frame, int bitrateIndex)
{
    const uint32_t dataBits = frame.remote() ? 0 : 8u * frame.len;
    const uint32_t overhead = frame.extended() ? 67 : 47;
    // Stuff bits: at most one per four bits of the stuffed region; take a typical fifth.
    const uint32_t bits = overhead + dataBits + (34 + dataBits) / 5;
    return (uint64_t(bits) * 1000000u) / bitsPerSecond(bitrateIndex);
}

SimBus::SimBus() : m_epoch(std::chrono::steady_clock::now()) {}
SimBus::~SimBus() = default;

uint64_t SimBus::nowMicros() const
{
    if (m_eventTime >= 0)
        return uint64_t(m_eventTime);
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_epoch)
                        .count());
}

uint32_t SimBus::open(uint16_t btr)
{
    std::lock_guard lock(m_mutex);
    const int index = bitrateIndexForBtr(btr);
    if (index < 0)
        return kIllParamVal;
    m_bitrateIndex = index;
    m_open = true;
    m_rx.clear();
    return kOk;
}

uint32_t SimBus::close()
{
    std::lock_guard lock(m_mutex);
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
    const uint64_t due = nowMicros() + (m_deterministic ? 0 : frameTimeMicros(frame, m_bitrateIndex));
    scheduleLocked(due, {[this, frame] {
                       m_log.push_back({nowMicros(), true, frame});
                       deliverToNodes(nullptr, frame);
                   }});
    pumpLocked();
    return kOk;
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

uint32_t SimBus::hostWaitReceive(uint32_t timeoutMicros)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(timeoutMicros);
    for (;;) {
        int64_t next;
        {
            std::lock_guard lock(m_mutex);
            pumpLocked();
            if (m_open && !m_rx.empty())
                return kOk;
            next = m_events.empty() ? -1 : int64_t(m_events.begin()->first) - int64_t(nowMicros());
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return kRcvEmpty;
        auto wake = deadline;
        if (next >= 0)
            wake = std::min(wake, now + std::chrono::microseconds(next));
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
    m_rx.clear();
}

std::vector<std::shared_ptr<SimNode>> SimBus::nodes() const
{
    std::lock_guard lock(m_mutex);
    return m_nodes;
}

void SimBus::send(const SimNode* from, const CanFrame& frame, uint64_t delayMicros)
{
    std::lock_guard lock(m_mutex);
    const uint64_t wire = m_deterministic ? 0 : delayMicros + frameTimeMicros(frame, m_bitrateIndex);
    scheduleLocked(nowMicros() + wire, {[this, from, frame] {
                       if (from) {
                           // The sender may have left the bus while its frame was on the way.
                           const auto it = std::find_if(m_nodes.begin(), m_nodes.end(),
                                                        [from](const auto& n) { return n.get() == from; });
                           if (it == m_nodes.end())
                               return;
                           if (from->bitrateIndex() != m_bitrateIndex)
                               return; // a node at another bitrate is only noise on this bus
                       }
                       m_log.push_back({nowMicros(), false, frame});
                       if (m_open) {
                           if (m_rx.size() < kRxLimit)
                               m_rx.push_back(frame);
                       }
                       if (m_sink)
                           m_sink(frame);
                       deliverToNodes(from, frame);
                   }});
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

void SimBus::pump()
{
    std::lock_guard lock(m_mutex);
    pumpLocked();
}

void SimBus::pumpLocked()
{
    // Events scheduled while running others join the same pass when they are due.
    for (;;) {
        auto it = m_events.begin();
        if (it == m_events.end() || it->first > nowMicros())
            return;
        Event event = std::move(it->second);
        const int64_t due = int64_t(it->first);
        m_events.erase(it);
        const int64_t outer = m_eventTime;
        m_eventTime = due;
        event.action();
        m_eventTime = outer;
    }
}

int64_t SimBus::nextEventInMicros()
{
    std::lock_guard lock(m_mutex);
    if (m_events.empty())
        return -1;
    return std::max<int64_t>(0, int64_t(m_events.begin()->first) - int64_t(nowMicros()));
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
    return m_log;
}

void SimBus::clearLog()
{
    std::lock_guard lock(m_mutex);
    m_log.clear();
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
