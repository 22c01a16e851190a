/*
 * Scans the object dictionary one index at a time over the checked ranges. For each index it reads
 * subindex 0 by SDO and, when that answer is a count from 1 to 254, reads every subindex up to
 * that count. Every read becomes an OdScanEntry for the observer, followed by a report line in one
 * of three forms: a four-byte value, a segmented value, or a failure. A run of reads that go
 * unanswered or unsent is counted across indices, and it makes the observer decide whether the
 * scan goes on. RunOdScan frames the scan with the start line, an empty line, the header and a
 * closing line chosen by the outcome. The other functions format those lines, the default file
 * name and the file's bytes.
 */
#include "tools/OdScan.h"

#include "common/TextEscape.h"
#include "common/TimeFormat.h"

#include "common/KestrelError.h"
#include "common/NumberFormat.h"
#include "tools/FailureText.h"
#include "transmitter/CANopenDMU.h"

#include <bit>

namespace {

// One pass of the scan. It holds references to the transmitter, the options and the observer, so
// all three must outlive run(). The silent count, the go-on flag and the outcome are shared by
// every index of the pass.
class Scan {
public:
    Scan(tCANopenDMU& dmu, const OdScanOptions& options, OdScanObserver& observer)
        : m_dmu(dmu), m_options(options), m_observer(observer)
    {
    }

    OdScanOutcome run()
    {
        // m_outcome.index is set before each index is read, so a Stopped or GivenUp end names the
        // index that was not read, or not fully read.
        m_outcome.end = scanRanges();
        return m_outcome;
    }

private:
    OdScanEnd scanRanges()
    {
        // Entry r of options.ranges checks entry r of OdScanRanges(), and the ranges are taken in
        // table order.
        for (size_t r = 0; r < OdScanRanges().size(); ++r) {
            if (!m_options.ranges[r])
                continue;
            const OdScanRange& range = OdScanRanges()[r];
            // The counter is 32-bit so that the last range, which ends at 0xFFFF, can end: a
            // 16-bit counter would wrap to 0 and always stay <= last.
            for (quint32 index = range.first; index <= range.last; ++index) {
                m_outcome.index = quint16(index);
                // The observer processes pending messages before the stop check, so a stop clicked
                // meanwhile is seen before the next read. A stop never cuts an index in half.
                m_observer.betweenIndices();
                if (m_observer.stopRequested())
                    return OdScanEnd::Stopped;
                // A false return comes only after the observer declined to go on without answers.
                if (!scanIndex(quint16(index)))
                    return OdScanEnd::GivenUp;
            }
        }
        return OdScanEnd::Complete;
    }

    // False when the node stays silent and the observer gives up.
    bool scanIndex(quint16 index)
    {
        m_observer.status(OdScanStatusText(index));
        quint32 count = 0;
        // An unread subindex 0 leaves the index out, and the scan goes on unless the observer gave
        // up.
        if (!read(index, 0, count))
            return m_goOn;
        // Subindex 0 only counts as a number of subindices from 1 to 254. A segmented answer sets
        // count to 0, so its index reads no further. The loop also checks m_goOn, so giving up
        // inside an index ends it at once.
        if (count >= 1 && count <= 254)
            for (quint32 sub = 1; sub <= count && m_goOn; ++sub) {
                quint32 value = 0;
                // The result is ignored because read() has already reported the failure and
                // counted the silence.
                read(index, quint8(sub), value);
            }
        return m_goOn;
    }

