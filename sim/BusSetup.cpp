#include "BusSetup.h"

#include "BusDescription.h"
#include "DemoBus.h"
#include "DriverStatus.h"
#include "NodeFactory.h"
#include "SimBus.h"
#include "TransmitterNode.h"
#include "common/ReadFile.h"
#include "common/SaveFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace ksim {

using namespace status;

namespace {

constexpr const char* kStateFormat = "kestrel-sim-state";
// Frequent changes (a firmware download writes thousands of frames) are written
// at most about this often; the last one at the latest when the keeper goes.
constexpr uint64_t kSaveDelayMicros = 1000000;

bool g_autoPopulate = true;

std::optional<QByteArray> stateOf(const SimNode* node)
{
    if (const auto* t = dynamic_cast<const TransmitterNode*>(node))
        return t->persistentState();
    return std::nullopt;
}
// False when the node keeps a state and this one does not fit it.
bool restore(SimNode* node, const QByteArray& state)
{
    auto* t = dynamic_cast<TransmitterNode*>(node);
    return !t || t->restoreState(state);
}
void onChange(SimNode* node, std::function<void()> hook)
{
    if (auto* t = dynamic_cast<TransmitterNode*>(node))
        t->setPersistHook(std::move(hook));
}

// Writes the node states to the State file shortly after a node reports a change
// of what it keeps across a power cycle.
class StateKeeper : public std::enable_shared_from_this<StateKeeper> {
public:
    StateKeeper(SimBus& bus, QString path, QJsonObject stored)
        : m_bus(&bus), m_path(std::move(path)), m_stored(std::move(stored))
    {
    }
    ~StateKeeper()
    {
        // The bus may already be gone at process exit; only nodes and the file are touched.
        QString ignored;
        save(ignored);
    }

    void track(const std::string& name, const std::shared_ptr<SimNode>& node)
    {
        m_nodes.push_back({QString::fromStdString(name), node});
        std::weak_ptr<StateKeeper> self = weak_from_this();
        onChange(node.get(), [self] {
            if (auto keeper = self.lock())
                keeper->changed();
        });
    }

    void forget()
    {
        for (const auto& entry : m_nodes)
            onChange(entry.second.get(), {});
        m_bus = nullptr;
    }
    void markDirty() { m_dirty = true; }
    // The write at filling does not hold back the first change.
    void resetWriteClock() { m_lastWrite.reset(); }

    bool save(QString& error)
    {
        if (!m_dirty)
            return true;
        QJsonObject nodes = m_stored.value(QStringLiteral("nodes")).toObject();
        for (const auto& [name, node] : m_nodes)
            if (const auto state = stateOf(node.get()))
                nodes.insert(name, QString::fromLatin1(state->toBase64()));
        QJsonObject root = m_stored;
        root.insert(QStringLiteral("format"), QLatin1String(kStateFormat));
        root.insert(QStringLiteral("version"), 1);
        root.insert(QStringLiteral("nodes"), nodes);
        if (root == m_stored) {
            m_dirty = false;
            return true;
        }
        QString reason;
        if (!saveFile(m_path, QJsonDocument(root).toJson(), &reason)) {
            error = QStringLiteral("Cannot write the simulator state file \"%1\": %2").arg(m_path, reason);
            return false;
        }
        m_lastWrite = std::chrono::steady_clock::now();
        m_stored = root;
        m_dirty = false;
        return true;
    }

private:
    // A change is written at once unless the file was written less than a second
    // ago; then a bus event writes it once the second is over. Changes that come
    // after that event wait for the next change, saveState or the keeper's end.
    // (In deterministic mode the event is due at once, so the clock check matters.)
    void changed()
    {
        m_dirty = true;
        if (!m_bus || m_pending)
            return;
        if (secondPassed()) {
            QString ignored;
            save(ignored);
            return;
        }
        m_pending = true;
        std::weak_ptr<StateKeeper> self = weak_from_this();
        m_bus->schedule(kSaveDelayMicros, [self] {
            if (auto keeper = self.lock()) {
                keeper->m_pending = false;
                if (keeper->secondPassed()) {
                    QString ignored;
                    keeper->save(ignored);
                }
            }
        });
    }
    bool secondPassed() const
    {
        return !m_lastWrite || std::chrono::steady_clock::now() - *m_lastWrite >= std::chrono::microseconds(kSaveDelayMicros);
    }

