/*
 * Drives a BootloaderModel directly with request frames and checks its answers and its program,
 * config and EEPROM memories. Every request is an extended frame with id 0x04 to 0x07, built by
 * the helpers below and passed to handle(). A SetControlByte frame (0x04) sets the address and
 * control byte that later data frames read or write at, so it must come before each run of data
 * frames. Control requests (0x04, 0x06) are answered at 0x10000004 and data requests (0x05, 0x07)
 * at 0x10000005.
 */
#include "BootloaderModel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using ksim::BootloaderModel;
using ksim::CanFrame;

constexpr uint8_t kExt = 0x02;

CanFrame setControl(uint32_t address, uint8_t control)
{
    // The 24-bit address goes little-endian into bytes 0..2 and the control byte into byte 4, so
    // 0x123456 with 0x1C gives 56 34 12 00 1C 00 00 00, the bytes GetControlByte must echo.
    return CanFrame::make(0x04, {uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16), 0, control, 0, 0, 0}, kExt);
}
CanFrame setData(std::array<uint8_t, 8> bytes)
{
    // Built field by field so that the frame always carries all eight data bytes.
    CanFrame f;
    f.id = 0x05;
    f.type = kExt;
    f.len = 8;
    f.data = bytes;
    return f;
}
const CanFrame kGetControl = CanFrame::make(0x06, {}, kExt);
const CanFrame kGetData = CanFrame::make(0x07, {}, kExt);

// Sends a request that must be answered and returns the answer.
CanFrame ask(BootloaderModel& m, const CanFrame& request)
{
    const auto answer = m.handle(request);
    EXPECT_TRUE(answer.has_value()) << "no answer to id 0x" << std::hex << request.id;
    // A missing answer fails the test, but a default frame is still returned so the caller's later
    // checks run.
    return answer.value_or(CanFrame{});
}

std::array<uint8_t, 8> patternAt(uint32_t address)
{
    std::array<uint8_t, 8> b{};
    for (uint32_t i = 0; i < 8; ++i)
        b[i] = uint8_t((address + i) * 7 + (address >> 8));
    return b;
}

struct AnswerCase {
    const char* name;
    CanFrame request;
    uint32_t answerId;
    uint8_t answerLen;
};

// Lets gtest print a case by its name instead of dumping the frame bytes.
void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class BootloaderAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(BootloaderAnswers, AnswerIdTypeAndLength)
{
    // A fresh model per case, so the Get requests are answered even though no control frame came
    // first.
    BootloaderModel m;
    const CanFrame a = ask(m, GetParam().request);
    EXPECT_EQ(a.id, GetParam().answerId);
    EXPECT_EQ(a.type, kExt) << "an extended data frame, no remote request";
    EXPECT_EQ(a.len, GetParam().answerLen);
}

