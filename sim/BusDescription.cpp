/*
 * Turns INI-like bus description text into a BusDescription. loadBusDescription reads the file,
 * turns CRLF into LF and hands the text to parseBusDescription. That function walks the lines
 * once, tracks the current section and fills one TransmitterConfig per node section. Small helpers
 * check each value. Checks that need a whole section run when the next header arrives or the text
 * ends. The first error stops parsing with one message naming the source, the line and the key.
 * The result replaces the caller's object only after every line has passed.
 */
#include "BusDescription.h"

#include "common/Bitrates.h"
#include "common/ReadFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace ksim {

namespace {

// Upper-cases the text, strips blanks and hyphens, and maps '*' to 'X', so "n-a1*" becomes "NA1X".
QString normalisedKind(QString s)
{
    s = s.toUpper();
    s.remove(QLatin1Char(' '));
    s.remove(QLatin1Char('-'));
    s.replace(QLatin1Char('*'), QLatin1Char('X'));
    return s;
}

// Spellings must be written as normalisedKind would produce them (upper case, no blanks or
// hyphens), or they can never match.
struct KindAlias {
    const char* canonical;
    std::initializer_list<const char*> spellings; // normalised
};
// A canonical name need not be one of its own spellings: "K-6X" is reached through "K6X" and
// "foreign" through "FOREIGN".
const KindAlias kKindAliases[] = {
    {"NA1X", {"NA1X", "NA1"}},
    {"NA2X", {"NA2X", "NA2"}},
    {"NA1XV1", {"NA1XV1", "NA1V1"}},
    {"5110", {"5110", "K5110"}},
    {"5120", {"5120", "K5120"}},
    {"5140", {"5140", "K5140", "5140/CAN", "K5140/CAN"}},
    {"5140/J1939", {"5140/J1939", "K5140/J1939"}},
    {"K-6X", {"K6X"}},
    {"RTX1", {"RTX1"}},
    {"foreign", {"FOREIGN"}},
};

// Compared case-sensitively with the value, so "bar" passes and "BAR" is refused.
const char* const kUnits[] = {"Pa", "bar", "at", "mmH2O", "mHg", "atm", "psi", "kg", "N", "t", "kN"};

// Four spellings each for true and false, in any case. On anything else it returns false and
// leaves out unchanged.
bool parseBool(const QString& v, bool& out)
{
    const QString s = v.toLower();
    if (s == QLatin1String("1") || s == QLatin1String("true") || s == QLatin1String("yes") || s == QLatin1String("on")) {
        out = true;
        return true;
    }
    if (s == QLatin1String("0") || s == QLatin1String("false") || s == QLatin1String("no") || s == QLatin1String("off")) {
        out = false;
        return true;
    }
    return false;
}

// A "0x" or "0X" prefix selects hex, otherwise decimal. Reading into 64 bits first lets
// "4294967296" be refused instead of wrapping to 0.
bool parseUInt32(const QString& v, uint32_t& out)
{
    bool ok = false;
    const qulonglong n = (v.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) ? v.mid(2).toULongLong(&ok, 16)
                                                                                   : v.toULongLong(&ok, 10);
    if (!ok || n > 0xFFFFFFFFull)
        return false;
    out = uint32_t(n);
    return true;
}

// Refuses unreadable text and non-finite results, leaving out unchanged.
bool parseDouble(const QString& v, double& out)
{
    bool ok = false;
    const double d = v.toDouble(&ok); // C locale: a point is the decimal separator
    if (!ok || !std::isfinite(d))
        return false;
    out = d;
    return true;
}

// Where a node came from, for messages about clashes.
struct Origin {
    // The section name as written, with line holding its header's line, quoted when a later node
    // clashes with this one.
    QString section;
    int line = 0;
};

} // namespace

// Lower-cases the text, drops blanks and a "bit/s" or "bps" suffix, then tries a plain number. For
// example, "250 kbit/s" becomes "250k", which scales to 250000 bit/s, and indexForBitsPerSecond
// maps that to an index or -1.
int parseBitrate(const QString& text)
{
    QString s = text.trimmed().toLower();
    s.remove(QLatin1Char(' '));
    if (s.endsWith(QLatin1String("bit/s")))
        s.chop(5);
    else if (s.endsWith(QLatin1String("bps")))
        s.chop(3);
    bool ok = false;
    const uint n = s.toUInt(&ok);
    // Plain numbers 0..7 are always taken as an index, never as bits per second.
    if (ok && n <= 7)
        return int(n);
    uint64_t bps = 0;
    if (ok) {
        bps = n;
    } else if (s.endsWith(QLatin1Char('k')) || s.endsWith(QLatin1Char('m'))) {
        // A trailing "k" scales by 1000, and an "m" (from "M" after lower-casing) by 1000000.
        const uint64_t scale = s.endsWith(QLatin1Char('k')) ? 1000 : 1000000;
        const uint m = s.left(s.size() - 1).toUInt(&ok);
        if (!ok)
            return -1;
        // The 64-bit product keeps a large count with "m" from wrapping before the lookup refuses
        // it.
        bps = uint64_t(m) * scale;
    } else {
        return -1;
    }
    return kbitrate::indexForBitsPerSecond(bps);
}

