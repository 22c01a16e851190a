#pragma once

#include <QLocale>
#include <QString>
#include <QTime>

// The locale's long time format without its time zone, which Qt appends: the files show the
// clock time as the operator reads it, as on the workstations the older files come from.
inline QString longTimeWithoutZone(const QLocale& locale, const QTime& time)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString kept;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char('t'))
            continue;
        kept += c;
    }
    return locale.toString(time, kept.trimmed());
}
