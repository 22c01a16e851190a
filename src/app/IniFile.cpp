#include "app/IniFile.h"

#include "common/KestrelError.h"
#include "common/ReadFile.h"
#include "common/SaveFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <limits>

namespace {

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// "[name]" gives name; false when the line is no section header.
bool sectionHeader(const QString& line, QString* name)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return false;
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    *name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
    return true;
}

bool isComment(const QString& line)
{
    const QString t = line.trimmed();
    return t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#'));
}

// Splits "key = value" into its trimmed parts; false for lines that hold no key.
bool keyLine(const QString& line, QString* key, QString* value)
{
    if (isComment(line))
        return false;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return false;
    *key = line.left(eq).trimmed();
    if (key->isEmpty())
        return false;
    if (value)
        *value = line.mid(eq + 1).trimmed();
    return true;
}

// Lines [begin, end) of the first section of that name; begin is the header line.
struct SectionRange {
    qsizetype header = -1;
    qsizetype end = -1;
    bool found() const { return header >= 0; }
};

// Names are compared without surrounding blanks, as the file holds them.
SectionRange findSection(const QStringList& lines, const QString& sectionName)
{
    SectionRange r;
    QString name;
    const QString section = sectionName.trimmed();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!sectionHeader(lines[i], &name))
            continue;
        if (r.found()) {
            r.end = i;
            return r;
        }
        if (sameName(name, section))
            r.header = i;
    }
    if (r.found())
        r.end = lines.size();
    return r;
}

qsizetype findKey(const QStringList& lines, const SectionRange& r, const QString& keyName)
{
    QString k;
    const QString key = keyName.trimmed();
    for (qsizetype i = r.header + 1; i < r.end; ++i) {
        if (keyLine(lines[i], &k, nullptr) && sameName(k, key))
            return i;
    }
    return -1;
}

// Old files come from Windows in the ANSI code page; new ones are UTF-8.
QString decode(const QByteArray& bytes)
{
    QByteArray data = bytes;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(data);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(data);
}

// A settings line is short; a file with a line longer than this is refused at its first
// kilobytes instead of being read for minutes.
constexpr qsizetype kMaxLineBytes = 64 * 1024;

// The largest settings or backup file read: far beyond any real one (a backup grows by some
// hundred bytes per calibration), small enough that a wrong file is refused at once.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

