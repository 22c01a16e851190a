// The frame trace: the ring, what the channel records, the decoding, the filter and the
// can-utils log lines.
#include "BusFixture.h"
#include "ScriptedNode.h"
#include "can/CanutilsLog.h"
#include "can/FrameDecoding.h"
#include "can/FrameTrace.h"

#include <QFile>
#include <QTemporaryDir>
#include <initializer_list>

namespace {

// Builds a TraceFrame from a byte list. len defaults to the number of bytes given, and an explicit
// len overrides it, so frame(0x181, {}, 0x01, 2) has length 2 with no bytes. The copy loop has no
// bound, so callers pass no more bytes than data holds.
TraceFrame frame(quint32 id, std::initializer_list<quint8> bytes, quint8 msgType = 0, int len = -1)
{
    TraceFrame f;
    f.id = id;
    f.msgType = msgType;
    // A negative len means "use the byte count": {0x01, 0x05} gives length 2.
    f.len = quint8(len >= 0 ? len : int(bytes.size()));
    int i = 0;
    for (quint8 b : bytes)
        f.data[i++] = b;
    return f;
}

// Records frames with ids from up to, but not including, to. They all have length 0, are marked as
// sent and use message type 0, so a frame's id alone shows its position in the order.
void recordIds(FrameTrace& trace, quint32 from, quint32 to)
{
    const quint8 data[8] = {};
    for (quint32 id = from; id < to; ++id)
        trace.record(false, id, 0, 0, data);
}

// Reduces frames to their ids so whole sequences can be compared in one assertion.
std::vector<quint32> ids(const std::vector<TraceFrame>& frames)
{
    std::vector<quint32> out;
    for (const TraceFrame& f : frames)
        out.push_back(f.id);
    return out;
}

TEST(FrameTraceRing, KeepsTheNewestAndReadersSkipWhatWasOverwritten)
{
    // The ring holds four frames.
    FrameTrace trace(4);
    // Six frames into four slots: the frames with ids 0 and 1 are overwritten.
    recordIds(trace, 0, 6);
    std::vector<TraceFrame> got;
    // copySince returns the next sequence number (6, the number of frames ever recorded), not the
    // number copied. A reader asking from 0 gets only the four still held, ids 2 to 5.
    EXPECT_EQ(trace.copySince(0, got), 6u);
    EXPECT_EQ(ids(got), (std::vector<quint32>{2, 3, 4, 5}));

    got.clear();
    // Asking from sequence 5 returns only that frame, id 5, and the same next sequence, 6.
    EXPECT_EQ(trace.copySince(5, got), 6u);
    EXPECT_EQ(ids(got), (std::vector<quint32>{5}));

    // clear empties the ring but keeps the sequence counter: asking from 0 copies nothing and
    // still returns 6.
    trace.clear();
    got.clear();
    EXPECT_EQ(trace.copySince(0, got), 6u);
    EXPECT_TRUE(got.empty());
    // The first frame after clear takes sequence 6, so copySince(6) returns it and advances to 7.
    recordIds(trace, 10, 11);
    EXPECT_EQ(trace.copySince(6, got), 7u);
    EXPECT_EQ(ids(got), (std::vector<quint32>{10}));
}

TEST(FrameTraceRing, SpillHandsOverEveryFrameOnceInOrder)
{
    // The ring holds only three frames while ten are recorded, so the spill must take frames
    // before they are overwritten.
    FrameTrace trace(3);
    std::vector<quint32> spilled;
    int batches = 0;
    // The callback receives frames in batches; capturing by reference collects them across calls.
    trace.setSpill([&](const std::vector<TraceFrame>& frames) {
        ++batches;
        for (const TraceFrame& f : frames)
            spilled.push_back(f.id);
    });
    recordIds(trace, 0, 10);
    // flushSpill hands over the frames not yet spilled; the second call must find nothing new.
    trace.flushSpill();
    trace.flushSpill(); // nothing new: nothing twice
    std::vector<quint32> expected(10);
    for (quint32 i = 0; i < 10; ++i)
        expected[i] = i;
    EXPECT_EQ(spilled, expected);
    // Ten frames in at most five callbacks shows that they are passed in groups rather than one
    // call per frame.
    EXPECT_LE(batches, 5); // batches, not a call per frame
}

class ChannelTrace : public BusFixture {
protected:
    void SetUp() override
    {
        BusFixture::SetUp();
        // install makes this ring the one the channel records into; uninstall in a later test
        // shows that without it nothing is recorded.
        FrameTrace::install(&trace);
    }
    FrameTrace trace{100};
};

TEST_F(ChannelTrace, RecordsRequestAndAnswerWithDirectionAndBytes)
{
    auto node = std::make_shared<ScriptedNode>();
    // The node answers an upload of 0x6130/01 with command 0x43 and value 0x2A.
    node->expectUpload(5, 0x6130, 1, 0x43, 0x0000002A);
    bus().attach(node);
    channel.NodeID = 5;
    quint32 data = 0, status = 0;
    // Taken before the transfer, this gives a lower bound for the request's timestamp.
    const qint64 before = FrameTrace::nowMicros();
    ASSERT_EQ(channel.SDOTransfer(tCANopenPEAK::Upload, 0x6130, 1, data, status, 0), tCANopenPEAK::SdoOk);

    std::vector<TraceFrame> got;
    trace.copySince(0, got);
    // Exactly two frames: the request and its answer.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_FALSE(got[0].received);
    EXPECT_EQ(got[0].id, 0x605u);
    // The request is command 0x40, index 0x6130 little-endian as 30 61, subindex 01, and four zero
    // bytes.
    EXPECT_EQ(TraceDataText(got[0]), "40 30 61 01 00 00 00 00");
    EXPECT_TRUE(got[1].received);
    EXPECT_EQ(got[1].id, 0x585u);
    // The answer carries 0x2A little-endian in bytes 4..7.
    EXPECT_EQ(TraceDataText(got[1]), "43 30 61 01 2A 00 00 00");
    EXPECT_GE(got[0].micros, before);
    EXPECT_LE(got[0].micros, got[1].micros);
}

// The times are the program's own: on the timed bus the answer comes a wire time after the request.
TEST_F(ChannelTrace, TimesFollowTheTimedBus)
{
    // The timed bus spaces frames by their time on the wire, unlike the deterministic default.
    bus().setDeterministic(false);
    auto node = std::make_shared<ScriptedNode>();
    node->expectUpload(5, 0x6130, 1, 0x43, 0x0000002A);
    bus().attach(node);
    channel.NodeID = 5;
    quint32 data = 0, status = 0;
    ASSERT_EQ(channel.SDOTransfer(tCANopenPEAK::Upload, 0x6130, 1, data, status, 0), tCANopenPEAK::SdoOk);
    std::vector<TraceFrame> got;
    trace.copySince(0, got);
    ASSERT_EQ(got.size(), 2u);
    // Two eight-byte frames at 250 kbit/s hold the wire for well over 400 microseconds.
    EXPECT_GE(got[1].micros - got[0].micros, 400);
}

TEST_F(ChannelTrace, RefusedWriteIsNotRecordedAndUninstalledTraceSeesNothing)
{
    bus().setBusOff(true);
    // A bus-off bus refuses the NMT frame with a nonzero status, and the refused frame takes no
    // sequence number.
    EXPECT_NE(channel.NMTResetNode(), 0u);
    bus().setBusOff(false);
    EXPECT_EQ(trace.nextSequence(), 0u);

    // After uninstall, a successful NMT start (status 0) leaves the ring at sequence 0.
    FrameTrace::uninstall(&trace);
    EXPECT_EQ(channel.NMTStartNode(), 0u);
    EXPECT_EQ(trace.nextSequence(), 0u);
}

// An empty text means DescribeFrame is expected to return no description for that frame.
struct DecodeCase {
    const char* name;
    TraceFrame frame;
    const char* text;
};

TEST(FrameDecoding, ServicesByteExact)
{
    // These are the msgType flag bits frame() takes: 0x02 marks a 29-bit identifier and 0x01 a
    // remote request.
    const quint8 ext = 0x02, rtr = 0x01;
    // The node number comes from the low bits of the identifier: 0x185 is node 5 and 0x77F is node
    // 127. Expedited sizes limit the value shown: 0x4F shows only 0x2A and ignores the EE bytes,
    // while 0x42 shows all four bytes as 0x04030201. Bootloader texts need the 29-bit flag, so a
    // standard 0x004 gives no description.
    const DecodeCase cases[] = {
        {"nmt start", frame(0x000, {0x01, 0x05}), "NMT start node 5"},
        {"nmt reset all", frame(0x000, {0x81, 0x00}), "NMT reset all nodes"},
        {"nmt preop", frame(0x000, {0x80, 0x7F}), "NMT enter pre-operational node 127"},
        {"nmt reset comm", frame(0x000, {0x82, 0x10}), "NMT reset communication node 16"},
        {"nmt unknown", frame(0x000, {0x33, 0x01}), "NMT command 0x33 node 1"},
        {"sync", frame(0x080, {}), "SYNC"},
        {"emcy", frame(0x085, {0x10, 0x81, 0x11, 0, 0, 0, 0, 0}), "EMCY node 5: error 0x8110, register 0x11"},
        {"tpdo1", frame(0x185, {0x00, 0x00, 0x20, 0x41}), "TPDO1 node 5"},
        {"tpdo1 rtr", frame(0x185, {}, rtr), "TPDO1 node 5 remote request"},
        {"rpdo4", frame(0x505, {1}), "RPDO4 node 5"},
        {"sdo upload request", frame(0x605, {0x40, 0x30, 0x61, 0x01, 0, 0, 0, 0}), "SDO request node 5: upload 0x6130/01"},
        {"sdo expedited 4", frame(0x585, {0x43, 0x18, 0x10, 0x01, 0x64, 0x01, 0, 0}),
         "SDO answer node 5: upload 0x1018/01 = 0x00000164 (4 bytes)"},
        {"sdo expedited 1", frame(0x585, {0x4F, 0x00, 0x10, 0x00, 0x2A, 0xEE, 0xEE, 0xEE}),
         "SDO answer node 5: upload 0x1000/00 = 0x2A (1 byte)"},
        {"sdo expedited no size", frame(0x585, {0x42, 0x00, 0x10, 0x00, 1, 2, 3, 4}),
         "SDO answer node 5: upload 0x1000/00 = 0x04030201 (size not indicated)"},
        {"sdo segmented upload", frame(0x585, {0x41, 0x08, 0x10, 0x00, 0x0C, 0, 0, 0}),
         "SDO answer node 5: upload 0x1008/00 segmented, 12 bytes"},
        {"sdo upload segment req", frame(0x605, {0x70, 0, 0, 0, 0, 0, 0, 0}), "SDO request node 5: upload segment, toggle 1"},
        {"sdo upload segment last", frame(0x585, {0x05, 'a', 'b', 'c', 'd', 'e', 0, 0}),
         "SDO answer node 5: upload segment, toggle 0, 5 bytes, last"},
        {"sdo download 2", frame(0x605, {0x2B, 0x00, 0x22, 0x00, 0x34, 0x12, 0, 0}),
         "SDO request node 5: download 0x2200/00 = 0x1234 (2 bytes)"},
        {"sdo download confirm", frame(0x585, {0x60, 0x00, 0x22, 0x00, 0, 0, 0, 0}),
         "SDO answer node 5: download 0x2200/00 confirmed"},
        {"sdo abort", frame(0x585, {0x80, 0x30, 0x61, 0x01, 0x00, 0x00, 0x02, 0x06}),
         "SDO answer node 5: abort 0x6130/01: 0x06020000"},
        {"sdo client abort", frame(0x605, {0x80, 0x08, 0x10, 0x00, 0x01, 0x00, 0x04, 0x05}),
         "SDO request node 5: abort 0x1008/00: 0x05040001"},
        {"sdo short", frame(0x585, {0x43, 0x00}), "SDO answer node 5: 2 bytes, not an SDO frame"},
        {"boot-up", frame(0x705, {0x00}), "boot-up node 5"},
        {"heartbeat", frame(0x705, {0x7F}), "heartbeat node 5: pre-operational"},
        {"heartbeat operational", frame(0x77F, {0x05}), "heartbeat node 127: operational"},
        {"guarding request", frame(0x705, {}, rtr), "node guarding request node 5"},
        {"guarding answer", frame(0x705, {0x84}), "node guarding node 5: stopped, toggle 1"},
        {"lss global", frame(0x7E5, {0x04, 0x01, 0, 0, 0, 0, 0, 0}), "LSS request: switch state global, configuration"},
        {"lss selective vendor", frame(0x7E5, {0x40, 0x78, 0x56, 0x34, 0x12, 0, 0, 0}),
         "LSS request: switch state selective, vendor-ID 0x12345678"},
        {"lss selective answer", frame(0x7E4, {0x44, 0, 0, 0, 0, 0, 0, 0}), "LSS answer: switch state selective answered"},
        {"lss node id", frame(0x7E5, {0x11, 0x10, 0, 0, 0, 0, 0, 0}), "LSS request: configure node-ID 16"},
        {"lss node id answer", frame(0x7E4, {0x11, 0x01, 0, 0, 0, 0, 0, 0}), "LSS answer: configure node-ID, error 1"},
        {"lss store answer", frame(0x7E4, {0x17, 0x00, 0, 0, 0, 0, 0, 0}), "LSS answer: store configuration, ok"},
        {"bl set control", frame(0x00000004, {0x00, 0x02, 0x00, 0, 0x1D, 0, 0, 0}, ext),
         "Bootloader SetControlByte address 0x000200, control 0x1D (WRITE_UNLOCK AUTO_ERASE AUTO_INC ACK), command NOP"},
        {"bl set data", frame(0x00000005, {1, 2, 3, 4, 5, 6, 7, 8}, ext), "Bootloader SetDataBytes"},
        {"bl get control", frame(0x00000006, {}, ext), "Bootloader GetControlByte"},
        {"bl get data", frame(0x00000007, {}, ext), "Bootloader GetDataBytes"},
        {"bl control ack", frame(0x10000004, {}, ext), "Bootloader control byte set"},
        {"bl control answer", frame(0x10000004, {0xF8, 0x00, 0xF0, 0, 0x1C, 0, 0, 0}, ext),
         "Bootloader control byte: address 0xF000F8, control 0x1C (AUTO_ERASE AUTO_INC ACK)"},
        {"bl data ack", frame(0x10000005, {}, ext), "Bootloader data bytes written"},
        {"bl data answer", frame(0x10000005, {1, 2, 3, 4, 5, 6, 7, 8}, ext), "Bootloader data bytes"},
        {"standard 0x004 is no bootloader frame", frame(0x004, {}), ""},
        {"unknown extended", frame(0x18FEF100, {1, 2}, ext), ""},
        {"unknown standard", frame(0x7FF, {1}), ""},
    };
    // The case name is streamed into the failure message, so a mismatch names its row.
    for (const DecodeCase& c : cases)
        EXPECT_EQ(DescribeFrame(c.frame).toStdString(), c.text) << c.name;
}

TEST(FrameDecoding, IdentifierAndDataTexts)
{
    // Standard identifiers print as three hex digits and 29-bit ones as eight.
    EXPECT_EQ(TraceIdText(frame(0x05, {})), "005");
    EXPECT_EQ(TraceIdText(frame(0x10000004, {}, 0x02)), "10000004");
    EXPECT_EQ(TraceDataText(frame(0x181, {0xAB, 0x01})), "AB 01");
    // A remote request with length 2 still shows no data bytes.
    EXPECT_EQ(TraceDataText(frame(0x181, {}, 0x01, 2)), ""); // a remote request carries no bytes
    // A driver that states more than eight bytes shows eight.
    EXPECT_EQ(TraceDataText(frame(0x181, {1, 2, 3, 4, 5, 6, 7, 8}, 0, 15)), "01 02 03 04 05 06 07 08");
}

// Access codes never enter the ring: the view shows "**", the log 00, the decoding says so.
TEST(FrameTraceAccessCodes, BlankedAsRecorded)
{
    // Hiding applies only to SDO frames writing 0x2200/00 and to the subindex byte of 0x2000.
    // Frames for other objects, PDO identifiers and 29-bit frames show their bytes, and an abort
    // keeps its abort code visible.
    const struct {
        const char* name;
        quint32 id;
        std::vector<quint8> bytes;
        quint8 msgType;
        const char* data;
        const char* text;
        const char* log;
    } cases[] = {
        {"code written", 0x604, {0x23, 0x00, 0x22, 0x00, 'K', 'C', 'F', 'G'}, 0, "23 00 22 00 ** ** ** **",
         "SDO request node 4: download 0x2200/00 = access code (hidden)", "604#2300220000000000"},
        {"code confirmed", 0x584, {0x60, 0x00, 0x22, 0x00, 'K', 'C', 'F', 'G'}, 0, "60 00 22 00 ** ** ** **",
         "SDO answer node 4: download 0x2200/00 confirmed, access code (hidden)", "584#6000220000000000"},
        {"code refused: the abort code stays", 0x584, {0x80, 0x00, 0x22, 0x00, 0x30, 0x00, 0x09, 0x06}, 0,
         "80 00 22 00 30 00 09 06", "SDO answer node 4: abort 0x2200/00: 0x06090030", "584#8000220030000906"},
        {"service word character asked", 0x628, {0x40, 0x00, 0x20, 'S', 0, 0, 0, 0}, 0, "40 00 20 ** 00 00 00 00",
         "SDO request node 40: upload 0x2000/**, access code (hidden)", "628#4000200000000000"},
        {"service word character answered", 0x5A8, {0x43, 0x00, 0x20, 'C', 1, 0, 0, 0}, 0, "43 00 20 ** 01 00 00 00",
         "SDO answer node 40: upload 0x2000/** = 0x00000001 (4 bytes), access code (hidden)", "5A8#4300200001000000"},
        {"service word character aborted", 0x5A8, {0x80, 0x00, 0x20, 'V', 0x11, 0x00, 0x09, 0x06}, 0,
         "80 00 20 ** 11 00 09 06", "SDO answer node 40: abort 0x2000/**: 0x06090011, access code (hidden)",
         "5A8#8000200011000906"},
        {"another object", 0x604, {0x23, 0x01, 0x22, 0x00, 'K', 'C', 'F', 'G'}, 0, "23 01 22 00 4B 43 46 47",
         "SDO request node 4: download 0x2201/00 = 0x4746434B (4 bytes)", "604#230122004B434647"},
        {"no SDO identifier", 0x184, {0x23, 0x00, 0x22, 0x00, 'K', 'C', 'F', 'G'}, 0, "23 00 22 00 4B 43 46 47",
         "TPDO1 node 4", "184#230022004B434647"},
        {"29-bit", 0x604, {0x23, 0x00, 0x22, 0x00, 'K', 'C', 'F', 'G'}, 0x02, "23 00 22 00 4B 43 46 47", "",
         "00000604#230022004B434647"},
    };
    // Each case gets a fresh four-frame ring, so copySince(0) returns just that frame.
    for (const auto& c : cases) {
        FrameTrace trace(4);
        // The zero-filled buffer makes unused bytes zero for frames shorter than eight.
        quint8 data[8] = {};
        std::copy(c.bytes.begin(), c.bytes.end(), data);
        // The frame is hidden when it is recorded: got[0] already holds the hidden bytes, so the
        // data text, the description and the log line all read the same masked frame.
        trace.record(false, c.id, c.msgType, quint8(c.bytes.size()), data);
        std::vector<TraceFrame> got;
        trace.copySince(0, got);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(TraceDataText(got[0]).toStdString(), c.data) << c.name;
        EXPECT_EQ(DescribeFrame(got[0]).toStdString(), c.text) << c.name;
        // An offset of minus the frame's own micros makes the timestamp exactly zero,
        // "(0.000000)".
        const std::string line = canutils::logLine(got[0], -got[0].micros).toStdString();
        EXPECT_EQ(line, std::string("(0.000000) can0 ") + c.log + "\n") << c.name;
    }
}

TEST(FrameFilter, IdentifiersRangesAndText)
{
    const TraceFrame request = frame(0x605, {0x40, 0x30, 0x61, 0x01, 0, 0, 0, 0});
    const TraceFrame answer = frame(0x585, {0x80, 0x30, 0x61, 0x01, 0x00, 0x00, 0x02, 0x06});
    const TraceFrame boot = frame(0x10000004, {}, 0x02);
    // Hex identifiers, ranges in either order and comma-separated lists select by identifier. Any
    // other filter is matched against the frame's texts: "abort" matches only the answer's
    // description, "0x6130" matches both SDO descriptions, and "40 30" matches the request's data
    // text. An empty filter matches every frame.
    const struct {
        const char* filter;
        bool request, answer, boot;
    } cases[] = {
        {"", true, true, true},
        {"585", false, true, false},
        {"580-5FF", false, true, false},
        {"5ff-580", false, true, false},
        {"600-6FF, 10000000-1FFFFFFF", true, false, true},
        {"abort", false, true, false},
        {"0x6130", true, true, false},
        {"40 30", true, false, false}, // the data text, not identifiers 0x40 and 0x30
        {"bootloader", false, false, true},
    };
    for (const auto& c : cases) {
        // The filter is parsed once when it is built and then applied to each frame.
        const FrameFilter filter{QString::fromLatin1(c.filter)};
        EXPECT_EQ(filter.matches(request), c.request) << c.filter;
        EXPECT_EQ(filter.matches(answer), c.answer) << c.filter;
        EXPECT_EQ(filter.matches(boot), c.boot) << c.filter;
    }
}

TEST(CanutilsLog, LinesAsCandumpWritesThem)
{
    TraceFrame f = frame(0x123, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
    // 1,000,042 microseconds prints as 1.000042 seconds.
    f.micros = 1'000'042;
    // The offset is in microseconds and is added to each frame's time: 1,700,000,000,000,000 +
    // 1,000,042 prints as 1700000001.000042.
    const qint64 offset = 1'700'000'000'000'000;
    const struct {
        const char* name;
        TraceFrame frame;
        const char* line;
    } cases[] = {
        {"standard", f, "(1700000001.000042) can0 123#1122334455667788\n"},
        {"no data", frame(0x080, {}), "(1700000000.000000) can0 080#\n"},
        {"extended", frame(0x10000004, {0xAB}, 0x02), "(1700000000.000000) can0 10000004#AB\n"},
        {"remote", frame(0x185, {}, 0x01), "(1700000000.000000) can0 185#R\n"},
        {"remote with length", frame(0x185, {}, 0x01, 4), "(1700000000.000000) can0 185#R4\n"},
        {"length clamped", frame(0x001, {1, 2, 3, 4, 5, 6, 7, 8}, 0, 12), "(1700000000.000000) can0 001#0102030405060708\n"},
    };
    // The remaining rows show the log form: no data leaves "#" alone, a remote request prints "#R"
    // (or "#R4" with length 4), and a stated length of 12 prints only eight bytes.
    for (const auto& c : cases)
        EXPECT_EQ(canutils::logLine(c.frame, offset), QByteArray(c.line)) << c.name;
}

TEST(CanutilsLog, SaveWritesEveryLineAndReportsAFolderThatIsNone)
{
    // The temporary directory and its files are removed when dir goes out of scope.
    QTemporaryDir dir;
    const std::vector<TraceFrame> frames{frame(0x605, {0x40}), frame(0x585, {0x43})};
    QString error;
    // saveLog returns false and fills error on failure, so the message is printed when the
    // assertion fails.
    ASSERT_TRUE(canutils::saveLog(dir.filePath("t.log"), frames, 0, error)) << error.toStdString();
    QFile file(dir.filePath("t.log"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // One candump line per frame, each ending in a newline, in the order given.
    EXPECT_EQ(file.readAll(), QByteArray("(0.000000) can0 605#40\n(0.000000) can0 585#43\n"));

    // A missing subfolder is not created: the save fails and leaves a message in error.
    EXPECT_FALSE(canutils::saveLog(dir.filePath("missing/t.log"), frames, 0, error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
