// The settings-format file: any file content, then one write. The write either is refused
// (the file stays byte for byte) or reads back, and every other key keeps its value.
//
// Input: section NUL key NUL value NUL file content.

#include "FuzzSupport.h"

#include "app/IniFile.h"
#include "common/KestrelError.h"

#include <QFile>
#include <map>

namespace {

using Snapshot = std::map<QString, std::map<QString, QString>>; // case-folded names

Snapshot snapshot(const IniFile& ini)
{
    Snapshot s;
    for (const QString& section : ini.Sections())
        for (const auto& [key, value] : ini.SectionValues(section))
            s[section.toCaseFolded()][key.toCaseFolded()] = value;
    return s;
}

// What a read hands back for a written value: trimmed, without one pair of enclosing quotes.
QString asRead(const QString& written)
{
    QString v = written.trimmed();
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    const QString section = QString::fromUtf8(in.until('\0'));
    const QString key = QString::fromUtf8(in.until('\0'));
    const QString value = QString::fromUtf8(in.until('\0'));
    const QByteArray content = in.rest();

    const QString path = fuzz::scratchDir() + QStringLiteral("/settings.ini");
    writeFile(path, content);
    IniFile ini(path);
    const Snapshot before = snapshot(ini);
    // Every read of a number gives a number or the error, never anything else.
    for (const auto& [s, keys] : before)
        for (const auto& [k, v] : keys) {
            try {
                ini.ReadInteger(s, k, 0);
            } catch (const eKestrel&) {
            }
        }

    try {
        ini.WriteString(section, key, value);
    } catch (const eKestrel&) {
        FUZZ_CHECK(readFile(path) == content, "a refused write changed the file");
        return 0;
    }
    FUZZ_CHECK(ini.hasKey(section, key), "a written key is not there");
    FUZZ_CHECK(ini.ReadString(section, key, QStringLiteral("\x01")) == asRead(value), "a written value does not read back");

    Snapshot after = snapshot(ini);
    const QString s = section.trimmed().toCaseFolded(), k = key.trimmed().toCaseFolded();
    FUZZ_CHECK(after.count(s) && after[s].count(k), "a written key is missing from its section");
    after[s].erase(k);
    if (after[s].empty() && !before.count(s))
        after.erase(s);
    Snapshot expected = before;
    if (expected.count(s))
        expected[s].erase(k);
    FUZZ_CHECK(after == expected, "a write changed another key");
    return 0;
}
