#pragma once

#include "SimBus.h"
#include "TransmitterConfig.h"

#include <memory>

namespace ksim {

// Builds the simulated node a configuration describes: a TransmitterNode for
// every transmitter kind, the foreign-vendor node ("foreign") and the
// J1939-style K5140 ("5140/J1939"). An unknown kind gives a K5120.
std::shared_ptr<SimNode> makeNode(const TransmitterConfig& config);

} // namespace ksim
