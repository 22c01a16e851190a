#pragma once

#include "BusFixture.h"
#include "ScriptedNode.h"
#include "common/KestrelError.h"
#include "transmitter/CANopenDMU.h"

#include <bit>
#include <memory>

inline quint32 fbits(float f) { return std::bit_cast<quint32>(f); }

// Four characters as one SDO value, first character in the least significant byte.
inline quint32 chars4(const char* s)
{
    quint32 v = 0;
    for (int i = 0; i < 4 && s[i]; ++i)
        v |= quint32(quint8(s[i])) << (8 * i);
    return v;
}

constexpr quint8 kNode = 5;

// A transmitter object on the simulated bus, talking to one scripted node at ID 5.
class DmuFixture : public BusFixture {
protected:
    void SetUp() override
    {
        BusFixture::SetUp();
        node = std::make_shared<ScriptedNode>(bitrateIndex);
        bus().attach(node);
        dmu.NodeID = kNode;
        dmu.SDOTimeout = 20; // only silent nodes wait for it
    }
    void TearDown() override
    {
        EXPECT_TRUE(node->allConsumed()) << node->remaining() << " expected requests never came";
        BusFixture::TearDown();
    }

    // Expectations for node 5: upload answered with a 4-byte value, or a download confirmed.
    void up(quint16 index, quint8 sub, quint32 value) { node->expectUpload(kNode, index, sub, 0x43, value); }
    void upAbort(quint16 index, quint8 sub, quint32 code = 0x06020000)
    {
        node->expectUpload(kNode, index, sub, 0x80, code);
    }
    void upSilent(quint16 index, quint8 sub) { node->expectUploadSilent(kNode, index, sub); }
    void down(quint16 index, quint8 sub, quint8 cmd, quint32 value, quint32 confirm = 0)
    {
        node->expectDownload(kNode, index, sub, cmd, value, confirm);
    }

    std::shared_ptr<ScriptedNode> node;
    tCANopenDMU dmu;
    quint32 status = 0;
};
