/*
 * Builds the per-user data directory from the generic data location, the maker folder and the
 * program name, creates it when it is first needed, caches it, and derives the settings file path
 * from it. Changing the maker folder drops the cache, so the next call builds the path again.
 */
#include "app/Pathes.h"

#include "common/KestrelError.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

tPathes& tPathes::instance()
{
    static tPathes pathes;
    return pathes;
}

QString tPathes::GetDataDirectory()
{
    if (!m_dataDirectory.isEmpty())
        return m_dataDirectory;

    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        throw ePathes(QStringLiteral("Kein Anwendungsdatenverzeichnis gefunden"));

    QString path = base;
    const QString maker = m_makerFolder.trimmed();
    // A blank maker folder is left out, so the path becomes <base>/kestrel-canopen.
    if (!maker.isEmpty())
        path += QLatin1Char('/') + maker;
    path += QLatin1Char('/') + QString::fromLatin1(ProgramName).trimmed();
    path = QDir::cleanPath(path);

    if (path.trimmed().isEmpty())
        throw ePathes(QStringLiteral("Leerer Verzeichnis-String"));
    if (!QDir(path).exists() && !QDir().mkpath(path))
        throw ePathes(QStringLiteral("Kann %1 nicht anlegen").arg(QDir::toNativeSeparators(path)));
    // A file of that name passes mkpath's check on some systems; it is no directory.
    if (!QFileInfo(path).isDir())
        throw ePathes(QStringLiteral("Kann %1 nicht anlegen").arg(QDir::toNativeSeparators(path)));

    // The path is cached only once the directory surely exists, so a failed attempt is tried again
    // on the next call.
    m_dataDirectory = path;
    return m_dataDirectory;
}

void tPathes::SetMakerFolder(const QString& makerFolder)
{
    m_makerFolder = makerFolder;
    m_dataDirectory.clear();
}

QString tPathes::SettingsFilePath()
{
    return GetDataDirectory() + QLatin1Char('/') + QString::fromLatin1(ProgramName) + QStringLiteral(".ini");
}
