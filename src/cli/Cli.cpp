/*
 * Implements the command-line front end that parses the arguments into Options, checks them
 * against a table of commands, and runs one command inside a Session that reports through a
 * CliOutput, either as text lines or as one JSON document. runCli creates the output, and
 * runCommand parses, starts the optional trace, runs the Session and finishes the document.
 * Session::run calls loadSettings, openBus, the command and closeBus in that order, with a failed
 * step returning early. Each command method returns an exit code and sends its failures through
 * output.fail, so the text and JSON forms carry the same facts. The command table is built once
 * and drives option validation, command lookup and the help text.
 */
#include "cli/Cli.h"

#include "cli/CliFacts.h"
#include "cli/CliSession.h"
#include "cli/InterruptWatch.h"
#include "cli/TraceFile.h"

#include "BuiltinSimTable.h"
#include "app/Pathes.h"
#include "app/ResourceHandler.h"
#include "app/Settings.h"
#include "app/TextIds.h"
#include "can/DriverBinding.h"
#include "common/KestrelError.h"
#include "common/UserPrompt.h"
#include "tools/DevicePresentation.h"
#include "tools/NodeSearch.h"
#include "tools/ParameterSet.h"
#include "transmitter/CANopenDMU.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QThread>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace kcli {

// Accepts decimal, or hexadecimal after 0x, 0X or $, with surrounding white space trimmed. For
// example, "0x1F" gives 31 and " 42 " gives 42. It returns nullopt when the rest does not parse,
// as with "0x1G".
std::optional<qint64> parseNumber(const QString& text)
{
    bool ok = false;
    qint64 value;
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = t.mid(2).toLongLong(&ok, 16);
    else if (t.startsWith(QLatin1Char('$')))
        value = t.mid(1).toLongLong(&ok, 16);
    else
        value = t.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

// Wraps parseNumber with an inclusive range check and turns every failure into a UsageError that
// names the option. For example, numberIn("9", 0, 7, "--bitrate") throws "--bitrate must be a
// number from 0 to 7, not '9'". The int cast is exact because every caller here passes a range
// inside int.
int numberIn(const QString& text, qint64 min, qint64 max, const QString& what)
{
    const auto value = parseNumber(text);
    if (!value || *value < min || *value > max)
        throw UsageError{QStringLiteral("%1 must be a number from %2 to %3, not '%4'").arg(what).arg(min).arg(max).arg(text)};
    return int(*value);
}

// Unlike numberIn, the text is always read as hexadecimal, with or without a 0x or $ prefix, so
// "10" means 16. The empty check refuses a bare prefix such as "0x". The message prints max in
// upper-case hex, for example FFFF for INDEX.
quint32 hexIn(const QString& text, quint32 max, const QString& what)
{
    QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        t = t.mid(2);
    else if (t.startsWith(QLatin1Char('$')))
        t = t.mid(1);
    bool ok = false;
    const qulonglong value = t.toULongLong(&ok, 16);
    if (!ok || t.isEmpty() || value > max)
        throw UsageError{QStringLiteral("%1 must be hexadecimal from 0 to %2, not '%3'")
                             .arg(what, QString::number(max, 16).toUpper(), text)};
    return quint32(value);
}

namespace {

// These options are accepted with every command. The applicability check at the end of
// parseArguments lets them through without looking at the command's own lists. The set is built
// once, on the first call.
const std::set<QString>& globalOptions()
{
    static const std::set<QString> names{
        QStringLiteral("--help"),   QStringLiteral("--simulate"), QStringLiteral("--driver"),
        QStringLiteral("--option"), QStringLiteral("--hardware"), QStringLiteral("--bitrate"),
        QStringLiteral("--node"),   QStringLiteral("--timeout"),  QStringLiteral("--type"),
        QStringLiteral("--lang"),   QStringLiteral("--trace"),    QStringLiteral("--json")};
    return names;
}

// Once the command is known only its own lists count, since two commands may use one name
// differently (`lss assign --start ID`, `flash FILE --start`).
bool tableOptionTakesValue(const QString& name, const QString& commandName)
{
    if (const CliCommand* command = commandName.isEmpty() ? nullptr : findCommand(commandName))
        return command->options.contains(name);
    for (const CliCommand& c : commandTable())
        if (c.options.contains(name))
            return true;
    return false;
}

// Same lookup as tableOptionTakesValue, but for options that take no value. Before the command
// word is seen, a flag of any command counts; the final check in parseArguments then refuses one
// that the actual command lacks.
bool tableFlag(const QString& name, const QString& commandName)
{
    if (const CliCommand* command = commandName.isEmpty() ? nullptr : findCommand(commandName))
        return command->flags.contains(name);
    for (const CliCommand& c : commandTable())
        if (c.flags.contains(name))
            return true;
    return false;
}

// Walks the arguments once and handles each option in place, so options may come before or after
// the command. The first word that is not an option is the command, and later words are
// positional. Every option seen is collected in given for the applicability check after the loop.
Options parseArguments(const QStringList& args)
{
    Options o;
    for (int i = 0; i < args.size(); ++i) {
        QString arg = args[i];
        std::optional<QString> inlineValue;
        // --name=value is split at the first '=', so "--option=A=B" gives --option with the value
        // "A=B".
        if (arg.startsWith(QLatin1String("--")) && arg.contains(QLatin1Char('='))) {
            const qsizetype eq = arg.indexOf(QLatin1Char('='));
            inlineValue = arg.mid(eq + 1);
            arg = arg.left(eq);
        }
        // Returns the inline value when there is one. Otherwise it consumes the next argument by
        // advancing i, so that argument is not parsed again as a command or option. With no
        // argument left it throws a UsageError.
        auto value = [&]() -> QString {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= args.size())
                throw UsageError{QStringLiteral("%1 needs a value").arg(arg)};
            return args[++i];
        };
        // A bare "--" and single-dash words land here. Only -h is recognised; every other word
        // becomes the command or a positional argument.
        if (!arg.startsWith(QLatin1String("--")) || arg == QLatin1String("--")) {
            if (arg == QLatin1String("-h")) {
                o.help = true;
                continue;
            }
            if (o.command.isEmpty())
                o.command = arg;
            else
                o.positional << arg;
            continue;
        }
        // These three are switches, so a value such as "--json=1" is refused rather than ignored.
        if (inlineValue
            && (arg == QLatin1String("--help") || arg == QLatin1String("--simulate") || arg == QLatin1String("--json")))
            throw UsageError{QStringLiteral("%1 takes no value").arg(arg)};
        o.given.insert(arg);
        if (arg == QLatin1String("--help")) {
            o.help = true;
        } else if (arg == QLatin1String("--simulate")) {
            o.simulate = true;
        } else if (arg == QLatin1String("--json")) {
            o.json = true;
        } else if (arg == QLatin1String("--driver")) {
            o.driver = value();
            if (o.driver.trimmed().isEmpty())
                throw UsageError{QStringLiteral("--driver needs a library name or path")};
        } else if (arg == QLatin1String("--option")) {
            const QString option = value();
            const qsizetype eq = option.indexOf(QLatin1Char('='));
            // eq <= 0 refuses both a missing '=' and an empty key such as "=5". The value may be
            // empty, so "Key=" is kept with an empty value. Repeated --option entries are appended
            // in order.
            if (eq <= 0)
                throw UsageError{QStringLiteral("--option needs KEY=VALUE, not '%1'").arg(option)};
            o.driverOptions.append({option.left(eq).trimmed(), option.mid(eq + 1).trimmed()});
        } else if (arg == QLatin1String("--hardware")) {
            // A type the driver does not know is refused as the settings' one is, when the bus opens.
            const QString text = value();
            const auto number = parseNumber(text);
            if (!number)
                throw UsageError{QStringLiteral("--hardware must be a number, not '%1'").arg(text)};
            // The number is pinned to -1..256 before the int cast, so 1000 becomes 256 and a huge
            // value cannot overflow int.
            o.hardware = int(std::clamp<qint64>(*number, -1, 256));
        } else if (arg == QLatin1String("--bitrate")) {
            o.bitrate = numberIn(value(), 0, 7, arg);
        } else if (arg == QLatin1String("--node")) {
            o.node = numberIn(value(), 1, 127, arg);
        } else if (arg == QLatin1String("--timeout")) {
            o.timeout = numberIn(value(), 1, 65535, arg);
        } else if (arg == QLatin1String("--type")) {
            const QString name = value();
            DmuType type;
            if (!DmuTypeFromShortName(name, type))
                throw UsageError{QStringLiteral("--type: unknown type '%1'").arg(name)};
            o.type = type;
        } else if (arg == QLatin1String("--lang")) {
            const QString lang = value();
            // Index 0 is German and 1 is English. loadSettings treats a negative index as no
            // --lang given.
            if (lang == QLatin1String("de"))
                o.language = 0;
            else if (lang == QLatin1String("en"))
                o.language = 1;
            else
                throw UsageError{QStringLiteral("--lang needs de or en, not '%1'").arg(lang)};
        } else if (arg == QLatin1String("--trace")) {
            o.trace = value();
            if (o.trace.trimmed().isEmpty())
                throw UsageError{QStringLiteral("--trace needs a file name")};
        } else if (arg == QLatin1String("--unit")) {
            o.unit = value();
        } else if (arg == QLatin1String("--repeat")) {
            o.repeat = numberIn(value(), 1, 1000000, arg);
        } else if (arg == QLatin1String("--interval")) {
            // 0 ms is allowed, so readings may follow each other without a pause. The 500 ms
            // default is applied in pressure, not here.
            o.interval = numberIn(value(), 0, 3600000, arg);
        } else if (arg == QLatin1String("--size")) {
            o.size = numberIn(value(), 0, 4, arg);
        } else if (arg == QLatin1String("--from")) {
            o.from = numberIn(value(), 1, 127, arg);
        } else if (arg == QLatin1String("--to")) {
            o.to = numberIn(value(), 1, 127, arg);
        } else if (tableOptionTakesValue(arg, o.command)) {
            o.values[arg] = value();
        } else if (tableFlag(arg, o.command)) {
            if (inlineValue)
                throw UsageError{QStringLiteral("%1 takes no value").arg(arg)};
            o.flags.insert(arg);
        } else {
            throw UsageError{QStringLiteral("unknown option '%1'").arg(arg)};
        }
    }
    // Help skips every later check, so "--help" alone, or with an unknown command, still prints
    // the usage. Errors thrown inside the loop, such as an unknown option, come before this and
    // still fail.
    if (o.help)
        return o;
    if (o.simulate && !o.driver.isEmpty())
        throw UsageError{QStringLiteral("--simulate and --driver exclude each other")};
    if (o.command.isEmpty())
        throw UsageError{QStringLiteral("no command given")};
    const CliCommand* command = findCommand(o.command);
    if (!command)
        throw UsageError{QStringLiteral("unknown command '%1'").arg(o.command)};
    // This is checked after the loop because the command may follow its options. For example,
    // "--repeat 3 identify" passes the loop, since pressure knows --repeat, but fails here as not
    // applying to identify.
    for (const QString& name : o.given)
        if (!globalOptions().count(name) && !command->options.contains(name) && !command->flags.contains(name))
            throw UsageError{QStringLiteral("%1 does not apply to '%2'").arg(name, o.command)};
    // This applies only when both are given; a single one is reconciled with the settings' range
    // in loadSettings.
    if (o.from && o.to && *o.from > *o.to)
        throw UsageError{QStringLiteral("--from %1 is above --to %2").arg(*o.from).arg(*o.to)};
    // Only pressure has this pairing rule; --interval alone would otherwise be accepted and never
    // used.
    if (o.command == QLatin1String("pressure") && o.interval && !o.repeat)
        throw UsageError{QStringLiteral("--interval needs --repeat")};
    return o;
}

} // namespace

