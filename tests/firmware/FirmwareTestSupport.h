#pragma once

#include "firmware/FirmwareProgrammer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// Records what the programming reports.
struct RecordingReport : FirmwareReport {
    void resultLine(const QString& message) override { lines << message; }
    void progressRange(int minimum, int maximum) override
    {
        rangeMin = minimum;
        rangeMax = maximum;
    }
    void progressPosition(int position) override { positions.push_back(position); }
    void wait(int milliseconds) override { waits.push_back(milliseconds); }

    QStringList lines;
    int rangeMin = -1, rangeMax = -1;
    std::vector<int> positions;
    std::vector<int> waits;
};

// Files written for one test.
class FileScope {
public:
    QString write(const QString& name, const QByteArray& content) const
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// An Intel HEX record with its checksum (upper-case digits).
inline QByteArray hexRecord(quint8 type, quint16 address, const QByteArray& data)
{
    QByteArray bytes;
    bytes.append(char(data.size()));
    bytes.append(char(address >> 8));
    bytes.append(char(address & 0xFF));
    bytes.append(char(type));
    bytes.append(data);
    quint8 sum = 0;
    for (const char c : bytes)
        sum = quint8(sum + quint8(c));
    bytes.append(char(quint8(0x100 - sum)));
    return ':' + bytes.toHex().toUpper() + "\r\n";
}

inline QByteArray eofRecord() { return ":00000001FF\r\n"; }

// Runs a tool; false (and the reason in `why`) when it is missing or fails.
inline bool runTool(const QString& program, const QStringList& args, QString& why)
{
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        why = program + QStringLiteral(" is not installed");
        return false;
    }
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        why = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    return true;
}
