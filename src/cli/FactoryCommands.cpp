// Factory calibration from the command line: the calibration registers, the backup
// records, restoring one, and the whole calibration with references from standard input.
#include "cli/Cli.h"
#include "cli/CliFacts.h"
#include "cli/CliSession.h"

#include "app/Pathes.h"
#include "common/KestrelError.h"
#include "common/NumberFormat.h"
#include "factory/CalibrationRecord.h"
#include "factory/FactoryCalibration.h"

#include <QDir>

#include <array>
#include <cmath>
#include <cstdio>

namespace kcli {

namespace {

// Stream that input() reads reference answers from once setCliInput has set it; while it is null,
// input() falls back to standard input.
QTextStream* g_input = nullptr;

// Returns the stream given to setCliInput if there is one. Otherwise it returns one function-local
// stream on stdin that is created on first use and kept for the whole run, so text it has buffered
// but not yet returned is still there for the next question.
QTextStream& input()
{
    if (g_input)
        return *g_input;
    static QTextStream standardInput(stdin);
    return standardInput;
}

// A calibration needs a calibratable transmitter; the register operations throw otherwise.
int requireCalibratable(Session& s)
{
    // The node goes into the document before the check, so even the failure document names the
    // transmitter it was about.
    s.output.set(QStringLiteral("node"), s.nodeId);
    // Every calibration group except None passes; None fails with CliNoTransmitter and the
    // transmitter's display name.
    if (calibrationGroupOf(s.dmu.Type) != CalibrationGroup::None)
        return CliOk;
    return s.output.fail(CliNoTransmitter, failure::kUnsupported,
                         QStringLiteral("%1 has no calibration registers").arg(DmuDisplayName(s.dmu.Type)));
}

// The --settle option in milliseconds, 2000 when absent, bounded by numberIn to 0..60000;
// openCalibration puts it on the link as the apply wait.
double settleTime(const Session& s)
{
    return numberIn(s.m_o.value(QStringLiteral("--settle"), QStringLiteral("2000")), 0, 60000, QStringLiteral("--settle"));
}

// Opens the transmitter's backup file as the dialog does; `reads` are what the command needs
// of the identification besides the identity that names the file.
int openCalibration(Session& s, FactoryCalibration& calibration, quint32 reads = 0)
{
    // Attaching comes first, and any nonzero code from it or from the calibratable check is
    // returned unchanged, so nothing later runs without a reachable, calibratable transmitter.
    if (const int rc = s.attach())
        return rc;
    if (const int rc = requireCalibratable(s))
        return rc;
    // With --type the identification is not read, so a serial number for the file name would never
    // arrive; that combination is refused as a usage error before anything is read.
    const bool bySerial = FactoryCalibration::NamedBySerialNumber(s.dmu.Type);
    if (s.m_o.type && bySerial) {
        return s.output.fail(
            CliUsage, failure::kUsage,
            QStringLiteral(
                "kestrel-cli: the backup file of a %1 is named by its serial number, which --type does not read")
                .arg(DmuDisplayName(s.dmu.Type)));
    }
    // The serial number read is added to the caller's reads only for serial-named types;
    // calibrate, for example, asks for kScalingReads and for such a type also gets the serial
    // number.
    if (const int rc = s.requireReads(reads | (bySerial ? quint32(tCANopenDMU::ReadOfSerialNumber) : 0u)))
        return rc;
    // The wait is set on the link before the file is opened, so every later step of this
    // calibration waits the settle time after applying values.
    calibration.link.applyWaitMs = settleTime(s);
    // The backup file lives in the application's data directory; a failed open reports the
    // messages gathered so far as a file failure.
    if (!calibration.Open(tPathes::instance().GetDataDirectory()))
        return s.output.failWithMessages(CliTransferFailed, failure::kFile);
    s.output.set(QStringLiteral("backup_file"), calibration.BackupPath());
    return CliOk;
}

// `why`: what was wrong with an answer.
int registersUnread(Session& s, const QString& why = {})
{
    // Fixed error text; a non-empty `why` is appended after one space, otherwise the text stands
    // alone.
    const QString text = QStringLiteral("@Fehler beim Lesen der Kalibrierregister!");
    return s.output.fail(CliTransferFailed, failure::kFailed, why.isEmpty() ? text : text + QLatin1Char(' ') + why);
}

// A coefficient as the text shows it, as a number of the document.
QJsonValue coefficient(float value)
{
    // NaN and infinity have no JSON number form, so such a coefficient becomes null instead of a
    // number.
    return std::isfinite(value) ? QJsonValue(double(value)) : QJsonValue(QJsonValue::Null);
}

// The {"before", "after"} pair that calibrate uses for each register in its document.
QJsonObject beforeAfter(const QJsonValue& before, const QJsonValue& after)
{
    return {{QStringLiteral("before"), before}, {QStringLiteral("after"), after}};
}

int registers(Session& s)
{
    // registers takes no positional arguments.
    expectPositional(s.m_o, 0, 0, "");
    if (const int rc = s.attach())
        return rc;
    if (const int rc = requireCalibratable(s))
        return rc;
    // A byte above 255 in an answer is a failed read, as in the calibration's step 1.
    try {
        // Integer-register transmitters give ZS then FS; every other calibratable type gives the
        // float coefficients KA then KB. Because of &&, the second register is not read once the
        // first read fails.
        if (calibrationGroupOf(s.dmu.Type) == CalibrationGroup::IntegerRegisters) {
            qint32 zs = 0, fs = 0;
            if (ReadZeroRegister(s.dmu, zs) && ReadSpanRegister(s.dmu, fs)) {
                s.output.line(QStringLiteral("ZS=%1").arg(zs));
                s.output.line(QStringLiteral("FS=%1").arg(fs));
                s.output.set(QStringLiteral("registers"),
                             QJsonObject{{QStringLiteral("ZS"), zs}, {QStringLiteral("FS"), fs}});
                return CliOk;
            }
        } else {
            float ka = 0, kb = 0;
            if (ReadCoefficientKA(s.dmu, ka) && ReadCoefficientKB(s.dmu, kb)) {
                s.output.line(QStringLiteral("KA=") + CalibrationBackup::CoefficientText(ka));
                s.output.line(QStringLiteral("KB=") + CalibrationBackup::CoefficientText(kb));
                s.output.set(
                    QStringLiteral("registers"),
                    QJsonObject{{QStringLiteral("KA"), coefficient(ka)}, {QStringLiteral("KB"), coefficient(kb)}});
                return CliOk;
            }
        }
    } catch (const eRange& e) {
        // An out-of-range byte ends the command as a failed read, with the exception's message
        // appended to the fixed text.
        return registersUnread(s, e.message());
    }
    // Reached when either read returned false without throwing.
    return registersUnread(s);
}

int backups(Session& s)
{
    expectPositional(s.m_o, 0, 0, "");
    // The session's own prompt is used here; listing the records does not count prompt errors.
    FactoryCalibration calibration(s.dmu, s.prompt);
    if (const int rc = openCalibration(s, calibration))
        return rc;
    // The backup path goes to standard error, so standard output keeps only one line per record.
    s.err << calibration.BackupPath() << Qt::endl;
    const QList<int> numbers = calibration.BackupNumbers();
    if (numbers.isEmpty())
        s.err << "Für diesen Transmitter sind keine Daten vorhanden!" << Qt::endl;
    // Each record gives "number : date", plus a marker when BackupIncomplete says that calibration
    // was broken off, and a document entry with the date facts, the number and `completed`.
    for (int i : numbers) {
        const bool cancelled = calibration.BackupIncomplete(i);
        s.output.line(QStringLiteral("%1 : %2%3")
                          .arg(i)
                          .arg(calibration.BackupDate(i), cancelled ? QStringLiteral("  (abgebrochen)") : QString()));
        QJsonObject record = recordDateFacts(calibration.BackupDate(i));
        record.insert(QStringLiteral("number"), i);
        record.insert(QStringLiteral("completed"), !cancelled);
        s.output.add(QStringLiteral("backups"), record);
    }
    // With no records, add is never called, so the empty array is set explicitly and the document
    // still has a "backups" key.
    if (numbers.isEmpty())
        s.output.set(QStringLiteral("backups"), QJsonArray());
    return CliOk;
}

// Opens the backup file and takes the record number N of the command line: CliOk and the
// number, or the exit code.
int chosenRecord(Session& s, FactoryCalibration& calibration, int& number)
{
    if (const int rc = openCalibration(s, calibration))
        return rc;
    // A highest number of 0 means the file has no records, and no N could be valid.
    const int highest = calibration.HighestBackup();
    if (highest == 0)
        return s.output.fail(CliTransferFailed, failure::kFailed,
                             QStringLiteral("Für diesen Transmitter sind keine Daten vorhanden!"));
    // N is bounded to 1..highest; with three records, for example, only 1, 2 and 3 pass. Both
    // callers require exactly one positional argument, so at(0) exists.
    number = numberIn(s.m_o.positional.at(0), 1, highest, QStringLiteral("N"));
    return CliOk;
}

int restoreBackup(Session& s)
{
    expectPositional(s.m_o, 1, 1, "N");
    // The counting wrapper records every error the restore reports through the prompt, so an error
    // counts even when RestoreBackup still returns Restored.
    ErrorCountingPrompt prompt(s.prompt);
    FactoryCalibration calibration(s.dmu, prompt);
    int number = 0;
    if (const int rc = chosenRecord(s, calibration, number))
        return rc;
    // Success needs both the Restored outcome and no counted prompt error.
    if (calibration.RestoreBackup(number) != FactoryCalibration::Restore::Restored || prompt.errors > 0)
        return s.output.failWithMessages(CliTransferFailed);
    // Confirms the number and date of the record whose values were written back.
    s.output.line(QStringLiteral("restored %1 : %2").arg(number).arg(calibration.BackupDate(number)));
    QJsonObject restored = recordDateFacts(calibration.BackupDate(number));
    restored.insert(QStringLiteral("number"), number);
    s.output.set(QStringLiteral("restored"), restored);
    return CliOk;
}

int calibrationRecord(Session& s)
{
    expectPositional(s.m_o, 1, 1, "N [--out FILE]");
    FactoryCalibration calibration(s.dmu, s.prompt);
    int number = 0;
    if (const int rc = chosenRecord(s, calibration, number))
        return rc;
    // --out is passed on as given; an empty path back from WriteRecord means no PDF was written.
    const QString path = calibration.WriteRecord(number, s.m_o.value(QStringLiteral("--out")));
    if (path.isEmpty())
        return s.output.failWithMessages(CliTransferFailed, failure::kFile);
    s.output.line(QDir::toNativeSeparators(path));
    s.output.set(QStringLiteral("number"), number);
    // The record's date facts are copied into the top level of the document, key by key, beside
    // the number.
    const QJsonObject date = recordDateFacts(calibration.BackupDate(number));
    for (auto it = date.begin(); it != date.end(); ++it)
        s.output.set(it.key(), it.value());
    s.output.set(QStringLiteral("record"), QDir::toNativeSeparators(path));
    return CliOk;
}

// One number from standard input; the operator's separator or a point.
bool readReference(Session& s, const QString& question, double& value)
{
    // The question goes to standard error and is flushed before the blocking read, so it shows
    // before the operator types.
    s.err << question << Qt::flush;
    const QString line = input().readLine();
    // A null line means end of input; an empty line is not null, so it reaches the parser and is
    // refused as an invalid number.
    if (line.isNull()) {
        s.err << Qt::endl;
        s.output.fail(CliTransferFailed, failure::kInput, QStringLiteral("end of input"));
        return false;
    }
    // parseTypedNumber takes the operator's decimal separator or a point; text it cannot parse is
    // quoted back trimmed.
    const std::optional<double> typed = parseTypedNumber(line);
    if (!typed) {
        s.output.fail(CliTransferFailed, failure::kInput,
                      QStringLiteral("\"%1\" ist kein gültiger Referenzdruck.").arg(line.trimmed()));
        return false;
    }
    value = *typed;
    return true;
}

int calibrate(Session& s)
{
    expectPositional(s.m_o, 0, 0, "[--unit NAME] [--cycle MONTHS] [--settle MS]");
    // --cycle is the months to the next calibration, 1..60, default 12.
    const int cycle = numberIn(s.m_o.value(QStringLiteral("--cycle"), QStringLiteral("12")), 1, 60, QStringLiteral("--cycle"));
    const QStringList& names = tCANopenDMU::PressureUnitNames();
    // The unit must match one of PressureUnitNames exactly. The check throws before the bus is
    // touched.
    if (!s.m_o.unit.isEmpty() && !names.contains(s.m_o.unit))
        throw UsageError{QStringLiteral("--unit must be one of %1, not '%2'").arg(names.join(QLatin1String(", ")), s.m_o.unit)};

    // Counting prompt errors lets the closing write count as clean only when no new error appeared
    // during it.
    ErrorCountingPrompt prompt(s.prompt);
    FactoryCalibration calibration(s.dmu, prompt);
    // The scaling reads are requested on top of the identity reads that openCalibration adds for
    // the file name.
    if (const int rc = openCalibration(s, calibration, Session::kScalingReads))
        return rc;
    // The cancel wait is the apply wait capped at 300 ms: --settle 2000 gives 300, --settle 100
    // gives 100.
    calibration.link.cancelWaitMs = std::min(300.0, calibration.link.applyWaitMs);
    // Unit index: the position of --unit in the names; without --unit, the transmitter's own unit
    // when it indexes the list, else 1. For example, UnitIndex 7 with five names gives 1.
    const quint8 unit = quint8(s.m_o.unit.isEmpty() ? (s.dmu.UnitIndex < names.size() ? s.dmu.UnitIndex : 1)
                                                    : names.indexOf(s.m_o.unit));
    // Each nameplate line is both printed and collected in the document's "nameplate" array.
    for (const QString& line : calibration.NameplateLines()) {
        s.output.line(line);
        s.output.add(QStringLiteral("nameplate"), line);
    }

    // One reference point: whether its proposal is for the range end, the dialog's hint lines, and
    // the FactoryCalibration step that takes the typed reference and unit index.
    struct Point {
        bool rangeEnd;
        std::array<Text::Id, 4> hint; // the dialog's hint lines
        bool (FactoryCalibration::*step)(double, quint8);
    };
    constexpr std::array<Text::Id, 4> kAtStart{Text::ApplyRangeStart, Text::ApplyRangeStartMore,
                                               Text::EnterAppliedPressure, Text::EnterAppliedPressureMore};
    constexpr std::array<Text::Id, 4> kAtEnd{Text::ApplyRangeEnd, Text::ApplyRangeEndMore,
                                             Text::EnterAppliedPressureAtEnd, Text::EnterAppliedPressureAtEndMore};
    // The steps run in this order: point 1 at range start, the span at range end, then zero at
    // range start again. Each must succeed before the next question is asked.
    const Point points[] = {{false, kAtStart, &FactoryCalibration::ConfirmPoint1},
                            {true, kAtEnd, &FactoryCalibration::ConfirmSpan},
                            {false, kAtStart, &FactoryCalibration::ConfirmZero}};
    // n runs 1..3; it numbers the question ("n/3") and picks the value list and the point name
    // below.
    int n = 0;
    for (const Point& p : points) {
        ++n;
        const QString question = QStringLiteral("%1 %2\n%3 %4 [%5, %6 %7]: ")
                                     .arg(tr_id(p.hint[0]), tr_id(p.hint[1]).trimmed(), tr_id(p.hint[2]),
                                          tr_id(p.hint[3]).trimmed(), QStringLiteral("%1/3").arg(n),
                                          calibration.ReferenceProposal(p.rangeEnd, unit), names.at(unit));
        double reference = 0.0;
        bool done = readReference(s, question, reference);
        if (done) {
            // Nobody else can apply a pressure on the in-process bus: the reference typed is
            // what the simulated bench applies.
            const double applied = tCANopenDMU::FromBar(s.dmu.UnitIndex, tCANopenDMU::ToBar(unit, reference));
            // Only when the bench call returns true is the applied value echoed to standard error,
            // in the transmitter's unit.
            if (tBench::applySimulatedPressure(s.dmu.NodeID, s.bitrate, applied)) {
                s.err << QStringLiteral("simulated bench: node %1 at %2 %3").arg(s.dmu.NodeID).arg(applied).arg(s.dmu.UnitName)
                      << Qt::endl;
            }
            // The step always gets the reference in the chosen unit, not the converted value.
            done = (calibration.*p.step)(reference, unit);
        }
        if (!done) {
            // The first failure is the document's: a missing reference, else the step's box.
            s.output.failWithMessages(CliTransferFailed);
            // As Cancel: the initial values go back once step 1 has read them.
            if (calibration.Modified && !calibration.Cancel())
                s.err << "the initial values could not be written back" << Qt::endl;
            return CliTransferFailed;
        }
        const CalibrationState& st = calibration.state;
        using Values = QList<QPair<const char*, int>>;
        // The state fields to show after each point, indexed by n - 1, in the order they are
        // printed and stored.
        const Values values[] = {
            {{"FV1", st.FV1}, {"FV1Probe", st.FV1Probe}, {"Target1", st.Target1}},
            {{"FV2", st.FV2}, {"FV2Probe", st.FV2Probe}, {"Target2", st.Target2}, {"FV2New", st.FV2New}},
            {{"FVZero", st.FVZero}, {"FVZeroProbe", st.FVZeroProbe}, {"FVZeroNew", st.FVZeroNew}}};
        // The names are padded to one width so the values of the three lines line up.
        static const char* const kPointNames[] = {"point 1:", "point 2:", "zero:   "};
        QString shown = QLatin1String(kPointNames[n - 1]);
        QJsonObject facts;
        // Each pair is appended to the text line as " name=value" and stored under the same name
        // in the point's "values" object.
        for (const auto& [name, value] : values[n - 1]) {
            shown += QStringLiteral(" %1=%2").arg(QLatin1String(name)).arg(value);
            facts.insert(QLatin1String(name), value);
        }
        s.output.line(shown);
        s.output.add(QStringLiteral("points"),
                     QJsonObject{{QStringLiteral("reference"), reference},
                                 {QStringLiteral("unit"), names.at(unit)},
                                 {QStringLiteral("values"), facts}});
    }

    // The next date is counted from now by NextCalibration with the cycle in months; only its date
    // part is kept.
    const QDate next = FactoryCalibration::NextCalibration(QDateTime::currentDateTime(), cycle).date();
    // Snapshot of the error count, so closedCleanly counts only errors raised from here on, during
    // Complete and the record's write.
    const int errorsBefore = prompt.errors;
    // A failed closing write leaves the record incomplete: no record PDF then.
    const bool completed = calibration.Complete(next);
    // The record is written only when Complete succeeded, under the record number the calibration
    // got.
    const QString record = completed ? calibration.WriteRecord(calibration.BackupNumber) : QString();
    // A clean close needs both a completed record and no new prompt error; otherwise every fact is
    // still set below and then the command fails.
    const bool closedCleanly = completed && prompt.errors == errorsBefore;
    const CalibrationState& st = calibration.state;
    for (const QString& line : calibration.ResultLines())
        s.output.line(line);
    // The register facts are before/after pairs of the initial and new values, ZS/FS or KA/KB,
    // matching the group read at the start.
    if (calibration.integerRegisters()) {
        s.output.set(QStringLiteral("registers"),
                     QJsonObject{{QStringLiteral("ZS"), beforeAfter(calibration.InitialZS, st.NewZS)},
                                 {QStringLiteral("FS"), beforeAfter(calibration.InitialFS, st.NewFS)}});
    } else {
        s.output.set(
            QStringLiteral("registers"),
            QJsonObject{
                {QStringLiteral("KA"), beforeAfter(coefficient(calibration.InitialKA), coefficient(st.NewKA))},
                {QStringLiteral("KB"), beforeAfter(coefficient(calibration.InitialKB), coefficient(st.NewKB))}});
    }
    // The deviations the result lines show, in % of the span.
    const struct {
        const char* name;
        qint64 fieldValue, wanted;
        double tolerance; // digits; 0: a reading as found, which has none
    } deviations[] = {{"lower_as_found", st.FV1, st.Target1, 0},
                      {"upper_as_found", st.FV2, st.Target2, 0},
                      {"upper_as_left", st.FV2New, st.FV2Expected, AsLeftToleranceOf(s.dmu.Type).upper},
                      {"zero_corrected", st.FVZeroNew, st.TargetZero, AsLeftToleranceOf(s.dmu.Type).lower}};
    QJsonObject deviationFacts;
    for (const auto& d : deviations) {
        QJsonObject fact{{QStringLiteral("field_value"), d.fieldValue},
                         {QStringLiteral("wanted"), d.wanted},
                         {QStringLiteral("percent"), shownValue(DeviationPercent(d.fieldValue, d.wanted), 3)}};
        // Only as-left rows have a tolerance. `within` compares the digit difference, not the
        // percent: field 1005, wanted 1000, tolerance 8 gives |5| <= 8, true.
        if (d.tolerance > 0) {
            fact.insert(QStringLiteral("tolerance_percent"), shownValue(TolerancePercent(d.tolerance), 3));
            fact.insert(QStringLiteral("within"), std::abs(d.fieldValue - d.wanted) <= d.tolerance);
        }
        deviationFacts.insert(QLatin1String(d.name), fact);
    }
    s.output.set(QStringLiteral("deviations"), deviationFacts);
    s.output.line(QStringLiteral("next calibration: ") + next.toString(Qt::ISODate));
    // The backup line shows the file and record number, with a marker when the record was left
    // incomplete.
    s.output.line(QStringLiteral("backup: %1 [%2]%3")
                      .arg(calibration.BackupPath())
                      .arg(calibration.BackupNumber)
                      .arg(completed ? QString() : QStringLiteral(" (unvollständig)")));
    if (!record.isEmpty())
        s.output.line(QStringLiteral("record: ") + QDir::toNativeSeparators(record));
    s.output.set(QStringLiteral("date"), QDate::currentDate().toString(Qt::ISODate));
    s.output.set(QStringLiteral("next_calibration"), next.toString(Qt::ISODate));
    s.output.set(QStringLiteral("backup_number"), calibration.BackupNumber);
    // Without a written PDF the "record" key is still present, as null.
    s.output.set(QStringLiteral("record"),
                 record.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QDir::toNativeSeparators(record)));
    // The failure comes after every fact is set, so a failed close still leaves the full result in
    // the document.
    if (!closedCleanly)
        return s.output.failWithMessages(CliTransferFailed);
    return CliOk;
}

} // namespace