// Maps --unit to its index in the pressure unit names, comparing case-insensitively. It returns
// nullopt when no --unit was given, so the caller falls back to the transmitter's unit, and throws
// with the full list of names when nothing matches.
std::optional<quint8> unitOption(const Options& o)
{
    if (o.unit.isEmpty())
        return std::nullopt;
    const QStringList& names = tCANopenDMU::PressureUnitNames();
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(o.unit, Qt::CaseInsensitive) == 0)
            return quint8(i);
    throw UsageError{QStringLiteral("--unit must be one of %1, not '%2'").arg(names.join(QLatin1String(", ")), o.unit)};
}

// min and max are inclusive bounds on the number of positional words. shape is only the text of
// the message, for example "usage: mem-read AREA ADDR [COUNT]".
void expectPositional(const Options& o, int min, int max, const char* shape)
{
    if (o.positional.size() < min || o.positional.size() > max)
        throw UsageError{QStringLiteral("usage: %1 %2").arg(o.command, QLatin1String(shape))};
}

// Closes a bus that is still open because run did not reach closeBus, for example when a command
// threw. The bench is closed before the driver binding is released, so the driver outlives its
// last use.
Session::~Session()
{
    if (bench.isOpen())
        bench.close();
    DriverBinding::instance().release();
}

