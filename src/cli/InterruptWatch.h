#pragma once

#include <QtGlobal>

#include <csignal>
#include <iterator>

namespace kcli {

// The signals that end a run from outside: Ctrl+C, SIGTERM (also `timeout`), a closed terminal.
inline constexpr int kTerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP};
using TerminatingActions = struct sigaction[std::size(kTerminatingSignals)];
// Installs `handler` for them (SA_RESTART), the actions before into `previous`; a signal the
// caller ignores (nohup, a background job) stays ignored.
void installTerminatingHandler(void (*handler)(int), TerminatingActions& previous);
void restoreTerminatingHandlers(const TerminatingActions& previous);

// While a long command runs (record, pressure --repeat), Ctrl+C, SIGTERM and SIGHUP (also from
// `timeout`) do not end the process at once: the handler only notes the signal and wakes the
// wait, and the command stops after its current step, closes its output and ends with 128 + the
// signal's number. A signal the caller ignores (nohup) stays ignored; the handlers before (the
// trace's) come back when the watch ends.
class InterruptWatch {
public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // The signal that came, or 0.
    int signal() const;
    // Sleeps `millis`, less when a signal comes: false then.
    bool sleep(qint64 millis) const;

private:
    TerminatingActions m_previous{};
    int m_wake[2] = {-1, -1};
};

} // namespace kcli
