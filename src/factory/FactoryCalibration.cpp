/*
 * Runs one factory calibration of the connected transmitter, from opening to completion, cancel or
 * restore, on top of the measurement steps of CalibrationSteps. Open must succeed first: it reads
 * the manufacturing date and the identity (serial or head number), fills the nameplate and range
 * text and chooses the backup file. ConfirmPoint1 reads the calibration registers, keeps the first
 * ones read as the Initial values and adds a backup record before any write; ConfirmSpan and
 * ConfirmZero then run their steps on the same state. Complete closes the record, Cancel writes
 * the Initial values back, and RestoreBackup writes the values of an earlier record once its
 * checks pass.
 */
#include "factory/FactoryCalibration.h"

#include "app/ResourceHandler.h"
#include "common/KestrelError.h"
#include "common/NumberFormat.h"
#include "common/UserPrompt.h"
#include "factory/UserAdjustmentReset.h"
#include "tools/CalibrationDates.h"
#include "transmitter/CANopenDMU.h"

#include <QDir>

#include <algorithm>
#include <cmath>

// The link holds references, so the transmitter and the prompt must outlive this object.
FactoryCalibration::FactoryCalibration(tCANopenDMU& dmu, UserPrompt& prompt) : link{dmu, prompt} {}

bool FactoryCalibration::integerRegisters() const
{
    return calibrationGroupOf(link.dmu.Type) == CalibrationGroup::IntegerRegisters;
}

// Only the integer-register group has a calibration cycle; for coefficient types Complete passes a
// null next date into the record.
bool FactoryCalibration::hasCalibrationCycle() const { return integerRegisters(); }

// Gives the serial number as decimal text for types named by it, otherwise the head number as
// read; false after an error box when the read fails or the head number has no printable,
// non-blank character.
bool FactoryCalibration::readIdentity(QString& identity)
{
    tCANopenDMU& dmu = link.dmu;
    quint32 status = 0;
    if (NamedBySerialNumber(dmu.Type)) {
        // From the node itself: the identification's copy may belong to the node before a change
        // of node ID or type.
        quint32 serial = 0;
        // A nonzero transfer result means the read failed; `identity` is then left unchanged.
        if (dmu.ReadSerialNumber(serial, status) != 0) {
            link.prompt.error(
                QStringLiteral("@Fehler beim Lesen der Seriennummer! Ohne sie gibt es keine Sicherungsdatei."));
            return false;
        }
        identity = QString::number(serial);
        return true;
    }
    if (dmu.ReadHeadNumber(identity, status) != 0) {
        link.prompt.error(QStringLiteral("@Fehler beim Lesen der Kopfnummer!"));
        return false;
    }
    // Zero bytes, blanks or control characters name no transmitter: their file names would be the
    // same for every such head.
    const bool printable = std::any_of(identity.cbegin(), identity.cend(),
                                       [](QChar c) { return c.isPrint() && !c.isSpace(); });
    if (!printable) {
        link.prompt.error(QStringLiteral("@Fehler beim Lesen der Kopfnummer! Sie enthält kein druckbares Zeichen; "
                                         "ohne sie gibt es keine Sicherungsdatei."));
        return false;
    }
    return true;
}

// Compares a fresh read of the identity with the one Open stored, so a transmitter swapped on the
// same node is caught before anything is written from the file.
bool FactoryCalibration::sameTransmitter()
{
    QString identity;
    if (!readIdentity(identity))
        return false;
    if (identity == m_identity)
        return true;
    link.prompt.error(QStringLiteral("@Der Transmitter an Knoten %1 ist nicht der der Sicherungsdatei (%2 %3 statt "
                                     "%4)! Es wird nichts gesendet; bitte neu verbinden.")
                          .arg(link.dmu.NodeID)
                          .arg(NamedBySerialNumber(link.dmu.Type) ? QStringLiteral("Seriennummer")
                                                                  : QStringLiteral("Kopfnummer"),
                               identity, m_identity));
    return false;
}

