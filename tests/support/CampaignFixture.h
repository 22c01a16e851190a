#pragma once

#include "BusFixture.h"
#include "FaultCampaign.h"
#include "TransmitterNode.h"
#include "transmitter/CANopenDMU.h"

#include <gtest/gtest.h>

#include <memory>

// The start of every run of a fault campaign: the bus holds one faulty transmitter and nothing
// else, its log is empty, and a new transmitter object has identified the transmitter. Nothing
// is armed yet; each campaign's own fresh() goes on from here.
class CampaignFixture : public BusFixture {
protected:
    void startFresh(const ksim::TransmitterConfig& config, quint16 sdoTimeout)
    {
        bus().detachAll();
        bus().clearLog();
        const campaign::FaultyTransmitter t = campaign::attachFaulty(bus(), config);
        node = t.node;
        abort = t.abort;
        cut = t.cut;
        dmu = std::make_unique<tCANopenDMU>();
        dmu->SDOTimeout = sdoTimeout;
        quint32 status = 0;
        ASSERT_TRUE(dmu->ConnectNode(quint8(config.nodeId), status, nullptr));
    }

    std::shared_ptr<ksim::TransmitterNode> node;
    std::shared_ptr<campaign::AbortAtTransfer> abort;
    std::shared_ptr<campaign::WireCut> cut;
    std::unique_ptr<tCANopenDMU> dmu;
};
