/*
 * Finds the operating manual by trying three folders in a fixed order and recording each distinct
 * path tried, and builds the operator message that lists those folders when none holds the file.
 */
#include "app/HelpDocument.h"

#include "app/ResourceHandler.h"

#include <QDir>
#include <QFileInfo>

#ifndef KESTREL_DOC_FROM_BIN
// Relative to the program's folder; a build may define its own path instead.
#define KESTREL_DOC_FROM_BIN "../share/doc/kestrel-canopen"
#endif

QString InstalledDocumentationFromProgram()
{
    return QStringLiteral(KESTREL_DOC_FROM_BIN);
}

HelpDocumentLookup FindHelpDocument(const QString& fileName, const QString& currentDir, const QString& programDir)
{
    HelpDocumentLookup lookup;
    const QStringList folders{QDir(currentDir).filePath(QStringLiteral("Doku")),
                              QDir(programDir).filePath(QStringLiteral("Doku")),
                              QDir(programDir).filePath(InstalledDocumentationFromProgram())};
    for (const QString& folder : folders) {
        // Cleaned so the same folder reached two ways compares equal: started in the program's
        // folder, the first two candidates give one path, tried once.
        const QString path = QDir::cleanPath(QDir(folder).absoluteFilePath(fileName));
        if (lookup.searched.contains(path))
            continue; // started in the program's own folder
        lookup.searched << path;
        if (QFileInfo(path).isFile()) {
            lookup.found = path;
            break;
        }
    }
    return lookup;
}

QString HelpDocumentMissingText(const QString& fileName, const QStringList& searched)
{
    const bool german = TResourceHandler::instance().LanguageIndex == 0;
    QString text = german ? QStringLiteral("Die Bedienungsanleitung \"%1\" wurde nicht gefunden. Gesucht in:")
                          : QStringLiteral("The operating manual \"%1\" was not found. Looked for it in:");
    text = text.arg(fileName);
    for (const QString& path : searched)
        text += QStringLiteral("\n") + QDir::toNativeSeparators(QFileInfo(path).absolutePath());
    return text;
}
