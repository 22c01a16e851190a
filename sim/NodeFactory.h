#pragma once

#include "SimBus.h"
#include "TransmitterConfig.h"

#include <memory>

namespace ksim {

// Builds the simulated node a configuration describes: a TransmitterNode for
// every transmitter kind, the foreign-vendor node ("foreign") and the
// J1939-style K5140 ("5140/J1939"). An unknown kind gives a K5120.
std::shared_ptr<SimNode> makeNode(const TransmitterConfig& config);

class TransmitterNode;
// The same, typed, for callers that use the node's test and fault API.
std::shared_ptr<TransmitterNode> makeTransmitter(const TransmitterConfig& config);

} // namespace ksim
