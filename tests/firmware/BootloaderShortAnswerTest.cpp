// A "Get" answer shorter than what is read from it is no answer: the missing bytes would be read
// as data (a verification could match zeros it never read). Found by the bootloader_answers fuzz
// target. GetDataBytes needs all eight bytes, GetControlByte bytes 0 to 4 only.

#include "BusFixture.h"
#include "ScriptedNode.h"
#include "firmware/CANBootloader.h"

#include <memory>

namespace {

using ksim::CanFrame;
using namespace bootloader;

CanFrame extended(quint32 id, std::initializer_list<uint8_t> bytes) { return CanFrame::make(id, bytes, 0x02); }

class BootloaderShortAnswer : public BusFixture {
protected:
    void SetUp() override
    {
        BusFixture::SetUp();
        bus().attach(node);
    }
    void TearDown() override
    {
        EXPECT_TRUE(node->allConsumed()) << node->remaining() << " expected frames never came";
        BusFixture::TearDown();
    }
    std::shared_ptr<ScriptedNode> node = std::make_shared<ScriptedNode>(3);
};

TEST_F(BootloaderShortAnswer, GetDataBytesWaitsPastAShortAnswerForTheFullOne)
{
    node->expect(extended(kGetDataId, {}), {extended(kDataAnswerId, {0xAA, 0xBB}), extended(kDataAnswerId, {1, 2, 3, 4, 5, 6, 7, 8})});
    quint32 status = 0;
    DataBytes data{};
    EXPECT_EQ(GetDataBytes(status, data), Ok);
    EXPECT_EQ(data, (DataBytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(BootloaderShortAnswer, OnlyShortAnswersEndInTimeoutWithTheResultsUntouched)
{
    node->expect(extended(kGetDataId, {}), {extended(kDataAnswerId, {0, 0, 0, 0, 0, 0, 0})});
    node->expect(extended(kGetControlId, {}), {extended(kControlAnswerId, {0x00, 0x02, 0x00, 0x00})});
    quint32 status = 0;
    DataBytes data;
    data.fill(0xEE);
    EXPECT_EQ(GetDataBytes(status, data), Timeout);
    EXPECT_EQ(data[0], 0xEE);
    quint32 address = 7;
    quint8 control = 7;
    EXPECT_EQ(GetControlByte(status, address, control), Timeout);
    EXPECT_EQ(address, 7u);
    EXPECT_EQ(control, 7);
}

TEST_F(BootloaderShortAnswer, GetControlByteTakesAnAnswerOfFiveBytes)
{
    node->expect(extended(kGetControlId, {}), {extended(kControlAnswerId, {0x00, 0x02, 0x00, 0x00, 0x1C})});
    quint32 status = 0, address = 7;
    quint8 control = 7;
    EXPECT_EQ(GetControlByte(status, address, control), Ok);
    EXPECT_EQ(address, 0x200u);
    EXPECT_EQ(control, 0x1C);
}

} // namespace