// Reads the settings, then lets the command-line values win over them. corrupt gathers problems
// from several reads into one warning. nodeFromUnreadableSettings is taken right after the main
// read, so only an unreadable main section without --node marks the node ID as unknown.
void Session::loadSettings()
{
    bool corrupt = false;
    const Settings::MainSettings main = tBench::readMain(corrupt);
    nodeFromUnreadableSettings = corrupt && !m_o.node;
    pcan = tBench::readAdapterSettings(corrupt);
    if (!bench.applyAccessCodes())
        corrupt = true;
    if (!tBench::configureDriver({m_o.simulate, m_o.driver, m_o.driverOptions}))
        corrupt = true;
    // A bad search range counts as corruption only for the search command, the only one that uses
    // the range.
    bool searchCorrupt = false;
    const tBench::SearchRange range = tBench::readSearchRange(searchCorrupt);
    searchFrom = range.first;
    searchTo = range.last;
    searchTimeout = range.timeoutMillis;
    if (searchCorrupt && m_o.command == QLatin1String("search"))
        corrupt = true;

    // The language is set before the warning below is printed, so the warning already comes in the
    // chosen language. --lang wins; otherwise the stored language is resolved against the
    // system's.
    TResourceHandler::instance().LanguageIndex =
        m_o.language >= 0 ? m_o.language : Settings::resolveLanguage(main.language, Settings::systemLanguageId());
    if (corrupt)
        err << tr_id(Text::SettingsFileCorrupt) << Qt::endl;

    bitrate = m_o.bitrate.value_or(main.lastBitrate);
    nodeId = m_o.node.value_or(main.lastNodeId);
    bench.applySdoTimeout(m_o.timeout.value_or(main.timeout));
    // dmu carries the node ID for commands that never call attach, such as sdo-read and nmt.
    dmu.NodeID = quint8(nodeId);
    if (m_o.from)
        searchFrom = *m_o.from;
    if (m_o.to)
        searchTo = *m_o.to;
    // A lone --from or --to is kept, and the stored other end moves to meet it when the two would
    // cross. Stored 1..20 with --from 50 becomes 50..50, and stored 10..20 with --to 5 becomes
    // 5..5.
    if (m_o.from && !m_o.to && searchTo < searchFrom)
        searchTo = searchFrom;
    if (m_o.to && !m_o.from && searchFrom > searchTo)
        searchFrom = searchTo;
}


// Opens the bus with the chosen adapter and bitrate, and maps each failure to the no-bus exit
// code. The failures are a driver exception while checking the adapter, one while opening, and a
// nonzero open status. An exception while opening also gets the library of that hardware type
// added to the text and to the document.
int Session::openBus()
{
    tBench::Adapter adapter;
    try {
        adapter = tBench::checkAdapter(pcan, m_o.hardware);
    } catch (const eDriver& e) {
        return output.fail(CliNoBus, failure::kDriver, e.message());
    }
    quint32 status;
    try {
        status = bench.open(bitrate, adapter);
    } catch (const eDriver& e) {
        const QString library = DriverBinding::libraryHint(adapter.hardware, DriverBinding::instance().config());
        return output.fail(CliNoBus, failure::kDriver, e.message() + QStringLiteral(" (%1)").arg(library),
                           {{QStringLiteral("library"), library}});
    }
    if (status != 0)
        return output.fail(CliNoBus, failure::kDriver, tBench::openFailureText(status),
                           {{QStringLiteral("status"), qint64(status)}});
    // A warning from opening goes to standard error but does not fail the command.
    if (const QString warning = tBench::openWarning(); !warning.isEmpty())
        err << warning << Qt::endl;
    return CliOk;
}

// Returns commandResult unchanged unless closing reports a problem. A full transmit queue means
// written frames were lost, so it counts as a failed transfer; any other close status counts as no
// bus. For example, a command ending in CliOk followed by a close that reports the full queue ends
// with CliTransferFailed.
int Session::closeBus(int commandResult)
{
    if (!bench.isOpen())
        return commandResult;
    const quint32 status = bench.close();
    if (status == 0)
        return commandResult;
    // Frames the command wrote that never reached the bus: the command did not happen.
    const int code = status == KCAN_ERR_QXMTFULL ? int(CliTransferFailed) : int(CliNoBus);
    output.fail(code, failure::kDriver, tBench::closeFailureText(status), {{QStringLiteral("status"), qint64(status)}});
    // A command that failed already keeps its own code.
    return commandResult == CliOk ? code : commandResult;
}

// Readies dmu for the command by either taking the forced type or connecting to and identifying
// the node. identified is set only when the connection succeeds. Failures are checked in this
// order: an unsupported manufacturer, then a driver status, then no answer at all, where the node
// ID is appended to the not-found text.
int Session::attach()
{
    if (m_o.type) {
        // As the development tab's type list: no identification, no bus traffic.
        dmu.Type = *m_o.type;
        dmu.NodeID = quint8(nodeId);
        return CliOk;
    }
    quint32 status = 0;
    const bool connected = dmu.ConnectNode(quint8(nodeId), status, &prompt);
    output.mark();
    if (connected) {
        identified = true;
        return CliOk;
    }
    const QJsonObject node{{QStringLiteral("node"), nodeId}};
    if (dmu.UnsupportedNode())
        return output.fail(CliNoTransmitter, failure::kUnsupported, tr_id(Text::ManufacturerNotSupported), node);
    if (status != 0)
        return output.fail(CliTransferFailed, failure::kDriver, tCANopenPEAK::CANStatusText(status),
                           {{QStringLiteral("node"), nodeId}, {QStringLiteral("status"), qint64(status)}});
    return output.fail(CliNoTransmitter, failure::kNoNode, tr_id(Text::NodeNotFound) + QString::number(nodeId), node);
}

// Fails the command when an identification read named in reads did not succeed. It does nothing
// when the type was forced, since identified stays false, or when every requested read succeeded.
// For example, reads for the unit and the digits with only the digits unread give "kestrel-cli:
// pressure stops: the decimal digits could not be read" with missing ["decimals"].
int Session::requireReads(quint32 reads)
{
    if (!identified || !dmu.UnreadAny(reads))
        return CliOk;
    static const struct {
        tCANopenDMU::IdentificationRead read;
        const char* name;
        const char* field; // the document's name of it
    } kNames[] = {{tCANopenDMU::ReadOfSerialNumber, "the serial number", "serial"},
                  {tCANopenDMU::ReadOfUnit, "the unit", "unit"},
                  {tCANopenDMU::ReadOfDigits, "the decimal digits", "decimals"},
                  {tCANopenDMU::ReadOfRange, "the measuring range", "range"}};
    QStringList missing;
    QJsonArray fields;
    // The order of kNames fixes the order of the missing list and the fields array.
    for (const auto& n : kNames)
        if ((reads & n.read) && dmu.Unread(n.read)) {
            missing << QLatin1String(n.name);
            fields.append(QLatin1String(n.field));
        }
    // A node lost during identification counts as no transmitter rather than as a failed transfer.
    return output.fail(dmu.NodeLostDuringIdentification() ? CliNoTransmitter : CliTransferFailed,
                       failure::kIdentification,
                       QStringLiteral("kestrel-cli: %1 stops: %2 could not be read")
                           .arg(m_o.command, missing.join(QLatin1String(", "))),
                       {{QStringLiteral("missing"), fields}});
}

