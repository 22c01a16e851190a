/*
 * Tests the SDO client in tCANopenPEAK, whose SDOTransfer sends one request, picks the matching
 * answer and returns SdoOk, SdoAbort, SdoTimeout or SdoWriteFailed. SdoTransferTest runs it
 * against a ScriptedNode on the simulated bus from BusFixture. Each test queues the requests the
 * node expects, with its answers, before the transfers run, and TearDown checks that every
 * expectation was used. SdoFakeDriverTest instead binds the channel through DriverBinding to the
 * driver tables named "fake" and "fake-nowait". Their shared fake::state() (read status, frame
 * source, and counts of writes, reads and waits) produces driver behaviour the bus cannot, and it
 * is reset and the binding released around every test so nothing carries over.
 */
#include "BusFixture.h"
#include "FakeTables.h"
#include "ScriptedNode.h"

#include <QElapsedTimer>
#include <memory>

namespace {

// Every SDO identifier in this file derives from this node: requests go to 0x600 + 5 = 0x605 and
// answers come from 0x580 + 5 = 0x585.
constexpr quint8 kTransferNode = 5;

// Wraps ScriptedNode::sdoFrame and overwrites the message type afterwards, so decoys can carry the
// remote-request (0x01) or 29-bit (0x02) flags; type 0 is a plain standard data frame.
ksim::CanFrame sdo(quint32 id, quint8 cmd, quint16 index, quint8 sub, quint32 value, quint8 type = 0)
{
    ksim::CanFrame f = ScriptedNode::sdoFrame(id, cmd, index, sub, value);
    f.type = type;
    return f;
}

// Each test gets a fresh ScriptedNode on the bus, with the channel pointed at node 5 and a short
// SDOTimeout so that time-out cases end quickly.
class SdoTransferTest : public BusFixture {
protected:
    void SetUp() override
    {
        BusFixture::SetUp();
        node = std::make_shared<ScriptedNode>(bitrateIndex);
        bus().attach(node);
        channel.NodeID = kTransferNode;
        channel.SDOTimeout = 20;
    }
    // An expectation that was never met fails the test here, even when every transfer returned
    // what the test checked; remaining() gives the count for the message.
    void TearDown() override
    {
        EXPECT_TRUE(node->allConsumed()) << node->remaining() << " expected requests never came";
        BusFixture::TearDown();
    }
    // An upload passes size 0, because only downloads use the size argument to pick their command
    // byte.
    quint8 upload(quint16 index, quint8 sub, quint32& data, quint32& status)
    {
        return channel.SDOTransfer(tCANopenPEAK::Upload, index, sub, data, status, 0);
    }
    std::shared_ptr<ScriptedNode> node;
};

TEST_F(SdoTransferTest, DownloadCommandByteBySizeWithDataLittleEndian)
{
    // Size picks the download command: 1→0x2F, 2→0x2B, 3→0x27, 4→0x23. Sizes 0, 5 and 255 all fall
    // back to 0x22, so out-of-range sizes send the size-not-indicated form rather than failing.
    const struct {
        quint8 size;
        quint8 command;
    } rows[] = {{0, 0x22}, {1, 0x2F}, {2, 0x2B}, {3, 0x27}, {4, 0x23}, {5, 0x22}, {255, 0x22}};
    // The node matches each request byte for byte: identifier 0x605, length 8, data bytes 4..7.
    for (const auto& row : rows)
        node->expectDownload(kTransferNode, 0x2001, 0x02, row.command, 0x11223344);
    // The expectations were all queued first and the node consumes them in order, so the nth
    // transfer here must match the nth row.
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.size));
        quint32 data = 0x11223344, status = 99;
        EXPECT_EQ(channel.SDOTransfer(tCANopenPEAK::Download, 0x2001, 0x02, data, status, row.size),
                  tCANopenPEAK::SdoOk);
        EXPECT_EQ(status, 0u);
        // Data is an in/out argument: after the download it holds bytes 4..7 of the confirmation,
        // which are zero here, so the 0x11223344 sent does not survive.
        EXPECT_EQ(data, 0u) << "a download hands back the confirmation's value";
    }
}

