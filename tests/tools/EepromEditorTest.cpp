/*
 * Tests the EEPROM editor on a 256-cell image held as hex texts, where "##" marks a cell that was
 * not read. The first tests call the plain functions directly: layouts per DMU type, checksums,
 * the text image file, write plans and the customer variant address sets. EepromTransferTest then
 * connects a simulated transmitter on the bus fixture and drives ReadEeprom and WriteEeprom. It
 * checks the result in the node's memory and in the SDO download frames logged on the bus.
 */
#include "BusFixture.h"
#include "TransmitterNode.h"

#include "common/KestrelError.h"
#include "tools/EepromEditor.h"
#include "tools/EepromStructure.h"
#include "transmitter/CANopenDMU.h"

#include <memory>
#include <set>

namespace {

// Runs f and returns the message of any eKestrel it throws, so a test can compare error texts with
// EXPECT_EQ. If nothing is thrown, a fixed marker text is returned, so a missing throw shows up as
// a mismatch. Other exception types are not caught and fail the test.
QString raised(const std::function<void()>& f)
{
    try {
        f();
    } catch (const eKestrel& e) {
        return e.message();
    }
    return QStringLiteral("(nothing raised)");
}

TEST(EepromLayout, ReadAndWriteRangesPerType)
{
    // Expected layout for each type and window choice: ise true selects the window at 0x20FE for
    // N-A1 V1 and K-6, while NA2X keeps 0x20FF. K-6 reads and writes up to 254, and only its area
    // differs between the two windows.
    const struct {
        DmuType type;
        bool ise;
        quint16 index;
        int readLast, writeLast, rows;
        bool k6;
        quint8 area;
    } cases[] = {
        {DmuType::NA1X, false, 0x20FF, 128, 128, 9, false, 2},
        {DmuType::NA1XV1, true, 0x20FE, 128, 128, 9, false, 2},
        {DmuType::NA2X, true, 0x20FF, 255, 255, 16, false, 2}, // the window choice does not apply
        {DmuType::K5110, false, 0x20FF, 255, 255, 16, false, 2},
        {DmuType::K5120, false, 0x20FF, 255, 255, 16, false, 2},
        {DmuType::RTX1, false, 0x20FF, 255, 255, 16, false, 2},
        {DmuType::K5140, false, 0x20FF, 255, 255, 16, false, 2},
        {DmuType::K6X, false, 0x20FF, 254, 254, 16, true, 2},
        {DmuType::K6X, true, 0x20FE, 254, 254, 16, true, 3},
    };
    for (const auto& c : cases) {
        // Tags every failure with the type's display name and the window as "ISE" or "AWE".
        SCOPED_TRACE(DmuDisplayName(c.type).toStdString() + (c.ise ? " ISE" : " AWE"));
        const EepromLayout l = EepromLayoutFor(c.type, c.ise);
        EXPECT_EQ(l.index, c.index);
        EXPECT_EQ(l.readLast, c.readLast);
        EXPECT_EQ(l.writeLast, c.writeLast);
        EXPECT_EQ(l.rows, c.rows);
        EXPECT_EQ(l.k6, c.k6);
        // Area is compared only for K-6 rows, since the other rows make no claim about it.
        if (c.k6) {
            EXPECT_EQ(l.area, c.area);
        }
    }
    // Types with no EEPROM layout, the J1939 variants included, must throw rather than return a
    // layout.
    for (DmuType t : {DmuType::Unknown, DmuType::NoDMU, DmuType::RTX_J1939, DmuType::K5140_J1939})
        EXPECT_EQ(raised([&] { EepromLayoutFor(t, false); }), QStringLiteral("Unknown DMU Type"));
    // For K-6 the second argument picks Flash or EEPROM and the third picks reading or writing.
    // Any other type gets an empty notice.
    EXPECT_EQ(EepromAccessNotice(DmuType::K6X, true, false), QStringLiteral("K-60 Flash wird ausgelesen!"));
    EXPECT_EQ(EepromAccessNotice(DmuType::K6X, false, false), QStringLiteral("K-60 EEPROM wird ausgelesen!"));
    EXPECT_EQ(EepromAccessNotice(DmuType::K6X, true, true), QStringLiteral("K-60 Flash wird geschrieben!"));
    EXPECT_EQ(EepromAccessNotice(DmuType::K6X, false, true), QStringLiteral("K-60 EEPROM wird geschrieben!"));
    EXPECT_TRUE(EepromAccessNotice(DmuType::NA2X, true, true).isEmpty());
}

// Each checksum cell holds 0xFF minus the sum of its 16-cell block, taken mod 256. With all cells
// FF the sum is 16 × 0xFF = 0xFF0, and 0xFF0 mod 256 = 0xF0, so the cell gets 0xFF − 0xF0 = 0x0F.
// Blocks 0x00..0x6F map to cells 0x7F down to 0x79.
TEST(EepromChecksums, AllFFGivesOFInTheSevenChecksumCells)
{
    QStringList cells;
    for (int i = 0; i < 256; ++i)
        cells << QStringLiteral("FF");
    // An empty list means there were no warnings. The cells are changed in place.
    EXPECT_TRUE(CalcEepromChecksums(cells).isEmpty());
    // Only the seven checksum cells change. Every other cell, including those in block 7, keeps
    // its text.
    for (int a = 0; a < 256; ++a)
        EXPECT_EQ(cells[a], (a >= 0x79 && a <= 0x7F) ? QStringLiteral("0F") : QStringLiteral("FF")) << a;
}

TEST(EepromChecksums, CellsThatAreNotHexWarnWithThePositionAndCountTheirLeadingDigits)
{
    // Cells 0x70..0xFF stay "##", while blocks 0..6 are set to zeros with three odd cells.
    QStringList cells = UnreadEepromCells();
    for (int a = 0; a < 0x70; ++a)
        cells[a] = QStringLiteral("00");
    cells[0x03] = QStringLiteral("10");
    cells[0x12] = QStringLiteral("2G");  // counts as 2
    cells[0x21] = QString();             // counts as 0
    const QStringList warnings = CalcEepromChecksums(cells);
    // "##" cells of blocks 7..15 are not summed; the two bad ones are named in block order.
    EXPECT_EQ(warnings, (QStringList{QStringLiteral("Fehler an Position: 3"), QStringLiteral("Fehler an Position: 2")}));
    EXPECT_EQ(cells[0x7F], QStringLiteral("EF")); // block 0: 0xFF - 0x10
    EXPECT_EQ(cells[0x7E], QStringLiteral("FD")); // block 1: 0xFF - 0x02
    // Block 2 only has the empty cell, which counts as 0, so 0xFF − 0 = 0xFF.
    EXPECT_EQ(cells[0x7D], QStringLiteral("FF"));
    // Block 6 is all "00", which also gives FF.
    EXPECT_EQ(cells[0x79], QStringLiteral("FF"));
    // 0x78 is not a checksum cell, so it keeps its "##".
    EXPECT_EQ(cells[0x78], QStringLiteral("##"));

    // A "##" inside a summed block is also reported, and it now comes first because block 0 is
    // checked before block 1.
    cells[0x05] = QStringLiteral("##");
    EXPECT_EQ(CalcEepromChecksums(cells).first(), QStringLiteral("Fehler an Position: 2"));
}

TEST(EepromImageFile, SaveThenLoadGivesTheSameCellsUnreadOnesIncluded)
{
    QStringList cells = UnreadEepromCells();
    // Cells 200..255 stay "##" so the round trip covers unread cells too.
    for (int a = 0; a < 200; ++a)
        cells[a] = HexByte(quint32(a * 7));
    cells[17] = QStringLiteral("3"); // a typed text goes as it is
    const QByteArray content = MchFileContent(cells);
    // Equal counts of CRLF and LF show that every one of the 256 lines ends in CRLF, with no bare
    // LF.
    EXPECT_EQ(content.count("\r\n"), 256);
    EXPECT_EQ(content.count('\n'), 256);
    EXPECT_TRUE(content.startsWith("00\r\n07\r\n0E\r\n"));
    // Unread cells are saved as their "##" text.
    EXPECT_TRUE(content.endsWith("##\r\n##\r\n"));
    EXPECT_EQ(ParseMchFile(content), cells);
    // Blank lines an editor left after the 256th are no cells.
    EXPECT_EQ(ParseMchFile(content + "\r\n"), cells);
    EXPECT_EQ(ParseMchFile(content + "\r\n \r\n\n"), cells);
}

TEST(EepromImageFile, ShortFileFillsItsLinesAndEmptiesTheRest)
{
    // Ten lines fill cells 0..9.
    const QStringList cells = ParseMchFile("00\r\n01\r\n02\r\n03\r\n04\r\n05\r\n06\r\n07\r\n08\r\n09\r\n");
    // ASSERT stops here so the loops below never index past a short list.
    ASSERT_EQ(cells.size(), 256);
    for (int a = 0; a < 10; ++a)
        EXPECT_EQ(cells[a], HexByte(quint32(a)));
    // Missing lines give empty texts, not "##".
    for (int a = 10; a < 256; ++a)
        EXPECT_TRUE(cells[a].isEmpty()) << a;
    // Lines ending in LF alone are accepted, and a final line without an ending still counts as a
    // cell.
    EXPECT_EQ(ParseMchFile("AB\nCD").mid(0, 3), (QStringList{"AB", "CD", ""})); // LF ends and no last line end
}

TEST(EepromImageFile, FilesThatAreNoImageAreRefusedWithAReason)
{
    QByteArray tooMany;
    for (int i = 0; i < 256; ++i)
        tooMany += "FF\r\n";
    // 256 lines, a blank line and "FF" make 258 lines. The blank line counts because a cell
    // follows it.
    tooMany += "\r\nFF\r\n"; // a blank line does not hide a 258th cell
    QByteArray binary("FF\r\n\x01\x02\x00\x7F\r\n", 10);
    // What the loaders read of a huge file: its first kMchReadLimit bytes, so counts are lower bounds.
    const QByteArray millionsOfLines = QByteArray("FF\r\n").repeated(5000000).left(kMchReadLimit);
    // The line is cut by the read limit, so its length is reported as a lower bound
    // ("mindestens").
    const QByteArray hugeLine = ("FF\r\n" + QByteArray(1000000, '0')).left(kMchReadLimit);
    const struct {
        QByteArray content;
        const char* message;
    } cases[] = {
        {tooMany, "Die Datei hat 258 Zeilen, ein EEPROM-Inhalt hat höchstens 256!"},
        {"FF\r\n0123456789\r\n", "Zeile 2 der Datei ist zu lang (10 Zeichen, höchstens 8): kein EEPROM-Inhalt!"},
        {binary, "Zeile 2 der Datei enthält Steuerzeichen: kein EEPROM-Inhalt!"},
        {millionsOfLines, "Die Datei hat mehr als 256 Zeilen, ein EEPROM-Inhalt hat höchstens 256!"},
        {hugeLine, "Zeile 2 der Datei ist zu lang (mindestens 2557 Zeichen, höchstens 8): kein EEPROM-Inhalt!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(raised([&] { ParseMchFile(c.content); }), QString::fromUtf8(c.message));
}

TEST(EepromWritePlan, ChecksEveryCellBeforeAnythingIsSentAndLeavesUnreadOnesOut)
{
    // NA2X AWE writes subindices 1..255.
    const EepromLayout layout = EepromLayoutFor(DmuType::NA2X, false);
    QStringList cells = UnreadEepromCells();
    for (int a = 0; a < 256; ++a)
        cells[a] = HexByte(quint32(a));
    cells[0x40] = QStringLiteral("##");
    cells[0x41] = QStringLiteral("##");
    // 255 addresses minus the two "##" cells gives 253 items, running from 1 to 255. Address 0 is
    // left out.
    EepromWritePlan plan = PlanEepromWrite(cells, layout);
    EXPECT_EQ(plan.items.size(), 253);
    EXPECT_EQ(plan.items.first().address, 1);
    EXPECT_EQ(plan.items.last().address, 255);
    EXPECT_EQ(plan.skippedUnread, 2);
    EXPECT_EQ(SkippedUnreadText(2), QStringLiteral("2 Zellen mit \"##\" (nicht gelesen) wurden nicht geschrieben."));
    // With nothing skipped there is no notice text.
    EXPECT_TRUE(SkippedUnreadText(0).isEmpty());

    cells[0] = QStringLiteral("zz"); // address 0 is never written, so never checked
    for (const auto& [text, message] : std::vector<std::pair<QString, QString>>{
             {QStringLiteral("X1"), QStringLiteral("Adresse C8: \"X1\" ist kein Byte in Hexadezimalform! Es wurde nichts geschrieben.")},
             {QStringLiteral("100"), QStringLiteral("Adresse C8: \"100\" ist kein Byte in Hexadezimalform! Es wurde nichts geschrieben.")},
             {QString(), QStringLiteral("Adresse C8: \"\" ist kein Byte in Hexadezimalform! Es wurde nichts geschrieben.")}}) {
        // Non-hex, three-digit and empty texts are all refused, naming the address in hex. Unlike
        // "##", an empty cell is not skipped.
        cells[0xC8] = text;
        EXPECT_EQ(raised([&] { PlanEepromWrite(cells, layout); }), message);
    }
    // N-A1: subindices 1..128 only, so a bad cell above 128 does not matter there.
    EXPECT_EQ(PlanEepromWrite(cells, EepromLayoutFor(DmuType::NA1X, false)).items.size(), 126);
}

TEST(EepromWritePlan, MultipleWriteSkipsHalfEmptyRowsAndChecksTheOthersFirst)
{
    // Rows are address/value pairs. Rows with either side empty are skipped, and "0" parses as
    // value 0x00, so only rows 1 and 4 remain.
    QList<QPair<QString, QString>> rows{{"10", "AA"}, {"", "BB"}, {"11", ""}, {"7F", "0"}, {"", ""}};
    const QList<EepromWriteItem> items = PlanEepromWriteMultiple(rows);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].address, 0x10);
    EXPECT_EQ(items[0].value, 0xAA);
    EXPECT_EQ(items[1].address, 0x7F);
    EXPECT_EQ(items[1].value, 0x00);
    // A sixth row that does not parse makes the whole call throw, even though earlier rows are
    // valid, and the row is named by its 1-based number.
    rows.append(qMakePair(QStringLiteral("12"), QStringLiteral("G1")));
    EXPECT_EQ(raised([&] { PlanEepromWriteMultiple(rows); }),
              QStringLiteral("Zeile 6: \"12\" / \"G1\" ist keine Adresse und kein Byte in Hexadezimalform! "
                             "Es wurde nichts geschrieben."));
}

TEST(EepromCustomerVariants, AddressSets)
{
    // Variant 0 is the first name and has no addresses. Variants 1 and 2 each have a fixed address
    // list in ascending order.
    EXPECT_EQ(CustomerVariantNames(), (QStringList{"keine", "Ulmar", "Ostel"}));
    EXPECT_TRUE(CustomerVariantAddresses(0).isEmpty());
    EXPECT_EQ(CustomerVariantAddresses(1), (QList<int>{0x1E, 0x2A, 0x2D, 0x2E, 0x81, 0x9E, 0xA0, 0xA2}));
    EXPECT_EQ(CustomerVariantAddresses(2), (QList<int>{0x01, 0x1E, 0x82, 0x8A}));
}

// Read and Write against simulated transmitters.
class EepromTransferTest : public BusFixture {
protected:
    // SDO time-outs are kept short so failing transfers end quickly. The shared EEPROM structure
    // is cleared so a read from an earlier test cannot leave values behind.
    void SetUp() override
    {
        BusFixture::SetUp();
        dmu.SDOTimeout = 5;
        ClearEepromStructureValues();
    }
    void TearDown() override
    {
        // Clearing again keeps this fixture's values from reaching later tests.
        ClearEepromStructureValues();
        BusFixture::TearDown();
    }
    // Connects a simulated node with id 5 and serial 1234567, which one read test expects to find
    // in the structure. The log is cleared so later frame checks only see traffic after
    // connecting.
    std::shared_ptr<ksim::TransmitterNode> connect(const char* kind, const char* version = "02.00")
    {
        ksim::TransmitterConfig config;
        config.kind = kind;
        config.version = version;
        config.nodeId = 5;
        config.serialNumber = 1234567;
        auto node = std::make_shared<ksim::TransmitterNode>(config);
        bus().attach(node);
        quint32 status = 0;
        EXPECT_TRUE(dmu.ConnectNode(5, status, nullptr));
        bus().clearLog();
        return node;
    }
    // Starts from all-unread cells and fills only the addresses that read successfully, so a
    // failed address keeps "##". Failure texts are collected only when a list is passed.
    QStringList read(const EepromLayout& layout, QStringList* failures = nullptr)
    {
        QStringList cells = UnreadEepromCells();
        ReadEeprom(dmu, layout, nullptr, [&](const EepromReadStep& step) {
            if (step.ok)
                cells[step.address] = HexByte(step.byte);
            else if (failures)
                *failures << step.failure;
        });
        return cells;
    }
    // Subindices of the downloads to `index` sent since the last clearLog().
    std::vector<int> downloadSubindices(quint16 index) const
    {
        std::vector<int> subs;
        // Keeps frames from the host to COB-ID 0x605 (SDO request to node 5) whose command byte
        // has 001 in its top three bits, which is an initiate download. Index bytes 1 and 2 are
        // little-endian, and byte 3 is the subindex collected.
        for (const auto& e : bus().log())
            if (e.fromHost && e.frame.id == 0x605 && (e.frame.data[0] & 0xE0) == 0x20 && e.frame.data[1] == (index & 0xFF)
                && e.frame.data[2] == (index >> 8))
                subs.push_back(e.frame.data[3]);
        return subs;
    }

