#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

#include <functional>

class tCANopenDMU;
class UserPrompt;
enum class DmuType : quint8;

// Whether the type has memory windows for a diagnosis file.
bool HasDiagnosisBlocks(DmuType type);

// How many reads a diagnosis file took, and how many of them failed.
struct DiagnosisReadCount {
    int reads = 0;
    int failed = 0;
    bool complete = true; // false: the run ended early (`next` or `goOn` said so)
};

// The reads a diagnosis file of the type takes (0x1800/1 and the memory windows).
int DiagnosisReadTotal(DmuType type);

// Steering a run from outside; every member may be empty.
struct DiagnosisRun {
    // Before read number `done` + 1 of `total`; false ends the run before it.
    std::function<bool(int done, int total)> next;
    // After `silentLimit` reads in a row went unanswered (timeout or driver failure): go on?
    std::function<bool(int unanswered)> goOn;
    int silentLimit = 16;
};

// The lines of the diagnosis file of the connected transmitter: identity, 0x1800/1 and
// the memory window blocks. A failed read gives a line with its error text and the next
// entry is read; `count` (may be null) gets the reads and the failures.
// `prompt` (may be null) processes pending messages before each read.
// Throws eCANopen "Unknown DMU Type" (before reading anything) for a type without blocks.
// A run that `run` ends early returns the lines so far with `count->complete` false.
QStringList BuildDiagnosisLines(tCANopenDMU& dmu, UserPrompt* prompt, const QDateTime& now,
                                DiagnosisReadCount* count = nullptr, const DiagnosisRun& run = {});

// The file's bytes: every line, the last included, ended by CR LF; Latin-1 as the
// predecessor's ANSI files.
QByteArray DiagnosisFileContent(const QStringList& lines);
