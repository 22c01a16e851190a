/*
 * Checks the reading of bus descriptions: an INI-like text with an optional [bus] section and one
 * section per node becomes a BusDescription with a bus bitrate index, a deterministic flag, the
 * section names and one TransmitterConfig per node. Accepted input is compared field by field,
 * while bad input must be refused with a message that starts with the file name and line and
 * quotes the key or value, and the BusDescription passed in must stay as it was. parseBitrate is
 * tested against its spellings on its own, loadBusDescription for a missing file, and demoBus for
 * the mix of nodes the demo relies on.
 */
#include "BusDescription.h"
#include "DemoBus.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <set>

namespace {

using ksim::BusDescription;

TEST(BusDescription, ParsesEveryKeyAndKeepsDefaults)
{
    // Covers the ways a value may be written: hex and decimal numbers, the bus bitrate as "125k"
    // and the node's as an index, a trailing "# bar" comment after blanks, and in [right] keys in
    // other cases and a kind spelled loosely.
    const QString text = QStringLiteral(R"(# bench
[bus]
bitrate = 125k
deterministic = yes

[left]
kind = K5120
node = 0x11
bitrate = 4
serial = 5120001
product = 0x00AB0001
version = 01.10
range_start = -1.5
range_end = 16     # bar
unit = psi
decimals = 2
source = Ramp
value = 7.25
period = 12.5
ostel = 1
turnaround_us = 4500
calibration_code = C0DE
configuration_code = CFG1
memory_code = MEM2
service_word = SV#3

[right]
Kind = n-a1 v1
NODE = 2
)");
    BusDescription d;
    QString error;
    // ASSERT because the lines below index into nodes.
    ASSERT_TRUE(ksim::parseBusDescription(text, d, error)) << error.toStdString();
    EXPECT_EQ(d.bitrateIndex, 4);
    EXPECT_TRUE(d.deterministic);
    ASSERT_EQ(d.nodes.size(), 2u);
    // Names keep the order of the sections in the text.
    EXPECT_EQ(d.names, (std::vector<std::string>{"left", "right"}));

    const ksim::TransmitterConfig& c = d.nodes[0];
    // Kinds are normalised: "K5120" becomes "5120", "n-a1 v1" becomes "NA1XV1", and "Ramp" becomes
    // "ramp".
    EXPECT_EQ(c.kind, "5120");
    EXPECT_EQ(c.nodeId, 17);
    EXPECT_EQ(c.bitrateIndex, 4);
    EXPECT_EQ(c.serialNumber, 5120001u);
    EXPECT_EQ(c.productCode, 0x00AB0001u);
    EXPECT_EQ(c.version, "01.10");
    EXPECT_DOUBLE_EQ(c.rangeStart, -1.5);
    EXPECT_DOUBLE_EQ(c.rangeEnd, 16.0);
    EXPECT_EQ(c.unit, "psi");
    EXPECT_EQ(c.decimals, 2);
    EXPECT_EQ(c.source, "ramp");
    EXPECT_DOUBLE_EQ(c.sourceValue, 7.25);
    EXPECT_DOUBLE_EQ(c.sourcePeriodSeconds, 12.5);
    EXPECT_TRUE(c.ostel);
    EXPECT_EQ(c.turnaroundMicros, 4500u);
    EXPECT_EQ(c.calibrationCode, "C0DE");
    EXPECT_EQ(c.configurationCode, "CFG1");
    EXPECT_EQ(c.memoryCode, "MEM2");
    EXPECT_EQ(c.serviceModeWord, "SV#3") << "a # without a blank before it is part of the value";

    // A default-constructed config gives the expected values for every key [right] leaves out.
    const ksim::TransmitterConfig defaults;
    const ksim::TransmitterConfig& r = d.nodes[1];
    EXPECT_EQ(r.kind, "NA1XV1");
    EXPECT_EQ(r.nodeId, 2);
    EXPECT_EQ(r.bitrateIndex, defaults.bitrateIndex);
    EXPECT_EQ(r.serialNumber, defaults.serialNumber);
    EXPECT_EQ(r.source, defaults.source);
    EXPECT_DOUBLE_EQ(r.rangeEnd, defaults.rangeEnd);
}

TEST(BusDescription, SameNodeIdAtAnotherBitrateIsAllowed)
{
    BusDescription d;
    QString error;
    // Node IDs need only be unique per bitrate: node 5 at the bus default and node 5 at 125k are
    // both accepted.
    EXPECT_TRUE(ksim::parseBusDescription(QStringLiteral("[a]\nkind=5120\nnode=5\n[b]\nkind=NA2X\nnode=5\nbitrate=125k\n"), d, error))
        << error.toStdString();
}

struct BadCase {
    const char* name;
    const char* text;
    std::vector<const char*> mentions; // every one must appear in the message
};

void PrintTo(const BadCase& c, std::ostream* os)
{
    *os << c.name;
}

class BadDescription : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadDescription, IsRefusedWithAMessageNamingLineAndKey)
{
    BusDescription d;
    d.bitrateIndex = 6; // must stay untouched
    QString error;
    // The fourth argument is the name the error message starts with.
    EXPECT_FALSE(ksim::parseBusDescription(QString::fromUtf8(GetParam().text), d, error, QStringLiteral("bench.ini")));
    // No node is kept even when earlier sections were valid, as in MissingKindInLastSection where
    // [a] is complete.
    EXPECT_TRUE(d.nodes.empty());
    EXPECT_EQ(d.bitrateIndex, 6);
    EXPECT_TRUE(error.startsWith(QLatin1String("bench.ini, line "))) << error.toStdString();
    for (const char* m : GetParam().mentions)
        EXPECT_TRUE(error.contains(QString::fromUtf8(m))) << "\"" << m << "\" missing in: " << error.toStdString();
}

