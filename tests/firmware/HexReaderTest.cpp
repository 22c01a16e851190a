/*
 * Tests the two Intel HEX readers against known layouts. LoadHexImage builds a tHexFile and throws
 * eHexFile with a German message, and CopyToProgramImage takes its first 32 KiB. LoadHexAreas
 * fills separate program, config and EEPROM arrays and returns false with an error text instead.
 * Files made by srec_cat and objcopy are compared byte for byte with the Layout they were
 * generated from, and those tests skip when the tool is not installed. Hand-built records pin each
 * error message and its line number. FirmwareImages is tested for erasing between reads,
 * time-stamped result lines, the listing pane and the throttled progress bar.
 */
#include "FirmwareTestSupport.h"

#include "firmware/FirmwareImages.h"
#include "firmware/HexFile.h"

#include <QThread>

#include <map>

namespace {

// Returns the eHexFile text, or "(no error)" so that a file read without complaint fails the
// comparison with a readable value. Any other exception propagates to the test.
QString loadError(const QString& path)
{
    try {
        LoadHexImage(path);
    } catch (const eHexFile& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// The seed gives each piece different bytes, so a byte taken from the wrong piece or offset shows
// up as a mismatch.
QByteArray pattern(int size, int seed)
{
    QByteArray b(size, 0);
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 31 + seed * 17 + (i >> 5)) & 0xFF);
    return b;
}

// A firmware as the generators get it: pieces at addresses, with gaps between them.
struct Layout {
    std::map<quint32, QByteArray> pieces;

    // The byte a reader should produce at an address. Where no piece covers it the result is 0xFF,
    // the value the readers leave in gaps.
    quint8 at(quint32 address) const
    {
        for (const auto& [start, bytes] : pieces)
            if (address >= start && address < start + quint32(bytes.size()))
                return quint8(bytes[int(address - start)]);
        return 0xFF;
    }
    // One past the highest byte, so LastIndex is expected to be end() - 1. For pic18Firmware that
    // is 0xF00000 + 256 = 0xF00100, giving 0xF000FF.
    quint64 end() const
    {
        quint64 e = 0;
        for (const auto& [start, bytes] : pieces)
            e = std::max<quint64>(e, quint64(start) + bytes.size());
        return e;
    }
};

Layout pic18Firmware()
{
    Layout l;
    QByteArray start = pattern(300, 1);
    start[0] = 0x1D;
    l.pieces[0x000000] = start;          // reset vector and part of the bootloader's area
    l.pieces[0x000200] = pattern(700, 2); // application
    l.pieces[0x001234] = pattern(77, 3);  // odd start and length
    // 0x7FF0 + 16 = 0x8000, so this piece ends exactly at the end of program memory.
    l.pieces[0x007FF0] = pattern(16, 4);  // last bytes of program memory
    l.pieces[0x300000] = pattern(14, 5);  // config bytes
    l.pieces[0xF00000] = pattern(256, 6); // data EEPROM
    return l;
}

// CopyToProgramImage is expected to return 0x8000 because every layout here reaches past program
// memory. The program image is compared over all 32 KiB, with at most four differences reported.
// Then each layout byte below 0x8000 is asserted through file.at, stopping at the first wrong one.
void expectImageMatches(const tHexFile& file, const Layout& layout)
{
    EXPECT_EQ(file.LastIndex(), layout.end() - 1);
    ProgramMemoryImage program{};
    const int copied = CopyToProgramImage(file, program);
    EXPECT_EQ(copied, 0x8000);
    int differences = 0;
    for (quint32 a = 0; a < 0x8000; ++a)
        if (program[a] != layout.at(a) && ++differences < 5)
            ADD_FAILURE() << "program byte at 0x" << std::hex << a;
    for (const auto& [start, bytes] : layout.pieces)
        for (int i = 0; i < bytes.size(); ++i)
            if (start + i < 0x8000) {
                ASSERT_EQ(file.at(start + i), quint8(bytes[i])) << "image byte at 0x" << std::hex << start + i;
            }
}

// The three arrays are checked against the layout at their own bases: program from 0, config from
// 0x300000 and EEPROM from 0xF00000. Uncovered bytes must read 0xFF.
void expectAreasMatch(const QString& path, const Layout& layout)
{
    ProgramMemoryImage program{};
    ConfigMemoryImage config{};
    EepromMemoryImage eeprom{};
    QString error;
    ASSERT_TRUE(LoadHexAreas(path, program, config, eeprom, error)) << error.toStdString();
    for (quint32 a = 0; a < program.size(); ++a)
        ASSERT_EQ(program[a], layout.at(a)) << "program 0x" << std::hex << a;
    for (quint32 i = 0; i < config.size(); ++i)
        ASSERT_EQ(config[i], layout.at(0x300000 + i)) << "config " << i;
    for (quint32 i = 0; i < eeprom.size(); ++i)
        ASSERT_EQ(eeprom[i], layout.at(0xF00000 + i)) << "eeprom " << i;
}

// Each piece as a binary file and the generator's arguments for it.
QStringList srecInputs(const FileScope& files, const Layout& layout)
{
    // Each piece becomes its own .bin file (numbered by n for unique names), followed by -binary
    // -offset and its start address. For example, 0x300000 is passed as "0x300000" by arg(start,
    // 0, 16).
    QStringList args;
    int n = 0;
    for (const auto& [start, bytes] : layout.pieces) {
        const QString bin = files.write(QStringLiteral("piece%1.bin").arg(n++), bytes);
        args << bin << QStringLiteral("-binary") << QStringLiteral("-offset") << QStringLiteral("0x%1").arg(start, 0, 16);
    }
    return args;
}

} // namespace

