// The development tools' logic against scripted nodes (byte-exact) and simulated transmitters.
#include "BusFixture.h"
#include "ScriptedNode.h"
#include "ScriptedPrompt.h"
#include "TransmitterNode.h"

#include "common/KestrelError.h"
#include "tools/AdapterStatus.h"
#include "tools/CustomerTest.h"
#include "tools/J1939ServiceMode.h"
#include "tools/LayerSettingServices.h"
#include "tools/RecorderSeries.h"
#include "transmitter/CANopenDMU.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <memory>

namespace {

using ksim::CanFrame;

// Fixture for node 5 on the fixture's bus. A test attaches either a ScriptedNode through
// scripted() or a simulated transmitter, and TearDown checks that the scripted steps and the
// queued prompt answers were all used.
class DevelopmentToolsTest : public BusFixture {
protected:
    void SetUp() override
    {
        BusFixture::SetUp();
        // A short SDO timeout keeps uploads to a silent node quick.
        dmu.SDOTimeout = 20;
        dmu.NodeID = 5;
    }
    void TearDown() override
    {
        // Only tests that called scripted() have node set; the rest skip this check.
        if (node) {
            EXPECT_TRUE(node->allConsumed()) << node->remaining() << " expected frames never came";
        }
        // A leftover answer means an expected box never appeared.
        EXPECT_EQ(prompt.pendingAnswers(), 0u);
        BusFixture::TearDown();
    }
    ScriptedNode& scripted()
    {
        // Built at the fixture's bitrateIndex; a second call replaces node, so only the last
        // scripted node is checked in TearDown.
        node = std::make_shared<ScriptedNode>(bitrateIndex);
        bus().attach(node);
        return *node;
    }
    std::vector<CanFrame> hostFrames() const
    {
        // Keeps only the frames the host sent, in the order the bus logged them.
        std::vector<CanFrame> frames;
        for (const auto& e : bus().log())
            if (e.fromHost)
                frames.push_back(e.frame);
        return frames;
    }

