/*
 * Tests reading and writing a transmitter's last and next calibration dates. Scripted N-A1 nodes
 * feed raw year and month values to check that zero months are repaired and impossible dates
 * rejected. Simulated transmitters of each kind check that written dates read back according to
 * each storage form. An injected abort checks that a failed write is reported once while the other
 * writes still go out. Each test builds its node on the fixture's bus and passes the fixture's
 * ScriptedPrompt, whose recorded boxes are compared by kind and text.
 */
#include "BusFixture.h"
#include "ScriptedNode.h"
#include "ScriptedPrompt.h"
#include "TransmitterNode.h"

#include "app/CaptionTexts.h"
#include "common/KestrelError.h"
#include "tools/CalibrationDates.h"
#include "transmitter/CANopenDMU.h"

#include <memory>

namespace {

// Compared verbatim with the recorded box texts, so they must match character for character.
const QString kReadError = QStringLiteral("@Fehler beim Lesen des Kalibrierdatums!");
const QString kWriteError = QStringLiteral("@Fehler beim schreiben des Kalibrierdatums!");

class CalibrationDatesTest : public BusFixture {
protected:
    void SetUp() override
    {
        BusFixture::SetUp();
        // A short SDO timeout keeps the cases with an unanswered upload quick.
        dmu.SDOTimeout = 20;
    }
    // An N-A1 at node 1 answering the four date objects with the given values
    // (a negative value: no answer).
    std::shared_ptr<ScriptedNode> na1Dates(int lastYear, int lastMonth, int nextYear, int nextMonth)
    {
        auto node = std::make_shared<ScriptedNode>();
        // The node expects exactly these four uploads in this order, so any other request, or the
        // same ones in another order, fails the test.
        const std::pair<quint16, int> entries[] = {
            {0x2201, lastYear}, {0x2202, lastMonth}, {0x2204, nextYear}, {0x2205, nextMonth}};
        for (const auto& [index, value] : entries) {
            if (value < 0)
                node->expectUploadSilent(1, index, 0);
            else
                node->expectUpload(1, index, 0, 0x43, quint32(value));
        }
        bus().attach(node);
        // Set by hand instead of through ConnectNode, so the node sees only the date uploads.
        dmu.NodeID = 1;
        dmu.Type = DmuType::NA1X;
        return node;
    }

