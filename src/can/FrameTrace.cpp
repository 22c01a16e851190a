/*
 * Records frames into a fixed ring indexed by sequence modulo capacity. m_first and m_next bound
 * what is held, and m_spilled marks what the spill has already received. Every member that touches
 * the ring takes one mutex, and the spill runs under it on the recording thread.
 */
#include "can/FrameTrace.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <type_traits>

std::atomic<FrameTrace*> FrameTrace::s_active{nullptr};

quint8 AccessCodeBytes(quint32 id, quint8 msgType, quint8 len, const quint8* data)
{
    const quint32 function = id >> 7;
    // Only 11-bit data frames qualify, with the two SDO function codes (identifiers 0x580-0x5FF
    // and 0x600-0x67F), a nonzero node and room for the command and index bytes.
    if ((msgType & 0x03) != 0 || id > 0x7FF || (function != 11 && function != 12) || (id & 0x7F) == 0 || len < 4)
        return 0;
    const quint16 index = quint16(data[1] | data[2] << 8);
    // Command specifier 4 in the top three bits marks an SDO abort.
    const bool abort = (data[0] >> 5) == 4;
    if (index == 0x2000)
        return 1u << 3;
    if (index == 0x2200 && !abort)
        return quint8((0xFFu << 4) & ((1u << std::min<int>(len, 8)) - 1));
    return 0;
}

qint64 FrameTrace::nowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

static_assert(std::is_trivially_copyable_v<TraceFrame>, "the ring is zeroed memory, not constructed frames");

// Capacity is at least 1, so slot never takes a modulo by zero.
FrameTrace::FrameTrace(std::size_t capacity)
    : m_capacity(std::max<std::size_t>(capacity, 1)),
      m_ring(static_cast<TraceFrame*>(std::calloc(m_capacity, sizeof(TraceFrame))))
{
    if (!m_ring)
        throw std::bad_alloc();
    const qint64 wall =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    m_epochOffset = wall - nowMicros();
}

FrameTrace::~FrameTrace()
{
    uninstall(this);
}

void FrameTrace::uninstall(FrameTrace* trace)
{
    FrameTrace* expected = trace;
    // Clears the pointer only while it still points at this trace, so destroying a replaced trace
    // leaves the newer one installed.
    s_active.compare_exchange_strong(expected, nullptr);
}

void FrameTrace::record(bool received, quint32 id, quint8 msgType, quint8 len, const quint8* data)
{
    const qint64 now = nowMicros();
    std::lock_guard lock(m_mutex);
    if (m_next - m_first == m_capacity) {
        // When the ring is full, everything held goes to the spill before the oldest frame is
        // dropped. m_spilled then equals m_next, so the next spill comes only after another
        // capacity frames.
        if (m_spill && m_spilled <= m_first)
            spillLocked(m_next);
        ++m_first;
    }
    TraceFrame& f = slot(m_next);
    f.micros = now;
    f.id = id;
    f.msgType = msgType;
    f.len = len;
    f.received = received;
    std::memcpy(f.data, data, 8);
    f.hidden = AccessCodeBytes(id, msgType, len, data);
    for (int i = 0; f.hidden >> i; ++i)
        if (f.hidden & (1u << i))
            f.data[i] = 0;
    ++m_next;
}

void FrameTrace::spillLocked(quint64 upTo)
{
    m_spillBatch.clear();
    // Starting at m_first as well means frames dropped by clear are never spilled.
    for (quint64 s = std::max(m_spilled, m_first); s < upTo; ++s)
        m_spillBatch.push_back(slot(s));
    m_spilled = upTo;
    if (!m_spillBatch.empty())
        m_spill(m_spillBatch);
}

quint64 FrameTrace::copySince(quint64 sequence, std::vector<TraceFrame>& out) const
{
    std::lock_guard lock(m_mutex);
    for (quint64 s = std::max(sequence, m_first); s < m_next; ++s)
        out.push_back(slot(s));
    return m_next;
}

quint64 FrameTrace::nextSequence() const
{
    std::lock_guard lock(m_mutex);
    return m_next;
}

void FrameTrace::clear()
{
    std::lock_guard lock(m_mutex);
    m_first = m_next;
}

void FrameTrace::setSpill(std::function<void(const std::vector<TraceFrame>&)> spill)
{
    std::lock_guard lock(m_mutex);
    m_spill = std::move(spill);
    m_spilled = m_first;
}

void FrameTrace::flushSpill()
{
    std::lock_guard lock(m_mutex);
    if (m_spill)
        spillLocked(m_next);
}
