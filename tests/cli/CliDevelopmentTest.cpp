// kestrel-cli's development commands in-process against scripted nodes and simulated transmitters.
#include "CliTestSupport.h"

#include "BusSetup.h"
#include "ScriptedNode.h"
#include "SimBus.h"
#include "TransmitterNode.h"
#include "can/CANopenPEAK.h"

#include <QRegularExpression>
#include <memory>

namespace {

using ksim::CanFrame;

// Puts either one ScriptedNode or any number of simulated transmitters on the bus that CliOwnBus
// owns, and runs the tool with a fixed set of leading options.
class CliDevelopment : public CliOwnBus {
protected:
    void TearDown() override
    {
        // A test that called scripted() fails here if an expected frame never came. Tests that use
        // only transmitters leave node empty and skip the check.
        if (node) {
            EXPECT_TRUE(node->allConsumed()) << node->remaining() << " expected frames never came";
        }
        CliOwnBus::TearDown();
    }
    ScriptedNode& scripted()
    {
        // Each call replaces node, so only the most recently created scripted node is checked in
        // TearDown.
        node = std::make_shared<ScriptedNode>(3);
        bus().attach(node);
        return *node;
    }
    // ostel goes into the transmitter configuration unchanged. The customer-test case below shows
    // it deciding between the passing and the failing verdict.
    std::shared_ptr<ksim::TransmitterNode> transmitter(const char* kind, int nodeId, bool ostel = false)
    {
        ksim::TransmitterConfig config;
        config.kind = kind;
        config.nodeId = nodeId;
        config.ostel = ostel;
        auto t = std::make_shared<ksim::TransmitterNode>(config);
        bus().attach(t);
        return t;
    }
    CliRun run(const QStringList& args)
    {
        // Deterministic=1, --timeout 20 and English texts come before the test's own arguments.
        // Expected texts such as "Time Out!" then do not depend on the host's language.
        return runIn(QStringList{"--simulate", "--option", "Deterministic=1", "--timeout", "20", "--lang", "en"} + args);
    }

