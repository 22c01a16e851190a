/*
 * BusLoop represents one long bus operation. The constructor registers it and a stop callback with
 * the context, and the destructor ends it. Between steps, next() reports progress, pumps pending
 * messages and asks stopped(), which latches the first stop reason it finds.
 */
#include "ui/BusLoop.h"

#include "common/UserPrompt.h"
#include "ui/MainWindowContext.h"
#include "ui/WindowStatusBar.h"

BusLoop::BusLoop(MainWindowContext& context, const QString& what)
    : m_ctx(context), m_what(what), m_startState(context.connectionState())
{
    m_ctx.busLoopStarted(m_what, [this] { stop(); });
}

BusLoop::~BusLoop()
{
    m_ctx.busLoopEnded();
}

bool BusLoop::next(int done, int total)
{
    m_ctx.busLoopProgress(done, total);
    // Pumping messages here lets a Stop click or a connection change arrive between two steps.
    m_ctx.prompt().processPendingMessages();
    return !stopped();
}

bool BusLoop::stopped()
{
    // Once a reason is set it sticks, so later checks cannot replace it.
    if (!m_reason.isEmpty())
        return true;
    const ConnectionState now = m_ctx.connectionState();
    // A closed bus wins over any other state change, and either wins over Stop. Bus closed counts
    // only if the bus was open at the start.
    if (now == ConnectionState::BusClosed && m_startState != ConnectionState::BusClosed)
        m_reason = localStatusText("CAN-Bus geschlossen", "CAN bus closed");
    else if (now != m_startState)
        m_reason = localStatusText("Knoten getrennt", "node disconnected");
    else if (m_stopped)
        m_reason = localStatusText("Stop gedrückt", "Stop pressed");
    return !m_reason.isEmpty();
}

QString BusLoop::stoppedLine(const QString& at) const
{
    if (m_reason.isEmpty())
        return {};
    return localStatusText("%1 abgebrochen bei %2: %3", "%1 stopped at %2: %3").arg(m_what, at, m_reason);
}

QString BusLoop::reportStop(const QString& at)
{
    const QString line = stoppedLine(at);
    if (!line.isEmpty()) {
        m_ctx.appendMonitorLine(line);
        m_ctx.showStatusMessage(line);
    }
    return line;
}

QString BusLoop::reportStopAtStep(const QString& object, const QString& then)
{
    return reportStop(
        localStatusText("%1, Schritt %2 von %3", "%1, step %2 of %3").arg(object).arg(m_done + 1).arg(m_total) + then);
}
