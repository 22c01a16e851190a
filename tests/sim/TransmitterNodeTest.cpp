/*
 * Drives simulated transmitter nodes of several kinds through the SimBench fixture and checks
 * their CANopen behaviour: identity, value encoding, access codes, the order of the dictionary's
 * refusals, NMT reset and store, diagnosis memory windows, LSS, PDOs, injected faults, J1939
 * service mode, bootloader entry and persistent state. Each test builds a config for a kind and
 * node id and adds the node to the bench. It then talks to the node through the fixture's SDO
 * helpers (upload, download, written, value, sdo), NMT commands and raw frames, and checks both
 * the answers and the node's own state. The bench bus starts deterministic, so nothing runs
 * between calls. Tests that call setDeterministic(false) wait on real time with hostWaitReceive
 * instead.
 */
#include "SimBench.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

using ksim::CanFrame;
using ksim::NmtState;

// --- identification ------------------------------------------------------------

struct IdentityCase {
    const char* kind;
    uint32_t vendor;
    // Only the NA1XV1 case leaves the name null.
    const char* deviceName; // nullptr: 0x1008 aborts with "object does not exist"
};

class Identification : public SimBench, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(Identification, AnswersVendorDeviceNameRevisionAndSerial)
{
    const IdentityCase& c = GetParam();
    auto cfg = config(c.kind, 7);
    // The revision 0x1018/3 is expected as 0x0001000A: the major 01 goes in the high 16 bits and
    // the minor 10 (0x0A) in the low ones.
    cfg.version = "01.10";
    cfg.serialNumber = 1234567;
    add(cfg);

    const auto vendor = upload(7, 0x1018, 1);
    ASSERT_TRUE(vendor);
    // 0x43 is the expedited upload answer carrying four bytes.
    EXPECT_EQ(vendor->cmd, 0x43);
    EXPECT_EQ(vendor->value, c.vendor);
    const auto name = upload(7, 0x1008, 0);
    ASSERT_TRUE(name);
    if (c.deviceName) {
        EXPECT_EQ(name->cmd, 0x43);
        EXPECT_EQ(name->value, code(c.deviceName));
    } else {
        EXPECT_EQ(name->cmd, 0x80);
        EXPECT_EQ(name->value, ksim::abort_code::kNoObject);
    }
    EXPECT_EQ(value(7, 0x1018, 3), 0x0001000Au);
    EXPECT_EQ(value(7, 0x1018, 4), 1234567u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Identification,
                         ::testing::Values(IdentityCase{"NA1X", 0x47, "NA1X"}, IdentityCase{"NA2X", 0x47, "NA2X"},
                                           IdentityCase{"5110", 0x164, "5110"}, IdentityCase{"5120", 0x164, "5120"},
                                           IdentityCase{"NA1XV1", 0x47, nullptr}, IdentityCase{"K-6X", 0x47, "K-6X"},
                                           IdentityCase{"RTX1", 0x47, "RTX1"}, IdentityCase{"5140", 0x164, "5140"},
                                           IdentityCase{"foreign", 0xABCD, "FM20"}),
                         [](const auto& info) {
                             // GoogleTest parameter names take only letters, digits and
                             // underscores, so '-' is erased and a letter is put in front: "K-6X"
                             // becomes "KK6X" and "5120" becomes "K5120".
                             std::string n = info.param.kind;
                             std::erase(n, '-');
                             return "K" + n;
                         });

TEST_F(SimBench, ForeignNodeServesOnlyItsIdentity)
{
    add(config("foreign", 4));
    // A foreign kind still answers its identity objects, as the parameterised test shows, but a
    // profile object such as the process value 0x6130 is aborted.
    const auto r = upload(4, 0x6130, 1);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->abort());
}

TEST_F(SimBench, UploadCommandFitsTheObjectWidth)
{
    add(config("5120"));
    // 0x4F, 0x4B and 0x43 are the expedited upload answers carrying one, two and four bytes.
    EXPECT_EQ(upload(1, 0x6132, 1)->cmd, 0x4F); // decimals, 8 bits
    EXPECT_EQ(upload(1, 0x7100, 1)->cmd, 0x4B); // field value, 16 bits
    EXPECT_EQ(upload(1, 0x6130, 1)->cmd, 0x43); // process value, 32 bits
    EXPECT_EQ(upload(1, 0x20FF, 0x10)->cmd, 0x4F);
    // Subindex 9 lies past the identity record, so the abort is kNoSubindex, not kNoObject.
    const auto noSub = upload(1, 0x1018, 9);
    EXPECT_EQ(noSub->cmd, 0x80);
    EXPECT_EQ(noSub->value, ksim::abort_code::kNoSubindex);
}

// --- values through unit, decimals and encoding ----------------------------------

struct EncodingCase {
    const char* kind;
    uint16_t pressure, rangeEnd, unitObject;
    // ScaledInt and ScaledFloat carry the value times ten to the power of the decimals; Float
    // carries the plain value.
    enum { ScaledInt, ScaledFloat, Float } encoding;
    uint32_t unitCode;
};

