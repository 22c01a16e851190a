#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ksim {

class SimBus;

// Applies one driver option: Bus=<description file> (empty or "demo": the built-in
// demo bus), State=<file> (node states kept across runs), Deterministic=0|1.
// Returns a driver status word: 0 accepted, 0x4000 for a key the simulator ignores.
uint32_t applyOption(SimBus& bus, const std::string& key, const std::string& value);

// Called when the host opens the bus: an empty bus is filled from the description
// named by the options, or with the built-in demo bus. A description that cannot
// be read or parsed leaves the bus empty and returns 0x2000; lastError() says why.
uint32_t populateIfEmpty(SimBus& bus);

// Tests that script their own nodes switch the automatic filling off.
void setAutoPopulate(bool on);

// The last problem met by populateIfEmpty for this bus (bad description, unreadable
// state file); empty when there was none. Cleared by the next populateIfEmpty.
std::string lastError(const SimBus& bus);
std::string lastError(); // of the global bus

// How many simulated nodes the last populateIfEmpty put on this bus.
size_t populatedNodeCount(const SimBus& bus);

// Writes the node states to the State file now, if one is set and something changed.
// Returns 0, or 0x2000 when the file cannot be written (lastError() says why).
uint32_t saveState(SimBus& bus);

} // namespace ksim
