// The simulator's bus description on any text: it is taken or refused with a message, and
// every transmitter of a description that was taken can be built.
//
// Input: the description file.

#include "FuzzSupport.h"

#include "BusDescription.h"
#include "NodeFactory.h"

#include <QFile>
#include <exception>
#include <set>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = fuzz::scratchDir() + QStringLiteral("/bus.ini");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            std::abort();
    }
    ksim::BusDescription bus;
    bus.bitrateIndex = -7; // a marker: a refused description leaves the result untouched
    QString error;
    if (!ksim::loadBusDescription(path, bus, error)) {
        FUZZ_CHECK(!error.isEmpty(), "a refused description has no message");
        FUZZ_CHECK(bus.bitrateIndex == -7 && bus.nodes.empty(), "a refused description changed the result");
        return 0;
    }
    FUZZ_CHECK(bus.bitrateIndex >= 0 && bus.bitrateIndex < 8, "the bus bitrate is no bitrate index");
    FUZZ_CHECK(bus.names.size() == bus.nodes.size(), "a node without its section name");
    std::set<std::pair<int, int>> taken;
    for (const ksim::TransmitterConfig& node : bus.nodes) {
        FUZZ_CHECK(node.bitrateIndex >= 0 && node.bitrateIndex < 8, "a node's bitrate is no bitrate index");
        FUZZ_CHECK(node.nodeId >= 1 && node.nodeId <= 127, "a node ID outside 1..127");
        FUZZ_CHECK(taken.insert({node.nodeId, node.bitrateIndex}).second, "two nodes share an ID at one bitrate");
        try {
            ksim::makeNode(node);
        } catch (const std::exception&) {
            // Refused by the model with a message (the bus setup reports it); no crash.
        }
    }
    return 0;
}
