/*
 * Tries each candidate in turn and stops at the first that loads. A path candidate that does not
 * exist is skipped without a load attempt, so the library's error comes from the last file
 * actually tried.
 */
#include "can/ProgramLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

bool loadProgramLibrary(QLibrary& library, const QString& name)
{
    QStringList candidates;
    if (!name.contains(QLatin1Char('/')) && QCoreApplication::instance()) {
        const QString appDir = QCoreApplication::applicationDirPath();
        candidates << QDir(appDir).filePath(name) << QDir(appDir).filePath(QStringLiteral("../lib/") + name);
    }
    candidates << name;
    for (const QString& candidate : candidates) {
        if (candidate.isEmpty())
            continue;
        if (candidate.contains(QLatin1Char('/')) && !QFileInfo::exists(candidate))
            continue;
        library.setFileName(candidate);
        if (library.load())
            return true;
    }
    return false;
}
