#include "app/Delay.h"

#include "common/KestrelError.h"
#include "common/UserPrompt.h"

#include <QElapsedTimer>
#include <QThread>

#include <cmath>

void Delay(UserPrompt* prompt, bool keepResponsive, double milliseconds)
{
    if (milliseconds < 0)
        throw eUtils(QStringLiteral("Negatives Delay ist nicht erlaubt!"));
    // NaN would never be reached and infinity never ends: both are caller faults.
    if (!std::isfinite(milliseconds))
        throw eUtils(QStringLiteral("Ungültiges Delay!"));

    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const double elapsed = double(timer.nsecsElapsed()) / 1e6;
        if (elapsed >= milliseconds)
            return;
        if (keepResponsive && milliseconds - elapsed > 10.0) {
            QThread::msleep(5);
            if (prompt)
                prompt->processPendingMessages();
        } else {
            QThread::yieldCurrentThread();
        }
    }
}