// Turns a transfer result into a failure with a kind and extra facts. An SDO abort carries data as
// abort_code, and a write failure carries the driver status. A timeout and any other result carry
// only the text, and an empty text falls back to failureText of the same three values.
int Session::transferFailed(quint8 result, quint32 data, quint32 status, const QString& text)
{
    const QString shown = text.isEmpty() ? failureText(result, data, status) : text;
    switch (result) {
    case tCANopenPEAK::SdoAbort:
        return output.fail(CliTransferFailed, failure::kSdoAbort, shown,
                           {{QStringLiteral("abort_code"), qint64(data)}});
    case tCANopenPEAK::SdoWriteFailed:
        return output.fail(CliTransferFailed, failure::kDriver, shown, {{QStringLiteral("status"), qint64(status)}});
    case tCANopenPEAK::SdoTimeout: return output.fail(CliTransferFailed, failure::kTimeout, shown);
    default: return output.fail(CliTransferFailed, failure::kFailed, shown);
    }
}

int Session::identify()
{
    expectPositional(m_o, 0, 0, "");
    if (const int rc = attach())
        return rc;
    // A forced type reads nothing from the node, so only the type's name is printed and identified
    // is false in the document.
    if (m_o.type) {
        output.line(DmuDisplayName(dmu.Type));
        output.set(QStringLiteral("node"), nodeId);
        output.set(QStringLiteral("kind"), DmuDisplayName(dmu.Type));
        output.set(QStringLiteral("identified"), false);
        return CliOk;
    }
    // The lines and the facts both come from the same dmu, so the text and JSON forms describe the
    // same reads.
    for (const QString& line : DeviceInformationLines(dmu))
        output.line(line);
    const QJsonObject facts = deviceFacts(dmu);
    for (auto it = facts.begin(); it != facts.end(); ++it)
        output.set(it.key(), it.value());
    output.set(QStringLiteral("identified"), true);
    if (DmuLacksCalibrationFunctions(dmu.Type))
        prompt.information(tr_id(Text::NoCalibrationFunctions));
    // What could be read is printed; a read that failed (reported above) still fails the command.
    return dmu.IdentificationComplete()
        ? CliOk
        : output.failWithMessages(CliTransferFailed, failure::kIdentification, CliOutput::Since::Start);
}

// Reads the pressure once, or repeatedly with --repeat, and converts each reading from bar to the
// chosen unit. --unit is checked before attach, so a bad name fails without bus traffic.
int Session::pressure()
{
    expectPositional(m_o, 0, 0, "[--unit NAME] [--repeat N [--interval MS]]");
    const std::optional<quint8> unit = unitOption(m_o);
    if (const int rc = attach())
        return rc;
    if (const int rc = requireReads(kScalingReads))
        return rc;
    // The reads stop at the first nonzero result, which then becomes the failure.
    if (m_o.type) {
        // A forced type skips identification, but the value still needs the unit and digits to be read right.
        quint32 status = 0;
        bool isPressure = true;
        quint8 result = dmu.ReadPhysicalUnit(dmu.UnitIndex, isPressure, status);
        if (result == 0)
            result = dmu.ReadDecimalDigits(dmu.DecimalDigits, status);
        if (result == 0)
            result = dmu.ReadRangeStartBar(dmu.RangeStartBar, status);
        if (result == 0)
            result = dmu.ReadRangeEndBar(dmu.RangeEndBar, status);
        if (result != 0)
            return transferFailed(result, dmu.LastTransferData(), status);
    }
    // Without --unit the transmitter's own unit, as the display selects it on connect.
    const quint8 u = unit.value_or(dmu.UnitIndex < tCANopenDMU::PressureUnitNames().size() ? dmu.UnitIndex : 1);
    const QString unitName = tCANopenDMU::PressureUnitNames().at(u);
    const int decimals = dmu.DisplayDecimals(u);
    output.set(QStringLiteral("node"), nodeId);
    output.set(QStringLiteral("unit"), unitName);
    output.set(QStringLiteral("decimals"), decimals);
    // Setting value and time to null keeps both keys in the document even when the first read
    // fails.
    output.set(QStringLiteral("value"), QJsonValue::Null);
    output.set(QStringLiteral("time"), QJsonValue::Null);
    const int repeat = m_o.repeat.value_or(1);
    // --repeat streams its readings and ends on a signal with what it read so far.
    std::optional<InterruptWatch> interrupt;
    // Only --repeat installs the signal watch and switches the output to streaming; a single read
    // is added to readings instead.
    if (m_o.repeat) {
        interrupt.emplace();
        output.startStream();
    }
    // outputWritable ends the loop once the output can no longer be written.
    for (int i = 0; i < repeat && output.outputWritable(); ++i) {
        // i > 0 happens only with --repeat, because repeat is 1 otherwise, so interrupt is always
        // set when sleep is called. A false return from sleep ends the loop. For example, --repeat
        // 3 --interval 200 reads, waits 200 ms, reads, waits 200 ms and reads again.
        if (i > 0 && !interrupt->sleep(m_o.interval.value_or(500)))
            break;
        double bar = 0.0;
        quint32 status = 0;
        const quint8 result = dmu.ReadPressureValueBar(bar, status);
        const QString when = isoTime(QDateTime::currentDateTime());
        // A failed reading prints the no-value placeholder and ends the whole command, a stream
        // included, with the pressure-specific failure text.
        if (result != 0) {
            output.line(QLatin1String(kNoPressureValue));
            return transferFailed(result, dmu.LastTransferData(), status,
                                  PressureFailureText(result, dmu.LastTransferData(), status));
        }
        const QString text = PressureValueText(dmu, u, bar);
        output.line(text + QLatin1Char(' ') + unitName);
        // The JSON value is rounded to the unit's display decimals, so it matches the printed
        // text.
        const QJsonValue value = shownValue(tCANopenDMU::FromBar(u, bar), decimals);
        output.set(QStringLiteral("value"), value);
        output.set(QStringLiteral("time"), when);
        const QJsonObject reading{{QStringLiteral("value"), value}, {QStringLiteral("time"), when}};
        if (!interrupt) {
            output.add(QStringLiteral("readings"), reading);
            continue;
        }
        output.stream(reading);
        if (interrupt->signal())
            break;
    }
    // A signal during the last sleep or read ends the command with the interrupted result instead
    // of CliOk, after the readings already streamed.
    if (interrupt && interrupt->signal())
        return output.interrupted(interrupt->signal());
    return CliOk;
}

