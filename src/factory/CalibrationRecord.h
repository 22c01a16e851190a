#pragma once

#include <QByteArray>
#include <QString>

class CalibrationBackup;

// What the one-page record of a calibration shows. The transmitter lines come from the
// transmitter whose backup file holds the record; everything else from the record itself. A
// value the record does not hold (files of the older program, records of calibrations that were
// not completed) stays empty and prints as a dash.
struct CalibrationRecord {
    QString kind; // display name, "N-A1"
    bool headNumber = false; // the identity is a head number (N-A1, N-A1 V1), else a serial number
    QString identity;
    QString range; // in the transmitter's unit: "0.000 .. 16.000 bar"
    QString backupFile; // the backup file's name
    int number = 0; // the record's section

    QString date, nextDate, node, firmware;
    bool integerRegisters = true; // ZS/FS, else KA/KB
    QString oldZero, oldSpan, newZero, newSpan;
    QString ref1, ref2, refZero; // bar
    QString target1, target2, targetZero;
    QString fv1, fv2, fvZeroNew;
    QString fv2Expected, fv2New; // the reading after the span step and what it had to show
    bool completed = false; // the record has its new values: the calibration was completed

    // The record's keys as they stand in the file; the transmitter lines are left to the caller.
    static CalibrationRecord FromBackup(const CalibrationBackup& backup, int number, bool integerRegisters);
};

// A field value's deviation from the wanted one in % of span (50000 digits): sign, three
// decimals in the operator's number format ("+0.300"). Empty when either text is no number.
QString DeviationText(const QString& fieldValue, const QString& wanted);
// A tolerance in digits in % of span, as a number and with three decimals in the operator's
// number format ("0.054").
double TolerancePercent(double digits);
QString ToleranceText(double digits);
// The deviation of a field value from the wanted one, in % of the span.
double DeviationPercent(qint64 fieldValue, qint64 wanted);

// The record as a one-page PDF in the current language, made in memory.
QByteArray CalibrationRecordPdf(const CalibrationRecord& record);

// Where the record of backup `number` goes: beside the backup file, "<backup name>_<number>.pdf".
QString CalibrationRecordPath(const QString& backupPath, int number);

// Writes the record through the program's one save routine (a failed write, a full disk included,
// leaves the old file whole); false with the reason in `error`.
bool WriteRecordFile(const QString& path, const QByteArray& bytes, QString& error);
