#include "BusFixture.h"
#include "ScriptedNode.h"

#include <memory>

namespace {

class SdoTransferTest : public BusFixture {
protected:
    void SetUp() override
    {
        BusFixture::SetUp();
        node = std::make_shared<ScriptedNode>(bitrateIndex);
        bus().attach(node);
        channel.NodeID = 5;
    }
    void TearDown() override
    {
        EXPECT_TRUE(node->allConsumed()) << node->remaining() << " expected requests never came";
        BusFixture::TearDown();
    }
    std::shared_ptr<ScriptedNode> node;
};

TEST_F(SdoTransferTest, UploadReturnsFourByteValue)
{
    node->expectUpload(5, 0x1018, 1, 0x43, 0x00000047);
    quint32 data = 0, status = 99;
    EXPECT_EQ(channel.SDOTransfer(tCANopenPEAK::Upload, 0x1018, 1, data, status, 0), 0);
    EXPECT_EQ(data, 0x47u);
    EXPECT_EQ(status, 0u);
}

} // namespace