// Reads one object without attach, so no identification happens; a forced type still sets
// dmu.Type. INDEX and SUB are always hexadecimal, so "1018 1" reads index 0x1018, subindex 1.
int Session::sdoRead()
{
    expectPositional(m_o, 2, 2, "INDEX SUB (hexadecimal)");
    const quint16 index = quint16(hexIn(m_o.positional[0], 0xFFFF, QStringLiteral("INDEX")));
    const quint8 sub = quint8(hexIn(m_o.positional[1], 0xFF, QStringLiteral("SUB")));
    if (m_o.type)
        dmu.Type = *m_o.type;
    output.set(QStringLiteral("node"), nodeId);
    output.set(QStringLiteral("index"), index);
    output.set(QStringLiteral("subindex"), sub);
    quint32 data = 0, status = 0;
    QByteArray segments;
    // A generic device's strings come segmented: followed to the end and printed whole.
    const quint8 result = dmu.SDOUploadAll(index, sub, data, segments, status);
    if (result != 0)
        return transferFailed(result, data, status);
    // Segmented answers get their own views. Expedited 32-bit data is shown in several views, with
    // the float view first when --float is given.
    const QStringList lines = !segments.isEmpty()                   ? segmentedValueViews(segments)
                              : m_o.has(QStringLiteral("--float")) ? valueViewsFloatFirst(data)
                                                                   : valueViews(data);
    for (const QString& line : lines)
        output.line(line);
    // The size the answer announced; 0 when it did not say.
    output.set(QStringLiteral("size"), segments.isEmpty() ? int(dmu.LastUploadSize()) : int(segments.size()));
    // value is set only for expedited data, because a segmented answer has no single 32-bit
    // number.
    if (segments.isEmpty())
        output.set(QStringLiteral("value"), qint64(data));
    output.set(QStringLiteral("views"),
               valueViewFacts(lines, segments.isEmpty() ? std::optional<quint32>(data) : std::nullopt));
    return CliOk;
}

// Writes one 32-bit value. VALUE is decimal or prefixed hexadecimal and is checked before attach,
// so a bad value fails without bus traffic; both -1 and 4294967296 are refused.
int Session::sdoWrite()
{
    expectPositional(m_o, 3, 3, "INDEX SUB (hexadecimal) VALUE [--size N]");
    const quint16 index = quint16(hexIn(m_o.positional[0], 0xFFFF, QStringLiteral("INDEX")));
    const quint8 sub = quint8(hexIn(m_o.positional[1], 0xFF, QStringLiteral("SUB")));
    quint32 data = 0;
    {
        const auto value = parseNumber(m_o.positional[2]);
        if (!value || *value < 0 || *value > 0xFFFFFFFFLL)
            throw UsageError{QStringLiteral("VALUE must be a number from 0 to 4294967295 (or 0x... hexadecimal), not '%1'")
                                 .arg(m_o.positional[2])};
        data = quint32(*value);
    }
    // The size reaches the node only for K-6*, so the type must be known first.
    if (const int rc = attach())
        return rc;
    output.set(QStringLiteral("node"), nodeId);
    output.set(QStringLiteral("index"), index);
    output.set(QStringLiteral("subindex"), sub);
    output.set(QStringLiteral("value"), qint64(data));
    quint32 status = 0;
    // The size defaults to 0 when --size is not given.
    const quint8 result = dmu.SDOWrite(index, sub, data, status, quint8(m_o.size.value_or(0)));
    if (result != 0)
        return transferFailed(result, data, status);
    // After the write, data is printed and reported as returned.
    output.line(hex8(data));
    output.set(QStringLiteral("returned"), qint64(data));
    return CliOk;
}

// Picks the NMT call from the word before anything is sent, so an unknown word fails as a usage
// error without bus traffic. There is no attach: the message goes to dmu's node ID, taken from the
// settings or --node.
int Session::nmt()
{
    expectPositional(m_o, 1, 1, "start|stop|preop|reset|reset-comm");
    const QString what = m_o.positional[0];
    std::function<quint32()> send;
    if (what == QLatin1String("start"))
        send = [this] { return dmu.NMTStartNode(); };
    else if (what == QLatin1String("stop"))
        send = [this] { return dmu.NMTStopNode(); };
    else if (what == QLatin1String("preop"))
        send = [this] { return dmu.NMTEnterPreOperational(); };
    else if (what == QLatin1String("reset"))
        send = [this] { return dmu.NMTResetNode(); };
    else if (what == QLatin1String("reset-comm"))
        send = [this] { return dmu.NMTResetCommunication(); };
    else
        throw UsageError{QStringLiteral("nmt needs start, stop, preop, reset or reset-comm, not '%1'").arg(what)};
    output.set(QStringLiteral("node"), nodeId);
    output.set(QStringLiteral("nmt"), what);
    const quint32 status = send();
    // A send failure is reported as a write failure that carries the CAN status and its text.
    if (status != 0)
        return transferFailed(tCANopenPEAK::SdoWriteFailed, 0, status, tCANopenPEAK::CANStatusText(status));
    return CliOk;
}

// The area depends on the transmitter type, so a missing area counts as a usage error, with the
// area in the document.
int Session::noMemoryArea(int area)
{
    return output.fail(CliUsage, failure::kNoMemoryArea,
                       QStringLiteral("kestrel-cli: %1 has no memory area %2").arg(DmuDisplayName(dmu.Type)).arg(area),
                       {{QStringLiteral("area"), area}});
}

