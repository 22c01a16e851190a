#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

class tCANopenDMU;

// The six index ranges of the object dictionary scan, in scan order.
struct OdScanRange {
    quint16 first;
    quint16 last;
    QString caption; // "1xxx", "2xxx-5xxx", ...
    QString key;     // the command line's name: "1", "2-5", ...
};
const std::array<OdScanRange, 6>& OdScanRanges();

// Dates and times of the report: the locale's short date with a four-digit year, and its
// long time without the time zone.
QString OdScanStartLine(const QDateTime& when);
// The closing line of a scan that read every checked range.
QString OdScanEndLine(const QDateTime& when);
// The closing line of a scan that did not: stopped, given up or its bus gone, at `index`.
QString OdScanStoppedLine(quint16 index, const QDateTime& when);
QString OdScanHeader();
// index, subindex, hex, unsigned, signed, float, the four bytes as characters (tab-separated)
QString OdScanEntryLine(quint16 index, quint8 subindex, quint32 value);
// A value longer than four bytes (a segmented answer): index, subindex, its bytes in hex, three
// empty number fields, its characters.
QString OdScanLongEntryLine(quint16 index, quint8 subindex, const QByteArray& bytes);
QString OdScanFailureLine(quint16 index, quint8 subindex, const QString& failure);
QString OdScanStatusText(quint16 index);
// "<short date> OD-Scan.txt", with characters that cannot be in a file name replaced by '-'.
QString OdScanDefaultFileName(const QDate& date);
// The report's lines as the file holds them: Latin-1, CR LF after each line.
QByteArray OdScanFileContent(const QStringList& lines);

// One read of the scan, as it came back: the facts behind a report line, and what an
// electronic data sheet is written from.
struct OdScanEntry {
    quint16 index = 0;
    quint8 subindex = 0;
    quint8 result = 0; // the SDO result; 0: read
    quint32 value = 0; // the value read, or the abort code
    quint32 size = 0; // the size the answer announced, 0 when it did not say
    QString failure; // why it was not read
    QByteArray bytes; // a value longer than four bytes, as its segments brought it (then `value` is 0)
    bool segmented() const { return !bytes.isEmpty(); }
    bool read() const { return result == 0; }
};

// How the scan talks to whoever runs it (tab or command line).
class OdScanObserver {
public:
    virtual ~OdScanObserver() = default;
    virtual void line(const QString& text) = 0;
    // Every read, answered or not, before its line (if any).
    virtual void entry(const OdScanEntry&) { }
    virtual void status(const QString& text) = 0; // empty at the end
    virtual void betweenIndices() {}              // let the window process pending messages
    virtual bool stopRequested() { return false; }
    // The node has not answered `count` reads in a row: true to go on.
    virtual bool continueWithoutAnswer(int count, quint16 index) = 0;
};

struct OdScanOptions {
    std::array<bool, 6> ranges{};
    bool aborts = false;    // also report the entries that could not be read
    int silentLimit = 16;   // unanswered reads in a row before asking whether to go on
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
};

enum class OdScanEnd { Complete, Stopped, GivenUp };

struct OdScanOutcome {
    OdScanEnd end = OdScanEnd::Complete;
    quint16 index = 0; // where a scan that did not complete ended (the index not or not fully read)
    int failedReads = 0; // reads the node did not answer or the driver could not send
    int driverFailures = 0;
};

// The question asked after `count` unanswered reads.
QString OdScanSilentQuestion(int count, quint16 index);

// Runs the whole scan: start line, empty line, header, the entries, closing line. Stops after
// the current index when asked to, or when the observer does not want to go on without answers;
// such a scan closes with the stopped line instead. A read the driver could not send counts as
// unanswered and is always listed: the report must not look complete without those entries.
OdScanOutcome RunOdScan(tCANopenDMU& dmu, const OdScanOptions& options, OdScanObserver& observer);
