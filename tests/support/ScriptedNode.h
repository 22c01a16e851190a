#pragma once

#include "SimBus.h"

#include <QString>
#include <deque>
#include <string>
#include <vector>

// A node for byte-exact tests: expects requests in order and answers each with
// the given frames, or stays silent. Anything unexpected fails the running test.
class ScriptedNode : public ksim::SimNode {
public:
    struct Step {
        ksim::CanFrame request;
        std::vector<ksim::CanFrame> replies; // empty: stay silent
    };

    explicit ScriptedNode(int bitrateIndex = 3) : m_bitrate(bitrateIndex) {}

    ScriptedNode& expect(const ksim::CanFrame& request, std::vector<ksim::CanFrame> replies = {});
    // SDO helpers for node `node`: the request bytes and a reply with command byte `cmd`.
    ScriptedNode& expectUpload(quint8 node, quint16 index, quint8 sub, quint8 replyCmd, quint32 replyValue);
    ScriptedNode& expectUploadSilent(quint8 node, quint16 index, quint8 sub);
    ScriptedNode& expectDownload(quint8 node, quint16 index, quint8 sub, quint8 cmd, quint32 value,
                                 quint32 confirmValue = 0, quint8 confirmCmd = 0x60);

    static ksim::CanFrame sdoFrame(quint32 id, quint8 cmd, quint16 index, quint8 sub, quint32 value);

    void receive(const ksim::CanFrame& frame, ksim::SimBus& bus) override;
    int bitrateIndex() const override { return m_bitrate; }

    // Frames the node saw, in order.
    const std::vector<ksim::CanFrame>& received() const { return m_received; }
    bool allConsumed() const { return m_steps.empty(); }
    size_t remaining() const { return m_steps.size(); }
    // Ignore frames with this identifier (NMT broadcasts, other traffic) instead of matching them.
    void ignoreId(quint32 id) { m_ignored.push_back(id); }

private:
    int m_bitrate;
    std::deque<Step> m_steps;
    std::vector<ksim::CanFrame> m_received;
    std::vector<quint32> m_ignored;
};

std::string describe(const ksim::CanFrame& frame);
