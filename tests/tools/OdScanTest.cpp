/*
 * Tests the object dictionary scan: first the helpers that format its lines, stamps and file, then
 * whole runs of RunOdScan through a tCANopenDMU on the simulated bus. RecordingObserver keeps
 * every line, status and silent-node question, and it answers those questions from a queue.
 * DictionaryNode is a small SDO server that can answer with segments. The fixture's clock gives
 * kStart on its first call and kEnd on every later one, so frame() can build the exact report.
 * Expected entry lines come from the transmitter's own readObject, so the checks follow its
 * dictionary rather than fixed lists.
 */
#include "BusFixture.h"
#include "SimBus.h"
#include "TransmitterNode.h"

#include "tools/OdScan.h"
#include "transmitter/CANopenDMU.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QRegularExpression>
#include <bit>
#include <functional>
#include <map>
#include <memory>

namespace {

// Records what the scan reports; answers the question about a silent node from a list.
class RecordingObserver : public OdScanObserver {
public:
    void line(const QString& text) override { lines << text; }
    void status(const QString& text) override { statuses << text; }
    void betweenIndices() override { ++indices; }
    // The count grows by one per betweenIndices call. A stop is requested once it passes
    // stopAfter, and the default of -1 never stops a scan.
    bool stopRequested() override { return stopAfter >= 0 && indices > stopAfter; }
    bool continueWithoutAnswer(int count, quint16 index) override
    {
        questions << OdScanSilentQuestion(count, index);
        // Each question uses up the front entry of goOn, whatever its value, and lets the scan go
        // on. Once the queue is empty the answer is false and the scan gives up.
        return goOn.empty() ? false : (goOn.erase(goOn.begin()), true);
    }

