#pragma once

#include "can/CanutilsLog.h"
#include "can/FrameTrace.h"

#include <QString>
#include <QTextStream>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace kcli {

// --trace FILE: every frame of the run into a can-utils log. The transfers only record into a
// ring; a thread of its own writes what is new at least every kBatchMillis, so a run that is
// killed loses at most its last batch. SIGINT, SIGTERM and SIGHUP write the rest before the
// process ends with 128 + the signal's number. The file is replaced only once the run has a
// frame (or at the end of a run that succeeded without one).
class TraceFile {
public:
    static constexpr int kBatchMillis = 250;

    TraceFile() = default;
    ~TraceFile();
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    // False (with a line on `err`) when the file cannot be written.
    bool start(const QString& path, QTextStream& err);
    // Writes the rest; false (with a line on `err`) when the log is incomplete. A run that
    // did not succeed and had no frame leaves an existing file as it was.
    bool finish(QTextStream& err, bool runSucceeded);

private:
    void writerLoop();
    void writePending();
    // Ends the process as the signal would have, after the log is written.
    [[noreturn]] void endBySignal(int signal);
    void restoreSignals();

    FrameTrace m_trace{65536};
    canutils::LogWriter m_writer;
    std::mutex m_pendingMutex;
    std::vector<TraceFrame> m_pending; // spilled by the ring, not yet written
    std::thread m_thread;
    int m_wake[2] = {-1, -1}; // a signal's number, or kStop, wakes the writer
    QString m_path;
    bool m_started = false;
    bool m_signalsInstalled = false;
};

} // namespace kcli
