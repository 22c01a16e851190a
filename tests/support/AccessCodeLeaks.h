#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

// The lines of a can-utils log that give an access code away: an SDO frame of the access-code
// object 0x2200 with data (an abort's code excepted), or of 0x2000 with a subindex (a character
// of the J1939 service-mode word). Empty for a log that keeps them all hidden.
inline QStringList accessCodeLeaks(const QString& log)
{
    static const QRegularExpression sdo("can0 ([56][0-9A-F]{2})#([0-9A-F]{2})([0-9A-F]{4})([0-9A-F]{2})([0-9A-F]{8})$");
    QStringList leaks;
    for (const QString& line : log.split('\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = sdo.match(line);
        if (!m.hasMatch())
            continue;
        const QString object = m.captured(3);
        const bool abort = m.captured(2) == "80";
        if ((object == "0020" && m.captured(4) != "00") || (object == "0022" && !abort && m.captured(5) != "00000000"))
            leaks << line;
    }
    return leaks;
}
