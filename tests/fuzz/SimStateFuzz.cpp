// The simulator's state file on any content: a file that is no state file is reported and
// never overwritten; a state file stays one, and what it keeps for a node either fits that
// node again or is kept as it was.
//
// Input: the state file.

#include "FuzzSupport.h"

#include "BusSetup.h"
#include "NodeFactory.h"
#include "SimBus.h"
#include "TransmitterNode.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Two nodes: "node a" of kind 5120 at ID 1 and "node b" of kind NA1X at ID 2; the checks below
// rebuild the same two configs to test their entries.
const char* const kDescription = "[node a]\nkind = 5120\nnode = 1\n\n[node b]\nkind = NA1X\nnode = 2\n";

QString descriptionPath()
{
    return fuzz::scratchDir() + QStringLiteral("/bench.ini");
}
QString statePath()
{
    return fuzz::scratchDir() + QStringLiteral("/state.json");
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool isStateFile(const QByteArray& bytes, QJsonObject* root = nullptr)
{
    // A state file is a JSON object whose "format" string is "kestrel-sim-state"; root is filled
    // only when that holds.
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject() || doc.object().value(QStringLiteral("format")).toString() != QLatin1String("kestrel-sim-state"))
        return false;
    if (root)
        *root = doc.object();
    return true;
}

ksim::SimBus& bus()
{
    // One bus lives across all inputs, so the options set in LLVMFuzzerInitialize stay in force.
    static ksim::SimBus b;
    return b;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QFile file(descriptionPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(kDescription) < 0)
        std::abort();
    file.close();
    bus().setDeterministic(true);
    // The description and state paths are registered once; each input then only rewrites the state
    // file.
    ksim::applyOption(bus(), "Bus", descriptionPath().toStdString());
    ksim::applyOption(bus(), "State", statePath().toStdString());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    // Dropping the previous input's nodes lets populateIfEmpty build them again and read the new
    // state file.
    bus().detachAll();
    {
        QFile file(statePath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
            std::abort();
    }
    QJsonObject before;
    // Decided on the raw content, before the simulator reads or writes it.
    const bool wasState = isStateFile(content, &before);

    FUZZ_CHECK(ksim::populateIfEmpty(bus()) == 0, "a fitting description was refused");
    FUZZ_CHECK(ksim::populatedNodeCount(bus()) == 2, "a node is missing");
    ksim::saveState(bus());
    const QByteArray written = readFile(statePath());
    // Content that is not a state file must be reported in lastError and left byte for byte as it
    // was.
    if (!wasState) {
        FUZZ_CHECK(!ksim::lastError(bus()).empty(), "a file that is no state file was not reported");
        FUZZ_CHECK(written == content, "a file that is no state file was overwritten");
        return 0;
    }
    QJsonObject after;
    FUZZ_CHECK(isStateFile(written, &after), "a state file stopped being one");
    const QJsonObject oldNodes = before.value(QStringLiteral("nodes")).toObject();
    const QJsonObject newNodes = after.value(QStringLiteral("nodes")).toObject();
    ksim::TransmitterConfig a, b;
    a.kind = "5120";
    a.nodeId = 1;
    b.kind = "NA1X";
    b.nodeId = 2;
    for (const auto& [name, config] : {std::pair{QStringLiteral("node a"), a}, std::pair{QStringLiteral("node b"), b}}) {
        FUZZ_CHECK(newNodes.contains(name), "a node has no entry");
        auto node = std::dynamic_pointer_cast<ksim::TransmitterNode>(ksim::makeNode(config));
        FUZZ_CHECK(node != nullptr, "not a transmitter");
        // Each entry holds a node's blob in base64.
        const QByteArray state = QByteArray::fromBase64(newNodes.value(name).toString().toLatin1());
        // Either the written blob restores into a fresh node of that config, or the entry is the
        // old one unchanged.
        FUZZ_CHECK(node->restoreState(state) || newNodes.value(name) == oldNodes.value(name),
                   "a written state does not fit its node");
    }
    // Entries of nodes the description no longer has stay for when they come back.
    for (auto it = oldNodes.begin(); it != oldNodes.end(); ++it)
        if (it.key() != QLatin1String("node a") && it.key() != QLatin1String("node b"))
            FUZZ_CHECK(newNodes.value(it.key()) == it.value(), "another node's entry was lost");
    return 0;
}
