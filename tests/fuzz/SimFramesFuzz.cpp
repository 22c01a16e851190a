// The simulated transmitters on any frames from the host: the demo bus (every kind of
// transmitter and its bootloader) answers or stays silent, and every frame it sends is a frame.
//
// Input: frames of 14 bytes: identifier (4 bytes), message type, length, 8 data bytes.

#include "FuzzSupport.h"

#include "DemoBus.h"
#include "NodeFactory.h"
#include "SimBus.h"

#include <exception>

namespace {

ksim::SimBus& bus()
{
    static ksim::SimBus b;
    return b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    ksim::SimBus& b = bus();
    b.detachAll();
    b.setDeterministic(true);
    if (b.open(0x011C) != 0) // 250 kbit/s, the demo bus's own
        std::abort();
    for (const ksim::TransmitterConfig& config : ksim::demoBus().nodes)
        b.attach(ksim::makeNode(config));
    b.clearLog();

    int frames = 0;
    while (!in.empty() && frames < 64) {
        ksim::CanFrame f;
        f.id = uint32_t(in.word()) | uint32_t(in.word()) << 16;
        f.type = in.byte() & 0x03;
        f.len = in.byte() & 0x0F;
        for (uint8_t& byte : f.data)
            byte = in.byte();
        f.id &= f.extended() ? 0x1FFFFFFFu : 0x7FFu;
        const uint32_t status = b.hostWrite(f);
        FUZZ_CHECK(status == 0 || (f.len > 8 && status == 0x8000), "a frame on an open bus was refused");
        ksim::CanFrame answer;
        int answers = 0;
        while (b.hostRead(answer) == 0) {
            FUZZ_CHECK(answer.len <= 8, "a node sent more than 8 bytes");
            FUZZ_CHECK(answer.id <= (answer.extended() ? 0x1FFFFFFFu : 0x7FFu), "a node sent an identifier out of range");
            FUZZ_CHECK(++answers < 1000, "one frame set off an endless exchange");
        }
        ++frames;
    }
    return 0;
}
