#pragma once

#include <QtGlobal>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// One frame as the program sent or received it, kept raw: texts are made when shown or saved.
struct TraceFrame {
    qint64 micros = 0; // monotonic clock
    quint32 id = 0;
    quint8 msgType = 0; // bit 0 remote request, bit 1 29-bit identifier (as the driver record)
    quint8 len = 0;
    bool received = false; // false: sent by the program
    quint8 hidden = 0; // bit i: data byte i held an access code and is recorded as 0
    quint8 data[8] = {};

    bool extended() const { return msgType & 0x02; }
    bool remote() const { return msgType & 0x01; }
    bool isHidden(int byte) const { return hidden & (1u << byte); }
};

// The bytes of a frame that carry an access code, which the trace never keeps: the data of
// SDO transfers of the access-code object 0x2200 (K-6*, abort codes excepted) and the subindex
// of those of 0x2000 (the four reads whose subindices spell the J1939 service-mode word).
quint8 AccessCodeBytes(quint32 id, quint8 msgType, quint8 len, const quint8* data);

// The frames the program exchanges with the driver, in a bounded ring (the oldest make way).
// Access codes are blanked as a frame is recorded, so no view or log of the trace can show them.
// Recording copies 24 bytes under a lock; it never formats, allocates or blocks on a file.
// Every frame gets a sequence number, so a reader can fetch what is new since its last look.
class FrameTrace {
public:
    explicit FrameTrace(std::size_t capacity = 100000);
    ~FrameTrace(); // uninstalls itself

    FrameTrace(const FrameTrace&) = delete;
    FrameTrace& operator=(const FrameTrace&) = delete;

    void record(bool received, quint32 id, quint8 msgType, quint8 len, const quint8* data);

    // Appends the frames from `sequence` on that the ring still holds; returns the sequence after
    // the last one (pass it next time). Frames overwritten before the reader came are skipped.
    quint64 copySince(quint64 sequence, std::vector<TraceFrame>& out) const;
    quint64 nextSequence() const;
    std::size_t capacity() const { return m_capacity; }
    void clear(); // drops what is held; sequence numbers go on

    // Called with the frames about to be overwritten, oldest first, so a log on disk loses none.
    // It runs on the recording thread, once per `capacity` frames.
    void setSpill(std::function<void(const std::vector<TraceFrame>&)> spill);
    // Hands every frame not yet handed to the spill to it (at the end of a run).
    void flushSpill();

    // Wall-clock microseconds since the epoch at monotonic zero: `micros + epochOffset()` is the
    // time of day a log file states.
    qint64 epochOffset() const { return m_epochOffset; }

    // The process-wide trace the CAN channel records into; none by default.
    static void install(FrameTrace* trace) { s_active.store(trace, std::memory_order_release); }
    static void uninstall(FrameTrace* trace);
    static FrameTrace* active() { return s_active.load(std::memory_order_relaxed); }

    static qint64 nowMicros();

private:
    void spillLocked(quint64 upTo);

    struct Free {
        void operator()(TraceFrame* p) const { std::free(p); }
    };
    TraceFrame& slot(quint64 sequence) const { return m_ring[sequence % m_capacity]; }

    mutable std::mutex m_mutex;
    // Zeroed by the system page by page as frames come: a window that is started and closed
    // again does not pay for a ring it never filled.
    std::size_t m_capacity;
    std::unique_ptr<TraceFrame[], Free> m_ring;
    quint64 m_next = 0;    // sequence of the next frame
    quint64 m_first = 0;   // oldest sequence held
    quint64 m_spilled = 0; // sequences below this went to the spill
    std::function<void(const std::vector<TraceFrame>&)> m_spill;
    std::vector<TraceFrame> m_spillBatch;
    qint64 m_epochOffset = 0;

    static std::atomic<FrameTrace*> s_active;
};
