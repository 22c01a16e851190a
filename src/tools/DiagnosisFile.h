#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

class tCANopenDMU;
class UserPrompt;
enum class DmuType : quint8;

// Whether the type has memory windows for a diagnosis file.
bool HasDiagnosisBlocks(DmuType type);

// How many reads a diagnosis file took, and how many of them failed.
struct DiagnosisReadCount {
    int reads = 0;
    int failed = 0;
};

// The lines of the diagnosis file of the connected transmitter: identity, 0x1800/1 and
// the memory window blocks. A failed read gives a line with its error text and the next
// entry is read; `count` (may be null) gets the reads and the failures.
// `prompt` (may be null) processes pending messages before each read.
// Throws eCANopen "Unknown DMU Type" (before reading anything) for a type without blocks.
QStringList BuildDiagnosisLines(tCANopenDMU& dmu, UserPrompt* prompt, const QDateTime& now,
                                DiagnosisReadCount* count = nullptr);

// The file's bytes: every line, the last included, ended by CR LF; Latin-1 as the
// predecessor's ANSI files.
QByteArray DiagnosisFileContent(const QStringList& lines);