// --- files made by independent generators ---------------------------------------------

TEST(HexGenerated, SrecCatFileReadsByteForByteWithBothReaders)
{
    FileScope files;
    const Layout layout = pic18Firmware();
    const QString hex = files.path(QStringLiteral("fw.hex"));
    QString why;
    // 16 data bytes per record, as the area reader takes them; extended linear address records above 64 KiB.
    if (!runTool(QStringLiteral("srec_cat"),
                 srecInputs(files, layout) << QStringLiteral("-o") << hex << QStringLiteral("-intel")
                                           << QStringLiteral("-line-length=44"),
                 why))
        GTEST_SKIP() << why.toStdString();
    QFile f(hex);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // Without an extended linear address record the pieces at 0x300000 and 0xF00000 could not have
    // been written, so the byte comparisons below would not test that path.
    ASSERT_TRUE(text.contains(":02000004F000") || text.contains(":0200000400F0")) << "no extended linear address record";

    expectImageMatches(LoadHexImage(hex), layout);
    expectAreasMatch(hex, layout);

    // The same file in lower-case digits reads the same.
    const QString lower = files.write(QStringLiteral("fw-lower.hex"), text.toLower());
    expectImageMatches(LoadHexImage(lower), layout);
    expectAreasMatch(lower, layout);
}

TEST(HexGenerated, SrecCatLongRecordsReadByTheImageReader)
{
    FileScope files;
    const Layout layout = pic18Firmware();
    const QString hex = files.path(QStringLiteral("fw32.hex"));
    QString why;
    // A line length of 76 gives 1 + 2 + 4 + 2 + 64 + 2 characters plus the line end, which is 32
    // data bytes per record. That is more than the area reader takes (see MoreThanSixteenBytes),
    // so only the image reader is checked here.
    if (!runTool(QStringLiteral("srec_cat"),
                 srecInputs(files, layout) << QStringLiteral("-o") << hex << QStringLiteral("-intel")
                                           << QStringLiteral("-line-length=76"),
                 why))
        GTEST_SKIP() << why.toStdString();
    expectImageMatches(LoadHexImage(hex), layout);
}

