/*
 * Lets a long command wait in steps while SIGINT, SIGTERM and SIGHUP are only recorded, not acted
 * on. The constructor clears the noted signal, opens a non-blocking wake pipe whose write end the
 * handler reaches through a global, and installs the handler. The destructor restores the earlier
 * actions before closing the pipe. sleep polls the pipe's read end so a signal cuts the wait
 * short.
 */
#include "cli/InterruptWatch.h"

#include <QElapsedTimer>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <unistd.h>

namespace kcli {

namespace {

// Globals, because a signal handler cannot reach the watch object; the wake end is -1 whenever no
// pipe is open.
std::atomic<int> g_interruptSignal{0};
std::atomic<int> g_interruptWake{-1};

void onInterruptSignal(int signal)
{
    // write can change errno, and the interrupted code may be reading it.
    const int savedErrno = errno;
    g_interruptSignal.store(signal, std::memory_order_relaxed);
    const char byte = 1;
    if (const int fd = g_interruptWake.load(std::memory_order_relaxed); fd >= 0) {
        [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

void installTerminatingHandler(void (*handler)(int), TerminatingActions& previous)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kTerminatingSignals); ++i) {
        // sigaction hands back the old action only while replacing it, so an ignored signal is
        // briefly handled before being put back.
        sigaction(kTerminatingSignals[i], &action, &previous[i]);
        if (previous[i].sa_handler == SIG_IGN)
            sigaction(kTerminatingSignals[i], &previous[i], nullptr);
    }
}

void restoreTerminatingHandlers(const TerminatingActions& previous)
{
    for (size_t i = 0; i < std::size(kTerminatingSignals); ++i)
        sigaction(kTerminatingSignals[i], &previous[i], nullptr);
}

InterruptWatch::InterruptWatch()
{
    g_interruptSignal.store(0);
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) == 0)
        g_interruptWake.store(m_wake[1]);
    installTerminatingHandler(onInterruptSignal, m_previous);
}

InterruptWatch::~InterruptWatch()
{
    restoreTerminatingHandlers(m_previous);
    // Cleared after the handlers are restored and before the close, so no handler writes to a
    // closed descriptor.
    g_interruptWake.store(-1);
    for (int fd : m_wake)
        if (fd >= 0)
            ::close(fd);
}

int InterruptWatch::signal() const
{
    return g_interruptSignal.load(std::memory_order_relaxed);
}

bool InterruptWatch::sleep(qint64 millis) const
{
    QElapsedTimer clock;
    clock.start();
    // The remaining time comes from the clock, so early wakeups do not stretch the total: millis
    // 1000, woken after 300, the next poll waits 700. The pipe is never drained; once a byte is in
    // it, signal() is nonzero too and the loop ends.
    for (qint64 left = millis; left > 0 && signal() == 0; left = millis - clock.elapsed()) {
        pollfd wake{m_wake[0], POLLIN, 0};
        ::poll(&wake, 1, int(left));
    }
    return signal() == 0;
}

} // namespace kcli
