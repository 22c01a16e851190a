#pragma once

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>

// A process killed while QSaveFile commits leaves its temporary file ("<name>.XXXXXX", six random
// letters and digits) beside the file it was replacing. The next write removes such files once
// they are a minute old (a younger one may belong to another process writing the same file just
// now), and only where the six characters do not read as a word ("backup", "Backup", "BACKUP"):
// they must hold a digit, or two capitals and a small letter. A leftover that looks like a word
// stays, which costs nothing but the space.
// True where six characters can be the random part of a temporary name rather than a word.
inline bool isRandomLeftoverSuffix(const QString& suffix)
{
    int digits = 0, capitals = 0, small = 0;
    for (const QChar c : suffix) {
        digits += c.isDigit();
        capitals += c.isUpper();
        small += c.isLower();
    }
    return digits > 0 || (capitals >= 2 && small > 0);
}

inline void removeSaveFileLeftovers(const QString& path, qint64 minimumAgeSeconds = 60)
{
    const QFileInfo target(path);
    const QRegularExpression leftover(QLatin1Char('^') + QRegularExpression::escape(target.fileName())
                                      + QStringLiteral("\\.[A-Za-z0-9]{6}$"));
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-minimumAgeSeconds);
    QDir dir = target.absoluteDir();
    const QFileInfoList entries = dir.entryInfoList({target.fileName() + QStringLiteral(".*")},
                                                    QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        if (!leftover.match(entry.fileName()).hasMatch() || entry.lastModified().toUTC() >= cutoff)
            continue;
        if (isRandomLeftoverSuffix(entry.fileName().right(6)))
            dir.remove(entry.fileName());
    }
}