// Normalises the trimmed text and returns the canonical name of the first alias it equals. For
// example, "K5140/CAN" gives "5140".
std::string canonicalKind(const QString& text)
{
    const QString n = normalisedKind(text.trimmed());
    for (const KindAlias& k : kKindAliases)
        for (const char* spelling : k.spellings)
            if (n == QLatin1String(spelling))
                return k.canonical;
    return {};
}

// A bad value is quoted so the reader finds it, not copied whole: a line may be megabytes long.
static QString quoted(const QString& text)
{
    // Longer text is cut to 40 characters plus "...", so a 100-character value shows as 43.
    constexpr qsizetype kShown = 40;
    return text.size() <= kShown ? text : text.left(kShown) + QStringLiteral("...");
}

// Builds into a local result so out stays untouched on failure. Each node header appends to nodes,
// names, origins and keysSeen together, so back() of each belongs to the current section. A [bus]
// header appends nothing.
bool parseBusDescription(const QString& text, BusDescription& out, QString& error, const QString& sourceName)
{
    BusDescription result;
    std::vector<Origin> origins;
    std::vector<QSet<QString>> keysSeen; // per node section
    // Held lower-cased, so [Node1] after [node1] counts as a repeat.
    QSet<QString> sections;
    QSet<QString> busKeys;
    // In::Nothing lasts until the first header, and any key seen then is an error.
    enum class In { Nothing, Bus, Node } in = In::Nothing;
    QString section;
    int sectionLine = 0;

    // Formats the single error line and returns false, so each check can end with return
    // fail(...).
    auto fail = [&](int line, const QString& what) {
        error = QStringLiteral("%1, line %2: %3").arg(sourceName).arg(line).arg(what);
        return false;
    };
    // Checks that need the whole section: run when the section ends.
    auto closeNode = [&]() -> bool {
        // Runs before every new header and after the last line. Only node sections have
        // whole-section checks.
        if (in != In::Node)
            return true;
        const QSet<QString>& keys = keysSeen.back();
        for (const char* required : {"kind", "node"})
            if (!keys.contains(QLatin1String(required)))
                return fail(sectionLine, QStringLiteral("section [%1] has no \"%2\" key").arg(quoted(section), QLatin1String(required)));
        const TransmitterConfig& c = result.nodes.back();
        // Checked once all keys are in, so bounds left at their defaults are tested too. Equal
        // bounds fail.
        if (!(c.rangeStart < c.rangeEnd))
            return fail(sectionLine, QStringLiteral("section [%1]: range_end must be above range_start").arg(quoted(section)));
        // Compares only earlier nodes; i + 1 < size excludes the current one. A clash needs the
        // same ID and the same bitrate index, and any number of unconfigured nodes may share a
        // bitrate.
        for (size_t i = 0; i + 1 < result.nodes.size(); ++i) {
            const TransmitterConfig& o = result.nodes[i];
            if (o.nodeId == c.nodeId && o.bitrateIndex == c.bitrateIndex && c.nodeId != kUnconfiguredNode)
                return fail(sectionLine, QStringLiteral("section [%1]: node ID %2 at this bitrate is already taken by [%3] (line %4)")
                                             .arg(quoted(section))
                                             .arg(c.nodeId)
                                             .arg(origins[i].section)
                                             .arg(origins[i].line));
        }
        return true;
    };

    // Splits on LF only. A CR still left at a line end is removed by trimmed() below.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const int lineNo = i + 1;
        QString line = lines[i].trimmed();
        // Checked after trimming, so indented comment lines are skipped as well.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;

        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')))
                return fail(lineNo, QStringLiteral("section header \"%1\" lacks its closing \"]\"").arg(quoted(line)));
            // The previous section is checked before the new name replaces it, so its messages
            // still quote that section and its header line.
            if (!closeNode())
                return false;
            // Drops the brackets and trims, so "[ a ]" names section "a".
            section = line.mid(1, line.size() - 2).trimmed();
            sectionLine = lineNo;
            if (section.isEmpty())
                return fail(lineNo, QStringLiteral("empty section name"));
            if (sections.contains(section.toLower()))
                return fail(lineNo, QStringLiteral("section [%1] appears twice").arg(quoted(section)));
            sections.insert(section.toLower());
            // Only "bus", in any case, opens the bus section; every other name is a transmitter.
            if (section.compare(QLatin1String("bus"), Qt::CaseInsensitive) == 0) {
                in = In::Bus;
            } else {
                in = In::Node;
                result.nodes.emplace_back();
                result.names.push_back(section.toStdString());
                origins.push_back({section, lineNo});
                keysSeen.emplace_back();
            }
            continue;
        }

        // Splits at the first '=', so a value may itself contain '='.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            return fail(lineNo, QStringLiteral("expected \"key = value\" or \"[section]\", found \"%1\"").arg(quoted(line)));
        // Keys are lower-cased, so "Kind" and "kind" are the same key and count as a repeat.
        const QString key = line.left(eq).trimmed().toLower();
        QString value = line.mid(eq + 1).trimmed();
        // A trailing comment needs a blank before its mark, so "#" inside a value stays.
        static const QRegularExpression trailingComment(QStringLiteral("\\s+[#;].*$"));
        // For example, "12 ; old" becomes "12", while "ab#cd" stays whole.
        value.remove(trailingComment);
        if (key.isEmpty())
            return fail(lineNo, QStringLiteral("a value without a key"));
        auto bad = [&](const QString& why) {
            return fail(lineNo, QStringLiteral("key \"%1\": %2 (found \"%3\")").arg(quoted(key), why, quoted(value)));
        };

        if (in == In::Nothing)
            return fail(lineNo, QStringLiteral("key \"%1\" before the first section").arg(quoted(key)));

        // [bus] tracks its repeated keys in busKeys, apart from the node sections.
        if (in == In::Bus) {
            if (busKeys.contains(key))
                return fail(lineNo, QStringLiteral("key \"%1\" appears twice in [%2]").arg(quoted(key), quoted(section)));
            busKeys.insert(key);
            if (key == QLatin1String("deterministic")) {
                if (!parseBool(value, result.deterministic))
                    return bad(QStringLiteral("expected 0 or 1"));
            } else if (key == QLatin1String("bitrate")) {
                result.bitrateIndex = parseBitrate(value);
                if (result.bitrateIndex < 0)
                    return bad(QStringLiteral("not one of the eight bitrates (0..7 or 1M, 800k, 500k, 250k, 125k, 100k, 50k, 20k)"));
            } else {
                return fail(lineNo, QStringLiteral("unknown key \"%1\" in [%2]").arg(quoted(key), quoted(section)));
            }
            continue;
        }

        // keysSeen.back() is the current node's set because every node header pushed one.
        QSet<QString>& keys = keysSeen.back();
        if (keys.contains(key))
            return fail(lineNo, QStringLiteral("key \"%1\" appears twice in [%2]").arg(quoted(key), quoted(section)));
        keys.insert(key);
        TransmitterConfig& c = result.nodes.back();
        uint32_t u = 0;
        double d = 0;
        if (key == QLatin1String("kind")) {
            // Stores the canonical name, not the spelling given.
            c.kind = canonicalKind(value);
            if (c.kind.empty())
                return bad(QStringLiteral("unknown kind; known are NA1X, NA2X, NA1XV1, 5110, 5120, 5140, 5140/J1939, K-6X, RTX1, foreign"));
        } else if (key == QLatin1String("node")) {
            // "unconfigured" matches in any case. Otherwise the ID goes through parseUInt32, so
            // "0x7F" gives 127.
            if (value.compare(QLatin1String("unconfigured"), Qt::CaseInsensitive) == 0)
                c.nodeId = kUnconfiguredNode; // given one by LSS
            else if (!parseUInt32(value, u) || u < 1 || u > 127)
                return bad(QStringLiteral("node ID must be 1..127 or unconfigured"));
            else
                c.nodeId = int(u);
        } else if (key == QLatin1String("bitrate")) {
            c.bitrateIndex = parseBitrate(value);
            if (c.bitrateIndex < 0)
                return bad(QStringLiteral("not one of the eight bitrates (0..7 or 1M, 800k, 500k, 250k, 125k, 100k, 50k, 20k)"));
        } else if (key == QLatin1String("serial")) {
            if (!parseUInt32(value, c.serialNumber))
                return bad(QStringLiteral("expected a number 0..4294967295"));
        } else if (key == QLatin1String("product")) {
            if (!parseUInt32(value, c.productCode))
                return bad(QStringLiteral("expected a number 0..4294967295"));
        } else if (key == QLatin1String("version")) {
            static const QRegularExpression versionText(QStringLiteral("^\\d{2}\\.\\d{2}$"));
            if (!versionText.match(value).hasMatch())
                return bad(QStringLiteral("expected a version \"HH.LL\" such as 02.00"));
            c.version = value.toStdString();
        } else if (key == QLatin1String("range_start") || key == QLatin1String("range_end")) {
            // The two range keys share this branch, and the conditional picks which field gets the
            // number.
            if (!parseDouble(value, d))
                return bad(QStringLiteral("expected a number"));
            (key == QLatin1String("range_start") ? c.rangeStart : c.rangeEnd) = d;
        } else if (key == QLatin1String("unit")) {
            bool known = false;
            for (const char* unit : kUnits)
                if (value == QLatin1String(unit))
                    known = true;
            if (!known)
                return bad(QStringLiteral("unknown unit; known are Pa, bar, at, mmH2O, mHg, atm, psi, kg, N, t, kN"));
            c.unit = value.toStdString();
        } else if (key == QLatin1String("decimals")) {
            if (!parseUInt32(value, u) || u > 6)
                return bad(QStringLiteral("decimals must be 0..6"));
            c.decimals = int(u);
        } else if (key == QLatin1String("source")) {
            // Stored lower-cased, so "Ramp" is kept as "ramp".
            const QString s = value.toLower();
            if (s != QLatin1String("constant") && s != QLatin1String("ramp") && s != QLatin1String("wave"))
                return bad(QStringLiteral("expected constant, ramp or wave"));
            c.source = s.toStdString();
        } else if (key == QLatin1String("value")) {
            if (!parseDouble(value, c.sourceValue))
                return bad(QStringLiteral("expected a number"));
        } else if (key == QLatin1String("period")) {
            if (!parseDouble(value, d) || d <= 0)
                return bad(QStringLiteral("expected a number of seconds above 0"));
            c.sourcePeriodSeconds = d;
        } else if (key == QLatin1String("ostel")) {
            if (!parseBool(value, c.ostel))
                return bad(QStringLiteral("expected 0 or 1"));
        } else if (key == QLatin1String("noise")) {
            if (!parseUInt32(value, u) || u > 1000)
                return bad(QStringLiteral("expected a number of digits 0..1000"));
            c.noiseDigits = int(u);
        } else if (key == QLatin1String("nonlinearity")) {
            // Given in percent of the span and stored as a fraction: 2.5 becomes 0.025.
            if (!parseDouble(value, d) || d < 0 || d > 10)
                return bad(QStringLiteral("expected a percentage of the span 0..10"));
            c.nonlinearity = d / 100.0;
        } else if (key == QLatin1String("turnaround_us")) {
            // Any 32-bit value is accepted, zero included.
            if (!parseUInt32(value, u))
                return bad(QStringLiteral("expected a number of microseconds"));
            c.turnaroundMicros = u;
        } else if (key == QLatin1String("calibration_code") || key == QLatin1String("configuration_code")
                   || key == QLatin1String("memory_code") || key == QLatin1String("service_word")) {
            // Exactly four characters from 0x21 to 0x7E, so blanks, control characters and
            // non-ASCII are refused.
            if (value.size() != 4 || !std::all_of(value.begin(), value.end(), [](QChar ch) { return ch.unicode() >= 0x21 && ch.unicode() < 0x7F; }))
                return bad(QStringLiteral("expected four printable ASCII characters"));
            // service_word is the only key left in this branch, so it takes the last arm.
            std::string& target = key == QLatin1String("calibration_code")     ? c.calibrationCode
                                  : key == QLatin1String("configuration_code") ? c.configurationCode
                                  : key == QLatin1String("memory_code")        ? c.memoryCode
                                                                                : c.serviceModeWord;
            target = value.toStdString();
        } else {
            return fail(lineNo, QStringLiteral("unknown key \"%1\" in [%2]").arg(quoted(key), quoted(section)));
        }
    }
    // The last section has no following header, so its checks run here.
    if (!closeNode())
        return false;
    out = std::move(result);
    return true;
}

// Reads at most 4 MiB, and the path becomes the source name in parse errors.
bool loadBusDescription(const QString& path, BusDescription& out, QString& error)
{
    QByteArray bytes;
    QString reason;
    if (!readRegularFile(path, 4 * 1024 * 1024, &bytes, &reason)) {
        error = QStringLiteral("Cannot read the bus description \"%1\": %2").arg(path, reason);
        return false;
    }
    // Line ends as a text-mode read would give them.
    bytes.replace("\r\n", "\n");
    // Decodes the bytes as UTF-8.
    return parseBusDescription(QString::fromUtf8(bytes), out, error, path);
}

} // namespace ksim