TEST(HexGenerated, ObjcopyFileReadsByteForByteWithBothReaders)
{
    FileScope files;
    // No piece at 0, so program bytes 0 to 0x1FF must come out as 0xFF.
    Layout layout;
    QByteArray app = pattern(0x900, 7);
    layout.pieces[0x000200] = app;
    layout.pieces[0x300000] = pattern(14, 8);
    layout.pieces[0xF00000] = pattern(256, 9);
    const QString appBin = files.write(QStringLiteral("app.bin"), app);
    const QString cfgBin = files.write(QStringLiteral("cfg.bin"), layout.pieces[0x300000]);
    const QString eeBin = files.write(QStringLiteral("ee.bin"), layout.pieces[0xF00000]);
    const QString hex = files.path(QStringLiteral("objcopy.hex"));
    QString why;
    // The binary input becomes .data and is moved to 0x200. The config and EEPROM files are added
    // as sections flagged alloc,load,contents so that objcopy writes them into the ihex output at
    // 0x300000 and 0xF00000.
    if (!runTool(QStringLiteral("objcopy"),
                 {QStringLiteral("-I"), QStringLiteral("binary"), QStringLiteral("-O"), QStringLiteral("ihex"),
                  QStringLiteral("--change-section-address"), QStringLiteral(".data=0x200"), QStringLiteral("--add-section"),
                  QStringLiteral(".cfg=") + cfgBin, QStringLiteral("--set-section-flags"),
                  QStringLiteral(".cfg=alloc,load,contents"), QStringLiteral("--change-section-address"),
                  QStringLiteral(".cfg=0x300000"), QStringLiteral("--add-section"), QStringLiteral(".ee=") + eeBin,
                  QStringLiteral("--set-section-flags"), QStringLiteral(".ee=alloc,load,contents"),
                  QStringLiteral("--change-section-address"), QStringLiteral(".ee=0xF00000"), appBin, hex},
                 why))
        GTEST_SKIP() << why.toStdString();
    expectImageMatches(LoadHexImage(hex), layout);
    expectAreasMatch(hex, layout);
}

// --- the image reader ---------------------------------------------------------------------

TEST(ParseHexLine, ReadsTheFieldsInEitherCase)
{
    // Mixed-case digits with a correct checksum: 04+12+34+00+01+A2+B3+C4 = 0x264, whose low byte
    // 0x64 has the two's complement 0x9C.
    const tHexFileLine line = ParseHexLine(QStringLiteral(":0412340001a2B3c49c"));
    EXPECT_EQ(line.ByteCount, 4);
    EXPECT_EQ(line.Address, 0x1234);
    EXPECT_EQ(line.RecordType, 0);
    EXPECT_EQ(line.Data, (std::vector<quint8>{0x01, 0xA2, 0xB3, 0xC4}));
}

struct ImageErrorCase {
    const char* name;
    QByteArray content;
    QString message;
};

void PrintTo(const ImageErrorCase& c, std::ostream* os) { *os << c.name; }

class HexImageErrors : public ::testing::TestWithParam<ImageErrorCase> {};

TEST_P(HexImageErrors, NameTheLineAndItsFault)
{
    FileScope files;
    const QString path = files.write(QStringLiteral("bad.hex"), GetParam().content);
    EXPECT_EQ(loadError(path), GetParam().message);
}

const QByteArray kGood = hexRecord(0, 0x0000, bytesOf({0x1D, 1, 2, 3}));