// The file's bytes checked: refused (eKestrel) when they cannot be a settings file written as
// the old program's ANSI text or as UTF-8: UTF-16 (a byte-order mark or NUL bytes) or an
// over-long line.
void checkText(const QByteArray& bytes, const QString& path)
{
    if (bytes.contains('\0') || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        throw eKestrel(QStringLiteral("Cannot read %1: it is no UTF-8 or ANSI text (UTF-16?)").arg(path));
    qsizetype lineLength = 0;
    for (const char c : bytes) {
        lineLength = (c == '\n' || c == '\r') ? 0 : lineLength + 1;
        if (lineLength > kMaxLineBytes)
            throw eKestrel(QStringLiteral("Cannot read %1: a line is longer than %2 bytes").arg(path).arg(kMaxLineBytes));
    }
}

bool parseInteger(const QString& raw, int* result)
{
    QString s = raw;
    bool negative = false;
    if (s.startsWith(QLatin1Char('-')) || s.startsWith(QLatin1Char('+'))) {
        negative = s.startsWith(QLatin1Char('-'));
        s.remove(0, 1);
    }
    int base = 10;
    if (s.startsWith(QLatin1Char('$'))) {
        base = 16;
        s.remove(0, 1);
    } else if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        s.remove(0, 2);
    }
    if (s.isEmpty())
        return false;
    for (QChar c : s) {
        const char ch = c.unicode() < 128 ? c.toLatin1() : 'x';
        const bool digit = ch >= '0' && ch <= '9';
        const bool hexLetter = (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
        if (!(digit || (base == 16 && hexLetter)))
            return false;
    }
    bool ok = false;
    const qulonglong magnitude = s.toULongLong(&ok, base);
    if (!ok)
        return false;
    if (base == 16) {
        // Hexadecimal covers the full 32 bits, as "$FFFFFFFF" = -1 in the old files.
        if (magnitude > 0xFFFFFFFFull)
            return false;
        const qint32 v = qint32(quint32(magnitude));
        if (negative && v == std::numeric_limits<qint32>::min())
            return false;
        *result = negative ? -v : v;
        return true;
    }
    if (magnitude > 0x80000000ull)
        return false;
    const qlonglong v = negative ? -qlonglong(magnitude) : qlonglong(magnitude);
    if (v > std::numeric_limits<int>::max())
        return false;
    *result = int(v);
    return true;
}

void checkName(const QString& what, const QString& name, const QString& path)
{
    const QString t = name.trimmed();
    // A key line starting like a comment or a section header would not read back as that key.
    const bool looksLikeOtherLine = what == QLatin1String("key")
        && (t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')) || t.startsWith(QLatin1Char('[')));
    if (t.isEmpty() || name.contains(QLatin1Char('\n')) || name.contains(QLatin1Char('\r'))
        || name.contains(QLatin1Char('=')) || name.contains(QLatin1Char(']')) || looksLikeOtherLine)
        throw eKestrel(QStringLiteral("Invalid %1 name \"%2\" for %3").arg(what, name, path));
}

} // namespace

IniFile::IniFile(const QString& path)
    : m_path(path)
{
}

void IniFile::load() const
{
    if (!QFileInfo::exists(m_path)) {
        m_lines.clear();
        m_bytes.reset();
        return;
    }
    QByteArray bytes;
    QString reason;
    if (!readRegularFile(m_path, kMaxFileBytes, &bytes, &reason)) {
        m_bytes.reset();
        throw eKestrel(QStringLiteral("Cannot read %1: %2").arg(m_path, reason));
    }
    // Read at every use, as another program may have changed it; parsed again only when its
    // bytes changed, so a reader asking for many keys parses it once.
    if (m_bytes && *m_bytes == bytes)
        return;
    m_lines.clear();
    m_bytes.reset();
    checkText(bytes, m_path);
    QString text = decode(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    m_lines = text.split(QLatin1Char('\n'));
    // The final line end yields an empty last element, which is no line.
    if (!m_lines.isEmpty() && m_lines.last().isEmpty())
        m_lines.removeLast();
    m_bytes = std::move(bytes);
}

void IniFile::save() const
{
    QByteArray bytes;
    for (const QString& line : m_lines) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    QString reason;
    if (!saveFile(m_path, bytes, &reason))
        throw eKestrel(QStringLiteral("Cannot write %1: %2").arg(m_path, reason));
}

bool IniFile::hasKey(const QString& section, const QString& key) const
{
    load();
    const SectionRange r = findSection(m_lines, section);
    return r.found() && findKey(m_lines, r, key) >= 0;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    load();
    const SectionRange r = findSection(m_lines, section);
    if (!r.found())
        return defaultValue;
    const qsizetype i = findKey(m_lines, r, key);
    if (i < 0)
        return defaultValue;
    QString k, value;
    keyLine(m_lines[i], &k, &value);
    // The profile functions hand out a value in matching quotes without them.
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
        && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const
{
    const QString value = ReadString(section, key, QString());
    // "Key=" counts as absent, as it did for the old program.
    if (value.isEmpty())
        return defaultValue;
    int result = 0;
    if (!parseInteger(value, &result))
        throw eKestrel(QStringLiteral("\"%1\" is not a valid integer value (%2, [%3] %4)")
                           .arg(value, m_path, section, key));
    return result;
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    WriteStrings(section, {{key, value}});
}

void IniFile::WriteStrings(const QString& sectionName, const QList<QPair<QString, QString>>& values)
{
    checkName(QStringLiteral("section"), sectionName, m_path);
    for (const auto& [key, value] : values) {
        checkName(QStringLiteral("key"), key, m_path);
        if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
            throw eKestrel(QStringLiteral("A value of [%1] %2 for %3 must be one line")
                               .arg(sectionName.trimmed(), key.trimmed(), m_path));
    }
    load();
    m_bytes.reset(); // the lines no longer are the file's, whether the save goes through or not
    for (const auto& [key, value] : values)
        setValue(sectionName.trimmed(), key.trimmed(), value);
    save();
}

void IniFile::setValue(const QString& section, const QString& key, const QString& value)
{
    const SectionRange r = findSection(m_lines, section);
    if (!r.found()) {
        m_lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        m_lines.append(key + QLatin1Char('=') + value);
    } else if (const qsizetype i = findKey(m_lines, r, key); i >= 0) {
        QString existing;
        keyLine(m_lines[i], &existing, nullptr);
        m_lines[i] = existing + QLatin1Char('=') + value;
    } else {
        // After the section's last non-blank line, so a blank separator line stays in place.
        qsizetype at = r.end;
        while (at > r.header + 1 && m_lines[at - 1].trimmed().isEmpty())
            --at;
        m_lines.insert(at, key + QLatin1Char('=') + value);
    }
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

QStringList IniFile::Sections() const
{
    load();
    QStringList result;
    QString name;
    for (const QString& line : std::as_const(m_lines)) {
        if (sectionHeader(line, &name) && !result.contains(name, Qt::CaseInsensitive))
            result.append(name);
    }
    return result;
}

QStringList IniFile::Keys(const QString& section) const
{
    QStringList result;
    for (const auto& pair : SectionValues(section))
        result.append(pair.first);
    return result;
}

QList<QPair<QString, QString>> IniFile::SectionValues(const QString& section) const
{
    load();
    QList<QPair<QString, QString>> result;
    const SectionRange r = findSection(m_lines, section);
    if (!r.found())
        return result;
    QString key, value;
    for (qsizetype i = r.header + 1; i < r.end; ++i) {
        // A repeated key reads as its first occurrence, as every lookup does.
        if (keyLine(m_lines[i], &key, &value)
            && std::none_of(result.cbegin(), result.cend(), [&](const auto& p) { return sameName(p.first, key); }))
            result.append({key, value});
    }
    return result;
}
