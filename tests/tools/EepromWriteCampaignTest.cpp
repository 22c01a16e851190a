// The EEPROM editor's Write (N-A2: addresses 1..255 through 0x20FF) under the fault campaign.
// A good write sends 510 frames; 16 cut points and 32 aborted transfers are sampled evenly
// (first and last included), since after a cut every later byte waits out its time-out. A
// run without failure lines must have written every byte; one with failure lines must have
// at least one line per byte it did not write; plugged back in, writing the same cells again
// completes.
#include "CampaignFixture.h"
#include "FaultCampaign.h"

#include "tools/EepromEditor.h"
#include "transmitter/CANopenDMU.h"

#include <iostream>
#include <memory>

namespace {

using campaign::AbortAtTransfer;
using campaign::WireCut;

class EepromWriteCampaign : public CampaignFixture {
protected:
    void fresh()
    {
        ksim::TransmitterConfig config;
        config.kind = "NA2X";
        config.nodeId = 1;
        ASSERT_NO_FATAL_FAILURE(startFresh(config, 2));
        ASSERT_EQ(dmu->Type, DmuType::NA2X);
        layout = EepromLayoutFor(dmu->Type, false);
        // Every byte changes, so a byte that was not written shows.
        cells = UnreadEepromCells();
        for (int a = 0; a <= layout.writeLast; ++a)
            cells[a] = HexByte(quint32(node->memoryByte(layout.index, quint8(a)).value_or(0) ^ 0x5A));
        cut->arm(0);
        abort->arm(0);
    }
    int bytesNotWritten() const
    {
        int count = 0;
        for (int a = 1; a <= layout.writeLast; ++a)
            if (HexByte(node->memoryByte(layout.index, quint8(a)).value_or(-1)) != cells[a])
                ++count;
        return count;
    }
    QStringList write() { return WriteEeprom(*dmu, layout, PlanEepromWrite(cells, layout), {}); }
    // A run tells the truth, and writing again after plugging back in completes.
    void check(const QStringList& failures, int& failed)
    {
        const int missing = bytesNotWritten();
        if (failures.isEmpty()) {
            EXPECT_EQ(missing, 0) << "no failure reported, but bytes were not written";
        } else {
            ++failed;
            // A lost confirmation fails a byte that was written; a byte not written always fails.
            EXPECT_GE(failures.size(), missing);
        }
        cut->plugBack();
        abort->disarm();
        EXPECT_EQ(write(), QStringList{});
        EXPECT_EQ(bytesNotWritten(), 0);
    }

    EepromLayout layout;
    QStringList cells;
};

TEST_F(EepromWriteCampaign, UnpluggedOrAbortedAnywhereIsReportedAndWritingAgainCompletes)
{
    ASSERT_NO_FATAL_FAILURE(fresh());
    ASSERT_EQ(write(), QStringList{});
    ASSERT_EQ(bytesNotWritten(), 0);
    const int frames = cut->frames, transfers = abort->transfers;
    EXPECT_EQ(transfers, layout.writeLast);

    int cases = 0, failed = 0;
    for (const int n : campaign::cutPoints(frames, 16)) {
        SCOPED_TRACE(testing::Message() << "unplugged after frame " << n << " of " << frames);
        ASSERT_NO_FATAL_FAILURE(fresh());
        cut->arm(n);
        if (n == 0)
            cut->unplug();
        check(write(), failed);
        ++cases;
        if (HasFailure())
            return;
    }
    for (const int n : campaign::cutPoints(transfers, 32)) {
        SCOPED_TRACE(testing::Message() << "abort at transfer " << n + 1 << " of " << transfers);
        ASSERT_NO_FATAL_FAILURE(fresh());
        abort->arm(n + 1);
        const QStringList failures = write();
        EXPECT_EQ(failures.size(), 1);
        check(failures, failed);
        ++cases;
        if (HasFailure())
            return;
    }
    std::cout << "EEPROM write: " << frames << " frames, " << cases << " cases, " << failed << " reported as failure"
              << std::endl;
}

} // namespace
