#pragma once

#include "can/FrameTrace.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <vector>

// The can-utils log format (`candump -l`), one line per frame:
// "(1700000000.123456) can0 123#1122334455667788": time of day in seconds with microseconds,
// the interface, the identifier (3 hex digits for 11-bit, 8 for 29-bit frames), '#' and the
// data in upper-case hex without blanks; a remote request is "R" with its length when nonzero.
// canplayer replays it; python-can reads it with can.CanutilsLogReader. The format has no
// direction: sent and received frames look alike.
namespace canutils {

QByteArray logLine(const TraceFrame& frame, qint64 epochOffsetMicros, const QByteArray& interface = "can0");

// A log written batch by batch while a run goes on (the command line's --trace). The first batch
// replaces the file as a whole, so an old log stays until the new one has a frame on the disk
// (a run that fails before its first frame leaves it as it was); later batches are appended at
// once, so a run that is killed keeps what was written. Not thread-safe: one writer at a time.
class LogWriter {
public:
    // Checks that `path` can be written; creates or changes nothing yet. False with the reason
    // in errorString().
    bool open(const QString& path, qint64 epochOffsetMicros);
    // False once anything could not be written (the rest is dropped).
    bool write(const std::vector<TraceFrame>& frames);
    // Ends the log. A log without a frame leaves the file as it was, or empties it when
    // `emptyWhenNoFrame`. False when anything could not be written.
    bool close(bool emptyWhenNoFrame);
    bool hasFrames() const { return m_started; }
    QString errorString() const { return m_error; }

private:
    bool fail(const QString& reason);

    QString m_path;
    QFile m_file;
    qint64 m_offset = 0;
    QString m_error;
    bool m_failed = false;
    bool m_started = false;
};

// Writes `frames` as a whole (the trace view's Save); false with the reason in `error`.
bool saveLog(const QString& path, const std::vector<TraceFrame>& frames, qint64 epochOffsetMicros, QString& error);

} // namespace canutils
