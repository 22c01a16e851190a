/*
 * Gives each test its own deterministic SimBus, opened at 250 kbit/s, and a host side that speaks
 * raw CAN frames to the node models. add and config attach transmitters. send clears pending
 * frames, writes one frame and collects everything answered. sdo builds an expedited SDO request
 * on 0x600 + node and picks the matching response from 0x580 + node, and upload, value, download,
 * written and nmt all go through it. The bus member is the state every helper shares within one
 * test.
 */
#pragma once

#include "NodeFactory.h"
#include "SimBus.h"
#include "TransmitterNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

// A private deterministic bus with a host side that speaks raw frames, so the
// node models are tested on the wire without the CANopen client above them.
class SimBench : public ::testing::Test {
protected:
    // One SDO response: its command byte and its 32-bit data; command 0x80 is an abort, whose data
    // is the abort code.
    struct Sdo {
        uint8_t cmd = 0;
        uint32_t value = 0;
        bool abort() const { return cmd == 0x80; }
    };

    void SetUp() override
    {
        bus.setDeterministic(true);
        ASSERT_EQ(bus.open(0x011C), 0u); // 250 kbit/s, bitrate index 3
    }

    std::shared_ptr<ksim::TransmitterNode> add(const ksim::TransmitterConfig& config)
    {
        auto node = std::dynamic_pointer_cast<ksim::TransmitterNode>(ksim::makeNode(config));
        bus.attach(node);
        return node;
    }

    static ksim::TransmitterConfig config(const std::string& kind, int nodeId = 1)
    {
        ksim::TransmitterConfig c;
        c.kind = kind;
        c.nodeId = nodeId;
        c.source = "constant";
        // Every node starts with a constant 5 bar source, which the tests' expected readings build
        // on.
        c.sourceValue = 5.0;
        return c;
    }

    std::vector<ksim::CanFrame> drain()
    {
        std::vector<ksim::CanFrame> frames;
        ksim::CanFrame f;
        while (bus.hostRead(f) == 0)
            frames.push_back(f);
        return frames;
    }

    // Writes a frame and returns everything the nodes answered.
    std::vector<ksim::CanFrame> send(const ksim::CanFrame& frame)
    {
        // Earlier frames are drained first so they are not taken as answers to this one.
        drain();
        EXPECT_EQ(bus.hostWrite(frame), 0u);
        return drain();
    }

    std::optional<Sdo> sdo(int node, uint8_t cmd, uint16_t index, uint8_t sub, uint32_t value = 0)
    {
        const auto frames = send(ksim::CanFrame::make(
            0x600 + node, {cmd, uint8_t(index), uint8_t(index >> 8), sub, uint8_t(value), uint8_t(value >> 8),
                           uint8_t(value >> 16), uint8_t(value >> 24)}));
        // The first response with the node's ID, length 8 and the same index and sub wins.
        for (const auto& f : frames)
            if (f.id == 0x580u + node && f.len == 8 && f.data[1] == uint8_t(index) && f.data[2] == uint8_t(index >> 8)
                && f.data[3] == sub)
                return Sdo{f.data[0], uint32_t(f.data[4]) | (uint32_t(f.data[5]) << 8) | (uint32_t(f.data[6]) << 16)
                                          | (uint32_t(f.data[7]) << 24)};
        return std::nullopt;
    }

    std::optional<Sdo> upload(int node, uint16_t index, uint8_t sub) { return sdo(node, 0x40, index, sub); }

    // Value of a successful upload; fails the test otherwise.
    uint32_t value(int node, uint16_t index, uint8_t sub)
    {
        const auto r = upload(node, index, sub);
        EXPECT_TRUE(r && !r->abort()) << std::hex << index << "/" << int(sub)
                                      << (r ? " aborted " : " unanswered ") << (r ? r->value : 0);
        return r ? r->value : 0;
    }

    // Download with size not indicated (0) or 1..4 bytes.
    std::optional<Sdo> download(int node, uint16_t index, uint8_t sub, uint32_t value, int size = 0)
    {
        // Bits 2 and 3 count the unused bytes: size 1 gives 0x2F, size 2 gives 0x2B and size 4
        // gives 0x23; size 0 gives 0x22.
        const uint8_t cmd = size ? uint8_t(0x23 | ((4 - size) << 2)) : 0x22;
        return sdo(node, cmd, index, sub, value);
    }

    // True when the download was confirmed with returned value 0.
    bool written(int node, uint16_t index, uint8_t sub, uint32_t value, int size = 0)
    {
        const auto r = download(node, index, sub, value, size);
        // 0x60 confirms a download.
        return r && r->cmd == 0x60 && r->value == 0;
    }

    // NMT goes out on ID 0; node 0 addresses every node.
    std::vector<ksim::CanFrame> nmt(uint8_t command, int node) { return send(ksim::CanFrame::make(0, {command, uint8_t(node)})); }

    static uint32_t code(const char* four)
    {
        // Packs four characters low byte first, so "save" in the first byte holds 's'.
        return uint32_t(uint8_t(four[0])) | (uint32_t(uint8_t(four[1])) << 8) | (uint32_t(uint8_t(four[2])) << 16)
               | (uint32_t(uint8_t(four[3])) << 24);
    }

    ksim::SimBus bus;
};
