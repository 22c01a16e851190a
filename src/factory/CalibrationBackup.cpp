/*
 * Keeps one transmitter's calibration backup in an INI file, with one section per calibration
 * named by a positive decimal number. A calibration first calls AddBackupRecord, which picks the
 * next number and writes the date and the old register or coefficient values. It later calls
 * CompleteBackupRecord with that number, which adds the new values and the measured readings. Both
 * writes run inside locked, so other processes wait on a lock file beside the INI. Readers
 * (RecordNumbers, Value, CheckedOldValues, Incomplete) take no lock and see the file as it stands,
 * while the static helpers fix how file names, dates and coefficients are written and parsed.
 */
#include "factory/CalibrationBackup.h"

#include "common/KestrelError.h"
#include "common/NumberFormat.h"
#include "common/TimeFormat.h"

#include <QDir>
#include <QLocale>
#include <QLockFile>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

QString CalibrationBackup::FileName(const QString& identity, const QString& manufacturingDate)
{
    QString name = identity + QLatin1Char(' ') + manufacturingDate;
    for (QChar& c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QLatin1Char('/') || c == QLatin1Char('\\')
            || c == QLatin1Char(':') || c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('"')
            || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('|'))
            c = QLatin1Char('_');
    }
    // Runs of dots are broken up so no ".." remains: "...." becomes "__" and "..." becomes "_.".
    while (name.contains(QLatin1String("..")))
        name.replace(QLatin1String(".."), QLatin1String("_"));
    return name + QStringLiteral(".ini");
}

QString CalibrationBackup::DateText(const QDateTime& when)
{
    // The default QLocale follows the operator's settings, so the same moment may be written
    // differently on another machine; a time of exactly 00:00 is left out, leaving only the date.
    const QLocale locale;
    QString text = shortDateWithFullYear(locale, when.date());
    if (when.time() != QTime(0, 0))
        text += QLatin1Char(' ') + longTimeWithoutZone(locale, when.time());
    return text;
}

QString CalibrationBackup::CoefficientText(float value) { return generalNumber(double(value)); }

bool CalibrationBackup::ParseCoefficient(const QString& text, float& value)
{
    // A comma becomes a point before parsing with the C locale, so "1,5" and "1.5" both give 1.5;
    // empty or partly numeric text such as "1.5x" returns false and leaves value untouched.
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok)
        return false;
    value = float(v);
    return true;
}

int CalibrationBackup::RecordCount() const { return int(RecordNumbers().size()); }

QList<int> CalibrationBackup::RecordNumbers() const
{
    // Only sections whose trimmed name is 1 to 9 digits without a leading zero count, so "0",
    // "007", "-1" and "Info" are skipped, and the largest possible number, 999999999, still fits
    // an int.
    static const QRegularExpression number(QStringLiteral("^[1-9][0-9]{0,8}$"));
    QList<int> numbers;
    for (const QString& section : m_file.Sections())
        if (number.match(section.trimmed()).hasMatch())
            numbers.append(section.trimmed().toInt());
    // Sorting and then dropping adjacent duplicates yields each number once; sections " 3" and "3"
    // give a single 3, so callers can rely on contains and last.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

int CalibrationBackup::HighestNumber() const
{
    const QList<int> numbers = RecordNumbers();
    // With no records this is 0, so the first record added is numbered 1.
    return numbers.isEmpty() ? 0 : numbers.last();
}

template <typename Write>
auto CalibrationBackup::locked(Write&& write)
{
    // The lock file sits beside the backup, e.g. "X.ini.lock". QLockFile releases it when lock
    // goes out of scope, whether write returns or throws.
    const QString lockPath = m_file.path() + QStringLiteral(".lock");
    QLockFile lock(lockPath);
    // tryLock waits up to kLockWaitMs. A lock held elsewhere ends in LockFailedError and gets the
    // second message with that holder's process and host; any other error means the lock file
    // itself could not be created.
    if (!lock.tryLock(kLockWaitMs)) {
        if (lock.error() != QLockFile::LockFailedError)
            throw eKestrel(QStringLiteral("Die Sperre %1 konnte nicht angelegt werden (%2).")
                               .arg(QDir::toNativeSeparators(lockPath))
                               .arg(lock.error() == QLockFile::PermissionError ? QStringLiteral("keine Berechtigung")
                                                                                : QStringLiteral("Schreibfehler")));
        qint64 pid = 0;
        QString host, application;
        lock.getLockInfo(&pid, &host, &application);
        throw eKestrel(QStringLiteral("Die Sicherungsdatei ist seit %1 s gesperrt (%2, Prozess %3 auf %4); bitte "
                                      "später erneut versuchen.")
                           .arg(kLockWaitMs / 1000)
                           .arg(QDir::toNativeSeparators(lockPath))
                           .arg(pid)
                           .arg(host));
    }
    // The result of write is passed through, which is how AddBackupRecord receives the new number.
    return write();
}

int CalibrationBackup::AddBackupRecord(const CalibrationState& s, bool integerRegisters, const QDateTime& when)
{
    return locked([&] { return addRecord(s, integerRegisters, when); });
}

int CalibrationBackup::addRecord(const CalibrationState& s, bool integerRegisters, const QDateTime& when)
{
    // One above the highest: a gap left by a hand edit is never filled, so no record is overwritten.
    const int n = HighestNumber() + 1;
    // One write per record: a record without its old values would restore the defaults.
    QList<QPair<QString, QString>> values{{QStringLiteral("Date"), DateText(when)}};
    // Only the pair of the calibration group is written, ZS/FS as integers or KA/KB through
    // CoefficientText; CheckedOldValues later reads exactly these keys back.
    if (integerRegisters) {
        values.append({QStringLiteral("OldZS"), QString::number(s.OrigZS)});
        values.append({QStringLiteral("OldFS"), QString::number(s.OrigFS)});
    } else {
        values.append({QStringLiteral("OldKA"), CoefficientText(s.OrigKA)});
        values.append({QStringLiteral("OldKB"), CoefficientText(s.OrigKB)});
    }
    // All keys of section n go in one WriteStrings call. With records 1, 2 and 5 present, n is 6
    // and sections 3 and 4 stay absent.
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
    // Optional values are left empty and then skipped, so the file holds no blank keys: an invalid
    // nextCalibration drops NextDate, node 0 drops Node and an empty firmware drops Firmware.
    // References go through generalNumber, targets and field values are written as integers.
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
        {"FV2Expected", QString::number(s.FV2Expected)},
        {"FV2New", QString::number(s.FV2New)},
        {"RefZero", generalNumber(s.RefZero)},
        {"TargetZero", QString::number(s.TargetZero)},
        {"FVZeroNew", QString::number(s.FVZeroNew)},
    };
    for (const auto& [key, value] : measured)
        if (!value.isEmpty())
            values.append({QLatin1String(key), value});
    // The values are built before the lock is taken. Inside it, the record must still exist, else
    // eKestrel is thrown before anything is written, so completing never creates a section under
    // an unknown number.
    locked([&] {
        if (!RecordNumbers().contains(number))
            throw eKestrel(QStringLiteral("Der Datensatz [%1] fehlt in der Sicherungsdatei.").arg(number));
        m_file.WriteStrings(QString::number(number), values);
    });
}

