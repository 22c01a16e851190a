// How long a program takes until its window is on the screen, as a user sees it start: from the
// start of the process to the X server's map of its first top-level window (with a window
// manager, the frame it puts the window in). The program is then ended; it need not end itself.
//   kestrel-map-time RUNS PROGRAM [ARGUMENTS...]
// prints each run's milliseconds and their median. Needs an X display (Xvfb will do).
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct MapOutcome {
    double ms = -1; // negative: no window
    bool ended = false; // the program ended (and was reaped)
};

// Waits up to `limitMs` for the first map of a window that is not a menu or tooltip
// (override-redirect), or until the program ends.
MapOutcome awaitMap(xcb_connection_t* connection, pid_t pid, Clock::time_point start, double limitMs)
{
    MapOutcome outcome;
    pollfd watch{xcb_get_file_descriptor(connection), POLLIN, 0};
    while (msSince(start) < limitMs && !xcb_connection_has_error(connection)) {
        const bool ready = poll(&watch, 1, 20) > 0;
        // A program that ends right after its map (as the bare window does) still counts.
        outcome.ended = outcome.ended || waitpid(pid, nullptr, WNOHANG) == pid;
        while (ready) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event{xcb_poll_for_event(connection), &std::free};
            if (!event)
                break;
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY
                && !reinterpret_cast<xcb_map_notify_event_t*>(event.get())->override_redirect) {
                outcome.ms = msSince(start);
                return outcome;
            }
        }
        if (outcome.ended && !ready)
            return outcome;
    }
    return outcome;
}

void endProgram(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        usleep(20000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace

int main(int argc, char* argv[])
{
    const int runs = argc > 2 ? std::atoi(argv[1]) : 0;
    if (runs <= 0) {
        std::fputs("usage: kestrel-map-time RUNS PROGRAM [ARGUMENTS...]\n", stderr);
        return 2;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fputs("kestrel-map-time: cannot open the X display (is DISPLAY set?)\n", stderr);
        return 2;
    }
    // Every map of a child of the root window: the program's top level, or its frame.
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);

    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        usleep(200000); // the last run's program gone, the machine quiet again
        while (std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> stale{xcb_poll_for_event(connection),
                                                                              &std::free}) {
        }
        const Clock::time_point start = Clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            execvp(argv[2], argv + 2);
            std::perror(argv[2]);
            _exit(127);
        }
        if (pid < 0) {
            std::perror("fork");
            return 1;
        }
        const MapOutcome outcome = awaitMap(connection, pid, start, 10000.0);
        if (!outcome.ended)
            endProgram(pid);
        if (outcome.ms < 0) {
            std::fprintf(stderr, "kestrel-map-time: %s %s\n", argv[2],
                         outcome.ended ? "ended without a window" : "showed no window within 10 s");
            return 1;
        }
        std::printf("%.1f ms\n", outcome.ms);
        std::fflush(stdout);
        times.push_back(outcome.ms);
    }
    std::sort(times.begin(), times.end());
    const size_t middle = times.size() / 2;
    const double median = times.size() % 2 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
    std::printf("median %.1f ms of %d runs\n", median, runs);
    xcb_disconnect(connection);
    return 0;
}
