// The transmitter node: kind, construction and the state kept between runs.
#include "TransmitterNodePrivate.h"

#include <QDataStream>
#include <QIODevice>
#include <algorithm>
#include <cstring>

namespace ksim {

using namespace node_internal;

// Looks the name up in the kind table first, then accepts two extra spellings for K-6X. An unknown
// name gives nullopt, which the constructor turns into K5120.
std::optional<NodeKind> nodeKindFromName(const std::string& name)
{
    for (const auto& row : kKinds)
        if (name == row.name)
            return row.kind;
    if (name == "K-6*" || name == "K6X")
        return NodeKind::K6X;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// construction and factory images

TransmitterNode::TransmitterNode(const TransmitterConfig& config)
    : m_config(config), m_kind(nodeKindFromName(config.kind).value_or(NodeKind::K5120)),
      m_epoch(std::chrono::steady_clock::now())
{
    // The group chooses the object dictionary layout and the EEPROM layout. Foreign and J1939
    // kinds reach the default and become Other.
    switch (m_kind) {
    case NodeKind::NA1X:
    case NodeKind::NA1XV1: m_group = Group::Older; break;
    case NodeKind::NA2X:
    case NodeKind::K5110:
    case NodeKind::K5120:
    case NodeKind::RTX1:
    case NodeKind::K5140: m_group = Group::Profile; break;
    case NodeKind::K6X: m_group = Group::K6; break;
    default: m_group = Group::Other; break;
    }
    // 0xFF stays unconfigured so that LSS can assign an ID later. Any other value is clamped into
    // 1..127, so 0 becomes 1 and 200 becomes 127.
    m_nodeId = config.nodeId == kUnconfiguredNode ? kUnconfiguredNode : std::clamp(config.nodeId, 1, 127);
    m_bitrate = std::clamp(config.bitrateIndex, 0, 7);
    // The images must exist before boot, because boot loads the RAM parameters and registers from
    // them.
    buildImages();
    boot(nullptr, false);
    // The sensor is a little off until a factory calibration: 10150 at range start, 59700 at range end.
    setSensorError(150.0, -300.0, config.nonlinearity);
    // The noise seed mixes the serial number and node ID, so each node draws its own sequence but
    // repeats it on every run. The final OR 1 makes the state odd, and so never zero.
    m_noiseState = (0x9E3779B97F4A7C15ull ^ (uint64_t(config.serialNumber) << 8) ^ uint64_t(m_nodeId)) | 1;
    // Only the constant source pre-sets m_applied. Ramp and wave leave it empty and follow time
    // instead.
    if (config.source == "constant")
        m_applied = config.sourceValue;
}

// ---------------------------------------------------------------------------
// persistence

namespace {
// Every blob starts with this value, and restoreState rejects any blob whose first word differs.
constexpr quint32 kStateMagic = 0x4B534E31; // "KSN1"
}

// Writes the magic, the kind name, the EEPROM, the second image, the program and the config in
// this order, which restoreState reads back unchanged. RAM parameters are not saved, only the
// images they load from.
QByteArray TransmitterNode::persistentState() const
{
    QByteArray out;
    QDataStream ds(&out, QIODevice::WriteOnly);
    ds.setVersion(QDataStream::Qt_6_0);
    ds << kStateMagic << QByteArray::fromStdString(kindRow(m_kind).name);
    // The image accessors used here are non-const. The cast only lets them be read.
    auto& boot = const_cast<BootloaderModel&>(m_boot);
    ds << QByteArray(reinterpret_cast<const char*>(boot.eeprom().data()), int(boot.eeprom().size()));
    ds << QByteArray(reinterpret_cast<const char*>(m_second.data()), int(m_second.size()));
    ds << QByteArray(reinterpret_cast<const char*>(boot.program().data()), int(boot.program().size()));
    ds << QByteArray(reinterpret_cast<const char*>(boot.config().data()), int(boot.config().size()));
    return out;
}

bool TransmitterNode::restoreState(const QByteArray& state)
{
    QDataStream ds(state);
    ds.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    QByteArray kind, ee, second, program, config;
    ds >> magic >> kind >> ee >> second >> program >> config;
    // Every field is read and checked before anything is copied, so a truncated blob, another
    // kind's blob or wrong image sizes leave the node untouched.
    if (ds.status() != QDataStream::Ok || magic != kStateMagic || kind.toStdString() != kindRow(m_kind).name
        || ee.size() != 256 || second.size() != 256 || program.size() != int(m_boot.program().size())
        || config.size() != int(m_boot.config().size()))
        return false;
    std::memcpy(m_boot.eeprom().data(), ee.constData(), 256);
    std::memcpy(m_second.data(), second.constData(), 256);
    std::memcpy(m_boot.program().data(), program.constData(), size_t(program.size()));
    std::memcpy(m_boot.config().data(), config.constData(), size_t(config.size()));
    // The sensor stays what it is; its registers come from the restored memories.
    boot(nullptr, false);
    return true;
}

} // namespace ksim
