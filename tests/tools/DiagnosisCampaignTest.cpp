// The diagnosis file under the fault campaign (K5120: identity, 0x1800/1, one window of 256
// entries). Its content is built completely before the file is written (and the desktop
// writes it through a save file), so a cut only ever changes entries into failure lines: the
// file keeps its shape. A good run sends some 530 frames; 12 cut points and 12 aborted
// transfers are sampled evenly, since after a cut every later entry waits out its time-out.
#include "CampaignFixture.h"
#include "FaultCampaign.h"

#include "tools/DiagnosisFile.h"
#include "transmitter/CANopenDMU.h"

#include <iostream>
#include <memory>

namespace {

using campaign::AbortAtTransfer;
using campaign::RecordingPrompt;
using campaign::WireCut;

class DiagnosisCampaign : public CampaignFixture {
protected:
    void fresh()
    {
        ksim::TransmitterConfig config;
        config.kind = "5120";
        config.nodeId = 9;
        ASSERT_NO_FATAL_FAILURE(startFresh(config, 2));
        cut->arm(0);
        abort->arm(0);
    }
    QStringList build() { return BuildDiagnosisLines(*dmu, &prompt, now); }
    // Same shape as the good file; a line that differs from it is a failure line of that entry.
    void check(const QStringList& lines, int& withFailures)
    {
        ASSERT_EQ(lines.size(), good.size());
        int differing = 0;
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i] == good[i])
                continue;
            ++differing;
            EXPECT_GE(i, 10) << "the identity lines come from the connection, not from this run";
            if (i > 10) { // a window entry keeps its address before the failure text
                EXPECT_EQ(lines[i].left(2), good[i].left(2)) << "entry " << i << " lost its address";
            }
        }
        if (differing > 0)
            ++withFailures;
        cut->plugBack();
        abort->disarm();
        EXPECT_EQ(build(), good) << "a new file after plugging back in is not complete";
    }

    const QDateTime now{QDate(2026, 3, 4), QTime(5, 6, 7)};
    RecordingPrompt prompt;
    QStringList good;
};

TEST_F(DiagnosisCampaign, UnpluggedOrAbortedAnywhereKeepsTheFileWholeAndANewFileIsComplete)
{
    ASSERT_NO_FATAL_FAILURE(fresh());
    good = build();
    const int frames = cut->frames, transfers = abort->transfers;
    int cases = 0, withFailures = 0;
    for (const int n : campaign::cutPoints(frames, 12)) {
        SCOPED_TRACE(testing::Message() << "unplugged after frame " << n << " of " << frames);
        ASSERT_NO_FATAL_FAILURE(fresh());
        cut->arm(n);
        if (n == 0)
            cut->unplug();
        check(build(), withFailures);
        ++cases;
    }
    for (const int n : campaign::cutPoints(transfers, 12)) {
        SCOPED_TRACE(testing::Message() << "abort at transfer " << n + 1 << " of " << transfers);
        ASSERT_NO_FATAL_FAILURE(fresh());
        abort->arm(n + 1);
        check(build(), withFailures);
        ++cases;
    }
    EXPECT_TRUE(prompt.texts.isEmpty());
    std::cout << "diagnosis file: " << frames << " frames, " << cases << " cases, " << withFailures
              << " with failure lines" << std::endl;
}

} // namespace