TEST_F(SdoTransferTest, UploadRequestIsCommand40WithZeroData)
{
    // Node 127 makes the request identifier 0x600 + 0x7F = 0x67F, the highest standard SDO request
    // identifier.
    channel.NodeID = 127;
    auto far = std::make_shared<ScriptedNode>(bitrateIndex);
    // The fixture's node is detached so only the node at 127 answers; it keeps no expectations, so
    // TearDown still passes.
    bus().detachAll();
    bus().attach(far);
    far->expectUpload(127, 0xABCD, 0xEF, 0x43, 1);
    quint32 data = 0xFFFFFFFF, status = 0;
    EXPECT_EQ(upload(0xABCD, 0xEF, data, status), tCANopenPEAK::SdoOk);
    EXPECT_TRUE(far->allConsumed());
    // The bus log lists frames in the order they crossed the bus, so its front is the client's
    // request.
    const auto log = bus().log();
    ASSERT_FALSE(log.empty());
    // The index 0xABCD goes out little-endian as CD AB, then subindex EF, with bytes 4..7 zero for
    // an upload request.
    EXPECT_EQ(describe(log.front().frame), "67F [8] 40 CD AB EF 00 00 00 00");
}

// The expedited answers mask the value to their size: 0x47 keeps three bytes (0x00B2C3D4), 0x4B
// keeps two and 0x4F keeps one. 0x43 and 0x42 (size not indicated) keep all four, and 0x60 is also
// accepted. Every other command byte gives result 1, with data still set to bytes 4..7 and status
// left at 0.
TEST_F(SdoTransferTest, ResponseDecodedByCommandByte)
{
    const struct {
        quint8 command;
        quint8 result;
        quint32 data;
    } rows[] = {
        {0x43, 0, 0xA1B2C3D4}, {0x42, 0, 0xA1B2C3D4}, {0x47, 0, 0x00B2C3D4}, {0x4B, 0, 0x0000C3D4},
        {0x4F, 0, 0x000000D4}, {0x60, 0, 0xA1B2C3D4}, {0x80, 1, 0xA1B2C3D4}, {0x41, 1, 0xA1B2C3D4},
        {0x00, 1, 0xA1B2C3D4}, {0x4E, 1, 0xA1B2C3D4}, {0x61, 1, 0xA1B2C3D4}, {0xFF, 1, 0xA1B2C3D4},
    };
    for (const auto& row : rows) {
        node->expectUpload(kTransferNode, 0x6130, 1, row.command, 0xA1B2C3D4);
        // On a 0x41 (segmented) answer the client sends its own abort 0x80 with code 0x05040001,
        // so the node must expect that frame as well.
        if (row.command == 0x41) // the segmented transfer the node opened is aborted
            node->expect(sdo(0x605, 0x80, 0x6130, 1, 0x05040001));
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.command));
        quint32 data = 0, status = 99;
        EXPECT_EQ(upload(0x6130, 1, data, status), row.result);
        EXPECT_EQ(data, row.data);
        EXPECT_EQ(status, 0u);
    }
}

TEST_F(SdoTransferTest, AbortAndSegmentedAnswersOfBothDirections)
{
    // The node answers this two-byte download (command 0x2B, value 500) with an abort frame
    // carrying code 0x06020000.
    node->expectDownload(kTransferNode, 0x1017, 0, 0x2B, 500, 0x06020000, 0x80);
    node->expectUpload(kTransferNode, 0x1008, 0, 0x41, 12); // segmented: announces 12 bytes, not followed up
    // ... but the node's open transfer is aborted: "command specifier not valid".
    node->expect(sdo(0x605, 0x80, 0x1008, 0, 0x05040001));
    quint32 data = 500, status = 99;
    // After an abort, data holds the abort code instead of the value that was sent.
    EXPECT_EQ(channel.SDOTransfer(tCANopenPEAK::Download, 0x1017, 0, data, status, 2), tCANopenPEAK::SdoAbort);
    EXPECT_EQ(data, 0x06020000u);
    // A segmented upload is not continued: the result is SdoAbort and data holds the announced
    // length, 12.
    EXPECT_EQ(upload(0x1008, 0, data, status), tCANopenPEAK::SdoAbort);
    EXPECT_EQ(data, 12u);
    EXPECT_EQ(status, 0u);
    // Three frames reached the node: the download request, the upload request and the client's
    // abort of the segmented transfer.
    ASSERT_EQ(node->received().size(), 3u);
    // The client abort echoes index 0x1008, subindex 0 and code 0x05040001 little-endian in bytes
    // 4..7.
    EXPECT_EQ(describe(node->received()[2]), "605 [8] 80 08 10 00 01 00 04 05");
}

