#include "SimDriver.h"

#include "BusSetup.h"
#include "SimBus.h"

#include <algorithm>
#include <cstring>

namespace {
ksim::CanFrame toFrame(const KCanMsg& msg)
{
    ksim::CanFrame f;
    f.id = msg.ID;
    f.type = msg.MSGTYPE;
    f.len = msg.LEN;
    std::memcpy(f.data.data(), msg.DATA, 8);
    return f;
}
} // namespace

extern "C" {

uint32_t ksim_CAN_Init(uint16_t btr0btr1, int, int, uint32_t, uint16_t)
{
    ksim::SimBus& bus = ksim::globalBus();
    uint32_t status = bus.open(btr0btr1);
    if (status == 0) {
        // A bus description that cannot be used leaves the adapter closed and says why.
        status = ksim::populateIfEmpty(bus);
        if (status != 0)
            bus.close();
    }
    return status;
}

uint32_t ksim_CAN_Close(void)
{
    ksim::SimBus& bus = ksim::globalBus();
    // Closing first delivers what was on the wire, so the stored state includes it; a state
    // file that cannot be written must not keep the bus open.
    const uint32_t status = bus.close();
    ksim::saveState(bus);
    return status;
}

uint32_t ksim_CAN_Status(void) { return ksim::globalBus().status(); }

uint32_t ksim_CAN_Write(KCanMsg* msg)
{
    if (!msg)
        return KCAN_ERR_ILLPARAMVAL;
    return ksim::globalBus().hostWrite(toFrame(*msg));
}

uint32_t ksim_CAN_Read(KCanMsg* msg)
{
    if (!msg)
        return KCAN_ERR_ILLPARAMVAL;
    ksim::CanFrame f;
    const uint32_t status = ksim::globalBus().hostRead(f);
    if (status == 0) {
        msg->ID = f.id;
        msg->MSGTYPE = f.type;
        msg->LEN = f.len;
        std::memcpy(msg->DATA, f.data.data(), 8);
    }
    return status;
}

uint32_t ksim_CAN_VersionInfo(char* text)
{
    if (text)
        std::strcpy(text, "Kestrel simulated CAN bus");
    return 0;
}

uint32_t ksim_CAN_SetOption(const char* key, const char* value)
{
    if (!key || !value)
        return KCAN_ERR_ILLPARAMVAL;
    return ksim::applyOption(ksim::globalBus(), key, value);
}

uint32_t ksim_CAN_WaitReceive(uint32_t timeoutMicros) { return ksim::globalBus().hostWaitReceive(timeoutMicros); }

uint32_t ksim_CAN_ErrorText(char* text)
{
    if (!text)
        return KCAN_ERR_ILLPARAMVAL;
    const std::string message = ksim::lastError();
    const size_t n = std::min<size_t>(message.size(), 255);
    std::memcpy(text, message.data(), n);
    text[n] = 0;
    return 0;
}

} // extern "C"
