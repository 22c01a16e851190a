#pragma once

#include <string>

namespace ksim {

class SimBus;

// One line of the simulated bench's pressure controller: "pressure NODE VALUE" sets the
// pressure applied to transmitter NODE in its own unit. Answers the line to print:
// what was set, or "error: ..." for a line it cannot use (nothing changes then). "busoff on|off"
// puts the adapter's side of the bus into bus-off and back.
std::string applyBenchCommand(SimBus& bus, const std::string& line);

} // namespace ksim