TEST_F(SdoTransferTest, ShortResponseIsNoAnswer)
{
    // Four bytes that look like the start of the answer: dropped, never decoded from bytes not sent.
    ksim::CanFrame shortAnswer = ksim::CanFrame::make(0x585, {0x43, 0x18, 0x10, 0x02});
    // The first request gets only the four-byte frame, so it must time out with data untouched.
    node->expect(sdo(0x605, 0x40, 0x1018, 2, 0), {shortAnswer});
    // The second request gets the short frame followed by a full answer, so the short frame is
    // skipped and the full one taken.
    node->expect(sdo(0x605, 0x40, 0x1018, 2, 0), {shortAnswer, sdo(0x585, 0x43, 0x1018, 2, 0x600D)});
    quint32 data = 0x1234, status = 0;
    EXPECT_EQ(upload(0x1018, 2, data, status), tCANopenPEAK::SdoTimeout);
    EXPECT_EQ(data, 0x1234u);
    EXPECT_EQ(upload(0x1018, 2, data, status), tCANopenPEAK::SdoOk);
    EXPECT_EQ(data, 0x600Du);
}

TEST_F(SdoTransferTest, OnlyTheMatchingAnswerIsTaken)
{
    // Each decoy carries a value of its own: were it taken, the data would name it.
    node->expect(sdo(0x605, 0x40, 0x1018, 2, 0),
                 {
                     sdo(0x586, 0x43, 0x1018, 2, 1),                           // another node
                     sdo(0x585, 0x43, 0x1019, 2, 2),                           // other index, high byte
                     sdo(0x585, 0x43, 0x1118, 2, 3),                           // other index, low byte
                     sdo(0x585, 0x43, 0x1018, 3, 4),                           // other subindex
                     sdo(0x585, 0x43, 0x1018, 2, 5, KCAN_MSGTYPE_RTR),         // remote request
                     sdo(0x585, 0x43, 0x1018, 2, 6, KCAN_MSGTYPE_EXTENDED),    // 29-bit
                     sdo(0x585, 0x43, 0x1018, 2, 7, 0x03),                     // both
                     sdo(0x185, 0x43, 0x1018, 2, 8),                           // PDO
                     ksim::CanFrame::make(0x705, {0x05}),                      // heartbeat
                     sdo(0x585, 0x43, 0x1018, 2, 0x600D),                      // the answer
                     sdo(0x585, 0x43, 0x1018, 2, 9),                           // a second one stays
                 });
    // Each decoy fails one check (identifier, index bytes, subindex, RTR, extended flag, or
    // service), and only the frame that passes them all is taken. The frame queued after it is not
    // read by this transfer.
    quint32 data = 0, status = 0;
    EXPECT_EQ(upload(0x1018, 2, data, status), tCANopenPEAK::SdoOk);
    EXPECT_EQ(data, 0x600Du);
}

TEST_F(SdoTransferTest, NoAnswerTimesOut)
{
    node->expectUploadSilent(kTransferNode, 0x1000, 0);
    quint32 data = 0x1234, status = 99;
    // A silent node leaves data at its input value and status at 0; only the return value reports
    // the time-out.
    EXPECT_EQ(upload(0x1000, 0, data, status), tCANopenPEAK::SdoTimeout);
    EXPECT_EQ(data, 0x1234u);
    EXPECT_EQ(status, 0u);
}