// Finds the two checksum digits just before the first '\r' and replaces them with the value plus
// one, modulo 256, as two upper-case digits. For example, FF becomes 00 through the & 0xFF and
// rightJustified.
QByteArray withChecksumOffByOne(QByteArray record)
{
    const int at = record.indexOf('\r') - 2;
    const int value = record.mid(at, 2).toInt(nullptr, 16);
    record.replace(at, 2, QByteArray::number((value + 1) & 0xFF, 16).rightJustified(2, '0').toUpper());
    return record;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HexImageErrors,
    ::testing::Values(
        ImageErrorCase{"ChecksumOffByOneOnTheFirstLine", withChecksumOffByOne(kGood) + eofRecord(),
                       QStringLiteral("Fehler in Zeile 1: \r\nChecksummen-Fehler")},
        ImageErrorCase{"NoRecordMark", kGood + "0000000001FF\r\n",
                       QStringLiteral("Fehler in Zeile 2: \r\nRecord-Mark nicht gefunden!")},
        ImageErrorCase{"BlankLineAfterEof", kGood + eofRecord() + "\r\n",
                       QStringLiteral("Fehler in Zeile 3: \r\nHinter dem EOF kommen noch Daten!")},
        ImageErrorCase{"DataAfterEof", eofRecord() + kGood,
                       QStringLiteral("Fehler in Zeile 2: \r\nHinter dem EOF kommen noch Daten!")},
        ImageErrorCase{"NoEof", kGood, QStringLiteral("Keine EOF-Eintrag gefunden!")},
        ImageErrorCase{"EmptyFile", QByteArray(), QStringLiteral("Keine EOF-Eintrag gefunden!")},
        ImageErrorCase{"ExtendedSegmentAddress", kGood + hexRecord(2, 0, bytesOf({0x10, 0x00})) + eofRecord(),
                       QStringLiteral("Fehler in Zeile 2: \r\nRecord-Typ noch nicht implementiert!")},
        ImageErrorCase{"StartSegmentAddress", hexRecord(3, 0, bytesOf({0, 0, 0, 0})) + eofRecord(),
                       QStringLiteral("Fehler in Zeile 1: \r\nRecord-Typ noch nicht implementiert!")},
        ImageErrorCase{"StartLinearAddress", kGood + kGood + hexRecord(5, 0, bytesOf({0, 0, 2, 0})) + eofRecord(),
                       QStringLiteral("Fehler in Zeile 3: \r\nRecord-Typ noch nicht implementiert!")},
        ImageErrorCase{"RecordTypeSix", hexRecord(6, 0, bytesOf({1})) + eofRecord(),
                       QStringLiteral("Fehler in Zeile 1: \r\nUnbekannter Record-Typ!")},
        ImageErrorCase{"NotHexadecimal", kGood + ":0G0000000100\r\n" + eofRecord(),
                       QStringLiteral("Fehler in Zeile 2: \r\n'0G' ist keine gültige Hexadezimalzahl!")},
        ImageErrorCase{"LineTooShortForItsData", ":04000000FC\r\n" + eofRecord(),
                       QStringLiteral("Fehler in Zeile 1: \r\nZeile zu kurz!")},
        ImageErrorCase{"LineTooShortForTheRecordType", ":0400\r\n" + eofRecord(),
                       QStringLiteral("Fehler in Zeile 1: \r\nZeile zu kurz!")},
        ImageErrorCase{"EmptyLineBeforeEof", kGood + "\r\n" + eofRecord(),
                       QStringLiteral("Fehler in Zeile 2: \r\nLeere Zeile!")},
        ImageErrorCase{"DataRecordWithoutData", hexRecord(0, 0x100, QByteArray()) + eofRecord(),
                       QStringLiteral("Fehler in Zeile 1: \r\nDaten-Record ohne Daten!")},
        ImageErrorCase{"ExtendedLinearAddressWithOneByte", kGood + hexRecord(4, 0, bytesOf({0x30})) + eofRecord(),
                       QStringLiteral("Fehler in Zeile 2: \r\nExtended-Linear-Address-Record mit weniger als 2 Datenbytes!")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HexImage, MissingFileIsNamed)
{
    FileScope files;
    const QString path = files.path(QStringLiteral("absent.hex"));
    // The message quotes the full path as it was passed in.
    EXPECT_EQ(loadError(path), QStringLiteral("Hex-File ") + path + QStringLiteral(" nicht gefunden!"));
}

TEST(HexImage, OneRecordOfSixteenBytesMakesASixteenByteImage)
{
    FileScope files;
    const QByteArray data = pattern(16, 11);
    const tHexFile file = LoadHexImage(files.write(QStringLiteral("a.hex"), hexRecord(0, 0, data) + eofRecord()));
    // LastIndex is the highest address, 15, while CopyToProgramImage returns the count copied, 16.
    // The rest of program memory must stay 0xFF.
    EXPECT_EQ(file.LastIndex(), 15u);
    ProgramMemoryImage program{};
    EXPECT_EQ(CopyToProgramImage(file, program), 16);
    for (int a = 0; a < 16; ++a)
        EXPECT_EQ(program[a], quint8(data[a]));
    for (int a = 16; a < 0x8000; ++a)
        ASSERT_EQ(program[a], 0xFF) << a;
}

TEST(HexImage, GapsReadFFAndExtendedAddressesStayOutOfProgramMemory)
{
    FileScope files;
    // The type 04 record with 0x0030 moves the following three bytes to 0x300000, so LastIndex is
    // 0x300002. Addresses 2 to 0x0F are a gap between the two records, and the 9,9,9 must not land
    // at address 0 of program memory.
    const QByteArray content = hexRecord(0, 0x0000, bytesOf({1, 2})) + hexRecord(0, 0x0010, bytesOf({3}))
                               + hexRecord(4, 0, bytesOf({0x00, 0x30})) + hexRecord(0, 0x0000, bytesOf({9, 9, 9}))
                               + eofRecord();
    const tHexFile file = LoadHexImage(files.write(QStringLiteral("gap.hex"), content));
    EXPECT_EQ(file.LastIndex(), 0x300002u);
    EXPECT_EQ(file.at(2), 0xFF);
    EXPECT_EQ(file.at(0x0F), 0xFF);
    EXPECT_EQ(file.at(0x10), 3);
    ProgramMemoryImage program{};
    EXPECT_EQ(CopyToProgramImage(file, program), 0x8000);
    EXPECT_EQ(program[0], 1);
    EXPECT_EQ(program[0x11], 0xFF);
    EXPECT_EQ(program[0x7FFF], 0xFF);
}

TEST(HexImage, ListsEveryCopiedByte)
{
    ProgramMemoryImage program{};
    program.fill(0xFF);
    program[0] = 0x1D;
    program[0x0A] = 0xB7;
    // One line per byte for the first 16 addresses: a four-digit hex address, a space, then the
    // byte in two upper-case digits.
    const QStringList listing = ProgramImageListing(program, 16);
    ASSERT_EQ(listing.size(), 16);
    EXPECT_EQ(listing[0], QStringLiteral("0000 1D"));
    EXPECT_EQ(listing[10], QStringLiteral("000A B7"));
}

TEST(HexImage, ShorterFileAfterALongerOneLeavesNothingOfTheLonger)
{
    FileScope files;
    FirmwareImages images;
    // The long file fills 0x00 to 0x1F and the short one only 0x00. Bytes 0x01 to 0x1F must return
    // to 0xFF, so each read starts from an erased image.
    ASSERT_TRUE(images.ReadImageFile(files.write(QStringLiteral("long.hex"),
                                                 hexRecord(0, 0, pattern(16, 1)) + hexRecord(0, 0x10, pattern(16, 2))
                                                     + eofRecord())));
    ASSERT_TRUE(images.ReadImageFile(files.write(QStringLiteral("short.hex"), hexRecord(0, 0, bytesOf({0x1D})) + eofRecord())));
    EXPECT_EQ(images.ProgramImage[0], 0x1D);
    for (int a = 1; a < 0x8000; ++a)
        ASSERT_EQ(images.ProgramImage[a], 0xFF) << a;
}

TEST(HexImage, FailedReadLeavesProgramImageErasedAndReportsOneLine)
{
    FileScope files;
    FirmwareImages images;
    // The injected clock fixes the time stamp so the line can be checked for "10:31:07".
    images.clock = [] { return QDateTime(QDate(2026, 12, 14), QTime(10, 31, 7)); };
    QStringList lines;
    QObject::connect(&images, &FirmwareImages::resultLinesAdded, [&](const QStringList& l) { lines << l; });
    ASSERT_TRUE(images.ReadImageFile(files.write(QStringLiteral("ok.hex"), kGood + eofRecord())));
    // Lines from the successful read are dropped, so exactly one line must come from the failure.
    lines.clear();
    EXPECT_FALSE(images.ReadImageFile(files.write(QStringLiteral("no-eof.hex"), kGood)));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" Keine EOF-Eintrag gefunden!"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("10:31:07"))) << lines[0].toStdString();
    for (int a = 0; a < 0x8000; ++a)
        ASSERT_EQ(images.ProgramImage[a], 0xFF) << a;
}