class Encoding : public SimBench, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(Encoding, PressureAndRangeUseTheKindsEncoding)
{
    const EncodingCase& c = GetParam();
    auto cfg = config(c.kind);
    // With three decimals the scaled encodings hold 2.5 as 2500.
    cfg.decimals = 3;
    cfg.rangeStart = -1.0;
    cfg.rangeEnd = 10.0;
    auto node = add(cfg);
    node->setSensorError(0, 0);
    node->setAppliedPressure(2.5);

    // Undoes the kind's encoding. With 3 decimals a ScaledInt raw 2500 gives 2500 / 1000.0 = 2.5,
    // and the int32_t cast keeps the range start -1000 negative.
    auto decode = [&](uint32_t raw) {
        switch (c.encoding) {
        case EncodingCase::ScaledInt: return int32_t(raw) / 1000.0;
        case EncodingCase::ScaledFloat: return double(std::bit_cast<float>(raw)) / 1000.0;
        default: return double(std::bit_cast<float>(raw));
        }
    };
    EXPECT_NEAR(decode(value(1, c.pressure, 1)), 2.5, 1e-6);
    // The range start sits 0x18 above the pressure object: 0x9130 + 0x18 = 0x9148 for the NA1X
    // group and 0x6148 for the others, one below each range end.
    EXPECT_NEAR(decode(value(1, c.pressure + 0x18, 1)), -1.0, 1e-6);
    EXPECT_NEAR(decode(value(1, c.rangeEnd, 1)), 10.0, 1e-6);
    // The expected 0x6131 words differ between the NA1X group and the other kinds; the test only
    // compares them.
    EXPECT_EQ(value(1, 0x6131, 1), c.unitCode);
    EXPECT_EQ(value(1, 0x6132, 1), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Groups, Encoding,
    ::testing::Values(EncodingCase{"NA1X", 0x9130, 0x9149, 0x6131, EncodingCase::ScaledInt, 0x00004E00},
                      EncodingCase{"NA1XV1", 0x9130, 0x9149, 0x6131, EncodingCase::ScaledInt, 0x00004E00},
                      EncodingCase{"NA2X", 0x6130, 0x6149, 0x6131, EncodingCase::ScaledFloat, 0x004E0000},
                      EncodingCase{"5140", 0x6130, 0x6149, 0x6131, EncodingCase::ScaledFloat, 0x004E0000},
                      EncodingCase{"K-6X", 0x6130, 0x6149, 0x6131, EncodingCase::Float, 0x004E0000}),
    [](const auto& info) {
        std::string n = info.param.kind;
        std::erase(n, '-');
        return "K" + n;
    });

TEST_F(SimBench, ForceUnitUsesPrefixByte)
{
    auto cfg = config("5120");
    cfg.unit = "kN";
    add(cfg);
    EXPECT_EQ(value(1, 0x6131, 1), 0x03210000u);
}

TEST_F(SimBench, ReadingFollowsSensorErrorAndCalibrationRegisters)
{
    auto node = add(config("5120"));
    node->setAppliedPressure(0.0);
    EXPECT_EQ(value(1, 0x7100, 1), 10150u); // factory state: a little off
    node->setAppliedPressure(10.0);
    EXPECT_EQ(value(1, 0x7100, 1), 59700u);
    // The process value is read as a float and divided by 1000, like the ScaledFloat kinds above.
    EXPECT_NEAR(std::bit_cast<float>(value(1, 0x6130, 1)) / 1000.0, node->pressureReading(), 1e-4);
    // Worked: 10.0 * 59700 / 60000 = 9.95, which lies within 0.05 of 10.0.
    EXPECT_NEAR(node->pressureReading(), 10.0 * 59700.0 / 60000.0 + 0.0, 0.05);
}

TEST_F(SimBench, AutoZeroAndOffsetAreUserAdjustmentDroppedByResetUnlessStored)
{
    auto node = add(config("NA2X"));
    node->setSensorError(0, 0);
    node->setAppliedPressure(0.2);
    // A misspelled command word is refused. Only the value code gives for "zero" runs the auto
    // zero, which pulls the 0.2 reading down to 0.
    EXPECT_FALSE(written(1, 0x6125, 1, code("zerx"), 4));
    ASSERT_TRUE(written(1, 0x6125, 1, code("zero"), 4));
    EXPECT_NEAR(node->pressureReading(), 0.0, 1e-6);
    // 0x81 is the NMT reset-node command; because nothing was stored, the zero is lost.
    nmt(0x81, 1);
    EXPECT_NEAR(node->pressureReading(), 0.2, 1e-6); // not stored: gone

    ASSERT_TRUE(written(1, 0x6124, 1, std::bit_cast<uint32_t>(float(-200.0)), 4)); // -0.2 bar at 3 decimals
    // Storing through 0x1010/1 makes the offset survive the next reset: 0.2 applied minus the 0.2
    // offset reads 0.
    ASSERT_TRUE(written(1, 0x1010, 1, code("save"), 4));
    nmt(0x81, 1);
    EXPECT_NEAR(node->pressureReading(), 0.0, 1e-6);
    // the stored offset is the user adjustment the EEPROM listing shows: float in bar at 195-198
    uint32_t bits = 0;
    // Bytes 195 to 198 are assembled little-endian, with byte 195 lowest, before being read as a
    // float.
    for (int i = 0; i < 4; ++i)
        bits |= uint32_t(*node->memoryByte(0x20FF, uint8_t(195 + i))) << (8 * i);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(bits), -0.2f);
}

