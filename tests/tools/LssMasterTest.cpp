// The LSS master's services byte-exact against a scripted node, and Fastscan against simulated
// slaves on the deterministic and the timed bus.
#include "BusFixture.h"
#include "ScriptedNode.h"
#include "TransmitterNode.h"

#include "tools/LayerSettingServices.h"

#include <functional>

namespace {

using ksim::CanFrame;
using lss::Master;
using lss::Reply;
using lss::Result;

// Builds a frame with the given identifier and data bytes for the script.
CanFrame frame(uint32_t id, std::initializer_list<uint8_t> bytes)
{
    return CanFrame::make(id, bytes);
}

class LssMasterTest : public BusFixture {
protected:
    // A scripted node whose expected frames never arrived fails the test here, before the bus
    // fixture is taken down.
    void TearDown() override
    {
        if (node) {
            EXPECT_TRUE(node->allConsumed()) << node->remaining() << " expected frames never came";
        }
        BusFixture::TearDown();
    }
    // Replaces any earlier scripted node with a new one on the bus at the fixture's bit rate and
    // keeps it for TearDown to check.
    ScriptedNode& scripted()
    {
        node = std::make_shared<ScriptedNode>(bitrateIndex);
        bus().attach(node);
        return *node;
    }
    // An unconfigured K5120 slave with the given serial number, for Fastscan tests.
    std::shared_ptr<ksim::TransmitterNode> fresh(uint32_t serial, int bitrate = 3)
    {
        ksim::TransmitterConfig c;
        c.kind = "5120";
        c.nodeId = ksim::kUnconfiguredNode;
        c.bitrateIndex = bitrate;
        c.serialNumber = serial;
        auto t = std::make_shared<ksim::TransmitterNode>(c);
        bus().attach(t);
        return t;
    }
    std::shared_ptr<ScriptedNode> node;
};

struct ServiceCase {
    const char* name;
    std::function<Reply(Master&)> call;
    std::vector<CanFrame> requests;
    // Sent in order in reply to the last request; empty when the service expects no answer.
    std::vector<CanFrame> replies; // to the last request
    Result result;
    quint32 value;
    // Compared with lss::replyText for command specifier cs.
    const char* text; // replyText of a refusal, "" otherwise
    quint8 cs;
};

TEST_F(LssMasterTest, ServicesAreByteExactAndDecodeTheirAnswers)
{
    // Requests go out on 0x7E5 and answers come back on 0x7E4, the LSS master and slave
    // identifiers. The inquire answer 0x78 0x56 0x34 0x12 reads as 0x12345678. In the "answer is
    // none" case one reply has the wrong specifier and the other the wrong identifier, so neither
    // counts and the result is NoAnswer.
    const std::vector<ServiceCase> cases = {
        {"configure node-ID", [](Master& m) { return m.configureNodeId(5); }, {frame(0x7E5, {0x11, 5, 0, 0, 0, 0, 0, 0})},
         {frame(0x7E4, {0x11, 0, 0, 0, 0, 0, 0, 0})}, Result::Ok, 0, "", 0x11},
        {"configure node-ID refused", [](Master& m) { return m.configureNodeId(0); }, {frame(0x7E5, {0x11, 0, 0, 0, 0, 0, 0, 0})},
         {frame(0x7E4, {0x11, 1, 0, 0, 0, 0, 0, 0})}, Result::Refused, 0, "the transmitter refused: node-ID out of range", 0x11},
        {"configure bit timing", [](Master& m) { return m.configureBitTiming(7); }, {frame(0x7E5, {0x13, 0, 7, 0, 0, 0, 0, 0})},
         {frame(0x7E4, {0x13, 1, 0, 0, 0, 0, 0, 0})}, Result::Refused, 0, "the transmitter refused: bit timing not supported", 0x13},
        {"store configuration", [](Master& m) { return m.storeConfiguration(); }, {frame(0x7E5, {0x17, 0, 0, 0, 0, 0, 0, 0})},
         {frame(0x7E4, {0x17, 2, 0, 0, 0, 0, 0, 0})}, Result::Refused, 0, "the transmitter refused: storage media access error", 0x17},
        {"store, implementation-specific", [](Master& m) { return m.storeConfiguration(); }, {frame(0x7E5, {0x17, 0, 0, 0, 0, 0, 0, 0})},
         {frame(0x7E4, {0x17, 0xFF, 9, 0, 0, 0, 0, 0})}, Result::Refused, 0, "the transmitter refused: implementation-specific error 9", 0x17},
        {"inquire serial number", [](Master& m) { return m.inquire(0x5D); }, {frame(0x7E5, {0x5D, 0, 0, 0, 0, 0, 0, 0})},
         {frame(0x7E4, {0x5D, 0x78, 0x56, 0x34, 0x12, 0, 0, 0})}, Result::Ok, 0x12345678, "", 0x5D},
        {"inquire node-ID", [](Master& m) { return m.inquire(0x5E); }, {frame(0x7E5, {0x5E, 0, 0, 0, 0, 0, 0, 0})},
         {frame(0x7E4, {0x5E, 0x07, 0xAA, 0xAA, 0xAA, 0, 0, 0})}, Result::Ok, 7, "", 0x5E},
        {"another service's answer is none", [](Master& m) { return m.configureNodeId(5); }, {frame(0x7E5, {0x11, 5, 0, 0, 0, 0, 0, 0})},
         {frame(0x7E4, {0x17, 0, 0, 0, 0, 0, 0, 0}), frame(0x7E3, {0x11, 0, 0, 0, 0, 0, 0, 0})}, Result::NoAnswer, 0,
         "no transmitter in configuration state answers the LSS request 0x11", 0x11},
        {"switch global waiting", [](Master& m) { return m.switchGlobal(false); }, {frame(0x7E5, {0x04, 0, 0, 0, 0, 0, 0, 0})},
         {}, Result::Ok, 0, "", 0x04},
        {"activate bit timing", [](Master& m) { return m.activateBitTiming(0x0102); }, {frame(0x7E5, {0x15, 0x02, 0x01, 0, 0, 0, 0, 0})},
         {}, Result::Ok, 0, "", 0x15},
        {"selective", [](Master& m) { return m.switchSelective({0xABCD, 0x1400, 0x00020000, 0x12345678}); },
         {frame(0x7E5, {0x40, 0xCD, 0xAB, 0, 0, 0, 0, 0}), frame(0x7E5, {0x41, 0x00, 0x14, 0, 0, 0, 0, 0}),
          frame(0x7E5, {0x42, 0, 0, 2, 0, 0, 0, 0}), frame(0x7E5, {0x43, 0x78, 0x56, 0x34, 0x12, 0, 0, 0})},
         {frame(0x7E4, {0x44, 0, 0, 0, 0, 0, 0, 0})}, Result::Ok, 0, "", 0x40},
        {"identify remote slave", [](Master& m) { return m.identifyRemote({0x164, 5120, 1, 2, 3, 0x01020304}); },
         {frame(0x7E5, {0x46, 0x64, 0x01, 0, 0, 0, 0, 0}), frame(0x7E5, {0x47, 0x00, 0x14, 0, 0, 0, 0, 0}),
          frame(0x7E5, {0x48, 1, 0, 0, 0, 0, 0, 0}), frame(0x7E5, {0x49, 2, 0, 0, 0, 0, 0, 0}),
          frame(0x7E5, {0x4A, 3, 0, 0, 0, 0, 0, 0}), frame(0x7E5, {0x4B, 4, 3, 2, 1, 0, 0, 0})},
         {frame(0x7E4, {0x4F, 0, 0, 0, 0, 0, 0, 0})}, Result::Ok, 1, "", 0x46},
        {"identify non-configured, none", [](Master& m) { return m.identifyNonConfigured(); }, {frame(0x7E5, {0x4C, 0, 0, 0, 0, 0, 0, 0})},
         {}, Result::Ok, 0, "", 0x4C},
        {"identify non-configured", [](Master& m) { return m.identifyNonConfigured(); }, {frame(0x7E5, {0x4C, 0, 0, 0, 0, 0, 0, 0})},
         {frame(0x7E4, {0x50, 0, 0, 0, 0, 0, 0, 0})}, Result::Ok, 1, "", 0x4C},
        {"Fastscan step", [](Master& m) { return m.fastscanStep(0x12345678, 5, 2, 3); },
         {frame(0x7E5, {0x51, 0x78, 0x56, 0x34, 0x12, 5, 2, 3})}, {frame(0x7E4, {0x4F, 0, 0, 0, 0, 0, 0, 0})}, Result::Ok, 1, "", 0x51},
    };
    for (const ServiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty bus so that no node from an earlier case answers.
        bus().detachAll();
        auto& n = scripted();
        // Every request except the last is expected with no reply; the last gets the case's
        // replies.
        for (size_t i = 0; i + 1 < c.requests.size(); ++i)
            n.expect(c.requests[i]);
        n.expect(c.requests.back(), c.replies);
        Master master(3, 30, 10);
        const Reply reply = c.call(master);
        EXPECT_EQ(reply.result, c.result);
        EXPECT_EQ(reply.value, c.value);
        EXPECT_EQ(lss::replyText(c.cs, reply), QString::fromUtf8(c.text));
        EXPECT_TRUE(n.allConsumed());
        // Dropping the node keeps TearDown from checking it again.
        node.reset();
    }
}

TEST_F(LssMasterTest, ClosedBusIsAWriteFailureWithTheDriverText)
{
    // With the channel closed, sending the request fails and the reply carries the adapter's text.
    channel.CloseCAN();
    Master master(3);
    const Reply reply = master.configureNodeId(5);
    EXPECT_EQ(reply.result, Result::WriteFailed);
    EXPECT_TRUE(lss::replyText(0x11, reply).startsWith("the adapter refused the LSS request: ")) << lss::replyText(0x11, reply).toStdString();
}

TEST_F(LssMasterTest, FastscanFindsTheLowestIdentityAndShortensWithKnownParts)
{
    // Attach order puts the higher serial first, yet Fastscan must find 5120002.
    auto high = fresh(5120777), low = fresh(5120002);
    lss::Identity found;
    Master master(3);
    ASSERT_TRUE(master.fastscan(found).ok());
    EXPECT_EQ(found.vendorId, 0x164u);
    EXPECT_EQ(found.productCode, 5120u);
    EXPECT_EQ(found.revisionNumber, 0x00020000u);
    EXPECT_EQ(found.serialNumber, 5120002u);
    EXPECT_TRUE(low->lssConfigurationState());
    EXPECT_FALSE(high->lssConfigurationState());
    // One request to start, then 33 for each of the four identity parts.
    EXPECT_EQ(master.requests(), 1 + 4 * 33);

    Master shortened(3);
    ASSERT_TRUE(shortened.fastscan(found, 0x164u, 5120u).ok());
    EXPECT_EQ(found.serialNumber, 5120777u);
    // A known vendor and product take one request each in place of 33.
    EXPECT_EQ(shortened.requests(), 1 + 2 + 2 * 33);
    // Both slaves are in configuration state now, so a scan finds none.
    EXPECT_EQ(shortened.fastscan(found).result, Result::NoAnswer) << "both in configuration state now";

    Master wrongVendor(3);
    // switchGlobal(false) sends both back to waiting; a scan for vendor 0x47 then still finds
    // neither K5120.
    master.switchGlobal(false);
    EXPECT_EQ(wrongVendor.fastscan(found, 0x47u).result, Result::NoAnswer);
}

TEST_F(LssMasterTest, FastscanStopsWhenAsked)
{
    fresh(1);
    lss::Identity found;
    Master master(3);
    int asked = 0;
    // The tenth call returns false and the scan ends as Stopped after ten requests.
    master.setKeepGoing([&] { return ++asked < 10; });
    EXPECT_EQ(master.fastscan(found).result, Result::Stopped);
    EXPECT_EQ(master.requests(), 1 + 9);
}

// A lost answer spoils the round it falls in; a new round finds the slave. A slave gone for good
// ends the scan as "nobody left", a slave that only the rounds lose is an error, never silence.
TEST_F(LssMasterTest, FastscanStartsOverWhenAnAnswerIsLost)
{
    auto slave = fresh(5120002);
    lss::Identity found;
    int asked = 0;
    Master master(3);
    master.setKeepGoing([&] {
        ++asked;
        slave->setUnplugged(asked == 10); // the answer to bit 22 of the vendor ID goes missing
        return true;
    });
    const Reply scanned = master.fastscan(found);
    ASSERT_TRUE(scanned.ok()) << lss::replyText(0x51, scanned).toStdString();
    EXPECT_EQ(found.serialNumber, 5120002u);
    EXPECT_TRUE(slave->lssConfigurationState());

    master.switchGlobal(false);
    Master unlucky(3);
    asked = 0;
    unlucky.setKeepGoing([&] {
        // Every round loses one answer, so no round ever completes.
        slave->setUnplugged(++asked % 33 == 5); // one answer lost in every round
        return true;
    });
    const Reply lost = unlucky.fastscan(found);
    EXPECT_EQ(lost.result, Result::Lost);
    // Three rounds of 34 requests each are tried before the scan reports Lost.
    EXPECT_EQ(unlucky.requests(), 3 * (1 + 32 + 1));
}

// The answer window opens when the request can have left the wire: at 20 kbit/s a request and its
// answer hold the wire for about 13 ms, far longer than a 2 ms window.
TEST_F(LssMasterTest, AnswerWindowCountsFromTheWire)
{
    // Reopened at index 7, 20 kbit/s, on the timed bus.
    channel.CloseCAN();
    bus().setDeterministic(false);
    ASSERT_EQ(channel.InitCAN(7, 0, 0, 0), 0u);
    fresh(99, 7);
    // A 2 ms window is far shorter than the 13 ms a request and its answer take at 20 kbit/s, so
    // answers arrive only because the window opens when the request has left the wire.
    Master master(7, 1000, 2);
    // A value of 1 means the slave answered within the window.
    EXPECT_EQ(master.fastscanStep(0, 0x80, 0, 0).value, 1u);
    EXPECT_EQ(master.identifyNonConfigured().value, 1u);
}

} // namespace
