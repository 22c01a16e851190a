#include "factory/FactoryCalibration.h"

#include "app/ResourceHandler.h"
#include "common/KestrelError.h"
#include "common/NumberFormat.h"
#include "common/UserPrompt.h"
#include "factory/UserAdjustmentReset.h"
#include "tools/CalibrationDates.h"
#include "transmitter/CANopenDMU.h"

#include <QDir>

#include <cmath>

FactoryCalibration::FactoryCalibration(tCANopenDMU& dmu, UserPrompt& prompt) : link{dmu, prompt} {}

bool FactoryCalibration::integerRegisters() const
{
    return calibrationGroupOf(link.dmu.Type) == CalibrationGroup::IntegerRegisters;
}

bool FactoryCalibration::hasCalibrationCycle() const { return integerRegisters(); }

bool FactoryCalibration::Open(const QString& dataDirectory)
{
    tCANopenDMU& dmu = link.dmu;
    const bool namedByHead = !NamedBySerialNumber(dmu.Type);
    // Without the serial number another transmitter's file (or a "0" one shared by every
    // failed read) would be read and written.
    if (!namedByHead && dmu.Unread(tCANopenDMU::ReadOfSerialNumber)) {
        link.prompt.error(
            QStringLiteral("@Fehler beim Lesen der Seriennummer! Ohne sie gibt es keine Sicherungsdatei."));
        return false;
    }
    QString date;
    quint32 status = 0;
    if (dmu.ReadManufacturingDate(date, status) != 0) {
        link.prompt.error(QStringLiteral("@Fehler beim Lesen des Herstelldatums!"));
        return false;
    }
    m_nameplate.clear();
    QString identity;
    if (namedByHead) {
        if (dmu.ReadHeadNumber(identity, status) != 0) {
            link.prompt.error(QStringLiteral("@Fehler beim Lesen der Kopfnummer!"));
            return false;
        }
        m_nameplate << QStringLiteral("Kopfnummer: ") + identity;
    } else {
        identity = QString::number(dmu.SerialNumber);
        m_nameplate << QStringLiteral("Seriennummer: ") + identity;
    }
    const quint8 unit = dmu.UnitIndex;
    const int d = dmu.DisplayDecimals(unit);
    m_identity = identity;
    m_range = fixedNumber(tCANopenDMU::FromBar(unit, dmu.RangeStartBar), d) + QStringLiteral(" .. ")
        + fixedNumber(tCANopenDMU::FromBar(unit, dmu.RangeEndBar), d) + QLatin1Char(' ') + dmu.UnitName;
    m_nameplate << tr_id(Text::PressureRangeLine) + m_range;
    const int b = dmu.DisplayDecimals(1);
    m_nameplate << tr_id(Text::PressureRangeLine) + fixedNumber(dmu.RangeStartBar, b) + QStringLiteral(" .. ")
                       + fixedNumber(dmu.RangeEndBar, b) + QStringLiteral(" bar");
    m_nameplate << QStringLiteral("Herstelldatum: ") + date;
    m_backup = std::make_unique<CalibrationBackup>(
        QDir(dataDirectory).filePath(CalibrationBackup::FileName(identity, date)));
    return true;
}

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
    bool read = false;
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
    if (!Modified) {
        InitialZS = state.OrigZS;
        InitialFS = state.OrigFS;
        InitialKA = state.OrigKA;
        InitialKB = state.OrigKB;
    }
    // No calibration without its record: nothing has been written to the transmitter yet.
    if (m_backup && !writeBackup([&] {
            BackupNumber = m_backup->AddBackupRecord(state, integerRegisters(), QDateTime::currentDateTime());
        }))
        return false;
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

void FactoryCalibration::Complete(const QDate& nextCalibration)
{
    ResetUserAdjustment(link.dmu, link.prompt);
    WriteCalibrationDates(link.dmu, link.prompt, QDate::currentDate(), nextCalibration);
    if (m_backup)
        writeBackup([&] {
            m_backup->CompleteBackupRecord(BackupNumber, state, integerRegisters(),
                                           {nextCalibration, link.dmu.NodeID, link.dmu.Version});
        });
}

QStringList FactoryCalibration::ResultLines() const
{
    const CalibrationState& s = state;
    QStringList lines;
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
        lines << QStringLiteral("  %1 %2 / %3  %4 %")
                     .arg(localText(german, english), -18)
                     .arg(fieldValue)
                     .arg(wanted)
                     .arg(DeviationText(QString::number(fieldValue), QString::number(wanted)));
    };
    point("unten vorgefunden", "lower as found", s.FV1, s.Target1);
    point("oben vorgefunden", "upper as found", s.FV2, s.Target2);
    point("Null korrigiert", "zero corrected", s.FVZeroNew, s.TargetZero);
    return lines;
}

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
    if (!Modified)
        return true;
    tCANopenDMU& dmu = link.dmu;
    link.prompt.information(QStringLiteral("@Die ursprünglichen Einstellungen werden ins Gerät zurückgeschrieben und "
                                           "anschl. ein Reset durchgeführt!"));
    const bool written = integerRegisters() ? WriteZeroRegister(dmu, InitialZS) && WriteSpanRegister(dmu, InitialFS)
                                            : WriteCoefficientKA(dmu, InitialKA) && WriteCoefficientKB(dmu, InitialKB);
    if (!written) {
        link.prompt.error(QStringLiteral("Fehler beim Wiederherstellen der ursprünglichen Parameter!"));
        return false;
    }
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

void FactoryCalibration::RestoreBackup(int number)
{
    if (!m_backup)
        return;
    tCANopenDMU& dmu = link.dmu;
    const CalibrationBackup::Values v = m_backup->OldValues(number);
    // Both writes are made whatever the first one's result; a failure is reported, not hidden.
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
    };
    const QString zsError = QStringLiteral("@Fehler beim Programmieren des ZS-Registers");
    const QString fsError = QStringLiteral("@Fehler beim Programmieren des FS-Registers");
    if (integerRegisters()) {
        attempt([&] { return WriteZeroRegister(dmu, v.zs); }, zsError);
        attempt([&] { return WriteSpanRegister(dmu, v.fs); }, fsError);
    } else {
        attempt([&] { return WriteCoefficientKA(dmu, v.ka); }, zsError);
        attempt([&] { return WriteCoefficientKB(dmu, v.kb); }, fsError);
    }
    ApplyRegisters(link);
}

QDateTime FactoryCalibration::NextCalibration(const QDateTime& from, int months)
{
    // QDate::addMonths clamps the day to the target month's length.
    return QDateTime(from.date().addMonths(months), from.time());
}
