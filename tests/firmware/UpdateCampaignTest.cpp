// The simple firmware update (start flag through the running firmware, reset, programming,
// verification, start flag cleared) under the fault campaign. A good run sends some 16 000
// frames, so the cut points are sampled: every one of the first frames (request, reset,
// boot, first control step), evenly spread ones through writing and verification, and the
// last ones (clearing the start flag). A cut run must report failure, never success, unless
// it did all the good run did; after plugging back in, a new update must complete and the
// transmitter must run the new firmware.
//
// The transmitter comes back as soon as the update reported its first time-out (a loose
// contact): verification goes on after a time-out by design, and 4 000 reads of 100 ms each
// against a pulled plug would hold one case for minutes.
#include "FirmwareTestSupport.h"

#include "BusFixture.h"
#include "FaultCampaign.h"
#include "TransmitterNode.h"
#include "transmitter/CANopenDMU.h"

#include <QElapsedTimer>

#include <cstring>
#include <iostream>
#include <memory>
#include <set>

namespace {

using campaign::AbortAtTransfer;
using campaign::RecordingPrompt;
using campaign::WireCut;

ProgramMemoryImage updateFirmware() { return campaignFirmware("KFW-02.20", 7, 9); }

class UpdateCampaign : public BusFixture {
protected:
    void fresh()
    {
        bus().detachAll();
        bus().clearLog();
        ksim::TransmitterConfig config;
        config.kind = "5120";
        config.version = "02.00";
        config.bitrateIndex = bitrateIndex;
        const campaign::FaultyTransmitter t = campaign::attachFaulty(bus(), config);
        node = t.node;
        abort = t.abort;
        cut = t.cut;
        dmu = std::make_unique<tCANopenDMU>();
        dmu->SDOTimeout = 5;
        quint32 status = 0;
        ASSERT_TRUE(dmu->ConnectNode(1, status, nullptr));
        cut->arm(0);
        abort->arm(0);
    }
    ProgrammingOutcome update(CampaignReport& report, RecordingPrompt& prompt)
    {
        FirmwareProgrammer programmer{report};
        return programmer.Update(*dmu, prompt, image, config, ProgrammingChoice{});
    }
    // The new firmware is in place, the start flag is cleared, and after a reset it runs.
    void expectUpdated()
    {
        EXPECT_FALSE(node->bootloader().startFlagSet());
        EXPECT_TRUE(std::equal(image.begin() + 0x200, image.end(), node->bootloader().program().begin() + 0x200))
            << "the program memory is not the new firmware";
        dmu->NMTResetNode();
        WaitOnBus(0);
        quint32 status = 0;
        EXPECT_TRUE(dmu->ConnectNode(1, status, nullptr));
        EXPECT_EQ(dmu->Version, QStringLiteral("02.20"));
    }
    // Plugged back in (if still out), a new update completes. One exception takes a second
    // attempt: a transmitter still in its bootloader with the start flag already cleared (only
    // the last acknowledgement was lost) ignores the start flag request, so the reset starts
    // the firmware and the first attempt ends at its first control step, reported as failure.
    void expectRecovers()
    {
        cut->plugBack();
        abort->disarm();
        const bool betweenBootloaderAndFirmware = node->inBootloader() && !node->bootloader().startFlagSet();
        CampaignReport again;
        RecordingPrompt prompt; // a transmitter left in its bootloader refuses the SDO request: one box
        ProgrammingOutcome outcome = update(again, prompt);
        if (!outcome.succeeded() && betweenBootloaderAndFirmware) {
            ++secondAttempts;
            EXPECT_EQ(again.lines.first(), QStringLiteral(" Timeout Error beim Schreiben des Controlbytes"));
            again.lines.clear();
            outcome = update(again, prompt);
        }
        EXPECT_TRUE(outcome.succeeded()) << again.lines.join(QLatin1Char('|')).toStdString();
        expectUpdated();
    }

    int secondAttempts = 0;
    std::shared_ptr<ksim::TransmitterNode> node;
    std::shared_ptr<AbortAtTransfer> abort;
    std::shared_ptr<WireCut> cut;
    std::unique_ptr<tCANopenDMU> dmu;
    const ProgramMemoryImage image = updateFirmware();
    ConfigMemoryImage config{};
};

TEST_F(UpdateCampaign, UnpluggedAfterSampledFramesNeverClaimsSuccessAndANewUpdateCompletes)
{
    ASSERT_NO_FATAL_FAILURE(fresh());
    int frames = 0;
    {
        CampaignReport report;
        RecordingPrompt prompt;
        ASSERT_TRUE(update(report, prompt).succeeded()) << report.lines.join(QLatin1Char('|')).toStdString();
        frames = cut->frames;
        EXPECT_EQ(prompt.errors, 0);
    }
    std::set<int> points;
    for (int n = 0; n < 12 && n < frames; ++n)
        points.insert(n); // start flag request, reset, boot-up, first control step, first data
    for (const int n : campaign::cutPoints(frames, 24))
        points.insert(n); // through writing and verification
    for (int n = std::max(0, frames - 6); n < frames; ++n)
        points.insert(n); // clearing the start flag

    int failures = 0;
    for (const int n : points) {
        SCOPED_TRACE(testing::Message() << "unplugged after frame " << n << " of " << frames);
        ASSERT_NO_FATAL_FAILURE(fresh());
        cut->arm(n);
        if (n == 0)
            cut->unplug();
        CampaignReport report;
        report.onTimeout = [this] { cut->plugBack(); };
        RecordingPrompt prompt;
        QElapsedTimer clock;
        clock.start();
        const ProgrammingOutcome outcome = update(report, prompt);
        // A hang guard, not a speed check: at most a few exchanges wait out their 100 ms.
        EXPECT_LT(clock.elapsed(), 10000);
        if (outcome.succeeded()) {
            cut->plugBack();
            expectUpdated();
        } else {
            ++failures;
            EXPECT_FALSE(report.lines.isEmpty());
            const QString& last = report.lines.last();
            EXPECT_FALSE(last.contains(QStringLiteral(" erfolgreich")) && !last.contains(QStringLiteral("nicht")))
                << "a failed update ends with a success line: " << last.toStdString();
            expectRecovers();
        }
        if (HasFailure())
            return;
    }
    std::cout << "firmware update: " << frames << " frames, " << points.size() << " unplug cases, " << failures
              << " reported as failure, " << secondAttempts << " recovered at the second attempt" << std::endl;
}

TEST_F(UpdateCampaign, AnAbortedStartFlagRequestFailsAndANewUpdateCompletes)
{
    // The update's only SDO transfer; everything after it is the bootloader's own protocol.
    ASSERT_NO_FATAL_FAILURE(fresh());
    abort->arm(1);
    CampaignReport report;
    RecordingPrompt prompt;
    const ProgrammingOutcome outcome = update(report, prompt);
    EXPECT_TRUE(abort->injected);
    EXPECT_FALSE(outcome.succeeded());
    EXPECT_EQ(prompt.texts.size(), 1) << "the refused request is shown";
    EXPECT_FALSE(node->inBootloader());
    expectRecovers();
}

} // namespace