    QStringList lines, statuses, questions;
    int indices = 0;
    int stopAfter = -1;
    std::vector<bool> goOn;
};

// A CANopen device of a few objects: values of up to four bytes answered expedited, longer
// ones in segments, everything else aborted with "object does not exist".
class DictionaryNode : public ksim::SimNode {
public:
    explicit DictionaryNode(std::map<std::pair<quint16, quint8>, QByteArray> objects) : m_objects(std::move(objects)) {}
    void receive(const ksim::CanFrame& frame, ksim::SimBus& bus) override
    {
        // Only requests to node 3 with all eight data bytes are handled; any other traffic goes
        // unanswered.
        if (frame.id != 0x600 + kNode || frame.len != 8)
            return;
        const quint8 cmd = frame.data[0];
        // Masking with 0xEF clears the toggle bit, so both 0x60 and 0x70 are taken as requests for
        // the next segment. They are served only while a long value is still pending.
        if ((cmd & 0xEF) == 0x60 && !m_pending.isEmpty()) { // next segment
            const QByteArray piece = m_pending.left(7);
            m_pending.remove(0, piece.size());
            ksim::CanFrame reply = ksim::CanFrame::make(0x580 + kNode, {0, 0, 0, 0, 0, 0, 0, 0});
            // The toggle bit is echoed, bits 1 to 3 count unused bytes and bit 0 marks the last
            // segment. The 26-byte name goes out as 7, 7, 7 and 5 bytes, so the last command is
            // (7-5)<<1 | 1 = 0x05, plus the toggle.
            reply.data[0] = quint8((cmd & 0x10) | ((7 - piece.size()) << 1) | (m_pending.isEmpty() ? 1 : 0));
            for (int i = 0; i < piece.size(); ++i)
                reply.data[1 + i] = quint8(piece[i]);
            bus.send(this, reply);
            return;
        }
        // Any command other than an initiate upload, including a segment request with nothing
        // pending, gets no answer at all.
        if (cmd != 0x40)
            return;
        // The index is read little-endian from bytes 1 and 2. The reply echoes index and subindex,
        // so the scanner can match it to its request.
        const quint16 index = quint16(frame.data[1] | frame.data[2] << 8);
        ksim::CanFrame reply = ksim::CanFrame::make(0x580 + kNode, {0, frame.data[1], frame.data[2], frame.data[3], 0, 0, 0, 0});
        const auto it = m_objects.find({index, frame.data[3]});
        // A missing (index, subindex) pair answers with abort command 0x80 and the code spread
        // over bytes 4 to 7.
        if (it == m_objects.end()) {
            reply.data[0] = 0x80;
            reply.data[7] = 0x06, reply.data[6] = 0x02; // 0x06020000
        } else if (it->second.size() <= 4) {
            // This is an expedited reply with the size shown: 0x43 plus the unused byte count in
            // bits 2 and 3. For "1.0", three bytes give 0x43 | 1<<2 = 0x47, and the bytes 0x31
            // 0x2E 0x30 read as 0x302E31.
            reply.data[0] = quint8(0x43 | ((4 - it->second.size()) << 2));
            for (int i = 0; i < it->second.size(); ++i)
                reply.data[4 + i] = quint8(it->second[i]);
        } else {
            // Longer values start a segmented upload with size indicated, the size going in byte 4
            // only. The whole value is kept for the segment requests that follow.
            reply.data[0] = 0x41;
            reply.data[4] = quint8(it->second.size());
            m_pending = it->second;
        }
        bus.send(this, reply);
    }
    int bitrateIndex() const override { return 3; }
    static constexpr int kNode = 3;

private:
    std::map<std::pair<quint16, quint8>, QByteArray> m_objects;
    QByteArray m_pending;
};

const QDateTime kStart(QDate(2026, 12, 14), QTime(9, 5, 7));
const QDateTime kEnd(QDate(2026, 12, 14), QTime(9, 6, 30));

class OdScanTest : public BusFixture {
protected:
    void SetUp() override
    {
        BusFixture::SetUp();
        dmu.SDOTimeout = 5;
        // A test that runs a second scan sets stamps back to 0, so that report opens with kStart
        // as well.
        options.now = [this] { return stamps++ == 0 ? kStart : kEnd; };
    }
    std::shared_ptr<ksim::TransmitterNode> connect(const char* kind)
    {
        ksim::TransmitterConfig config;
        config.kind = kind;
        config.nodeId = 3;
        auto node = std::make_shared<ksim::TransmitterNode>(config);
        bus().attach(node);
        quint32 status = 0;
        // A failed connect is recorded as a test failure, but the node is still returned, so the
        // test goes on.
        EXPECT_TRUE(dmu.ConnectNode(3, status, nullptr));
        return node;
    }
    // The entry lines a scan of first..last must give, from the node's own dictionary.
    QStringList expectedEntries(ksim::TransmitterNode& node, quint16 first, quint16 last, bool aborts)
    {
        QStringList lines;
        // A value that reads gives an entry line. A value that does not read gives a failure line
        // with the abort text, but only when aborts are on.
        auto one = [&](quint16 index, quint8 sub) -> std::optional<quint32> {
            quint32 abort = 0;
            const auto value = node.readObject(index, sub, &abort);
            if (value)
                lines << OdScanEntryLine(index, sub, *value);
            else if (aborts)
                lines << OdScanFailureLine(index, sub, dmu.ErrorText(1, abort, 0));
            return value;
        };
        for (quint32 index = first; index <= last; ++index) {
            const auto count = one(quint16(index), 0);
            // Subindex 0 is taken as a count only from 1 to 254. For example, 0x1018 holding 4
            // gives subindices 00 to 04, five lines in all; any other value leaves only subindex
            // 00.
            if (count && *count >= 1 && *count <= 254)
                for (quint32 sub = 1; sub <= *count; ++sub)
                    one(quint16(index), quint8(sub));
        }
        return lines;
    }
    QStringList frame(const QStringList& entries) const
    {
        // Entry lines therefore start at position 3, after the start line, an empty line and the
        // header. The end line comes last.
        return QStringList{OdScanStartLine(kStart), QString(), OdScanHeader()} + entries + QStringList{OdScanEndLine(kEnd)};
    }

