// kestrel-cli's firmware commands: hex-info without a bus, flash and the bootloader tools on
// the simulated bus in deterministic mode.
#include "CliTestSupport.h"

#include "BusSetup.h"
#include "SimBus.h"
#include "TransmitterNode.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

namespace {

// Builds one Intel HEX line from the byte count, the address high byte then low byte, the record
// type, the data and a checksum. The checksum makes all the bytes sum to zero modulo 256. For
// example, record(1, 0, {}) gives the bytes 00 00 00 01, their sum is 1, the checksum is 0xFF, and
// the result is ":00000001FF\n".
QByteArray record(quint8 type, quint16 address, const QByteArray& data)
{
    QByteArray bytes;
    bytes.append(char(data.size())).append(char(address >> 8)).append(char(address)).append(char(type)).append(data);
    quint8 sum = 0;
    for (const char c : bytes)
        sum = quint8(sum + quint8(c));
    // 0x100 - sum is taken through quint8 so that a sum of 0 gives the checksum 0 rather than
    // 0x100.
    bytes.append(char(quint8(0x100 - sum)));
    return ':' + bytes.toHex().toUpper() + "\n";
}

// Fixture with its own simulated bus and one transmitter attached in SetUp; the flash test
// addresses it as --node 1.
class CliFirmware : public CliOwnBus {
protected:
    void SetUp() override
    {
        CliOwnBus::SetUp();
        node = attach("5120", 1);
    }
    // Every bus run uses the simulator in deterministic mode, a 20 timeout and English. The tests
    // below still expect the German device messages, so --lang does not translate those texts.
    CliRun run(const QStringList& args)
    {
        return runIn(QStringList{"--simulate", "--option", "Deterministic=1", "--timeout", "20", "--lang", "en"} + args);
    }
    // A failed open is only an EXPECT, so the test goes on and the missing content shows up in
    // later checks.
    QString file(const QString& name, const QByteArray& content)
    {
        QFile f(files.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return f.fileName();
    }
    // Strips the timestamp by capturing from the blank after HH:MM:SS to the end of the line.
    // "12:00:01 SetControlByte erfolgreich" becomes " SetControlByte erfolgreich". Lines without a
    // time keep their text behind "(unstamped) ", so a comparison shows them instead of dropping
    // them.
    static QStringList messages(const QString& out)
    {
        // Each line: date and time, then the message beginning with a blank after the seconds.
        QStringList m;
        for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const auto match = QRegularExpression(QStringLiteral("\\d\\d:\\d\\d:\\d\\d( .*)$")).match(line);
            m << (match.hasMatch() ? match.captured(1) : QStringLiteral("(unstamped) ") + line);
        }
        return m;
    }

    QTemporaryDir files;
    std::shared_ptr<ksim::TransmitterNode> node;
};

// Five records. The first holds program data at 0 starting with 0x1D, which the "0x1D check"
// reads. The second puts the 9 bytes "KFW-02.10" at 0x200, which is listed as 000200-000208. The
// third is an extended linear address record. The fourth holds two bytes that hex-info then
// reports as EEPROM F00000-F00001. The last is the end of file.
const QByteArray kFirmware = record(0, 0x0000, QByteArray("\x1D\xEF", 2)) + record(0, 0x0200, QByteArray("KFW-02.10"))
                             + record(4, 0, QByteArray("\x00\xF0", 2)) + record(0, 0x0000, QByteArray("\x01\x02", 2))
                             + record(1, 0, {});

TEST_F(CliFirmware, HexInfoListsRecordsRangesAndTheCheckWithoutABus)
{
    const QString path = file("fw.hex", kFirmware);
    // hex-info is called through runIn without --simulate, so it reads only the file.
    const CliRun r = runIn({"hex-info", path});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    // section(..., 1) drops the first output line and compares everything after it.
    EXPECT_EQ(r.out.section(QLatin1Char('\n'), 1),
              "Records: 5 (data 3, extended linear address 1, end of file 1)\n"
              "Program memory: 000000-000001, 000200-000208\n"
              "Config memory: -\n"
              "EEPROM memory: F00000-F00001\n"
              "Image: last index F00001, program image from 000000 to 007FFF\n"
              "0x1D check: passed\n");
}

TEST_F(CliFirmware, HexInfoPrintsTheReadersErrorAsItIs)
{
    // The second line has record type 6, which neither reader accepts.
    const QString path = file("bad.hex", record(0, 0, "A") + record(6, 0, "B"));
    CliRun r = runIn({"hex-info", path});
    EXPECT_EQ(r.exit, 1);
    // The default reader names the line number, with CR-LF inside the message, and exits with 1.
    EXPECT_EQ(r.err, "Fehler in Zeile 2: \r\nUnbekannter Record-Typ!\n");

    r = runIn({"hex-info", path, "--areas"});
    EXPECT_EQ(r.exit, 1);
    // The --areas reader quotes the offending record as text, without its newline.
    EXPECT_EQ(r.err, "Unbekannter Record Typ! Zeile: " + QString::fromLatin1(record(6, 0, "B")).trimmed() + "\n");
}

TEST_F(CliFirmware, HexInfoWithTheAreaReader)
{
    const CliRun r = runIn({"hex-info", file("fw.hex", kFirmware), "--areas"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("EEPROM memory: F00000-F00001\n")) << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith("0x1D check: passed\n"));
}

TEST_F(CliFirmware, FlashUpdatesTheTransmitterAndPrintsTheResultLines)
{
    const CliRun r = run({"--node", "1", "flash", file("fw.hex", kFirmware)});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    // Each of the three phases (program write, program verify, EEPROM write) starts with its own
    // successful control-byte write.
    EXPECT_EQ(messages(r.out), (QStringList{" SetControlByte erfolgreich", " Schreibe Programm Memory!",
                                            " Programm Memory erfolgreich programmiert!", " SetControlByte erfolgreich",
                                            " Prüfe Programm Memory!", " Programm Memory erfolgreich verifiziert!",
                                            " SetControlByte erfolgreich", " Schreibe EEPROM Memory!",
                                            " EEPROM Memory erfolgreich programmiert!"}));
    // After the flash the node is still in its bootloader with the start flag cleared, and the
    // version it reports is the "02.10" ending of the text at 0x200.
    EXPECT_TRUE(node->inBootloader());
    EXPECT_FALSE(node->bootloader().startFlagSet());
    EXPECT_EQ(node->bootloader().firmwareVersion().value_or(""), "02.10");
}

TEST_F(CliFirmware, FlashRefusesAFileThatIsNoFirmware)
{
    // The program data begins with 0x1E instead of 0x1D, so the file is refused before any bus
    // output appears.
    const CliRun r = run({"--node", "1", "flash", file("fw.hex", record(0, 0, "\x1E") + record(1, 0, {}))});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "kein gültiges HEX-File!\n");
    EXPECT_TRUE(r.out.isEmpty());
}