TEST_F(SdoTransferTest, UnwrittenRequestReturnsTheDriverStatus)
{
    // Each row breaks the bus in its own way and gives the driver status the failed write should
    // report through the status argument.
    const struct {
        const char* name;
        void (*breakBus)(ksim::SimBus&);
        quint32 status;
    } rows[] = {
        {"bus off", [](ksim::SimBus& b) { b.setBusOff(true); }, KCAN_ERR_BUSOFF},
        {"closed", [](ksim::SimBus& b) { b.close(); }, KCAN_ERR_ILLHW},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // This is applied to the fixture's bus before each transfer, so the request's write is
        // refused.
        row.breakBus(bus());
        quint32 data = 0x1234, status = 0;
        EXPECT_EQ(channel.SDOTransfer(tCANopenPEAK::Download, 0x2000, 1, data, status, 4),
                  tCANopenPEAK::SdoWriteFailed);
        EXPECT_EQ(status, row.status);
        EXPECT_EQ(data, 0x1234u);
        // Bus-off is lifted before the next row so that only that row's own fault is in effect.
        bus().setBusOff(false);
    }
    // Neither refused request reached the bus log.
    EXPECT_TRUE(bus().log().empty());
}

TEST_F(SdoTransferTest, LateAnswerIsNotTakenForTheNextRequest)
{
    node->expectUploadSilent(kTransferNode, 0x6130, 1);
    node->expectUpload(kTransferNode, 0x6130, 1, 0x43, 0x600D);
    quint32 data = 0, status = 0;
    EXPECT_EQ(upload(0x6130, 1, data, status), tCANopenPEAK::SdoTimeout);
    // The first request's answer comes after the client gave up and waits in the queue.
    bus().send(node.get(), sdo(0x585, 0x43, 0x6130, 1, 0xBAD));
    EXPECT_EQ(upload(0x6130, 1, data, status), tCANopenPEAK::SdoOk);
    EXPECT_EQ(data, 0x600Du);
}

// Driver behaviour the simulated bus does not produce.
class SdoFakeDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake's state persists between tests, so it is reset and any earlier binding released
        // before the test binds a driver by name.
        fake::reset();
        DriverBinding::instance().release();
        channel.NodeID = kTransferNode;
        channel.SDOTimeout = 20;
    }
    void TearDown() override
    {
        DriverBinding::instance().release();
        // An empty config puts the binding back to its default, so tests that follow do not
        // inherit the fake driver.
        DriverBinding::instance().setConfig(DriverConfig{});
    }
    void bind(const char* name)
    {
        DriverConfig config;
        config.usbLibrary = name;
        DriverBinding::instance().setConfig(config);
        // Bitrate index 3 is used, the same index the flood tests name as 250 kbit/s.
        ASSERT_EQ(channel.InitCAN(3, 0, 0, 0), 0u);
    }
    // Builds a matching expedited answer: identifier 0x585, command 0x43, index and subindex
    // copied from request bytes 1..3, and value 0x2A.
    static KCanMsg answerTo(const KCanMsg& request)
    {
        KCanMsg m{};
        m.ID = 0x580 + kTransferNode;
        m.LEN = 8;
        m.DATA[0] = 0x43;
        std::copy(request.DATA + 1, request.DATA + 4, m.DATA + 1);
        m.DATA[4] = 0x2A;
        return m;
    }
    tCANopenPEAK channel;
};

TEST_F(SdoFakeDriverTest, EndlessForeignTrafficCannotHoldTheTransfer)
{
    bind("fake");
    fake::state().readStatus = 0;
    // Every read returns a PDO with status 0, so the queue is never empty and only the time-out
    // can end the wait.
    fake::state().frameSource = [](const KCanMsg&) {
        KCanMsg m{};
        m.ID = 0x185; // a PDO, again and again
        m.LEN = 8;
        return m;
    };
    quint32 data = 0, status = 99;
    EXPECT_EQ(channel.SDOTransfer(tCANopenPEAK::Upload, 0x6130, 1, data, status, 0), tCANopenPEAK::SdoTimeout);
    // Exactly one write: the client does not resend the request while foreign frames keep
    // arriving.
    EXPECT_EQ(fake::state().writes, 1);
}

