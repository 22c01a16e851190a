#pragma once

#include "can/DriverBinding.h"

#include <functional>
#include <string>
#include <vector>

// An in-process driver whose behaviour a test sets up, for what the simulated bus
// cannot show: a bus that never falls silent, odd read states, which CAN_Init form
// is called. Registered as built-in "fake" (with CAN_WaitReceive) and "fake-nowait".
namespace fake {

struct State {
    std::vector<std::string> calls; // "usb(...)", "dongle(...)", "opt(K=V)"
    quint32 readStatus = KCAN_ERR_QRCVEMPTY;
    // When set, every CAN_Read fills the record from it (given the last written frame).
    std::function<KCanMsg(const KCanMsg& lastWritten)> frameSource;
    KCanMsg lastWritten{};
    int reads = 0;
    int writes = 0;
    std::vector<quint32> waits; // timeouts handed to CAN_WaitReceive
};

State& state();
// Clears the state and registers both tables.
void reset();

} // namespace fake
