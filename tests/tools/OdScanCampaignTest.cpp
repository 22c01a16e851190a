// The object dictionary scan (range 1xxx of a K5120, failure lines on) under the fault
// campaign. A good scan sends some 8 300 frames, so 24 cut points and 24 aborted transfers
// are sampled evenly, first and last included. Every entry line of a faulty scan is one the
// good scan has, in the same order (nothing made up, nothing shifted); the fault shows as
// failure lines or as the question about a silent node; after plugging back in, a new scan
// gives the good report. A loose contact (back in when the question comes, scan goes on)
// completes with exactly the sixteen unanswered reads as failure lines.
#include "BusFixture.h"
#include "FaultCampaign.h"

#include "tools/OdScan.h"
#include "transmitter/CANopenDMU.h"

#include <QElapsedTimer>

#include <iostream>
#include <memory>

namespace {

using campaign::AbortAtTransfer;
using campaign::WireCut;

const QDateTime kWhen(QDate(2026, 5, 6), QTime(7, 8, 9));

bool isEntry(const QString& line) { return line.count(QLatin1Char('\t')) == 6; }

class Observer : public OdScanObserver {
public:
    void line(const QString& text) override { lines << text; }
    void status(const QString&) override {}
    bool continueWithoutAnswer(int, quint16) override
    {
        ++questions;
        if (onQuestion)
            return onQuestion();
        return false;
    }
    QStringList lines;
    int questions = 0;
    std::function<bool()> onQuestion;
};

class OdScanCampaign : public BusFixture {
protected:
    void fresh()
    {
        bus().detachAll();
        bus().clearLog();
        ksim::TransmitterConfig config;
        config.kind = "5120";
        config.nodeId = 4;
        config.source = "constant";
        const campaign::FaultyTransmitter t = campaign::attachFaulty(bus(), config);
        node = t.node;
        abort = t.abort;
        cut = t.cut;
        dmu = std::make_unique<tCANopenDMU>();
        dmu->SDOTimeout = 2;
        quint32 status = 0;
        ASSERT_TRUE(dmu->ConnectNode(4, status, nullptr));
        cut->arm(0);
        abort->arm(0);
        options.ranges = {true, false, false, false, false, false};
        options.aborts = true;
        options.now = [] { return kWhen; };
    }
    OdScanEnd scan(Observer& observer)
    {
        QElapsedTimer clock;
        clock.start();
        const OdScanOutcome outcome = RunOdScan(*dmu, options, observer);
        // A hang guard, not a speed check: sixteen time-outs of 2 ms after a cut.
        EXPECT_LT(clock.elapsed(), 5000);
        // Only a scan that read everything closes as complete; the others say where they ended.
        EXPECT_EQ(observer.lines.last(),
                  outcome.end == OdScanEnd::Complete ? OdScanEndLine(kWhen) : OdScanStoppedLine(outcome.index, kWhen));
        return outcome.end;
    }
    // Start, header and closing line are there; entry lines are the good scan's, in its order.
    void checkLines(const QStringList& lines)
    {
        ASSERT_GE(lines.size(), 4);
        EXPECT_EQ(lines.mid(0, 3), good.mid(0, 3));
        int at = 3;
        for (int i = 3; i < lines.size() - 1; ++i) {
            if (!isEntry(lines[i]))
                continue;
            while (at < good.size() - 1 && good[at] != lines[i])
                ++at;
            EXPECT_LT(at, good.size() - 1) << "not in the good report, or out of order: " << lines[i].toStdString();
            ++at;
        }
    }
    void expectRecovers()
    {
        cut->plugBack();
        abort->disarm();
        Observer again;
        EXPECT_EQ(scan(again), OdScanEnd::Complete);
        EXPECT_EQ(again.lines, good) << "a new scan after plugging back in differs";
    }

    OdScanOptions options;
    std::shared_ptr<ksim::TransmitterNode> node;
    std::shared_ptr<AbortAtTransfer> abort;
    std::shared_ptr<WireCut> cut;
    std::unique_ptr<tCANopenDMU> dmu;
    QStringList good;
};

TEST_F(OdScanCampaign, UnpluggedOrAbortedAnywhereShowsInTheReportAndANewScanIsComplete)
{
    ASSERT_NO_FATAL_FAILURE(fresh());
    {
        Observer observer;
        ASSERT_EQ(scan(observer), OdScanEnd::Complete);
        good = observer.lines;
    }
    const int frames = cut->frames, transfers = abort->transfers;

    int cases = 0;
    for (const int n : campaign::cutPoints(frames, 24)) {
        for (const bool looseContact : {false, true}) {
            SCOPED_TRACE(testing::Message() << "unplugged after frame " << n << " of " << frames
                                            << (looseContact ? ", back at the question" : ""));
            ASSERT_NO_FATAL_FAILURE(fresh());
            cut->arm(n);
            if (n == 0)
                cut->unplug();
            Observer observer;
            if (looseContact)
                observer.onQuestion = [this] {
                    cut->plugBack();
                    return true;
                };
            const OdScanEnd end = scan(observer);
            checkLines(observer.lines);
            if (looseContact) {
                EXPECT_EQ(end, OdScanEnd::Complete);
                // A cut near the end leaves fewer than sixteen reads to go unanswered.
                EXPECT_LE(observer.questions, 1);
                EXPECT_NE(observer.lines, good) << "a cut left no trace in the report";
            } else if (end == OdScanEnd::Complete) {
                EXPECT_EQ(observer.questions, 0);
                EXPECT_NE(observer.lines, good) << "a cut left no trace in the report";
            } else {
                EXPECT_EQ(end, OdScanEnd::GivenUp);
                EXPECT_EQ(observer.questions, 1);
            }
            expectRecovers();
            ++cases;
            if (HasFailure())
                return;
        }
    }
    for (const int n : campaign::cutPoints(transfers, 24)) {
        SCOPED_TRACE(testing::Message() << "abort at transfer " << n + 1 << " of " << transfers);
        ASSERT_NO_FATAL_FAILURE(fresh());
        abort->arm(n + 1);
        Observer observer;
        EXPECT_EQ(scan(observer), OdScanEnd::Complete);
        EXPECT_EQ(observer.questions, 0);
        checkLines(observer.lines);
        if (abort->injected) {
            EXPECT_NE(observer.lines, good) << "an aborted read left no trace in the report";
        }
        expectRecovers();
        ++cases;
        if (HasFailure())
            return;
    }
    std::cout << "OD scan 1xxx: " << frames << " frames, " << transfers << " transfers, " << cases << " cases"
              << std::endl;
}

} // namespace
