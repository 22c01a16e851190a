#pragma once

// Where a command's facts go: the text lines of standard output, or with --json one JSON
// document with the same facts under stable English names (docs/cli-json.md). Standard error
// is the same either way: messages, prompts, progress and the text of a failure.

#include "common/UserPrompt.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QTextStream>

#include <map>

namespace kcli {

// The machine names of failures, the document's "error"."name"; stable for scripts.
namespace failure {
inline const QString kUsage = QStringLiteral("usage"); // arguments (exit 2)
inline const QString kSdoAbort = QStringLiteral("sdo_abort"); // the node aborted a transfer ("abort_code")
inline const QString kTimeout = QStringLiteral("timeout"); // the node did not answer in time
inline const QString kDriver = QStringLiteral("driver"); // the adapter refused or the bus is unusable ("status")
inline const QString kNoNode = QStringLiteral("no_node"); // no transmitter answers at the node ID (exit 3)
inline const QString kUnsupported =
    QStringLiteral("unsupported"); // a node of a vendor or type the program does not serve
inline const QString kIdentification = QStringLiteral("identification_incomplete"); // a read of it failed ("missing")
inline const QString kNoMemoryArea = QStringLiteral("no_memory_area");
inline const QString kFile = QStringLiteral("file"); // a file could not be read or written
inline const QString kInput = QStringLiteral("input"); // standard input ended or held no number
inline const QString kIncomplete = QStringLiteral("incomplete"); // a scan or list that did not run to its end
inline const QString kFailed = QStringLiteral("failed"); // a procedure reported its failure (see "messages")
inline const QString kInternal = QStringLiteral("internal");
inline const QString kInterrupted = QStringLiteral("interrupted"); // a signal ended a long command ("signal")
} // namespace failure

class CliOutput {
public:
    CliOutput(QTextStream& out, QTextStream& err, bool json) : m_out(out), m_err(err), m_json(json) { }

    bool json() const { return m_json; }
    QTextStream& err() { return m_err; }

    // A line of the text output, written at once; dropped with --json.
    void line(const QString& text);
    // A field of the document; dropped without --json.
    void set(const QString& key, const QJsonValue& value);
    // Long commands (record, pressure --repeat) stream: with --json each element goes out at once
    // as one line of its own (JSON Lines), and the document, one line too, comes last with the
    // number of elements in "count" and whether a signal ended the run in "interrupted". So a
    // script reads the samples as they come, and a run ended by Ctrl+C or SIGTERM leaves whole
    // lines. Without --json the text lines go out as always.
    void startStream();
    void stream(const QJsonObject& element);
    // A signal ended the run: exit 128 + its number, and the error "interrupted".
    int interrupted(int signal);
    // The next element of the document's list `key` (kept aside, so long lists stay cheap).
    void add(const QString& key, const QJsonValue& value);

    // A message box of a procedure: on standard error as always, and in the document's "messages".
    void message(UserPrompt::Kind kind, const QString& text);

    // The command failed: `text` goes to standard error as it always did (unless it is a
    // message already shown), and the document gets "error" {"name", "text", details...}.
    // The first failure is the one the document keeps. Returns `exitCode`.
    enum class Echo { Yes, No };
    int fail(int exitCode, const QString& name, const QString& text, const QJsonObject& details = {},
             Echo echo = Echo::Yes);
    // A procedure failed and said why in its boxes: the error's text is the first error box
    // shown since mark() (or else the last box since then), or with Since::Start since the run began.
    enum class Since { Mark, Start };
    int failWithMessages(int exitCode, const QString& name = failure::kFailed, Since since = Since::Mark);
    // Boxes shown from now on belong to what the command does next (attach marks after identifying).
    void mark() { m_mark = m_shown.size(); }
    bool failed() const { return m_doc.contains(QLatin1String("error")); }

    // With --json, the document on standard output; once, when the run ends.
    void finish(int exitCode);

    // False once standard output could not be written (a full disk, a closed pipe); long
    // commands stop then, as nothing they print arrives.
    bool outputWritable() const { return m_out.status() == QTextStream::Ok; }
    // The run's exit code once everything written is flushed: 1 with "kestrel-cli: standard
    // output: <reason>" on standard error when anything could not be written (a code of an
    // earlier failure stays).
    int checkOutput(int exitCode);

private:
    QTextStream& m_out;
    QTextStream& m_err;
    const bool m_json;
    bool m_finished = false;
    QJsonObject m_doc;
    std::map<QString, QJsonArray> m_lists;
    QJsonArray m_messages;
    bool m_streaming = false;
    qint64 m_streamed = 0;
    QList<QPair<UserPrompt::Kind, QString>> m_shown;
    qsizetype m_mark = 0;
};

// Boxes become lines on standard error (and messages of the document); nobody is there to
// answer, so every box takes its default.
class TerminalPrompt : public UserPrompt {
public:
    explicit TerminalPrompt(CliOutput& output) : m_output(output) { }
    Answer show(Kind kind, Buttons buttons, const QString& text) override
    {
        m_output.message(kind, text);
        return (buttons == Buttons::YesNo || buttons == Buttons::YesCancel) ? Answer::Yes : Answer::Ok;
    }
    void processPendingMessages() override { }

private:
    CliOutput& m_output;
};

// The number a text shows with `decimals` digits after the point, as a number of the document.
double shownNumber(double value, int decimals);

} // namespace kcli
