/*
 * Tests BuildEepromListing, which reads all 256 bytes of an N-A2 transmitter and renders them as
 * text lines for factory and user settings. The fixture connects a simulated node with id 3.
 * expectedListing rebuilds the 76 expected lines independently from a byte image, and
 * expectSameLines compares them line by line. Failed bytes add a failure line each before the
 * listing and are listed as zero. Other DMU types throw before any frame is sent.
 */
#include "BusFixture.h"
#include "ScriptedPrompt.h"
#include "TransmitterNode.h"

#include "app/CaptionTexts.h"
#include "common/KestrelError.h"
#include "tools/EepromListing.h"
#include "transmitter/CANopenDMU.h"

#include <memory>

namespace {

class EepromListingTest : public BusFixture {
protected:
    void SetUp() override
    {
        BusFixture::SetUp();
        // SDO time-outs are kept short so the silent-node test finishes quickly.
        dmu.SDOTimeout = 5;
    }
    // Unlike the editor fixture, this connect does not clear the bus log.
    std::shared_ptr<ksim::TransmitterNode> connect(const char* kind)
    {
        ksim::TransmitterConfig config;
        config.kind = kind;
        config.nodeId = 3;
        config.serialNumber = 1200003;
        auto node = std::make_shared<ksim::TransmitterNode>(config);
        bus().attach(node);
        quint32 status = 0;
        EXPECT_TRUE(dmu.ConnectNode(3, status, nullptr));
        return node;
    }