// Faults of a whole section (missing key, empty range, duplicate node ID) point at the section's
// header line, not at a key; the duplicate check compares bitrate indexes, so "250k" and "3"
// clash; section names clash regardless of case, so [N1] repeats [n1].
INSTANTIATE_TEST_SUITE_P(
    Files, BadDescription,
    ::testing::Values(
        BadCase{"UnknownKey", "[n1]\nkind = 5120\nnode = 1\nrange_ende = 5\n", {"line 4", "\"range_ende\"", "unknown key"}},
        BadCase{"UnknownBusKey", "[bus]\nspeed = 250k\n", {"line 2", "\"speed\""}},
        BadCase{"BadNumber", "[n1]\nkind = 5120\nnode = 1\nrange_end = 1O\n", {"line 4", "\"range_end\"", "\"1O\""}},
        BadCase{"NodeIdNotANumber", "[n1]\nkind = 5120\nnode = one\n", {"line 3", "\"node\""}},
        BadCase{"NodeIdZero", "[n1]\nkind = 5120\nnode = 0\n", {"line 3", "1..127"}},
        BadCase{"NodeId128", "[n1]\nkind = 5120\nnode = 128\n", {"line 3", "1..127"}},
        BadCase{"UnknownKind", "[n1]\nkind = K9999\nnode = 1\n", {"line 2", "\"kind\"", "K9999"}},
        BadCase{"DuplicateNodeId", "[a]\nkind = 5120\nnode = 3\n\n[b]\nkind = NA1X\nnode = 3\n", {"line 5", "[b]", "node ID 3", "[a] (line 1)"}},
        BadCase{"DuplicateNodeIdSameBitrateSpelledOtherwise", "[a]\nkind=5120\nnode=3\nbitrate=250k\n[b]\nkind=NA1X\nnode=3\nbitrate=3\n", {"line 5", "node ID 3"}},
        BadCase{"MissingNode", "[n1]\nkind = 5120\n", {"line 1", "[n1]", "\"node\""}},
        BadCase{"MissingKindInLastSection", "[a]\nkind=5120\nnode=1\n[b]\nnode=2\n", {"line 4", "[b]", "\"kind\""}},
        BadCase{"KeyBeforeSection", "kind = 5120\n[n1]\n", {"line 1", "\"kind\"", "before the first section"}},
        BadCase{"EmptyRange", "[n1]\nkind=5120\nnode=1\nrange_start=10\nrange_end=10\n", {"line 1", "range_end"}},
        BadCase{"BadBitrate", "[n1]\nkind=5120\nnode=1\nbitrate=300k\n", {"line 4", "\"bitrate\"", "300k"}},
        BadCase{"BadVersion", "[n1]\nkind=5120\nnode=1\nversion=2.0\n", {"line 4", "\"version\""}},
        BadCase{"BadUnit", "[n1]\nkind=5120\nnode=1\nunit=mbar\n", {"line 4", "\"unit\"", "mbar"}},
        BadCase{"BadSource", "[n1]\nkind=5120\nnode=1\nsource=sine\n", {"line 4", "\"source\""}},
        BadCase{"ZeroPeriod", "[n1]\nkind=5120\nnode=1\nperiod=0\n", {"line 4", "\"period\""}},
        BadCase{"ShortAccessCode", "[n1]\nkind=5120\nnode=1\ncalibration_code=KCA\n", {"line 4", "\"calibration_code\""}},
        BadCase{"DuplicateKey", "[n1]\nkind=5120\nnode=1\nnode=2\n", {"line 4", "\"node\"", "twice"}},
        BadCase{"DuplicateSection", "[n1]\nkind=5120\nnode=1\n[N1]\n", {"line 4", "twice"}},
        BadCase{"NoEqualsSign", "[n1]\nkind 5120\n", {"line 2", "kind 5120"}},
        BadCase{"UnclosedSection", "[n1\n", {"line 1"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BusDescription, HugeBadValueIsQuotedShort)
{
    // Three mebibytes of '7's, placed in turn as a node value, as a line without '=', and as a key
    // name.
    const QString huge(3 * 1024 * 1024, QLatin1Char('7'));
    for (const QString& text : {QStringLiteral("[n1]\nkind=5120\nnode=") + huge + QLatin1Char('\n'),
                                QStringLiteral("[n1]\nkind ") + huge + QLatin1Char('\n'),
                                QStringLiteral("[n1]\n") + huge + QStringLiteral(" = 1\n")}) {
        BusDescription d;
        QString error;
        EXPECT_FALSE(ksim::parseBusDescription(text, d, error, QStringLiteral("bench.ini")));
        EXPECT_TRUE(error.startsWith(QLatin1String("bench.ini, line "))) << error.left(200).toStdString();
        EXPECT_TRUE(error.contains(QLatin1String("777"))) << "the start of the value still shows";
        // The message stays under 200 characters yet still starts with the quoted value.
        EXPECT_LT(error.size(), 200) << error.left(200).toStdString();
    }
}

TEST(BusDescription, BitrateSpellings)
{
    // An index 0..7, kbit/s with k or K and an optional unit, plain bit/s, or "1M" are accepted;
    // "8", unlisted rates, empty text, words and negative numbers give -1.
    const std::pair<const char*, int> cases[] = {
        {"0", 0},  {"7", 7},     {"1M", 0},      {"800k", 1},   {"250k", 3},  {"250K", 3}, {"125000", 4},
        {"250 kbit/s", 3}, {"20k", 7}, {"8", -1}, {"300k", -1}, {"", -1}, {"fast", -1}, {"-1", -1},
    };
    for (const auto& [text, index] : cases)
        EXPECT_EQ(ksim::parseBitrate(QString::fromUtf8(text)), index) << "\"" << text << "\"";
}

TEST(BusDescription, UnreadableFileNamesThePath)
{
    QTemporaryDir dir;
    // The temporary directory starts empty, so this file does not exist.
    const QString path = dir.filePath(QStringLiteral("missing.ini"));
    BusDescription d;
    QString error;
    EXPECT_FALSE(ksim::loadBusDescription(path, d, error));
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
}

TEST(DemoBus, HasTheKindsTheDemoNeeds)
{
    const BusDescription demo = ksim::demoBus(); // throws if the built-in text does not parse
    std::set<std::string> kindsAtDemoBitrate;
    bool foreign = false, otherBitrate = false;
    // Foreign nodes are counted apart from the kinds, so at least five distinct transmitter kinds
    // must sit at the bus bitrate, with at least one foreign node and at least one node at another
    // bitrate.
    for (const ksim::TransmitterConfig& c : demo.nodes) {
        if (c.kind == "foreign")
            foreign = true;
        else if (c.bitrateIndex == demo.bitrateIndex)
            kindsAtDemoBitrate.insert(c.kind);
        if (c.bitrateIndex != demo.bitrateIndex)
            otherBitrate = true;
    }
    EXPECT_EQ(demo.bitrateIndex, 3) << "the program opens at 250 kbit/s by default";
    EXPECT_GE(kindsAtDemoBitrate.size(), 5u);
    EXPECT_TRUE(foreign);
    EXPECT_TRUE(otherBitrate);

    // Node 1 must exist at the bus bitrate, since node IDs may repeat at other bitrates.
    const auto node1 = std::find_if(demo.nodes.begin(), demo.nodes.end(), [&](const auto& c) {
        return c.nodeId == 1 && c.bitrateIndex == demo.bitrateIndex;
    });
    ASSERT_NE(node1, demo.nodes.end());
    EXPECT_NE(node1->kind, "foreign");
    EXPECT_EQ(node1->source, "wave") << "node 1's pressure must move";
}

} // namespace