TEST_F(SimBench, TwoPointScalingTeachesThePresentInput)
{
    auto node = add(config("K-6X"));
    node->setSensorError(0, 0);
    node->setAppliedPressure(0.5);
    // The first write teaches that the present input 0.5 should read 0.6, and the second that 9.5
    // should read 9.7. The reading then follows the line through both points, which is checked at
    // each end.
    ASSERT_TRUE(written(1, 0x6121, 1, std::bit_cast<uint32_t>(0.6f), 4));
    node->setAppliedPressure(9.5);
    ASSERT_TRUE(written(1, 0x6123, 1, std::bit_cast<uint32_t>(9.7f), 4));
    EXPECT_NEAR(node->pressureReading(), 9.7, 1e-5);
    node->setAppliedPressure(0.5);
    EXPECT_NEAR(node->pressureReading(), 0.6, 1e-5);
}

// --- access codes -------------------------------------------------------------------

TEST_F(SimBench, NA1XGuardedWritesNeedTheCalibrationCode)
{
    add(config("NA1X"));
    struct Guarded {
        uint16_t index;
        uint8_t sub;
        uint32_t value;
    };
    // Each entry must be refused with kDeviceState while the calibration code is not open.
    const Guarded guarded[] = {{0x9124, 1, 100}, {0x9121, 1, 0}, {0x2201, 0, 2026}, {0x2206, 0, 0}};
    for (const auto& g : guarded) {
        const auto r = download(1, g.index, g.sub, g.value);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->cmd, 0x80) << std::hex << g.index;
        EXPECT_EQ(r->value, ksim::abort_code::kDeviceState);
    }
    // A wrong code is aborted and leaves the guarded entries locked.
    const auto wrong = download(1, 0x2200, 0, code("XXXX"));
    EXPECT_TRUE(wrong && wrong->abort());
    // After KCAL every guarded write succeeds, including zero to the counter 0x2206.
    ASSERT_TRUE(written(1, 0x2200, 0, code("KCAL")));
    for (const auto& g : guarded)
        EXPECT_TRUE(written(1, g.index, g.sub, g.value)) << std::hex << g.index;
    EXPECT_EQ(value(1, 0x2206, 0), 0u);
    EXPECT_EQ(value(1, 0x2201, 0), 2026u);
    nmt(0x81, 1); // the reset locks again
    EXPECT_TRUE(download(1, 0x9124, 1, 5)->abort());
}

TEST_F(SimBench, K6ConfigurationCodeRefusesWrongCodeAndRelocksOnZero)
{
    add(config("K-6X"));
    // The one-byte write to 0x2320 is refused while no configuration code is open.
    EXPECT_TRUE(download(1, 0x2320, 0, 9, 1)->abort());
    const auto wrong = download(1, 0x2200, 0, code("NOPE"), 4);
    ASSERT_TRUE(wrong);
    // Unlike NA1X, a wrong K-6X code is not aborted; the download is acknowledged with 0x60.
    EXPECT_EQ(wrong->cmd, 0x60);
    EXPECT_NE(wrong->value, 0u); // refused: nonzero returned value
    EXPECT_TRUE(download(1, 0x2320, 0, 9, 1)->abort());

    ASSERT_TRUE(written(1, 0x2200, 0, code("KCFG"), 4));
    EXPECT_TRUE(written(1, 0x2320, 0, 9, 1));
    EXPECT_TRUE(download(1, 0x20FF, 10, 1, 1)->abort()); // memory needs its own code
    // Writing 0 to 0x2200 locks again, so the bitrate object 0x2321 is refused.
    ASSERT_TRUE(written(1, 0x2200, 0, 0, 4));
    EXPECT_TRUE(download(1, 0x2321, 0, 4, 1)->abort());
    // A two-byte write to the one-byte 0x2320 reports kTypeLength rather than the lock, because
    // the width check comes before access.
    EXPECT_EQ(download(1, 0x2320, 0, 9, 2)->value, ksim::abort_code::kTypeLength);
}

// --- the dictionary's checks ---------------------------------------------------------