bool FactoryCalibration::Open(const QString& dataDirectory)
{
    tCANopenDMU& dmu = link.dmu;
    // Types not named by serial number are named by head number, both here and in the backup file
    // name.
    const bool namedByHead = !NamedBySerialNumber(dmu.Type);
    QString date;
    quint32 status = 0;
    // Every failure before the nameplate is rebuilt returns early, so a failed Open leaves the
    // nameplate, identity and backup of an earlier Open in place.
    if (dmu.ReadManufacturingDate(date, status) != 0) {
        link.prompt.error(QStringLiteral("@Fehler beim Lesen des Herstelldatums!"));
        return false;
    }
    QString identity;
    if (!readIdentity(identity))
        return false;
    // The identification's range and unit belong to the transmitter it read: a node whose serial
    // number differs is another one (the node ID was changed beside the connection).
    if (!namedByHead && !dmu.Unread(tCANopenDMU::ReadOfSerialNumber) && QString::number(dmu.SerialNumber) != identity) {
        link.prompt.error(QStringLiteral("@Der Transmitter an Knoten %1 (Seriennummer %2) ist nicht der verbundene "
                                         "(Seriennummer %3)! Bitte neu verbinden.")
                              .arg(dmu.NodeID)
                              .arg(identity)
                              .arg(dmu.SerialNumber));
        return false;
    }
    m_nameplate.clear();
    m_nameplate << (namedByHead ? QStringLiteral("Kopfnummer: ") : QStringLiteral("Seriennummer: ")) + identity;
    const quint8 unit = dmu.UnitIndex;
    const int d = dmu.DisplayDecimals(unit);
    m_identity = identity;
    // With the range unread, m_range stays empty and the nameplate shows dashes; Record then
    // carries an empty range.
    if (dmu.Unread(tCANopenDMU::ReadOfRange)) {
        m_range.clear();
        m_nameplate << tr_id(Text::PressureRangeLine) + QStringLiteral("----");
    } else {
        // The range in the connected unit with that unit's display decimals, followed by a second
        // line in bar.
        m_range = fixedNumber(tCANopenDMU::FromBar(unit, dmu.RangeStartBar), d) + QStringLiteral(" .. ")
            + fixedNumber(tCANopenDMU::FromBar(unit, dmu.RangeEndBar), d) + QLatin1Char(' ') + dmu.UnitName;
        m_nameplate << tr_id(Text::PressureRangeLine) + m_range;
        const int b = dmu.DisplayDecimals(1);
        m_nameplate << tr_id(Text::PressureRangeLine) + fixedNumber(dmu.RangeStartBar, b) + QStringLiteral(" .. ")
                           + fixedNumber(dmu.RangeEndBar, b) + QStringLiteral(" bar");
    }
    m_nameplate << QStringLiteral("Herstelldatum: ") + date;
    // A new Open replaces the backup object; the file lies in dataDirectory and is named from
    // identity and manufacturing date.
    m_backup = std::make_unique<CalibrationBackup>(
        QDir(dataDirectory).filePath(CalibrationBackup::FileName(identity, date)));
    return true;
}

// On text that does not parse, `value` stays unchanged and the box quotes the text as typed.
bool FactoryCalibration::ParseReference(const QString& text, double& value)
{
    const std::optional<double> typed = parseTypedNumber(text);
    if (!typed) {
        link.prompt.error(QStringLiteral("\"%1\" ist kein gültiger Referenzdruck. Bitte eine Zahl eingeben!").arg(text));
        return false;
    }
    value = *typed;
    return true;
}

// The range start or end converted from bar into the chosen unit, with as many decimals as that
// unit is displayed with.
QString FactoryCalibration::ReferenceProposal(bool rangeEnd, quint8 unitIndex)
{
    tCANopenDMU& dmu = link.dmu;
    return fixedNumber(tCANopenDMU::FromBar(unitIndex, rangeEnd ? dmu.RangeEndBar : dmu.RangeStartBar),
                       dmu.DisplayDecimals(unitIndex));
}