    tCANopenDMU dmu;
    ScriptedPrompt prompt;
};

struct ReadCase {
    const char* name;
    int lastYear, lastMonth, nextYear, nextMonth;
    QDate last, next;
    std::vector<std::pair<UserPrompt::Kind, QString>> boxes;
};

TEST_F(CalibrationDatesTest, ReadRepairsZeroMonthsAndRejectsImpossibleDates)
{
    const QString crlf = QStringLiteral("\r\n");
    // A zero month reads as January with one information notice listing the repaired lines, the
    // first line left empty when both were repaired. Month 13 or a year past QDate's calendar
    // gives an error and both dates at 1970-01-01. An unanswered next-year read gives an error,
    // keeps last, and expects next with year 1970 and the month 6 that was still read.
    const ReadCase cases[] = {
        {"plain", 2024, 5, 2025, 6, QDate(2024, 5, 1), QDate(2025, 6, 1), {}},
        {"both months 0: one notice, first line empty",
         2024, 0, 2025, 0, QDate(2024, 1, 1), QDate(2025, 1, 1),
         {{UserPrompt::Kind::Information, crlf + tr_id(158) + crlf + tr_id(159)}}},
        {"next month 0 only", 2024, 3, 2025, 0, QDate(2024, 3, 1), QDate(2025, 1, 1),
         {{UserPrompt::Kind::Information, crlf + tr_id(159)}}},
        {"month 13", 2024, 13, 2025, 6, QDate(1970, 1, 1), QDate(1970, 1, 1),
         {{UserPrompt::Kind::Error, kReadError}}},
        {"year beyond the calendar", 10000, 5, 2025, 6, QDate(1970, 1, 1), QDate(1970, 1, 1),
         {{UserPrompt::Kind::Error, kReadError}}},
        {"year far beyond the calendar", int(0x7FFFFFFF), 5, 2025, 6, QDate(1970, 1, 1), QDate(1970, 1, 1),
         {{UserPrompt::Kind::Error, kReadError}}},
        {"one read unanswered", 2024, 5, -1, 6, QDate(2024, 5, 1), QDate(1970, 6, 1),
         {{UserPrompt::Kind::Error, kReadError}}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        bus().detachAll();
        prompt.clear();
        auto node = na1Dates(c.lastYear, c.lastMonth, c.nextYear, c.nextMonth);
        // One OK per expected box; an extra box would find no answer and fail the test.
        for (size_t i = 0; i < c.boxes.size(); ++i)
            prompt.answerOk();

        QDate last, next;
        ReadCalibrationDates(dmu, prompt, last, next);
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(next, c.next);
        // ASSERT rather than EXPECT, so the indexing below stays within both lists.
        ASSERT_EQ(prompt.boxes().size(), c.boxes.size());
        for (size_t i = 0; i < c.boxes.size(); ++i) {
            EXPECT_EQ(prompt.boxes()[i].kind, c.boxes[i].first);
            EXPECT_EQ(prompt.boxes()[i].text, c.boxes[i].second);
        }
        // All four uploads must have been requested, including in the error cases.
        EXPECT_TRUE(node->allConsumed());
    }
}

TEST_F(CalibrationDatesTest, TypesWithoutDatesRaise)
{
    QDate last, next;
    // For each type both calls must throw; the empty box list and empty bus log checked afterwards
    // show this happens before any prompt or traffic.
    for (DmuType type : {DmuType::RTX_J1939, DmuType::Unknown, DmuType::NoDMU, DmuType::K5140_J1939}) {
        dmu.Type = type;
        try {
            ReadCalibrationDates(dmu, prompt, last, next);
            ADD_FAILURE() << "read did not raise";
        } catch (const eKestrel& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Unknown DMU-Type!"));
        }
        EXPECT_THROW(WriteCalibrationDates(dmu, prompt, QDate(2025, 1, 1), QDate(2026, 1, 1)), eKestrel);
    }
    EXPECT_TRUE(prompt.boxes().empty());
    EXPECT_TRUE(bus().log().empty());
}

struct RoundTrip {
    const char* kind;
    QDate expectLast; // what comes back for last 14.03.2025
    QDate expectNext; // ... and next 28.02.2026
};

// Writing and reading back through the simulated transmitters checks the storage
// of every form: full years, years minus 2000, memory bytes, month precision.
TEST_F(CalibrationDatesTest, WrittenDatesReadBackPerStorageForm)
{
    // The N-A1 forms keep month precision, so the day reads back as 1. 5120 and NA2X keep the full
    // last date but expect next at 1970-01-01. K-6X keeps both dates exactly.
    const RoundTrip cases[] = {
        {"NA1X", QDate(2025, 3, 1), QDate(2026, 2, 1)},
        {"NA1XV1", QDate(2025, 3, 1), QDate(2026, 2, 1)},
        {"5120", QDate(2025, 3, 14), QDate(1970, 1, 1)},
        {"NA2X", QDate(2025, 3, 14), QDate(1970, 1, 1)},
        {"K-6X", QDate(2025, 3, 14), QDate(2026, 2, 28)},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.kind);
        bus().detachAll();
        prompt.clear();
        ksim::TransmitterConfig config;
        config.kind = c.kind;
        config.nodeId = 7;
        config.version = "02.00";
        bus().attach(std::make_shared<ksim::TransmitterNode>(config));
        quint32 status = 0;
        ASSERT_TRUE(dmu.ConnectNode(7, status, &prompt));

        WriteCalibrationDates(dmu, prompt, QDate(2025, 3, 14), QDate(2026, 2, 28));
        QDate last, next;
        ReadCalibrationDates(dmu, prompt, last, next);
        EXPECT_EQ(last, c.expectLast);
        EXPECT_EQ(next, c.expectNext);
        // The streamed message is built only when the check fails, so front() is called only on a
        // non-empty list.
        EXPECT_TRUE(prompt.boxes().empty()) << prompt.boxes().front().text.toStdString();
    }
}

TEST_F(CalibrationDatesTest, FailedWritesAreAllAttemptedAndReportedOnce)
{
    ksim::TransmitterConfig config;
    config.kind = "5120";
    auto node = std::make_shared<ksim::TransmitterNode>(config);
    bus().attach(node);
    quint32 status = 0;
    ASSERT_TRUE(dmu.ConnectNode(1, status, nullptr));
    // Every write to object 0x2201, the year written first, aborts with the read-only code.
    node->injectAbort(0x2201, -1, ksim::abort_code::kReadOnly);
    // Drops the connect traffic from the log, so only the write's frames remain.
    bus().clearLog();

    // Only one OK is queued: a second error box would find no answer and fail the test, which is
    // how "reported once" is checked.
    prompt.answerOk();
    WriteCalibrationDates(dmu, prompt, QDate(2025, 3, 14), QDate(2026, 3, 14));

    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].kind, UserPrompt::Kind::Error);
    EXPECT_EQ(prompt.boxes()[0].text, kWriteError);
    // month and day still written after the failed year
    EXPECT_EQ(node->readObject(0x2202, 0), 3u);
    // Object 0x2203 holds 14, the day of 14.03.2025.
    EXPECT_EQ(node->readObject(0x2203, 0), 14u);
}

} // namespace
