#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

class tCANopenDMU;
class UserPrompt;
enum class DmuType : quint8;

// Whether the type has memory windows for a diagnosis file.
bool HasDiagnosisBlocks(DmuType type);

// The lines of the diagnosis file of the connected transmitter: identity, 0x1800/1 and
// the memory window blocks. A failed read gives a line with its error text and the next
// entry is read. `prompt` (may be null) processes pending messages before each read.
// Throws eCANopen "Unknown DMU Type" (before reading anything) for a type without blocks.
QStringList BuildDiagnosisLines(tCANopenDMU& dmu, UserPrompt* prompt, const QDateTime& now);

// The file's bytes: every line, the last included, ended by CR LF; Latin-1 as the
// predecessor's ANSI files.
QByteArray DiagnosisFileContent(const QStringList& lines);
