/*
 * Blocks the caller for a given time by sleeping, in 5 ms slices with pending messages handled
 * between them, or in one sleep once little time remains.
 */
#include "app/Delay.h"

#include "common/KestrelError.h"
#include "common/UserPrompt.h"

#include <QElapsedTimer>
#include <QThread>

#include <cmath>

void Delay(UserPrompt* prompt, bool keepResponsive, double milliseconds, const std::function<void(int micros)>& sleep)
{
    if (milliseconds < 0)
        throw eUtils(QStringLiteral("Negatives Delay ist nicht erlaubt!"));
    // NaN would never be reached and infinity never ends: both are caller faults.
    if (!std::isfinite(milliseconds))
        throw eUtils(QStringLiteral("Ungültiges Delay!"));

    constexpr double kSliceMs = 5.0;
    constexpr double kResponsiveAboveMs = 10.0;
    auto sleepFor = [&sleep](double ms) {
        // Rounded up, so a remainder below a microsecond still sleeps 1 µs instead of 0.
        const int micros = int(std::ceil(ms * 1000.0));
        if (sleep)
            sleep(micros);
        else
            QThread::usleep(quint64(micros));
    };
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // Measured from the clock on each pass, so message handling counts: 23 ms with
        // keepResponsive sleeps 5 ms slices until 10 ms or less remain, then sleeps the rest at
        // once.
        const double left = milliseconds - double(timer.nsecsElapsed()) / 1e6;
        if (left <= 0)
            return;
        if (keepResponsive && left > kResponsiveAboveMs) {
            sleepFor(kSliceMs);
            if (prompt)
                prompt->processPendingMessages();
        } else {
            sleepFor(left);
        }
    }
}