TEST_F(CliFirmware, FlashFailsWhenNothingAnswers)
{
    node->setUnplugged(true);
    const CliRun r = run({"--node", "1", "flash", file("fw.hex", kFirmware)});
    EXPECT_EQ(r.exit, 1);
    // With nothing answering, the first control-byte write times out and the run ends right there,
    // leaving the bootloader active.
    EXPECT_EQ(messages(r.out), (QStringList{" Timeout Error beim Schreiben des Controlbytes",
                                            " Bootloader bleibt aktiv: Programmierung nicht erfolgreich!"}));
    EXPECT_TRUE(r.err.contains("the update failed (1 errors, the first: Timeout Error beim Schreiben des Controlbytes)"))
        << r.err.toStdString();
}

TEST_F(CliFirmware, ManualToolsTalkToTheBootloader)
{
    // Setting the last EEPROM byte and restoring the persistent state makes the node boot into its
    // bootloader.
    node->bootloader().eeprom()[255] = 0xFF;
    ASSERT_TRUE(node->restoreState(node->persistentState())); // boots from its memories: into the bootloader
    ASSERT_TRUE(node->inBootloader());

    CliRun r = run({"bootloader", "set-control", "12F000F8", "0x1C"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    r = run({"bootloader", "get-control"});
    // The address was set as 12F000F8 but reads back as $F000F8.
    EXPECT_EQ(messages(r.out), QStringList{" Control-Byte: Adr. $F000F8  Status $1C"});
    r = run({"bootloader", "get-data"});
    QString data = " Data: ";
    // The expected text lists the EEPROM bytes 0xF8 to 0xFF as two-digit uppercase hex, each
    // followed by a blank.
    for (int i = 0xF8; i <= 0xFF; ++i)
        data += QStringLiteral("%1 ").arg(node->bootloader().eeprom()[i], 2, 16, QLatin1Char('0')).toUpper();
    EXPECT_EQ(messages(r.out), QStringList{data});
    r = run({"bootloader", "disable"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_FALSE(node->bootloader().startFlagSet());
    r = run({"bootloader", "set-control", "0", "0", "--command", "RESET"});
    EXPECT_EQ(r.exit, 0);
    // pump delivers the pending frames so that the restart has happened before the check.
    bus().pump();
    EXPECT_FALSE(node->inBootloader()) << "RESET restarts the device, into its firmware now";
}

TEST_F(CliFirmware, ManualToolsRefuseTextsThatAreNotHexadecimal)
{
    CliRun r = run({"bootloader", "set-data", "XYZ"});
    // Exit code 2 marks refused arguments, unlike the bus failures below, which exit with 1.
    EXPECT_EQ(r.exit, 2);
    EXPECT_TRUE(r.err.contains("'XYZ' ist keine gültige Hexadezimalzahl!")) << r.err.toStdString();
    r = run({"bootloader", "set-control", "200", "1D", "--command", "JUMP"});
    EXPECT_EQ(r.exit, 2);
    r = run({"bootloader", "get-data"});
    // This node is running its firmware, not the bootloader, so the control-byte write gets no
    // answer.
    EXPECT_EQ(r.exit, 1) << "the running firmware does not answer";
    EXPECT_EQ(messages(r.out), QStringList{" Timeout Error beim Schreiben des Controlbytes"});
}

} // namespace