    // Returns true only for SdoOk. On success `value` holds the four-byte value, or 0 for a
    // segmented answer.
    bool read(quint16 index, quint8 sub, quint32& value)
    {
        quint32 status = 0;
        QByteArray segments;
        // A value longer than four bytes (a device name) comes segmented: read to its end, as
        // sdo-read does, rather than aborted.
        const quint8 result = m_dmu.SDOUploadAll(index, sub, value, segments, status);
        // The size comes from the upload just made. The failure text and the bytes are filled in
        // below.
        OdScanEntry entry{index, sub, result, value, m_dmu.LastUploadSize(), {}, {}};
        // For a segmented answer, the received bytes replace the four-byte value, and the size
        // becomes the number of bytes actually received.
        if (result == tCANopenPEAK::SdoOk && !segments.isEmpty()) {
            entry.value = 0;
            entry.size = quint32(segments.size());
            entry.bytes = segments;
            value = 0; // no count of subindices
        }
        if (result == tCANopenPEAK::SdoOk) {
            m_silent = 0;
            m_observer.entry(entry);
            m_observer.line(entry.segmented() ? OdScanLongEntryLine(index, sub, entry.bytes)
                                              : OdScanEntryLine(index, sub, value));
            return true;
        }
        // `value` still holds what the failed upload left in it, and the failure text is built
        // from it.
        entry.failure = transferFailureText(m_dmu, result, value, status);
        m_observer.entry(entry);
        // A driver failure is listed even without the aborts option, because a report missing
        // those entries would look complete.
        const bool driverFailure = result == tCANopenPEAK::SdoWriteFailed;
        if (m_options.aborts || driverFailure)
            m_observer.line(OdScanFailureLine(index, sub, entry.failure));
        // Only timeouts and driver failures count as silence. Any other failure is an answer from
        // the node and ends the run of silence.
        if (result == tCANopenPEAK::SdoTimeout || driverFailure) {
            ++m_outcome.failedReads;
            m_outcome.driverFailures += driverFailure ? 1 : 0;
            // ++m_silent runs first, so the count grows even with a limit of 0 or less, which
            // never asks. With the default 16, the 16th silent read in a row asks; the count then
            // restarts, so the next question comes 16 reads later.
            if (++m_silent >= m_options.silentLimit && m_options.silentLimit > 0) {
                m_goOn = m_observer.continueWithoutAnswer(m_silent, index);
                m_silent = 0;
            }
        } else {
            m_silent = 0;
        }
        return false;
    }

    tCANopenDMU& m_dmu;
    const OdScanOptions& m_options;
    OdScanObserver& m_observer;
    // Unanswered reads in a row, counted across index boundaries.
    int m_silent = 0;
    // Becomes false once the observer declines, and is never set back.
    bool m_goOn = true;
    OdScanOutcome m_outcome;
};

} // namespace

// Built once. The six ranges cover 0x1000 to 0xFFFF without gaps, in the order the scan takes
// them.
const std::array<OdScanRange, 6>& OdScanRanges()
{
    static const std::array<OdScanRange, 6> ranges{{
        {0x1000, 0x1FFF, QStringLiteral("1xxx"), QStringLiteral("1")},
        {0x2000, 0x5FFF, QStringLiteral("2xxx-5xxx"), QStringLiteral("2-5")},
        {0x6000, 0x6FFF, QStringLiteral("6xxx"), QStringLiteral("6")},
        {0x7000, 0x9FFF, QStringLiteral("7xxx-9xxx"), QStringLiteral("7-9")},
        {0xA000, 0xAFFF, QStringLiteral("Axxx"), QStringLiteral("A")},
        {0xB000, 0xFFFF, QStringLiteral("Bxxx-Fxxx"), QStringLiteral("B-F")},
    }};
    return ranges;
}

// Builds "<what> am <date> um <time> !" with the current locale's short date and long time.
static QString stamp(const QString& what, const QDateTime& when)
{
    const QLocale locale;
    return what + QStringLiteral(" am ") + shortDateWithFullYear(locale, when.date()) + QStringLiteral(" um ")
        + longTimeWithoutZone(locale, when.time()) + QStringLiteral(" !");
}