bool FactoryCalibration::ConfirmPoint1(double reference, quint8 unitIndex)
{
    tCANopenDMU& dmu = link.dmu;
    // The targets and the reset of the user adjustment are computed from the range.
    if (dmu.Unread(tCANopenDMU::ReadOfRange)) {
        link.prompt.error(QStringLiteral("@Fehler beim Lesen des Messbereichs!"));
        return false;
    }
    // The transmitter on the bus now must be the one whose file the record goes to.
    if (!sameTransmitter())
        return false;
    bool read = false;
    // Only eRange (an answer that is not a byte, or a value outside the register) is caught here
    // and shown with its message.
    try {
        read = integerRegisters() ? ReadZeroRegister(dmu, state.OrigZS) && ReadSpanRegister(dmu, state.OrigFS)
                                  : ReadCoefficientKA(dmu, state.OrigKA) && ReadCoefficientKB(dmu, state.OrigKB);
    } catch (const eRange& e) {
        link.prompt.error(QStringLiteral("@Fehler beim Lesen der Kalibrierregister! ") + e.message());
        return false;
    }
    if (!read) {
        link.prompt.error(QStringLiteral("@Fehler beim Lesen der Kalibrierregister!"));
        return false;
    }
    // Once Modified is set, later confirmations keep the first values, so Cancel and ResultLines
    // refer to the registers found before any calibration write, while state.Orig* is read again
    // for each step to compute from.
    if (!Modified) {
        InitialZS = state.OrigZS;
        InitialFS = state.OrigFS;
        InitialKA = state.OrigKA;
        InitialKB = state.OrigKB;
    }
    // No calibration without its record: nothing has been written to the transmitter yet.
    if (m_backup && !writeBackup([&] {
            // BackupNumber names the record that Complete later finishes and that its error box
            // cites.
            BackupNumber = m_backup->AddBackupRecord(state, integerRegisters(), QDateTime::currentDateTime());
        }))
        return false;
    // Set before the step runs, so a MeasurePoint1 that fails after writing still leaves Cancel
    // something to write back.
    Modified = true;
    return MeasurePoint1(link, state, reference, unitIndex);
}

bool FactoryCalibration::ConfirmSpan(double reference, quint8 unitIndex)
{
    return CorrectSpan(link, state, reference, unitIndex);
}

bool FactoryCalibration::ConfirmZero(double reference, quint8 unitIndex)
{
    return CorrectZero(link, state, reference, unitIndex);
}

bool FactoryCalibration::Complete(const QDate& nextCalibration)
{
    // Counts the error boxes of both closing writes; both run even when the first one fails.
    ErrorCountingPrompt counted(link.prompt);
    ResetUserAdjustment(link.dmu, counted);
    WriteCalibrationDates(link.dmu, counted, QDate::currentDate(), nextCalibration);
    // A record is complete only when the calibration is: with a closing write failed it stays
    // open (and is listed as such), and Close may be tried again.
    if (counted.errors > 0) {
        link.prompt.error(QStringLiteral("@Der Abschluss der Kalibrierung ist fehlgeschlagen (%1 Fehler); die "
                                         "Sicherung [%2] bleibt unvollständig. Bitte die Verbindung prüfen und "
                                         "erneut schließen, oder abbrechen.")
                              .arg(counted.errors)
                              .arg(BackupNumber));
        return false;
    }
    if (!m_backup)
        return true;
    // Types without a calibration cycle store no next date, so their record names none.
    return writeBackup([&] {
        // The record gets the new register values from the state, the next date (or a null date),
        // the node ID and the version.
        m_backup->CompleteBackupRecord(
            BackupNumber, state, integerRegisters(),
            {hasCalibrationCycle() ? nextCalibration : QDate(), link.dmu.NodeID, link.dmu.Version});
    });
}

