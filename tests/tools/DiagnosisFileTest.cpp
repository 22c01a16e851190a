/*
 * Tests BuildDiagnosisLines against a simulated transmitter on the bus fixture: each test attaches
 * a node, connects the DMU to it, builds the lines and compares them with lines derived from the
 * node's own object dictionary. The expected layout is eleven header lines (title, blank line,
 * identity, date, blank line, stars, caption and the 0x1800/1 value), then, for each window, one
 * line per subindex followed by a star line. Other tests steer a run through DiagnosisRun
 * callbacks, unplug the node or inject SDO aborts mid-run, and check the locale-dependent date
 * line, the refusal of types without windows and the CRLF encoding of DiagnosisFileContent.
 */
#include "BusFixture.h"
#include "ScriptedPrompt.h"
#include "TransmitterNode.h"

#include "app/CaptionTexts.h"
#include "common/KestrelError.h"
#include "tools/DiagnosisFile.h"
#include "transmitter/CANopenDMU.h"

#include <QLocale>
#include <memory>
#include <vector>

namespace {

// Upper-case hexadecimal, zero-padded to the given width; for example hex(0x2A, 2) gives "2A" and
// hex(5, 8) gives "00000005".
QString hex(quint32 v, int width) { return QStringLiteral("%1").arg(v, width, 16, QLatin1Char('0')).toUpper(); }

class DiagnosisFileTest : public BusFixture {
protected:
    void SetUp() override
    {
        BusFixture::SetUp();
        // Every read to an unplugged node waits out this time-out, so it is kept small for the
        // tests that unplug the node.
        dmu.SDOTimeout = 5;
    }
    // The serial number set here is the one expectedLines writes on the S# line, so the two must
    // stay in step; node id 9 is the id ConnectNode is asked for.
    std::shared_ptr<ksim::TransmitterNode> connect(const char* kind, const char* version = "02.00")
    {
        ksim::TransmitterConfig config;
        config.kind = kind;
        config.nodeId = 9;
        config.version = version;
        config.serialNumber = 1234567;
        auto node = std::make_shared<ksim::TransmitterNode>(config);
        bus().attach(node);
        quint32 status = 0;
        EXPECT_TRUE(dmu.ConnectNode(9, status, nullptr));
        return node;
    }
    // The lines the file must have, built from the simulator's own object dictionary.
    QStringList expectedLines(ksim::TransmitterNode& node, const QList<QPair<quint16, int>>& blocks)
    {
        // The date line is literal text for the en-US default locale that the locale test
        // restores; the last header line is the 0x1800/1 value as eight hex digits.
        QStringList lines{QStringLiteral("Diagnosis file for pressure transmitter!"),
                          QString(),
                          QStringLiteral("DMU-type\t") + DmuDisplayName(dmu.Type),
                          QStringLiteral("E#: \t%1").arg(dmu.ProductCode),
                          QStringLiteral("S#: \t1234567"),
                          QStringLiteral("Rev:\t") + dmu.Version,
                          QStringLiteral("12/16/2026 9:05:07 AM"),
                          QString(),
                          QStringLiteral("*****"),
                          QStringLiteral("Read OD Index 1800h, Subindex1: "),
                          hex(*node.readObject(0x1800, 1), 8)};
        // Each block is a window index and its last subindex; an entry line is the two-digit
        // subindex followed by the two-digit value, so subindex 5 holding 0x3C gives "053C".
        for (const auto& [index, last] : blocks) {
            for (int sub = 0; sub <= last; ++sub)
                lines << hex(quint32(sub), 2) + hex(*node.readObject(index, quint8(sub)), 2);
            lines << QStringLiteral("*****");
        }
        return lines;
    }
    void expectSameLines(const QStringList& actual, const QStringList& expected)
    {
        // Comparing sizes first stops the loop from indexing past the shorter list; failures
        // report one-based line numbers.
        ASSERT_EQ(actual.size(), expected.size());
        for (int i = 0; i < actual.size(); ++i)
            EXPECT_EQ(actual[i], expected[i]) << "line " << i + 1;
    }

