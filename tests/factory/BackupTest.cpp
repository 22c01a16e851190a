// The backup file: its name, its records, and the restore from it.
#include "DmuFixture.h"
#include "FileSizeLimit.h"
#include "ScriptedPrompt.h"
#include "TransmitterNode.h"

#include "app/IniFile.h"
#include "app/ResourceHandler.h"
#include "factory/CalibrationRecord.h"
#include "factory/FactoryCalibration.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>

#include <array>

namespace {

// Tests the calibration backup file and the factory calibration procedure that writes and restores
// it. CalibrationBackup is used directly: names built from an identity and a date, coefficient
// texts with either decimal separator, and numbered INI records that are added and completed but
// never overwritten. The Restore fixture drives FactoryCalibration against a scripted node that
// fails on any frame it does not expect, so each test's up, byte and expect calls spell out the
// procedure's frame order. ProcedureOnSimulator and CalibrationGuards run it on simulated
// transmitters and check the records, PDFs and refusal boxes. Expected texts assume an English
// (United States) default locale.
struct LocaleScope {
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    // Restores English (United States) rather than the previous default, because the expectations
    // here use that locale's formats, such as 12/14/2026.
    ~LocaleScope() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// A name is the identity, a space, the date text and ".ini". An identity with separators, ".." and
// a control character must come out with none of them.
TEST(BackupFile, NameFromIdentityAndDateKeptSafe)
{
    EXPECT_EQ(CalibrationBackup::FileName(QStringLiteral("123456"), QStringLiteral("05-17")),
              QStringLiteral("123456 05-17.ini"));
    EXPECT_EQ(CalibrationBackup::FileName(QStringLiteral("A123"), QStringLiteral("12-03")),
              QStringLiteral("A123 12-03.ini"));
    const QString hostile = CalibrationBackup::FileName(QStringLiteral("../x/\\y"), QString(QChar(7)) + QStringLiteral("1"));
    EXPECT_FALSE(hostile.contains(QLatin1Char('/')));
    EXPECT_FALSE(hostile.contains(QLatin1Char('\\')));
    EXPECT_FALSE(hostile.contains(QLatin1String("..")));
    EXPECT_FALSE(hostile.contains(QChar(7)));
}

TEST(BackupFile, CoefficientTextsAndTheirReading)
{
    // 15.123f widened to double is 15.12300014495849..., printed with 15 significant digits, while
    // 4000 prints without a fraction. ParseCoefficient reads either separator back to the same
    // float, so a file written under German restores under English.
    EXPECT_EQ(CalibrationBackup::CoefficientText(4000.0f), QStringLiteral("4000"));
    EXPECT_EQ(CalibrationBackup::CoefficientText(15.123f), QStringLiteral("15.1230001449585"));
    {
        LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
        EXPECT_EQ(CalibrationBackup::CoefficientText(15.123f), QStringLiteral("15,1230001449585"));
    }
    float v = 0;
    EXPECT_TRUE(CalibrationBackup::ParseCoefficient(QStringLiteral("15,1230001449585"), v));
    EXPECT_EQ(v, 15.123f);
    EXPECT_TRUE(CalibrationBackup::ParseCoefficient(QStringLiteral("15.1230001449585"), v));
    EXPECT_EQ(v, 15.123f);
    EXPECT_FALSE(CalibrationBackup::ParseCoefficient(QStringLiteral("abc"), v));
}

TEST(BackupFile, RecordsAreAddedAndCompleted)
{
    QTemporaryDir dir;
    // The file does not exist yet, so the count is 0 and the first AddBackupRecord creates it as
    // record 1.
    CalibrationBackup backup(QDir(dir.path()).filePath(QStringLiteral("1 01-01.ini")));
    EXPECT_EQ(backup.RecordCount(), 0);
    CalibrationState s;
    s.OrigZS = 20000;
    s.OrigFS = 30000;
    const QDateTime when(QDate(2026, 12, 14), QTime(10, 15, 2));
    // AddBackupRecord stores the date and the original ZS/FS. CompleteBackupRecord later adds the
    // new values, the measured points, the next date, the node and the firmware to the same
    // section.
    EXPECT_EQ(backup.AddBackupRecord(s, true, when), 1);
    s.NewZS = 20100;
    s.NewFS = 30500;
    s.Ref1 = 0.5;
    s.Target1 = 11563;
    s.FV1 = 11713;
    s.Ref2 = 15.5;
    s.Target2 = 58438;
    s.FV2 = 58130;
    s.RefZero = 0.5;
    s.TargetZero = 11563;
    s.FVZeroNew = 11564;
    backup.CompleteBackupRecord(1, s, true, {QDate(2027, 12, 14), 5, QStringLiteral("02.00")});
    s.OrigZS = 20100;
    s.OrigFS = 30500;
    // Record 2 is only started, so its section holds just three keys.
    EXPECT_EQ(backup.AddBackupRecord(s, true, QDateTime(QDate(2026, 12, 14), QTime(0, 0))), 2);

    // The older program's keys first and as they were; the measured values follow.
    IniFile file(backup.path());
    EXPECT_EQ(file.Keys(QStringLiteral("1")),
              (QStringList{"Date", "OldZS", "OldFS", "NewZS", "NewFS", "NextDate", "Node", "Firmware", "Ref1",
                           "Target1", "FV1", "Ref2", "Target2", "FV2", "FV2Expected", "FV2New", "RefZero", "TargetZero", "FVZeroNew"}));
    EXPECT_EQ(file.ReadString(QStringLiteral("1"), QStringLiteral("NewFS"), {}), QStringLiteral("30500"));
    EXPECT_EQ(backup.Value(1, QStringLiteral("Ref2")), QStringLiteral("15.5"));
    // Dates follow the default locale's short date, here 12/14/2027 under English.
    EXPECT_EQ(backup.Value(1, QStringLiteral("NextDate")), QStringLiteral("12/14/2027"));
    EXPECT_EQ(file.Keys(QStringLiteral("2")).size(), 3);
    EXPECT_EQ(backup.RecordDate(1), QStringLiteral("12/14/2026 10:15:02 AM"));
    EXPECT_EQ(backup.RecordDate(2), QStringLiteral("12/14/2026")); // midnight: no time
    // A record number with no section gives "----", not an error.
    EXPECT_EQ(backup.RecordDate(3), QStringLiteral("----"));
    // The year in full in every locale, not the short format's two digits.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(backup.AddBackupRecord(s, true, when), 3);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(backup.RecordDate(3), QStringLiteral("14.12.2026 10:15:02"));
}

// A gap left by a hand edit: the next record goes above the highest; none is overwritten.
TEST(BackupFile, NextNumberIsAboveTheHighestAndNoRecordIsOverwritten)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("1 01-01.ini"));
    const QByteArray third = "[3]\r\nDate=x\r\nOldZS=3\r\nOldFS=33\r\nNewZS=4\r\nNewFS=44\r\n";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // CRLF lines with records 1 and 3 and a non-numeric [Notes] section, which RecordNumbers
        // leaves out.
        f.write("[1]\r\nDate=x\r\nOldZS=1\r\nOldFS=11\r\n" + third + "[Notes]\r\nText=hand written\r\n");
    }
    CalibrationBackup backup(path);
    EXPECT_EQ(backup.RecordNumbers(), (QList<int>{1, 3}));
    CalibrationState s;
    s.OrigZS = 20000;
    s.OrigFS = 30000;
    // The new record is 4, one above the highest, not 2 in the gap, and record 3's values come
    // back unchanged.
    EXPECT_EQ(backup.AddBackupRecord(s, true, QDateTime(QDate(2026, 12, 14), QTime(10, 0))), 4);
    IniFile file(path);
    EXPECT_EQ(file.ReadString(QStringLiteral("3"), QStringLiteral("OldZS"), {}), QStringLiteral("3"));
    EXPECT_EQ(file.ReadString(QStringLiteral("3"), QStringLiteral("NewFS"), {}), QStringLiteral("44"));
    EXPECT_EQ(file.ReadString(QStringLiteral("4"), QStringLiteral("OldZS"), {}), QStringLiteral("20000"));
    // Record 3 has NewZS/NewFS and so counts as complete; the new record 4 holds only original
    // values.
    EXPECT_FALSE(backup.Incomplete(3, true));
    EXPECT_TRUE(backup.Incomplete(4, true));
    // completing a record that is not there is refused, not written as a new one
    EXPECT_THROW(backup.CompleteBackupRecord(2, s, true), eKestrel);
    EXPECT_FALSE(file.Sections().contains(QStringLiteral("2")));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".lock"))) << "the lock is released";
}