QStringList FactoryCalibration::ResultLines() const
{
    const CalibrationState& s = state;
    QStringList lines;
    // Shows the Initial values, not state.Orig*, so after a repeated point 1 the left side is
    // still what was found before the first write.
    if (integerRegisters()) {
        lines << QStringLiteral("ZS %1 -> %2").arg(InitialZS).arg(s.NewZS)
              << QStringLiteral("FS %1 -> %2").arg(InitialFS).arg(s.NewFS);
    } else {
        lines << QStringLiteral("KA %1 -> %2")
                     .arg(CalibrationBackup::CoefficientText(InitialKA), CalibrationBackup::CoefficientText(s.NewKA))
              << QStringLiteral("KB %1 -> %2")
                     .arg(CalibrationBackup::CoefficientText(InitialKB), CalibrationBackup::CoefficientText(s.NewKB));
    }
    lines << localText("Abweichung in % der Spanne (Fieldvalue / Soll):",
                     "Deviation in % of span (field value / wanted):");
    auto point = [&](const char* german, const char* english, qint64 fieldValue, qint64 wanted) {
        // A negative field width pads the label to 18 characters on the left-aligned side, so the
        // numbers line up in a column.
        lines << QStringLiteral("  %1 %2 / %3  %4 %")
                     .arg(localText(german, english), -18)
                     .arg(fieldValue)
                     .arg(wanted)
                     .arg(DeviationText(QString::number(fieldValue), QString::number(wanted)));
    };
    point("unten vorgefunden", "lower as found", s.FV1, s.Target1);
    point("oben vorgefunden", "upper as found", s.FV2, s.Target2);
    // The reading after the span write carries the offset the zero step then removes: its wanted
    // value includes it.
    point("oben hinterlassen", "upper as left", s.FV2New, s.FV2Expected);
    // TargetZero is a 32-bit value and may lie outside 0..65535, unlike the targets of points 1
    // and 2.
    point("Null korrigiert", "zero corrected", s.FVZeroNew, s.TargetZero);
    const AsLeftTolerance tolerance = AsLeftToleranceOf(link.dmu.Type);
    lines << localText("Hinterlassen in der Toleranz: oben ±%1 %, unten ±%2 %",
                     "As left within tolerance: upper ±%1 %, lower ±%2 %")
                 .arg(ToleranceText(tolerance.upper), ToleranceText(tolerance.lower));
    return lines;
}

// Starts from the backup record when there is one, then always takes type name, head-number flag,
// identity and range from this session.
CalibrationRecord FactoryCalibration::Record(int number) const
{
    CalibrationRecord r;
    if (m_backup)
        r = CalibrationRecord::FromBackup(*m_backup, number, integerRegisters());
    r.kind = DmuDisplayName(link.dmu.Type);
    r.headNumber = HasIseElectronics(link.dmu.Type);
    r.identity = m_identity;
    r.range = m_range;
    return r;
}

// An empty result means no record file was written: either there is no backup, or the write failed
// after an error box; an empty recordPath derives the path from the backup file and the record
// number.
QString FactoryCalibration::WriteRecord(int number, const QString& recordPath)
{
    if (!m_backup)
        return QString();
    const QString path = recordPath.isEmpty() ? CalibrationRecordPath(m_backup->path(), number) : recordPath;
    QString error;
    if (!WriteRecordFile(path, CalibrationRecordPdf(Record(number)), error)) {
        link.prompt.error(localText("@Das Kalibrierprotokoll konnte nicht geschrieben werden: %1 (%2)",
                                  "@The calibration record could not be written: %1 (%2)")
                              .arg(QDir::toNativeSeparators(path), error));
        return QString();
    }
    return path;
}

// Turns any eKestrel thrown by the backup action into an error box and false; other exceptions
// pass through.
bool FactoryCalibration::writeBackup(const std::function<void()>& write)
{
    try {
        write();
        return true;
    } catch (const eKestrel& e) {
        link.prompt.error(QStringLiteral("@Fehler beim Schreiben der Sicherungsdatei! ") + e.message());
        return false;
    }
}