    tCANopenDMU dmu;
    ScriptedPrompt prompt;
    const QDateTime now{QDate(2026, 12, 16), QTime(9, 5, 7)};
};

TEST_F(DiagnosisFileTest, NA1FileHasBothWindowsOf130Entries)
{
    auto node = connect("NA1X", "01.09");
    const QStringList lines = BuildDiagnosisLines(dmu, &prompt, now);
    // 11 header lines, plus two windows of subindices 0..129, each closed by a star line: 273
    // lines.
    EXPECT_EQ(lines.size(), 11 + 130 + 1 + 130 + 1);
    expectSameLines(lines, expectedLines(*node, {{0x20FF, 129}, {0x20FE, 129}}));
    // 260 is 2 × 130 window reads; the 0x1800 read before the windows does not count.
    EXPECT_EQ(prompt.processCount, 260); // once before every window read
}

TEST_F(DiagnosisFileTest, K5120FileHas256Entries)
{
    auto node = connect("5120");
    const QStringList lines = BuildDiagnosisLines(dmu, &prompt, now);
    EXPECT_EQ(lines.size(), 11 + 256 + 1);
    expectSameLines(lines, expectedLines(*node, {{0x20FF, 255}}));
}

// Steered from outside: `next` sees every read with the total and may end the run before one;
// after a run of unanswered reads `goOn` is asked, and No ends it after that read.
TEST_F(DiagnosisFileTest, ARunEndsWhereNextOrGoOnSaySo)
{
    auto node = connect("NA1X", "01.09");
    // 261 reads: the 0x1800 read plus both windows of 130.
    EXPECT_EQ(DiagnosisReadTotal(dmu.Type), 1 + 130 + 130);

    std::vector<std::pair<int, int>> seen;
    DiagnosisRun run;
    // next is asked before each read with the reads done so far. It says no at done == 40, so the
    // run stops before the 41st read: seen holds 41 calls (done 0..40) and count.reads is 40.
    run.next = [&](int done, int total) {
        seen.emplace_back(done, total);
        return done < 40;
    };
    DiagnosisReadCount count;
    QStringList lines = BuildDiagnosisLines(dmu, nullptr, now, &count, run);
    EXPECT_FALSE(count.complete);
    EXPECT_EQ(count.reads, 40);
    // The 40 reads are the 0x1800 line plus 39 window entries; the first ten header lines are
    // always present.
    EXPECT_EQ(lines.size(), 11 + 39) << "the reads made, no closing stars";
    ASSERT_EQ(seen.size(), 41u);
    EXPECT_EQ(seen.front(), std::make_pair(0, 261));
    EXPECT_EQ(seen.back(), std::make_pair(40, 261));

    node->setUnplugged(true);
    std::vector<int> asked;
    run = {};
    // With the node unplugged every read goes unanswered. goOn is asked after each 5 in a row: the
    // first answer continues, the second ends the run after that read. That gives two asks of 5,
    // 10 failed reads, and the 0x1800 line plus 9 entries.
    run.silentLimit = 5;
    run.goOn = [&](int unanswered) {
        asked.push_back(unanswered);
        return asked.size() < 2;
    };
    lines = BuildDiagnosisLines(dmu, nullptr, now, &count, run);
    EXPECT_EQ(asked, (std::vector<int>{5, 5}));
    EXPECT_FALSE(count.complete);
    EXPECT_EQ(count.reads, 10);
    EXPECT_EQ(count.failed, 10);
    EXPECT_EQ(lines.size(), 11 + 9);
}

TEST_F(DiagnosisFileTest, NodeUnpluggedHalfwayStillGivesACompleteFile)
{
    auto node = connect("NA1X", "01.09");
    int reads = 0;
    prompt.onProcess = [&] {
        // onProcess runs before each window read, so call 101 comes before subindex 100 (0x64).
        // Entry 99 (0x63) was still answered and has no tab. Every later entry, up to the second
        // window's last (0x81 = 129), carries a tab and caption 171.
        if (++reads == 101) // before subindex 100 of the first window
            node->setUnplugged(true);
    };
    const QStringList lines = BuildDiagnosisLines(dmu, &prompt, now);

    // Full size: after the unplug, entries become failure lines but none are dropped.
    ASSERT_EQ(lines.size(), 273);
    EXPECT_EQ(lines[11 + 99].left(2), QStringLiteral("63"));
    EXPECT_FALSE(lines[11 + 99].contains(QLatin1Char('\t')));
    const QString lost = QStringLiteral("\t") + tr_id(171);
    EXPECT_TRUE(lines[11 + 100].startsWith(QStringLiteral("64") + lost)) << lines[11 + 100].toStdString();
    EXPECT_TRUE(lines[11 + 130 + 1 + 129].startsWith(QStringLiteral("81") + lost));
    // 141 is 11 + 130: the star line that closes the first window.
    EXPECT_EQ(lines[141], QStringLiteral("*****"));
    EXPECT_EQ(lines.last(), QStringLiteral("*****"));
    // The lost connection asks the user nothing.
    EXPECT_TRUE(prompt.boxes().empty());
}

TEST_F(DiagnosisFileTest, AbortedEntryCarriesTheAbortTextAndTheFileGoesOn)
{
    auto node = connect("5120");
    // One abort hits a window entry and one hits the identity read at 0x1800/1.
    node->injectAbort(0x20FF, 5, ksim::abort_code::kNoSubindex);
    node->injectAbort(0x1800, 1, ksim::abort_code::kNoObject);
    const QStringList lines = BuildDiagnosisLines(dmu, &prompt, now);
    ASSERT_EQ(lines.size(), 268);
    // The failed 0x1800 line is the error text alone. A failed window entry keeps its subindex
    // before a tab, and the entry after it reads normally.
    EXPECT_EQ(lines[10], dmu.ErrorText(1, ksim::abort_code::kNoObject, 0));
    EXPECT_EQ(lines[11 + 5], QStringLiteral("05\t") + dmu.ErrorText(1, ksim::abort_code::kNoSubindex, 0));
    EXPECT_EQ(lines[11 + 6], QStringLiteral("06") + hex(*node->readObject(0x20FF, 6), 2));
}

TEST_F(DiagnosisFileTest, TypesWithoutWindowsRaiseBeforeReading)
{
    // None of these types has a window. The call throws before any SDO traffic, which the empty
    // bus log confirms.
    for (DmuType type : {DmuType::RTX_J1939, DmuType::K5140_J1939, DmuType::Unknown, DmuType::NoDMU}) {
        dmu.Type = type;
        try {
            BuildDiagnosisLines(dmu, &prompt, now);
            ADD_FAILURE() << "no error for " << DmuDisplayName(type).toStdString();
        } catch (const eKestrel& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Unknown DMU Type"));
        }
    }
    EXPECT_TRUE(bus().log().empty());
}

TEST_F(DiagnosisFileTest, DateLineIsShortDateWithTheFullYearAndLongTimeWithoutTimeZone)
{
    const struct {
        QLocale locale;
        QString line;
    } cases[] = {
        {QLocale(QLocale::German, QLocale::Germany), QStringLiteral("16.12.2026 09:05:07")},
        {QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("12/16/2026 9:05:07 AM")},
    };
    connect("5120");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        // The default locale sets both the date order and the 12- or 24-hour time, while the year
        // always has four digits.
        QLocale::setDefault(c.locale);
        const QStringList lines = BuildDiagnosisLines(dmu, &prompt, now);
        EXPECT_EQ(lines[6], c.line);
    }
    // Restores the locale that the other tests' literal date line assumes.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

TEST(DiagnosisFileContent, EveryLineEndsWithCrLf)
{
    // Every line ends in CRLF, including the empty one and the last.
    EXPECT_EQ(DiagnosisFileContent({QStringLiteral("a"), QString(), QStringLiteral("*****")}),
              QByteArray("a\r\n\r\n*****\r\n"));
}

} // namespace