    std::shared_ptr<ScriptedNode> node;
    tCANopenDMU dmu;
    ScriptedPrompt prompt;
};

// A frame on 0x7E4 whose first byte is 0x44, given as the reply to the last selective frame.
const CanFrame kSelectiveAnswer = CanFrame::make(0x7E4, {0x44, 0, 0, 0, 0, 0, 0, 0});

TEST_F(DevelopmentToolsTest, LssGlobalFramesAreByteExact)
{
    auto& n = scripted();
    // Mode byte 1 and then 0 on 0x7E5 with command 0x04; no reply is scripted for either.
    n.expect(CanFrame::make(0x7E5, {0x04, 0x01, 0, 0, 0, 0, 0, 0}));
    n.expect(CanFrame::make(0x7E5, {0x04, 0x00, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(lss::switchGlobal(true), 0u);
    EXPECT_EQ(lss::switchGlobal(false), 0u);
}

TEST_F(DevelopmentToolsTest, LssSelectiveSendsFourFramesAndTakesTheAnswer)
{
    auto& n = scripted();
    // Each 32-bit identity value follows its command 0x40..0x43 little-endian in bytes 1 to 4:
    // 0x0000ABCD gives CD AB 00 00, and 0x1400 gives 00 14 00 00.
    n.expect(CanFrame::make(0x7E5, {0x40, 0xCD, 0xAB, 0x00, 0x00, 0, 0, 0}));
    n.expect(CanFrame::make(0x7E5, {0x41, 0x00, 0x14, 0x00, 0x00, 0, 0, 0}));
    n.expect(CanFrame::make(0x7E5, {0x42, 0x00, 0x00, 0x02, 0x00, 0, 0, 0}));
    n.expect(CanFrame::make(0x7E5, {0x43, 0x78, 0x56, 0x34, 0x12, 0, 0, 0}), {kSelectiveAnswer});
    QElapsedTimer clock;
    clock.start();
    // 200 is the wait after the last frame; the answer arrives within it, yet the call still lasts
    // the full wait.
    const auto outcome = lss::switchSelective({0x0000ABCD, 0x1400, 0x00020000, 0x12345678}, 200);
    EXPECT_TRUE(outcome.answered);
    EXPECT_FALSE(outcome.wrongAnswer);
    EXPECT_EQ(outcome.failedWrite, -1);
    // The wait runs to its end even after the answer.
    EXPECT_GE(clock.elapsed(), 200);
}

TEST_F(DevelopmentToolsTest, LssSelectiveCountsOnlyOtherFramesOn7E4AsWrongAnswer)
{
    auto& n = scripted();
    n.expect(CanFrame::make(0x7E5, {0x40, 1, 0, 0, 0, 0, 0, 0}));
    n.expect(CanFrame::make(0x7E5, {0x41, 2, 0, 0, 0, 0, 0, 0}));
    n.expect(CanFrame::make(0x7E5, {0x42, 3, 0, 0, 0, 0, 0, 0}));
    // a heartbeat and a remote frame on 0x7E4 are other traffic; 0x7E4 with 0x45 is a wrong answer
    n.expect(CanFrame::make(0x7E5, {0x43, 4, 0, 0, 0, 0, 0, 0}),
             {CanFrame::make(0x705, {0x7F}), CanFrame::make(0x7E4, {}, 0x01), CanFrame::make(0x7E4, {0x45, 0}),
              CanFrame::make(0x7E4, {0x45, 0})});
    const auto outcome = lss::switchSelective({1, 2, 3, 4}, 50);
    EXPECT_FALSE(outcome.answered);
    // The 0x45 frames on 0x7E4 set wrongAnswer, and since no 0x44 frame came, answered stays
    // false.
    EXPECT_TRUE(outcome.wrongAnswer);
}

TEST_F(DevelopmentToolsTest, LssSelectiveOnClosedBusNamesTheFrame)
{
    channel.CloseCAN();
    const auto outcome = lss::switchSelective({1, 2, 3, 4}, 50);
    // With the channel closed the first frame's write fails, so failedWrite is 0 (the vendor
    // frame) and writeStatus holds the non-zero driver status.
    EXPECT_EQ(outcome.failedWrite, 0);
    EXPECT_NE(outcome.writeStatus, 0u);
    EXPECT_EQ(lss::selectiveWriteErrorText(0), "Fehler bei CAN Write (VendorID)");
    EXPECT_EQ(lss::selectiveWriteErrorText(3), "Fehler bei CAN Write (SerialNumber)");
}

TEST(LssValues, DecimalOrHexadecimal)
{
    struct Case {
        const char* text;
        bool ok;
        quint32 value;
    };
    // Accepted are decimal and hex with a '$' or '0x' prefix, up to 0xFFFFFFFF. Rejected are one
    // past that, trailing letters, an empty string, a sign and a bare prefix.
    for (const Case& c : {Case{"43981", true, 43981}, Case{"$ABCD", true, 0xABCD}, Case{"0xabcd", true, 0xABCD},
                          Case{"4294967295", true, 0xFFFFFFFF}, Case{"4294967296", false, 0}, Case{"12a", false, 0},
                          Case{"", false, 0}, Case{"-1", false, 0}, Case{"$", false, 0}}) {
        quint32 value = 0;
        EXPECT_EQ(lss::parseIdentityValue(QString::fromLatin1(c.text), value), c.ok) << c.text;
        // The value is checked only for accepted text; nothing is expected of it after a
        // rejection.
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST_F(DevelopmentToolsTest, LssSelectiveOnTheTimedSimulatorWaitsOneSecond)
{
    bus().setDeterministic(false);
    ksim::TransmitterConfig config;
    config.kind = "5120";
    config.nodeId = 5;
    config.serialNumber = 5120005;
    auto transmitter = std::make_shared<ksim::TransmitterNode>(config);
    bus().attach(transmitter);
    // The identity is read from the simulated transmitter over SDO and then sent back selectively
    // with the default wait.
    const auto reads = lss::readIdentity(dmu);
    for (const auto& r : reads)
        ASSERT_EQ(r.result, 0);
    const lss::Identity identity{reads[0].value, reads[1].value, reads[2].value, reads[3].value};
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(lss::switchSelective(identity).answered);
    EXPECT_GE(clock.elapsed(), 1000);
    EXPECT_LT(clock.elapsed(), 3000); // ends after its second, not later
    EXPECT_TRUE(transmitter->lssConfigurationState());
    // Mode 0 sent to all nodes ends the configuration state before the second attempt.
    EXPECT_EQ(lss::switchGlobal(false), 0u);

    lss::Identity wrong = identity;
    // A serial number off by one must get no answer.
    wrong.serialNumber += 1;
    EXPECT_FALSE(lss::switchSelective(wrong).answered);
}

TEST_F(DevelopmentToolsTest, ServiceModeReadsTheWordAsSubindicesAndTakesTheFourthAnswer)
{
    auto& n = scripted();
    // Each character of the word is used as a subindex of object 0x2000, so 'W' gives 0x57, 'X'
    // gives 0x58 and so on.
    dmu.Codes.serviceModeWord = QStringLiteral("WXYZ");
    n.expectUpload(5, 0x2000, 'W', 0x80, 0x06090011); // only the fourth result counts
    n.expectUpload(5, 0x2000, 'X', 0x43, 0);
    n.expectUpload(5, 0x2000, 'Y', 0x43, 0);
    n.expectUpload(5, 0x2000, 'Z', 0x43, 0x00000001);
    quint32 value = 0, status = 0;
    // Returns 0 and the fourth answer's value even though the first upload was aborted.
    EXPECT_EQ(SwitchToServiceMode(dmu, value, status), 0);
    EXPECT_EQ(value, 1u);
}

TEST_F(DevelopmentToolsTest, ServiceModeWordOfWrongLengthSendsNothing)
{
    // A three-character word must throw before any frame is sent, and the error message must not
    // contain it.
    dmu.Codes.serviceModeWord = QStringLiteral("ABC");
    quint32 value = 0, status = 0;
    try {
        SwitchToServiceMode(dmu, value, status);
        ADD_FAILURE() << "no error";
    } catch (const eKestrel& e) {
        EXPECT_FALSE(e.message().contains(QLatin1String("ABC"))) << "the word must never be shown";
    }
    EXPECT_TRUE(hostFrames().empty());
}

void scriptEeprom(ScriptedNode& n, quint8 b01, quint8 b1e, quint8 b8a)
{
    // Three one-byte uploads (reply 0x4F) from object 0x20FF, subindices 0x01, 0x1E and 0x8A,
    // followed by the NMT start command 1 for node 5 on identifier 0.
    n.expectUpload(5, 0x20FF, 0x01, 0x4F, b01);
    n.expectUpload(5, 0x20FF, 0x1E, 0x4F, b1e);
    n.expectUpload(5, 0x20FF, 0x8A, 0x4F, b8a);
    n.expect(CanFrame::make(0x000, {0x01, 5}));
}

TEST_F(DevelopmentToolsTest, CustomerTestGoodProgrammingAndPdo)
{
    auto& n = scripted();
    scriptEeprom(n, 0xFD, 0xFD, 0xFD);
    // a heartbeat and another node's PDO come first: skipped
    n.expect(CanFrame::make(0x185, {0, 0, 0, 0}, 0x01),
             {CanFrame::make(0x705, {0x05}), CanFrame::make(0x186, {0x11, 0x11, 0x11, 0x11}),
              CanFrame::make(0x185, {0x34, 0x12, 0x05, 0x80})});
    // The PDO bytes 34 12 05 80 give the value 0x1234 little-endian, counter 0x05 and status 0x80.
    const auto report = customertest::Run(dmu, prompt);
    EXPECT_EQ(report.lines, (QStringList{"Adr. 0x01: 0xFD", "Adr. 0x1E: 0xFD", "Adr. 0x8A: 0xFD", "",
                                         "Programmierung ist OK!", "PDO:     0x1234", "Counter: 0x05",
                                         "Status:  0x80"}));
    EXPECT_TRUE(report.pdoReceived);
    // the remote request carries length 4
    const auto frames = hostFrames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().len, 4);
    EXPECT_TRUE(frames.back().remote());
}

TEST_F(DevelopmentToolsTest, CustomerTestWrongByteIsBadWithoutBox)
{
    auto& n = scripted();
    scriptEeprom(n, 0xFD, 0xFF, 0xFD);
    // a PDO of two bytes has no counter and status: no answer
    n.expect(CanFrame::make(0x185, {0, 0, 0, 0}, 0x01), {CanFrame::make(0x185, {0x34, 0x12})});
    // The third argument bounds the PDO wait. The 0xFF read at 0x1E marks the programming as
    // faulty in the report lines only, without a box.
    const auto report = customertest::Run(dmu, prompt, 30);
    EXPECT_FALSE(report.pdoReceived);
    EXPECT_FALSE(report.programmingOk);
    EXPECT_EQ(report.lines.mid(1, 4), (QStringList{"Adr. 0x1E: 0xFF", "Adr. 0x8A: 0xFD", "", "Programmierung ist fehlerhaft!"}));
    EXPECT_EQ(report.lines.mid(5), (QStringList{"PDO:     0x0000", "Counter: 0x00", "Status:  0x00"}));
    EXPECT_TRUE(prompt.boxes().empty());
}

TEST_F(DevelopmentToolsTest, CustomerTestWithoutNodeShowsThreeBoxesAndZeros)
{
    // With no node on the bus, each of the three reads fails with one error box answered OK, and
    // the report ends in zeros.
    prompt.answerOk(3);
    const auto report = customertest::Run(dmu, prompt, 30);
    ASSERT_EQ(prompt.boxes().size(), 3u);
    EXPECT_EQ(prompt.boxes()[0].text, "Fehler beim Lesen der Adr. 0x01!");
    EXPECT_EQ(prompt.boxes()[1].text, "Fehler beim Lesen der Adr. 0x1E!");
    EXPECT_EQ(prompt.boxes()[2].text, "Fehler beim Lesen der Adr. 0x8A!");
    EXPECT_EQ(prompt.boxes()[2].kind, UserPrompt::Kind::Error);
    EXPECT_FALSE(report.programmingOk);
    EXPECT_EQ(report.lines.last(), "Status:  0x00");
}

TEST_F(DevelopmentToolsTest, CustomerTestPdoWaitOnTheTimedSimulator)
{
    bus().setDeterministic(false);
    ksim::TransmitterConfig config;
    config.kind = "5120";
    config.nodeId = 5;
    config.ostel = true;
    bus().attach(std::make_shared<ksim::TransmitterNode>(config));
    auto report = customertest::Run(dmu, prompt);
    EXPECT_TRUE(report.programmingOk);
    EXPECT_TRUE(report.pdoReceived);
    EXPECT_EQ(report.lines.at(4), "Programmierung ist OK!");

    // Stopped: no PDO, the wait ends after 500 ms.
    bus().detachAll();
    QElapsedTimer clock;
    clock.start();
    quint32 value = 1;
    bool received = true;
    // FetchPdo returns 0 even when nothing arrived; received and value report the absence, with
    // value reset from 1 to 0.
    EXPECT_EQ(customertest::FetchPdo(5, 500, value, received), 0u);
    EXPECT_FALSE(received);
    EXPECT_EQ(value, 0u);
    EXPECT_GE(clock.elapsed(), 500);
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST(AdapterStatusTexts, ExactValuesOnly)
{
    EXPECT_EQ(AdapterStatusText(0x0000), "OK");
    EXPECT_EQ(AdapterStatusText(0x0010), "Busfehler: CAN_Controller ging Bus-Off");
    EXPECT_EQ(AdapterStatusText(0x1C00), "Clienthandle war ungueltig");
    EXPECT_FALSE(AdapterStatusText(0x0024).has_value());
    // 0x0024 has no text of its own, yet its description is the hex code followed by two texts
    // joined with "; ".
    EXPECT_EQ(AdapterStatusDescription(0x0024),
              "0x0024: Busfehler: ein Errorcounter erreichte Limit; RcvQueue ist leergelesen");
}

// The same fixture under its own name, grouping the recorder tests.
class RecorderSeriesTest : public DevelopmentToolsTest {};

TEST_F(RecorderSeriesTest, SamplesBecomeLinesAndPointsFailuresOnlyLines)
{
    ksim::TransmitterConfig config;
    config.kind = "5120";
    config.nodeId = 5;
    // A constant 2.5 on a 0..10 range; the range decides how many decimals the value column
    // carries.
    config.source = "constant";
    config.sourceValue = 2.5;
    config.rangeEnd = 10.0;
    auto transmitter = std::make_shared<ksim::TransmitterNode>(config);
    bus().attach(transmitter);
    quint32 status = 0;
    ASSERT_TRUE(dmu.ConnectNode(5, status, nullptr));

    RecorderSeries series;
    const QDateTime when(QDate(2024, 3, 15), QTime(9, 5, 7));
    EXPECT_TRUE(series.takeSample(dmu, when));
    // Once unplugged, the sample fails and adds a table line carrying the error text, but no chart
    // point.
    transmitter->setUnplugged(true);
    EXPECT_FALSE(series.takeSample(dmu, when.addMSecs(500)));
    ASSERT_EQ(series.tableSize(), 2);
    // value in bar with the decimals of a 0..10 bar range; the year in full
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^3/15/2024 9:05:07 AM\t2\\.5\\d\\d$")).match(series.tableLine(0)).hasMatch())
        << series.tableLine(0).toStdString();
    EXPECT_EQ(series.tableLine(1), "3/15/2024 9:05:07 AM\t" + dmu.ErrorText(3, 0, 0));
    EXPECT_EQ(series.chartPointCount(), 1);
    // The single chart point has the sample's epoch milliseconds as x and chartMin as y.
    EXPECT_EQ(series.chartPoints(), QList<QPointF>{QPointF(double(when.toMSecsSinceEpoch()), series.chartMin())})
        << "x is the sample's time";

    series.clearChart();
    EXPECT_EQ(series.chartPointCount(), 0);
    EXPECT_EQ(series.tableSize(), 2) << "Clear keeps the table";

    QBuffer file;
    file.open(QIODevice::WriteOnly);
    ASSERT_TRUE(series.writeTable(file));
    // Two table lines, each ended by CRLF.
    EXPECT_EQ(file.data().count("\r\n"), 2);
}

// Below a second between samples the lines carry tenths, else consecutive lines could read alike;
// the tenth follows the seconds whatever the locale puts after them.
TEST(RecorderTable, TenthsOfASecondForSamplesTakenWithThem)
{
    const struct {
        QLocale locale;
        bool tenths;
        const char* line;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), false, "3/15/2024 9:05:07 AM\t1.50"},
        {QLocale(QLocale::English, QLocale::UnitedStates), true, "3/15/2024 9:05:07.8 AM\t1.50"},
        {QLocale(QLocale::German, QLocale::Germany), true, "15.03.2024 09:05:07,8\t1,50"},
        {QLocale(QLocale::German, QLocale::Germany), false, "15.03.2024 09:05:07\t1,50"},
    };
    // 890 ms must appear as tenth 8, which is truncated rather than rounded to 9.
    const QDateTime when(QDate(2024, 3, 15), QTime(9, 5, 7, 890));
    for (const auto& c : cases) {
        QLocale::setDefault(c.locale);
        RecorderSeries series;
        series.setTenths(c.tenths);
        series.addValue(when, 1.5, 2);
        EXPECT_EQ(series.tableLine(0), QString::fromUtf8(c.line));
    }
    // Resets the default locale to US English for the tests that follow.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

TEST_F(RecorderSeriesTest, UnknownTypeIsAFailureLineNotAnError)
{
    dmu.Type = DmuType::NoDMU;
    RecorderSeries series;
    EXPECT_FALSE(series.takeSample(dmu, QDateTime::currentDateTime()));
    EXPECT_EQ(series.tableSize(), 1);
    EXPECT_EQ(series.chartPointCount(), 0);
}

TEST(RecorderChart, AllPointsUntilTooManyThenMinMaxOfEachBucket)
{
    RecorderSeries series;
    // Sample i is taken at t0 + 100 ms * i.
    const qint64 t0 = QDateTime(QDate(2024, 3, 15), QTime(8, 0)).toMSecsSinceEpoch();
    auto at = [t0](int i) { return double(t0 + 100 * qint64(i)); };
    // Exactly kMaxBuckets samples still chart point for point, with no reduction.
    for (int i = 0; i < RecorderSeries::kMaxBuckets; ++i)
        series.addValue(t0 + 100 * qint64(i), i % 7, 2);
    EXPECT_FALSE(series.chartReduced());
    const QList<QPointF> all = series.chartPoints();
    ASSERT_EQ(all.size(), RecorderSeries::kMaxBuckets);
    // Sample 10 sits at t0 + 1000 ms with value 10 % 7 = 3.
    EXPECT_EQ(all[10], QPointF(at(10), 3));

    // A single spike among 100 000 points must survive the reduction, at its own time.
    const int n = 100000;
    for (int i = RecorderSeries::kMaxBuckets; i < n; ++i)
        series.addValue(t0 + 100 * qint64(i), i == 54321 ? 1000.0 : (i == 77777 ? -1000.0 : i % 7), 2);
    EXPECT_TRUE(series.chartReduced());
    const QList<QPointF> reduced = series.chartPoints();
    EXPECT_LE(reduced.size(), 2 * RecorderSeries::kMaxBuckets);
    EXPECT_TRUE(reduced.contains(QPointF(at(54321), 1000.0)));
    EXPECT_TRUE(reduced.contains(QPointF(at(77777), -1000.0)));
    // The first and last times stay exact after the reduction.
    EXPECT_EQ(series.chartFirstMsecs(), t0);
    EXPECT_EQ(series.chartLastMsecs(), t0 + 100 * qint64(n - 1));
    for (int i = 1; i < reduced.size(); ++i)
        ASSERT_LT(reduced[i - 1].x(), reduced[i].x()) << "x in ascending order";
    EXPECT_EQ(series.chartMin(), -1000.0);
    EXPECT_EQ(series.chartMax(), 1000.0);
    // The table keeps every sample; only the chart is reduced.
    EXPECT_EQ(series.tableSize(), n);
}

} // namespace
