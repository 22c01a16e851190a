#pragma once

#include "factory/CalibrationSteps.h"

#include "app/IniFile.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// What a completed backup record holds besides the new values; the older program wrote none of it.
struct BackupCompletion {
    QDate nextCalibration;
    int node = 0;
    QString firmware;
};

// One transmitter's backup file: one section per started calibration ("1", "2", ...)
// with the values before it, completed with the values after it. Records are only
// ever added or completed, never deleted.
class CalibrationBackup {
public:
    // The values a restore writes; a missing or unreadable key gives the default.
    struct Values {
        qint32 zs = 20000, fs = 20000;
        float ka = 4000.0f, kb = 15.0f;
    };

    explicit CalibrationBackup(const QString& path) : m_file(path) {}

    // identity + " " + manufacturing date + ".ini", with characters that are not safe in
    // a file name (path separators, control characters, "..") replaced by "_".
    static QString FileName(const QString& identity, const QString& manufacturingDate);
    // The date text of a record: short date, a blank and the long time (no time zone;
    // no time at exactly midnight).
    static QString DateText(const QDateTime& when);
    // KA and KB as written: general format, up to 15 significant digits, the locale's separator.
    static QString CoefficientText(float value);
    // Accepts "," and "." as separator, so a file written under another locale reads the same.
    static bool ParseCoefficient(const QString& text, float& value);

    const QString& path() const { return m_file.path(); }
    int RecordCount() const;
    // The numbers of the records present (sections named by a positive decimal number), ascending;
    // a file edited by hand may have gaps.
    QList<int> RecordNumbers() const;
    int HighestNumber() const;
    // Starts record N = highest number + 1 with the date and the initial values; answers N. Both
    // this and CompleteBackupRecord hold the file's lock (a QLockFile beside it) over their read
    // and write, so calibrations of one transmitter in several processes neither share a number
    // nor lose each other's keys; each writes a record's keys at once or throws eKestrel with the
    // reason (a lock not had within kLockWaitMs included), the file as it was.
    int AddBackupRecord(const CalibrationState& state, bool integerRegisters, const QDateTime& when);
    static constexpr int kLockWaitMs = 10000;
    // The new values, then the measured ones (references in bar, field values as found, the
    // zero reading after correction) and `extra`, for the calibration record.
    void CompleteBackupRecord(int number, const CalibrationState& state, bool integerRegisters,
                              const BackupCompletion& extra = {});
    // "Date" of record `number`, "----" when it has none.
    QString RecordDate(int number) const;
    // The values from before calibration `number`, each checked before anything may be sent: the
    // key present, its whole text a number (ZS/FS: a decimal integer; KA/KB: a decimal with
    // either separator), within its register. False with `problem` naming record and key.
    bool CheckedOldValues(int number, DmuType type, Values& values, QString& problem) const;
    // The record was started but never completed (cancelled, failed, closed early).
    bool Incomplete(int number, bool integerRegisters) const;
    // The raw text of a key of record `number`; empty when the record lacks it.
    QString Value(int number, const QString& key) const;

private:
    template <typename Write>
    auto locked(Write&& write);
    int addRecord(const CalibrationState& state, bool integerRegisters, const QDateTime& when);

    IniFile m_file;
};
