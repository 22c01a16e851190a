#pragma once

#include <QString>

// Where the file dialogs start: the folder the operator used last (kept in the settings
// file), else the user's documents folder, never the folder the program was started from.
namespace ProposedFiles {

// Each kind of file keeps its own last folder (a firmware folder is no place for a diagnosis
// file). The kind is the extension (from the proposed name, else the filter's first pattern),
// and for text files also the proposed name's first word; an empty kind is the shared folder.
QString kindOf(const QString& proposedName, const QString& filter);

QString startFolder(const QString& kind = {});
// A bare proposed name placed in startFolder(kind); a name with a folder of its own stays.
QString proposedPath(const QString& proposedName, const QString& kind = {});
// Remembers the folder of a file the operator chose. A settings file that cannot be
// written only costs the remembered folder, never the file being saved.
void rememberChoice(const QString& chosenPath, const QString& kind = {});

} // namespace ProposedFiles