// --- the area reader -----------------------------------------------------------------------

TEST(HexAreas, EofInTheMiddleConfigFilledAndUnmappedIgnored)
{
    // Unlike the image reader, the area reader goes on after the EOF record and needs none at the
    // end. 0x0030 selects config memory. 0x0080 selects 0x800000, which belongs to no area, so the
    // 7,7 are dropped rather than stored at 0. 0x0000 then returns to program memory, and the 5
    // lands at 0x300.
    FileScope files;
    const QByteArray config = pattern(14, 3);
    const QByteArray content = hexRecord(0, 0x0200, bytesOf({1, 2})) + eofRecord() + hexRecord(4, 0, bytesOf({0x00, 0x30}))
                               + hexRecord(0, 0x0000, config) + hexRecord(4, 0, bytesOf({0x00, 0x80}))
                               + hexRecord(0, 0x0000, bytesOf({7, 7})) + hexRecord(4, 0, bytesOf({0x00, 0x00}))
                               + hexRecord(0, 0x0300, bytesOf({5}));
    ProgramMemoryImage program{};
    ConfigMemoryImage cfg{};
    EepromMemoryImage eeprom{};
    QString error;
    ASSERT_TRUE(LoadHexAreas(files.write(QStringLiteral("areas.hex"), content), program, cfg, eeprom, error));
    EXPECT_EQ(program[0x200], 1);
    EXPECT_EQ(program[0x300], 5) << "reading goes on after the EOF record";
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(cfg[i], quint8(config[i]));
    for (const quint8 b : eeprom)
        ASSERT_EQ(b, 0xFF);
    EXPECT_EQ(program[0], 0xFF) << "the record at 0x800000 is not stored";
}