TEST(CalibrationRecordText, DeviationInPercentOfSpan)
{
    // Gives the field value minus the wanted value in percent of the span, signed, with three
    // decimals. The rows fit a span of 50000: (10150 - 10000) / 50000 gives +0.300 and (9999 -
    // 10000) / 50000 gives -0.002. Empty or non-numeric input gives an empty text.
    const struct {
        const char* fieldValue;
        const char* wanted;
        const char* text;
    } rows[] = {
        {"10150", "10000", "+0.300"},
        {"59700", "60000", "-0.600"},
        {"10000", "10000", "+0.000"},
        {"9999", "10000", "-0.002"},
        {"", "10000", ""},
        {"10001", "x", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(DeviationText(QLatin1String(r.fieldValue), QLatin1String(r.wanted)), QLatin1String(r.text))
            << r.fieldValue << " / " << r.wanted;
}

// Restore through the procedure on a scripted K5120 and N-A1.
class Restore : public DmuFixture {
protected:
    // The identified transmitter the node is compared against: serial 123456 with a 0..10 bar
    // range, which the nameplate and file names below show.
    void SetUp() override
    {
        DmuFixture::SetUp();
        dmu.SerialNumber = 123456;
        dmu.UnitIndex = 1;
        dmu.UnitName = QStringLiteral("bar");
        dmu.RangeEndBar = 10.0;
    }
    // Open reads these two values, then the identity, in that order, so the script queues them
    // before Open runs. The answers 5 and 17 match the 05-17 in the file names.
    void open(DmuType type)
    {
        dmu.Type = type;
        dmu.Version = QStringLiteral("02.00");
        if (type == DmuType::NA1X) {
            up(0x20FE, 60, 5);
            up(0x20FE, 61, 17);
        } else {
            up(0x2208, 0, 5);
            up(0x2207, 0, 17);
        }
        identity();
        ASSERT_TRUE(calibration.Open(dir.path()));
    }
    // The identity that names the file, as the node answers it: head number "ABCD" or serial 123456.
    void identity(quint32 serial = 123456)
    {
        if (dmu.Type == DmuType::NA1X) {
            for (quint8 sub = 72; sub <= 75; ++sub)
                up(0x20FE, sub, quint32('A' + sub - 72));
        } else {
            up(0x1018, 4, serial);
        }
    }
    // Queues the expectation of a one-byte download (command 0x22) of value to index and sub.
    void byte(quint16 index, quint8 sub, quint8 value) { down(index, sub, 0x22, value); }
    void writeFile(const QString& name, const QByteArray& text)
    {
        QFile f(QDir(dir.path()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    QTemporaryDir dir;
    ScriptedPrompt prompt;
    FactoryCalibration calibration{dmu, prompt};
};

TEST_F(Restore, NameplateAndFileOfAHeadNumber)
{
    open(DmuType::NA1X);
    EXPECT_EQ(calibration.NameplateLines(),
              (QStringList{QStringLiteral("Kopfnummer: ABCD"), QStringLiteral("Pressure range: 0.000 .. 10.000 bar"),
                           QStringLiteral("Pressure range: 0.000 .. 10.000 bar"), QStringLiteral("Herstelldatum: 05-17")}));
    EXPECT_EQ(QFileInfo(calibration.BackupPath()).fileName(), QStringLiteral("ABCD 05-17.ini"));
}

// A damaged record: refused with record and key named, and not one frame sent (the scripted node
// fails on any frame it does not expect).
TEST_F(Restore, DamagedRecordIsRefusedAndNothingIsSent)
{
    const struct {
        DmuType type;
        const char* values;
        const char* problem;
    } rows[] = {
        {DmuType::K5120, "OldKA=nan\r\nOldKB=15", "OldKA=\"nan\" ist keine Zahl"},
        {DmuType::K5120, "OldKA=inf\r\nOldKB=15", "OldKA=\"inf\" ist keine Zahl"},
        {DmuType::K5120, "OldKA=4000\r\nOldKB=1e39", "OldKB=\"1e39\" liegt außerhalb des Koeffizienten (> 0..65535)"},
        {DmuType::K5120, "OldKA=-5\r\nOldKB=15", "OldKA=\"-5\" liegt außerhalb des Koeffizienten (0..65535)"},
        {DmuType::K5120, "OldKA=4000\r\nOldKB=-15", "OldKB=\"-15\" liegt außerhalb des Koeffizienten (> 0..65535)"},
        {DmuType::K5120, "OldKA=abc\r\nOldKB=15", "OldKA=\"abc\" ist keine Zahl"},
        {DmuType::K5120, "OldKA=\r\nOldKB=15", "OldKA=\"\" ist keine Zahl"},
        {DmuType::K5120, "OldKA=4000", "OldKB fehlt"},
        {DmuType::NA1X, "OldZS=21000.7\r\nOldFS=30000", "OldZS=\"21000.7\" ist keine ganze Zahl"},
        {DmuType::NA1X, "OldZS=0x5208\r\nOldFS=30000", "OldZS=\"0x5208\" ist keine ganze Zahl"},
        {DmuType::NA1X, "OldZS=\r\nOldFS=30000", "OldZS=\"\" ist keine ganze Zahl"},
        {DmuType::NA1X, "OldZS=-1\r\nOldFS=30000", "OldZS=\"-1\" liegt außerhalb des Registers (0..65535)"},
        {DmuType::NA1X, "OldZS=70000\r\nOldFS=30000", "OldZS=\"70000\" liegt außerhalb des Registers (0..65535)"},
        {DmuType::NA1X, "OldZS=20100", "OldFS fehlt"},
    };
    // Each row writes its file, clears earlier boxes and reopens, so rows do not share state. The
    // rules the rows check: KA must be finite in 0..65535, KB finite above 0 up to 65535, and an
    // N-A1's ZS and FS decimal whole numbers in 0..65535; a missing key is named.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.values);
        const QString name = r.type == DmuType::NA1X ? QStringLiteral("ABCD 05-17.ini") : QStringLiteral("123456 05-17.ini");
        writeFile(name, QByteArray("[1]\r\nDate=x\r\n") + r.values + "\r\n");
        prompt.clear();
        open(r.type);
        // Counted after Open, so only frames from RestoreBackup would change the count.
        const size_t framesBefore = node->received().size();
        prompt.answerOk();
        EXPECT_EQ(calibration.RestoreBackup(1), FactoryCalibration::Restore::Refused);
        ASSERT_EQ(prompt.boxes().size(), 1u);
        EXPECT_EQ(prompt.boxes()[0].text, QStringLiteral("@Die Sicherung [1] ist unbrauchbar: ") + QString::fromUtf8(r.problem)
                                              + QStringLiteral(". Es wird nichts ins Gerät geschrieben."));
        EXPECT_EQ(node->received().size(), framesBefore);
    }
}

// Restore and the calibration read the identity from the node when they start: another
// transmitter at the node gets nothing of this one's file.
TEST_F(Restore, AnotherTransmitterAtTheNodeIsRefused)
{
    // The file and first identity are for 123456, while the two later answers say 654321.
    // RestoreBackup and ConfirmPoint1 therefore both see another transmitter, show the same box
    // and send nothing. The count stays 1 because the refused step added no record.
    writeFile(QStringLiteral("123456 05-17.ini"), "[1]\r\nDate=x\r\nOldKA=4000\r\nOldKB=15\r\n");
    open(DmuType::K5120);
    identity(654321);
    prompt.answerOk();
    EXPECT_EQ(calibration.RestoreBackup(1), FactoryCalibration::Restore::Refused);
    identity(654321);
    prompt.answerOk();
    EXPECT_FALSE(calibration.ConfirmPoint1(0.0, 1));
    ASSERT_EQ(prompt.boxes().size(), 2u);
    for (const auto& box : prompt.boxes())
        EXPECT_EQ(box.text, QStringLiteral("@Der Transmitter an Knoten 5 ist nicht der der Sicherungsdatei "
                                           "(Seriennummer 654321 statt 123456)! Es wird nichts gesendet; bitte neu "
                                           "verbinden."));
    EXPECT_EQ(calibration.BackupCount(), 1);
}

// The identification's copy of the serial number belongs to the node it read: a node whose
// serial number differs (the node ID changed beside the connection) is not opened.
TEST_F(Restore, OpenRefusesANodeThatIsNotTheIdentifiedOne)
{
    // Opens without the fixture's open(): dmu still holds 123456 from SetUp while the node answers
    // 654321.
    dmu.Type = DmuType::K5120;
    up(0x2208, 0, 5);
    up(0x2207, 0, 17);
    identity(654321);
    prompt.answerOk();
    EXPECT_FALSE(calibration.Open(dir.path()));
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].text, QStringLiteral("@Der Transmitter an Knoten 5 (Seriennummer 654321) ist nicht "
                                                     "der verbundene (Seriennummer 123456)! Bitte neu verbinden."));
}

// Head numbers without a printable character name no transmitter; a file for them would be shared.
TEST_F(Restore, BlankHeadNumberIsRefused)
{
    dmu.Type = DmuType::NA1X;
    dmu.Version = QStringLiteral("02.00");
    // Three head numbers, none with a printable character, each opened in turn. Each gives the
    // same single box, and afterwards the backup folder holds no file.
    for (const std::array<quint32, 4> head : {std::array<quint32, 4>{0, 0, 0, 0}, std::array<quint32, 4>{0x0D, 0x0A, 0x09, 0x1B},
                                              std::array<quint32, 4>{0x20, 0x20, 0x20, 0x20}}) {
        up(0x20FE, 60, 5);
        up(0x20FE, 61, 19);
        for (quint8 i = 0; i < 4; ++i)
            up(0x20FE, quint8(72 + i), head[i]);
        prompt.clear();
        prompt.answerOk();
        EXPECT_FALSE(calibration.Open(dir.path()));
        ASSERT_EQ(prompt.boxes().size(), 1u);
        EXPECT_EQ(prompt.boxes()[0].text, QStringLiteral("@Fehler beim Lesen der Kopfnummer! Sie enthält kein druckbares "
                                                         "Zeichen; ohne sie gibt es keine Sicherungsdatei."));
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(Restore, GermanWrittenCoefficientsRestoreUnderEnglish)
{
    calibration.link.applyWaitMs = 0;
    // The record was written under German, with a comma in OldKB and a German date, yet under the
    // fixture's English locale it must read as 15.123f.
    writeFile(QStringLiteral("123456 05-17.ini"), "[1]\r\nDate=14.12.2026 10:15:02\r\nOldKA=4000\r\nOldKB=15,1230001449585\r\n");
    open(DmuType::K5120);
    identity();
    // Each coefficient goes out as the four bytes of its float bit pattern, low byte first: KA to
    // 0x20FF subs 65..68, KB to 69..72, then the reset frame.
    for (quint8 i = 0; i < 4; ++i)
        byte(0x20FF, quint8(65 + i), quint8(fbits(4000.0f) >> (8 * i)));
    for (quint8 i = 0; i < 4; ++i)
        byte(0x20FF, quint8(69 + i), quint8(fbits(15.123f) >> (8 * i)));
    node->expect(ksim::CanFrame::make(0, {0x81, kNode}));
    EXPECT_EQ(calibration.RestoreBackup(1), FactoryCalibration::Restore::Restored);
}

TEST_F(Restore, FailedWriteIsReportedAndTheRestGoesOn)
{
    calibration.link.applyWaitMs = 0;
    writeFile(QStringLiteral("123456 05-17.ini"), "[1]\r\nOldKA=1\r\nOldKB=2\r\n");
    open(DmuType::K5120);
    identity();
    // The first KA byte is 0, because fbits(1.0f) is 0x3F800000, and it is answered with abort
    // 0x06010002. The KB bytes and the reset must still follow, and the result is Failed with one
    // box.
    node->expectDownload(kNode, 0x20FF, 65, 0x22, 0, 0x06010002, 0x80);
    for (quint8 i = 0; i < 4; ++i)
        byte(0x20FF, quint8(69 + i), quint8(fbits(2.0f) >> (8 * i)));
    node->expect(ksim::CanFrame::make(0, {0x81, kNode}));
    prompt.answerOk();
    EXPECT_EQ(calibration.RestoreBackup(1), FactoryCalibration::Restore::Failed);
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].text, QStringLiteral("@Fehler beim Programmieren des ZS-Registers"));
}

// Cancel writes back what the first try read, not a probe that a failed first try could not
// take back and that a second try then read (and backed up) as its initial value.
TEST_F(Restore, CancelWritesBackTheValuesOfTheFirstRead)
{
    calibration.link.applyWaitMs = 0;
    calibration.link.cancelWaitMs = 0;
    open(DmuType::NA1X);
    // Queues the ZS and FS reads, each as high byte then low byte: 0x4E,0x20 is 20000 and
    // 0x75,0x30 is 30000.
    auto registers = [&](quint8 zsHigh, quint8 zsLow, quint8 fsHigh, quint8 fsLow) {
        up(0x20FE, 13, zsHigh);
        up(0x20FE, 14, zsLow);
        up(0x20FE, 15, fsHigh);
        up(0x20FE, 16, fsLow);
    };
    const auto reset = ksim::CanFrame::make(0, {0x81, kNode});
    // first try: 20000/30000, written as the step's start, the probe goes in, the read after it
    // fails and so does the write-back
    identity();
    // First try: reads 20000/30000, writes them as its start, resets, reads field value 10150,
    // writes the probe, resets, gets no answer to the next reading, and has the FS write-back
    // aborted. That makes two boxes and a false result.
    registers(0x4E, 0x20, 0x75, 0x30);
    byte(0x20FE, 13, 0x4E);
    byte(0x20FE, 14, 0x20);
    byte(0x20FE, 15, 0x75);
    byte(0x20FE, 16, 0x30);
    node->expect(reset);
    up(0x7100, 1, 10150);
    byte(0x20FE, 15, 0x75);
    byte(0x20FE, 16, 0x94); // FS 30100
    node->expect(reset);
    upSilent(0x7100, 1);
    node->expectDownload(kNode, 0x20FE, 15, 0x22, 0x75, 0x06010002, 0x80);
    prompt.answerOk(2);
    EXPECT_FALSE(calibration.ConfirmPoint1(0.0, 1));
    // second try: reads the probe as FS, starts from it, and fails at its first reading
    identity();
    // 0x75,0x94 is 30100, so the second try backs up the probe as its original FS.
    registers(0x4E, 0x20, 0x75, 0x94);
    byte(0x20FE, 13, 0x4E);
    byte(0x20FE, 14, 0x20);
    byte(0x20FE, 15, 0x75);
    byte(0x20FE, 16, 0x94);
    node->expect(reset);
    upSilent(0x7100, 1);
    prompt.answerOk();
    EXPECT_FALSE(calibration.ConfirmPoint1(0.0, 1));
    EXPECT_EQ(calibration.BackupCount(), 2);
    EXPECT_EQ(calibration.Record(2).oldSpan, QStringLiteral("30100")); // the laboratory's history keeps it

    // Cancel must write 20000/30000 from the first try's read, then the zero byte to 0x20FD and
    // the reset; the whole test shows four boxes.
    byte(0x20FE, 13, 0x4E);
    byte(0x20FE, 14, 0x20);
    byte(0x20FE, 15, 0x75);
    byte(0x20FE, 16, 0x30); // FS 30000, not 30100
    byte(0x20FD, 0, 0); // ISE reset
    node->expect(reset);
    prompt.answerOk();
    EXPECT_TRUE(calibration.Cancel());
    EXPECT_EQ(prompt.boxes().size(), 4u);
}

TEST_F(Restore, UnreadableReferenceIsRefused)
{
    // A reference that does not parse is refused with a box, hence the queued OK.
    double v = 0;
    prompt.answerOk();
    EXPECT_FALSE(calibration.ParseReference(QStringLiteral("-"), v));
    EXPECT_TRUE(calibration.ParseReference(QStringLiteral("2.5"), v));
    EXPECT_EQ(v, 2.5);
}

TEST(NextCalibration, MonthsWithTheDayClamped)
{
    // Keeps the time and clamps the day to the month's last: Jan 31 2027 plus 1 month is Feb 28,
    // plus 60 months is Jan 31 2032, and in the leap year 2028 plus 1 month gives Feb 29.
    const QDateTime jan31(QDate(2027, 1, 31), QTime(9, 30));
    EXPECT_EQ(FactoryCalibration::NextCalibration(jan31, 1), QDateTime(QDate(2027, 2, 28), QTime(9, 30)));
    EXPECT_EQ(FactoryCalibration::NextCalibration(jan31, 60), QDateTime(QDate(2032, 1, 31), QTime(9, 30)));
    EXPECT_EQ(FactoryCalibration::NextCalibration(QDateTime(QDate(2028, 1, 31), QTime()), 1).date(), QDate(2028, 2, 29));
}

// The procedure on simulated transmitters: the records it leaves.
class ProcedureOnSimulator : public BusFixture {
protected:
    // Puts a simulated transmitter of the given kind on node 1 with a constant 0.0 source,
    // connects with an SDO timeout of 20, sets both waits to zero and opens the calibration. The
    // returned node lets a test set the applied pressure.
    std::shared_ptr<ksim::TransmitterNode> attach(const std::string& kind)
    {
        ksim::TransmitterConfig config;
        config.kind = kind;
        config.nodeId = 1;
        config.source = "constant";
        config.sourceValue = 0.0;
        auto node = std::make_shared<ksim::TransmitterNode>(config);
        bus().attach(node);
        quint32 status = 0;
        dmu.SDOTimeout = 20;
        EXPECT_TRUE(dmu.ConnectNode(1, status, nullptr));
        calibration.link.applyWaitMs = 0;
        calibration.link.cancelWaitMs = 0;
        EXPECT_TRUE(calibration.Open(dir.path()));
        return node;
    }
    QTemporaryDir dir;
    tCANopenDMU dmu;
    ScriptedPrompt prompt;
    FactoryCalibration calibration{dmu, prompt};
};

// The text of a PDF as pdftotext (poppler-utils) reads it.
QString pdfText(const QString& path)
{
    // "-" sends the text to standard output. If the tool is missing or exits non-zero, the test
    // fails and the text is empty.
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    if (!process.waitForFinished(20000) || process.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext (poppler-utils) did not read " << path.toStdString() << ": "
                      << process.errorString().toStdString();
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

TEST_F(ProcedureOnSimulator, CompletedCalibrationLeavesAFullRecordAndItsPdf)
{
    // Zero point at 0 bar, span at 10 bar, zero again, then Complete with a date a year ahead.
    // Afterwards the field value is about 10000 at 0 bar and 60000 at 10 bar, a span of 50000.
    auto node = attach("NA1X");
    ASSERT_TRUE(calibration.ConfirmPoint1(0.0, 1));
    node->setAppliedPressure(10.0);
    ASSERT_TRUE(calibration.ConfirmSpan(10.0, 1));
    node->setAppliedPressure(0.0);
    ASSERT_TRUE(calibration.ConfirmZero(0.0, 1));
    const QDate next = QDate::currentDate().addYears(1);
    calibration.Complete(next);
    EXPECT_TRUE(prompt.boxes().empty());
    EXPECT_NEAR(node->fieldValue(), 10000, 1);
    node->setAppliedPressure(10.0);
    EXPECT_NEAR(node->fieldValue(), 60000, 1);

    IniFile file(calibration.BackupPath());
    const QString section = QStringLiteral("1");
    EXPECT_EQ(file.Keys(section).mid(0, 5), (QStringList{"Date", "OldZS", "OldFS", "NewZS", "NewFS"}));
    EXPECT_EQ(file.ReadString(section, QStringLiteral("NewFS"), {}), QString::number(calibration.state.NewFS));
    EXPECT_EQ(file.ReadString(section, QStringLiteral("FV1"), {}), QString::number(calibration.state.FV1));
    EXPECT_EQ(file.ReadString(section, QStringLiteral("FVZeroNew"), {}), QString::number(calibration.state.FVZeroNew));
    EXPECT_EQ(file.ReadString(section, QStringLiteral("Node"), {}), QStringLiteral("1"));
    EXPECT_NE(calibration.state.NewFS, calibration.state.OrigFS);

    // The record holds every value of the backup record, and the deviations they give.
    const QString path = calibration.WriteRecord(1);
    EXPECT_EQ(path, CalibrationRecordPath(calibration.BackupPath(), 1));
    EXPECT_TRUE(path.endsWith(QStringLiteral("_1.pdf"))) << path.toStdString();
    const QString text = pdfText(path);
    // Every value stored in section 1 must appear in the PDF text, and so must the three
    // deviations computed from the state.
    for (const QString& key : file.Keys(section))
        EXPECT_TRUE(text.contains(file.ReadString(section, key, {}))) << key.toStdString() << " missing in\n"
                                                                      << text.toStdString();
    const CalibrationState& st = calibration.state;
    for (const QString& deviation : {DeviationText(QString::number(st.FV1), QString::number(st.Target1)),
                                     DeviationText(QString::number(st.FV2), QString::number(st.Target2)),
                                     DeviationText(QString::number(st.FVZeroNew), QString::number(st.TargetZero))})
        EXPECT_TRUE(text.contains(deviation)) << deviation.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Calibration record")));
    EXPECT_TRUE(text.contains(QStringLiteral("N-A1")));
}

// A record of the older program (or one not completed) still prints what it holds; the
// values it lacks print as dashes.
TEST_F(ProcedureOnSimulator, OlderRecordPrintsWhatItHolds)
{
    // A hand-written K5120 record has no NewKB, so it is not completed, and no measured points, so
    // Record gives empty texts for them.
    attach("5120");
    IniFile(calibration.BackupPath())
        .WriteString(QStringLiteral("1"), QStringLiteral("Date"), QStringLiteral("14.12.2026 10:15:02"));
    IniFile(calibration.BackupPath()).WriteString(QStringLiteral("1"), QStringLiteral("OldKA"), QStringLiteral("4000"));
    IniFile(calibration.BackupPath()).WriteString(QStringLiteral("1"), QStringLiteral("OldKB"), QStringLiteral("15,5"));
    IniFile(calibration.BackupPath())
        .WriteString(QStringLiteral("1"), QStringLiteral("NewKA"), QStringLiteral("4012,25"));
    // 300 psi in bar, as the record keeps it: printed with four decimals on one line
    IniFile(calibration.BackupPath())
        .WriteString(QStringLiteral("1"), QStringLiteral("Ref2"), QStringLiteral("20.6842772603261"));
    const CalibrationRecord record = calibration.Record(1);
    EXPECT_EQ(record.newSpan, QString());
    EXPECT_EQ(record.fv1, QString());
    // Index 0 gives the German texts checked below; index 1 is set back so later tests see it
    // unchanged.
    TResourceHandler::instance().LanguageIndex = 0;
    const QString text = pdfText(calibration.WriteRecord(1));
    TResourceHandler::instance().LanguageIndex = 1;
    // never completed (no NewKB): said so, with the start date, and no next date for a KA/KB kind
    for (const char* value : {"Kalibrierprotokoll: abgebrochen", "nicht abgeschlossen", "Begonnen am",
                              "14.12.2026 10:15:02", "4000", "15,5", "4012,25", "K5120", "1000001",
                              "0.000 .. 10.000 bar"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(value))) << value << " missing in\n" << text.toStdString();
    EXPECT_GE(text.count(QStringLiteral("–")), 10) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Nächste Kalibrierung"))) << text.toStdString();
    // The stored Ref2 20.6842772603261 prints rounded to 20.6843 bar.
    EXPECT_TRUE(text.contains(QStringLiteral("20.6843 bar"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("20.68427"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Kalibriert am"))) << text.toStdString();
    EXPECT_TRUE(prompt.boxes().empty());
}

// A Close whose closing writes fail does not complete the record: it stays listed as not
// completed, and a second Close that works completes it (without a next date on a KA/KB kind).
TEST_F(ProcedureOnSimulator, FailedClosingWritesLeaveTheRecordIncomplete)
{
    auto node = attach("5120");
    ASSERT_TRUE(calibration.ConfirmPoint1(0.0, 1));
    node->setAppliedPressure(10.0);
    ASSERT_TRUE(calibration.ConfirmSpan(10.0, 1));
    node->setAppliedPressure(0.0);
    ASSERT_TRUE(calibration.ConfirmZero(0.0, 1));
    // One closing write now aborts, giving two boxes, the second being the summary checked below.
    node->injectAbort(0x20FF, 196, 0x06010002); // one byte of the input offset
    prompt.answerOk(2);
    EXPECT_FALSE(calibration.Complete(QDate::currentDate().addYears(1)));
    ASSERT_EQ(prompt.boxes().size(), 2u);
    EXPECT_EQ(prompt.boxes()[1].text, QStringLiteral("@Der Abschluss der Kalibrierung ist fehlgeschlagen (1 Fehler); "
                                                     "die Sicherung [1] bleibt unvollständig. Bitte die Verbindung "
                                                     "prüfen und erneut schließen, oder abbrechen."));
    EXPECT_TRUE(calibration.BackupIncomplete(1));
    EXPECT_FALSE(calibration.Record(1).completed);

    // With the abort cleared, the same Complete succeeds and completes record 1, and a KA/KB kind
    // still gets no NextDate.
    node->clearInjectedAborts();
    EXPECT_TRUE(calibration.Complete(QDate::currentDate().addYears(1)));
    EXPECT_FALSE(calibration.BackupIncomplete(1));
    EXPECT_FALSE(IniFile(calibration.BackupPath()).hasKey(QStringLiteral("1"), QStringLiteral("NextDate")));
}

TEST_F(ProcedureOnSimulator, UnwritableRecordIsReported)
{
    attach("5120");
    prompt.answerOk();
    // The folder does not exist, so WriteRecord returns an empty path and shows one box with the
    // reason.
    EXPECT_EQ(calibration.WriteRecord(1, dir.filePath(QStringLiteral("no/such/folder/r.pdf"))), QString());
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_TRUE(prompt.boxes()[0].text.startsWith(QStringLiteral("@The calibration record could not be written: ")));
}

TEST_F(ProcedureOnSimulator, EachFailedStartAddsARecord)
{
    auto node = attach("5120");
    // Every read of 0x7100 sub 1 aborts, so each ConfirmPoint1 fails after adding its record. The
    // third record holds only the date and both original coefficients.
    node->injectAbort(0x7100, 1, 0x06020000);
    for (int i = 0; i < 3; ++i) {
        prompt.answerOk();
        EXPECT_FALSE(calibration.ConfirmPoint1(0.0, 1));
    }
    EXPECT_EQ(calibration.BackupCount(), 3);
    IniFile file(calibration.BackupPath());
    EXPECT_EQ(file.Keys(QStringLiteral("3")), (QStringList{QStringLiteral("Date"), QStringLiteral("OldKA"),
                                                            QStringLiteral("OldKB")}));
}

// What the calibration needs of the identification, and a backup file that cannot be written:
// refused with a box before anything reaches the transmitter or the file.
class CalibrationGuards : public ProcedureOnSimulator {
protected:
    // Attaches a 5120 on node 1 with one object answering an abort, and connects without calling
    // Open, so each test decides when Open runs.
    std::shared_ptr<ksim::TransmitterNode> connect(quint16 abortedIndex, quint8 abortedSub)
    {
        ksim::TransmitterConfig config;
        config.kind = "5120";
        config.nodeId = 1;
        auto node = std::make_shared<ksim::TransmitterNode>(config);
        bus().attach(node);
        node->injectAbort(abortedIndex, abortedSub, 0x06020000);
        dmu.SDOTimeout = 20;
        EXPECT_TRUE(dmu.ConnectNode(1, status, nullptr));
        calibration.link.applyWaitMs = calibration.link.cancelWaitMs = 0;
        return node;
    }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files); }
    // Receives ConnectNode's status output.
    quint32 status = 0;
};

TEST_F(CalibrationGuards, NoSerialNumberNoBackupFile)
{
    // The serial number read aborts, so Open refuses with one box and no backup file is made.
    connect(0x1018, 4);
    prompt.answerOk();
    EXPECT_FALSE(calibration.Open(dir.path()));
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].text, "@Fehler beim Lesen der Seriennummer! Ohne sie gibt es keine Sicherungsdatei.");
    EXPECT_EQ(calibration.BackupCount(), 0);
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(CalibrationGuards, NoRangeNoCalibration)
{
    // An abort at 0x6148 sub 1 produces the range error below. Open still succeeds, but
    // ConfirmPoint1 is refused without the bus log growing, leaving Modified false and no file.
    auto node = connect(0x6148, 1);
    ASSERT_TRUE(calibration.Open(dir.path()));
    const size_t framesBefore = bus().log().size();
    ASSERT_GT(framesBefore, 0u);
    prompt.answerOk();
    EXPECT_FALSE(calibration.ConfirmPoint1(0.0, 1));
    EXPECT_EQ(prompt.boxes().back().text, "@Fehler beim Lesen des Messbereichs!");
    EXPECT_EQ(bus().log().size(), framesBefore) << "a frame went out";
    EXPECT_FALSE(calibration.Modified);
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(CalibrationGuards, BackupThatCannotBeWrittenStopsStepOneAndKeepsTheFile)
{
    connect(0x1000, 0); // an object the calibration never reads
    ASSERT_TRUE(calibration.Open(dir.path()));
    // An earlier record that must survive byte for byte.
    const QByteArray history = "[1]\r\nDate=14.12.2026 10:15:02\r\nOldKA=4000\r\nOldKB=15\r\n"
                               "NewKA=4010\r\nNewKB=15.5\r\n";
    {
        QFile f(calibration.BackupPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(history);
    }
    prompt.answerOk();
    {
        // Room for the lock beside the file, not for the file with one more record.
        FileSizeLimit limit(history.size() + 40);
        EXPECT_FALSE(calibration.ConfirmPoint1(0.0, 1));
    }
    ASSERT_EQ(prompt.boxes().size(), 1u);
    const QString reason = "Cannot write " + calibration.BackupPath() + ": File too large";
    EXPECT_EQ(prompt.boxes()[0].text, "@Fehler beim Schreiben der Sicherungsdatei! " + reason) << prompt.boxes()[0].text.toStdString();
    EXPECT_FALSE(calibration.Modified) << "nothing to write back: the transmitter was not changed";
    QFile f(calibration.BackupPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The refused write leaves the earlier contents exactly as they were.
    EXPECT_EQ(f.readAll(), history);
}

} // namespace