    SimBus* m_bus;
    QString m_path;
    QJsonObject m_stored; // the file's content as last read or written
    std::vector<std::pair<QString, std::shared_ptr<SimNode>>> m_nodes;
    bool m_dirty = false;
    bool m_pending = false;
    std::optional<std::chrono::steady_clock::time_point> m_lastWrite;
};

struct Setup {
    QString busFile; // empty: the demo bus
    QString stateFile;
    std::string lastError;
    size_t nodeCount = 0;
    std::shared_ptr<StateKeeper> keeper;
};

std::recursive_mutex g_mutex;
std::map<const SimBus*, Setup>& setups()
{
    static std::map<const SimBus*, Setup> s;
    return s;
}

// Far more than the memories of a full bus of transmitters take.
constexpr qint64 kMaxStateBytes = 64 * 1024 * 1024;

// Reads the State file. A missing file is an empty state; an unreadable one is an error.
bool readState(const QString& path, QJsonObject& out, QString& error)
{
    if (!QFileInfo::exists(path)) {
        out = {};
        return true;
    }
    QByteArray bytes;
    QString reason;
    if (!readRegularFile(path, kMaxStateBytes, &bytes, &reason)) {
        error = QStringLiteral("Cannot read the simulator state file \"%1\": %2").arg(path, reason);
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (doc.isNull() || !doc.isObject() || doc.object().value(QStringLiteral("format")).toString() != QLatin1String(kStateFormat)) {
        error = QStringLiteral("The simulator state file \"%1\" is not a state file%2; it is left unchanged and this session's "
                               "changes are not saved")
                    .arg(path, parseError.error != QJsonParseError::NoError ? QStringLiteral(" (%1)").arg(parseError.errorString())
                                                                             : QString());
        return false;
    }
    out = doc.object();
    return true;
}

} // namespace

uint32_t applyOption(SimBus& bus, const std::string& key, const std::string& value)
{
    std::lock_guard lock(g_mutex);
    Setup& setup = setups()[&bus];
    if (key == "Deterministic") {
        bus.setDeterministic(value == "1" || value == "true");
        return kOk;
    }
    if (key == "Bus") {
        const QString v = QString::fromStdString(value).trimmed();
        setup.busFile = v.compare(QLatin1String("demo"), Qt::CaseInsensitive) == 0 ? QString() : v;
        return kOk;
    }
    if (key == "State") {
        const QString path = QString::fromStdString(value).trimmed();
        if (path != setup.stateFile && setup.keeper) {
            QString ignored;
            setup.keeper->save(ignored); // the old file gets what changed so far
        }
        setup.stateFile = path;
        return kOk;
    }
    return kIllParamType;
}

uint32_t populateIfEmpty(SimBus& bus)
{
    std::lock_guard lock(g_mutex);
    Setup& setup = setups()[&bus];
    // What went wrong at an earlier opening is not this opening's problem.
    setup.lastError.clear();
    if (!g_autoPopulate || !bus.nodes().empty())
        return kOk;
    setup.nodeCount = 0;
    if (setup.keeper) {
        QString ignored;
        setup.keeper->save(ignored);
        setup.keeper->forget();
        setup.keeper.reset();
    }

    BusDescription description;
    QString error;
    if (setup.busFile.isEmpty()) {
        try {
            description = demoBus();
        } catch (const std::exception& e) {
            setup.lastError = e.what();
            return kResource;
        }
    } else if (!loadBusDescription(setup.busFile, description, error)) {
        setup.lastError = error.toStdString();
        return kResource;
    }
    if (description.deterministic)
        bus.setDeterministic(true);

    QJsonObject stored;
    bool keepState = !setup.stateFile.isEmpty();
    if (keepState && !readState(setup.stateFile, stored, error)) {
        setup.lastError = error.toStdString();
        keepState = false;
    }
    const QJsonObject storedNodes = stored.value(QStringLiteral("nodes")).toObject();

    std::shared_ptr<StateKeeper> keeper;
    if (keepState)
        keeper = std::make_shared<StateKeeper>(bus, setup.stateFile, stored);
    for (size_t i = 0; i < description.nodes.size(); ++i) {
        std::shared_ptr<SimNode> node;
        try {
            node = makeNode(description.nodes[i]);
        } catch (const std::exception& e) {
            if (setup.lastError.empty())
                setup.lastError = "Node [" + description.names[i] + "]: " + e.what();
        }
        if (!node)
            continue;
        const QString name = QString::fromStdString(description.names[i]);
        bool track = keeper != nullptr;
        if (keepState && storedNodes.contains(name)) {
            const QByteArray state = QByteArray::fromBase64(storedNodes.value(name).toString().toLatin1());
            if (!restore(node.get(), state)) {
                // Keep the entry: it may fit again once the description is put back.
                track = false;
                if (setup.lastError.empty())
                    setup.lastError = QStringLiteral("The saved state of [%1] in \"%2\" does not fit the node; it starts "
                                                     "afresh, and its changes are not saved")
                                          .arg(name, setup.stateFile)
                                          .toStdString();
            }
        }
        if (track)
            keeper->track(description.names[i], node);
        bus.attach(std::move(node));
        ++setup.nodeCount;
    }
    if (keeper) {
        keeper->markDirty(); // nodes new to the file get their entry at once
        QString saveError;
        if (!keeper->save(saveError) && setup.lastError.empty())
            setup.lastError = saveError.toStdString();
        keeper->resetWriteClock();
        setup.keeper = keeper;
    }
    return kOk;
}

void setAutoPopulate(bool on)
{
    g_autoPopulate = on;
}

std::string lastError(const SimBus& bus)
{
    std::lock_guard lock(g_mutex);
    const auto it = setups().find(&bus);
    return it == setups().end() ? std::string() : it->second.lastError;
}

std::string lastError()
{
    return lastError(globalBus());
}

size_t populatedNodeCount(const SimBus& bus)
{
    std::lock_guard lock(g_mutex);
    const auto it = setups().find(&bus);
    return it == setups().end() ? 0 : it->second.nodeCount;
}

uint32_t saveState(SimBus& bus)
{
    std::lock_guard lock(g_mutex);
    Setup& setup = setups()[&bus];
    if (!setup.keeper)
        return kOk;
    QString error;
    setup.keeper->markDirty(); // a node may have changed without a frame (tests, inspection)
    if (!setup.keeper->save(error)) {
        setup.lastError = error.toStdString();
        return kResource;
    }
    return kOk;
}

} // namespace ksim
