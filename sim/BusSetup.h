#pragma once

#include <cstdint>
#include <string>

namespace ksim {

class SimBus;

// Applies one driver option (for example Bus=<description file>, State=<file>).
// Returns a driver status word: 0 accepted, 0x4000 for a key the simulator ignores.
uint32_t applyOption(SimBus& bus, const std::string& key, const std::string& value);

// Called when the host opens the bus: an empty bus is filled from the description
// named by the options, or with the built-in demo bus.
uint32_t populateIfEmpty(SimBus& bus);

// Tests that script their own nodes switch the automatic filling off.
void setAutoPopulate(bool on);

} // namespace ksim
