#include "cli/TraceFile.h"

#include <QDir>

namespace kcli {

bool TraceFile::start(const QString& path, QTextStream& err)
{
    m_path = path;
    if (!m_writer.open(path, m_trace.epochOffset())) {
        err << "kestrel-cli: cannot write the trace " << QDir::toNativeSeparators(path) << ": " << m_writer.errorString()
            << Qt::endl;
        return false;
    }
    m_trace.setSpill([this](const std::vector<TraceFrame>& frames) { m_writer.write(frames); });
    FrameTrace::install(&m_trace);
    m_started = true;
    return true;
}

bool TraceFile::finish(QTextStream& err)
{
    if (!m_started)
        return true;
    m_started = false;
    FrameTrace::uninstall(&m_trace);
    m_trace.flushSpill();
    if (m_writer.close())
        return true;
    err << "kestrel-cli: the trace " << QDir::toNativeSeparators(m_path) << " is incomplete: " << m_writer.errorString()
        << Qt::endl;
    return false;
}

} // namespace kcli
