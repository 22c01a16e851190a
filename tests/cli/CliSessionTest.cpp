// Commands run in-process against scripted nodes on the simulated bus: the frames they send,
// what they print, and how the settings file feeds them.
#include "CliTestSupport.h"

#include "BusSetup.h"
#include "ScriptedNode.h"
#include "SimBus.h"
#include "can/CANopenPEAK.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <bit>
#include <memory>
#include <tuple>

namespace {

// Returns the IEEE-754 bit pattern of a float as the 32-bit value a scripted SDO answer carries;
// for example, fbits(10.0f) is 0x41200000.
quint32 fbits(float f) { return std::bit_cast<quint32>(f); }

// Fixture with a single scripted node on the shared simulated bus; each test queues the requests
// it expects, and the fixture checks at teardown that none was left unasked.
class CliSession : public CliOwnBus {
protected:
    void TearDown() override
    {
        // Tests that script nothing leave node null, so there is nothing to check. The check runs
        // before CliOwnBus::TearDown detaches every node from the bus.
        if (node) {
            EXPECT_TRUE(node->allConsumed()) << node->remaining() << " expected requests never came";
        }
        CliOwnBus::TearDown();
    }

    // The node only works at the given bitrate index. The default 3 is also the one the settings
    // fall back to when they hold no usable bitrate (see
    // CorruptSettingsAreReportedAndFallenBackFrom).
    ScriptedNode& scripted(int bitrateIndex = 3)
    {
        node = std::make_shared<ScriptedNode>(bitrateIndex);
        bus().attach(node);
        return *node;
    }
    CliRun run(const QStringList& args)
    {
        // Every run is simulated, deterministic, limited to a timeout of 20 and in English, so
        // printed texts and tr_id() strings can be compared exactly.
        return runIn(QStringList{"--simulate", "--option", "Deterministic=1", "--timeout", "20", "--lang", "en"}
                     + args);
    }