bool FactoryCalibration::Cancel()
{
    // Nothing has been written before the first ConfirmPoint1, so there is nothing to undo.
    if (!Modified)
        return true;
    tCANopenDMU& dmu = link.dmu;
    link.prompt.information(QStringLiteral("@Die ursprünglichen Einstellungen werden ins Gerät zurückgeschrieben und "
                                           "anschl. ein Reset durchgeführt!"));
    const bool written = integerRegisters() ? WriteZeroRegister(dmu, InitialZS) && WriteSpanRegister(dmu, InitialFS)
                                            : WriteCoefficientKA(dmu, InitialKA) && WriteCoefficientKB(dmu, InitialKB);
    // A failed register write returns false before any reset, so the registers are not applied
    // then.
    if (!written) {
        link.prompt.error(QStringLiteral("Fehler beim Wiederherstellen der ursprünglichen Parameter!"));
        return false;
    }
    // Types with ISE electronics get their own reset and wait before the node reset: with the
    // default cancelWaitMs of 300 that is 600 ms of waiting against 300 ms for the others. Reset
    // failures show a box but do not change the result.
    if (HasIseElectronics(dmu.Type)) {
        quint32 value = 0, status = 0;
        if (dmu.ISEReset(value, status) != 0)
            link.prompt.error(QStringLiteral("@Fehler beim ISE-Reset! "));
        WaitAfterReset(link, link.cancelWaitMs);
    }
    if (dmu.NMTResetNode() != 0)
        link.prompt.error(QStringLiteral("@Fehler beim Reset! "));
    WaitAfterReset(link, link.cancelWaitMs);
    return true;
}

// Refused means nothing was sent (no backup, values failing their check, or another transmitter);
// Failed means a write or the apply failed.
FactoryCalibration::Restore FactoryCalibration::RestoreBackup(int number)
{
    if (!m_backup)
        return Restore::Refused;
    tCANopenDMU& dmu = link.dmu;
    // Every value is checked before anything is sent: a made-up value would overwrite a
    // calibrated transmitter.
    CalibrationBackup::Values v;
    QString problem;
    if (!m_backup->CheckedOldValues(number, dmu.Type, v, problem)) {
        link.prompt.error(QStringLiteral("@") + problem + QStringLiteral(" Es wird nichts ins Gerät geschrieben."));
        return Restore::Refused;
    }
    if (!sameTransmitter())
        return Restore::Refused;
    // Both writes are made whatever the first one's result; a failure is reported, not hidden.
    bool allWritten = true;
    // Each write runs whatever the previous result was; an eRange from it adds its message to the
    // box, and allWritten keeps whether every write succeeded.
    auto attempt = [&](auto&& write, const QString& error) {
        QString detail;
        bool ok = false;
        try {
            ok = write();
        } catch (const eRange& e) {
            detail = QLatin1Char(' ') + e.message();
        }
        if (!ok)
            link.prompt.error(error + detail);
        allWritten = allWritten && ok;
    };
    const QString zsError = QStringLiteral("@Fehler beim Programmieren des ZS-Registers");
    const QString fsError = QStringLiteral("@Fehler beim Programmieren des FS-Registers");
    if (integerRegisters()) {
        attempt([&] { return WriteZeroRegister(dmu, v.zs); }, zsError);
        attempt([&] { return WriteSpanRegister(dmu, v.fs); }, fsError);
    } else {
        // The coefficient writes use the ZS and FS texts for their boxes.
        attempt([&] { return WriteCoefficientKA(dmu, v.ka); }, zsError);
        attempt([&] { return WriteCoefficientKB(dmu, v.kb); }, fsError);
    }
    // ApplyRegisters is evaluated before allWritten, so the registers are applied even when one of
    // the writes failed.
    return ApplyRegisters(link) && allWritten ? Restore::Restored : Restore::Failed;
}

// The time of day is kept unchanged; only the date moves by the given number of months.
QDateTime FactoryCalibration::NextCalibration(const QDateTime& from, int months)
{
    // QDate::addMonths clamps the day to the target month's length.
    return QDateTime(from.date().addMonths(months), from.time());
}