// Reads COUNT bytes one by one and stops at the first failure. The bytes read so far are already
// in the document at that point.
int Session::memRead()
{
    expectPositional(m_o, 2, 3, "AREA ADDR [COUNT]");
    const int area = numberIn(m_o.positional[0], 0, 3, QStringLiteral("AREA"));
    const int address = numberIn(m_o.positional[1], 0, 255, QStringLiteral("ADDR"));
    // Areas 0 and 1 end at address 254 (the subindex is the address plus one): refused before anything is sent.
    const int last = area <= 1 ? 254 : 255;
    if (address > last)
        throw UsageError{QStringLiteral("ADDR of area %1 must be a number from 0 to %2, not '%3'")
                             .arg(area)
                             .arg(last)
                             .arg(m_o.positional[1])};
    // COUNT may not run past the end of the area. For example, area 0 from address 250 allows 1 to
    // 5 bytes (250..254), and area 2 from 250 allows 1 to 6.
    const int count =
        m_o.positional.size() > 2 ? numberIn(m_o.positional[2], 1, last + 1 - address, QStringLiteral("COUNT")) : 1;
    if (const int rc = attach())
        return rc;
    output.set(QStringLiteral("node"), nodeId);
    output.set(QStringLiteral("area"), area);
    output.set(QStringLiteral("address"), address);
    output.set(QStringLiteral("bytes"), QJsonArray());
    for (int a = address; a < address + count; ++a) {
        quint32 status = 0;
        quint8 byte = 0;
        const quint8 result = dmu.ReadMemoryByte(quint8(area), quint8(a), status, byte);
        if (result == tCANopenDMU::NoSuchMemoryArea)
            return noMemoryArea(area);
        if (result != 0)
            return transferFailed(result, dmu.LastTransferData(), status);
        // The address and the byte are printed as two upper-case hex digits each, so address 10
        // holding 255 prints "0A: FF".
        output.line(
            QStringLiteral("%1: %2").arg(a, 2, 16, QLatin1Char('0')).arg(byte, 2, 16, QLatin1Char('0')).toUpper());
        output.add(QStringLiteral("bytes"), byte);
    }
    return CliOk;
}

// Writes one byte after attach, which sets the type that decides which areas exist.
int Session::memWrite()
{
    expectPositional(m_o, 3, 3, "AREA ADDR BYTE");
    const int area = numberIn(m_o.positional[0], 0, 3, QStringLiteral("AREA"));
    const int address = numberIn(m_o.positional[1], 0, 255, QStringLiteral("ADDR"));
    const int byte = numberIn(m_o.positional[2], 0, 255, QStringLiteral("BYTE"));
    if (const int rc = attach())
        return rc;
    output.set(QStringLiteral("node"), nodeId);
    output.set(QStringLiteral("area"), area);
    output.set(QStringLiteral("address"), address);
    output.set(QStringLiteral("value"), byte);
    quint32 status = 0;
    const quint8 result = dmu.WriteMemoryByte(quint8(area), quint8(address), status, quint8(byte));
    if (result == tCANopenDMU::NoSuchMemoryArea)
        return noMemoryArea(area);
    if (result != 0)
        return transferFailed(result, dmu.LastTransferData(), status);
    return CliOk;
}

int Session::search()
{
    expectPositional(m_o, 0, 0, "[--from N] [--to N]");
    // Lines as the window's Copy writes them; a node whose identification failed is listed
    // with what could be read, its error goes to standard error (and into its row), and the
    // search ends with exit 1.
    struct Lines : NodeSearchListener {
        CliOutput& output;
        QString firstError;
        explicit Lines(CliOutput& o) : output(o) { }
        // Always returns true, so the listener never asks the search to stop.
        bool progress(int, int) override { return true; }
        void found(const NodeSearchRow& row) override
        {
            output.line(SearchListLine(row.cells()));
            output.add(QStringLiteral("rows"), rowFacts(row));
        }
        // Lists the row like a found one and writes the error to standard error and into the row's
        // facts. Only the first error is kept, for the final failure.
        void identificationFailed(const NodeSearchRow& row, const QString& error) override
        {
            const QString text = QStringLiteral("node %1: %2").arg(row.node).arg(error);
            output.line(SearchListLine(row.cells()));
            output.err() << text << Qt::endl;
            QJsonObject facts = rowFacts(row);
            facts.insert(QStringLiteral("error"), error);
            output.add(QStringLiteral("rows"), facts);
            if (firstError.isEmpty())
                firstError = text;
        }
        // range is null when the row has no range values. start and end are rounded to the row's
        // decimals, and serial and product become decimal text or null.
        static QJsonObject rowFacts(const NodeSearchRow& row)
        {
            QJsonValue range = QJsonValue::Null;
            if (const auto& r = row.rangeValues)
                range = QJsonObject{{QStringLiteral("start"), shownNumber(r->start, r->decimals)},
                                    {QStringLiteral("end"), shownNumber(r->end, r->decimals)},
                                    {QStringLiteral("unit"), r->unit},
                                    {QStringLiteral("decimals"), r->decimals}};
            return {{QStringLiteral("node"), row.node},
                    {QStringLiteral("kind"), row.type},
                    {QStringLiteral("range"), range},
                    {QStringLiteral("serial"), decimalTextOrNull(row.serialNumber)},
                    {QStringLiteral("product"), decimalTextOrNull(row.productCode)}};
        }
    } lines(output);
    // The range and timeout come from loadSettings, meaning the settings or --from/--to. The
    // bitrate index and the access codes come from dmu.
    NodeSearchOptions options;
    options.first = searchFrom;
    options.last = searchTo;
    options.timeoutMillis = searchTimeout;
    options.oneByOne = Settings::readSearchOneByOne();
    options.bitrateIndex = dmu.BitrateIndex;
    options.codes = dmu.Codes;
    // A failed read of an identification is its row's error, said once.
    options.prompt = nullptr;
    output.set(QStringLiteral("from"), searchFrom);
    output.set(QStringLiteral("to"), searchTo);
    // rows starts as an empty array, so the document has the key even when no node answers.
    output.set(QStringLiteral("rows"), QJsonArray());
    const NodeSearchOutcome outcome = runNodeSearch(options, lines);
    // A refused search never reached the bus and counts as no bus, while a bus lost during the
    // search counts as a failed transfer. Both win over a node's identification error.
    if (outcome.refusedStatus != 0)
        return output.fail(CliNoBus, failure::kDriver, SearchRefusedText(outcome.refusedStatus),
                           {{QStringLiteral("status"), qint64(outcome.refusedStatus)}});
    if (outcome.lostStatus != 0)
        return output.fail(CliTransferFailed, failure::kDriver, SearchLostText(outcome.lostStatus),
                           {{QStringLiteral("status"), qint64(outcome.lostStatus)}});
    // The listener already wrote this error to standard error, hence Echo::No.
    if (!lines.firstError.isEmpty())
        return output.fail(CliTransferFailed, failure::kIncomplete, lines.firstError, {}, CliOutput::Echo::No);
    return CliOk;
}

// Stores the parameter set when store is true and restores the default one otherwise. On failure
// the outcome's text also goes to standard error, and an outcome with result 0 is still reported
// with the SDO abort kind.
int Session::parameterSet(bool store)
{
    expectPositional(m_o, 0, 0, "");
    if (const int rc = attach())
        return rc;
    output.set(QStringLiteral("node"), nodeId);
    const ParameterSetOutcome o = store ? StoreParameterSet(dmu) : RestoreParameterSet(dmu);
    output.set(QStringLiteral("text"), tr_id(o.textId));
    if (!o.succeeded()) {
        err << tr_id(o.textId) << Qt::endl;
        return transferFailed(o.result != 0 ? o.result : quint8(tCANopenPEAK::SdoAbort), o.returned, o.status);
    }
    output.line(tr_id(o.textId));
    return CliOk;
}