    // Its Type is set by ConnectNode and then chooses the layout in each test.
    tCANopenDMU dmu;
};

TEST_F(EepromTransferTest, ReadOfAnNA2FillsAll256CellsFromItsMemory)
{
    auto node = connect("NA2X");
    std::vector<std::pair<int, int>> progress;
    QStringList cells = UnreadEepromCells();
    ReadEeprom(
        dmu, EepromLayoutFor(dmu.Type, false), [&](int a, int last) { progress.emplace_back(a, last); },
        [&](const EepromReadStep& s) { cells[s.address] = HexByte(s.byte); });
    // Progress is reported once per address as (address, last), from (0, 255) to (255, 255).
    ASSERT_EQ(progress.size(), 256u);
    EXPECT_EQ(progress.front(), std::make_pair(0, 255));
    EXPECT_EQ(progress.back(), std::make_pair(255, 255));
    for (int a = 0; a < 256; ++a)
        EXPECT_EQ(cells[a], HexByte(*node->memoryByte(0x20FF, quint8(a)))) << a;
}

TEST_F(EepromTransferTest, FailedByteKeepsItsCellUnreadAndOthersAreRead)
{
    auto node = connect("5120");
    // Only subindex 0x33 aborts, so exactly one failure is expected and only that cell stays
    // unread.
    node->injectAbort(0x20FF, 0x33, ksim::abort_code::kGeneral);
    QStringList failures;
    const QStringList cells = read(EepromLayoutFor(dmu.Type, false), &failures);
    EXPECT_EQ(failures, QStringList{dmu.ErrorText(1, ksim::abort_code::kGeneral, 0)});
    EXPECT_EQ(cells.count(kUnreadCell), 1);
    EXPECT_EQ(cells[0x33], kUnreadCell);
}

TEST_F(EepromTransferTest, NA1ReadFillsTheStructureFromTheChosenWindow)
{
    auto node = connect("NA1X");
    const QStringList awe = read(EepromLayoutFor(dmu.Type, false));
    // AWE reads subindices 0..128, leaving 256 − 129 = 127 cells unread.
    EXPECT_EQ(awe.count(kUnreadCell), 256 - 129); // subindices 0..128
    EXPECT_EQ(awe[128], HexByte(*node->memoryByte(0x20FF, 128)));
    // The serial number configured in connect() shows up in the description, so the read filled
    // the structure.
    EXPECT_EQ(DescribeEepromAddress(0x21), QStringLiteral("SerialNumber\r\n1234567"));
    for (int a = 0; a < 128; ++a)
        EXPECT_EQ(EepromStructure[size_t(a)].value, *node->memoryByte(0x20FF, quint8(a))) << a;

    // The ISE window reads object 0x20FE, so a byte set only there appears in both the cell and
    // the structure.
    node->setMemoryByte(0x20FE, 0x09, 0x42);
    const QStringList ise = read(EepromLayoutFor(dmu.Type, true));
    EXPECT_EQ(ise[0x09], QStringLiteral("42"));
    EXPECT_EQ(EepromStructure[0x09].value, 0x42);
}

TEST_F(EepromTransferTest, WriteOnAnNA2SendsSubindices1To255AndNever0)
{
    auto node = connect("NA2X");
    const EepromLayout layout = EepromLayoutFor(dmu.Type, false);
    QStringList cells = read(layout);
    // Clearing after the read leaves only the write's downloads in the log.
    bus().clearLog();
    std::vector<int> progress;
    const QStringList failures = WriteEeprom(dmu, layout, PlanEepromWrite(cells, layout),
                                             [&](int a, int last) { progress.push_back(a * 1000 + last); });
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    std::vector<int> expected;
    for (int s = 1; s <= 255; ++s)
        expected.push_back(s);
    EXPECT_EQ(downloadSubindices(0x20FF), expected);
    EXPECT_EQ(progress.front(), 1 * 1000 + 255);
    EXPECT_EQ(progress.back(), 255 * 1000 + 255);
    // The size is not indicated (0x22) for all but K-6*.
    for (const auto& e : bus().log())
        if (e.fromHost) {
            EXPECT_EQ(e.frame.data[0], 0x22);
        }
}

TEST_F(EepromTransferTest, WriteOnAnNA1SkipsUnreadCellsAndCoversSubindices1To128)
{
    auto node = connect("NA1X");
    const EepromLayout layout = EepromLayoutFor(dmu.Type, false);
    QStringList cells = read(layout);
    cells[0x10] = QStringLiteral("5A");
    cells[0x11] = kUnreadCell;
    bus().clearLog();
    const EepromWritePlan plan = PlanEepromWrite(cells, layout);
    // Subindices 1..128 minus the unread 0x11 gives 127 downloads, which the checks below confirm.
    EXPECT_EQ(plan.skippedUnread, 1);
    EXPECT_TRUE(WriteEeprom(dmu, layout, plan, nullptr).isEmpty());
    const std::vector<int> subs = downloadSubindices(0x20FF);
    EXPECT_EQ(subs.size(), 127u);
    EXPECT_EQ(subs.front(), 1);
    EXPECT_EQ(subs.back(), 128);
    EXPECT_EQ(std::count(subs.begin(), subs.end(), 0x11), 0);
    EXPECT_EQ(*node->memoryByte(0x20FF, 0x10), 0x5A);
}

TEST_F(EepromTransferTest, K6WriteGoesThroughTheMemoryAccessCodeIntoFlashAndEeprom)
{
    // K-6 reads and writes stop at 254, so the write checks expect 254 downloads to the data
    // object.
    auto node = connect("K-6X", "01.05");
    for (bool ise : {false, true}) {
        SCOPED_TRACE(ise ? "flash" : "EEPROM");
        const EepromLayout layout = EepromLayoutFor(dmu.Type, ise);
        QStringList cells = read(layout);
        EXPECT_EQ(cells.count(kUnreadCell), 1); // address 255 is not read
        cells[0x20] = ise ? QStringLiteral("A5") : QStringLiteral("5A");
        bus().clearLog();
        EXPECT_TRUE(WriteEeprom(dmu, layout, PlanEepromWrite(cells, layout), nullptr).isEmpty());
        EXPECT_EQ(*node->memoryByte(ise ? 0x20FE : 0x20FF, 0x20), ise ? 0xA5 : 0x5A);
        const std::vector<int> subs = downloadSubindices(ise ? 0x20FE : 0x20FF);
        ASSERT_EQ(subs.size(), 254u);
        EXPECT_EQ(subs.back(), 254);
        // Each byte also needs two downloads to 0x2200, so 2 × 254 are expected.
        EXPECT_EQ(downloadSubindices(0x2200).size(), 2u * 254); // access code opened and closed for each byte
    }
}

TEST_F(EepromTransferTest, ReadChangeChecksumWriteResetReadKeepsTheChangeAndTheChecksums)
{
    auto node = connect("NA2X");
    const EepromLayout layout = EepromLayoutFor(dmu.Type, false);
    QStringList cells = read(layout);
    const QString before7E = cells[0x7E];
    // 0x1D lies in block 0x10..0x1F, so its checksum at 0x7E must change.
    cells[0x1D] = QStringLiteral("FD"); // factory transmission type: block 1
    EXPECT_TRUE(CalcEepromChecksums(cells).isEmpty());
    EXPECT_NE(cells[0x7E], before7E);
    EXPECT_TRUE(WriteEeprom(dmu, layout, PlanEepromWrite(cells, layout), nullptr).isEmpty());
    // The node is reset before reading again, so the check covers what the node kept after the
    // write.
    EXPECT_EQ(dmu.NMTResetNode(), 0u);
    const QStringList again = read(layout);
    EXPECT_EQ(again[0x1D], QStringLiteral("FD"));
    for (int a = 0x79; a <= 0x7F; ++a)
        EXPECT_EQ(again[a], cells[a]) << a;
    unsigned sum = 0;
    for (int a = 0x10; a < 0x20; ++a)
        sum += again[a].toUInt(nullptr, 16);
    // A block with a correct checksum satisfies (block sum + checksum) mod 256 = 0xFF.
    EXPECT_EQ((sum + again[0x7E].toUInt(nullptr, 16)) % 256, 0xFFu);
}

TEST_F(EepromTransferTest, MultipleWriteReportsEachFailedRowAndGoesOn)
{
    auto node = connect("5120");
    node->injectAbort(0x20FF, 0x31, ksim::abort_code::kReadOnly);
    // Pairs are {address, value}. The read-only abort at 0x31 yields one failure, and the rows on
    // either side are still written.
    const QStringList failures = WriteEepromMultiple(dmu, {{0x30, 0x11}, {0x31, 0x22}, {0x32, 0x33}}, nullptr);
    EXPECT_EQ(failures, QStringList{dmu.ErrorText(1, ksim::abort_code::kReadOnly, 0)});
    EXPECT_EQ(*node->memoryByte(0x20FF, 0x30), 0x11);
    EXPECT_EQ(*node->memoryByte(0x20FF, 0x32), 0x33);
}

} // namespace
