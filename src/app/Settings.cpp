/*
 * Reads and writes the program's settings file section by section, through a fresh IniFile on each
 * call. Readers start from the struct defaults, so a missing key keeps its default. readMain and
 * readAccess then reject values the program cannot use by throwing eKestrel with the file path
 * appended, while readSearchOneByOne falls back to false instead. The second half turns a QLocale
 * into a Windows-style language identifier using two lookup tables, and maps that identifier, or a
 * stored language, to one of the two text languages.
 */
#include "app/Settings.h"

#include "app/IniFile.h"
#include "app/Pathes.h"
#include "common/KestrelError.h"

#include <QLocale>

#include <algorithm>

namespace Settings {

namespace {

const QString kDevice = QStringLiteral("Device_Settings");
const QString kGlobal = QStringLiteral("Global");
const QString kPcan = QStringLiteral("PCAN_Settings");
const QString kDriver = QStringLiteral("Driver");
const QString kAccess = QStringLiteral("Access");

// Last_Bitrate must be an index from 0 to kBitrateCount - 1, that is 0 to 7.
constexpr int kBitrateCount = 8;

[[noreturn]] void corrupt(const QString& what)
{
    // Every corruption message names the file, e.g. "[Global] Timeout 0 is no time (<settings
    // path>)".
    throw eKestrel(QStringLiteral("%1 (%2)").arg(what, filePath()));
}

// Four characters that go to the transmitter as one 32-bit word. The value itself is
// never part of a message.
QString accessCode(const IniFile& ini, const QString& key, const QString& defaultValue)
{
    const QString value = ini.ReadString(kAccess, key, defaultValue);
    // Exactly four characters from 0x21 to 0x7E: a space, a control character or anything beyond
    // ASCII fails; a missing key yields the default, which passes.
    const bool ok = value.size() == 4
        && std::all_of(value.cbegin(), value.cend(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7F; });
    if (!ok)
        corrupt(QStringLiteral("[Access] %1 must be four printable ASCII characters").arg(key));
    return value;
}

struct LanguageEntry {
    QLocale::Language language;
    quint16 primary;
};

// Windows primary language identifiers of the languages a system is likely to run in.
constexpr LanguageEntry kPrimaryIds[] = {
    {QLocale::Arabic, 0x01},     {QLocale::Bulgarian, 0x02},  {QLocale::Catalan, 0x03},
    {QLocale::Chinese, 0x04},    {QLocale::Czech, 0x05},      {QLocale::Danish, 0x06},
    {QLocale::German, 0x07},     {QLocale::Greek, 0x08},      {QLocale::English, 0x09},
    {QLocale::Spanish, 0x0A},    {QLocale::Finnish, 0x0B},    {QLocale::French, 0x0C},
    {QLocale::Hebrew, 0x0D},     {QLocale::Hungarian, 0x0E},  {QLocale::Icelandic, 0x0F},
    {QLocale::Italian, 0x10},    {QLocale::Japanese, 0x11},   {QLocale::Korean, 0x12},
    {QLocale::Dutch, 0x13},      {QLocale::NorwegianBokmal, 0x14}, {QLocale::Polish, 0x15},
    {QLocale::Portuguese, 0x16}, {QLocale::Romanian, 0x18},   {QLocale::Russian, 0x19},
    {QLocale::Croatian, 0x1A},   {QLocale::Slovak, 0x1B},     {QLocale::Albanian, 0x1C},
    {QLocale::Swedish, 0x1D},    {QLocale::Thai, 0x1E},       {QLocale::Turkish, 0x1F},
    {QLocale::Ukrainian, 0x22},  {QLocale::Slovenian, 0x24},  {QLocale::Estonian, 0x25},
    {QLocale::Latvian, 0x26},    {QLocale::Lithuanian, 0x27},
};

struct SublanguageEntry {
    QLocale::Language language;
    QLocale::Territory territory;
    quint16 sublanguage;
};

constexpr SublanguageEntry kSublanguages[] = {
    {QLocale::German, QLocale::Switzerland, 2},   {QLocale::German, QLocale::Austria, 3},
    {QLocale::German, QLocale::Luxembourg, 4},    {QLocale::German, QLocale::Liechtenstein, 5},
    {QLocale::English, QLocale::UnitedKingdom, 2}, {QLocale::English, QLocale::Australia, 3},
    {QLocale::English, QLocale::Canada, 4},       {QLocale::English, QLocale::NewZealand, 5},
    {QLocale::English, QLocale::Ireland, 6},      {QLocale::French, QLocale::Belgium, 2},
    {QLocale::French, QLocale::Canada, 3},        {QLocale::French, QLocale::Switzerland, 4},
    {QLocale::French, QLocale::Luxembourg, 5},    {QLocale::Italian, QLocale::Switzerland, 2},
    {QLocale::Dutch, QLocale::Belgium, 2},        {QLocale::Spanish, QLocale::Mexico, 2},
    {QLocale::Spanish, QLocale::Spain, 3},        {QLocale::Portuguese, QLocale::Portugal, 2},
};

} // namespace

MainSettings MainSettings::corruptFallback()
{
    // Bitrate and node match the defaults; the timeout is 100 instead of 500, and the language is
    // fixed at English instead of -1, so resolveLanguage keeps it rather than asking the system.
    MainSettings s;
    s.lastBitrate = 3;
    s.lastNodeId = 1;
    s.timeout = 100;
    s.language = 1;
    return s;
}

AccessSettings AccessSettings::defaults()
{
    // The built-in codes used for any [Access] key that is missing.
    return {QStringLiteral("KCAL"), QStringLiteral("KCFG"), QStringLiteral("KMEM"), QStringLiteral("SRVC")};
}

quint32 PcanSettings::ioPort() const
{
    const QString t = ioAddress.trimmed();
    // At most eight hex digits, so the value always fits 32 bits before the range check;
    // surrounding blanks are ignored, so " 0378 " gives 0x378 (888).
    const bool ok = !t.isEmpty() && t.size() <= 8 && std::all_of(t.cbegin(), t.cend(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
            || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
    if (!ok)
        throw eKestrel(QStringLiteral("[PCAN_Settings] I_O_Address \"%1\" is no hexadecimal port").arg(ioAddress));
    const quint32 port = t.toUInt(nullptr, 16);
    // The driver takes a 16-bit port; a larger one would be cut to another port.
    if (port > 0xFFFF)
        throw eKestrel(QStringLiteral("[PCAN_Settings] I_O_Address \"%1\" is above FFFF").arg(ioAddress));
    return port;
}

QString filePath()
{
    return tPathes::instance().SettingsFilePath();
}

MainSettings readMain()
{
    const IniFile ini(filePath());
    MainSettings s;
    s.lastBitrate = ini.ReadInteger(kDevice, QStringLiteral("Last_Bitrate"), s.lastBitrate);
    s.lastNodeId = ini.ReadInteger(kDevice, QStringLiteral("Last_NodeID"), s.lastNodeId);
    s.timeout = ini.ReadInteger(kGlobal, QStringLiteral("Timeout"), s.timeout);
    s.language = ini.ReadInteger(kGlobal, QStringLiteral("Language"), s.language);
    s.dkdLabor = ini.ReadBool(kGlobal, QStringLiteral("DKDLabor"), s.dkdLabor);
    s.bootloader = ini.ReadBool(kGlobal, QStringLiteral("Bootloader"), s.bootloader);
    s.kundenSW = ini.ReadBool(kGlobal, QStringLiteral("KundenSW"), s.kundenSW);
    s.expert = ini.ReadBool(kGlobal, QStringLiteral("Expert"), s.expert);

    // Values the window could not apply count as a corrupt file, like a number that is none.
    if (s.lastBitrate < 0 || s.lastBitrate >= kBitrateCount)
        corrupt(QStringLiteral("[Device_Settings] Last_Bitrate %1 is no bitrate index").arg(s.lastBitrate));
    // Node IDs run from 1 to 127; the language is not checked here, because resolveLanguage maps
    // any value it does not know.
    if (s.lastNodeId < 1 || s.lastNodeId > 127)
        corrupt(QStringLiteral("[Device_Settings] Last_NodeID %1 is no node ID").arg(s.lastNodeId));
    // Only a lower bound is checked: any positive timeout is accepted.
    if (s.timeout < 1)
        corrupt(QStringLiteral("[Global] Timeout %1 is no time").arg(s.timeout));
    return s;
}

PcanSettings readPcan()
{
    const IniFile ini(filePath());
    PcanSettings s;
    s.hardware = ini.ReadInteger(kPcan, QStringLiteral("Hardware"), s.hardware);
    s.ioAddress = ini.ReadString(kPcan, QStringLiteral("I_O_Address"), s.ioAddress);
    // No check here; ioPort() checks the address when the port is actually needed.
    s.irq = ini.ReadInteger(kPcan, QStringLiteral("IRQ"), s.irq);
    return s;
}

SearchSettings readSearch()
{
    const IniFile ini(filePath());
    SearchSettings s;
    s.startSearch = ini.ReadInteger(kGlobal, QStringLiteral("StartSearch"), s.startSearch);
    s.endSearch = ini.ReadInteger(kGlobal, QStringLiteral("EndSearch"), s.endSearch);
    s.timeoutSearch = ini.ReadInteger(kGlobal, QStringLiteral("TimeoutSearch"), s.timeoutSearch);
    return s;
}

bool readSearchOneByOne()
{
    try {
        // Any non-zero value switches it on (SearchOneByOne=2 counts too); a corrupt file quietly
        // means false instead of throwing.
        return IniFile(filePath()).ReadInteger(kGlobal, QStringLiteral("SearchOneByOne"), 0) != 0;
    } catch (const eKestrel&) {
        return false;
    }
}

AccessSettings readAccess()
{
    const IniFile ini(filePath());
    const AccessSettings d = AccessSettings::defaults();
    AccessSettings s;
    // Each code is checked on its own and the first bad one throws, so no partly read set reaches
    // the caller.
    s.calibration = accessCode(ini, QStringLiteral("CalibrationCode"), d.calibration);
    s.configuration = accessCode(ini, QStringLiteral("ConfigurationCode"), d.configuration);
    s.memory = accessCode(ini, QStringLiteral("MemoryCode"), d.memory);
    s.serviceMode = accessCode(ini, QStringLiteral("ServiceModeWord"), d.serviceMode);
    return s;
}

QList<QPair<QString, QString>> readDriverSection()
{
    return IniFile(filePath()).SectionValues(kDriver);
}

void writeLastBitrate(int index)
{
    IniFile(filePath()).WriteInteger(kDevice, QStringLiteral("Last_Bitrate"), index);
}

void writeLastNodeId(int id)
{
    IniFile(filePath()).WriteInteger(kDevice, QStringLiteral("Last_NodeID"), id);
}

void writeLanguage(int language)
{
    IniFile(filePath()).WriteInteger(kGlobal, QStringLiteral("Language"), language);
}

void writePcan(const PcanSettings& pcan)
{
    // One IniFile serves all three PCAN keys; the address is stored as text without checking it.
    IniFile ini(filePath());
    ini.WriteInteger(kPcan, QStringLiteral("Hardware"), pcan.hardware);
    ini.WriteString(kPcan, QStringLiteral("I_O_Address"), pcan.ioAddress);
    ini.WriteInteger(kPcan, QStringLiteral("IRQ"), pcan.irq);
}

void writeDriverValue(const QString& key, const QString& value)
{
    IniFile(filePath()).WriteString(kDriver, key, value);
}

int languageForSystemId(quint16 languageId)
{
    // 0x0407 and 0x0C07 (Austria) both mask to 7 and give German; 0x0409 masks to 9 and 0 masks to
    // 0, and both give English.
    return (languageId & 0x2FF) == 7 ? 0 : 1;
}

quint16 languageIdForLocale(const QLocale& locale)
{
    // The C locale has no table entry and is treated as 0x0409.
    if (locale.language() == QLocale::C)
        return 0x0409;
    quint16 primary = 0;
    for (const LanguageEntry& e : kPrimaryIds) {
        if (e.language == locale.language())
            primary = e.primary;
    }
    if (primary == 0)
        return 0; // LANG_NEUTRAL: resolves to English
    // Territories without an entry keep sublanguage 1: German/Germany gives 1 << 10 | 0x07 =
    // 0x0407, and French/Canada gives 3 << 10 | 0x0C = 0x0C0C.
    quint16 sublanguage = 1;
    for (const SublanguageEntry& e : kSublanguages) {
        if (e.language == locale.language() && e.territory == locale.territory())
            sublanguage = e.sublanguage;
    }
    return quint16(sublanguage << 10 | primary);
}

quint16 systemLanguageId()
{
    // Depends only on the system locale: a German/Austria system gives 0x0C07.
    return languageIdForLocale(QLocale::system());
}

int resolveLanguage(int stored, quint16 systemLanguageId)
{
    // Only 0 and 1 have texts; anything else would leave every caption empty.
    if (stored == 0 || stored == 1)
        return stored;
    // For example, stored -1 with system 0x0407 gives 0, and stored 5 with system 0x0409 gives 1.
    return languageForSystemId(systemLanguageId);
}

} // namespace Settings
