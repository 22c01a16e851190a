#pragma once

// The driver the answer targets (SDO client, bootloader exchange) talk through: the input
// scripts what it delivers (stale frames waiting before the request, then frames and read
// states, an endless flood); each target writes its own read and write and checks against
// what the client could have taken after its request.

#include "can/CANopenPEAK.h"
#include "can/DriverBinding.h"

#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <vector>

namespace fuzz {

struct Delivery {
    quint32 status = 0;
    KCanMsg msg{};
    bool stale = false; // waiting before the request was written
};

struct ScriptedBus {
    std::deque<Delivery> queue;
    bool flood = false;
    bool written = false;
    bool aborted = false; // the closing abort of a segmented upload was written
    quint32 writeStatus = 0;
    KCanMsg request{};
    std::vector<Delivery> readAfterWrite; // what the client could have taken
};

inline ScriptedBus& scriptedBus()
{
    static ScriptedBus b;
    return b;
}

namespace scripted {
inline uint32_t init(uint16_t, int, int, uint32_t, uint16_t) { return 0; }
inline uint32_t zero() { return 0; }
inline uint32_t version(char* text)
{
    text[0] = 0;
    return 0;
}
inline uint32_t wait(uint32_t timeoutMicros)
{
    const ScriptedBus& b = scriptedBus();
    if (b.flood || !b.queue.empty())
        return 0;
    QThread::usleep(std::min<uint32_t>(timeoutMicros, 500));
    return KCAN_ERR_QRCVEMPTY;
}
} // namespace scripted

// Binds the scripted driver with the target's own write and read, and opens the bus once.
inline void bindScriptedDriver(uint32_t (*write)(KCanMsg*), uint32_t (*read)(KCanMsg*))
{
    DriverFunctions table;
    table.initDongle = table.initUsb = scripted::init;
    table.close = table.status = scripted::zero;
    table.write = write;
    table.read = read;
    table.versionInfo = scripted::version;
    table.waitReceive = scripted::wait;
    DriverBinding& binding = DriverBinding::instance();
    binding.registerBuiltin(QStringLiteral("fuzzbus"), table);
    DriverConfig config;
    config.usbLibrary = QStringLiteral("fuzzbus");
    binding.setConfig(config);
    tCANopenPEAK channel;
    if (channel.InitCAN(3, 0, 0, 0) != 0)
        std::abort();
}

} // namespace fuzz
