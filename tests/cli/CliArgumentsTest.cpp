// Command-line parsing and bad input, in-process: one line on standard error, the right exit code.
#include "CliTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// One row of the table below: the arguments handed to runIn, the exit code expected, and a piece
// of text that the single line on standard error must contain. The lambda at the end of the
// instantiation turns label into the generated test name.
struct BadInput {
    const char* label;
    QStringList args;
    int exit;
    const char* mentions; // part of the one-line message
};

// The fixture gets its setup from CliDataDir and one BadInput per generated test through GetParam.
class CliBadInputTest : public CliDataDir, public ::testing::WithParamInterface<BadInput> {};

TEST_P(CliBadInputTest, OneLineAndExitCode)
{
    const BadInput& c = GetParam();
    const CliRun r = runIn(c.args);
    EXPECT_EQ(r.exit, c.exit);
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    // Counting newline characters pins the message to exactly one line. An empty standard error
    // gives 0 and a second line gives 2, and both fail.
    EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String(c.mentions))) << r.err.toStdString();
}

const QString sim = QStringLiteral("--simulate");

// Exit 2 marks arguments that the parser refuses. Exit 4 comes up for hardware types 1 and 300 and
// for drivers that cannot be loaded: there the arguments parse, but the adapter cannot be set up.
// Most rows put --simulate first, so that only the one wrong argument is at fault.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliBadInputTest,
    ::testing::Values(
        BadInput{"NoCommand", {}, 2, "no command"},
        BadInput{"UnknownCommand", {sim, "frob"}, 2, "unknown command 'frob'"},
        BadInput{"UnknownOption", {"--verbose", "identify"}, 2, "unknown option '--verbose'"},
        BadInput{"NodeTooHigh", {sim, "--node", "200", "identify"}, 2, "--node"},
        BadInput{"NodeNotANumber", {sim, "--node", "five", "identify"}, 2, "--node"},
        BadInput{"NodeMissingValue", {"identify", "--node"}, 2, "--node needs a value"},
        BadInput{"BitrateIndex8", {sim, "--bitrate", "8", "identify"}, 2, "--bitrate"},
        BadInput{"HardwareType1", {sim, "--hardware", "1", "identify"}, 4, "Unknown HW-Type!"},
        BadInput{"HardwareType300", {sim, "--hardware", "300", "identify"}, 4, "Unknown HW-Type!"},
        BadInput{"HardwareNotANumber", {sim, "--hardware", "usb", "identify"}, 2, "--hardware"},
        BadInput{"Language", {sim, "--lang", "fr", "identify"}, 2, "--lang"},
        BadInput{"OptionWithoutKey", {sim, "--option", "=1", "identify"}, 2, "KEY=VALUE"},
        BadInput{"SimulateAndDriver", {sim, "--driver", "x.so", "identify"}, 2, "exclude"},
        BadInput{"UnknownType", {sim, "--type", "K7", "identify"}, 2, "K7"},
        BadInput{"OptionOfOtherCommand", {sim, "--unit", "bar", "identify"}, 2, "--unit"},
        BadInput{"FromAboveTo", {sim, "--from", "10", "--to", "5", "search"}, 2, "--from"},
        BadInput{"SizeFive", {sim, "sdo-write", "1000", "0", "1", "--size", "5"}, 2, "--size"},
        BadInput{"IndexNotHex", {sim, "sdo-read", "12G4", "0"}, 2, "12G4"},
        BadInput{"IndexTooLarge", {sim, "sdo-read", "10000", "0"}, 2, "10000"},
        BadInput{"SubTooLarge", {sim, "sdo-read", "1000", "100"}, 2, "100"},
        BadInput{"MissingSub", {sim, "sdo-read", "1000"}, 2, "usage: sdo-read"},
        BadInput{"NegativeValue", {sim, "sdo-write", "1000", "0", "-1"}, 2, "-1"},
        BadInput{"NmtWord", {sim, "nmt", "jump"}, 2, "jump"},
        BadInput{"MemoryArea4", {sim, "mem-read", "4", "0"}, 2, "AREA"},
        BadInput{"MemoryCountPastEnd", {sim, "mem-read", "2", "250", "7"}, 2, "COUNT"},
        BadInput{"MemoryByte256", {sim, "mem-write", "2", "0", "256"}, 2, "BYTE"},
        BadInput{"PressureUnit", {sim, "pressure", "--unit", "furlong"}, 2, "furlong"},
        BadInput{"IntervalWithoutRepeat", {sim, "pressure", "--interval", "10"}, 2, "--repeat"},
        // One name, two meanings: the command's own list decides.
        BadInput{"FlashStartTakesNoValue", {sim, "flash", "x.hex", "--start=1"}, 2, "--start takes no value"},
        BadInput{"LssAssignStartNeedsAValue", {sim, "lss", "assign", "--start"}, 2, "--start needs a value"},
        BadInput{"DriverPathMissing", {"--driver", "/nonexistent/libnothing.so", "identify"}, 4, "/nonexistent"},
        BadInput{"DriverNameUnknown", {"--driver", "libkestrel_nothing.so", "identify"}, 4,
                 "libkestrel_nothing.so"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(CliDataDir, HelpNamesEveryCommandAndTheExitCodes)
{
    // Each word in the list must appear somewhere in the --help output. That output goes to
    // standard output with exit 0 and nothing on standard error.
    const CliRun r = runIn({"--help"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_TRUE(r.err.isEmpty());
    for (const char* word : {"identify", "pressure", "sdo-read", "sdo-write", "nmt", "mem-read", "mem-write", "search",
                             "store", "restore", "send-frame", "lss", "service-mode", "customer-test", "status", "record",
                             "--float", "--driver", "--simulate", "--option", "--hardware", "--bitrate",
                             "--node", "--timeout", "--type", "--lang", "Exit status"})
        EXPECT_TRUE(r.out.contains(QLatin1String(word))) << word;
}

// With --json standard output stays one document, the usage text in it.
TEST_F(CliDataDir, JsonHelpIsADocument)
{
    const CliRun r = runIn({"--json", "--help"});
    EXPECT_EQ(r.exit, 0);
    // fromJson yields an empty object unless standard output is a single JSON object, so the later
    // checks fail on any extra text. Reading exit_code with a default of -1 keeps a missing key
    // from passing as 0.
    const QJsonObject doc = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(doc["exit_code"].toInt(-1), 0);
    // The help member must match the plain --help output character for character, which takes a
    // second in-process run.
    EXPECT_EQ(doc["help"].toString(), runIn({"--help"}).out);
}

// Expected texts for one 32-bit value, one per line of the five-line view.
struct ViewCase {
    quint32 value;
    const char* hex;
    const char* uint32;
    const char* int32;
    const char* dbl;
    const char* visible;
};

class ValueViewTest : public ::testing::TestWithParam<ViewCase> {};

TEST_P(ValueViewTest, FiveLines)
{
    const ViewCase& c = GetParam();
    // The list compares whole strings, labels included. Any change to a label or its padding, such
    // as the space in "INT32 : ", fails every case.
    const QStringList expected{QStringLiteral("HEX:    ") + c.hex, QStringLiteral("UINT32: ") + c.uint32,
                               QStringLiteral("INT32 : ") + c.int32, QStringLiteral("DOUBLE: ") + c.dbl,
                               QStringLiteral("VisibleString: ") + QString::fromLatin1(c.visible)};
    EXPECT_EQ(valueViews(c.value), expected);
}

// Worked readings. 0x34333231 read from its lowest byte up is '1','2','3','4', hence "1234".
// 0x3F800000 as an IEEE-754 single is 1, and its lowest byte is zero, so the text is empty.
// 0xFF7FFFFF as a signed 32-bit value is 4286578687 − 4294967296 = −8388609.
INSTANTIATE_TEST_SUITE_P(Values, ValueViewTest,
                         ::testing::Values(ViewCase{0x34333231, "34333231", "875770417", "875770417",
                                                    "1.66889336128406e-07", "1234"},
                                           // The text ends at the first zero byte, as in the memo.
                                           ViewCase{0x3F800000, "3F800000", "1065353216", "1065353216", "1", ""},
                                           ViewCase{0x40490FDB, "40490FDB", "1078530011", "1078530011",
                                                    "3.14159274101257", "\xDB\x0FI@"},
                                           ViewCase{0xFF7FFFFF, "FF7FFFFF", "4286578687", "-8388609", "-3.40282346638529e+38",
                                                    "\xFF\xFF\x7F\xFF"},
                                           ViewCase{0x00000047, "00000047", "71", "71", "9.9492190967062e-44", "G"}));

} // namespace