// Each refusal of the entry table with the check that gives it: existence, then width, value
// range, access, the row's own check and the handler, in that order.
TEST_F(SimBench, DictionaryRefusesInTheOrderOfItsChecks)
{
    using namespace ksim::abort_code;
    struct Refusal {
        const char* kind;
        const char* version;
        const char* code; // access code opened first, or nullptr
        uint8_t cmd; // 0x40 upload, else a download command
        uint16_t index;
        uint8_t sub;
        uint32_t value;
        uint32_t abort;
    };
    // Paired rows show the order: the same object fails one check with no code open and fails the
    // next check once the code is open.
    const Refusal refusals[] = {
        {"5120", "02.00", nullptr, 0x40, 0x1234, 0, 0, kNoObject},
        {"5120", "02.00", nullptr, 0x40, 0x1018, 5, 0, kNoSubindex},
        {"NA1X", "02.00", nullptr, 0x40, 0x9130, 2, 0, kNoSubindex}, // past a one-entry record
        {"NA1X", "02.00", nullptr, 0x40, 0x2001, 0, 0, kNoObject}, // gone with firmware 02.00
        {"NA1X", "01.09", nullptr, 0x40, 0x2302, 0, 0, kNoObject}, // came with it
        {"5120", "02.00", nullptr, 0x40, 0x6125, 1, 0, kWriteOnly}, // the auto zero command
        {"5120", "02.00", nullptr, 0x2F, 0x1000, 0, 1, kTypeLength}, // width before read-only
        {"5120", "02.00", nullptr, 0x23, 0x1018, 1, 1, kReadOnly},
        {"5120", "02.00", nullptr, 0x2F, 0x6124, 0, 1, kReadOnly}, // the record's entry count
        {"5120", "02.00", nullptr, 0x22, 0x100D, 0, 0x100, kValueRange}, // a byte holds no 0x100
        {"NA1X", "02.00", nullptr, 0x22, 0x2206, 0, 1, kDeviceState}, // access before the counter's check
        {"NA1X", "02.00", "KCAL", 0x22, 0x2206, 0, 1, kValueRange}, // counters can only be reset
        {"NA1X", "02.00", nullptr, 0x22, 0x6125, 1, 0, kCannotStore}, // the command's word before access
        {"NA1X", "02.00", nullptr, 0x22, 0x6125, 1, code("zero"), kDeviceState},
        {"K-6X", "02.00", nullptr, 0x22, 0x2320, 0, 0, kDeviceState}, // access before the range
        {"K-6X", "02.00", "KCFG", 0x22, 0x2320, 0, 0, kValueRange},
        {"5120", "02.00", nullptr, 0x22, 0x2321, 0, 8, kValueRange},
        {"K-6X", "02.00", nullptr, 0x27, 0x20FF, 10, 0x100, kValueRange}, // a window takes any size, one byte
        {"K-6X", "02.00", nullptr, 0x27, 0x20FF, 10, 1, kDeviceState}, // without the memory code
        {"NA1X", "02.00", nullptr, 0x2F, 0x20FF, 0, 1, kReadOnly}, // the window's subindex count
        {"5120", "02.00", nullptr, 0x22, 0x1A00, 1, 0x61300120, kUnsupportedAccess}, // mapping switched on
        {"5120", "02.00", nullptr, 0x22, 0x1010, 1, code("load"), kCannotStore},
    };
    // Each row gets a fresh node on its own id, 1 to 22, so no code or write from an earlier row
    // carries over.
    int node = 0;
    for (const Refusal& r : refusals) {
        ++node;
        auto c = config(r.kind, node);
        c.version = r.version;
        add(c);
        // The access code is opened with a four-byte write before the checked request is sent.
        if (r.code) {
            ASSERT_TRUE(written(node, 0x2200, 0, code(r.code), 4)) << r.code;
        }
        // sdo sends the row's raw command byte, so uploads and each download width go through one
        // path.
        const auto answer = sdo(node, r.cmd, r.index, r.sub, r.value);
        ASSERT_TRUE(answer) << r.kind << std::hex << ' ' << r.index << '/' << int(r.sub);
        EXPECT_EQ(answer->cmd, 0x80) << r.kind << std::hex << ' ' << r.index << '/' << int(r.sub);
        EXPECT_EQ(answer->value, r.abort) << r.kind << std::hex << ' ' << r.index << '/' << int(r.sub);
    }
}

// --- NMT, reset, store -----------------------------------------------------------

TEST_F(SimBench, ResetDropsUnsavedParametersAndKeepsStoredOnes)
{
    add(config("5120", 3));
    ASSERT_TRUE(written(3, 0x100C, 0, 500));
    ASSERT_TRUE(written(3, 0x1800, 5, 250));
    // 0x100C and 0x1800/5 were changed without a store, so reset node brings back 0 and 100.
    nmt(0x81, 3);
    EXPECT_EQ(value(3, 0x100C, 0), 0u);
    EXPECT_EQ(value(3, 0x1800, 5), 100u);

    ASSERT_TRUE(written(3, 0x100C, 0, 500));
    // Only the word for "save" stores; "safe" is aborted.
    EXPECT_TRUE(download(3, 0x1010, 1, code("safe"))->abort());
    ASSERT_TRUE(written(3, 0x1010, 1, code("save")));
    ASSERT_TRUE(written(3, 0x100C, 0, 700));
    nmt(0x82, 3); // reset communication reloads the stored communication parameters
    EXPECT_EQ(value(3, 0x100C, 0), 500u);

    // Writing "load" to 0x1011/1 drops the stored values, and the next reset node gives 0 again.
    ASSERT_TRUE(written(3, 0x1011, 1, code("load")));
    nmt(0x81, 3);
    EXPECT_EQ(value(3, 0x100C, 0), 0u);
}

