#pragma once

#include "BuiltinSimTable.h"
#include "BusSetup.h"
#include "SimBus.h"
#include "can/DriverBinding.h"

// The process-wide simulated bus, emptied and bound as the driver, for a benchmark to attach its
// own responder to.
inline ksim::SimBus& emptyBuiltinBus(bool deterministic)
{
    ksim::SimBus& bus = ksim::globalBus();
    registerBuiltinSimulator();
    DriverBinding::instance().release();
    DriverBinding::instance().setConfig(DriverConfig{});
    ksim::setAutoPopulate(false);
    bus.detachAll();
    bus.setDeterministic(deterministic);
    return bus;
}