    std::shared_ptr<ScriptedNode> node;
};

TEST_F(CliDevelopment, SendFrameExactlyAsTyped)
{
    auto& n = scripted();
    // The expectations are consumed in order, one per run below. The runs show that hex is taken
    // with a 0x prefix, a $ prefix or none.
    n.expect(CanFrame::make(0x123, {0x01, 0x02, 0x0A}));
    n.expect(CanFrame::make(0x1ABCDEF0, {0xFF}, 0x02));
    n.expect(CanFrame::make(0x185, {0, 0, 0, 0}, 0x01));
    n.expect(CanFrame::make(0x185, {0, 0, 0, 0}, 0x01));
    // With --dlc 6 and two bytes given, the four missing data bytes go out as 0.
    n.expect(CanFrame::make(0x123, {0x01, 0x02, 0, 0, 0, 0}));
    CliRun r = run({"send-frame", "0x123", "01", "02", "0A"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, tCANopenPEAK::CANStatusText(0) + "\n");
    r = run({"send-frame", "1ABCDEF0", "$FF", "--ext"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    r = run({"send-frame", "185", "0", "0", "0", "0", "--rtr"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    // --dlc: a remote request of length 4 without dummy bytes; data bytes not given are 0.
    r = run({"send-frame", "185", "--rtr", "--dlc", "4"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    r = run({"send-frame", "123", "01", "02", "--dlc", "6"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
}

TEST_F(CliDevelopment, SendFrameRefusesWhatDoesNotFit)
{
    // Each list breaks one bound: identifier 0x800, beyond eleven bits, without --ext; a byte of
    // 0x100; a non-hex digit; no identifier; a length of 9; a length shorter than the bytes given;
    // and nine data bytes. Every one must end with exit 2 and a message.
    for (const QStringList& args :
         {QStringList{"send-frame", "800"}, QStringList{"send-frame", "123", "100"}, QStringList{"send-frame", "12G"},
          QStringList{"send-frame"}, QStringList{"send-frame", "123", "--dlc", "9"},
          QStringList{"send-frame", "123", "01", "02", "--dlc", "1"},
          QStringList{"send-frame", "1", "1", "2", "3", "4", "5", "6", "7", "8", "9"}}) {
        const CliRun r = run(args);
        EXPECT_EQ(r.exit, 2) << args.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty());
    }
}

TEST_F(CliDevelopment, LssGlobalAndSelective)
{
    auto& n = scripted();
    // LSS requests go out on 0x7E5 and answers come back on 0x7E4. The global switch sends 0x04
    // with mode 1. The selective switch sends 0x40 to 0x43, each value little-endian: 0xABCD gives
    // CD AB, 5120 = 0x1400 gives 00 14, $20000 gives 00 00 02, and 10 gives 0x0A.
    n.expect(CanFrame::make(0x7E5, {0x04, 0x01, 0, 0, 0, 0, 0, 0}));
    n.expect(CanFrame::make(0x7E5, {0x40, 0xCD, 0xAB, 0, 0, 0, 0, 0}));
    n.expect(CanFrame::make(0x7E5, {0x41, 0x00, 0x14, 0, 0, 0, 0, 0}));
    n.expect(CanFrame::make(0x7E5, {0x42, 0x00, 0x00, 0x02, 0, 0, 0, 0}));
    // Only this first selective sequence has a reply scripted. The second selective run gets none
    // after its 0x43 frame, so it must end with exit 1 and "Time Out!".
    n.expect(CanFrame::make(0x7E5, {0x43, 0x0A, 0, 0, 0, 0, 0, 0}), {CanFrame::make(0x7E4, {0x44, 0, 0, 0, 0, 0, 0, 0})});
    n.expect(CanFrame::make(0x7E5, {0x40, 1, 0, 0, 0, 0, 0, 0}));
    n.expect(CanFrame::make(0x7E5, {0x41, 2, 0, 0, 0, 0, 0, 0}));
    n.expect(CanFrame::make(0x7E5, {0x42, 3, 0, 0, 0, 0, 0, 0}));
    n.expect(CanFrame::make(0x7E5, {0x43, 4, 0, 0, 0, 0, 0, 0}));
    CliRun r = run({"lss", "global", "configuration"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    r = run({"lss", "selective", "0x0000ABCD", "5120", "$20000", "10"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    r = run({"lss", "selective", "1", "2", "3", "4"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "Time Out!\n");

    // Three identity values only, an unknown global mode word, a non-numeric value and no
    // subcommand are each refused with exit 2.
    for (const QStringList& args : {QStringList{"lss", "selective", "1", "2", "3"}, QStringList{"lss", "global", "pre"},
                                    QStringList{"lss", "selective", "1", "2", "3", "x4"}, QStringList{"lss"}}) {
        r = run(args);
        EXPECT_EQ(r.exit, 2) << args.join(' ').toStdString();
    }
}

TEST_F(CliDevelopment, LssIdentityOfASimulatedTransmitter)
{
    // The expected identity values are those the simulated transmitter of kind 5120 at node 5
    // reports.
    transmitter("5120", 5);
    const CliRun r = run({"--node", "5", "lss", "identity"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Vendor ID: 356\nProduct Code: 5120\nRevision Number: 131072\nSerial Number: 1000001\n");
}

TEST_F(CliDevelopment, ServiceModeWithTheWordFromTheSettings)
{
    // The settings supply the service-mode word. Each of its characters is sent as the subindex of
    // a read of 0x2000. Only the last read returns 1, and the command prints that value as the HEX
    // line.
    writeSettings("[Access]\r\nServiceModeWord=QRST\r\n");
    auto& n = scripted();
    for (char c : {'Q', 'R', 'S'})
        n.expectUpload(40, 0x2000, quint8(c), 0x43, 0);
    n.expectUpload(40, 0x2000, 'T', 0x43, 1);
    const CliRun r = run({"--node", "40", "service-mode"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("HEX:    00000001\n"));
    // The word must not appear on either stream.
    EXPECT_FALSE(r.out.contains("QRST"));
    EXPECT_FALSE(r.err.contains("QRST"));
}

TEST_F(CliDevelopment, CustomerTestVerdictIsTheExitCode)
{
    transmitter("5110", 7, true);
    // With ostel set, the transmitter passes and the run exits 0. detachAll then swaps in a
    // transmitter without ostel at the same node, which must give exit 1 and the failure text.
    CliRun r = run({"--node", "7", "customer-test"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("Adr. 0x01: 0xFD\nAdr. 0x1E: 0xFD\nAdr. 0x8A: 0xFD\n\nProgrammierung ist OK!\nPDO:     0x"));
    bus().detachAll();
    transmitter("5110", 7, false);
    r = run({"--node", "7", "customer-test"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.out.contains("Programmierung ist fehlerhaft!"));
}

TEST_F(CliDevelopment, StatusInWords)
{
    const CliRun r = run({"status"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "RcvQueue ist leergelesen\n");
}

TEST_F(CliDevelopment, RecordPrintsTableLinesAndFailures)
{
    auto t = transmitter("5120", 5);
    CliRun r = run({"--node", "5", "record", "--interval", "100", "--count", "3"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    // Three samples at 100 ms must give exactly three lines, each a date and time, a tab and a
    // value with three decimals.
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    // Below a second the times carry tenths ("09:05:07.3"), the year is in full.
    for (const QString& line : lines)
        EXPECT_TRUE(QRegularExpression("^.*\\b\\d{4} \\d+:\\d\\d:\\d\\d\\.\\d( [AP]M)?\\t-?\\d+\\.\\d{3}$")
                        .match(line)
                        .hasMatch())
            << line.toStdString();
    r = run({"--node", "5", "record", "--interval", "1000", "--count", "1"});
    // At 1000 ms the seconds carry no tenths. The pattern needs the tab right after the seconds or
    // the AM/PM suffix.
    EXPECT_TRUE(QRegularExpression("^.*\\b\\d{4} \\d+:\\d\\d:\\d\\d( [AP]M)?\\t").match(r.out).hasMatch())
        << r.out.toStdString();

    // a transmitter that stops answering: a failure line per sample
    t->setUnplugged(true);
    // With the transmitter unplugged, each of the two samples yields its own failure line ending
    // in the node number, and the run exits 1.
    r = run({"--node", "5", "--type", "5120", "record", "--interval", "100", "--count", "2"});
    EXPECT_EQ(r.exit, 1);
    const QStringList failures = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(failures.size(), 2);
    EXPECT_TRUE(failures[0].endsWith("\t" + tr_id(171) + " 5 !")) << failures[0].toStdString();

    // The tab's bounds: 100 to 60000 ms.
    for (const char* interval : {"99", "0", "60001"}) {
        r = run({"--node", "5", "record", "--interval", interval});
        EXPECT_EQ(r.exit, 2) << interval;
        EXPECT_TRUE(r.err.contains("100 to 60000")) << r.err.toStdString();
    }
}

TEST_F(CliDevelopment, SdoReadFloatViewFirst)
{
    auto& n = scripted();
    // The value 0x40490FDB read as a single-precision float is 3.14159274…. With --float, its
    // DOUBLE line comes before the HEX line.
    n.expectUpload(5, 0x6130, 1, 0x43, 0x40490FDB);
    const CliRun r = run({"--node", "5", "sdo-read", "6130", "1", "--float"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("DOUBLE: 3.14159274101257\nHEX:    40490FDB\n")) << r.out.toStdString();
}

} // namespace
