/*
 * Tests tCANopenPEAK's static tables and channel operations, the operations against BusFixture's
 * simulated bus. Covered are the bit timing word per bitrate index and its fallback, hardware
 * names checked against the types DriverBinding accepts, constructor defaults, the frame each NMT
 * command sends, and passing driver statuses through. The abort and status texts are checked in
 * both languages. The text tests use TextTest, which records the singleton's LanguageIndex when
 * the fixture is built and restores it in TearDown.
 */
#include "BusFixture.h"
#include "app/CaptionTexts.h"

#include <QSet>

namespace {

// Indices 0 to 7 each have their own word, and every index from 8 to 255 gives the same word as
// index 3.
TEST(BitTimingWord, EveryIndexAndTheFallback)
{
    const quint16 words[8] = {0x0014, 0x0016, 0x001C, 0x011C, 0x031C, 0x432F, 0x472F, 0x532F};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(tCANopenPEAK::BitTimingWord(quint8(i)), words[i]) << "index " << i;
    for (int i = 8; i < 256; ++i)
        ASSERT_EQ(tCANopenPEAK::BitTimingWord(quint8(i)), 0x011C) << "index " << i;
}

TEST(HardwareTable, NamesAndAcceptedTypes)
{
    const struct {
        quint8 type;
        // A nullptr row expects HardwareName to give a null QString and isKnownHardwareType to
        // give false. The name of type 0 keeps its trailing blank.
        const char* name; // nullptr: not accepted
    } rows[] = {
        {0, "PCAN-USB "}, {1, nullptr}, {2, "PCAN-DONGLE"}, {3, "PCAN-DONGLE-EPP"}, {4, nullptr},
        {5, "PCAN-DONGLE-SJA"}, {6, "PCAN-DONGLE-SJA-EPP"}, {7, nullptr}, {255, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.type));
        EXPECT_EQ(tCANopenPEAK::HardwareName(row.type), row.name ? QString::fromLatin1(row.name) : QString());
        EXPECT_EQ(DriverBinding::isKnownHardwareType(row.type), row.name != nullptr);
    }
}

TEST(Channel, CreateDefaults)
{
    tCANopenPEAK channel;
    EXPECT_EQ(channel.NodeID, 0);
    EXPECT_EQ(channel.BitrateIndex, 0);
    EXPECT_EQ(channel.SDOTimeout, 150);
}

class NmtTest : public BusFixture {};

// The rows pair a pointer to a member NMT function with the command byte it must send.
TEST_F(NmtTest, EachCommandSendsOneFrameToTheNode)
{
    const struct {
        quint32 (tCANopenPEAK::*send)();
        quint8 command;
    } rows[] = {
        {&tCANopenPEAK::NMTStartNode, 0x01},           {&tCANopenPEAK::NMTStopNode, 0x02},
        {&tCANopenPEAK::NMTEnterPreOperational, 0x80}, {&tCANopenPEAK::NMTResetNode, 0x81},
        {&tCANopenPEAK::NMTResetCommunication, 0x82},
    };
    channel.NodeID = 0x7F;
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.command));
        // The log is cleared before each call, so it holds only this command's frame.
        bus().clearLog();
        // Each command must produce exactly one host frame: identifier 0, length 2, the command in
        // byte 0 and the node id 0x7F in byte 1.
        EXPECT_EQ((channel.*row.send)(), 0u);
        const auto log = bus().log();
        ASSERT_EQ(log.size(), 1u);
        const ksim::CanFrame& f = log[0].frame;
        EXPECT_TRUE(log[0].fromHost);
        EXPECT_EQ(f.id, 0x000u);
        EXPECT_EQ(f.type, 0);
        EXPECT_EQ(f.len, 2);
        EXPECT_EQ(f.data[0], row.command);
        EXPECT_EQ(f.data[1], 0x7F);
    }
}

TEST_F(NmtTest, DriverStatusIsPassedOn)
{
    // While the bus is off, NMTResetNode returns the driver status 0x0010 instead of 0, and
    // GetCANStatus reports the same value.
    bus().setBusOff(true);
    EXPECT_EQ(channel.NMTResetNode(), 0x0010u);
    EXPECT_EQ(channel.GetCANStatus(), 0x0010u);
    bus().setBusOff(false);
    EXPECT_EQ(channel.CloseCAN(), 0u);
    EXPECT_EQ(channel.NMTStartNode(), 0x1400u); // the simulator's answer on a closed bus
    // The closed bus refuses the frame, so it never reaches the log.
    EXPECT_TRUE(bus().log().empty());
}