INSTANTIATE_TEST_SUITE_P(Requests, BootloaderAnswers,
                         ::testing::Values(AnswerCase{"SetControlByte", setControl(0x200, 0x1D), 0x10000004, 0},
                                           AnswerCase{"SetControlByteWithoutAck", setControl(0x200, 0x01), 0x10000004, 0},
                                           AnswerCase{"GetControlByte", kGetControl, 0x10000004, 8},
                                           AnswerCase{"SetDataBytes", setData({}), 0x10000005, 0},
                                           AnswerCase{"GetDataBytes", kGetData, 0x10000005, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BootloaderModel, IgnoresWhatIsNotARequest)
{
    BootloaderModel m;
    const CanFrame standard = CanFrame::make(0x06, {}, 0x00);
    const CanFrame remote = CanFrame::make(0x06, {}, 0x03);
    const CanFrame otherId = CanFrame::make(0x10000004, {}, kExt);
    // Only five data bytes, which is too short for a SetControlByte even though the id and type
    // fit.
    const CanFrame shortControl = CanFrame::make(0x04, {0x00, 0x02, 0x00, 0x00, 0x1D}, kExt);
    for (const CanFrame& f : {standard, remote, otherId, shortControl})
        EXPECT_FALSE(m.handle(f).has_value()) << "id 0x" << std::hex << f.id << " type " << int(f.type);
    EXPECT_EQ(m.control(), 0) << "a short SetControlByte must not take effect";
}

TEST(BootloaderModel, GetControlByteGivesAddressAndControl)
{
    BootloaderModel m;
    ask(m, setControl(0x123456, 0x1C));
    const CanFrame a = ask(m, kGetControl);
    const std::array<uint8_t, 8> expected{0x56, 0x34, 0x12, 0x00, 0x1C, 0x00, 0x00, 0x00};
    EXPECT_EQ(a.data, expected);
}

// The programming sequence: write 0x200..0x7FFF with auto-increment, then read back.
TEST(BootloaderModel, ProgramWriteAndVerifyRoundTrip)
{
    BootloaderModel m;
    ask(m, setControl(0x200, 0x1D));
    // 0x200..0x7FFF in steps of 8 takes 4032 data frames, each advancing the address by 8.
    for (uint32_t a = 0x200; a < 0x8000; a += 8)
        ask(m, setData(patternAt(a)));
    // Auto-increment leaves the address one past the last block written.
    EXPECT_EQ(m.address(), 0x8000u);

    // Control 0x1C lacks the write-unlock bit and resets the address, so the following GetData
    // frames read back from 0x200.
    ask(m, setControl(0x200, 0x1C));
    for (uint32_t a = 0x200; a < 0x8000; a += 8) {
        const CanFrame answer = ask(m, kGetData);
        // ASSERT stops at the first mismatch rather than reporting thousands of them.
        ASSERT_EQ(answer.data, patternAt(a)) << "at 0x" << std::hex << a;
    }
}

TEST(BootloaderModel, BootloaderRegionIsNeverOverwritten)
{
    BootloaderModel m;
    // auto drops the reference, so this is a copy taken before any write.
    const auto before = m.program();
    const std::array<uint8_t, 8> zeros{};

    // A run that starts inside the bootloader and crosses into the application.
    ask(m, setControl(0x1F8, 0x1D));
    // This frame covers 0x1F8..0x1FF, inside the protected region; the next one covers
    // 0x200..0x207.
    ask(m, setData(zeros));
    ask(m, setData(zeros));
    // Address 0 itself, and an erase of the bootloader's last row.
    ask(m, setControl(0x000, 0x1D));
    ask(m, setData(zeros));
    ask(m, setControl(0x1C0, 0x1D | 0x02));
    ask(m, setData(zeros));

    for (uint32_t a = 0; a < 0x200; ++a)
        ASSERT_EQ(m.program()[a], before[a]) << "bootloader byte 0x" << std::hex << a << " changed";
    // The second frame of the run still lands, so refusing one frame does not stop the run.
    for (uint32_t a = 0x200; a < 0x208; ++a)
        EXPECT_EQ(m.program()[a], 0x00) << "application byte 0x" << std::hex << a << " not written";
}

TEST(BootloaderModel, WritesNeedWriteUnlockButAreStillAnswered)
{
    BootloaderModel m;
    ask(m, setControl(0x400, 0x1C)); // AUTO_ERASE, AUTO_INC, ACK: no WRITE_UNLOCK
    const CanFrame a = ask(m, setData({1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(a.id, 0x10000005u);
    // 0xFF is the blank value, so the unlocked-free write left memory untouched.
    EXPECT_EQ(m.program()[0x400], 0xFF);
    EXPECT_EQ(m.address(), 0x408u) << "the frame was consumed";
}

TEST(BootloaderModel, ConfigMemoryTakesOneByteFrameByFrame)
{
    BootloaderModel m;
    const auto before = m.config();
    ask(m, setControl(0x300000, 0x1D));
    // Each config frame writes only its first byte and moves the address on by one, so frame i
    // lands in config[i].
    for (uint8_t i = 0; i < 13; ++i)
        ask(m, setData({uint8_t(0xA0 + i), 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}));
    for (uint8_t i = 0; i < 13; ++i)
        EXPECT_EQ(m.config()[i], 0xA0 + i) << "config byte " << int(i);
    EXPECT_EQ(m.config()[13], before[13]) << "the fourteenth byte is not written";

    ask(m, setControl(0x300000, 0x1C));
    for (uint8_t i = 0; i < 13; ++i)
        EXPECT_EQ(ask(m, kGetData).data[0], 0xA0 + i) << "read-back of config byte " << int(i);
}

TEST(BootloaderModel, StartFlagIsTheLastEepromByte)
{
    BootloaderModel m;
    // Eight bytes from 0xF000F8 end at 0xF000FF, which is eeprom[255]; the flag follows that byte,
    // set at 0xFF and clear at 0x00.
    ask(m, setControl(0xF000F8, 0x1D));
    ask(m, setData({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(m.startFlagSet());
    // Auto-increment moved the address past the window, so it is set again before the second
    // write.
    ask(m, setControl(0xF000F8, 0x1D));
    ask(m, setData({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}));
    EXPECT_FALSE(m.startFlagSet());
    EXPECT_EQ(m.eeprom()[255], 0x00);
    EXPECT_EQ(m.readByte(0xF000FF), 0x00);
}

TEST(BootloaderModel, NewDeviceIsBlankAboveTheBootloader)
{
    BootloaderModel m;
    EXPECT_NE(m.program()[0x000], 0xFF) << "a bootloader stand-in below 0x200";
    // Every application byte from 0x200 up is 0xFF on a new device.
    for (uint32_t a = 0x200; a < 0x8000; ++a)
        ASSERT_EQ(m.program()[a], 0xFF) << "at 0x" << std::hex << a;
}

} // namespace
