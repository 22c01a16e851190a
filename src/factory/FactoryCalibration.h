#pragma once

#include "factory/CalibrationBackup.h"
#include "factory/CalibrationRecord.h"
#include "factory/CalibrationSteps.h"
#include "common/UserPrompt.h"
#include "transmitter/CANopenDMU.h"

#include <QDate>
#include <QStringList>
#include <functional>
#include <memory>

// The operator's prompt, counting the error boxes shown through it: the closing writes and a
// command's exit code tell failures by them.
class ErrorCountingPrompt : public UserPrompt {
public:
    explicit ErrorCountingPrompt(UserPrompt& inner) : m_inner(inner) {}
    Answer show(Kind kind, Buttons buttons, const QString& text) override
    {
        if (kind == Kind::Error)
            ++errors;
        return m_inner.show(kind, buttons, text);
    }
    void processPendingMessages() override { m_inner.processPendingMessages(); }
    int errors = 0;

private:
    UserPrompt& m_inner;
};

// The laboratory procedure without its window: what the factory calibration dialog
// and `kestrel-cli calibrate` do at each step. Point 1 at the range start, point 2
// at the range end, point 1 again for the zero, then the closing step. Cancel puts
// the initial values back once step 1 has read them.
class FactoryCalibration {
public:
    FactoryCalibration(tCANopenDMU& dmu, UserPrompt& prompt);

    // Reads the manufacturing date and the identity that names the backup file (the head number
    // on N-A1 / N-A1 V1, the serial number on the others) from the node, builds the nameplate and
    // opens the backup file in `dataDirectory`. False after its error box: a failed read, a head
    // number without a printable character, or a serial number that is not the identification's
    // (another node than the one connected); a type that cannot be calibrated throws as
    // ReadManufacturingDate does.
    bool Open(const QString& dataDirectory);
    const QStringList& NameplateLines() const { return m_nameplate; }
    bool integerRegisters() const;
    // The backup file of N-A1 and N-A1 V1 is named by the head number, the others' by the
    // serial number that the identification reads.
    static bool NamedBySerialNumber(DmuType type) { return !HasIseElectronics(type); }
    // Types that store a next calibration date show the calibration cycle.
    bool hasCalibrationCycle() const;

    // The reference typed for a step, in the locale's number format; error box and
    // false for a text that is not a number.
    bool ParseReference(const QString& text, double& value);
    // The reference edit's text for a step: range start (or end) in the unit, with the
    // unit's display decimals.
    QString ReferenceProposal(bool rangeEnd, quint8 unitIndex);

    // Step 1: read the initial values, add a backup record, measure point 1. Refused (error
    // box, nothing written) when the range was not read at connect, the node's identity (read
    // now) is not the backup file's, or the record cannot be written.
    bool ConfirmPoint1(double reference, quint8 unitIndex);
    bool ConfirmSpan(double reference, quint8 unitIndex);
    bool ConfirmZero(double reference, quint8 unitIndex);
    // Closing step: neutral user adjustment, calibration dates, completed backup record (with
    // the measured values for its record). False after a box when a closing write failed (the
    // record then stays incomplete; Complete may be called again) or the record was not written.
    bool Complete(const QDate& nextCalibration);
    // What the closing step shows and `kestrel-cli calibrate` prints: the registers before
    // (the initial values) and after, the deviations found at both points and the two as-left
    // readings with their tolerance, in % of span.
    QStringList ResultLines() const;

    // Cancel: true when the caller may close. Before step 1 read the initial values
    // nothing is sent; afterwards they are written back and the node is reset.
    bool Cancel();

    // Backups of this transmitter.
    int BackupCount() const { return m_backup ? m_backup->RecordCount() : 0; }
    QString BackupDate(int number) const { return m_backup ? m_backup->RecordDate(number) : QString(); }
    QList<int> BackupNumbers() const { return m_backup ? m_backup->RecordNumbers() : QList<int>(); }
    int HighestBackup() const { return m_backup ? m_backup->HighestNumber() : 0; }
    // A record that was started but never completed (a cancelled or failed calibration).
    bool BackupIncomplete(int number) const { return m_backup && m_backup->Incomplete(number, integerRegisters()); }
    // Writes the values from before calibration `number` back and applies them. Refused with a
    // box, nothing sent, when a value of the record does not check out or the node's identity
    // (read now) is not the file's. A failed write gets the box its step would show; both writes
    // and the apply still run.
    enum class Restore { Refused, Failed, Restored };
    Restore RestoreBackup(int number);
    QString BackupPath() const { return m_backup ? m_backup->path() : QString(); }

    // The record of backup `number` as its PDF shows it.
    CalibrationRecord Record(int number) const;
    // Makes the record PDF of backup `number` (at `path`, by default beside the backup file)
    // and answers its path; empty after an error box.
    QString WriteRecord(int number, const QString& path = QString());

    // Next calibration: `from` plus whole calendar months, the day clamped to the month.
    static QDateTime NextCalibration(const QDateTime& from, int months);

    CalibrationLink link;
    CalibrationState state;
    bool Modified = false;
    int BackupNumber = 0;
    // The values from before the procedure: read by the first step 1 that got past reading them.
    // A repeated step 1 reads (and backs up) the registers again and starts from what it read
    // (the steps write their starting values before they measure), but Cancel writes these back.
    qint32 InitialZS = 0, InitialFS = 0;
    float InitialKA = 0.0f, InitialKB = 0.0f;

private:
    // The identity that names the backup file, read from the node now; false after its box.
    bool readIdentity(QString& identity);
    // Reads the identity again: false after a box when it is not the one the file was opened for.
    bool sameTransmitter();
    // Runs a write of the backup file; false after the error box with the system's reason.
    bool writeBackup(const std::function<void()>& write);

    QStringList m_nameplate;
    QString m_identity;
    QString m_range; // in the transmitter's unit
    std::unique_ptr<CalibrationBackup> m_backup;
};
