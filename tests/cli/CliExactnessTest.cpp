// Texts and exit codes of the command line where a transfer, the adapter or the settings fail,
// with scripted nodes for the frames on the wire.
#include "CliTestSupport.h"

#include "BusSetup.h"
#include "ScriptedNode.h"
#include "SimBus.h"
#include "can/CANopenPEAK.h"
#include "can/DriverBinding.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <bit>
#include <memory>

namespace {

// Puts exactly one ScriptedNode on the global simulated bus, with auto-population off so that no
// other node answers. Every frame a run sends must therefore be one the test scripted.
class CliExactness : public CliDataDir {
protected:
    void SetUp() override
    {
        CliDataDir::SetUp();
        ksim::setAutoPopulate(false);
        // Nothing else stays attached, so the scripted node added next is the only one on the bus.
        bus().detachAll();
        node = std::make_shared<ScriptedNode>(3);
        bus().attach(node);
    }
    void TearDown() override
    {
        // Unconsumed expectations fail the test. Tests that reset node must create a new one,
        // because this line dereferences it.
        EXPECT_TRUE(node->allConsumed()) << node->remaining() << " expected requests never came";
        // The simulator's options outlive a run: later tests get the demo bus and no state file.
        ksim::applyOption(bus(), "Bus", "demo");
        ksim::applyOption(bus(), "State", "");
        bus().detachAll();
        bus().setDeterministic(false);
        ksim::setAutoPopulate(true);
        CliDataDir::TearDown();
    }
    // Tests and the tool run in the same process, so this global bus is the one the in-process
    // tool talks to.
    static ksim::SimBus& bus() { return ksim::globalBus(); }
    CliRun run(const QStringList& args)
    {
        return runIn(QStringList{"--simulate", "--option", "Deterministic=1", "--timeout", "20", "--lang", "en"}
                     + args);
    }
    std::shared_ptr<ScriptedNode> node;
};

TEST_F(CliExactness, K6MemoryWriteRefusedOrAbortedFailsAndClosesAccess)
{
    // Two answers to the memory write: a confirmation with command 0x60 and value 5, and an SDO
    // abort 0x80 with its code. Both must fail with exit 1 and the matching text.
    const struct {
        quint8 confirmCmd;
        quint32 confirmValue;
        QString text;
    } rows[] = {
        {0x60, 5, tr_id(170) + "NO_ERROR"},
        {0x80, 0x06090030, tr_id(170) + tCANopenPEAK::SDOAbortText(0x06090030)},
    };
    for (const auto& row : rows) {
        // Order per run: write the four characters "KMEM" to 0x2200, write 0x5A to subindex 10 of
        // 0x20FE for area 3, address 10, then write 0 to 0x2200. That last write must still arrive
        // after a failed write, or allConsumed fails.
        node->expectDownload(7, 0x2200, 0, 0x23, chars4("KMEM"));
        node->expectDownload(7, 0x20FE, 10, 0x2F, 0x5A, row.confirmValue, row.confirmCmd);
        node->expectDownload(7, 0x2200, 0, 0x23, 0);
        const CliRun r = run({"--node", "7", "--type", "K-6*", "mem-write", "3", "10", "0x5A"});
        EXPECT_EQ(r.exit, 1);
        EXPECT_EQ(r.err, row.text + "\n");
        EXPECT_TRUE(node->allConsumed()) << "access left open";
    }
}

// An N-A2 whose P# and range objects answer "object does not exist".
void scriptAbortingNA2(ScriptedNode& n, quint8 id)
{
    // Two reads of 0x1018 sub 1 and the name from 0x1008 come first. In the answers, command 0x43
    // carries four data bytes and 0x80 an abort whose code is the value.
    n.expectUpload(id, 0x1018, 1, 0x43, 0x47);
    n.expectUpload(id, 0x1018, 1, 0x43, 0x47);
    n.expectUpload(id, 0x1008, 0, 0x43, chars4("NA2X"));
    n.expectUpload(id, 0x1018, 2, 0x80, 0x06020000);
    n.expectUpload(id, 0x1018, 4, 0x43, 1200003);
    n.expectUpload(id, 0x1018, 3, 0x43, 0x00020000);
    n.expectUpload(id, 0x6131, 1, 0x43, 0x004E0000);
    n.expectUpload(id, 0x6132, 1, 0x43, 0);
    // The range objects are read twice, so four of the five abort messages come from this loop.
    for (int i = 0; i < 2; ++i) {
        n.expectUpload(id, 0x6148, 1, 0x80, 0x06020000);
        n.expectUpload(id, 0x6149, 1, 0x80, 0x06020000);
    }
    n.expectUpload(id, 0x2302, 0, 0x43, 1);
    n.expectUpload(id, 0x1800, 2, 0x43, 254);
    n.expectUpload(id, 0x1800, 5, 0x43, 0);
    n.expectUpload(id, 0x2330, 0, 0x43, 0);
}

TEST_F(CliExactness, IdentifyShowsNoAbortCodeAsValueAndFails)
{
    scriptAbortingNA2(*node, 3);
    const CliRun r = run({"--node", "3", "identify"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.out, "Varnel Pressure Transmitter N-A2 found\n\nNodeID: 3\nP#:\nS#:1200003\n"
                     "Revision number: 02.00\nPressure range: \n");
    // Five error lines: one for P# at 0x1018 sub 2 and four for the two range objects read twice.
    // No abort code may show up as a value: 0x06020000 is 100794368 in decimal.
    EXPECT_EQ(r.err.count(tr_id(170) + "OBJECT_DOES_NOT_EXIST"), 5) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("100794")) << "0x06020000 shown as a value";
}

TEST_F(CliExactness, NodeLostDuringIdentificationIsNotFound)
{
    // The node answers the first read and is silent on the second, so it vanishes during
    // identification. That must count as not found with exit 3, not as a CAN status error.
    node->expectUpload(9, 0x1018, 1, 0x43, 0x47);
    node->expectUploadSilent(9, 0x1018, 1);
    const CliRun r = run({"--node", "9", "identify"});
    EXPECT_EQ(r.exit, 3);
    EXPECT_EQ(r.err, tr_id(140) + "9\n");
    EXPECT_FALSE(r.err.contains(tCANopenPEAK::CANStatusText(2)));
}

TEST_F(CliExactness, RestorePrintsItsOwnTexts)
{
    // Both runs write "load" to 0x1011 sub 1. The first is acknowledged. The second gets abort
    // code 0x08000020, so the command's own failure text must open standard error, with exit 1.
    node->expectDownload(5, 0x1011, 1, 0x22, chars4("load"), 0);
    node->expectDownload(5, 0x1011, 1, 0x22, chars4("load"), 0x08000020, 0x80);
    CliRun r = run({"--node", "5", "--type", "NA2X", "restore"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, tr_id(148) + "\n");
    r = run({"--node", "5", "--type", "NA2X", "restore"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.startsWith(tr_id(149) + "\n")) << r.err.toStdString();
}

TEST_F(CliExactness, MemoryCountTheAreaCannotServeIsRefusedBeforeAnyFrame)
{
    // Nothing is scripted: a single frame would fail the test.
    for (const QStringList& args : {QStringList{"mem-read", "0", "200", "100"}, QStringList{"mem-read", "1", "254", "2"},
                                    QStringList{"mem-read", "0", "255"}, QStringList{"mem-read", "2", "250", "7"}}) {
        const CliRun r = run(QStringList{"--node", "5", "--type", "NA1X"} + args);
        EXPECT_EQ(r.exit, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    }
    // An empty received() shows the refusal came before the bus was touched.
    EXPECT_TRUE(node->received().empty());
}

TEST_F(CliExactness, AdapterSettingsProblemsMeanNoBus)
{
    // Each row writes an adapter settings section: an unknown hardware type, an I/O address with a
    // non-hex digit, and one beyond four hex digits. Each must mean no bus, exit 4 and one line
    // naming the problem.
    const struct {
        const char* pcan;
        const char* message;
    } rows[] = {
        {"Hardware=4", "Unknown HW-Type!"},
        {"Hardware=2\r\nI_O_Address=03G8", "I_O_Address"},
        {"Hardware=2\r\nI_O_Address=10000", "I_O_Address"},
    };
    for (const auto& row : rows) {
        writeSettings(QStringLiteral("[PCAN_Settings]\r\n%1\r\n").arg(QLatin1String(row.pcan)).toUtf8());
        const CliRun r = run({"identify"});
        EXPECT_EQ(r.exit, 4) << row.pcan;
        EXPECT_EQ(r.err.count('\n'), 1) << row.pcan << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(row.message))) << r.err.toStdString();
    }
    EXPECT_TRUE(node->received().empty());
}

TEST_F(CliExactness, MissingDriverLibraryIsTheDriverText)
{
    // runIn is used directly, without --simulate, so the driver path is actually tried. The
    // message quotes the path in parentheses after the fixed driver text.
    const CliRun r = runIn({"--driver", "/nonexistent/libnothing.so", "identify"});
    EXPECT_EQ(r.exit, 4);
    EXPECT_EQ(r.err, QString::fromUtf8("Can´t load driver dll! (/nonexistent/libnothing.so)\n"));
}

// An adapter that opens and sends but will not close.
uint32_t okInit(uint16_t, int, int, uint32_t, uint16_t) { return 0; }
// Driver entry points for the built-in "noclose" driver. Init, status and write succeed, read
// always reports an empty receive queue, and close returns KCAN_ERR_ILLHW.
uint32_t failingClose() { return KCAN_ERR_ILLHW; }
uint32_t okStatus() { return 0; }
uint32_t okWrite(KCanMsg*) { return 0; }
uint32_t emptyRead(KCanMsg*) { return KCAN_ERR_QRCVEMPTY; }
// Writes an empty string into the caller's buffer.
uint32_t version(char* text)
{
    text[0] = 0;
    return 0;
}

TEST_F(CliExactness, FailingCloseIsReportedWithExit4)
{
    DriverFunctions fn;
    fn.initUsb = fn.initDongle = okInit;
    fn.close = failingClose;
    fn.status = okStatus;
    fn.write = okWrite;
    fn.read = emptyRead;
    fn.versionInfo = version;
    // Registered under a name, the table is reachable through --driver without loading a library.
    DriverBinding::instance().registerBuiltin(QStringLiteral("noclose"), fn);
    const CliRun r = runIn({"--driver", "noclose", "--lang", "en", "--node", "4", "nmt", "start"});
    EXPECT_EQ(r.exit, 4);
    // Opening and sending the NMT start succeed, and only closing fails. That alone must give exit
    // 4, with tr_id(131) followed by the status text of the close error.
    EXPECT_EQ(r.err, tr_id(131) + tCANopenPEAK::CANStatusText(KCAN_ERR_ILLHW) + "\n");
}

TEST_F(CliExactness, UnreadableStateFileIsAWarningAndStaysUntouched)
{
    QFile description(dir.filePath("bench.ini"));
    ASSERT_TRUE(description.open(QIODevice::WriteOnly));
    // The description puts one 5120 transmitter at node 1. The state file next to it holds text
    // that is not JSON.
    description.write("[left]\nkind = 5120\nnode = 1\n");
    description.close();
    QFile state(dir.filePath("state.json"));
    ASSERT_TRUE(state.open(QIODevice::WriteOnly));
    state.write("{ not json");
    state.close();

    bus().detachAll();
    // The scripted node is dropped and auto-population is turned back on, so the description
    // builds the bus. node is created again at the end because TearDown dereferences it.
    node.reset();
    ksim::setAutoPopulate(true);
    const CliRun r = run({"--option", "Bus=" + description.fileName(), "--option", "State=" + state.fileName(),
                          "--node", "1", "sdo-read", "1018", "1"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("HEX:    00000164\n")) << "the node runs on the description's values";
    // The unreadable state file is named in a warning on standard error while the run still exits
    // 0, and its bytes stay exactly as written.
    EXPECT_TRUE(r.err.contains(state.fileName())) << r.err.toStdString();
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    EXPECT_EQ(state.readAll(), "{ not json");
    node = std::make_shared<ScriptedNode>(3); // for TearDown
}

} // namespace

namespace {

// A generic CANopen device's name (0x1008) of 20 characters, served in segments.
TEST_F(CliExactness, SdoReadFollowsASegmentedStringToTheEnd)
{
    const QByteArray name = "Generic I/O module 7";
    // Command 0x41 opens a segmented upload, and its value gives the total size, 20.
    node->expectUpload(5, 0x1008, 0, 0x41, quint32(name.size()));
    quint8 toggle = 0;
    for (qsizetype at = 0; at < name.size(); at += 7) {
        const QByteArray piece = name.mid(at, 7);
        const bool last = at + 7 >= name.size();
        ksim::CanFrame reply = ksim::CanFrame::make(0x585, {0, 0, 0, 0, 0, 0, 0, 0});
        // First byte of a segment: the toggle bit 0x10, the number of unused bytes shifted left by
        // one, and 1 on the last segment. For 20 characters the pieces are 7, 7 and 6, so the
        // bytes are 0x00, 0x10 and 0x02|0x01 = 0x03.
        reply.data[0] = quint8(toggle | ((7 - piece.size()) << 1) | (last ? 1 : 0));
        for (int i = 0; i < piece.size(); ++i)
            reply.data[1 + i] = quint8(piece[i]);
        // Each 0x60 request carries the same toggle as its answer, and the toggle alternates 0,
        // 0x10, 0.
        node->expect(ksim::CanFrame::make(0x605, {quint8(0x60 | toggle), 0, 0, 0, 0, 0, 0, 0}), {reply});
        toggle ^= 0x10;
    }
    const CliRun r = run({"--node", "5", "sdo-read", "1008", "0"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    // The output shows all 20 bytes as hex and then the text, so all three segments must have been
    // joined.
    EXPECT_EQ(r.out, "HEX:    " + QString::fromLatin1(name.toHex()).toUpper() + "\nVisibleString: Generic I/O module 7\n");
}

TEST_F(CliExactness, SegmentedReadWithAWrongToggleIsAborted)
{
    // Fourteen bytes are announced, but the first segment answer carries toggle 0x10 where 0 is
    // due. The tool must send an abort with code 0x05030000 for 0x1008 sub 0, print nothing and
    // exit 1.
    node->expectUpload(5, 0x1008, 0, 0x41, 14);
    node->expect(ksim::CanFrame::make(0x605, {0x60, 0, 0, 0, 0, 0, 0, 0}),
                 {ksim::CanFrame::make(0x585, {0x10, 'a', 'b', 'c', 'd', 'e', 'f', 'g'})});
    node->expect(ScriptedNode::sdoFrame(0x605, 0x80, 0x1008, 0, 0x05030000));
    const CliRun r = run({"--node", "5", "sdo-read", "1008", "0"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.startsWith(tr_id(170))) << r.err.toStdString();
}

} // namespace

namespace {

TEST_F(CliExactness, BusDescriptionErrorQuotesAShortPiece)
{
    QFile description(dir.filePath("bench.ini"));
    ASSERT_TRUE(description.open(QIODevice::WriteOnly));
    description.write("[left]\nkind = 5120\nnode = " + QByteArray(3 * 1024 * 1024, '9') + "\n");
    description.close();
    bus().detachAll();
    node.reset();
    ksim::setAutoPopulate(true);
    const CliRun r = run({"--option", "Bus=" + description.fileName(), "identify"});
    EXPECT_EQ(r.exit, 4);
    EXPECT_TRUE(r.err.contains("line 3")) << r.err.left(300).toStdString();
    EXPECT_LT(r.err.size(), 400) << r.err.left(300).toStdString();
    node = std::make_shared<ScriptedNode>(3); // for TearDown
}

} // namespace

namespace {

// The identification of an N-A2 at node `id` (vendor and name, then P#, S#, revision, unit, digits,
// range and range in bar, status flag, PDO settings, auto-operational); the first read of the
// object `silentIndex`/`silentSub` goes unanswered, and with `lostFrom` every read from it on.
struct IdentificationRead {
    // One scripted read: object index and subindex, the answer's command byte, and its value.
    quint16 index;
    quint8 sub;
    quint8 cmd;
    quint32 value;
};
// The reads after the name, in the order the comment above gives. The command bytes 0x43, 0x4F and
// 0x4B mark answers of four, one and two bytes, and 0x6148 and 0x6149 appear twice.
const IdentificationRead kNa2Reads[] = {
    {0x1018, 2, 0x43, 1002},       {0x1018, 4, 0x43, 1200003},    {0x1018, 3, 0x43, 0x00020000},
    {0x6131, 1, 0x43, 0x004E0000}, {0x6132, 1, 0x4F, 3},          {0x6148, 1, 0x43, 0xC47A0000},
    {0x6149, 1, 0x43, 0x459C4000}, {0x6148, 1, 0x43, 0xC47A0000}, {0x6149, 1, 0x43, 0x459C4000},
    {0x2302, 0, 0x4F, 1},          {0x1800, 2, 0x4F, 0xFE},       {0x1800, 5, 0x4B, 100},
    {0x2330, 0, 0x4F, 0},
};

// Worked example: with silentIndex 0x6148 and silentSub 1, only the first read of 0x6148 sub 1
// gets no answer and its second read is answered. With 0x1018, 3 and lostFrom set, every read from
// the revision on is silent.
void scriptNA2(ScriptedNode& n, quint8 id, quint16 silentIndex, quint8 silentSub, bool lostFrom = false)
{
    n.expectUpload(id, 0x1018, 1, 0x43, 0x47);
    n.expectUpload(id, 0x1018, 1, 0x43, 0x47);
    n.expectUpload(id, 0x1008, 0, 0x43, chars4("NA2X"));
    bool silent = false, first = true;
    for (const IdentificationRead& r : kNa2Reads) {
        // Only the first read of an object goes silent, unless the node is gone from there on.
        const bool hit = r.index == silentIndex && r.sub == silentSub && first;
        // first turns false at the first hit and stays false, so at most one read is a hit.
        first = first && !hit;
        // With lostFrom, silent stays true once set, which leaves every later read unanswered.
        silent = lostFrom ? (silent || hit) : hit;
        if (silent)
            n.expectUploadSilent(id, r.index, r.sub);
        else
            n.expectUpload(id, r.index, r.sub, r.cmd, r.value);
    }
}

// Lists the .ini files under the data directory's vendor subfolder whose names start with a digit,
// as backup files named by a serial number do.
QStringList backupFiles(const QString& dataDir)
{
    return QDir(dataDir + "/Varnel/kestrel-canopen")
        .entryList({"*.ini"}, QDir::Files)
        .filter(QRegularExpression("^\\d"));
}

// The serial number names the backup file: a transmitter whose serial was not read gets no file,
// is listed from none, and has nothing restored into it.
TEST_F(CliExactness, FactoryCommandsRefuseWithoutTheSerialNumber)
{
    for (const char* command : {"calibrate", "backups", "restore-backup"}) {
        // Each command gets a fresh script with the serial number, 0x1018 sub 4, left silent.
        // restore-backup also takes the argument "1".
        scriptNA2(*node, 3, 0x1018, 4);
        QStringList args{"--node", "3", command};
        if (QString(command) == "restore-backup")
            args << "1";
        const CliRun r = run(args);
        EXPECT_EQ(r.exit, 1) << command;
        const QString stop = QString("kestrel-cli: %1 stops: the serial number could not be read\n").arg(command);
        EXPECT_TRUE(r.err.endsWith(stop)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        // allConsumed shows the command stopped right after the identification reads and sent
        // nothing more.
        EXPECT_TRUE(node->allConsumed()) << command << ": " << node->remaining() << " reads left";
        EXPECT_EQ(backupFiles(dir.path()), QStringList()) << command;
    }
}

// A command that scales or shows a value stops when the range was not read (no value with the
// wrong decimals); 3 when the node was lost on the way. Others go on, but fail.
TEST_F(CliExactness, CommandsAfterAFailedIdentificationReadStopOrFail)
{
    // Each row: the arguments, whether the node is lost from the revision read on, the exit code
    // and the last line of standard error. A silent first range read stops the command with 1; a
    // lost node names every missing value and gives 3.
    const struct {
        QStringList args;
        bool lost;
        int exit;
        const char* err; // the last line
    } rows[] = {
        {{"pressure"}, false, 1, "kestrel-cli: pressure stops: the measuring range could not be read"},
        {{"record", "--interval", "100"}, false, 1, "kestrel-cli: record stops: the measuring range could not be read"},
        {{"zero-offset", "0.5"}, false, 1, "kestrel-cli: zero-offset stops: the measuring range could not be read"},
        {{"calibrate"}, false, 1, "kestrel-cli: calibrate stops: the measuring range could not be read"},
        {{"pressure"},
         true,
         3,
         "kestrel-cli: pressure stops: the unit, the decimal digits, the measuring range could not be read"},
    };
    for (const auto& row : rows) {
        if (row.lost)
            scriptNA2(*node, 3, 0x1018, 3, true); // from the revision on
        else
            scriptNA2(*node, 3, 0x6148, 1);
        const CliRun r = run(QStringList{"--node", "3"} + row.args);
        const QString what = row.args.join(' ');
        EXPECT_EQ(r.exit, row.exit) << what.toStdString();
        EXPECT_TRUE(r.err.endsWith(QString(row.err) + "\n")) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_TRUE(node->allConsumed()) << what.toStdString();
    }

    // store needs nothing of the identification: it stores, says so and still fails.
    scriptNA2(*node, 3, 0x1018, 4);
    // The serial number goes unread, but store still writes "save" to 0x1010 sub 1, prints what it
    // did and exits 1.
    node->expectDownload(3, 0x1010, 1, 0x22, chars4("save"));
    const CliRun r = run({"--node", "3", "store"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_FALSE(r.out.isEmpty());
}

// With --json the same failures name what was missing, so a script can tell a transmitter to
// look at from a bus fault; a command that went on keeps its facts beside the error.
TEST_F(CliExactness, FailedIdentificationReadInTheDocument)
{
    // Parses standard output as one JSON object. Any other text yields an empty object.
    const auto document = [](const CliRun& r) { return QJsonDocument::fromJson(r.out.toUtf8()).object(); };

    scriptNA2(*node, 3, 0x1018, 3, true); // lost from the revision on
    const QJsonObject lost = document(run({"--json", "--node", "3", "pressure"}));
    EXPECT_EQ(lost["exit_code"].toInt(), 3);
    EXPECT_EQ(lost["error"].toObject()["name"].toString(), "identification_incomplete");
    // missing lists the values in the order they are read: unit, decimals, range.
    EXPECT_EQ(lost["error"].toObject()["missing"].toArray(), (QJsonArray{"unit", "decimals", "range"}));
    EXPECT_FALSE(lost.contains("value"));

    scriptNA2(*node, 3, 0x1018, 4);
    node->expectDownload(3, 0x1010, 1, 0x22, chars4("save"));
    const CliRun stored = run({"--json", "--node", "3", "store"});
    const QJsonObject d = document(stored);
    EXPECT_EQ(d["exit_code"].toInt(), 1);
    EXPECT_EQ(d["error"].toObject()["name"].toString(), "identification_incomplete");
    const QString text = d["error"].toObject()["text"].toString(); // the box of the failed read
    // Standard error must begin with the error text from the document, so both report the same
    // failed read.
    EXPECT_TRUE(!text.isEmpty() && stored.err.startsWith(text)) << stored.err.toStdString();
    EXPECT_FALSE(d["text"].toString().isEmpty()); // what store did
}

} // namespace