    tCANopenDMU dmu;
    // Records the progress calls the listing makes, counted in processCount.
    ScriptedPrompt prompt;
};

// The listing written out field by field from an image, with printf formats.
QStringList expectedListing(const std::array<quint8, 256>& b)
{
    // x2 gives two hex digits, u16 reads little-endian from a and a+1, and i32 reads four bytes
    // little-endian as signed. four prints four bytes in memory order, chars takes up to four
    // characters and stops at a zero byte, and d prints decimal.
    auto x2 = [&](int a) { return QString::asprintf("%02X", b[a]); };
    auto u16 = [&](int a) { return b[a] | b[a + 1] << 8; };
    // Each byte is widened to quint32 before shifting so the top byte cannot overflow an int. The
    // cast to qint32 makes a set top bit read as negative.
    auto i32 = [&](int a) { return qint32(quint32(b[a]) | quint32(b[a + 1]) << 8 | quint32(b[a + 2]) << 16 | quint32(b[a + 3]) << 24); };
    auto four = [&](int a) { return x2(a) + x2(a + 1) + x2(a + 2) + x2(a + 3); };
    auto chars = [&](int a) {
        QString s;
        for (int i = a; i < a + 4 && b[i] != 0; ++i)
            s += QChar(b[i]);
        return s;
    };
    auto d = [&](int a) { return QString::number(b[a]); };
    return {
        "Werkseinstellungen", "------------------", "",
        QString::fromUtf8("Gerätevariante\t\t") + x2(1),
        "Manufacturer Device Name\t" + chars(3),
        "Manufacturer HW Version\t" + chars(7),
        QString::asprintf("Guard Time\t\t%d", u16(11)),
        "Life Time Factor\t\t" + d(13),
        QString::asprintf("Producer Heartbeat Time\t%d", u16(14)),
        QString::asprintf("Vendor-ID\t\t%d", i32(16)),
        QString::asprintf("Product Code\t\t%d", i32(20)),
        QString::asprintf("Serial Number\t\t%d", i32(24)),
        QString::asprintf("COB-ID PDO\t\t%04X", u16(28)),
        "Transmission Type\t\t" + x2(30),
        QString::asprintf("Event Timer\t\t%d", u16(31)),
        "1st mapped Obj.\t\t" + x2(36) + x2(35) + x2(34) + x2(33),
        "2nd mapped Obj.",
        "Filter Konstante\t\t" + d(41), "Einheit\t\t" + x2(42), "Druckkennung\t\t" + d(43), "Messrate\t\t" + d(44),
        "Auto-Op\t\t" + d(45), "Decimal Digits\t\t" + d(46), "Temperaturkorr\t\t" + d(47), "TKN\t", "TKS\t",
        "Kub/Quadr\t\t" + d(64), "KA\t\t\t" + four(65), "KB\t\t\t" + four(69), "KC\t\t\t" + four(73),
        "KD\t\t\t" + four(77), "AI Span Start 1\t\t" + four(81), "AI Span End 1\t\t" + four(85),
        "AI Span Start 2\t", "AI Span End 2\t",
        "Production TT\t\t" + d(97), "Production MM\t\t" + d(98), "Production JJ\t\t" + d(99),
        "Calibration TT\t\t" + d(100), "Calibration MM\t\t" + d(101), "Calibration JJ\t\t" + d(102),
        "CS 60-6F\t\t\t" + x2(121), "CS 50-5F\t\t\t" + x2(122), "CS 40-4F\t\t\t" + x2(123), "CS 30-3F\t\t\t" + x2(124),
        "CS 20-2F\t\t\t" + x2(125), "CS 10-1F\t\t\t" + x2(126), "CS 00-0F\t\t\t" + x2(127),
        "", "", "Usereinstellungen", "------------------", "",
        "Node-ID\t\t\t" + d(129), "Bitrate\t\t\t" + d(130),
        QString::asprintf("Guard Time\t\t%d", u16(131)),
        "Life Time Factor\t\t" + d(133),
        QString::asprintf("Producer Heartbeat Time\t%d", u16(134)),
        QString::asprintf("COB-ID PDO\t\t%04X", u16(136)),
        "Transmission Type\t\t" + d(138),
        QString::asprintf("Event Timer\t\t%d", u16(139)),
        "1st mapped Obj.\t\t" + x2(144) + x2(143) + x2(142) + x2(141),
        "2nd mapped Obj.",
        "User Device Name\t\t" + four(149),
        "EMCY min\t\t" + x2(153) + x2(154), "EMCY max\t\t" + x2(155) + x2(156),
        "Filter Konstante\t\t" + d(157), "Einheit\t\t\t" + x2(158), "Nr. of mapped Obj.\t\t" + d(159),
        "Decimal Digits\t\t" + d(160), "Messrate\t\t\t" + d(161), "Auto-Op\t\t\t" + d(162),
        QString::asprintf("COB-ID SYNC\t\t%02X", u16(163)),
        "AI Inp Scaling 1 PV1\t" + four(187), "AI Inp Scaling 2 PV1\t" + four(191), "AI Inp Offset\t\t" + four(195),
    };
}

void expectSameLines(const QStringList& actual, const QStringList& expected)
{
    // ASSERT on size first so the loop cannot index past either list. Failures name 1-based lines.
    ASSERT_EQ(actual.size(), expected.size());
    for (int i = 0; i < actual.size(); ++i)
        EXPECT_EQ(actual[i], expected[i]) << "line " << i + 1;
}

TEST_F(EepromListingTest, NA2ListingMatchesItsMemoryImageLineByLine)
{
    auto node = connect("NA2X");
    node->setMemoryByte(0x20FF, 28, 0x81);
    node->setMemoryByte(0x20FF, 29, 0x01);
    node->setMemoryByte(0x20FF, 24, 0xFF); // a serial number with the top bit set reads negative
    node->setMemoryByte(0x20FF, 27, 0xFF);
    // Copies the node's memory so the expected listing is built from the same bytes the read will
    // see.
    std::array<quint8, 256> image{};
    for (int s = 0; s < 256; ++s)
        image[size_t(s)] = *node->memoryByte(0x20FF, quint8(s));

    const QStringList lines = BuildEepromListing(dmu, &prompt);
    // Index 12 is the factory COB-ID line and index 11 the serial number, counting the heading,
    // rule and blank line first.
    EXPECT_EQ(lines.size(), 76);
    expectSameLines(lines, expectedListing(image));
    EXPECT_EQ(lines[12], QStringLiteral("COB-ID PDO\t\t0181"));
    EXPECT_TRUE(lines[11].startsWith(QStringLiteral("Serial Number\t\t-")));
    EXPECT_EQ(lines[4], QStringLiteral("Manufacturer Device Name\tNA2X"));
    // One progress step per byte read.
    EXPECT_EQ(prompt.processCount, 256);
}

TEST_F(EepromListingTest, SilentNodeGives256FailureLinesThenTheListingOfZeros)
{
    auto node = connect("5120");
    node->setUnplugged(true);
    const QStringList lines = BuildEepromListing(dmu, nullptr);
    ASSERT_EQ(lines.size(), 256 + 76);
    // Each time-out line is caption text 171, then the node id 3, then the address in decimal.
    const QString timeout = tr_id(171) + QStringLiteral(" 3 !an Adr. ");
    for (int s = 0; s < 256; ++s)
        EXPECT_EQ(lines[s], timeout + QString::number(s));
    // After the failure lines comes the listing of an all-zero image.
    expectSameLines(lines.mid(256), expectedListing({}));
}

TEST_F(EepromListingTest, AbortedByteIsNamedAndCountsAsZero)
{
    auto node = connect("NA2X");
    node->setMemoryByte(0x20FF, 13, 5);
    // The node holds 5 at subindex 13, but the read aborts there.
    node->injectAbort(0x20FF, 13, ksim::abort_code::kNoSubindex);
    const QStringList lines = BuildEepromListing(dmu, nullptr);
    ASSERT_EQ(lines.size(), 77);
    // The failure text and "an Adr. 13" are joined with no space between them.
    EXPECT_EQ(lines[0], dmu.ErrorText(1, ksim::abort_code::kNoSubindex, 0) + QStringLiteral("an Adr. 13"));
    // The failure line shifts the listing by one, and the aborted byte shows as 0 instead of 5.
    EXPECT_EQ(lines[1 + 7], QStringLiteral("Life Time Factor\t\t0"));
}

TEST_F(EepromListingTest, OtherTypesAreRefusedBeforeReading)
{
    for (DmuType t : {DmuType::NA1X, DmuType::NA1XV1, DmuType::K6X, DmuType::RTX_J1939}) {
        // The type is set without connecting, so any frame on the bus would come from the listing
        // itself.
        dmu.Type = t;
        try {
            BuildEepromListing(dmu, nullptr);
            ADD_FAILURE() << "no error";
        } catch (const eKestrel& e) {
            EXPECT_EQ(e.message(), QStringLiteral("im Moment nur N-A2"));
        }
    }
    // An empty log shows that the refusal happens before any read is sent.
    EXPECT_TRUE(bus().log().empty());
}

} // namespace