struct AreaErrorCase {
    const char* name;
    QByteArray content;
    QString error;
};

void PrintTo(const AreaErrorCase& c, std::ostream* os) { *os << c.name; }

class HexAreaErrors : public ::testing::TestWithParam<AreaErrorCase> {};

// Every error case is prefixed with this record. The test then checks that 0x200 and 0x201 keep
// what was stored before the failing line, so a failed read does not erase the arrays.
const QByteArray kAreaGood = hexRecord(0, 0x0200, bytesOf({0xAA, 0xBB}));

TEST_P(HexAreaErrors, StopWithTheirTextAndKeepWhatWasStored)
{
    FileScope files;
    ProgramMemoryImage program{};
    ConfigMemoryImage config{};
    EepromMemoryImage eeprom{};
    QString error;
    EXPECT_FALSE(LoadHexAreas(files.write(QStringLiteral("bad.hex"), kAreaGood + GetParam().content), program, config,
                              eeprom, error));
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(program[0x200], 0xAA);
    EXPECT_EQ(program[0x201], 0xBB);
    EXPECT_EQ(program[0x7FFF], 0xFF);
}

// Drops the trailing "\r\n", because the area reader's messages quote the line without its line
// end.
QByteArray line(const QByteArray& record) { return record.left(record.size() - 2); }

// 17 data bytes, one more than the area reader takes per record.
const QByteArray kTooLong = hexRecord(0, 0x0400, pattern(17, 1));
// 0x7FF8 + 16 = 0x8008, which runs 8 bytes past the last program address 0x7FFF.
const QByteArray kPastProgram = hexRecord(0, 0x7FF8, pattern(16, 1));
// In config memory, 0x0A + 8 = 0x12, which is past its 14 bytes. The message quotes only the data
// record, not the address record before it.
const QByteArray kPastConfig = hexRecord(4, 0, bytesOf({0x00, 0x30})) + hexRecord(0, 0x000A, pattern(8, 1));
// A type 04 record must have exactly two data bytes; with four it is rejected as an unknown record
// type rather than as a length error.
const QByteArray kType4Long = hexRecord(4, 0, bytesOf({0, 0x30, 0, 0}));
const QByteArray kType2 = hexRecord(2, 0, bytesOf({0x10, 0}));

