#include "can/CanutilsLog.h"

#include <QSaveFile>
#include <algorithm>
#include <cstdio>

namespace canutils {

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

bool LogWriter::open(const QString& path, qint64 epochOffsetMicros)
{
    m_offset = epochOffsetMicros;
    m_failed = false;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = m_file.errorString();
        return false;
    }
    return true;
}

void LogWriter::write(const std::vector<TraceFrame>& frames)
{
    if (!m_file.isOpen() || m_failed)
        return;
    QByteArray text;
    text.reserve(qsizetype(frames.size()) * 48);
    for (const TraceFrame& f : frames)
        text += logLine(f, m_offset);
    // Each batch reaches the disk at once, so a run that is cut short still leaves its frames.
    if (m_file.write(text) != text.size() || !m_file.flush()) {
        m_failed = true;
        m_error = m_file.errorString();
    }
}

bool LogWriter::close()
{
    if (m_file.isOpen())
        m_file.close();
    if (m_file.error() != QFileDevice::NoError && !m_failed) {
        m_failed = true;
        m_error = m_file.errorString();
    }
    return !m_failed;
}

bool saveLog(const QString& path, const std::vector<TraceFrame>& frames, qint64 epochOffsetMicros, QString& error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    for (const TraceFrame& f : frames)
        file.write(logLine(f, epochOffsetMicros));
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

} // namespace canutils
