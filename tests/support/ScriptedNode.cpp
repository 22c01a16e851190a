/*
 * Implements the byte-exact scripted node. expect and its SDO helpers queue request/reply steps.
 * receive matches each incoming frame against the front step and, on a match, sends that step's
 * replies onto the bus. A frame arriving with no steps left fails the test without consuming
 * anything, while a mismatch fails it and still consumes the step. Ignored identifiers skip both
 * matching and recording. describe formats frames for these failure messages.
 */
#include "ScriptedNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

// Writes three or more hex id digits, an 'x' or 'r' flag, the length in brackets and at most eight
// data bytes; for example id 0x605 with data 40 10 gives "605 [2] 40 10".
std::string describe(const ksim::CanFrame& f)
{
    char buf[96];
    int n = std::snprintf(buf, sizeof buf, "%03X%s%s [%u]", f.id, f.extended() ? "x" : "", f.remote() ? "r" : "",
                          f.len);
    for (int i = 0; i < f.len && i < 8; ++i)
        n += std::snprintf(buf + n, sizeof buf - n, " %02X", f.data[i]);
    return buf;
}

static bool sameFrame(const ksim::CanFrame& a, const ksim::CanFrame& b)
{
    // Only the first len data bytes are compared, so bytes past the length never cause a mismatch.
    return a.id == b.id && a.type == b.type && a.len == b.len
           && std::equal(a.data.begin(), a.data.begin() + a.len, b.data.begin());
}

// Lays out an expedited SDO frame: the command, the index low then high byte, the subindex, then
// the value little-endian. For example, index 0x2201, sub 0 and value 5 give cmd 01 22 00 05 00 00
// 00.
ksim::CanFrame ScriptedNode::sdoFrame(quint32 id, quint8 cmd, quint16 index, quint8 sub, quint32 value)
{
    return ksim::CanFrame::make(id, {cmd, quint8(index), quint8(index >> 8), sub, quint8(value), quint8(value >> 8),
                                     quint8(value >> 16), quint8(value >> 24)});
}

ScriptedNode& ScriptedNode::expect(const ksim::CanFrame& request, std::vector<ksim::CanFrame> replies)
{
    m_steps.push_back({request, std::move(replies)});
    return *this;
}

ScriptedNode& ScriptedNode::expectUpload(quint8 node, quint16 index, quint8 sub, quint8 replyCmd, quint32 replyValue)
{
    // The request goes on 0x600+node with command 0x40 and a zero value; the reply comes back on
    // 0x580+node.
    return expect(sdoFrame(0x600 + node, 0x40, index, sub, 0), {sdoFrame(0x580 + node, replyCmd, index, sub, replyValue)});
}

ScriptedNode& ScriptedNode::expectUploadSilent(quint8 node, quint16 index, quint8 sub)
{
    return expect(sdoFrame(0x600 + node, 0x40, index, sub, 0));
}

ScriptedNode& ScriptedNode::expectDownload(quint8 node, quint16 index, quint8 sub, quint8 cmd, quint32 value,
                                           quint32 confirmValue, quint8 confirmCmd)
{
    return expect(sdoFrame(0x600 + node, cmd, index, sub, value),
                  {sdoFrame(0x580 + node, confirmCmd, index, sub, confirmValue)});
}

void ScriptedNode::receive(const ksim::CanFrame& frame, ksim::SimBus& bus)
{
    if (std::find(m_ignored.begin(), m_ignored.end(), frame.id) != m_ignored.end())
        return;
    m_received.push_back(frame);
    if (m_steps.empty()) {
        ADD_FAILURE() << "unexpected frame " << describe(frame);
        return;
    }
    // The step is removed before comparing, so after a mismatch each later frame is matched
    // against the next step.
    Step step = m_steps.front();
    m_steps.pop_front();
    if (!sameFrame(step.request, frame)) {
        ADD_FAILURE() << "expected " << describe(step.request) << " but got " << describe(frame);
        return;
    }
    for (const auto& reply : step.replies)
        bus.send(this, reply);
}
