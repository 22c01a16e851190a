// kestrel-cli's device commands against simulated transmitters: they run the pages' procedures,
// so what is checked here is what the command adds: its words, output and exit codes.
#include "CliTestSupport.h"

#include "BusSetup.h"
#include "SimBus.h"
#include "TransmitterNode.h"
#include "common/NumberFormat.h"

#include <memory>

namespace {

class CliDeviceCommands : public CliOwnBus {
protected:
    std::shared_ptr<ksim::TransmitterNode> transmitter(const char* kind, int nodeId = 1) { return attach(kind, nodeId); }
    CliRun run(const QStringList& args)
    {
        return runIn(QStringList{"--simulate", "--option", "Deterministic=1", "--timeout", "20", "--lang", "en"} + args);
    }
};

TEST_F(CliDeviceCommands, NewNodeIdAndBitrateTakeEffect)
{
    transmitter("K-6X");
    CliRun r = run({"node-id", "9"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "node ID 9, bitrate 3\n");
    EXPECT_TRUE(r.err.contains(tr_id(141))) << "the question is shown, answered with go ahead";
    EXPECT_EQ(run({"--node", "1", "identify"}).exit, 3);
    EXPECT_EQ(run({"--node", "9", "identify"}).exit, 0);

    r = run({"--node", "9", "node-bitrate", "4"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(run({"--node", "9", "identify"}).exit, 3);
    EXPECT_EQ(run({"--node", "9", "--bitrate", "4", "identify"}).exit, 0);

    // Unchanged values: nothing written, nothing printed.
    r = run({"--node", "9", "--bitrate", "4", "node-id", "9"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_TRUE(r.out.isEmpty());
}

TEST_F(CliDeviceCommands, ZeroOffsetWrittenInTheGivenUnitIsReadBack)
{
    transmitter("5120");
    CliRun r = run({"zero-offset", "-0.5", "--unit", "bar"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(tr_id(151)));
    r = run({"zero-offset", "--unit", "Pa"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QString value = r.out.section(' ', 0, 0);
    EXPECT_NEAR(numberLocale().toDouble(value), -50000.0, 1.0) << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith(" Pa\n")) << r.out.toStdString();
}

TEST_F(CliDeviceCommands, LimitCountersReadAndReset)
{
    auto node = transmitter("K-6X");
    node->setMemoryByte(0x20FF, 20, 7);
    CliRun r = run({"limit-counter", "read", "over-pressure"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "7\n");
    r = run({"limit-counter", "reset", "over-pressure"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "0\n");
    EXPECT_EQ(node->memoryByte(0x20FF, 20), 0);

    r = run({"limit-counter", "read", "under-pressure"});
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.err, "kestrel-cli: K-6* has no under-pressure counter\n");
    for (const QStringList& args : {QStringList{"limit-counter", "clear", "over-temp"},
                                    QStringList{"limit-counter", "read", "pressure"}, QStringList{"limit-counter"}}) {
        EXPECT_EQ(run(args).exit, 2) << args.join(' ').toStdString();
    }
}

} // namespace
