#pragma once

#include <QString>

// Where the file dialogs start: the folder the operator used last (kept in the settings
// file), else the user's documents folder, never the folder the program was started from.
namespace ProposedFiles {

QString startFolder();
// A bare proposed name placed in startFolder(); a name with a folder of its own stays.
QString proposedPath(const QString& proposedName);
// Remembers the folder of a file the operator chose. A settings file that cannot be
// written only costs the remembered folder, never the file being saved.
void rememberChoice(const QString& chosenPath);

} // namespace ProposedFiles