INSTANTIATE_TEST_SUITE_P(
    Cases, HexAreaErrors,
    ::testing::Values(
        AreaErrorCase{"NoRecordMark", "00000001FF\r\n", QStringLiteral("Record mark (:) not found!")},
        AreaErrorCase{"Checksum", withChecksumOffByOne(kGood),
                      QStringLiteral("Fehler beim Überprüfen der Checksumme in Zeile ")
                          + QString::fromLatin1(line(withChecksumOffByOne(kGood)))},
        AreaErrorCase{"RecordType2", kType2, QStringLiteral("Unbekannter Record Typ! Zeile: ") + QString::fromLatin1(line(kType2))},
        AreaErrorCase{"ExtendedAddressOfFourBytes", kType4Long,
                      QStringLiteral("Unbekannter Record Typ! Zeile: ") + QString::fromLatin1(line(kType4Long))},
        AreaErrorCase{"MoreThanSixteenBytes", kTooLong,
                      QStringLiteral("Mehr als 16 Datenbytes! Zeile: ") + QString::fromLatin1(line(kTooLong))},
        AreaErrorCase{"ProgramDataPast0x7FFF", kPastProgram,
                      QStringLiteral("Daten außerhalb des Speicherbereichs! Zeile: ") + QString::fromLatin1(line(kPastProgram))},
        AreaErrorCase{"ConfigDataPastItsFourteenBytes", kPastConfig,
                      QStringLiteral("Daten außerhalb des Speicherbereichs! Zeile: ")
                          + QString::fromLatin1(line(hexRecord(0, 0x000A, pattern(8, 1))))},
        AreaErrorCase{"EmptyLine", "\r\n" + eofRecord(), QStringLiteral("Leere Zeile! Zeile: 2")},
        AreaErrorCase{"TooShort", ":0400000001\r\n", QStringLiteral("Zeile zu kurz! Zeile: :0400000001")},
        AreaErrorCase{"NotHexadecimal", ":02020000XX0000\r\n",
                      QStringLiteral("'XX' ist keine gültige Hexadezimalzahl! Zeile: :02020000XX0000")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HexAreas, UnreadableFileIsAFileAccessError)
{
    ProgramMemoryImage program{};
    ConfigMemoryImage config{};
    EepromMemoryImage eeprom{};
    QString error;
    // A file that cannot be opened gives a fixed text, with no path.
    EXPECT_FALSE(LoadHexAreas(QStringLiteral("/nonexistent/fw.hex"), program, config, eeprom, error));
    EXPECT_EQ(error, QStringLiteral("File access error"));
}

TEST(HexAreas, ListingHasEveryAddressOfTheThreeMemories)
{
    ProgramMemoryImage program{};
    ConfigMemoryImage config{};
    EepromMemoryImage eeprom{};
    program.fill(0xFF);
    config.fill(0x01);
    eeprom.fill(0x02);
    const QStringList l = AreaListing(program, config, eeprom);
    // 1 heading + 32768 program lines + blank + heading + 14 config lines + blank + heading + 256
    // EEPROM lines = 33043. Addresses have six digits and include each area's base.
    ASSERT_EQ(l.size(), 33043);
    EXPECT_EQ(l[0], QStringLiteral("Programm Memory"));
    EXPECT_EQ(l[1], QStringLiteral("000000 FF"));
    EXPECT_EQ(l[32768], QStringLiteral("007FFF FF"));
    EXPECT_EQ(l[32769], QString());
    EXPECT_EQ(l[32770], QStringLiteral("Config Memory"));
    EXPECT_EQ(l[32771], QStringLiteral("300000 01"));
    EXPECT_EQ(l[32786], QStringLiteral("EEPROM Memory"));
    EXPECT_EQ(l[33042], QStringLiteral("F000FF 02"));
}

TEST(HexAreas, HiddenLoadShowsTheFailureAfterTheListing)
{
    FileScope files;
    FirmwareImages images;
    QStringList pane;
    QObject::connect(&images, &FirmwareImages::resultPaneReplaced, [&](const QStringList& l) { pane = l; });
    QObject::connect(&images, &FirmwareImages::resultLinesAdded, [&](const QStringList& l) { pane << l; });
    // The pane is first replaced by the full 33043-line listing. The failure is then appended as
    // the 33044th line, after the listing and not instead of it.
    EXPECT_FALSE(images.ReadAreaFile(files.write(QStringLiteral("bad.hex"), QByteArray("garbage\r\n"))));
    ASSERT_EQ(pane.size(), 33044);
    EXPECT_TRUE(pane.last().endsWith(QStringLiteral(" Fehler beim Einlesen des Hex-Files: Record mark (:) not found!")))
        << pane.last().toStdString();
}

TEST(FirmwareImagesProgress, BarsFollowAtMostEveryFewMillisecondsAndShowTheEnds)
{
    FirmwareImages images;
    std::vector<int> shown;
    int alive = 0;
    images.keepAlive = [&] { ++alive; };
    QObject::connect(&images, &FirmwareImages::progressChanged, [&](int v) { shown.push_back(v); });
    // The first 0x200 in the expected sequence comes from progressRange. 0x208 and 0x210 arrive
    // within a few milliseconds and are not shown. After the 40 ms pause 0x400 is shown. 0x7FFF
    // and 0x200 are shown at once because they are the range's ends. keepAlive must run at least
    // three times.
    images.progressRange(0x200, 0x7FFF);
    images.progressPosition(0x208);
    images.progressPosition(0x210);
    QThread::msleep(40);
    images.progressPosition(0x400);
    images.progressPosition(0x7FFF);
    images.progressPosition(0x200);
    EXPECT_EQ(shown, (std::vector<int>{0x200, 0x400, 0x7FFF, 0x200}));
    EXPECT_GE(alive, 3) << "the window is let repaint when the bars move";
}
