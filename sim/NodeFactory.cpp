/*
 * makeNode forwards to makeTransmitter, so both build the same TransmitterNode and differ only in
 * the returned pointer type.
 */
#include "NodeFactory.h"

#include "TransmitterNode.h"

namespace ksim {

std::shared_ptr<SimNode> makeNode(const TransmitterConfig& config)
{
    return makeTransmitter(config);
}

std::shared_ptr<TransmitterNode> makeTransmitter(const TransmitterConfig& config)
{
    return std::make_shared<TransmitterNode>(config);
}

} // namespace ksim
