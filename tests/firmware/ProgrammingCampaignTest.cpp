// The Bootloader tab's own steps under the fault campaign: "Programmieren" of program and
// config memory (writing and verification) on a transmitter in its bootloader, then
// "Disable" (start flag cleared). A good run sends some 16 100 frames, so the cut points are
// sampled: the first frames, 16 spread evenly, and every frame of the config memory and the
// start flag (the last 60). A cut run must report failure, never success, unless it did all
// the good run did; after plugging back in, programming again and clearing the flag complete
// and the transmitter starts the new firmware. As in the update's campaign, the transmitter
// comes back at the first time-out (a loose contact), since verification goes on after one.
#include "FirmwareTestSupport.h"

#include "BusFixture.h"
#include "FaultCampaign.h"
#include "TransmitterNode.h"
#include "transmitter/CANopenDMU.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <cstring>
#include <iostream>
#include <memory>
#include <set>

namespace {

using campaign::WireCut;

ProgramMemoryImage programmingFirmware() { return campaignFirmware("KFW-02.30", 11, 8); }

ConfigMemoryImage newConfig()
{
    ConfigMemoryImage config{};
    for (size_t i = 0; i < config.size(); ++i)
        config[i] = quint8(0xC0 + i);
    return config;
}

class ProgrammingCampaign : public BusFixture {
protected:
    void fresh()
    {
        bus().detachAll();
        bus().clearLog();
        ksim::TransmitterConfig config;
        config.kind = "5120";
        config.version = "02.00";
        const campaign::FaultyTransmitter t = campaign::attachFaulty(bus(), config);
        node = t.node;
        cut = t.cut;
        dmu = std::make_unique<tCANopenDMU>();
        dmu->SDOTimeout = 5;
        quint32 status = 0, flag = 0xFF;
        ASSERT_TRUE(dmu->ConnectNode(1, status, nullptr));
        // Into the bootloader as the update does it: the start flag through the firmware, a reset.
        ASSERT_EQ(dmu->SDOWrite(0x20FF, 0xFF, flag, status, 0), 0);
        ASSERT_EQ(dmu->NMTResetNode(), 0u);
        WaitOnBus(0);
        ASSERT_TRUE(node->inBootloader());
        cut->arm(0);
    }
    // "Programmieren", then "Disable" if programming succeeded.
    bool run(CampaignReport& report)
    {
        FirmwareProgrammer programmer{report};
        const ProgrammingOutcome outcome = programmer.Program(image, config, ProgrammingChoice{true, true});
        return outcome.succeeded() && programmer.WriteStartFlag(false);
    }
    void expectProgrammed()
    {
        EXPECT_FALSE(node->bootloader().startFlagSet());
        EXPECT_TRUE(std::equal(image.begin() + 0x200, image.end(), node->bootloader().program().begin() + 0x200))
            << "the program memory is not the new firmware";
        EXPECT_TRUE(std::equal(config.begin(), config.begin() + 13, node->bootloader().config().begin()))
            << "the config memory is not the new one";
        dmu->NMTResetNode();
        WaitOnBus(0);
        quint32 status = 0;
        EXPECT_TRUE(dmu->ConnectNode(1, status, nullptr));
        EXPECT_EQ(dmu->Version, QStringLiteral("02.30"));
    }

    std::shared_ptr<ksim::TransmitterNode> node;
    std::shared_ptr<WireCut> cut;
    std::unique_ptr<tCANopenDMU> dmu;
    const ProgramMemoryImage image = programmingFirmware();
    const ConfigMemoryImage config = newConfig();
};

TEST_F(ProgrammingCampaign, UnpluggedAfterSampledFramesNeverClaimsSuccessAndProgrammingAgainCompletes)
{
    ASSERT_NO_FATAL_FAILURE(fresh());
    int frames = 0;
    {
        CampaignReport report;
        ASSERT_TRUE(run(report)) << report.lines.join(QLatin1Char('|')).toStdString();
        frames = cut->frames;
    }
    std::set<int> points;
    for (int n = 0; n < 6; ++n)
        points.insert(n); // the first control step and data
    for (const int n : campaign::cutPoints(frames, 16))
        points.insert(n); // through writing and verification
    for (int n = std::max(0, frames - 60); n < frames; ++n)
        points.insert(n); // config memory and the start flag

    int failures = 0;
    for (const int n : points) {
        SCOPED_TRACE(testing::Message() << "unplugged after frame " << n << " of " << frames);
        ASSERT_NO_FATAL_FAILURE(fresh());
        cut->arm(n);
        if (n == 0)
            cut->unplug();
        CampaignReport report;
        report.onTimeout = [this] { cut->plugBack(); };
        QElapsedTimer clock;
        clock.start();
        const bool ok = run(report);
        // A hang guard, not a speed check: at most a few exchanges wait out their 100 ms.
        EXPECT_LT(clock.elapsed(), 5000);
        cut->plugBack();
        if (!ok) {
            ++failures;
            // A pass may still verify what was written before a lost answer; the loss itself is a line.
            EXPECT_FALSE(report.lines.filter(QRegularExpression(QStringLiteral("Timeout|Fehler"))).isEmpty())
                << "a failed run without an error line: " << report.lines.join(QLatin1Char('|')).toStdString();
            CampaignReport again;
            EXPECT_TRUE(run(again)) << again.lines.join(QLatin1Char('|')).toStdString();
        }
        expectProgrammed();
        if (HasFailure())
            return;
    }
    std::cout << "bootloader tab programming: " << frames << " frames, " << points.size() << " unplug cases, " << failures
              << " reported as failure" << std::endl;
}

} // namespace
