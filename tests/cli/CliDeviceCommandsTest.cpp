// kestrel-cli's device commands against simulated transmitters: they run the pages' procedures,
// so what is checked here is what the command adds: its words, output and exit codes.
#include "CliTestSupport.h"

#include "BusSetup.h"
#include "SimBus.h"
#include "TransmitterNode.h"
#include "common/NumberFormat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <memory>
#include <optional>

namespace {

class CliDeviceCommands : public CliOwnBus {
protected:
    // Puts a simulated transmitter of the given kind on the bus, at node 1 unless told otherwise.
    std::shared_ptr<ksim::TransmitterNode> transmitter(const char* kind, int nodeId = 1) { return attach(kind, nodeId); }
    CliRun run(const QStringList& args)
    {
        // The same leading options as the other CLI fixtures, so runs are deterministic and the
        // texts are English.
        return runIn(QStringList{"--simulate", "--option", "Deterministic=1", "--timeout", "20", "--lang", "en"} + args);
    }
};

TEST_F(CliDeviceCommands, NewNodeIdAndBitrateTakeEffect)
{
    transmitter("K-6X");
    // node-id 9 prints the new node ID and the bitrate index, which is 3 when none is given. It
    // also shows the confirmation text from tr_id(141) on standard error and treats it as answered
    // with go-ahead.
    CliRun r = run({"node-id", "9"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "node ID 9, bitrate 3\n");
    EXPECT_TRUE(r.err.contains(tr_id(141))) << "the question is shown, answered with go ahead";
    // Exit 3 means nothing answered at that node: after the change the transmitter answers only at
    // node 9.
    EXPECT_EQ(run({"--node", "1", "identify"}).exit, 3);
    EXPECT_EQ(run({"--node", "9", "identify"}).exit, 0);

    r = run({"--node", "9", "node-bitrate", "4"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    // After node-bitrate 4, the node no longer answers at the bitrate used by default, only with
    // --bitrate 4.
    EXPECT_EQ(run({"--node", "9", "identify"}).exit, 3);
    EXPECT_EQ(run({"--node", "9", "--bitrate", "4", "identify"}).exit, 0);

    // Unchanged values: nothing written, nothing printed.
    r = run({"--node", "9", "--bitrate", "4", "node-id", "9"});
    // With node and bitrate already at 9 and 4, the command writes and prints nothing, yet still
    // exits 0.
    EXPECT_EQ(r.exit, 0);
    EXPECT_TRUE(r.out.isEmpty());
}

TEST_F(CliDeviceCommands, ZeroOffsetWrittenInTheGivenUnitIsReadBack)
{
    transmitter("5120");
    // −0.5 bar is stored. Read back in Pa it must be about −50000, since 1 bar is 100000 Pa,
    // within 1 Pa for rounding.
    CliRun r = run({"zero-offset", "-0.5", "--unit", "bar"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(tr_id(151)));
    r = run({"zero-offset", "--unit", "Pa"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QString value = r.out.section(' ', 0, 0);
    // The number is the first space-separated field. numberLocale parses it because the output
    // uses that locale's separators.
    EXPECT_NEAR(numberLocale().toDouble(value), -50000.0, 1.0) << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith(" Pa\n")) << r.out.toStdString();
}

// What the operator types is taken in the locale's separators or with a point, and what the
// document says is the value, not the shown text read again.
TEST_F(CliDeviceCommands, TypedOffsetsAndTheirDocumentInGermanAndC)
{
    transmitter("5120");
    struct Typed {
        const char* text;
        bool german;
        std::optional<double> written; // nullopt: refused with exit 2, nothing sent
    };
    // Under German, a comma or a lone point is the decimal mark, but text with grouping separators
    // such as "1.234,5" is refused. Under C, only the point is taken, so "-0,500" and "6,249" are
    // refused.
    const Typed cases[] = {{"-0,500", true, -0.5},      {"-0.25", true, -0.25},        {"1.234,5", true, std::nullopt},
                           {"1.000.000", true, std::nullopt}, {"-0,500", false, std::nullopt}, {"-0.75", false, -0.75},
                           {"6,249", false, std::nullopt}};
    // setDefault changes the locale for the whole process, so the previous default is kept here
    // and put back after the loop.
    const QLocale before;
    // Holds the last accepted value. A refused entry must leave the stored offset at the value
    // from before it, and the document read checks this.
    double stored = 0.0;
    for (const Typed& c : cases) {
        QLocale::setDefault(c.german ? QLocale(QLocale::German, QLocale::Germany) : QLocale::c());
        const std::string where = std::string(c.text) + (c.german ? " (German)" : " (C)");
        CliRun r = run({"zero-offset", c.text, "--unit", "bar"});
        if (!c.written) {
            EXPECT_EQ(r.exit, 2) << where;
            EXPECT_TRUE(r.err.contains(QStringLiteral("'%1' is not a number").arg(c.text))) << r.err.toStdString();
        } else {
            EXPECT_EQ(r.exit, 0) << where << r.err.toStdString();
            stored = *c.written;
        }
        r = run({"--json", "zero-offset", "--unit", "bar"});
        ASSERT_EQ(r.exit, 0) << where << r.err.toStdString();
        const QJsonObject document = QJsonDocument::fromJson(r.out.toUtf8()).object();
        // The document's value must equal the written number exactly. The plain output must be
        // that number formatted with the document's decimals, not a parse of the shown text.
        EXPECT_DOUBLE_EQ(document.value("value").toDouble(), stored) << where << r.out.toStdString();
        r = run({"zero-offset", "--unit", "bar"});
        EXPECT_EQ(r.out, fixedNumber(stored, document.value("decimals").toInt()) + " bar\n") << where;
    }
    QLocale::setDefault(before);
}

// A node that answered the search's probe is always listed; one whose identification failed
// carries its error in the list's run: standard error, its row of the document, exit 1.
TEST_F(CliDeviceCommands, SearchListsANodeWhoseIdentificationFailedWithItsError)
{
    transmitter("5120", 2);
    // Node 4 answers the search probe, but the injected abort on 0x6131 sub 1 makes its
    // identification fail. It must still be listed, with an empty field where a value is missing,
    // and the run must exit 1.
    transmitter("5120", 4)->injectAbort(0x6131, 1, 0x06020000);
    CliRun r = run({"search", "--from", "1", "--to", "5"});
    EXPECT_EQ(r.exit, 1);
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << r.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("2\t")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("4\tK5120\t\t")) << "listed, without a range it could not read";
    EXPECT_TRUE(r.err.startsWith("node 4: ")) << r.err.toStdString();

    r = run({"--json", "search", "--from", "1", "--to", "5"});
    EXPECT_EQ(r.exit, 1);
    const QJsonObject document = QJsonDocument::fromJson(r.out.toUtf8()).object();
    const QJsonArray rows = document.value("rows").toArray();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_FALSE(rows[0].toObject().contains("error"));
    EXPECT_EQ(rows[1].toObject().value("node").toInt(), 4);
    EXPECT_FALSE(rows[1].toObject().value("error").toString().isEmpty());
    // In the document only node 4's row carries an error, and the overall error name is
    // "incomplete".
    EXPECT_EQ(document.value("error").toObject().value("name").toString(), "incomplete");
}

TEST_F(CliDeviceCommands, LimitCountersReadAndReset)
{
    auto node = transmitter("K-6X");
    // Setting this byte to 7 makes "read over-pressure" print 7. The reset is then checked both in
    // the output and in the simulated memory.
    node->setMemoryByte(0x20FF, 20, 7);
    CliRun r = run({"limit-counter", "read", "over-pressure"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "7\n");
    r = run({"limit-counter", "reset", "over-pressure"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "0\n");
    EXPECT_EQ(node->memoryByte(0x20FF, 20), 0);

    // Each of these exits 2: a counter the type lacks, an unknown action, an unknown counter name
    // and a missing action.
    r = run({"limit-counter", "read", "under-pressure"});
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.err, "kestrel-cli: K-6* has no under-pressure counter\n");
    for (const QStringList& args : {QStringList{"limit-counter", "clear", "over-temp"},
                                    QStringList{"limit-counter", "read", "pressure"}, QStringList{"limit-counter"}}) {
        EXPECT_EQ(run(args).exit, 2) << args.join(' ').toStdString();
    }
}

} // namespace
