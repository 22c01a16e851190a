#pragma once

#include "can/CanutilsLog.h"
#include "can/FrameTrace.h"

#include <QString>
#include <QTextStream>

namespace kcli {

// --trace FILE: every frame of the run into a can-utils log. Frames are kept in a ring and
// written in batches, so the transfers never wait for the disk and a long run loses none.
class TraceFile {
public:
    // False (with a line on `err`) when the file cannot be created.
    bool start(const QString& path, QTextStream& err);
    // Writes the rest; false (with a line on `err`) when the log is incomplete.
    bool finish(QTextStream& err);

private:
    FrameTrace m_trace{65536};
    canutils::LogWriter m_writer;
    QString m_path;
    bool m_started = false;
};

} // namespace kcli
