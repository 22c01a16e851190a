// kestrel-cli commands of the EEPROM editor, the EEPROM 2 listing and the object dictionary scan.
#include "cli/Cli.h"
#include "cli/CliSession.h"

#include "app/VersionInfo.h"
#include "cli/CliFacts.h"
#include "common/KestrelError.h"
#include "common/ReadFile.h"
#include "common/SaveFile.h"
#include "tools/EdsFile.h"
#include "tools/EepromEditor.h"
#include "tools/EepromListing.h"
#include "tools/OdScan.h"
#include "tools/ValueViews.h"

#include <QDir>
#include <QFile>

#include <QFileInfo>
#include <algorithm>

namespace kcli {
namespace {

// The option defaults to awe and is lower-cased first, so "ISE" also selects the ise window; any
// other word is a usage error.
bool iseWindow(const Session& s)
{
    const QString window = s.m_o.value(QStringLiteral("--window"), QStringLiteral("awe")).toLower();
    if (window != QLatin1String("awe") && window != QLatin1String("ise"))
        throw UsageError{QStringLiteral("--window needs awe or ise, not '%1'").arg(window)};
    return window == QLatin1String("ise");
}

// A failed save throws FileError with the saver's reason.
void writeOutput(const QString& path, const QByteArray& content)
{
    QString reason;
    if (!saveFile(path, content, &reason))
        throw FileError{QStringLiteral("kestrel-cli: '%1' could not be written: %2").arg(path, reason)};
}

// The layout of the connected type, or a message and the usage exit code.
std::optional<EepromLayout> layoutFor(Session& s, bool ise)
{
    // A type without a layout throws eKestrel. The message becomes an unsupported failure here,
    // and the caller returns CliUsage.
    try {
        return EepromLayoutFor(s.dmu.Type, ise);
    } catch (const eKestrel& e) {
        s.output.fail(CliUsage, failure::kUnsupported, e.message());
        return std::nullopt;
    }
}

// Reads the EEPROM window into 256 cells and records them as bytes, with null for cells that were
// not read. It then saves an .mch file or prints a 16×16 table; the first read failure becomes the
// exit message.
int eepromRead(Session& s)
{
    expectPositional(s.m_o, 0, 0, "[--window awe|ise] [--out FILE.mch]");
    const bool ise = iseWindow(s);
    if (const int rc = s.attach())
        return rc;
    const auto layout = layoutFor(s, ise);
    if (!layout)
        return CliUsage;
    // The notice is printed only when non-empty; false marks this access as a read.
    if (const QString notice = EepromAccessNotice(s.dmu.Type, ise, false); !notice.isEmpty())
        s.err << notice << Qt::endl;
    s.output.set(QStringLiteral("node"), s.nodeId);
    s.output.set(QStringLiteral("window"), ise ? QStringLiteral("ise") : QStringLiteral("awe"));
    // Every cell starts as the unread placeholder, and each successful step overwrites the cell at
    // its address.
    QStringList cells = UnreadEepromCells();
    QStringList failures;
    ReadEeprom(s.dmu, *layout, nullptr, [&](const EepromReadStep& step) {
        if (step.ok) {
            cells[step.address] = HexByte(step.byte);
        } else {
            s.err << step.failure << Qt::endl;
            failures << step.failure;
        }
    });
    // Every address of the image: its byte, or null where it was not read ("##").
    QJsonArray bytes;
    for (const QString& cell : std::as_const(cells)) {
        bool ok = false;
        // A cell that does not parse as hexadecimal, such as "##", becomes null; "3F" becomes 63.
        const uint byte = cell.toUInt(&ok, 16);
        bytes.append(ok ? QJsonValue(int(byte)) : QJsonValue(QJsonValue::Null));
    }
    s.output.set(QStringLiteral("bytes"), bytes);
    s.output.set(QStringLiteral("failures"), QJsonArray::fromStringList(failures));
    const QString out = s.m_o.value(QStringLiteral("--out"));
    if (!out.isEmpty()) {
        writeOutput(out, MchFileContent(cells));
        s.output.set(QStringLiteral("out"), QFileInfo(out).absoluteFilePath());
    } else {
        // Each row holds 16 cells and is labelled with the last character of HexByte(row) followed
        // by "x".
        for (int row = 0; row < 16; ++row)
            s.output.line(HexByte(quint32(row)).right(1) + QStringLiteral("x ")
                          + cells.mid(row * 16, 16).join(QLatin1Char(' ')));
    }
    // Echo::No is used because every failure was already written to stderr.
    return failures.isEmpty()
        ? CliOk
        : s.output.fail(CliTransferFailed, failure::kFailed, failures.first(), {}, CliOutput::Echo::No);
}

// Checks the image file completely before touching the bus: it is read with a size cap, parsed and
// planned against the layout. Only then are the planned cells written, while cells marked unread
// are skipped and counted.
int eepromWrite(Session& s)
{
    expectPositional(s.m_o, 1, 1, "FILE.mch [--window awe|ise]");
    const bool ise = iseWindow(s);
    const QString path = s.m_o.positional[0];
    s.output.set(QStringLiteral("file"), QFileInfo(path).absoluteFilePath());
    // An image is 256 short lines; a bigger file is no image, so there is no need to read it all.
    QByteArray content;
    QString reason;
    // kMchReadLimit caps how much of the file is read.
    if (!readRegularFile(path, kMchReadLimit, &content, &reason, true))
        return s.output.fail(CliUsage, failure::kFile,
                             QStringLiteral("File access error") + QStringLiteral(" (%1: %2)").arg(path, reason));
    QStringList cells;
    try {
        cells = ParseMchFile(content);
    } catch (const eKestrel& e) {
        return s.output.fail(CliUsage, failure::kFile, e.message());
    }
    if (const int rc = s.attach())
        return rc;
    const auto layout = layoutFor(s, ise);
    if (!layout)
        return CliUsage;
    s.output.set(QStringLiteral("node"), s.nodeId);
    s.output.set(QStringLiteral("window"), ise ? QStringLiteral("ise") : QStringLiteral("awe"));
    EepromWritePlan plan;
    try {
        // A plan the layout rejects is reported as a file error with the usage exit code; nothing
        // has been written at this point.
        plan = PlanEepromWrite(cells, *layout);
    } catch (const eKestrel& e) {
        return s.output.fail(CliUsage, failure::kFile, e.message());
    }
    if (const QString notice = EepromAccessNotice(s.dmu.Type, ise, true); !notice.isEmpty())
        s.err << notice << Qt::endl;
    if (const QString skipped = SkippedUnreadText(plan.skippedUnread); !skipped.isEmpty())
        s.err << skipped << Qt::endl;
    const QStringList failures = WriteEeprom(s.dmu, *layout, plan, nullptr);
    for (const QString& f : failures)
        s.err << f << Qt::endl;
    // The written count is the planned items minus the failures; 255 items with 2 failures gives
    // 253.
    s.output.set(QStringLiteral("written"), qint64(plan.items.size() - failures.size()));
    s.output.set(QStringLiteral("skipped_unread"), plan.skippedUnread);
    s.output.set(QStringLiteral("failures"), QJsonArray::fromStringList(failures));
    return failures.isEmpty()
        ? CliOk
        : s.output.fail(CliTransferFailed, failure::kFailed, failures.first(), {}, CliOutput::Echo::No);
}

// Prints the EEPROM 2 listing and turns its lines into failures, sections and name/value fields.
// The exit code depends on whether any failure lines came before the 76 listing lines.
int eepromListing(Session& s)
{
    expectPositional(s.m_o, 0, 0, "");
    if (const int rc = s.attach())
        return rc;
    s.output.set(QStringLiteral("node"), s.nodeId);
    if (!HasProfileEeprom(s.dmu.Type))
        return s.output.fail(CliUsage, failure::kUnsupported, QStringLiteral("im Moment nur N-A2"));
    const QStringList lines = BuildEepromListing(s.dmu, nullptr);
    // The failure lines come first, then the listing's 76: headings (a line of dashes under
    // them) and "name<tabs>value" fields.
    const qsizetype failed = std::max<qsizetype>(0, lines.size() - 76);
    QString section;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        s.output.line(line);
        if (i < failed) {
            s.output.add(QStringLiteral("failures"), line);
        } else if (i + 1 < lines.size() && lines[i + 1].startsWith(QLatin1String("--"))) {
            section = line;
        } else if (const qsizetype tab = line.indexOf(QLatin1Char('\t')); tab > 0) {
            s.output.add(QStringLiteral("fields"),
                         QJsonObject{{QStringLiteral("section"), section},
                                     {QStringLiteral("name"), line.left(tab)},
                                     {QStringLiteral("value"), line.mid(tab).trimmed()}});
        }
    }
    s.output.set(QStringLiteral("failures"), QJsonArray());
    // When there are failures, the first line is the first failure and becomes the exit message.
    return failed > 0 ? s.output.fail(CliTransferFailed, failure::kFailed, lines.first(), {}, CliOutput::Echo::No)
                      : CliOk;
}

// Collects the scan's report lines and entries for odScan to use afterwards. It echoes sparse
// progress to stderr and answers the question about unanswered reads from --keep-going, without
// asking anyone.
class CliScanObserver : public OdScanObserver {
public:
    CliScanObserver(Session& s, bool keepGoing) : m_s(s), m_keepGoing(keepGoing) {}
    void line(const QString& text) override { lines << text; }
    void entry(const OdScanEntry& e) override { entries.push_back(e); }
    void status(const QString& text) override
    {
        // One progress line per 256 indices is enough on a terminal.
        if (!text.isEmpty() && text.endsWith(QLatin1String("00.00")))
            m_s.err << text << Qt::endl;
    }
    bool continueWithoutAnswer(int count, quint16 index) override
    {
        // Nobody is there to answer: an unplugged node must not keep the scan going for hours,
        // unless --keep-going said Yes beforehand.
        question = OdScanSilentQuestion(count, index) + (m_keepGoing ? QStringLiteral(" Ja") : QStringLiteral(" Nein"));
        m_s.err << question << Qt::endl;
        return m_keepGoing;
    }
    QStringList lines;
    QString question; // the last one, as answered
    std::vector<OdScanEntry> entries;

private:
    Session& m_s;
    const bool m_keepGoing;
};

// An entry of the document: the facts of its report line.
QJsonObject entryFacts(const OdScanEntry& e, bool withFailure)
{
    QJsonObject facts{{QStringLiteral("index"), e.index}, {QStringLiteral("subindex"), e.subindex}};
    if (e.read()) {
        const QJsonObject views =
            e.segmented() ? valueViewFacts(segmentedValueViews(e.bytes), std::nullopt)
                          : valueViewFacts(valueViews(e.value), e.value);
        facts.insert(QStringLiteral("value"), e.segmented() ? QJsonValue::Null : QJsonValue(qint64(e.value)));
        facts.insert(QStringLiteral("size"), qint64(e.size));
        for (const char* view : {"hex", "int32", "double", "visible_string"})
            facts.insert(QLatin1String(view), views.value(QLatin1String(view)));
    } else if (withFailure) {
        facts.insert(QStringLiteral("error"), e.failure);
        // After an SDO abort the entry's value holds the abort code.
        if (e.result == tCANopenPEAK::SdoAbort)
            facts.insert(QStringLiteral("abort_code"), qint64(e.value));
    }
    return facts;
}

int odScan(Session& s)
{
    expectPositional(s.m_o, 0, 0, "[--ranges 1,2-5,6,7-9,A,B-F] [--aborts] [--keep-going] [--out FILE] [--eds FILE]");
    OdScanOptions options;
    const QString ranges = s.m_o.value(QStringLiteral("--ranges"));
    // Without --ranges every range is scanned.
    if (ranges.isEmpty()) {
        options.ranges.fill(true);
    } else {
        // Each key is trimmed and matched against the range keys ignoring case, so "a, 2-5"
        // selects A and 2-5. Repeating a key is harmless, and an unknown key throws.
        for (const QString& key : ranges.split(QLatin1Char(','))) {
            bool known = false;
            for (size_t r = 0; r < OdScanRanges().size(); ++r)
                if (OdScanRanges()[r].key.compare(key.trimmed(), Qt::CaseInsensitive) == 0) {
                    options.ranges[r] = known = true;
                }
            if (!known)
                throw UsageError{QStringLiteral("--ranges takes 1, 2-5, 6, 7-9, A and B-F separated by commas, not '%1'")
                                     .arg(key)};
        }
    }
    options.aborts = s.m_o.flags.count(QStringLiteral("--aborts")) > 0;
    const QString eds = s.m_o.value(QStringLiteral("--eds"));
    // --eds with a blank name is refused; when --eds is absent, eds is empty and no data sheet is
    // written.
    if (s.m_o.has(QStringLiteral("--eds")) && eds.trimmed().isEmpty())
        throw UsageError{QStringLiteral("--eds needs a file name")};
    // Any CANopen node can be scanned: no identification, only its node ID.
    s.dmu.NodeID = quint8(s.nodeId);
    s.output.set(QStringLiteral("node"), s.nodeId);
    QJsonArray rangeKeys;
    for (size_t r = 0; r < OdScanRanges().size(); ++r)
        if (options.ranges[r])
            rangeKeys.append(OdScanRanges()[r].key);
    s.output.set(QStringLiteral("ranges"), rangeKeys);
    CliScanObserver observer(s, s.m_o.flags.count(QStringLiteral("--keep-going")) > 0);
    // The start time is taken before the scan and used both in the output and in the EDS header.
    const QDateTime started = QDateTime::currentDateTime();
    const OdScanOutcome outcome = RunOdScan(s.dmu, options, observer);
    s.output.set(QStringLiteral("started"), isoTime(started));
    // A scan counts as complete only when it ran to its end and the adapter refused no read.
    s.output.set(QStringLiteral("complete"), outcome.end == OdScanEnd::Complete && outcome.driverFailures == 0);
    s.output.set(QStringLiteral("failed_reads"), outcome.failedReads);
    s.output.set(QStringLiteral("driver_failures"), outcome.driverFailures);
    s.output.set(QStringLiteral("entries"), QJsonArray());
    // Entries that were read are always listed. Unread ones are listed only with --aborts, except
    // reads the adapter refused, which are always listed.
    for (const OdScanEntry& e : observer.entries)
        if (e.read() || options.aborts || e.result == tCANopenPEAK::SdoWriteFailed)
            s.output.add(QStringLiteral("entries"), entryFacts(e, true));
    const QString out = s.m_o.value(QStringLiteral("--out"));
    if (!out.isEmpty()) {
        // With --out the report lines go to the file instead of stdout.
        writeOutput(out, OdScanFileContent(observer.lines));
        s.output.set(QStringLiteral("out"), QFileInfo(out).absoluteFilePath());
    } else {
        for (const QString& line : observer.lines)
            s.output.line(line);
    }
    const bool complete = outcome.end == OdScanEnd::Complete && outcome.driverFailures == 0;
    if (!eds.isEmpty()) {
        // A data sheet of a failed or partial scan would describe another device: the file is not touched.
        if (const QString refusal = EdsRefusal(observer.entries, complete); !refusal.isEmpty())
            return s.output.fail(CliTransferFailed, complete ? failure::kFile : failure::kIncomplete,
                                 QStringLiteral("kestrel-cli: no EDS written, %1 is left as it was: %2")
                                     .arg(QDir::toNativeSeparators(eds), refusal));
        const VersionInfo version = VersionInfo::current();
        const EdsFileInfo info{QFileInfo(eds).fileName(), started,
                               QStringLiteral("%1 %2 (kestrel-cli)").arg(version.productName, version.version),
                               s.nodeId};
        writeOutput(eds, EdsFromScan(observer.entries, info));
        s.output.set(QStringLiteral("eds"), QFileInfo(eds).absoluteFilePath());
    }
    // A scan that ended early uses the last question and its answer as the message.
    if (outcome.end != OdScanEnd::Complete)
        return s.output.fail(CliTransferFailed, failure::kIncomplete, observer.question, {}, CliOutput::Echo::No);
    // Reads the adapter refused leave the report incomplete however the scan ended.
    if (outcome.driverFailures > 0) {
        // The first entry the adapter refused supplies the message.
        const auto refused = std::find_if(observer.entries.begin(), observer.entries.end(), [](const OdScanEntry& e) {
            return e.result == tCANopenPEAK::SdoWriteFailed;
        });
        return s.output.fail(CliTransferFailed, failure::kIncomplete, refused->failure, {}, CliOutput::Echo::No);
    }
    return CliOk;
}

} // namespace