QString CalibrationBackup::Value(int number, const QString& key) const
{
    // The text is trimmed, and an absent key or record gives an empty string.
    return m_file.ReadString(QString::number(number), key, QString()).trimmed();
}

QString CalibrationBackup::RecordDate(int number) const
{
    // Unlike Value, the text is not trimmed, and "----" stands in only when the key is absent.
    return m_file.ReadString(QString::number(number), QStringLiteral("Date"), QStringLiteral("----"));
}

bool CalibrationBackup::CheckedOldValues(int number, DmuType type, Values& v, QString& problem) const
{
    const QString section = QString::number(number);
    // A missing record is reported before any key is read.
    if (!RecordNumbers().contains(number)) {
        problem = QStringLiteral("Die Sicherung [%1] gibt es nicht.").arg(number);
        return false;
    }
    auto refuse = [&](const char* key, const QString& text, const QString& why) {
        problem = QStringLiteral("Die Sicherung [%1] ist unbrauchbar: %2=\"%3\" %4.")
                      .arg(section, QLatin1String(key), text, why);
        return false;
    };
    auto missing = [&](const char* key) {
        problem = QStringLiteral("Die Sicherung [%1] ist unbrauchbar: %2 fehlt.").arg(section, QLatin1String(key));
        return false;
    };
    // The pattern allows at most ten digits and a sign, so toLongLong cannot overflow and the
    // range check sees the true value; "1e3", "20000.0" and an empty text are refused as no
    // integer.
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]{1,10}$"));
    auto registerValue = [&](const char* key, qint32& out) {
        const QString text = m_file.ReadString(section, QLatin1String(key), QString()).trimmed();
        if (!m_file.hasKey(section, QLatin1String(key)))
            return missing(key);
        if (!integer.match(text).hasMatch())
            return refuse(key, text, QStringLiteral("ist keine ganze Zahl"));
        const qint64 value = text.toLongLong();
        // "70000" passes the pattern but lies outside 0..65535 for an unsigned family and is
        // refused, as is "-1".
        if (!RegisterValueFits(type, value))
            return refuse(key, text, QStringLiteral("liegt außerhalb des Registers (%1)").arg(RegisterRangeText(type)));
        out = qint32(value);
        return true;
    };
    auto coefficient = [&](const char* key, bool span, float& out) {
        const QString text = m_file.ReadString(section, QLatin1String(key), QString()).trimmed();
        if (!m_file.hasKey(section, QLatin1String(key)))
            return missing(key);
        // Read as a double, either separator: 1e39 would become an infinite single.
        QString t = text;
        t.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double value = QLocale::c().toDouble(t, &ok);
        if (!ok || !std::isfinite(value))
            return refuse(key, text, QStringLiteral("ist keine Zahl"));
        // The value is checked both as read and after rounding to float. For KB, 1e-50 is above 0
        // as a double but becomes 0.0f, which the span range refuses.
        if (!CoefficientFits(span, value) || !CoefficientFits(span, double(float(value))))
            return refuse(key, text,
                          QStringLiteral("liegt außerhalb des Koeffizienten (%1)").arg(CoefficientRangeText(span)));
        out = float(value);
        return true;
    };
    // The && stops at the first failing key, so problem names that key; zs or ka may already be
    // set in v when the second key fails.
    if (calibrationGroupOf(type) == CalibrationGroup::IntegerRegisters)
        return registerValue("OldZS", v.zs) && registerValue("OldFS", v.fs);
    return coefficient("OldKA", false, v.ka) && coefficient("OldKB", true, v.kb);
}

bool CalibrationBackup::Incomplete(int number, bool integerRegisters) const
{
    const QString section = QString::number(number);
    // A missing key of either pair counts as incomplete, so a record holding NewZS without NewFS
    // still reads as not completed.
    return !m_file.hasKey(section, QLatin1String(integerRegisters ? "NewZS" : "NewKA"))
           || !m_file.hasKey(section, QLatin1String(integerRegisters ? "NewFS" : "NewKB"));
}