    tCANopenDMU dmu;
    OdScanOptions options;
    RecordingObserver observer;
    int stamps = 0;
};

TEST(OdScanLines, EntryLineHasSevenFieldsUnderTheSixNameHeader)
{
    EXPECT_EQ(OdScanHeader().split('\t').size(), 6);
    const QString line = OdScanEntryLine(0x6148, 1, 0x3F800000);
    // The value's bytes, little-endian, are 00 00 80 3F. Unsigned and signed both read 1065353216,
    // the float reads 1, and the text field is empty because the first byte is NUL.
    EXPECT_EQ(line, QStringLiteral("6148\t01\t3F800000\t1065353216\t1065353216\t1\t")); // ends at the first NUL
    EXPECT_EQ(line.split('\t').size(), 7);
    // Little-endian bytes 31 32 33 34 make the text "1234". The float field uses the current
    // locale with 15 significant digits.
    EXPECT_EQ(OdScanEntryLine(0x1008, 0, 0x34333231), QStringLiteral("1008\t00\t34333231\t875770417\t875770417\t")
                                                          + QLocale().toString(double(std::bit_cast<float>(0x34333231u)), 'g', 15)
                                                          + QStringLiteral("\t1234"));
    // Subindex 0xFF prints as FF, and 0xFFFFFFFE reads as -2 in the signed field.
    EXPECT_TRUE(OdScanEntryLine(0x2000, 0xFF, 0xFFFFFFFE).startsWith(QStringLiteral("2000\tFF\tFFFFFFFE\t4294967294\t-2\t")));
    EXPECT_TRUE(OdScanEntryLine(0x1000, 0, 0x00430041).endsWith(QStringLiteral("\tA"))); // not "A" NUL "C"
    EXPECT_EQ(OdScanFailureLine(0x1003, 0, QStringLiteral("x")), QStringLiteral("1003\t00\tx"));
    EXPECT_EQ(OdScanStatusText(0x1A0F), QStringLiteral("Lese Index $1A0F.00"));
}

// A device's tab, CR or LF stays inside its field: the report keeps seven fields on one line.
TEST(OdScanLines, ControlCharactersOfAValueAreEscaped)
{
    const QString line = OdScanEntryLine(0x2000, 0, 0x0A0D0941); // "A", tab, CR, LF
    EXPECT_EQ(line.count('\t'), 6);
    EXPECT_FALSE(line.contains('\r') || line.contains('\n'));
    EXPECT_TRUE(line.endsWith("\tA\\t\\r\\n")) << line.toStdString();
    // The bytes are 'A', ESC, 'B' and NUL. ESC becomes a \x1B escape, and the text ends at the
    // NUL.
    EXPECT_TRUE(OdScanEntryLine(0x2000, 0, 0x00421B41).endsWith("\tA\\x1BB")); // ESC
    const QString longLine = OdScanLongEntryLine(0x1008, 0, "ab\tc\x1B[2Jd");
    EXPECT_EQ(longLine.count('\t'), 6);
    EXPECT_TRUE(longLine.endsWith("\tab\\tc\\x1B[2Jd")) << longLine.toStdString();
}

TEST(OdScanLines, StampsAndDefaultFileNameFollowTheLocaleWithTheFullYear)
{
    const struct {
        QLocale locale;
        const char* start;
        const char* file;
    } cases[] = {
        {QLocale(QLocale::German, QLocale::Germany), "Scan gestartet am 14.12.2026 um 09:05:07 !", "14.12.2026 OD-Scan.txt"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "Scan gestartet am 12/14/2026 um 9:05:07 AM !",
         "12-14-2026 OD-Scan.txt"},
    };
    for (const auto& c : cases) {
        // This changes the process-wide default locale, so both the start line and the file name
        // follow each case.
        QLocale::setDefault(c.locale);
        EXPECT_EQ(OdScanStartLine(kStart), QString::fromUtf8(c.start));
        EXPECT_EQ(OdScanDefaultFileName(kStart.date()), QString::fromUtf8(c.file));
    }
    // Set back to US English so that the end line here, and the tests after it, expect US dates.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(OdScanEndLine(kEnd), QStringLiteral("Scan abgeschlossen am 12/14/2026 um 9:06:30 AM !"));
    // Each line, blank ones included, ends with CR LF, the last line too.
    EXPECT_EQ(OdScanFileContent({"a", "", "b"}), QByteArray("a\r\n\r\nb\r\n"));
}

TEST_F(OdScanTest, NA2Over1xxxGivesItsEntriesAndSubindexRuns)
{
    auto node = connect("NA2X");
    options.ranges[0] = true;
    EXPECT_EQ(RunOdScan(dmu, options, observer).end, OdScanEnd::Complete);
    const QStringList expected = frame(expectedEntries(*node, 0x1000, 0x1FFF, false));
    EXPECT_EQ(observer.lines, expected);
    // 0x1018 holds 4: subindices 00 to 04; 0x1017 (a plain variable) one line.
    EXPECT_EQ(observer.lines.filter(QRegularExpression(QStringLiteral("^1018\t"))).size(), 5);
    EXPECT_EQ(observer.lines.filter(QRegularExpression(QStringLiteral("^1017\t"))).size(), 1);
    // 4096 indices from 0x1000 to 0x1FFF give one status each, plus one final empty status.
    EXPECT_EQ(observer.statuses.size(), 4096 + 1);
    EXPECT_EQ(observer.statuses.first(), QStringLiteral("Lese Index $1000.00"));
    EXPECT_EQ(observer.statuses.last(), QString());
    EXPECT_TRUE(observer.questions.isEmpty());
}

TEST_F(OdScanTest, WithAbortsEveryEntryNotReadHasItsLineAndInnerLoopsGoOn)
{
    auto node = connect("NA2X");
    options.ranges[0] = true;
    options.aborts = true;
    RunOdScan(dmu, options, observer);
    EXPECT_EQ(observer.lines, frame(expectedEntries(*node, 0x1000, 0x1FFF, true)));
    const QString noObject = dmu.ErrorText(1, ksim::abort_code::kNoObject, 0);
    EXPECT_TRUE(observer.lines.contains(QStringLiteral("1002\t00\t") + noObject));
    // 0x1800 holds 5 but has no subindex 4: a failure line between entries 03 and 05.
    qsizetype at = -1;
    for (qsizetype i = 0; i < observer.lines.size() && at < 0; ++i)
        if (observer.lines[i].startsWith(QStringLiteral("1800\t04\t")))
            at = i;
    ASSERT_GT(at, 0);
    EXPECT_TRUE(observer.lines[at - 1].startsWith(QStringLiteral("1800\t03\t")));
    EXPECT_TRUE(observer.lines[at + 1].startsWith(QStringLiteral("1800\t05\t")));
}

TEST_F(OdScanTest, RangesScanInTableOrderAndNoRangeGivesTheFrameOnly)
{
    connect("5120");
    EXPECT_EQ(RunOdScan(dmu, options, observer).end, OdScanEnd::Complete);
    EXPECT_EQ(observer.lines, frame({}));
    // With no range chosen, betweenIndices is never called and only the report frame is written.
    EXPECT_EQ(observer.indices, 0);

    RecordingObserver both;
    stamps = 0;
    options.ranges = {false, false, true, false, true, false};
    RunOdScan(dmu, options, both);
    // Ranges 2 and 4 are scanned in table order: 6xxx first, then Axxx, with one empty status at
    // the end.
    EXPECT_EQ(both.statuses.size(), 4096 * 2 + 1);
    EXPECT_EQ(both.statuses[4095], QStringLiteral("Lese Index $6FFF.00"));
    EXPECT_EQ(both.statuses[4096], QStringLiteral("Lese Index $A000.00"));
}

TEST_F(OdScanTest, StopEndsAfterTheCurrentIndexWithALineSayingWhere)
{
    connect("5120");
    options.ranges[0] = true;
    // The stop takes effect after the current index is done, so 0x1018 still gets all five of its
    // lines.
    observer.stopAfter = 0x19; // the 0x19th index, 0x1018, is scanned in full
    const OdScanOutcome outcome = RunOdScan(dmu, options, observer);
    EXPECT_EQ(outcome.end, OdScanEnd::Stopped);
    // The outcome names the first index not scanned.
    EXPECT_EQ(outcome.index, 0x1019);
    EXPECT_EQ(observer.statuses.size(), 0x19 + 1);
    EXPECT_TRUE(observer.lines[observer.lines.size() - 2].startsWith(QStringLiteral("1018\t04\t")));
    EXPECT_EQ(observer.lines.last(), QStringLiteral("Scan abgebrochen bei Index $1019 am 12/14/2026 um 9:06:30 AM !"));
}

TEST_F(OdScanTest, SilentNodeAsksAfterSixteenUnansweredReadsInARow)
{
    auto node = connect("5120");
    node->setUnplugged(true);
    options.ranges = {true, true, true, true, true, true};
    options.aborts = true;
    // One true lets the first question continue. The second question finds the queue empty and
    // gives up, after 32 unanswered reads.
    observer.goOn = {true};
    EXPECT_EQ(RunOdScan(dmu, options, observer).end, OdScanEnd::GivenUp);
    ASSERT_EQ(observer.questions.size(), 2);
    // The first 16 reads are 0x1000 to 0x100F, so the question names 0x100F.
    EXPECT_EQ(observer.questions[0], QStringLiteral("Der Knoten hat 16 Anfragen in Folge nicht beantwortet "
                                                    "(zuletzt Index $100F). Scan fortsetzen?"));
    // The three frame lines, 32 failure lines and the stopped line; there is no end line.
    EXPECT_EQ(observer.lines.size(), 3 + 32 + 1);
    EXPECT_EQ(observer.lines[3 + 31], QStringLiteral("101F\t00\t") + dmu.ErrorText(3, 0, 0));
    EXPECT_EQ(observer.lines.last(), OdScanStoppedLine(0x101F, kEnd));
}

// Reads the adapter could not send (the bus closed under the scan, an adapter refusing every
// frame) are unanswered reads too: listed without "SDO-Abort-Codes", counted, and asked about.
// A value longer than four bytes is read to its end, as sdo-read does, into the report and the
// entries; an object that does not exist shows its own abort code.
TEST_F(OdScanTest, LongValuesAreReadWholeAndRealAbortsKeepTheirCode)
{
    const QByteArray name = "K5120 Pressure Transmitter";
    bus().attach(std::make_shared<DictionaryNode>(std::map<std::pair<quint16, quint8>, QByteArray>{
        {{0x1000, 0}, QByteArray("\x94\x01\x02\x00", 4)}, {{0x1008, 0}, name}, {{0x1009, 0}, "1.0"}}));
    dmu.NodeID = DictionaryNode::kNode;
    std::vector<OdScanEntry> entries;
    struct Collect : RecordingObserver {
        std::vector<OdScanEntry>* into;
        void entry(const OdScanEntry& e) override { into->push_back(e); }
    } collect;
    collect.into = &entries;
    options.ranges[0] = true;
    options.aborts = true;
    // Set to 0 here; the scan completes and asks no question.
    options.silentLimit = 0;
    const OdScanOutcome outcome = RunOdScan(dmu, options, collect);
    EXPECT_EQ(outcome.end, OdScanEnd::Complete);
    // For a long value only the hex field and the text field are filled: all bytes in upper-case
    // hex, and the name whole in the seventh field.
    const QString hex = QString::fromLatin1(name.toHex()).toUpper();
    EXPECT_TRUE(collect.lines.contains("1008\t00\t" + hex + "\t\t\t\t" + QString::fromLatin1(name)));
    EXPECT_TRUE(collect.lines.contains(OdScanEntryLine(0x1009, 0, 0x302E31)));
    EXPECT_TRUE(collect.lines.contains(OdScanFailureLine(0x1001, 0, dmu.ErrorText(1, 0x06020000, 0))));
    EXPECT_FALSE(collect.lines.join('\n').contains("NO_ERROR"));
    const auto longOne = std::find_if(entries.begin(), entries.end(), [](const OdScanEntry& e) { return e.index == 0x1008; });
    ASSERT_NE(longOne, entries.end());
    EXPECT_TRUE(longOne->read());
    EXPECT_EQ(longOne->bytes, name);
    EXPECT_EQ(longOne->size, quint32(name.size()));
    EXPECT_EQ(collect.questions, QStringList());
}

TEST_F(OdScanTest, DriverFailuresAreListedCountedAndEndTheScanAsNotComplete)
{
    connect("5120");
    options.ranges = {true, false, true, false, false, false};
    int indices = 0;
    struct BusClosingObserver : RecordingObserver {
        std::function<void()> atIndex;
        void betweenIndices() override
        {
            RecordingObserver::betweenIndices();
            atIndex();
        }
    } closing;
    // The third betweenIndices call closes the channel. From then on every read fails in the
    // driver, 0x1002 to 0x1011, until the question comes. The empty goOn then gives up before the
    // 6xxx range is ever reached.
    closing.atIndex = [&] {
        if (++indices == 3)
            channel.CloseCAN(); // before 0x1002
    };
    const OdScanOutcome outcome = RunOdScan(dmu, options, closing);
    EXPECT_EQ(outcome.end, OdScanEnd::GivenUp);
    EXPECT_EQ(outcome.index, 0x1011);
    EXPECT_EQ(outcome.failedReads, 16);
    EXPECT_EQ(outcome.driverFailures, 16);
    ASSERT_EQ(closing.questions.size(), 1);
    const QStringList failures = closing.lines.filter(QRegularExpression(QStringLiteral("^10[01].\t00\t")));
    // The pattern matches 0x1000 to 0x101F at subindex 00. That is the two lines read before the
    // close and the sixteen driver failures.
    ASSERT_EQ(failures.size(), 2 + 16) << "0x1000 and 0x1001 read, the rest listed with the driver's text";
    EXPECT_EQ(failures.last(), QStringLiteral("1011\t00\t") + tCANopenPEAK::CANStatusText(0x1400))
        << "illegal hardware handle";
    EXPECT_EQ(closing.lines.last(), OdScanStoppedLine(0x1011, kEnd));
}

// On the timed bus each unanswered read costs the full SDO timeout.
TEST_F(OdScanTest, TimedBusSilentNodeCostsOneTimeoutPerReadUntilTheQuestion)
{
    bus().setDeterministic(false);
    auto node = connect("5120");
    node->setUnplugged(true);
    dmu.SDOTimeout = 10;
    options.ranges[0] = true;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(RunOdScan(dmu, options, observer).end, OdScanEnd::GivenUp);
    // Sixteen unanswered reads, each waiting the full 10 ms timeout, take at least 160 ms.
    EXPECT_GE(clock.elapsed(), 16 * 10);
    EXPECT_EQ(observer.questions.size(), 1);
    // One status for each of the 16 indices tried, plus the final empty status.
    EXPECT_EQ(observer.statuses.size(), 16 + 1);

    // A node that answers late but within the timeout is not silent.
    node->setUnplugged(false);
    // A 3 ms delay stays inside the 10 ms timeout, so every read is answered and none counts
    // toward the question.
    node->setAnswerDelayMicros(3000);
    RecordingObserver late;
    stamps = 0;
    options.ranges = {true, false, false, false, false, false};
    // The stop comes after 0x1018, so its subindex 04 line is in the report.
    late.stopAfter = 0x20;
    EXPECT_EQ(RunOdScan(dmu, options, late).end, OdScanEnd::Stopped);
    EXPECT_TRUE(late.questions.isEmpty());
    EXPECT_TRUE(late.lines.filter(QRegularExpression(QStringLiteral("^1018\t04\t"))).size() == 1);
}

} // namespace
