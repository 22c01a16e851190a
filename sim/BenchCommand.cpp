/*
 * Parses one bench line against the bus. "busoff on|off" toggles the adapter's bus-off state.
 * "pressure NODE VALUE" looks for the attached TransmitterNode with that node ID and sets its
 * applied pressure. Every path returns the text to print.
 */
#include "BenchCommand.h"

#include "SimBus.h"
#include "TransmitterNode.h"

#include <cmath>
#include <sstream>

namespace ksim {

std::string applyBenchCommand(SimBus& bus, const std::string& line)
{
    std::istringstream in(line);
    std::string word, extra;
    int node = 0;
    double value = 0.0;
    // An empty line leaves word empty, so it falls through to the unknown-command error below.
    if ((in >> word) && word == "busoff") {
        std::string state;
        if (!(in >> state) || (state != "on" && state != "off") || (in >> extra))
            return "error: expected: busoff on|off";
        bus.setBusOff(state == "on");
        return "adapter bus-off " + state;
    }
    if (word != "pressure")
        return "error: unknown command (expected: pressure NODE VALUE, or busoff on|off)";
    // A missing or non-numeric field, extra tokens, and NaN or infinity all reject the line before
    // anything changes.
    if (!(in >> node) || !(in >> value) || (in >> extra) || !std::isfinite(value))
        return "error: expected: pressure NODE VALUE (VALUE in the transmitter's unit, a point as separator)";
    // Nodes that are not transmitters are skipped, and the first transmitter with the ID wins.
    for (const auto& n : bus.nodes()) {
        auto transmitter = std::dynamic_pointer_cast<TransmitterNode>(n);
        if (!transmitter || transmitter->nodeId() != node)
            continue;
        transmitter->setAppliedPressure(value);
        std::ostringstream out;
        out << "node " << node << ": " << value << ' ' << transmitter->config().unit << " applied";
        return out.str();
    }
    return "error: no simulated transmitter with node ID " + std::to_string(node);
}

} // namespace ksim