TEST_F(SimBench, NewNodeIdTakesEffectAtResetWithBootUp)
{
    auto node = add(config("NA2X", 1));
    // The new id 5 waits for a reset; until then the node keeps answering as 1.
    ASSERT_TRUE(written(1, 0x2320, 0, 5));
    EXPECT_EQ(node->nodeId(), 1);
    EXPECT_TRUE(upload(1, 0x1018, 1));
    // The reset yields one boot-up frame, 0x700 + 5 = 0x705 with the single byte 0x00, and leaves
    // the node pre-operational.
    const auto frames = nmt(0x81, 1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].id, 0x705u);
    EXPECT_EQ(frames[0].len, 1);
    EXPECT_EQ(frames[0].data[0], 0x00);
    EXPECT_FALSE(upload(1, 0x1018, 1));
    EXPECT_EQ(value(5, 0x1018, 1), 0x47u);
    EXPECT_EQ(node->nmtState(), NmtState::PreOperational);
}

TEST_F(SimBench, NodeIdByteWrittenThroughTheWindowMovesTheOlderNode)
{
    add(config("NA1X", 2));
    ASSERT_TRUE(written(2, 0x20FF, 69, 12)); // the "Node Id" byte of the structure table
    EXPECT_TRUE(upload(2, 0x1018, 1));
    nmt(0x81, 2);
    // After the reset, node 12 answers with the NA1X vendor 0x47.
    EXPECT_EQ(value(12, 0x1018, 1), 0x47u);
}

TEST_F(SimBench, NewBitrateLeavesTheBusAfterReset)
{
    auto node = add(config("5110", 1));
    ASSERT_TRUE(written(1, 0x2321, 0, 4)); // 125 kbit/s
    EXPECT_TRUE(nmt(0x81, 1).empty()); // its boot-up goes out at the other bitrate
    EXPECT_EQ(node->bitrateIndex(), 4);
    // The node now listens at another bitrate, so the bench's bus no longer reaches it until the
    // bus is reopened at 0x031C.
    EXPECT_FALSE(upload(1, 0x1018, 1));
    bus.close();
    ASSERT_EQ(bus.open(0x031C), 0u);
    EXPECT_EQ(value(1, 0x1018, 1), 0x164u);
}

TEST_F(SimBench, StoppedNodeAnswersNoSdoAndBroadcastReachesAll)
{
    auto a = add(config("5120", 1));
    auto b = add(config("NA1X", 2));
    // Node 0 addresses every node, so 0x02 stops both.
    nmt(0x02, 0);
    EXPECT_EQ(a->nmtState(), NmtState::Stopped);
    EXPECT_EQ(b->nmtState(), NmtState::Stopped);
    EXPECT_FALSE(upload(1, 0x1018, 1));
    // 0x80 sent to node 1 alone brings it to pre-operational, where it answers SDO; node 2 stays
    // stopped.
    nmt(0x80, 1);
    EXPECT_TRUE(upload(1, 0x1018, 1));
    EXPECT_FALSE(upload(2, 0x1018, 1));
    // A broadcast reset boots both nodes, giving two boot-up frames, after which node 2 answers
    // again.
    const auto bootUps = nmt(0x81, 0);
    EXPECT_EQ(bootUps.size(), 2u);
    EXPECT_TRUE(upload(2, 0x1018, 1));
}

TEST_F(SimBench, AutoOperationalNodeBootsOperational)
{
    auto node = add(config("5140"));
    // 0x2330 = 1 only takes effect at boot once it is stored with "save".
    ASSERT_TRUE(written(1, 0x2330, 0, 1));
    ASSERT_TRUE(written(1, 0x1010, 1, code("save")));
    nmt(0x81, 1);
    EXPECT_EQ(node->nmtState(), NmtState::Operational);
}

TEST_F(SimBench, BootIsSilentUntilTheBootUpInTimedMode)
{
    bus.setDeterministic(false);
    auto node = add(config("5120"));
    bus.hostWrite(CanFrame::make(0, {0x81, 1}));
    bus.pump();
    // Within the start-up time an SDO request gets no answer.
    bus.hostWrite(CanFrame::make(0x601, {0x40, 0x18, 0x10, 1, 0, 0, 0, 0}));
    // A 20 ms wait ends with 0x0020 and no frame, the result the late-answer test reads as not
    // yet. Within a second a frame arrives, and the first one read is the boot-up 0x701, not an
    // SDO answer.
    ASSERT_EQ(bus.hostWaitReceive(20000), 0x0020u);
    ASSERT_EQ(bus.hostWaitReceive(1000000), 0u);
    CanFrame f;
    ASSERT_EQ(bus.hostRead(f), 0u);
    EXPECT_EQ(f.id, 0x701u);
}