TEST_F(SdoFakeDriverTest, BusConditionBitsComeWithAFrameFailuresWithNone)
{
    // A status made only of condition bits (overrun, queue overrun, bus light or heavy) still
    // carries a frame, and the answer is taken. A status that includes queue-empty, or a failure
    // such as REGTEST, ILLHW or ILLPARAMVAL, means no frame, so the transfer times out with data
    // 0.
    const struct {
        quint32 readStatus;
        bool frame;
    } rows[] = {
        {KCAN_ERR_OVERRUN, true},
        {KCAN_ERR_QOVERRUN, true},
        {KCAN_ERR_BUSLIGHT | KCAN_ERR_BUSHEAVY, true},
        {KCAN_ERR_QRCVEMPTY | KCAN_ERR_QOVERRUN, false},
        {KCAN_ERR_REGTEST, false},
        {KCAN_ERR_ILLHW, false},
        {KCAN_ERR_ILLPARAMVAL, false},
    };
    // Each row runs against both fake drivers, each bound fresh with reset state.
    for (const char* driver : {"fake", "fake-nowait"}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(::testing::Message() << driver << " status " << std::hex << row.readStatus);
            DriverBinding::instance().release();
            fake::reset();
            bind(driver);
            // Every read hands over a record that looks like the answer.
            fake::state().readStatus = row.readStatus;
            fake::state().frameSource = answerTo;
            quint32 data = 0, status = 99;
            EXPECT_EQ(channel.SDOTransfer(tCANopenPEAK::Upload, 0x6130, 1, data, status, 0),
                      row.frame ? tCANopenPEAK::SdoOk : tCANopenPEAK::SdoTimeout);
            EXPECT_EQ(data, row.frame ? 0x2Au : 0u);
        }
    }
}

TEST_F(SdoFakeDriverTest, ForeignTrafficBeforeTheRequestCostsNoTimeout)
{
    bind("fake");
    channel.SDOTimeout = 1000;
    // A bus that never falls silent: a PDO on every read, the answer once the request is out.
    fake::state().readStatus = 0;
    bool answered = false;
    // Until the request is written, each read returns a PDO, so the drain before the request never
    // sees an empty queue. The first read after the single write returns the answer once.
    fake::state().frameSource = [&answered](const KCanMsg& written) {
        if (fake::state().writes == 1 && !answered) {
            answered = true;
            return answerTo(written);
        }
        KCanMsg m{};
        m.ID = 0x185;
        m.LEN = 8;
        return m;
    };
    QElapsedTimer clock;
    clock.start();
    quint32 data = 0, status = 0;
    EXPECT_EQ(channel.SDOTransfer(tCANopenPEAK::Upload, 0x6130, 1, data, status, 0), tCANopenPEAK::SdoOk);
    EXPECT_EQ(data, 0x2Au);
    // A quiet bus answers at once; the drain may add a few milliseconds, never the timeout.
    EXPECT_LT(clock.elapsed(), 100) << "the drain before the request waited for the traffic to stop";
}

TEST_F(SdoFakeDriverTest, EmptyQueueIsWaitedOnNotPolled)
{
    bind("fake");
    quint32 data = 0, status = 0;
    // No frame source is set, so reads find nothing and the transfer runs into its time-out.
    EXPECT_EQ(channel.SDOTransfer(tCANopenPEAK::Upload, 0x6130, 1, data, status, 0), tCANopenPEAK::SdoTimeout);
    const auto& waits = fake::state().waits;
    ASSERT_FALSE(waits.empty());
    // The first read waits on the driver for a positive time no longer than the time-out
    // remaining, 20001 at most here.
    EXPECT_GT(waits.front(), 0u);
    EXPECT_LE(waits.front(), 20001u) << "never longer than the rest of the timeout";
    // The fake sleeps through each wait, so a handful of reads covers the whole timeout.
    EXPECT_LT(fake::state().reads, 20);
}

TEST_F(SdoFakeDriverTest, AnswerIsTakenAsSoonAsItIsRead)
{
    bind("fake");
    fake::state().readStatus = 0;
    fake::state().frameSource = answerTo;
    quint32 data = 0, status = 0;
    // With answerTo as the source, the first read after the request returns the matching answer,
    // and the transfer ends with its value 0x2A.
    EXPECT_EQ(channel.SDOTransfer(tCANopenPEAK::Upload, 0x6130, 1, data, status, 0), tCANopenPEAK::SdoOk);
    EXPECT_EQ(data, 0x2Au);
}

} // namespace