// Each entry lists the command name, its options that take a value, its flags, its help text, a
// boolean and its handler.
void addEepromCommands(std::vector<CliCommand>& table)
{
    table.push_back({QStringLiteral("eeprom-read"), {QStringLiteral("--window"), QStringLiteral("--out")}, {},
                     QStringLiteral("  eeprom-read [--window awe|ise] [--out FILE.mch]\n"
                                    "                                    read the EEPROM (ise: N-A1 ISE EEPROM, K-6* flash) and\n"
                                    "                                    print it as 16 lines of 16 bytes (## not read), or save it\n"),
                     true, eepromRead});
    table.push_back({QStringLiteral("eeprom-write"), {QStringLiteral("--window")}, {},
                     QStringLiteral("  eeprom-write FILE.mch [--window awe|ise]\n"
                                    "                                    write an EEPROM image file from address 1 on; every cell is\n"
                                    "                                    checked first, cells holding ## are left out\n"),
                     true, eepromWrite});
    table.push_back({QStringLiteral("eeprom-listing"), {}, {},
                     QStringLiteral("  eeprom-listing                    list the EEPROM fields of an N-A2, K5110, K5120, RTX-1, K5140\n"),
                     true, eepromListing});
    table.push_back(
        {QStringLiteral("od-scan"),
         {QStringLiteral("--ranges"), QStringLiteral("--out"), QStringLiteral("--eds")},
         {QStringLiteral("--aborts"), QStringLiteral("--keep-going")},
         QStringLiteral("  od-scan [--ranges 1,2-5,6,7-9,A,B-F] [--aborts] [--keep-going] [--out FILE] [--eds FILE]\n"
                        "                                    read every object of the index ranges (default all) into\n"
                        "                                    the scan report; --aborts also lists entries not read;\n"
                        "                                    stops after 16 unanswered reads in a row, unless\n"
                        "                                    --keep-going (exit 0 only for a complete scan); --eds\n"
                        "                                    also writes what was read as an electronic data sheet\n"),
         true,
         odScan});
}

} // namespace kcli