// Redirects the reference answers to `in`; passing null returns them to standard input.
void setCliInput(QTextStream* in) { g_input = in; }

// Adds the five calibration commands, each with its options that take values, its flags, its help
// text, a flag and its handler.
void addFactoryCommands(std::vector<CliCommand>& table)
{
    table.push_back({QStringLiteral("registers"), {}, {},
                     QStringLiteral("  registers                         print the calibration values (ZS/FS or KA/KB)\n"), true,
                     registers});
    table.push_back({QStringLiteral("backups"), {}, {},
                     QStringLiteral("  backups                           list the transmitter's calibration backups\n"), true,
                     backups});
    // restore-backup accepts --settle because openCalibration sets the apply wait from it.
    table.push_back({QStringLiteral("restore-backup"), {QStringLiteral("--settle")}, {},
                     QStringLiteral("  restore-backup N [--settle MS]    write the values from before calibration N back\n"),
                     true, restoreBackup});
    table.push_back(
        {QStringLiteral("calibration-record"),
         {QStringLiteral("--out")},
         {},
         QStringLiteral("  calibration-record N [--out FILE]\n"
                        "                                    the record of calibration N as a PDF (by default\n"
                        "                                    beside the backup file)\n"),
         true,
         calibrationRecord});
    table.push_back({QStringLiteral("calibrate"), {QStringLiteral("--unit"), QStringLiteral("--cycle"), QStringLiteral("--settle")},
                     {},
                     QStringLiteral("  calibrate [--unit NAME] [--cycle MONTHS] [--settle MS]\n"
                                    "                                    factory calibration: three reference pressures from\n"
                                    "                                    standard input (range start, end, start again); next\n"
                                    "                                    calibration in MONTHS (default 12); MS waited after each\n"
                                    "                                    reset (default 2000)\n"),
                     true, calibrate});
}

} // namespace kcli

// True when "calibrate" or "calibration-record" appears anywhere among the arguments, not only in
// the command's position.
bool cliMakesDocuments(const QStringList& args)
{
    return args.contains(QLatin1String("calibrate")) || args.contains(QLatin1String("calibration-record"));
}