namespace {

// Whether the command, with these arguments, changes the transmitter at the node ID.
bool changesTransmitter(const Options& o)
{
    // These commands always change the node. The checks below add commands that change it only
    // with certain arguments, for example "limit-counter reset" but not a plain "limit-counter".
    static const QStringList always{
        QStringLiteral("sdo-write"),    QStringLiteral("nmt"),          QStringLiteral("mem-write"),
        QStringLiteral("store"),        QStringLiteral("restore"),      QStringLiteral("node-id"),
        QStringLiteral("node-bitrate"), QStringLiteral("auto-zero"),    QStringLiteral("eeprom-write"),
        QStringLiteral("restore-backup"), QStringLiteral("calibrate"), QStringLiteral("flash"),
        QStringLiteral("service-mode")};
    const QString first = o.positional.value(0);
    return always.contains(o.command) || (o.command == QLatin1String("zero-offset") && !o.positional.isEmpty())
        || (o.command == QLatin1String("limit-counter") && first == QLatin1String("reset"))
        || (o.command == QLatin1String("bootloader") && first == QLatin1String("set-control"));
}

} // namespace

int Session::run()
{
    // findCommand cannot return null here, because runCommand builds a Session only from options
    // that parseArguments accepted, and parseArguments refuses unknown commands.
    const CliCommand* command = findCommand(m_o.command);
    loadSettings();
    // Node 1 stands in for the node of a settings file that cannot be read: fine to look at,
    // not to change.
    if (nodeFromUnreadableSettings && changesTransmitter(m_o))
        return output.fail(CliUsage, failure::kUsage,
                           QStringLiteral("kestrel-cli: the settings file %1 cannot be read, so the node ID is not "
                                          "known; nothing was sent (give --node)")
                               .arg(QDir::toNativeSeparators(tPathes::instance().SettingsFilePath())));
    // Commands without a bus run directly, so no open, close or identification check happens for
    // them.
    if (!command->needsBus)
        return command->run(*this);
    if (const int rc = openBus())
        return rc;
    // closeBus runs even when the command failed, so a close problem is still reported, although
    // the earlier failure keeps its code.
    int rc = command->run(*this);
    // What went on after a failed read of the identification did not have the whole picture.
    if (rc == CliOk && identified && !dmu.IdentificationComplete())
        rc = output.failWithMessages(CliTransferFailed, failure::kIdentification, CliOutput::Since::Start);
    return closeBus(rc);
}

// Each entry gives the name, the options that take a value, the flags, the usage text, whether the
// bus is needed, and the function to run. The order of the entries here is their order in the help
// text.
void addCoreCommands(std::vector<CliCommand>& table)
{
    // Adapts a pointer to a Session member into the callable that a table entry stores.
    auto member = [](int (Session::*f)()) { return [f](Session& s) { return (s.*f)(); }; };
    table.push_back({QStringLiteral("identify"), {}, {},
                     QStringLiteral("  identify                          connect and print the device information\n"), true,
                     member(&Session::identify)});
    table.push_back({QStringLiteral("pressure"),
                     {QStringLiteral("--unit"), QStringLiteral("--repeat"), QStringLiteral("--interval")}, {},
                     QStringLiteral("  pressure [--unit NAME] [--repeat N [--interval MS]]\n"
                                    "                                    read the pressure value (units Pa bar at mmH2O mHg atm psi;\n"
                                    "                                    default the transmitter's unit, interval 500 ms)\n"),
                     true, member(&Session::pressure)});
    table.push_back({QStringLiteral("sdo-read"), {}, {QStringLiteral("--float")},
                     QStringLiteral("  sdo-read INDEX SUB [--float]      read an object (hexadecimal index and subindex); a value\n"
                                    "                                    longer than four bytes prints as HEX and VisibleString;\n"
                                    "                                    --float shows the float view first\n"), true,
                     member(&Session::sdoRead)});
    table.push_back({QStringLiteral("sdo-write"), {QStringLiteral("--size")}, {},
                     QStringLiteral("  sdo-write INDEX SUB VALUE [--size N]\n"
                                    "                                    write an object; VALUE decimal or 0x...; the size (0..4)\n"
                                    "                                    reaches K-6* transmitters only; prints the returned value\n"),
                     true, member(&Session::sdoWrite)});
    table.push_back({QStringLiteral("nmt"), {}, {},
                     QStringLiteral("  nmt start|stop|preop|reset|reset-comm\n"
                                    "                                    send an NMT command to the node\n"),
                     true, member(&Session::nmt)});
    table.push_back({QStringLiteral("mem-read"), {}, {},
                     QStringLiteral("  mem-read AREA ADDR [COUNT]        read memory bytes (area 0 EEPROM, 1 ISE EEPROM of N-A1;\n"
                                    "                                    2 EEPROM of the others; 3 flash of K-6*)\n"),
                     true, member(&Session::memRead)});
    table.push_back({QStringLiteral("mem-write"), {}, {},
                     QStringLiteral("  mem-write AREA ADDR BYTE          write one memory byte\n"), true,
                     member(&Session::memWrite)});
    table.push_back({QStringLiteral("search"), {QStringLiteral("--from"), QStringLiteral("--to")}, {},
                     QStringLiteral("  search [--from N] [--to N]        list the transmitters on the bus, one tab-separated line\n"
                                    "                                    each: node ID, type, range, S#, P# [Global/StartSearch,\n"
                                    "                                    EndSearch, TimeoutSearch]\n"),
                     true, member(&Session::search)});
    // store and restore share parameterSet and differ only in its flag.
    table.push_back({QStringLiteral("store"), {}, {},
                     QStringLiteral("  store                             store the parameter set in the transmitter\n"), true,
                     [](Session& s) { return s.parameterSet(true); }});
    table.push_back({QStringLiteral("restore"), {}, {},
                     QStringLiteral("  restore                           restore the default parameter set\n"), true,
                     [](Session& s) { return s.parameterSet(false); }});
}

// The table is built once, on the first call, from all the command groups. The order of the add
// calls is both the order of the help text and the order in which findCommand searches.
const std::vector<CliCommand>& commandTable()
{
    static const std::vector<CliCommand> table = [] {
        std::vector<CliCommand> t;
        addCoreCommands(t);
        addEepromCommands(t);
        addFactoryCommands(t);
        addDevelopmentCommands(t);
        addFirmwareCommands(t);
        addDeviceCommands(t);
        return t;
    }();
    return table;
}

