/*
 * Runs the setup a driver performs: the "Bus" and "State" options are applied to a SimBus, the bus
 * is opened, and populateIfEmpty builds its nodes from the description, after which the tests talk
 * to nodes with CANopen SDO frames through hostWrite and hostRead. Options go in before open, and
 * populateIfEmpty only fills a bus that has no nodes. The state file is a JSON object whose
 * "nodes" member maps section names to strings. The tests check that it gains entries when the bus
 * is filled, is rewritten after a change seen on the bus or on saveState, keeps entries it cannot
 * use, and is left untouched when unreadable; errors are read back with lastError.
 */
#include "BusSetup.h"
#include "DemoBus.h"
#include "SimBus.h"
#include "TransmitterNode.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <optional>

namespace {

using ksim::CanFrame;
using ksim::SimBus;

// The value handed to open for every bus in these tests.
constexpr uint16_t kBtr250k = 0x011C;

// Expedited SDO upload straight on the simulated bus (deterministic mode).
std::optional<uint32_t> upload(SimBus& bus, int node, uint16_t index, uint8_t sub)
{
    // 0x40 is the SDO upload request, sent to the node's 0x600 + ID channel.
    bus.hostWrite(CanFrame::make(0x600 + node, {0x40, uint8_t(index), uint8_t(index >> 8), sub, 0, 0, 0, 0}));
    CanFrame f;
    for (int i = 0; i < 100; ++i) {
        // A nonzero result means no frame was waiting; this costs one of the 100 polls.
        if (bus.hostRead(f) != 0)
            continue;
        // Only an answer on 0x580 + ID naming the same index and subindex counts; an answer whose
        // top three bits are not 0x40, such as an abort, gives no value. Byte 7 is widened first
        // so that shifting it by 24 cannot overflow an int; bytes 64 01 00 00 give 0x164.
        if (f.id == uint32_t(0x580 + node) && f.data[1] == uint8_t(index) && f.data[2] == uint8_t(index >> 8) && f.data[3] == sub)
            return (f.data[0] & 0xE0) == 0x40 ? std::optional<uint32_t>(f.data[4] | f.data[5] << 8 | f.data[6] << 16 | uint32_t(f.data[7]) << 24)
                                              : std::nullopt;
    }
    return std::nullopt;
}

bool download(SimBus& bus, int node, uint16_t index, uint8_t sub, uint8_t value)
{
    // 0x2F downloads a single byte; 0x60 is the acknowledgement, and the first frame from the node
    // decides.
    bus.hostWrite(CanFrame::make(0x600 + node, {0x2F, uint8_t(index), uint8_t(index >> 8), sub, value, 0, 0, 0}));
    CanFrame f;
    for (int i = 0; i < 100; ++i)
        if (bus.hostRead(f) == 0 && f.id == uint32_t(0x580 + node))
            return f.data[0] == 0x60;
    return false;
}

std::shared_ptr<ksim::TransmitterNode> transmitter(SimBus& bus, int nodeId)
{
    // Nodes that are not TransmitterNodes are skipped; nullptr if no node has the ID.
    for (const auto& n : bus.nodes())
        if (auto t = std::dynamic_pointer_cast<ksim::TransmitterNode>(n); t && t->nodeId() == nodeId)
            return t;
    return nullptr;
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    // An ASSERT in a void helper returns only from the helper, and the test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString stateEntry(const QString& path, const char* node)
{
    const QJsonObject nodes = QJsonDocument::fromJson(readFile(path)).object().value(QStringLiteral("nodes")).toObject();
    // Gives an empty string if the file is missing, is not JSON, or lacks the entry.
    return nodes.value(QLatin1String(node)).toString();
}

// A bus set up as the driver would: options first, then open and fill.
class BusSetupTest : public ::testing::Test {
protected:
    uint32_t start(SimBus& bus, const QString& busFile, const QString& stateFile = {})
    {
        // Deterministic mode is set before the options so that the polling helpers see answers at
        // once.
        bus.setDeterministic(true);
        EXPECT_EQ(ksim::applyOption(bus, "Bus", busFile.toStdString()), 0u);
        EXPECT_EQ(ksim::applyOption(bus, "State", stateFile.toStdString()), 0u);
        EXPECT_EQ(bus.open(kBtr250k), 0u);
        return ksim::populateIfEmpty(bus);
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Removed with each test, so files do not carry over between tests.
    QTemporaryDir dir;
};

TEST_F(BusSetupTest, FillsTheDemoBusOnce)
{
    SimBus bus;
    // "demo" selects the built-in bus, as the node counts below show.
    ASSERT_EQ(start(bus, QStringLiteral("demo")), 0u);
    EXPECT_EQ(ksim::lastError(bus), "");
    EXPECT_EQ(ksim::populatedNodeCount(bus), ksim::demoBus().nodes.size());
    EXPECT_EQ(bus.nodes().size(), ksim::demoBus().nodes.size());

    EXPECT_EQ(upload(bus, 1, 0x1018, 1), 0x164u) << "node 1 is a K5120";
    // Node 30 is outside the 250 kbit/s bus opened here, so it does not answer.
    EXPECT_FALSE(upload(bus, 30, 0x1018, 1).has_value()) << "node 30 runs at 125 kbit/s";

    ASSERT_EQ(ksim::populateIfEmpty(bus), 0u);
    EXPECT_EQ(bus.nodes().size(), ksim::demoBus().nodes.size()) << "a bus with nodes is left alone";
}

TEST_F(BusSetupTest, BadDescriptionLeavesTheBusEmptyAndSaysWhy)
{
    writeFile(path("bad.ini"), "[left]\nkind = 5120\nnode = 200\n");
    SimBus bus;
    EXPECT_EQ(start(bus, path("bad.ini")), 0x2000u);
    EXPECT_TRUE(bus.nodes().empty());
    const QString error = QString::fromStdString(ksim::lastError(bus));
    EXPECT_TRUE(error.contains(path("bad.ini")) && error.contains(QLatin1String("line 3"))) << error.toStdString();

    // An unknown option name is refused with 0x4000.
    EXPECT_EQ(ksim::applyOption(bus, "Colour", "blue"), 0x4000u);
}

// What a technician changed through the bus survives a restart; entries of nodes
// that are not on this bus stay in the file.
TEST_F(BusSetupTest, StateFileKeepsChangesAcrossRestarts)
{
    writeFile(path("bench.ini"), "[left]\nkind = 5120\nnode = 1\n[right]\nkind = NA2X\nnode = 2\n");
    // "ghost" names no section of this bench, so its entry must outlive the run.
    writeFile(path("state.json"), R"({"format": "kestrel-sim-state", "version": 1, "nodes": {"ghost": "AAEC"}})");

    {
        SimBus bus;
        ASSERT_EQ(start(bus, path("bench.ini"), path("state.json")), 0u);
        EXPECT_EQ(ksim::lastError(bus), "");
        const QString before = stateEntry(path("state.json"), "left");
        EXPECT_FALSE(before.isEmpty()) << "every node gets its entry when the bus is filled";
        // The bootloader request of a firmware update: start flag through the EEPROM window.
        ASSERT_TRUE(download(bus, 1, 0x20FF, 0xFF, 0xFF));
        // After pump the node has handled the download, and the file already differs.
        bus.pump();
        EXPECT_NE(stateEntry(path("state.json"), "left"), before) << "written after the change, unasked";
        // A change no frame reports is written when asked to.
        auto right = transmitter(bus, 2);
        ASSERT_TRUE(right);
        // A direct memory write sends no frame, so only saveState records it.
        right->bootloader().program()[0x1234] = 0xAB;
        EXPECT_EQ(ksim::saveState(bus), 0u);
    }

    // Checked after the first bus is gone and the file is final.
    EXPECT_EQ(stateEntry(path("state.json"), "ghost"), QStringLiteral("AAEC"));

    SimBus bus;
    ASSERT_EQ(start(bus, path("bench.ini"), path("state.json")), 0u);
    EXPECT_EQ(ksim::lastError(bus), "");
    // Nodes follow the order of the sections, so index 0 is [left] and index 1 is [right].
    auto left = std::dynamic_pointer_cast<ksim::TransmitterNode>(bus.nodes().at(0));
    auto right = std::dynamic_pointer_cast<ksim::TransmitterNode>(bus.nodes().at(1));
    ASSERT_TRUE(left && right);
    EXPECT_TRUE(left->bootloader().startFlagSet());
    EXPECT_EQ(right->bootloader().program()[0x1234], 0xAB);
    // Only node 1 received the download, so [right]'s flag stays clear.
    EXPECT_FALSE(right->bootloader().startFlagSet());
}

TEST_F(BusSetupTest, UnreadableStateFileIsLeftAlone)
{
    writeFile(path("bench.ini"), "[left]\nkind = 5120\nnode = 1\n");
    writeFile(path("state.json"), "not a state file");
    SimBus bus;
    // Population still succeeds, while the error names the state file.
    ASSERT_EQ(start(bus, path("bench.ini"), path("state.json")), 0u) << "the nodes still start";
    EXPECT_EQ(bus.nodes().size(), 1u);
    const QString error = QString::fromStdString(ksim::lastError(bus));
    EXPECT_TRUE(error.contains(path("state.json"))) << error.toStdString();

    ASSERT_TRUE(download(bus, 1, 0x20FF, 0xFF, 0xFF));
    bus.pump();
    ksim::saveState(bus);
    // Neither the bus change nor saveState overwrites a file that did not read.
    EXPECT_EQ(readFile(path("state.json")), QByteArray("not a state file"));
}

// Editing a node's kind makes its saved state unfit; the entry must survive so
// that putting the kind back brings the node's data back.
TEST_F(BusSetupTest, UnfitSavedStateIsKept)
{
    writeFile(path("bench.ini"), "[left]\nkind = 5120\nnode = 1\n");
    {
        SimBus bus;
        // No state file yet; filling the bus creates the [left] entry.
        ASSERT_EQ(start(bus, path("bench.ini"), path("state.json")), 0u);
    }
    const QString saved = stateEntry(path("state.json"), "left");
    ASSERT_FALSE(saved.isEmpty());

    // Same section and node, but another kind, so the saved entry no longer fits.
    writeFile(path("bench.ini"), "[left]\nkind = NA2X\nnode = 1\n");
    SimBus bus;
    ASSERT_EQ(start(bus, path("bench.ini"), path("state.json")), 0u);
    const QString error = QString::fromStdString(ksim::lastError(bus));
    EXPECT_TRUE(error.contains(QLatin1String("[left]"))) << error.toStdString();
    ASSERT_TRUE(download(bus, 1, 0x20FF, 0xFF, 0xFF));
    bus.pump();
    ksim::saveState(bus);
    // Even after a change and saveState, the unfit entry is still byte-for-byte as before.
    EXPECT_EQ(stateEntry(path("state.json"), "left"), saved);
}

} // namespace
