#pragma once

#include "firmware/FirmwareProgrammer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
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

// A firmware image with its version tag at 0x240 over a pattern of its own.
inline ProgramMemoryImage campaignFirmware(const char* tag, size_t multiplier, int shift)
{
    ProgramMemoryImage image;
    for (size_t a = 0; a < image.size(); ++a)
        image[a] = quint8((a * multiplier + (a >> shift)) & 0xFF);
    const QByteArray text(tag);
    std::memcpy(image.data() + 0x240, text.constData(), size_t(text.size()));
    return image;
}

// What a campaign run reports; `onTimeout` plugs the transmitter back in at the first time-out.
struct CampaignReport : FirmwareReport {
    void resultLine(const QString& message) override
    {
        lines << message;
        if (message.contains(QStringLiteral("Timeout")) && onTimeout)
            onTimeout();
    }
    void progressRange(int, int) override {}
    void progressPosition(int) override {}
    void wait(int) override {}
    QStringList lines;
    std::function<void()> onTimeout;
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
