// kestrel-cli: firmware files and the CAN bootloader (hex-info, flash, bootloader ...).
#include "cli/Cli.h"
#include "cli/CliFacts.h"
#include "cli/CliSession.h"
#include "firmware/FirmwareProgrammer.h"
#include "firmware/CANBootloader.h"
#include "firmware/HexFile.h"
#include "tools/ReadBack.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <array>
#include <iterator>

#include <unistd.h>

namespace kcli {

namespace {

// Result lines on standard output as the Bootloader tab shows them; a progress bar on
// standard error when that is a terminal.
class TerminalFirmwareReport : public FirmwareReport {
public:
    // The bar is drawn only when the error stream has a device and the process's standard error is
    // a terminal; otherwise progress is ignored.
    explicit TerminalFirmwareReport(Session& s)
        : m_output(s.output), m_err(s.err), m_bar(s.err.device() && ::isatty(STDERR_FILENO))
    {
    }
    // Erases a bar still on screen when the report goes away.
    ~TerminalFirmwareReport() override { clearBar(); }

    // The bar is erased before each result line so the line does not land in the middle of the
    // bar. The line gets a time stamp on output and a {time, text} entry in "lines".
    void resultLine(const QString& message) override
    {
        clearBar();
        const QDateTime now = QDateTime::currentDateTime();
        m_output.line(ResultLineStamp(now) + message);
        m_output.add(QStringLiteral("lines"),
                     QJsonObject{{QStringLiteral("time"), isoTime(now)}, {QStringLiteral("text"), message.trimmed()}});
        lastLine = message.trimmed();
    }
    // Trimmed text of the most recent result line; bootloaderTool uses it as the failure message.
    QString lastLine;
    // Only stores the range; nothing is drawn until a position arrives.
    void progressRange(int minimum, int maximum) override
    {
        m_min = minimum;
        m_max = maximum;
    }
    // Nothing is drawn when the range is empty or inverted. The percent is computed in 64 bits so
    // a large range cannot overflow: min 0, max 200, position 50 gives 25 %, 10 of 40 cells
    // filled.
    void progressPosition(int position) override
    {
        if (!m_bar || m_max <= m_min)
            return;
        const int percent = int(qint64(position - m_min) * 100 / (m_max - m_min));
        // The bar is redrawn only when the whole percent changes.
        if (percent == m_shown)
            return;
        m_shown = percent;
        const int filled = percent * 40 / 100;
        // The carriage return moves back to the start of the line, so each bar overwrites the one
        // before it.
        m_err << '\r' << '[' << QString(filled, QLatin1Char('#')) << QString(40 - filled, QLatin1Char('.')) << "] "
              << QString::number(percent).rightJustified(3) << '%';
        m_err.flush();
    }

private:
    // m_shown < 0 means no bar is on screen. The 48 spaces cover the 47 characters of a bar:
    // bracket, 40 cells, "] ", three digits and "%".
    void clearBar()
    {
        if (m_shown < 0)
            return;
        m_err << '\r' << QString(48, QLatin1Char(' ')) << '\r';
        m_err.flush();
        m_shown = -1;
    }