TEST_F(SimBench, HeartbeatAndEventPdoRunInTimedModeOnly)
{
    add(config("5120"));
    // The heartbeat time 0x1017 and the event timer 0x1800/5 are both set to 20.
    ASSERT_TRUE(written(1, 0x1017, 0, 20));
    ASSERT_TRUE(written(1, 0x1800, 5, 20));
    nmt(0x01, 1);
    EXPECT_TRUE(drain().empty()); // deterministic: nothing runs by itself

    bus.setDeterministic(false);
    nmt(0x80, 1); // any frame lets the node notice the timed bus
    bool heartbeat = false, pdo = false;
    // Up to 50 waits of 100 ms each. The heartbeat only counts with state byte 0x7F,
    // pre-operational, while PDOs need operational. So once that heartbeat has been seen, the node
    // is started again to get its PDO 0x181.
    for (int i = 0; i < 50 && !(heartbeat && pdo); ++i) {
        bus.hostWaitReceive(100000);
        for (const auto& f : drain()) {
            heartbeat |= f.id == 0x701 && f.len == 1 && f.data[0] == 0x7F;
            pdo |= f.id == 0x181;
        }
        if (heartbeat && !pdo)
            nmt(0x01, 1);
    }
    EXPECT_TRUE(heartbeat);
    EXPECT_TRUE(pdo);
}

// --- windows and images ------------------------------------------------------------------

TEST_F(SimBench, DiagnosisWindowsAnswerEverySubindex)
{
    add(config("NA1X", 1));
    add(config("5120", 2));
    // 0x81 is 129, the count held in sub 0, so subindices 0 to 129 each answer one byte on both
    // NA1X windows.
    for (int sub = 0; sub <= 129; ++sub) {
        EXPECT_EQ(upload(1, 0x20FF, uint8_t(sub))->cmd, 0x4F);
        EXPECT_EQ(upload(1, 0x20FE, uint8_t(sub))->cmd, 0x4F);
    }
    // The 5120 window answers all 256 subindices, but this kind has no 0x20FE.
    for (int sub = 0; sub <= 255; ++sub)
        EXPECT_EQ(upload(2, 0x20FF, uint8_t(sub))->cmd, 0x4F);
    EXPECT_EQ(value(1, 0x20FF, 0), 0x81u); // "Number of Subindizes"
    EXPECT_TRUE(upload(2, 0x20FE, 1)->abort());
}

TEST_F(SimBench, ObjectsAndImageBytesAgree)
{
    auto cfg = config("NA2X");
    cfg.serialNumber = 0x00A1B2C3;
    auto profile = add(cfg);
    // EEPROM 2 listing: serial at 24-27, device name at 3-6
    EXPECT_EQ(value(1, 0x20FF, 24), 0xC3u);
    EXPECT_EQ(value(1, 0x20FF, 26), 0xA1u);
    EXPECT_EQ(value(1, 0x20FF, 3), uint32_t('N'));
    // A write to 0x2202 shows up in image byte 101.
    ASSERT_TRUE(written(1, 0x2202, 0, 11));
    EXPECT_EQ(*profile->memoryByte(0x20FF, 101), 11);

    auto na1 = add(config("NA1X", 2));
    ASSERT_TRUE(written(2, 0x2200, 0, code("KCAL")));
    ASSERT_TRUE(written(2, 0x2204, 0, 2031));
    EXPECT_EQ(value(2, 0x20FF, 72) | (value(2, 0x20FF, 73) << 8), 2031u); // "Datum_nächste_Kal_Jahr"
    // It works the other way too: a window write to byte 71 reads back from 0x2205.
    ASSERT_TRUE(written(2, 0x20FF, 71, 8));
    EXPECT_EQ(value(2, 0x2205, 0), 8u);
    // Head number and manufacturing date from the ISE EEPROM
    EXPECT_EQ(value(2, 0x20FE, 60), 5u);
    EXPECT_NE(value(2, 0x20FE, 72), 0u);
    EXPECT_TRUE(download(2, 0x20FF, 5, 0x100)->abort()); // one byte per subindex
}

TEST_F(SimBench, K6LimitCounterResetThroughMemoryArea)
{
    add(config("K-6X"));
    // The counter starts nonzero. With the memory code open, window byte 30 is written to zero,
    // and that clears 0x2208.
    EXPECT_NE(value(1, 0x2208, 0), 0u);
    ASSERT_TRUE(written(1, 0x2200, 0, code("KMEM"), 4));
    ASSERT_TRUE(written(1, 0x20FF, 30, 0, 1));
    ASSERT_TRUE(written(1, 0x2200, 0, 0, 4));
    EXPECT_EQ(value(1, 0x2208, 0), 0u);
    EXPECT_TRUE(download(1, 0x2207, 0, 0)->abort()); // the manufacturing year on this kind
}

// --- LSS, PDO, faults, J1939 ---------------------------------------------------------------

