/*
 * Streams captured frames to a trace file from a writer thread, and lets terminating signals end
 * the run only once the frames so far are written. start opens the writer and a wake pipe, sends
 * the trace's spilled frames into a mutex-guarded pending list, installs the signal handler,
 * starts writerLoop and then installs the trace. The writer wakes every kBatchMillis or on a pipe
 * byte and writes the pending frames. A signal byte closes the file and exits with 128 plus its
 * number; a zero byte ends the loop. finish or the destructor sends the zero byte and joins.
 */
#include "cli/TraceFile.h"

#include "cli/InterruptWatch.h"

#include <QDir>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <unistd.h>
#include <utility>

namespace kcli {

namespace {

// Signal numbers are never zero, so a zero byte on the pipe can only be the stop request.
constexpr char kStop = 0;
TerminatingActions g_previous;
std::atomic<int> g_wakeFd{-1};

// Only hands the signal to the writer thread: nothing else is safe in a signal handler.
void onTerminatingSignal(int signal)
{
    const int savedErrno = errno;
    // The signal's number travels as the byte itself, so the writer knows which one came.
    const char byte = char(signal);
    if (const int fd = g_wakeFd.load(std::memory_order_relaxed); fd >= 0) {
        [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

// Empties the wake pipe; the last signal's number in it, or 0.
int drainWakePipe(int fd, bool* stop)
{
    int signal = 0;
    char byte;
    // The pipe is non-blocking, so reading stops once it is empty. Bytes SIGINT then 0 return
    // SIGINT and set stop.
    while (::read(fd, &byte, 1) == 1) {
        if (byte == kStop) {
            if (stop)
                *stop = true;
        } else {
            signal = byte;
        }
    }
    return signal;
}

} // namespace

TraceFile::~TraceFile()
{
    // Still running only when finish was not called; the thread is stopped here before the trace
    // it reads is uninstalled.
    if (m_thread.joinable()) {
        const char stop = kStop;
        [[maybe_unused]] const ssize_t ignored = ::write(m_wake[1], &stop, 1);
        m_thread.join();
    }
    FrameTrace::uninstall(&m_trace);
    restoreSignals();
    for (int& fd : m_wake)
        if (fd >= 0)
            ::close(std::exchange(fd, -1));
}

bool TraceFile::start(const QString& path, QTextStream& err)
{
    m_path = path;
    QString reason;
    if (!m_writer.open(path, m_trace.epochOffset()))
        reason = m_writer.errorString();
    else if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        reason = QString::fromLocal8Bit(std::strerror(errno));
    if (!reason.isEmpty()) {
        err << "kestrel-cli: cannot write the trace " << QDir::toNativeSeparators(path) << ": " << reason << Qt::endl;
        return false;
    }
    m_trace.setSpill([this](const std::vector<TraceFrame>& frames) {
        std::lock_guard lock(m_pendingMutex);
        m_pending.insert(m_pending.end(), frames.begin(), frames.end());
    });

    g_wakeFd.store(m_wake[1]);
    installTerminatingHandler(onTerminatingSignal, g_previous);
    m_signalsInstalled = true;

    m_thread = std::thread([this] { writerLoop(); });
    FrameTrace::install(&m_trace);
    m_started = true;
    return true;
}

void TraceFile::writerLoop()
{
    for (;;) {
        pollfd wake{m_wake[0], POLLIN, 0};
        bool stop = false;
        int signal = 0;
        if (::poll(&wake, 1, kBatchMillis) > 0)
            signal = drainWakePipe(m_wake[0], &stop);
        // Frames are written on every pass, so the file also catches up when the timeout passes
        // with no byte.
        writePending();
        if (signal != 0)
            endBySignal(signal);
        if (stop)
            return;
    }
}

void TraceFile::writePending()
{
    m_trace.flushSpill();
    std::vector<TraceFrame> batch;
    {
        std::lock_guard lock(m_pendingMutex);
        batch.swap(m_pending);
    }
    m_writer.write(batch);
}

void TraceFile::endBySignal(int signal)
{
    // The file is closed as an unsuccessful run. _exit then ends the process without running
    // destructors or exit handlers.
    m_writer.close(false);
    ::_exit(128 + signal);
}

void TraceFile::restoreSignals()
{
    if (!m_signalsInstalled)
        return;
    m_signalsInstalled = false;
    restoreTerminatingHandlers(g_previous);
    g_wakeFd.store(-1);
}

bool TraceFile::finish(QTextStream& err, bool runSucceeded)
{
    if (!m_started)
        return true;
    m_started = false;
    FrameTrace::uninstall(&m_trace);
    const char stop = kStop;
    [[maybe_unused]] const ssize_t ignored = ::write(m_wake[1], &stop, 1);
    m_thread.join();
    restoreSignals();
    // A signal that came after the writer's last look: the log is complete now, so end as it asked.
    if (const int signal = drainWakePipe(m_wake[0], nullptr); signal != 0) {
        writePending();
        endBySignal(signal);
    }
    // After the join nothing else touches the pending list, so this last write collects what the
    // writer had not yet taken.
    writePending();
    if (m_writer.close(runSucceeded))
        return true;
    err << "kestrel-cli: the trace " << QDir::toNativeSeparators(m_path) << " is incomplete: " << m_writer.errorString()
        << Qt::endl;
    return false;
}

} // namespace kcli