    CliOutput& m_output;
    QTextStream& m_err;
    bool m_bar;
    // m_min/m_max hold the last range; m_shown is the percent on screen, -1 while nothing is
    // shown.
    int m_min = 0, m_max = 0, m_shown = -1;
};

// Both ends use the digit count decided by `last`, 8 above 0xFFFFFF and otherwise 6, so the two
// ends of a range have the same width.
QString rangeText(quint64 first, quint64 last)
{
    const int digits = last > 0xFFFFFF ? 8 : 6;
    return HexText(first, digits) + QLatin1Char('-') + HexText(last, digits);
}

// A named memory with inclusive first and last addresses.
struct Area {
    const char* name;
    quint64 first, last;
};
// The three areas are in ascending, non-overlapping order; the outside scan in areaRanges depends
// on that order for its early break.
constexpr Area kAreas[] = {{"Program memory", 0x000000, 0x007FFF},
                           {"Config memory", 0x300000, 0x30000D},
                           {"EEPROM memory", 0xF00000, 0xF000FF}};

using Ranges = std::vector<std::pair<quint64, quint64>>;

// The address ranges of a file in each memory (kAreas order), and those outside them.
struct AreaRanges {
    std::array<Ranges, std::size(kAreas)> inArea;
    Ranges outside;
};

// The spans are merged first, then each is clipped to each area. For example, a span at 0x7FF0
// with 0x20 bytes gives 0x7FF0..0x7FFF in program memory and 0x8000..0x800F outside.
AreaRanges areaRanges(const std::vector<HexSpan>& spans)
{
    const std::vector<HexSpan> merged = MergedSpans(spans);
    AreaRanges ranges;
    for (size_t a = 0; a < std::size(kAreas); ++a)
        for (const HexSpan& s : merged) {
            // The clip is the overlap of the span and the area; when first > last, they do not
            // meet.
            const quint64 first = std::max<quint64>(s.start, kAreas[a].first);
            const quint64 last = std::min<quint64>(quint64(s.start) + s.count - 1, kAreas[a].last);
            if (first <= last)
                ranges.inArea[a].push_back({first, last});
        }
    // The outside parts come from walking the areas in ascending order and cutting each span at
    // them; `from` is the first address of the span not yet accounted for.
    for (const HexSpan& s : merged) {
        quint64 from = s.start;
        const quint64 end = quint64(s.start) + s.count - 1;
        for (const Area& area : kAreas) {
            // Areas that end before `from` are skipped, and so is everything after the span is
            // used up.
            if (from > end || area.last < from)
                continue;
            // Later areas start even later, so none of them can meet this span either.
            if (area.first > end)
                break;
            // The gap between `from` and the area's start lies outside every memory.
            if (area.first > from)
                ranges.outside.push_back({from, area.first - 1});
            // The rest of the span resumes just past this area.
            from = area.last + 1;
        }
        // Whatever is left after the last area it met is outside too.
        if (from <= end)
            ranges.outside.push_back({from, end});
    }
    return ranges;
}

// The ranges as comma-separated hex texts, empty for none.
QString rangesText(const Ranges& ranges)
{
    QStringList texts;
    for (const auto& [first, last] : ranges)
        texts << rangeText(first, last);
    return texts.join(QStringLiteral(", "));
}

// The ranges as {first, last} numbers, an empty array for none.
QJsonArray rangesFacts(const Ranges& ranges)
{
    QJsonArray facts;
    for (const auto& [first, last] : ranges)
        facts.append(QJsonObject{{QStringLiteral("first"), qint64(first)}, {QStringLiteral("last"), qint64(last)}});
    return facts;
}

// One line per memory and one for what lies outside them, each with its address ranges;
// in the document "memories" and "outside".
void reportAreas(Session& s, const std::vector<HexSpan>& spans)
{
    // One text line and one "memories" entry per area, a dash when the file has nothing there;
    // outside ranges get a line only when there are some, but "outside" is always set.
    const AreaRanges ranges = areaRanges(spans);
    QJsonArray memories;
    for (size_t a = 0; a < std::size(kAreas); ++a) {
        const Ranges& in = ranges.inArea[a];
        s.output.line(QStringLiteral("%1: %2").arg(QLatin1String(kAreas[a].name),
                                                   in.empty() ? QStringLiteral("-") : rangesText(in)));
        memories.append(QJsonObject{{QStringLiteral("name"), QLatin1String(kAreas[a].name)},
                                    {QStringLiteral("ranges"), rangesFacts(in)}});
    }
    if (!ranges.outside.empty())
        s.output.line(QStringLiteral("Outside the memories (not programmed): ") + rangesText(ranges.outside));
    s.output.set(QStringLiteral("memories"), memories);
    s.output.set(QStringLiteral("outside"), rangesFacts(ranges.outside));
}

// The check passes only when the first byte of the program image equals 0x1D; the result and that
// byte go into "check_0x1d".
void firmwareCheck(Session& s, quint8 first)
{
    s.output.line(
        first == 0x1D
            ? QStringLiteral("0x1D check: passed")
            : QStringLiteral("0x1D check: failed (first byte %1): kein gültiges HEX-File!").arg(HexText(first, 2)));
    s.output.set(QStringLiteral("check_0x1d"),
                 QJsonObject{{QStringLiteral("passed"), first == 0x1D}, {QStringLiteral("first_byte"), first}});
}

int hexInfo(Session& s)
{
    // hex-info does not touch the bus; it reports the file's absolute path first.
    expectPositional(s.m_o, 1, 1, "FILE [--areas]");
    const QString file = s.m_o.positional[0];
    s.output.line(QStringLiteral("File: ") + QFileInfo(file).absoluteFilePath());
    s.output.set(QStringLiteral("file"), QFileInfo(file).absoluteFilePath());
    const bool byAreas = s.m_o.has(QStringLiteral("--areas"));
    s.output.set(QStringLiteral("by_areas"), byAreas);
    // With --areas the file goes through the area reader, which fills the three memory images and
    // hands back the stored spans; a load error ends it as a file failure.
    if (byAreas) {
        ProgramMemoryImage program{};
        ConfigMemoryImage config{};
        EepromMemoryImage eeprom{};
        QString error;
        std::vector<HexSpan> stored;
        if (!LoadHexAreas(file, program, config, eeprom, error, &stored))
            return s.output.fail(CliTransferFailed, failure::kFile, error);
        s.output.line(QStringLiteral("Read by areas (records outside the three memories are skipped)"));
        reportAreas(s, stored);
        firmwareCheck(s, program[0]);
        return CliOk;
    }
    // Without --areas the whole file is loaded as records, and a parse error becomes a file
    // failure.
    tHexFile image;
    try {
        image = LoadHexImage(file);
    } catch (const eHexFile& e) {
        return s.output.fail(CliTransferFailed, failure::kFile, e.message());
    }
    // Counts of record types 0, 4 and 1, the data, extended linear address and end-of-file records
    // of Intel HEX. The total is the sum of these three only.
    const int data = image.recordsOfType(0), linear = image.recordsOfType(4), eof = image.recordsOfType(1);
    s.output.line(QStringLiteral("Records: %1 (data %2, extended linear address %3, end of file %4)")
                      .arg(data + linear + eof)
                      .arg(data)
                      .arg(linear)
                      .arg(eof));
    s.output.set(QStringLiteral("records"),
                 QJsonObject{{QStringLiteral("total"), data + linear + eof},
                             {QStringLiteral("data"), data},
                             {QStringLiteral("extended_linear_address"), linear},
                             {QStringLiteral("end_of_file"), eof}});
    reportAreas(s, image.dataRecords());
    ProgramMemoryImage program{};
    // The copied count gives the last program index: a count of 0x8000, for example, shows as
    // 007FFF.
    const int copied = CopyToProgramImage(image, program);
    s.output.line(
        QStringLiteral("Image: last index %1, program image from 000000 to %2")
            .arg(HexText(image.LastIndex(), image.LastIndex() > 0xFFFFFF ? 8 : 6), HexText(quint64(copied - 1), 6)));
    s.output.set(QStringLiteral("image"),
                 QJsonObject{{QStringLiteral("last_index"), qint64(image.LastIndex())},
                             {QStringLiteral("program_last"), copied - 1}});
    firmwareCheck(s, program[0]);
    return CliOk;
}

int flash(Session& s)
{
    // The node, the file and an empty "lines" array are set up front, so a failure document has
    // them even before any result line.
    expectPositional(s.m_o, 1, 1, "FILE");
    s.output.set(QStringLiteral("node"), s.nodeId);
    s.output.set(QStringLiteral("file"), QFileInfo(s.m_o.positional[0]).absoluteFilePath());
    s.output.set(QStringLiteral("lines"), QJsonArray());
    ProgramMemoryImage program{};
    try {
        CopyToProgramImage(LoadHexImage(s.m_o.positional[0]), program);
    } catch (const eHexFile& e) {
        return s.output.fail(CliTransferFailed, failure::kFile, e.message());
    }
    // The same first-byte check as hex-info rejects the file before anything is sent.
    if (program[0] != 0x1D)
        return s.output.fail(CliTransferFailed, failure::kFile, QStringLiteral("kein gültiges HEX-File!"));
    // The bootloader request goes to the node as it is; a node already in its bootloader
    // answers no identification, and the update must still reach it.
    s.dmu.NodeID = quint8(s.nodeId);
    // Without identification, --type is the only source of the type, so it is copied onto the
    // transmitter directly.
    if (s.m_o.type)
        s.dmu.Type = *s.m_o.type;
    TerminalFirmwareReport report(s);
    FirmwareProgrammer programmer(report);
    // Only the program image is passed; the configuration image and the programming choice are
    // default-constructed.
    const ProgrammingOutcome outcome = programmer.Update(s.dmu, s.prompt, program, ConfigMemoryImage{}, ProgrammingChoice{});
    s.output.set(QStringLiteral("succeeded"), outcome.succeeded());
    s.output.set(QStringLiteral("programmed"), outcome.programmed);
    s.output.set(QStringLiteral("errors"), outcome.errors);
    if (outcome.succeeded()) {
        // Without --start, a successful update ends here.
        if (!s.m_o.has(QStringLiteral("--start")))
            return CliOk;
        // The bootloader stays until a reset: its RESET command starts the new firmware
        // (the start flag is off), which must then answer at the node ID.
        quint32 status = 0;
        // `started` needs the RESET control write not to fail at the driver and the node then to
        // answer at its ID.
        const quint8 reset = SetControlByte(0, bootloader::ACK, status, bootloader::RESET);
        const bool started = reset != bootloader::WriteFailed && AnswersAfterReset(s.dmu, quint8(s.nodeId));
        s.output.set(QStringLiteral("started"), started);
        if (started)
            return CliOk;
        // A failed write is a driver failure with the CAN status text; a node that stays silent is
        // a plain failure.
        return s.output.fail(CliTransferFailed, reset == bootloader::WriteFailed ? failure::kDriver : failure::kFailed,
                             reset == bootloader::WriteFailed
                                 ? tCANopenPEAK::CANStatusText(status)
                                 : QStringLiteral("kestrel-cli: node %1 did not answer after the bootloader's RESET: "
                                                  "the new firmware did not start")
                                       .arg(s.nodeId));
    }
    // The failure text includes the error count and the first error; the document also carries
    // that first error, trimmed.
    return s.output.fail(CliTransferFailed, failure::kFailed,
                         QStringLiteral("kestrel-cli: the update failed (%1 errors, the first:%2)")
                             .arg(outcome.errors)
                             .arg(outcome.firstError),
                         {{QStringLiteral("first_error"), outcome.firstError.trimmed()}});
}

// The code is the name's position in the list, case-insensitive: NOP 0, RESET 1, RST_CHKSM 2,
// CHK_RUN 3. Any other name is a usage error.
quint8 commandCode(const QString& text)
{
    static const QStringList names{QStringLiteral("NOP"), QStringLiteral("RESET"), QStringLiteral("RST_CHKSM"),
                                   QStringLiteral("CHK_RUN")};
    const qsizetype at = names.indexOf(text.toUpper());
    if (at >= 0)
        return quint8(at);
    throw UsageError{QStringLiteral("--command must be NOP, RESET, RST_CHKSM or CHK_RUN, not '%1'").arg(text)};
}

// Dispatches on the first positional argument; each action checks its own argument count.
int bootloaderTool(Session& s)
{
    const Options& o = s.m_o;
    if (o.positional.isEmpty())
        throw UsageError{QStringLiteral("bootloader needs get-control, set-control, get-data, set-data, enable or disable")};
    const QString what = o.positional[0];
    s.output.set(QStringLiteral("node"), s.nodeId);
    s.output.set(QStringLiteral("action"), what);
    s.output.set(QStringLiteral("lines"), QJsonArray());
    TerminalFirmwareReport report(s);
    FirmwareProgrammer programmer(report);
    // The tool's result lines say what happened; a failure's last line is the error's text.
    auto done = [&](quint8 result) {
        // The bootloader result code is always stored. Ok gives CliOk, Timeout a timeout failure,
        // and any other code a plain failure whose text is the last result line.
        s.output.set(QStringLiteral("result"), result);
        if (result == bootloader::Ok)
            return int(CliOk);
        return s.output.fail(CliTransferFailed, result == bootloader::Timeout ? failure::kTimeout : failure::kFailed,
                             report.lastLine, {}, CliOutput::Echo::No);
    };
    // The parsers' eKestrel exceptions become UsageError, so malformed hex text ends as a usage
    // error, not a transfer failure.
    auto hexField = [](auto parse, const QString& text) {
        try {
            return parse(text);
        } catch (const eKestrel& e) {
            throw UsageError{e.message()};
        }
    };
    if (what == QLatin1String("get-control")) {
        expectPositional(o, 1, 1, "get-control");
        return done(programmer.ManualGetControlByte());
    }
    if (what == QLatin1String("set-control")) {
        expectPositional(o, 3, 3, "set-control ADDR BITS [--command NOP|RESET|RST_CHKSM|CHK_RUN]");
        const quint32 address = hexField(&FirmwareProgrammer::AddressFromText, o.positional[1]);
        // BITS is hexadecimal up to 0xFF.
        const quint8 bits = quint8(hexIn(o.positional[2], 0xFF, QStringLiteral("BITS")));
        // Without --command the code is 0, which is NOP in commandCode's list.
        const quint8 command = o.has(QStringLiteral("--command")) ? commandCode(o.value(QStringLiteral("--command"))) : 0;
        return done(programmer.ManualSetControlByte(address, bits, command));
    }
    if (what == QLatin1String("get-data")) {
        expectPositional(o, 1, 1, "get-data");
        return done(programmer.ManualGetDataBytes());
    }
    if (what == QLatin1String("set-data")) {
        expectPositional(o, 2, 2, "set-data HEX");
        return done(programmer.ManualSetDataBytes(hexField(&FirmwareProgrammer::DataFromText, o.positional[1])));
    }
    if (what == QLatin1String("enable") || what == QLatin1String("disable")) {
        expectPositional(o, 1, 1, "enable|disable");
        // The start flag write returns a bool, not a bootloader code, so done is not used; failure
        // reports the gathered messages.
        return programmer.WriteStartFlag(what == QLatin1String("enable"))
            ? int(CliOk)
            : s.output.failWithMessages(CliTransferFailed);
    }
    // Any other action name is a usage error that quotes the name given.
    throw UsageError{QStringLiteral("bootloader needs get-control, set-control, get-data, set-data, enable or disable, not '%1'")
                         .arg(what)};
}

} // namespace

void addFirmwareCommands(std::vector<CliCommand>& table)
{
    // hex-info is the only firmware command registered with the flag false, which matches its help
    // text's "no bus".
    table.push_back({QStringLiteral("hex-info"), {}, {QStringLiteral("--areas")},
                     QStringLiteral("  hex-info FILE [--areas]           read an Intel HEX firmware file (no bus): records, address\n"
                                    "                                    ranges per memory, the first-byte check; --areas with the\n"
                                    "                                    area reader\n"),
                     false, hexInfo});
    table.push_back({QStringLiteral("flash"), {}, {QStringLiteral("--start")},
                     QStringLiteral("  flash FILE [--start]              firmware update of the node: bootloader request, reset,\n"
                                    "                                    program and verify, bootloader off (exit 0 only when all\n"
                                    "                                    of it succeeded); --start then starts the new firmware\n"
                                    "                                    (the bootloader's RESET) and waits until it answers\n"),
                     true, flash});
    table.push_back({QStringLiteral("bootloader"), {QStringLiteral("--command")}, {},
                     QStringLiteral("  bootloader get-control | set-control ADDR BITS [--command NOP|RESET|RST_CHKSM|CHK_RUN]\n"
                                    "             | get-data | set-data HEX | enable | disable\n"
                                    "                                    the bootloader's frames by hand (ADDR, BITS, HEX hexadecimal)\n"),
                     true, bootloaderTool});
}

} // namespace kcli
