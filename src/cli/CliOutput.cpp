/*
 * Collects a command's results in one of two modes fixed at construction: text lines written at
 * once, or a JSON document gathered in m_doc, m_lists and m_messages and written once by finish.
 * Standard error gets messages and failure texts in both modes, and every box shown is remembered
 * in m_shown so that failWithMessages can pick an error text later. The first recorded error wins,
 * because fail leaves the document alone once failed() is true. finish must follow all set, add
 * and stream calls; checkOutput flushes and turns a failed write into an exit code.
 */
#include "cli/CliOutput.h"

#include "common/TextEscape.h"

#include <QFileDevice>
#include <QJsonDocument>

#include <cstring>

namespace kcli {

void CliOutput::line(const QString& text)
{
    // A device's text must not reach the terminal raw; tabs are the lines' column separators.
    if (!m_json)
        m_out << escapeControlCharacters(text, true) << Qt::endl;
}

void CliOutput::set(const QString& key, const QJsonValue& value)
{
    if (m_json)
        m_doc.insert(key, value);
}

void CliOutput::startStream()
{
    // The field is set up front so the last line always carries it; interrupted() overwrites it
    // with true.
    m_streaming = true;
    if (m_json)
        m_doc.insert(QStringLiteral("interrupted"), false);
}

void CliOutput::stream(const QJsonObject& element)
{
    ++m_streamed;
    if (m_json)
        m_out << QString::fromUtf8(QJsonDocument(element).toJson(QJsonDocument::Compact)) << Qt::endl;
}

int CliOutput::interrupted(int signal)
{
    // The abbreviation comes without "SIG", e.g. "TERM"; an unknown number yields null, and the
    // bare number is used.
    const char* name = ::sigabbrev_np(signal);
    const QString signalName = name ? QStringLiteral("SIG") + QLatin1String(name) : QString::number(signal);
    if (m_json)
        m_doc.insert(QStringLiteral("interrupted"), true);
    // Exit code 128 plus the signal number: SIGINT (2) gives 130, SIGTERM (15) gives 143.
    return fail(128 + signal, failure::kInterrupted, QStringLiteral("kestrel-cli: interrupted by %1").arg(signalName),
                {{QStringLiteral("signal"), signalName}});
}

void CliOutput::add(const QString& key, const QJsonValue& value)
{
    if (m_json)
        m_lists[key].append(value);
}

void CliOutput::message(UserPrompt::Kind kind, const QString& text)
{
    m_err << text << Qt::endl;
    m_shown.append({kind, text});
    if (!m_json)
        return;
    // The array order must match the values of UserPrompt::Kind, which index it.
    static const char* const kinds[] = {"error", "information", "confirmation"};
    QJsonObject message{{QStringLiteral("kind"), QLatin1String(kinds[int(kind)])}, {QStringLiteral("text"), text}};
    if (kind == UserPrompt::Kind::Confirmation)
        message.insert(QStringLiteral("answer"), QStringLiteral("yes"));
    m_messages.append(message);
}

int CliOutput::fail(int exitCode, const QString& name, const QString& text, const QJsonObject& details, Echo echo)
{
    if (echo == Echo::Yes)
        m_err << text << Qt::endl;
    if (!m_json || failed())
        return exitCode;
    // Name and text go in after the details, so they replace any details keys of the same name.
    QJsonObject error = details;
    error.insert(QStringLiteral("name"), name);
    error.insert(QStringLiteral("text"), text);
    m_doc.insert(QStringLiteral("error"), error);
    return exitCode;
}

int CliOutput::failWithMessages(int exitCode, const QString& name, Since since)
{
    // Three passes: the first error since `from`; else the last box, if any was shown since then;
    // else the first error of the whole run. With mark at 2 and boxes [Error A, Info B, Info C],
    // the text is C; with no box since the mark, it is A.
    const qsizetype from = since == Since::Mark ? m_mark : 0;
    QString text;
    for (qsizetype i = from; i < m_shown.size() && text.isEmpty(); ++i)
        if (m_shown[i].first == UserPrompt::Kind::Error)
            text = m_shown[i].second;
    if (text.isEmpty() && from < m_shown.size())
        text = m_shown.last().second;
    for (qsizetype i = 0; i < m_shown.size() && text.isEmpty(); ++i)
        if (m_shown[i].first == UserPrompt::Kind::Error)
            text = m_shown[i].second;
    // Echo::No, because the chosen text already went to standard error as a message.
    return fail(exitCode, name, text, {}, Echo::No);
}

void CliOutput::finish(int exitCode)
{
    if (!m_json || m_finished)
        return;
    m_finished = true;
    if (exitCode != 0 && !failed()) {
        // Every failure carries its error, also one whose text went out as a message only.
        static const QString byExit[] = {failure::kFailed, failure::kFailed, failure::kUsage, failure::kNoNode,
                                         failure::kDriver};
        // Exit codes 1 to 4 map to failed, usage, no_node and driver, matching CliExit; any other
        // code gives failed.
        failWithMessages(exitCode, exitCode < 5 ? byExit[exitCode] : failure::kFailed, Since::Start);
    }
    // std::map inserts the lists in key order, replacing any field of the same key set earlier.
    for (auto& [key, list] : m_lists)
        m_doc.insert(key, list);
    if (!m_messages.isEmpty())
        m_doc.insert(QStringLiteral("messages"), m_messages);
    m_doc.insert(QStringLiteral("exit_code"), exitCode);
    // The document goes out as one compact line after the JSON Lines elements.
    if (m_streaming) {
        m_doc.insert(QStringLiteral("count"), m_streamed);
        m_out << QString::fromUtf8(QJsonDocument(m_doc).toJson(QJsonDocument::Compact)) << Qt::endl;
        return;
    }
    m_out << QString::fromUtf8(QJsonDocument(m_doc).toJson(QJsonDocument::Indented));
    m_out.flush();
}

int CliOutput::checkOutput(int exitCode)
{
    // Flushing first lets errors of buffered writes show in the status.
    m_out.flush();
    if (m_out.status() == QTextStream::Ok)
        return exitCode;
    // A stream on a FILE keeps its QFile, which holds the system's reason.
    const auto* file = qobject_cast<const QFileDevice*>(m_out.device());
    const QString reason = file && file->error() != QFileDevice::NoError ? file->errorString() : QStringLiteral("write failed");
    m_err << QStringLiteral("kestrel-cli: standard output: ") << reason << Qt::endl;
    // A successful run becomes exit 1, while an earlier nonzero code is kept.
    return exitCode == 0 ? 1 : exitCode;
}

double shownNumber(double value, int decimals)
{
    // Rounds through the text formatting, so 1.23456 with 2 decimals gives 1.23, the number the
    // text shows.
    return QString::number(value, 'f', decimals).toDouble();
}

} // namespace kcli