class TextTest : public ::testing::Test {
protected:
    void TearDown() override { TResourceHandler::instance().LanguageIndex = saved; }
    static void setLanguage(int index) { TResourceHandler::instance().LanguageIndex = index; }
    // This member is initialised when the fixture is constructed, before any setLanguage call in
    // the test body, so it holds the language in force before the test.
    int saved = TResourceHandler::instance().LanguageIndex;
};

// Abort codes that must each map to their own table text.
const quint32 kAbortCodes[] = {
    0x05040001, 0x06010001, 0x06010002, 0x06020000, 0x06040041, 0x06060000, 0x06090011, 0x06090030,
    0x08000000, 0x08000020, 0x05030000, 0x05040000, 0x05040002, 0x05040003, 0x05040004, 0x05040005,
    0x06010000, 0x06040042, 0x06040043, 0x06040047, 0x06070010, 0x06070012, 0x06070013, 0x06090031,
    0x06090032, 0x06090036, 0x060A0023, 0x08000021, 0x08000022, 0x08000023, 0x08000024,
};
// Status values that must each have a text of their own, from 0 up to 0x8000.
const quint32 kStatusCodes[] = {
    0x0000, 0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040, 0x0080, 0x0100,
    0x0200, 0x0400, 0x0800, 0x1400, 0x1800, 0x1C00, 0x2000, 0x4000, 0x8000,
};

TEST_F(TextTest, UnknownAbortCodeIsNoError)
{
    for (int language : {0, 1}) {
        setLanguage(language);
        // The list includes 0, all ones and a known code shifted left by one. All of them fall
        // back to "NO_ERROR" in both languages, not to an empty string.
        for (quint32 code : {0x00000000u, 0x06020001u, 0x08000025u, 0xFFFFFFFFu, 0x05040001u << 1})
            EXPECT_EQ(tCANopenPEAK::SDOAbortText(code), "NO_ERROR") << std::hex << code;
    }
}

TEST_F(TextTest, KnownAbortCodesTakeTheirTableText)
{
    setLanguage(1);
    // The text is taken from the table by id: 0x06020000 gives the same text as id 404, and
    // 0x08000024 the same as id 471.
    EXPECT_EQ(tCANopenPEAK::SDOAbortText(0x06020000), tr_id(404));
    EXPECT_EQ(tCANopenPEAK::SDOAbortText(0x08000024), tr_id(471));
    EXPECT_EQ(tCANopenPEAK::SDOAbortText(0x06020000), "OBJECT_DOES_NOT_EXIST");
    EXPECT_EQ(tCANopenPEAK::SDOAbortText(0x05040001), "COMMAND_SPECIFIER_NOT VALID");
    for (int language : {0, 1}) {
        setLanguage(language);
        QSet<QString> seen;
        for (quint32 code : kAbortCodes) {
            const QString text = tCANopenPEAK::SDOAbortText(code);
            // Within one language, each listed code needs a real text that no other listed code
            // shares.
            EXPECT_FALSE(text.isEmpty() || text == "NO_ERROR") << std::hex << code;
            EXPECT_FALSE(seen.contains(text)) << std::hex << code << " shares its text";
            seen.insert(text);
        }
    }
}

TEST_F(TextTest, StatusTextsByExactValue)
{
    for (int language : {0, 1}) {
        setLanguage(language);
        // Combinations of condition bits have no text of their own.
        for (quint32 status : {0x0024u, 0x0030u, 0x0011u, 0x0003u, 0x10000u, 0xFFFFFFFFu})
            EXPECT_EQ(tCANopenPEAK::CANStatusText(status), QString()) << std::hex << status;
    }
    setLanguage(1);
    EXPECT_EQ(tCANopenPEAK::CANStatusText(0x0010), tr_id(425));
    EXPECT_EQ(tCANopenPEAK::CANStatusText(0), "No error");
    EXPECT_EQ(tCANopenPEAK::CANStatusText(0x1C00), "Illegal client handle");
    setLanguage(0);
    EXPECT_EQ(tCANopenPEAK::CANStatusText(0), "Kein Fehler");
    for (int language : {0, 1}) {
        setLanguage(language);
        QSet<QString> seen;
        for (quint32 status : kStatusCodes) {
            const QString text = tCANopenPEAK::CANStatusText(status);
            EXPECT_FALSE(text.isEmpty()) << std::hex << status;
            EXPECT_FALSE(seen.contains(text)) << std::hex << status << " shares its text";
            seen.insert(text);
        }
    }
}

} // namespace
