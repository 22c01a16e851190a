#pragma once

#include <QString>
#include <QStringList>

// Where Help finds the operating manual. First "Doku" under the current folder, where
// the older program kept it; then the program's own "Doku" (a build tree); then the
// documentation folder of an installation beside the program's bin folder.
struct HelpDocumentLookup {
    QString found;         // empty: no copy anywhere
    QStringList searched;  // every place looked at, in order
};

HelpDocumentLookup FindHelpDocument(const QString& fileName, const QString& currentDir, const QString& programDir);

// The installed documentation folder relative to the program's folder.
QString InstalledDocumentationFromProgram();

// Operator text of a failed lookup, in the current language, naming every place.
QString HelpDocumentMissingText(const QString& fileName, const QStringList& searched);