    std::shared_ptr<ScriptedNode> node;
};

// --type skips identification; the pressure still needs unit, digits and range.
void scriptScaling(ScriptedNode& n, quint8 id)
{
    // The same unit value, 0x004E0000 in 0x6131/1, is listed as "bar" by the search tests. The
    // range 0..10 goes in as float bit patterns through fbits.
    n.expectUpload(id, 0x6131, 1, 0x43, 0x004E0000);
    n.expectUpload(id, 0x6132, 1, 0x43, 0);
    n.expectUpload(id, 0x6148, 1, 0x43, fbits(0.0f));
    n.expectUpload(id, 0x6149, 1, 0x43, fbits(10.0f));
}

TEST_F(CliSession, PressureInChosenUnitWithItsDecimals)
{
    auto& n = scripted();
    scriptScaling(n, 5);
    n.expectUpload(5, 0x6130, 1, 0x43, fbits(2.5f));
    n.expectUpload(5, 0x6130, 1, 0x43, fbits(-0.5f));
    // Two reads at interval 0 give two lines. 2.5 and -0.5 in the transmitter's unit come out as
    // 36.26 and -7.25 psi, a factor of about 14.504.
    const CliRun r = run({"--node", "5", "--type", "5120", "pressure", "--unit", "psi", "--repeat", "2", "--interval", "0"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "36.26 psi\n-7.25 psi\n");
    EXPECT_TRUE(r.err.isEmpty());
}

struct PressureFailure {
    const char* label;
    bool silent;
    const char* message;
};

class CliPressureFailure : public CliSession, public ::testing::WithParamInterface<PressureFailure> {};

TEST_P(CliPressureFailure, PrintsWhatTheDisplayShows)
{
    auto& n = scripted();
    scriptScaling(n, 5);
    // A silent node gives "Timeout"; an abort answer (0x80) with 0x06020000 gives the abort's name
    // as the message.
    if (GetParam().silent)
        n.expectUploadSilent(5, 0x6130, 1);
    else
        n.expectUpload(5, 0x6130, 1, 0x80, 0x06020000);
    // Although --repeat 3 is given, only one failing read is scripted, so the run must stop at the
    // first failure. Stdout still gets the dashes the display would show.
    const CliRun r = run({"--node", "5", "--type", "5120", "pressure", "--repeat", "3"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.out, "- - - -\n");
    EXPECT_EQ(r.err, QString::fromLatin1(GetParam().message) + "\n");
}

// The lambda names each instance after its label, e.g.
// Failures/CliPressureFailure.PrintsWhatTheDisplayShows/Timeout.
INSTANTIATE_TEST_SUITE_P(Failures, CliPressureFailure,
                         ::testing::Values(PressureFailure{"Timeout", true, "Timeout"},
                                           // The abort text alone, without the "SDO-Abort: " prefix.
                                           PressureFailure{"Abort", false, "OBJECT_DOES_NOT_EXIST"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(CliSession, SdoWriteSizeReachesOnlyK6)
{
    auto& n = scripted();
    // For K-6* the --size 2 write goes out as 0x2B, an expedited download of two bytes. For 5120
    // the same command goes out as 0x22, with no size given.
    n.expectDownload(5, 0x1800, 5, 0x2B, 1000, 0);
    n.expectDownload(5, 0x1800, 5, 0x22, 1000, 0x11);
    // The node's answer value is printed as eight hex digits: 0 here, 0x11 in the second run. The
    // value may be given in decimal or in hex (0x3E8 is 1000).
    CliRun r = run({"--node", "5", "--type", "K-6*", "sdo-write", "1800", "5", "1000", "--size", "2"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "00000000\n");
    r = run({"--node", "5", "--type", "5120", "sdo-write", "1800", "5", "0x3E8", "--size", "2"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "00000011\n");
}

TEST_F(CliSession, SdoReadFailureIsTheWindowsText)
{
    auto& n = scripted();
    // An abort prints the tr_id(170) text followed by the abort name; a node that stays silent
    // prints tr_id(171) with the node number, here " 5 !". Subindices are read as hex in either
    // case ("1a", "1B").
    n.expectUpload(5, 0x2000, 0x1A, 0x80, 0x06020000);
    n.expectUploadSilent(5, 0x2000, 0x1B);
    CliRun r = run({"--node", "5", "sdo-read", "2000", "1a"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_EQ(r.err, tr_id(170) + "OBJECT_DOES_NOT_EXIST\n");
    r = run({"--node", "5", "sdo-read", "2000", "1B"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, tr_id(171) + " 5 !\n");
}

TEST_F(CliSession, AccessCodesComeFromTheSettingsAndAreNeverPrinted)
{
    writeSettings("[Access]\r\nMemoryCode=ABCD\r\n");
    auto& n = scripted();
    // The memory code from the settings is written to 0x2200 as chars4("ABCD"), which is
    // 0x44434241. Then the byte goes out as a one-byte download (0x2F), and 0x2200 is cleared with
    // 0 afterwards.
    n.expectDownload(7, 0x2200, 0, 0x23, chars4("ABCD"));
    n.expectDownload(7, 0x20FE, 10, 0x2F, 0x5A);
    n.expectDownload(7, 0x2200, 0, 0x23, 0);
    const CliRun r = run({"--node", "7", "--type", "K-6*", "mem-write", "3", "10", "0x5A"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("ABCD") || r.err.contains("ABCD"));
}

TEST_F(CliSession, MemoryReadAndAreasTheTypeLacks)
{
    auto& n = scripted();
    // For NA1X, area 0 at addresses 0 and 1 is read from 0x20FF subindices 1 and 2. Each byte
    // prints as "address: value" in hex.
    n.expectUpload(5, 0x20FF, 1, 0x4F, 0xAB);
    n.expectUpload(5, 0x20FF, 2, 0x4F, 0x01);
    CliRun r = run({"--node", "5", "--type", "NA1X", "mem-read", "0", "0", "2"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "00: AB\n01: 01\n");
    // Area 2 is refused with exit 2 and an error naming N-A1. So is address 255, which does not
    // get to the bus either (see OldLogStaysUntilTheRunHasAFrame).
    r = run({"--node", "5", "--type", "NA1X", "mem-read", "2", "0"});
    EXPECT_EQ(r.exit, 2);
    EXPECT_TRUE(r.err.contains("N-A1")) << r.err.toStdString();
    r = run({"--node", "5", "--type", "NA1X", "mem-read", "0", "255"});
    EXPECT_EQ(r.exit, 2);
}

TEST_F(CliSession, SettingsGiveBitrateAndNode)
{
    writeSettings("[Device_Settings]\r\nLast_Bitrate=4\r\nLast_NodeID=9\r\n");
    // Bitrate index 4 and node 9 come only from the settings, because the command line names
    // neither.
    scripted(4).expectUpload(9, 0x1018, 1, 0x43, 0x47);
    const CliRun r = run({"sdo-read", "1018", "1"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("HEX:    00000047\n"));
}

TEST_F(CliSession, CorruptSettingsAreReportedAndFallenBackFrom)
{
    writeSettings("[Device_Settings]\r\nLast_Bitrate=x\r\n");
    // Last_Bitrate=x is reported as tr_id(128) on stderr but does not fail the run. The read goes
    // to node 1 at bitrate index 3.
    scripted(3).expectUpload(1, 0x1018, 1, 0x43, 0x47);
    const CliRun r = run({"sdo-read", "1018", "1"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.err, tr_id(128) + "\n");
}

// Node 1 stands in for the node of an unreadable settings file: nothing that changes a
// transmitter goes to it; reads still do, and --node still works.
TEST_F(CliSession, UnreadableSettingsFileKeepsWritesFromTheStandInNode)
{
    writeSettings("[Device_Settings]\r\nLast_NodeID=5x\r\n");
    auto& n = scripted(3);
    // None of these is scripted. Each must end with exit 2 and the settings path in the error,
    // before printing anything.
    const QStringList refused[] = {
        {"sdo-write", "6000", "0", "1"}, {"nmt", "reset"},         {"mem-write", "0", "10", "1"},
        {"store"},                       {"restore"},              {"node-id", "9"},
        {"node-bitrate", "2"},           {"zero-offset", "0.5"},   {"auto-zero"},
        {"limit-counter", "reset", "over-pressure"},               {"calibrate"},
        {"restore-backup", "1"},         {"eeprom-write", "x.mch"}, {"flash", "x.hex"},
    };
    for (const QStringList& args : refused) {
        const CliRun r = run(args);
        EXPECT_EQ(r.exit, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QDir::toNativeSeparators(tPathes::instance().SettingsFilePath()) + " cannot be read"))
            << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    // Reads still go to node 1. A write with an explicit --node (and --type) is carried out as
    // usual.
    n.expectUpload(1, 0x1018, 1, 0x43, 0x47);
    EXPECT_EQ(run({"sdo-read", "1018", "1"}).exit, 0);
    n.expectDownload(7, 0x6000, 0, 0x22, 1);
    const CliRun r = run({"--node", "7", "--type", "NA2X", "sdo-write", "6000", "0", "1"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
}

// A device's ESC or NUL is shown escaped on the terminal; the document keeps the characters.
TEST_F(CliSession, ControlCharactersOfDeviceTextAreEscapedInTextOnly)
{
    auto& n = scripted(3);
    n.expectUpload(1, 0x2000, 0, 0x43, 0x09421B41); // "A", ESC, "B", tab
    n.expectUpload(1, 0x2000, 0, 0x43, 0x09421B41);
    // The node scripts the same answer twice, one per run: text first, then JSON.
    const CliRun text = run({"sdo-read", "2000", "0"});
    EXPECT_EQ(text.exit, 0) << text.err.toStdString();
    // Tabs stay: the text lines' own column separator.
    EXPECT_TRUE(text.out.contains("VisibleString: A\\x1BB\t\n")) << text.out.toStdString();
    // The ESC byte itself must not reach the terminal output.
    EXPECT_FALSE(text.out.contains(QChar(0x1B)));
    const CliRun json = run({"--json", "sdo-read", "2000", "0"});
    const QJsonObject doc = QJsonDocument::fromJson(json.out.toUtf8()).object();
    // In JSON the ESC and tab stay raw; only text output escapes ESC.
    EXPECT_EQ(doc["views"]["visible_string"].toString(), QString("A\x1B" "B\t")) << json.out.toStdString();
}

TEST_F(CliSession, UnusableAdapterSettingsMeanNoBus)
{
    // 256 and 300 must not wrap into a valid type or interrupt.
    for (const char* pcan : {"Hardware=4", "Hardware=256", "Hardware=2\r\nIRQ=300"}) {
        // Each adapter setting is written as a fresh settings file before its own run.
        writeSettings(QStringLiteral("[PCAN_Settings]\r\n%1\r\n").arg(QLatin1String(pcan)).toUtf8());
        const CliRun r = run({"identify"});
        // Exit 4 with exactly one error line, so a bad adapter setting is reported once and no bus
        // is used.
        EXPECT_EQ(r.exit, 4) << pcan;
        EXPECT_EQ(r.err.count('\n'), 1) << pcan << ": " << r.err.toStdString();
    }
}

TEST_F(CliSession, StoreCountsOnlyAClearConfirmation)
{
    auto& n = scripted();
    // The first store is answered with 0 and counts as confirmed (tr_id(146)). The second is
    // answered with 0x08000020, so it fails with exit 1 and tr_id(147). Restore writes
    // chars4("load") to 0x1011/1.
    n.expectDownload(5, 0x1010, 1, 0x22, chars4("save"), 0);
    n.expectDownload(5, 0x1010, 1, 0x22, chars4("save"), 0x08000020);
    n.expectDownload(5, 0x1011, 1, 0x22, chars4("load"), 0);
    CliRun r = run({"--node", "5", "--type", "NA2X", "store"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, tr_id(146) + "\n");
    r = run({"--node", "5", "--type", "NA2X", "store"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.startsWith(tr_id(147))) << r.err.toStdString();
    r = run({"--node", "5", "--type", "NA2X", "restore"});
    EXPECT_EQ(r.exit, 0);
}

TEST_F(CliSession, NmtFrames)
{
    auto& n = scripted();
    // NMT command bytes for each command word; the frame goes to CAN identifier 0 as [command,
    // node].
    const std::pair<const char*, quint8> commands[] = {
        {"start", 0x01}, {"stop", 0x02}, {"preop", 0x80}, {"reset", 0x81}, {"reset-comm", 0x82}};
    for (const auto& [word, byte] : commands) {
        n.expect(ksim::CanFrame::make(0x000, {byte, 12}));
        EXPECT_EQ(run({"--node", "12", "nmt", word}).exit, 0) << word;
    }
}

// Node 3 of the search tests: an N-A1 V1 (no device name), listed as "N-A1"; its
// identification after the vendor ID, answered by `answers` (false: silent throughout).
void expectNa1V1Identification(ScriptedNode& n, quint8 node, bool answers)
{
    // The vendor ID is read twice, first by the probe and then by the identification. Then
    // 0x1008/0 is aborted as nonexistent, which makes this the V1 case with no device name.
    n.expectUpload(node, 0x1018, 1, 0x43, 0x47);
    n.expectUpload(node, 0x1018, 1, 0x43, 0x47);
    n.expectUpload(node, 0x1008, 0, 0x80, 0x06020000);
    // Read order: 0x1018 subindices 2, 4 and 3, then unit, digits, and the range pair twice, then
    // 0x2001 and 0x1800 subindices 2 and 5. Subindex 4 (1000001) and subindex 2 (4711) appear in
    // the row in that order.
    const std::tuple<quint16, quint8, quint32> reads[] = {
        {0x1018, 2, 4711}, {0x1018, 4, 1000001}, {0x1018, 3, 0x00010003}, {0x6131, 1, 0x004E0000}, {0x6132, 1, 2},
        {0x9148, 1, quint32(-100)}, {0x9149, 1, 2500}, {0x9148, 1, quint32(-100)}, {0x9149, 1, 2500},
        {0x2001, 0, 0}, {0x1800, 2, 254}, {0x1800, 5, 0}};
    for (const auto& [index, sub, value] : reads) {
        // Silent reads keep the same order, so a node that answers the probe and then goes quiet
        // uses up the same script.
        if (answers)
            n.expectUpload(node, index, sub, 0x43, value);
        else
            n.expectUploadSilent(node, index, sub);
    }
}

TEST_F(CliSession, SearchProbesTheRangeFirstThenIdentifiesWhoAnswered)
{
    // The first three uploads are the probes of nodes 3 to 5. Only then comes the identification
    // of node 3 and the two vendor reads of node 4, whose unknown vendor 0x99 gives an "Unknown"
    // row with empty columns.
    writeSettings("[Global]\r\nTimeoutSearch=5\r\n");
    auto& n = scripted();
    // Node 3 a transmitter, node 4 of another vendor, node 5 nobody.
    n.expectUpload(3, 0x1018, 1, 0x43, 0x47);
    n.expectUpload(4, 0x1018, 1, 0x43, 0x99);
    n.expectUploadSilent(5, 0x1018, 1);
    expectNa1V1Identification(n, 3, true);
    n.expectUpload(4, 0x1018, 1, 0x43, 0x99);
    n.expectUpload(4, 0x1018, 1, 0x43, 0x99);

    const CliRun r = run({"search", "--from", "3", "--to", "5"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    // The range -100 .. 2500 read from 0x9148/0x9149 is printed as -1.000 .. 25.000 bar. Node 5
    // never answered and has no row.
    EXPECT_EQ(r.out, "3\tN-A1\t-1.000 .. 25.000 bar\t1000001\t4711\t\n"
                     "4\tUnknown\t\t\t\t\n");
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
}

TEST_F(CliSession, SearchOneByOneProbesAndIdentifiesNodeAfterNode)
{
    // The same requests as the test above in another order: with SearchOneByOne each node is
    // probed and identified before the next one is probed.
    writeSettings("[Global]\r\nTimeoutSearch=5\r\nSearchOneByOne=1\r\n");
    auto& n = scripted();
    expectNa1V1Identification(n, 3, true);
    n.expectUpload(4, 0x1018, 1, 0x43, 0x99);
    n.expectUpload(4, 0x1018, 1, 0x43, 0x99);
    n.expectUploadSilent(5, 0x1018, 1);

    const CliRun r = run({"search", "--from", "3", "--to", "5"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "3\tN-A1\t-1.000 .. 25.000 bar\t1000001\t4711\t\n"
                     "4\tUnknown\t\t\t\t\n");
}

// Node 3 answered the probe: it is listed with what could be read and its error, and the
// search goes on, then ends with exit 1.
TEST_F(CliSession, SearchGoesOnAfterANodeWithAnUnknownUnit)
{
    writeSettings("[Global]\r\nTimeoutSearch=5\r\n");
    auto& n = scripted();
    n.expectUpload(3, 0x1018, 1, 0x43, 0x47);
    n.expectUpload(4, 0x1018, 1, 0x43, 0x99);
    n.expectUpload(3, 0x1018, 1, 0x43, 0x47);
    n.expectUpload(3, 0x1018, 1, 0x43, 0x47);
    n.expectUpload(3, 0x1008, 0, 0x80, 0x06020000);
    n.expectUpload(3, 0x1018, 2, 0x43, 4711);
    n.expectUpload(3, 0x1018, 4, 0x43, 1000001);
    n.expectUpload(3, 0x1018, 3, 0x43, 0x00010003);
    // Identification of node 3 stops at this unit, so no digits or range is asked. Its row keeps
    // the type, serial and product code read so far.
    n.expectUpload(3, 0x6131, 1, 0x43, 0x00770000); // no unit this program knows
    n.expectUpload(4, 0x1018, 1, 0x43, 0x99);
    n.expectUpload(4, 0x1018, 1, 0x43, 0x99);

    const CliRun r = run({"search", "--from", "3", "--to", "4"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.out, "3\tN-A1\t\t1000001\t4711\t\n"
                     "4\tUnknown\t\t\t\t\n");
    // The error is prefixed with the node. Node 4 is still searched and listed, and the run ends
    // with exit 1.
    EXPECT_EQ(r.err, "node 3: Unknown physical unit!\n");
}

TEST_F(CliSession, SearchRowOfANodeThatFallsSilentHoldsNoneOfTheNodeBefore)
{
    writeSettings("[Global]\r\nTimeoutSearch=5\r\n");
    auto& n = scripted();
    n.expectUpload(1, 0x1018, 1, 0x43, 0x47);
    n.expectUpload(2, 0x1018, 1, 0x43, 0x47);
    expectNa1V1Identification(n, 1, true);
    // Node 2 answers its probe and then stays silent, so its row must not carry over node 1's
    // values.
    expectNa1V1Identification(n, 2, false);

    const CliRun r = run({"search", "--from", "1", "--to", "2"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.out, "1\tN-A1\t-1.000 .. 25.000 bar\t1000001\t4711\t\n"
                     "2\tN-A1\t\t\t\t\n"); // reads that failed show nothing, not 0
    EXPECT_TRUE(r.err.contains("node 2: " + tr_id(171) + " 2 !")) << r.err.toStdString(); // with its error
}

TEST_F(CliSession, SearchKeepsTheSettingsRangeToNodeIds)
{
    // StartSearch=0 and EndSearch=300 are clamped to node IDs 1..127, and each of these is probed
    // once. With no answers nothing is printed and the exit is 0.
    writeSettings("[Global]\r\nStartSearch=0\r\nEndSearch=300\r\nTimeoutSearch=5\r\n");
    auto& n = scripted();
    for (int id = 1; id <= 127; ++id)
        n.expectUploadSilent(quint8(id), 0x1018, 1);
    const CliRun r = run({"search"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_TRUE(r.out.isEmpty());
}

TEST_F(CliSession, SearchOnARefusingAdapterEndsWithItsStatus)
{
    scripted();
    // Bus-off is cleared right after the run so that later tests on the shared global bus find it
    // usable.
    bus().setBusOff(true);
    const CliRun r = run({"search", "--from", "1", "--to", "3"});
    bus().setBusOff(false);
    EXPECT_EQ(r.exit, 4);
    EXPECT_TRUE(r.out.isEmpty());
    // The adapter's status text is the whole of stderr, and the exit is 4, as for other adapter
    // failures.
    EXPECT_EQ(r.err, tCANopenPEAK::CANStatusText(0x0010) + "\n");
}

} // namespace
