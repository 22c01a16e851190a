// The EEPROM and object dictionary scan commands against simulated transmitters.
#include "CliTestSupport.h"

#include "BusSetup.h"
#include "SimBus.h"
#include "TransmitterNode.h"
#include "can/CANopenPEAK.h"
#include "tools/EepromEditor.h"
#include "tools/EepromListing.h"
#include "tools/OdScan.h"

#include <QRegularExpression>
#include <memory>

namespace {

// Fixture with its own simulated bus. Each run puts the fixed simulation, deterministic, timeout,
// English and node-3 options ahead of the command's own arguments, and test files live in the
// fixture's directory `dir`.
class EepromCommands : public CliOwnBus {
protected:
    // The node id defaults to 3, the node every run addresses, so a transmitter attached without
    // an id answers the commands.
    std::shared_ptr<ksim::TransmitterNode> attach(const char* kind, int nodeId = 3) { return CliOwnBus::attach(kind, nodeId); }
    CliRun run(const QStringList& args)
    {
        // The fixed options come first and the test's arguments are appended after them; "--node
        // 3" matches the default id of attach.
        return runIn(QStringList{"--simulate", "--option", "Deterministic=1", "--timeout", "10", "--lang", "en", "--node", "3"}
                     + args);
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Gives an empty array when the file cannot be opened, so a missing file compares equal to
    // empty content.
    static QByteArray readAll(const QString& p)
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // ASSERT_TRUE inside a void helper returns from this helper on failure, not from the calling
    // test, which goes on.
    static void writeFile(const QString& p, const QByteArray& content)
    {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
};

TEST_F(EepromCommands, ReadPrintsTheGridOrSavesTheImage)
{
    auto node = attach("NA2X");
    // Puts a known byte at subindex 0x5A, which the grid must show in row "5x", column A.
    node->setMemoryByte(0x20FF, 0x5A, 0xC3);
    CliRun r = run({"eeprom-read"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    // 256 bytes print as 16 rows of 16 cells; each row is a label plus 16 cells, hence 17
    // space-separated fields.
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 16);
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("5x ")));
    EXPECT_EQ(lines[5].split(' ').size(), 17);
    // Index 1 + 0xA skips the row label: for subindex 0x5A, row 5 holds it as field 11.
    EXPECT_EQ(lines[5].split(' ')[1 + 0xA], QStringLiteral("C3"));
    QStringList cells;
    // Dropping each row's label and joining the rows gives the cells in address order, so cells[a]
    // is the byte at subindex a.
    for (const QString& line : lines)
        cells += line.split(' ').mid(1);
    for (int a = 0; a < 256; ++a)
        EXPECT_EQ(cells[a], HexByte(*node->memoryByte(0x20FF, quint8(a)))) << a;

    // With --out the image goes only to the file, and standard output stays empty.
    r = run({"eeprom-read", "--out", path("n.mch")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    // The expected file is built by MchFileContent from the same cells, so the image must match
    // that format cell for cell.
    EXPECT_EQ(readAll(path("n.mch")), MchFileContent(cells));
}

TEST_F(EepromCommands, K6ReadOfTheFlashSaysSoAndLeavesAddress255Unread)
{
    auto node = attach("K-6X");
    // The "ise" window reads from index 0x20FE instead of 0x20FF and gives a notice on standard
    // error.
    const CliRun r = run({"eeprom-read", "--window", "ise"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, QStringLiteral("K-60 Flash wird ausgelesen!\n"));
    // The last cell, address 255, is shown as "##" because this read leaves it unread.
    EXPECT_TRUE(r.out.trimmed().endsWith(QStringLiteral(" ##")));
    // Row 2, cell 3 (field 1 + 3) is address 0x23.
    EXPECT_EQ(r.out.split('\n')[2].split(' ')[1 + 3], HexByte(*node->memoryByte(0x20FE, 0x23)));
    // An unknown window name is a usage error, exit 2.
    EXPECT_EQ(run({"eeprom-read", "--window", "xyz"}).exit, 2);
}

TEST_F(EepromCommands, WriteSendsTheImageFileAndRefusesBadFilesBeforeSending)
{
    auto node = attach("5120");
    ASSERT_EQ(run({"eeprom-read", "--out", path("img.mch")}).exit, 0);
    QStringList cells = ParseMchFile(readAll(path("img.mch")));
    // 0x90 gets a new value and 0x91 is marked unread, so the write skips exactly one cell and
    // reports that count.
    cells[0x90] = QStringLiteral("77");
    cells[0x91] = kUnreadCell;
    writeFile(path("img.mch"), MchFileContent(cells));
    CliRun r = run({"eeprom-write", path("img.mch")});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, SkippedUnreadText(1) + QLatin1Char('\n'));
    EXPECT_EQ(*node->memoryByte(0x20FF, 0x90), 0x77);

    // The file now has a bad cell at 0x92 and a changed 0x90. Exit 2 with 0x90 still at 0x77 shows
    // the whole file is checked before any byte is sent.
    cells[0x92] = QStringLiteral("X");
    cells[0x90] = QStringLiteral("55");
    writeFile(path("bad.mch"), MchFileContent(cells));
    r = run({"eeprom-write", path("bad.mch")});
    EXPECT_EQ(r.exit, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Adresse 92: \"X\"")));
    EXPECT_EQ(*node->memoryByte(0x20FF, 0x90), 0x77); // nothing of the file went out

    // 5000 bytes with no line breaks are refused as too long rather than parsed.
    writeFile(path("big.mch"), QByteArray(5000, 'A'));
    r = run({"eeprom-write", path("big.mch")});
    EXPECT_EQ(r.exit, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("zu lang"))) << r.err.toStdString();
    EXPECT_EQ(run({"eeprom-write", path("missing.mch")}).exit, 2);
}

TEST_F(EepromCommands, ListingOfAnNA2AndRefusalForAnNA1)
{
    auto node = attach("NA2X");
    // The expected listing is built from bytes read straight from the node, so the command's
    // output must equal what EepromListingLines gives for that image.
    std::array<quint8, 256> image{};
    for (int s = 0; s < 256; ++s)
        image[size_t(s)] = *node->memoryByte(0x20FF, quint8(s));
    CliRun r = run({"eeprom-listing"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, EepromListingLines(image).join('\n') + QLatin1Char('\n'));

    // With only an NA1X on the bus, the listing is refused with exit 2 and nothing on standard
    // output.
    bus().detachAll();
    attach("NA1X");
    r = run({"eeprom-listing"});
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.err, QStringLiteral("im Moment nur N-A2\n"));
    EXPECT_TRUE(r.out.isEmpty());
}

TEST_F(EepromCommands, OdScanWritesTheReportWithProgressOnStandardError)
{
    attach("NA2X");
    // Two ranges of 4096 indices each: the "1" range covers 1000 to 1FFF, which the report's rows
    // 1000 and 1018 fall in.
    CliRun r = run({"od-scan", "--ranges", "1,a", "--out", path("scan.txt")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    // 32 progress lines × 256 indices = 8192, the two ranges of 4096.
    EXPECT_EQ(r.err.count(QStringLiteral("Lese Index $")), 32); // one line per 256 indices
    const QByteArray file = readAll(path("scan.txt"));
    EXPECT_TRUE(file.startsWith("Scan gestartet am "));
    EXPECT_TRUE(file.contains("\r\n\r\nIndex\tSubindex\tHex\tUInt32\tInt32\tVisibleString\r\n1000\t00\t"));
    EXPECT_TRUE(file.contains("\r\n1018\t04\t"));
    EXPECT_TRUE(file.endsWith(" !\r\n"));
    // Every line break in the report is CRLF: no bare LF occurs.
    EXPECT_EQ(file.count("\r\n"), file.count('\n'));

    EXPECT_EQ(run({"od-scan", "--ranges", "1,3"}).exit, 2);
}

TEST_F(EepromCommands, OdScanOfASilentNodeGivesUpAfterSixteenReadsAndClosesTheReport)
{
    // No node is attached, so each read goes unanswered. After 16 of them, 6000 to 600F, the
    // question to go on is answered "Nein" and the scan stops.
    const CliRun r = run({"od-scan", "--ranges", "6", "--aborts"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.contains(OdScanSilentQuestion(16, 0x600F) + QStringLiteral(" Nein")));
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    // Report on standard output: start line, header, 16 rows and the closing abort line. The blank
    // line between them is skipped by the split.
    ASSERT_EQ(lines.size(), 2 + 16 + 1);
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("6000\t00\t")));
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Scan abgebrochen bei Index $600F am ")))
        << lines.last().toStdString();
}

// An adapter that refuses every frame: each read is listed with the driver's text (without
// --aborts), counts as unanswered, and the exit code says the report is not whole, also when
// --keep-going answered every question with Yes.
TEST_F(EepromCommands, OdScanOnARefusingAdapterIsNoSuccessWithOrWithoutKeepGoing)
{
    attach("NA2X");
    bus().setBusOff(true);
    // Each refused read is listed as subindex 00 followed by the driver's status text.
    const QString refused = QStringLiteral("\t00\t") + tCANopenPEAK::CANStatusText(0x0010);
    CliRun r = run({"od-scan", "--ranges", "A"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err.count(QStringLiteral(" Nein\n")), 1);
    EXPECT_EQ(r.out.count(refused), 16);
    EXPECT_TRUE(r.out.contains(QStringLiteral("Scan abgebrochen bei Index $A00F am ")));

    // With --keep-going each block of 16 unanswered reads asks again and gets Yes: 4096 / 16 = 256
    // answers and 4096 rows up to AFFF. Exit stays 1 because no read was answered.
    r = run({"od-scan", "--ranges", "A", "--keep-going"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err.count(OdScanSilentQuestion(16, 0xA00F) + QStringLiteral(" Ja\n")), 1);
    EXPECT_EQ(r.err.count(QStringLiteral(" Ja\n")), 4096 / 16);
    EXPECT_EQ(r.out.count(refused), 4096);
    EXPECT_TRUE(r.out.contains(QStringLiteral("AFFF") + refused));
    bus().setBusOff(false);
}

// A data sheet only of a whole scan that read the objects every device has: otherwise exit 1,
// a message, and the file there is left as it was.
TEST_F(EepromCommands, OdScanWritesNoEdsOfAFailedOrPartialScan)
{
    const QString eds = path("keep.eds");
    writeFile(eds, "[FileInfo]\r\nFileName=keep.eds\r\n");
    // Nobody answers, so no data sheet is written and the existing file keeps its bytes.
    CliRun r = run({"od-scan", "--ranges", "1", "--eds", eds}); // nobody at node 3
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.contains("no EDS written")) << r.err.toStdString();
    EXPECT_EQ(readAll(eds), "[FileInfo]\r\nFileName=keep.eds\r\n");

    attach("NA2X");
    // Range 6 alone lacks object 1000, which the message names as "1000sub0", so again nothing is
    // written.
    r = run({"od-scan", "--ranges", "6", "--eds", eds});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.contains("1000sub0")) << r.err.toStdString();
    EXPECT_EQ(readAll(eds), "[FileInfo]\r\nFileName=keep.eds\r\n");

    r = run({"od-scan", "--ranges", "1,6", "--eds", eds});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    const QByteArray written = readAll(eds);
    EXPECT_TRUE(written.contains("[1018sub4]")) << written.left(200).toStdString();
    EXPECT_TRUE(written.contains("LSS_Supported="));
}

} // namespace