TEST_F(SimBench, LssSelectiveAnswersOnlyOnFullMatch)
{
    auto cfg = config("5120");
    cfg.serialNumber = 4711;
    cfg.version = "02.03";
    auto node = add(cfg);
    // Sends the four LSS switch-state-selective commands 0x40 to 0x43 with vendor, product code,
    // revision and serial, each little-endian in bytes 1 to 4. The revision 0x00020003 matches
    // version "02.03".
    auto selective = [&](uint32_t serial) {
        std::vector<CanFrame> answers;
        const uint32_t parts[4] = {0x164, 5120, 0x00020003, serial};
        for (int i = 0; i < 4; ++i) {
            const uint32_t v = parts[i];
            for (const auto& f : send(CanFrame::make(
                     0x7E5, {uint8_t(0x40 + i), uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24), 0, 0, 0})))
                answers.push_back(f);
        }
        return answers;
    };
    // A wrong serial gets no answer and leaves the node outside configuration state.
    EXPECT_TRUE(selective(4712).empty());
    EXPECT_FALSE(node->lssConfigurationState());
    const auto answers = selective(4711);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].id, 0x7E4u);
    EXPECT_EQ(answers[0].data[0], 0x44);
    EXPECT_TRUE(node->lssConfigurationState());
    // Command 0x04 with mode 0x00 switches the node back to waiting.
    send(CanFrame::make(0x7E5, {0x04, 0x00, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(node->lssConfigurationState());
}

TEST_F(SimBench, RemoteRequestGivesValueCounterAndStatusWhenOperational)
{
    auto cfg = config("5120", 6);
    cfg.ostel = true;
    auto node = add(cfg);
    node->setSensorError(0, 0);
    const CanFrame rtr = CanFrame::make(0x186, {0, 0, 0, 0}, 0x01);
    EXPECT_TRUE(send(rtr).empty()); // pre-operational: no PDO
    nmt(0x01, 6);
    // In operational, each request gives one four-byte PDO: the value little-endian in bytes 0 and
    // 1, a counter in byte 2 and the status in byte 3.
    const auto first = send(rtr);
    const auto second = send(rtr);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0].len, 4);
    EXPECT_EQ(first[0].data[0] | (first[0].data[1] << 8), 5000); // 5.000 bar at 3 decimals
    // The counter difference is taken modulo 256, so a wrap from 255 to 0 also counts as 1.
    EXPECT_EQ(uint8_t(second[0].data[2] - first[0].data[2]), 1);
    EXPECT_EQ(first[0].data[3], 0x01); // profile status: bit 0 set = OK
    for (uint8_t a : {0x01, 0x1E, 0x8A})
        EXPECT_EQ(value(6, 0x20FF, a), 0xFDu) << int(a);
}

TEST_F(SimBench, InjectedFaults)
{
    auto node = add(config("5120"));
    // The injected abort replaces the normal answer for 0x6130/1.
    node->injectAbort(0x6130, 1, 0x06060000);
    const auto r = upload(1, 0x6130, 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->cmd, 0x80);
    EXPECT_EQ(r->value, 0x06060000u);
    node->clearInjectedAborts();
    // An unplugged node neither answers SDO nor sends a boot-up. Once plugged back in with the
    // aborts cleared, it answers 0x6130 normally.
    node->setUnplugged(true);
    EXPECT_FALSE(upload(1, 0x1018, 1));
    EXPECT_TRUE(nmt(0x81, 1).empty());
    node->setUnplugged(false);
    EXPECT_EQ(upload(1, 0x6130, 1)->cmd, 0x43);
}

TEST_F(SimBench, LateAnswerArrivesAfterItsDelayOnATimedBus)
{
    bus.setDeterministic(false);
    auto node = add(config("5120"));
    // The answer waits 200 ms, so a 20 ms wait times out while a 2 s wait gets 0x581.
    node->setAnswerDelayMicros(200000);
    drain();
    ASSERT_EQ(bus.hostWrite(CanFrame::make(0x601, {0x40, 0x18, 0x10, 1, 0, 0, 0, 0})), 0u);
    EXPECT_EQ(bus.hostWaitReceive(20000), 0x0020u); // not yet
    ASSERT_EQ(bus.hostWaitReceive(2000000), 0u);
    CanFrame f;
    ASSERT_EQ(bus.hostRead(f), 0u);
    EXPECT_EQ(f.id, 0x581u);
}

TEST_F(SimBench, AnAnswerIsDueAfterTheRequestEvenWhenTheHostLooksLate)
{
    bus.setDeterministic(false);
    add(config("5120"));
    drain();
    // Clearing the log leaves only the request and its answer as log[0] and log[1].
    bus.clearLog();
    ASSERT_EQ(bus.hostWrite(CanFrame::make(0x601, {0x40, 0x18, 0x10, 1, 0, 0, 0, 0})), 0u);
    // The host does not look at the bus for a while: what the node does still runs on the
    // bus's time line, not from the moment the host comes back.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    CanFrame f;
    ASSERT_EQ(bus.hostRead(f), 0u);
    const auto log = bus.log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_LT(log[1].timeMicros - log[0].timeMicros, 5000u) << "the answer follows the request by its turnaround";
}

