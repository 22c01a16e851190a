#pragma once

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>

// The save routine writes into a temporary beside the file it replaces, named
// ".<name>.kestrel-save-XXXXXX" (six random letters and digits): a name no user gives, so that
// a temporary left by a writer killed before its rename can be told from the user's own files
// ("name.2024Q1", "name.orig01", "name.backup" all stay). Only names of exactly that pattern,
// untouched for an hour (a younger one may belong to another process writing the same file just
// now), are ever removed.
namespace save_file {

inline constexpr char kMarker[] = ".kestrel-save-";
inline constexpr int kRandomLength = 6;
inline constexpr qint64 kLeftoverAgeSeconds = 60 * 60;

// ".<name>.kestrel-save-" for the file `fileName`; the name is shortened where the temporary's
// name would pass the file system's 255 bytes.
inline QString temporaryStem(const QString& fileName)
{
    constexpr int kMaxName = 255 - 1 - int(sizeof kMarker - 1) - kRandomLength;
    QString name = fileName;
    while (QFile::encodeName(name).size() > kMaxName)
        name.chop(1);
    return QLatin1Char('.') + name + QLatin1String(kMarker);
}

inline QRegularExpression temporaryPattern(const QString& fileName)
{
    return QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(temporaryStem(fileName))
                              + QStringLiteral("[A-Za-z0-9]{%1}$").arg(kRandomLength));
}

} // namespace save_file

inline void removeSaveFileLeftovers(const QString& path, qint64 minimumAgeSeconds = save_file::kLeftoverAgeSeconds)
{
    const QFileInfo target(path);
    const QRegularExpression leftover = save_file::temporaryPattern(target.fileName());
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-minimumAgeSeconds);
    QDir dir = target.absoluteDir();
    // No name filter: its wildcards would read brackets in the user's file name.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries)
        if (leftover.match(entry.fileName()).hasMatch() && entry.lastModified().toUTC() < cutoff)
            dir.remove(entry.fileName());
}
