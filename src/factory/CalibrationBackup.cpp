#include "factory/CalibrationBackup.h"

#include "common/NumberFormat.h"
#include "common/TimeFormat.h"

#include <QLocale>

QString CalibrationBackup::FileName(const QString& identity, const QString& manufacturingDate)
{
    QString name = identity + QLatin1Char(' ') + manufacturingDate;
    for (QChar& c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QLatin1Char('/') || c == QLatin1Char('\\')
            || c == QLatin1Char(':') || c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('"')
            || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('|'))
            c = QLatin1Char('_');
    }
    while (name.contains(QLatin1String("..")))
        name.replace(QLatin1String(".."), QLatin1String("_"));
    return name + QStringLiteral(".ini");
}

QString CalibrationBackup::DateText(const QDateTime& when)
{
    const QLocale locale;
    QString text = shortDateWithFullYear(locale, when.date());
    if (when.time() != QTime(0, 0))
        text += QLatin1Char(' ') + longTimeWithoutZone(locale, when.time());
    return text;
}

QString CalibrationBackup::CoefficientText(float value) { return generalNumber(double(value)); }

bool CalibrationBackup::ParseCoefficient(const QString& text, float& value)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok)
        return false;
    value = float(v);
    return true;
}

int CalibrationBackup::RecordCount() const { return int(m_file.Sections().size()); }

int CalibrationBackup::AddBackupRecord(const CalibrationState& s, bool integerRegisters, const QDateTime& when)
{
    const int n = RecordCount() + 1;
    // One write per record: a record without its old values would restore the defaults.
    QList<QPair<QString, QString>> values{{QStringLiteral("Date"), DateText(when)}};
    if (integerRegisters) {
        values.append({QStringLiteral("OldZS"), QString::number(s.OrigZS)});
        values.append({QStringLiteral("OldFS"), QString::number(s.OrigFS)});
    } else {
        values.append({QStringLiteral("OldKA"), CoefficientText(s.OrigKA)});
        values.append({QStringLiteral("OldKB"), CoefficientText(s.OrigKB)});
    }
    m_file.WriteStrings(QString::number(n), values);
    return n;
}

void CalibrationBackup::CompleteBackupRecord(int number, const CalibrationState& s, bool integerRegisters,
                                             const BackupCompletion& extra)
{
    // One write, so a record is completed whole or not at all. The measured values come after
    // the older program's keys, which stay as they were.
    QList<QPair<QString, QString>> values;
    if (integerRegisters) {
        values.append({QStringLiteral("NewZS"), QString::number(s.NewZS)});
        values.append({QStringLiteral("NewFS"), QString::number(s.NewFS)});
    } else {
        values.append({QStringLiteral("NewKA"), CoefficientText(s.NewKA)});
        values.append({QStringLiteral("NewKB"), CoefficientText(s.NewKB)});
    }
    const std::pair<const char*, QString> measured[] = {
        {"NextDate",
         extra.nextCalibration.isValid() ? shortDateWithFullYear(QLocale(), extra.nextCalibration) : QString()},
        {"Node", extra.node > 0 ? QString::number(extra.node) : QString()},
        {"Firmware", extra.firmware},
        {"Ref1", generalNumber(s.Ref1)},
        {"Target1", QString::number(s.Target1)},
        {"FV1", QString::number(s.FV1)},
        {"Ref2", generalNumber(s.Ref2)},
        {"Target2", QString::number(s.Target2)},
        {"FV2", QString::number(s.FV2)},
        {"RefZero", generalNumber(s.RefZero)},
        {"TargetZero", QString::number(s.TargetZero)},
        {"FVZeroNew", QString::number(s.FVZeroNew)},
    };
    for (const auto& [key, value] : measured)
        if (!value.isEmpty())
            values.append({QLatin1String(key), value});
    m_file.WriteStrings(QString::number(number), values);
}

QString CalibrationBackup::Value(int number, const QString& key) const
{
    return m_file.ReadString(QString::number(number), key, QString()).trimmed();
}

QString CalibrationBackup::RecordDate(int number) const
{
    return m_file.ReadString(QString::number(number), QStringLiteral("Date"), QStringLiteral("----"));
}

CalibrationBackup::Values CalibrationBackup::OldValues(int number) const
{
    Values v;
    const QString section = QString::number(number);
    auto integer = [&](const char* key, qint32& out) {
        bool ok = false;
        const qint32 value = m_file.ReadString(section, QLatin1String(key), QString()).trimmed().toInt(&ok);
        if (ok)
            out = value;
    };
    auto coefficient = [&](const char* key, float& out) {
        float value = 0.0f;
        if (ParseCoefficient(m_file.ReadString(section, QLatin1String(key), QString()), value))
            out = value;
    };
    integer("OldZS", v.zs);
    integer("OldFS", v.fs);
    coefficient("OldKA", v.ka);
    coefficient("OldKB", v.kb);
    return v;
}
