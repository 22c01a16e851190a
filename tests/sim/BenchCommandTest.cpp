// The simulated bench's pressure command, as kestrel-sim reads it from standard input.
#include "BenchCommand.h"
#include "SimBus.h"
#include "TransmitterNode.h"

#include <gtest/gtest.h>

namespace {

TEST(BenchCommand, SetsThePressureOfTheNamedNode)
{
    ksim::SimBus bus;
    ksim::TransmitterConfig config;
    config.kind = "NA1X";
    config.nodeId = 2;
    config.rangeEnd = 16.0;
    auto node = std::make_shared<ksim::TransmitterNode>(config);
    bus.attach(node);

    EXPECT_EQ(ksim::applyBenchCommand(bus, "pressure 2 16.0"), "node 2: 16 bar applied");
    EXPECT_EQ(node->appliedPressure(), 16.0);
    // An uncalibrated node reads 16 bar as about 59700 digits, not its calibrated scale.
    EXPECT_NEAR(node->fieldValue(), 59700, 1); // off calibration until calibrated

    // An unknown node, a missing or extra argument, a comma decimal, a misspelt verb and an empty
    // line each return text starting with "error: ", and the pressure stays at 16.
    for (const char* bad : {"pressure 3 1", "pressure 2", "pressure 2 1,5", "pressure 2 1 2", "pressur 2 1", ""}) {
        EXPECT_EQ(ksim::applyBenchCommand(bus, bad).rfind("error: ", 0), 0u) << bad;
    }
    EXPECT_EQ(node->appliedPressure(), 16.0);
}

} // namespace
