#pragma once

#include <QString>
#include <QByteArray>
#include <QStringList>

#include <optional>

// Settings-format file with the semantics of the Windows profile functions, which
// users' existing files rely on: section and key names case-insensitive, a value is
// the raw text after "=" (trimmed; "15,123" stays one value), file order kept, a new
// key appended to its section, a new section appended to the file, and every write
// on disk at once (through SaveFile, so a failed write keeps the old file). Used for the
// settings file and the calibration backups.
class IniFile {
public:
    explicit IniFile(const QString& path);

    const QString& path() const { return m_path; }

    bool hasKey(const QString& section, const QString& key) const;
    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    // Absent key: the default. A value that is not a decimal (or 0x/$ hexadecimal) integer: throws eKestrel.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

    // Writes go to disk at once; a failed write throws eKestrel and leaves the file as it was.
    void WriteString(const QString& section, const QString& key, const QString& value);
    // Several keys of one section in one write: all of them reach the file, or none.
    void WriteStrings(const QString& section, const QList<QPair<QString, QString>>& values);
    void WriteInteger(const QString& section, const QString& key, int value);

    QStringList Sections() const;
    QStringList Keys(const QString& section) const; // in file order
    // Key/value pairs of a section in file order.
    QList<QPair<QString, QString>> SectionValues(const QString& section) const;

private:
    void load() const;
    void save() const;
    void setValue(const QString& section, const QString& key, const QString& value);

    QString m_path;
    mutable QStringList m_lines;
    mutable std::optional<QByteArray> m_bytes; // the file m_lines were parsed from
};
