#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>

// The locale's long time format without its time zone, which Qt appends: the files show the
// clock time as the operator reads it, as on the workstations the older files come from.
inline QString longTimeFormatWithoutZone(const QLocale& locale)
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
    return kept.trimmed();
}

inline QString longTimeWithoutZone(const QLocale& locale, const QTime& time)
{
    return locale.toString(time, longTimeFormatWithoutZone(locale));
}

// The locale's short date format with the full year: Qt's short formats abbreviate it
// ("dd.MM.yy"), the workstations' did not, and a dated line or file name must not be ambiguous.
inline QString shortDateFormatWithFullYear(const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

inline QString shortDateWithFullYear(const QLocale& locale, const QDate& date)
{
    return locale.toString(date, shortDateFormatWithFullYear(locale));
}

// Date and time of every dated line: the short date with the full year, a blank, the long time.
inline QString dateTimeText(const QLocale& locale, const QDateTime& when)
{
    return shortDateWithFullYear(locale, when.date()) + QLatin1Char(' ') + longTimeWithoutZone(locale, when.time());
}