TEST_F(SimBench, J1939NodeAnswersOnlyTheServiceModeSequence)
{
    auto cfg = config("5140/J1939", 9);
    add(cfg);
    // Before the service-mode sequence the node answers no CANopen SDO.
    EXPECT_FALSE(upload(9, 0x1018, 1));
    const std::string word = cfg.serviceModeWord;
    std::optional<Sdo> last;
    // Each character of the service mode word is sent as the subindex of an upload of 0x2000; only
    // the last answer is checked.
    for (char c : word)
        last = upload(9, 0x2000, uint8_t(c));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->cmd, 0x43);
    EXPECT_NE(last->value, 0u);
    // A character outside the sequence is aborted.
    EXPECT_TRUE(upload(9, 0x2000, 'X')->abort());
}

// --- bootloader and persistence ---------------------------------------------------------

class BootloaderEntry : public SimBench, public ::testing::WithParamInterface<const char*> {};

TEST_P(BootloaderEntry, StartFlagWrittenThroughTheWindowEntersTheBootloaderAtReset)
{
    auto node = add(config(GetParam(), 3));
    ASSERT_TRUE(written(3, 0x20FF, 0xFF, 0xFF)); // as the simple firmware tab does, for every kind
    // No boot-up comes at reset, because the bootloader runs instead of the application.
    EXPECT_TRUE(nmt(0x81, 3).empty());
    EXPECT_TRUE(node->inBootloader());
    EXPECT_TRUE(node->bootloader().startFlagSet());
}

INSTANTIATE_TEST_SUITE_P(Kinds, BootloaderEntry, ::testing::Values("NA1X", "NA1XV1", "K-6X", "5140"),
                         [](const auto& info) {
                             std::string n = info.param;
                             std::erase(n, '-');
                             return "K" + n;
                         });

TEST_F(SimBench, StartFlagAndResetEnterTheBootloaderAndClearingItLeaves)
{
    auto node = add(config("NA2X", 3));
    ASSERT_TRUE(written(3, 0x20FF, 0xFF, 0xFF));
    EXPECT_TRUE(nmt(0x81, 3).empty()); // no boot-up: the bootloader runs
    EXPECT_TRUE(node->inBootloader());
    EXPECT_FALSE(upload(3, 0x1018, 1));

    const uint8_t ext = 0x02;
    // clear the start flag the way the firmware tab does: control byte at 0xF000F8, then eight data bytes
    const auto ack = send(CanFrame::make(0x00000004, {0xF8, 0x00, 0xF0, 0, 0x1D, 0, 0, 0}, ext));
    ASSERT_EQ(ack.size(), 1u);
    EXPECT_EQ(ack[0].id, 0x10000004u);
    // The eight data bytes go on id 5; the node stays in the bootloader until the next reset.
    send(CanFrame::make(0x00000005, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, ext));
    EXPECT_TRUE(node->inBootloader());
    const auto bootUp = nmt(0x81, 3);
    ASSERT_EQ(bootUp.size(), 1u);
    EXPECT_EQ(bootUp[0].id, 0x703u);
    EXPECT_FALSE(node->inBootloader());
    // With the flag byte now reading 0, the reset boots the application, which answers with
    // boot-up 0x703.
    EXPECT_EQ(value(3, 0x20FF, 0xFF), 0u);
}

TEST_F(SimBench, PersistentStateCarriesStoredParametersAndRejectsForeignBlobs)
{
    auto node = add(config("K-6X", 1));
    // Only stored data enters the state: 1000 is saved, the memory bytes are written under KMEM,
    // and the later 2000 is left unsaved.
    ASSERT_TRUE(written(1, 0x1017, 0, 1000, 2));
    ASSERT_TRUE(written(1, 0x1010, 1, code("save"), 4));
    ASSERT_TRUE(written(1, 0x2200, 0, code("KMEM"), 4));
    ASSERT_TRUE(written(1, 0x20FE, 118, 0x38, 1));
    ASSERT_TRUE(written(1, 0x20FE, 119, 0xFF, 1));
    ASSERT_TRUE(written(1, 0x1017, 0, 2000, 2)); // not stored: not part of the state
    const QByteArray state = node->persistentState();

    // A fresh node of the same kind and id takes the state and shows 1000, not 2000.
    ksim::TransmitterNode copy(config("K-6X", 1));
    ASSERT_TRUE(copy.restoreState(state));
    EXPECT_EQ(copy.readObject(0x1017, 0), 1000u);
    EXPECT_EQ(copy.memoryByte(0x20FE, 118), 0x38);

    // A node of another kind refuses both the state and a garbage blob, and its own state stays
    // byte for byte the same.
    ksim::TransmitterNode other(config("NA1X", 1));
    const auto before = other.persistentState();
    EXPECT_FALSE(other.restoreState(state));
    EXPECT_FALSE(other.restoreState(QByteArray("garbage")));
    EXPECT_EQ(other.persistentState(), before);
}

} // namespace
