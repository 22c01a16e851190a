#pragma once

// The fault campaign's tools: a procedure runs once to count its frames, then once per
// cut point with the transmitter pulled off the bus after the n-th frame (or with the
// n-th transfer aborted), and must report the failure and leave the transmitter
// recoverable once it is plugged back in.

#include "SimBus.h"
#include "TransmitterNode.h"
#include "common/UserPrompt.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace campaign {

// Answers every box with its default and keeps the texts.
class RecordingPrompt : public UserPrompt {
public:
    Answer show(Kind kind, Buttons buttons, const QString& text) override
    {
        texts << text;
        if (kind == Kind::Error)
            ++errors;
        return (buttons == Buttons::YesNo || buttons == Buttons::YesCancel) ? Answer::Yes : Answer::Ok;
    }
    void processPendingMessages() override {}
    QStringList texts;
    int errors = 0;
};

// Sees every frame on the wire; attach it after the transmitter. After the `cutAfter`-th
// frame (0: never) the transmitter leaves the bus: it has handled that frame, but an answer
// it queued for it and everything after it are lost, as with a pulled plug.
class WireCut : public ksim::SimNode {
public:
    WireCut(ksim::SimBus& bus, std::shared_ptr<ksim::TransmitterNode> target)
        : m_bus(bus), m_target(std::move(target))
    {
    }
    // Counting starts again here (after the set-up a procedure needs).
    void arm(int cutAfter)
    {
        frames = 0;
        m_cutAfter = cutAfter;
    }
    void receive(const ksim::CanFrame&, ksim::SimBus&) override
    {
        ++frames;
        if (frames == m_cutAfter)
            unplug();
    }
    int bitrateIndex() const override { return m_target->bitrateIndex(); }

    void unplug()
    {
        m_target->setUnplugged(true);
        m_bus.detach(m_target.get());
        cut = true;
    }
    void plugBack()
    {
        m_target->setUnplugged(false);
        if (cut)
            m_bus.attach(m_target);
        cut = false;
        m_cutAfter = 0;
    }

    int frames = 0;
    bool cut = false;

private:
    ksim::SimBus& m_bus;
    std::shared_ptr<ksim::TransmitterNode> m_target;
    int m_cutAfter = 0;
};

// Counts the SDO requests to the transmitter; attach it before the transmitter. The
// `abortAt`-th one (0: none) is answered with a general abort, once.
class AbortAtTransfer : public ksim::SimNode {
public:
    explicit AbortAtTransfer(std::shared_ptr<ksim::TransmitterNode> target) : m_target(std::move(target)) {}
    void arm(int abortAt)
    {
        transfers = 0;
        m_abortAt = abortAt;
    }
    void receive(const ksim::CanFrame& frame, ksim::SimBus&) override
    {
        if (frame.extended() || frame.remote() || frame.id != 0x600u + uint32_t(m_target->nodeId()) || frame.len != 8)
            return;
        ++transfers;
        m_target->clearInjectedAborts();
        if (transfers == m_abortAt) {
            m_target->injectAbort(uint16_t(frame.data[1] | frame.data[2] << 8), frame.data[3], 0x08000000);
            injected = true;
        }
    }
    int bitrateIndex() const override { return m_target->bitrateIndex(); }
    void disarm()
    {
        m_abortAt = 0;
        m_target->clearInjectedAborts();
    }

    int transfers = 0;
    bool injected = false;

private:
    std::shared_ptr<ksim::TransmitterNode> m_target;
    int m_abortAt = 0;
};

// A transmitter on the bus behind its two injectors: the abort sees a request before the node,
// the cut sees the node's answer after it.
struct FaultyTransmitter {
    std::shared_ptr<ksim::TransmitterNode> node;
    std::shared_ptr<AbortAtTransfer> abort;
    std::shared_ptr<WireCut> cut;
};

inline FaultyTransmitter attachFaulty(ksim::SimBus& bus, const ksim::TransmitterConfig& config)
{
    FaultyTransmitter t;
    t.node = std::make_shared<ksim::TransmitterNode>(config);
    t.abort = std::make_shared<AbortAtTransfer>(t.node);
    t.cut = std::make_shared<WireCut>(bus, t.node);
    bus.attach(t.abort);
    bus.attach(t.node);
    bus.attach(t.cut);
    return t;
}

// Cut points 0..count-1 (0: unplugged before the first frame), or at most `limit` of them
// spread evenly, first and last included, for procedures with thousands of frames.
inline std::vector<int> cutPoints(int count, int limit)
{
    std::vector<int> points;
    if (count <= limit) {
        for (int n = 0; n < count; ++n)
            points.push_back(n);
        return points;
    }
    for (int i = 0; i < limit; ++i)
        points.push_back(int(qint64(i) * (count - 1) / (limit - 1)));
    return points;
}

} // namespace campaign