QString OdScanStartLine(const QDateTime& when) { return stamp(QStringLiteral("Scan gestartet"), when); }
QString OdScanEndLine(const QDateTime& when) { return stamp(QStringLiteral("Scan abgeschlossen"), when); }
QString OdScanStoppedLine(quint16 index, const QDateTime& when)
{
    return stamp(QStringLiteral("Scan abgebrochen bei Index $") + upperHex(index, 4), when);
}

QString OdScanHeader() { return QStringLiteral("Index\tSubindex\tHex\tUInt32\tInt32\tVisibleString"); }

QString OdScanEntryLine(quint16 index, quint8 subindex, quint32 value)
{
    // As the memo holds the line: the characters end at the first NUL.
    QString chars;
    // Bytes are taken least significant first until the first zero byte. For example, 0x00434241
    // gives "ABC". The float column reads the same 32 bits as a single-precision number, so
    // 0x3F800000 shows 1.
    for (int i = 0; i < 4 && ((value >> (8 * i)) & 0xFF) != 0; ++i)
        chars += QChar(char16_t((value >> (8 * i)) & 0xFF));
    const QString tab = QStringLiteral("\t");
    return upperHex(index, 4) + tab + upperHex(subindex, 2) + tab + upperHex(value, 8) + tab + QString::number(value) + tab
           + QString::number(qint32(value)) + tab + generalNumber(double(std::bit_cast<float>(value))) + tab
           + escapeControlCharacters(chars);
}

QString OdScanLongEntryLine(quint16 index, quint8 subindex, const QByteArray& bytes)
{
    const qsizetype end = bytes.indexOf('\0');
    const QString tab = QStringLiteral("\t");
    // The three empty fields stand for the UInt32, Int32 and float columns, which keeps the text
    // under the VisibleString header. The characters end at the first NUL, or at the last byte
    // when there is none.
    return upperHex(index, 4) + tab + upperHex(subindex, 2) + tab + QString::fromLatin1(bytes.toHex()).toUpper() + tab
           + tab + tab + tab + escapeControlCharacters(QString::fromLatin1(end < 0 ? bytes : bytes.left(end)));
}

QString OdScanFailureLine(quint16 index, quint8 subindex, const QString& failure)
{
    return upperHex(index, 4) + QLatin1Char('\t') + upperHex(subindex, 2) + QLatin1Char('\t') + failure;
}

// Shows subindex 00 for the whole index, since the status is set once per index.
QString OdScanStatusText(quint16 index) { return QStringLiteral("Lese Index $") + upperHex(index, 4) + QStringLiteral(".00"); }

QString OdScanDefaultFileName(const QDate& date)
{
    // A locale whose short date contains slashes, for example, gets dashes in their place.
    QString name = shortDateWithFullYear(QLocale(), date);
    for (QChar& c : name)
        if (QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('-');
    return name + QStringLiteral(" OD-Scan.txt");
}

QByteArray OdScanFileContent(const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines) {
        // toLatin1 cannot keep characters outside Latin-1 as they are.
        bytes += line.toLatin1();
        bytes += "\r\n";
    }
    return bytes;
}

QString OdScanSilentQuestion(int count, quint16 index)
{
    return QStringLiteral("Der Knoten hat %1 Anfragen in Folge nicht beantwortet (zuletzt Index $%2). Scan fortsetzen?")
        .arg(count)
        .arg(upperHex(index, 4));
}

OdScanOutcome RunOdScan(tCANopenDMU& dmu, const OdScanOptions& options, OdScanObserver& observer)
{
    // now() is called separately for the start line and the closing line, so each line carries its
    // own time.
    observer.line(OdScanStartLine(options.now()));
    observer.line(QString());
    observer.line(OdScanHeader());
    const OdScanOutcome outcome = Scan(dmu, options, observer).run();
    // The empty status clears the status text once the scan has ended.
    observer.status(QString());
    observer.line(outcome.end == OdScanEnd::Complete ? OdScanEndLine(options.now())
                                                     : OdScanStoppedLine(outcome.index, options.now()));
    return outcome;
}
