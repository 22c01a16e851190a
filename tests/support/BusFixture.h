#pragma once

#include "BuiltinSimTable.h"
#include "BusSetup.h"
#include "SimBus.h"
#include "can/CANopenPEAK.h"

#include <gtest/gtest.h>

// Binds the built-in simulated driver, empties the bus and opens it in
// deterministic mode at `bitrateIndex`. Tests attach their own nodes.
class BusFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerBuiltinSimulator();
        DriverBinding& binding = DriverBinding::instance();
        binding.release();
        DriverConfig config;
        config.usbLibrary = DriverConfig::BuiltinSimulator;
        binding.setConfig(config);
        ksim::setAutoPopulate(false);
        bus().detachAll();
        bus().close();
        bus().setBusOff(false);
        bus().setDeterministic(true);
        bus().clearLog();
        ASSERT_EQ(channel.InitCAN(bitrateIndex, 0, 0, 0), 0u);
    }
    void TearDown() override
    {
        channel.CloseCAN();
        bus().detachAll();
        bus().setDeterministic(false);
        ksim::setAutoPopulate(true);
    }
    static ksim::SimBus& bus() { return ksim::globalBus(); }

    quint8 bitrateIndex = 3;
    tCANopenPEAK channel;
};