// A linear search by exact name that returns nullptr for an unknown name. The returned pointer
// points into the static table, so it stays valid for the rest of the program.
const CliCommand* findCommand(const QString& name)
{
    for (const CliCommand& c : commandTable())
        if (c.name == name)
            return &c;
    return nullptr;
}

} // namespace kcli

// Builds the help text from the fixed global part, each command's usage in table order, and then
// the notes on numbers and exit status.
QString cliUsage()
{
    QString text = QStringLiteral(
        "usage: kestrel-cli [global options] COMMAND [arguments]\n"
        "\n"
        "Opens the bus, does one job on one transmitter and closes the bus again.\n"
        "\n"
        "Global options (defaults from the program's settings file):\n"
        "  --simulate            use the built-in simulated bus (both driver libraries \"sim\")\n"
        "  --driver LIB          driver library, a file name or path, for every adapter type\n"
        "  --option KEY=VALUE    hand an option to the driver's CAN_SetOption (repeatable),\n"
        "                        e.g. --option Deterministic=1 for the simulator\n"
        "  --hardware N          adapter type 0 (USB), 2, 3, 5 or 6 (dongles)   [PCAN_Settings/Hardware]\n"
        "  --bitrate INDEX       0 1 Mbit/s, 1 800k, 2 500k, 3 250k, 4 125k, 5 100k, 6 50k, 7 20k\n"
        "                                                                  [Device_Settings/Last_Bitrate]\n"
        "  --node ID             node ID 1..127                            [Device_Settings/Last_NodeID]\n"
        "  --timeout MS          SDO timeout in milliseconds               [Global/Timeout]\n"
        "  --type NAME           take this transmitter type instead of identifying the node:\n"
        "                        NA1X NA2X Unknown NoDMU NA1XV1 5110 5120 K-6* RTX/J1939 RTX-1\n"
        "                        5140/CAN 5140/J1939\n"
        "  --lang de|en          language of the texts                     [Global/Language]\n"
        "  --trace FILE          write every frame sent and received to FILE as a can-utils log\n"
        "                        (candump -l format: replay with canplayer, read with python-can);\n"
        "                        written as the run goes, the rest on Ctrl+C/SIGTERM; access codes\n"
        "                        show as 00\n"
        "  --json                print one JSON document instead of the text lines: the same\n"
        "                        facts under English names, a failure as \"error\" with a machine\n"
        "                        name; messages and progress stay on standard error\n"
        "  --help                this text\n"
        "\n"
        "Commands:\n");
    for (const kcli::CliCommand& c : kcli::commandTable())
        text += c.usage;
    text += QStringLiteral(
        "Numbers other than INDEX, SUB and the ID and BYTES of send-frame are decimal, or hexadecimal\n"
        "with 0x or $ in front.\n"
        "\n"
        "Exit status: 0 success; 1 a transfer failed; 2 usage error; 3 no supported transmitter at\n"
        "that node; 4 the driver could not be loaded or the bus not opened.\n");
    return text;
}

namespace {

// Runs one invocation against the output made by runCli and returns the exit code. Every path
// except plain-text help calls output.finish once before it returns; plain-text help writes the
// usage directly.
int runCommand(const QStringList& args, QTextStream& out, QTextStream& err, kcli::CliOutput& output)
{
    using namespace kcli;
    auto usageError = [&](const UsageError& e) {
        return output.fail(CliUsage, failure::kUsage, QStringLiteral("kestrel-cli: %1 (see --help)").arg(e.message));
    };
    Options options;
    try {
        // A usage error here still yields a finished document, because nothing else has started
        // yet.
        options = parseArguments(args);
    } catch (const UsageError& e) {
        const int rc = usageError(e);
        output.finish(rc);
        return rc;
    }
    if (options.help) {
        // With --json the usage text is the document's "help": standard output stays JSON.
        if (output.json()) {
            output.set(QStringLiteral("help"), cliUsage());
            output.finish(CliOk);
            return CliOk;
        }
        out << cliUsage();
        out.flush();
        return CliOk;
    }
    output.set(QStringLiteral("command"), options.command);

    // The same data directory as the desktop program.
    tPathes::instance().SetMakerFolder(TResourceHandler::StoredText(9999));
    TraceFile trace;
    QString traceProblem; // the trace's own line on standard error, also the document's error
    // Trace errors are written into traceProblem, so the same text can become either the
    // document's error or a line on standard error.
    QTextStream traceErr(&traceProblem);
    // An unusable trace file stops the run before any settings or bus access.
    if (!options.trace.isEmpty() && !trace.start(options.trace, traceErr)) {
        traceErr.flush();
        output.fail(CliUsage, failure::kFile, traceProblem.trimmed());
        output.finish(CliUsage);
        return CliUsage;
    }
    int rc = CliOk;
    // The Session lives inside the try, so its destructor closes the bus and releases the driver
    // before trace.finish below, whether run returned or threw.
    try {
        Session session(options, output);
        rc = session.run();
    } catch (const UsageError& e) {
        rc = usageError(e);
    } catch (const FileError& e) {
        rc = output.fail(CliTransferFailed, failure::kFile, e.message);
    } catch (const eDriver& e) {
        rc = output.fail(CliNoBus, failure::kDriver, e.message());
    } catch (const eRange& e) {
        rc = output.fail(CliUsage, failure::kUsage, e.message());
    } catch (const eKestrel& e) {
        rc = output.fail(CliTransferFailed, failure::kFailed, e.message());
    } catch (const std::exception& e) {
        rc = output.fail(CliTransferFailed, failure::kInternal,
                         QStringLiteral("kestrel-cli: ") + QString::fromLocal8Bit(e.what()));
    }
    // After the session, so the log holds everything up to the closed bus, also after a failure.
    if (!trace.finish(traceErr, rc == CliOk)) {
        traceErr.flush();
        const QString text = traceProblem.trimmed();
        // A trace failure becomes the result only when the command itself succeeded. Otherwise the
        // command's own failure stays, and the trace's text goes to standard error.
        if (rc == CliOk)
            rc = output.fail(CliTransferFailed, failure::kFile, text);
        else
            err << text << Qt::endl;
    }
    output.finish(rc);
    return rc;
}

} // namespace

// Registers the simulator first, so --simulate can find it. --json is detected from the raw
// arguments before any parsing, and the code from runCommand is returned through
// output.checkOutput.
int runCli(const QStringList& args, QTextStream& out, QTextStream& err)
{
    registerBuiltinSimulator();
    // Known before the arguments are read, so a usage error is a document too.
    kcli::CliOutput output(out, err, args.contains(QLatin1String("--json")));
    return output.checkOutput(runCommand(args, out, err, output));
}
