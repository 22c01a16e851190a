#pragma once

#include "tools/ProcedureStep.h"
#include "ui/ConnectionState.h"

#include <QString>

class MainWindowContext;

// One long run over the bus started from the window (an EEPROM read or write, a diagnosis file):
// while it lives the window shows its progress with a Stop and keeps its other bus actions
// disabled. The run ends at that Stop, when the bus closes or when the node is disconnected;
// the loop asks `next` before each step and sends nothing more once it said no.
class BusLoop {
public:
    // `what` names the run in the progress and in the closing line ("EEPROM read").
    BusLoop(MainWindowContext& context, const QString& what);
    ~BusLoop();
    BusLoop(const BusLoop&) = delete;
    BusLoop& operator=(const BusLoop&) = delete;

    // Before step `done` + 1 of `total`: shows the progress, lets the window handle clicks,
    // and answers whether the run may go on.
    bool next(int done, int total);
    // The hook for a procedure of a few exchanges (limit counters, calibration dates): `next`,
    // with the step kept for reportStopAtStep.
    ProcedureStep step()
    {
        return [this](int done, int total) {
            m_done = done;
            m_total = total;
            return next(done, total);
        };
    }
    // Whether the run must end (without processing pending messages).
    bool stopped();
    // The Stop of the window; `reason` for a stop of the run's own (a question answered No).
    void stop(const QString& reason = {})
    {
        m_stopped = true;
        if (m_reason.isEmpty())
            m_reason = reason;
    }

    // The closing line of a run that ended early: what, where (`at`), why. Empty when it ran through.
    QString stoppedLine(const QString& at) const;
    // Puts the closing line into the monitor and the status bar and returns it; empty (and
    // nothing reported) when the run ran through.
    QString reportStop(const QString& at);
    // reportStop at the step the hook of step() last saw: "<object>, step n of M<then>".
    QString reportStopAtStep(const QString& object, const QString& then = {});

private:
    MainWindowContext& m_ctx;
    QString m_what;
    ConnectionState m_startState;
    bool m_stopped = false;
    QString m_reason;
    int m_done = 0;
    int m_total = 0;
};
