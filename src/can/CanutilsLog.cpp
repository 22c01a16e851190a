/*
 * Formats trace frames as can-utils log lines and writes them either all at once (saveLog) or
 * batch by batch during a run (LogWriter). LogWriter is used as open(), then any number of write()
 * calls, then close(). The first failure is latched, so later calls do nothing and errorString()
 * keeps the first reason. For a regular file, the first non-empty batch replaces the file through
 * saveFile, and the file is then opened for appending.
 */
#include "can/CanutilsLog.h"

#include "common/SaveFile.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace canutils {

// The time is the trace microseconds plus the offset, clamped at zero and split into seconds and a
// six-digit fraction; 1700000000123456 gives "(1700000000.123456) ". Identifiers are masked to 29
// or 11 bits. A remote frame prints R plus its length digit, and data prints at most 8 bytes.
QByteArray logLine(const TraceFrame& frame, qint64 epochOffsetMicros, const QByteArray& interface)
{
    const qint64 micros = std::max<qint64>(frame.micros + epochOffsetMicros, 0);
    char head[64];
    std::snprintf(head, sizeof head, "(%lld.%06lld) ", static_cast<long long>(micros / 1000000),
                  static_cast<long long>(micros % 1000000));
    char id[16];
    if (frame.extended())
        std::snprintf(id, sizeof id, "%08X#", unsigned(frame.id & 0x1FFFFFFF));
    else
        std::snprintf(id, sizeof id, "%03X#", unsigned(frame.id & 0x7FF));

    QByteArray line;
    line.reserve(64);
    line += head;
    line += interface;
    line += ' ';
    line += id;
    const int len = std::min<int>(frame.len, 8);
    if (frame.remote()) {
        line += 'R';
        if (len > 0)
            line += char('0' + len);
    } else {
        static const char kDigits[] = "0123456789ABCDEF";
        for (int i = 0; i < len; ++i) {
            line += kDigits[frame.data[i] >> 4];
            line += kDigits[frame.data[i] & 0x0F];
        }
    }
    line += '\n';
    return line;
}

// Only checks the path. A path that does not exist yet is checked through its directory, since
// access() on the missing file would fail. Clearing m_failed lets a writer be opened again after a
// failure.
bool LogWriter::open(const QString& path, qint64 epochOffsetMicros)
{
    m_path = path;
    m_offset = epochOffsetMicros;
    m_failed = m_started = false;
    m_error.clear();
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(info.exists() ? info.absoluteFilePath() : info.absolutePath());
    if (info.isDir())
        return fail(QStringLiteral("it is a directory"));
    if (info.exists() && !(info.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther)))
        return fail(QStringLiteral("the file is read-only"));
    if (::access(target.constData(), W_OK) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    return true;
}

// Only the first reason is kept, so errorString() names the cause rather than a later consequence.
bool LogWriter::fail(const QString& reason)
{
    if (!m_failed)
        m_error = reason;
    m_failed = true;
    return false;
}

// An empty batch succeeds without touching the file, so m_started stays false and close() still
// treats the log as having no frame.
bool LogWriter::write(const std::vector<TraceFrame>& frames)
{
    if (m_failed || m_path.isEmpty())
        return false;
    if (frames.empty())
        return true;
    QByteArray text;
    text.reserve(qsizetype(frames.size()) * 48);
    for (const TraceFrame& f : frames)
        text += logLine(f, m_offset);
    QString reason;
    if (!m_started) {
        m_started = true;
        m_file.setFileName(m_path);
        // A device or a pipe (/dev/stdout, a FIFO) is written as it is, and kept open.
        if (const QFileInfo info(m_path); info.exists() && !info.isFile()) {
            if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                return fail(m_file.errorString());
        } else {
            // The first batch becomes the file's whole content, and the return that follows keeps
            // the same batch from being appended a second time.
            if (!saveFile(m_path, text, &reason))
                return fail(reason);
            if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
                return fail(m_file.errorString());
            return true;
        }
    }
    // Unbuffered: each batch is with the system at once, where a killed process cannot lose it.
    return writeFully(m_file, text.constData(), text.size(), &reason) || fail(reason);
}

// The file is emptied only when no batch was ever written, nothing failed and the caller asked for
// it.
bool LogWriter::close(bool emptyWhenNoFrame)
{
    if (m_file.isOpen())
        m_file.close();
    QString reason;
    if (!m_started && !m_failed && emptyWhenNoFrame && !m_path.isEmpty() && !saveFile(m_path, QByteArray(), &reason))
        fail(reason);
    return !m_failed;
}

// Stops at the first failed write and skips finish(), then reports the SaveFile's error text.
bool saveLog(const QString& path, const std::vector<TraceFrame>& frames, qint64 epochOffsetMicros, QString& error)
{
    SaveFile file(path);
    bool ok = file.begin();
    for (size_t i = 0; ok && i < frames.size(); ++i)
        ok = file.write(logLine(frames[i], epochOffsetMicros));
    if (ok && file.finish())
        return true;
    error = file.errorString();
    return false;
}

} // namespace canutils
