/*
 * Backs the in-process "fake" driver. Every function writes into or reads from one function-local
 * State, so a test sets up behaviour through fake::state() and later inspects it there. reset()
 * clears that state and registers two function tables that differ in one entry: only "fake" has
 * waitReceive.
 */
#include "FakeTables.h"

#include <QThread>
#include <cstdio>

namespace fake {

State& state()
{
    // The state is created on first use and shared by both registered tables.
    static State s;
    return s;
}

namespace {

// Records a call as text, for example form "dongle" with 0x031C, 0, 5, 0x278, 5 becomes
// "dongle(031C,0,5,278,5)". Longer text is cut to the 80-byte buffer.
uint32_t initForm(const char* form, uint16_t btr, int msgType, int hwType, uint32_t port, uint16_t irq)
{
    char text[80];
    std::snprintf(text, sizeof text, "%s(%04X,%d,%d,%X,%u)", form, btr, msgType, hwType, port, irq);
    state().calls.emplace_back(text);
    return 0;
}
uint32_t initUsb(uint16_t b, int m, int h, uint32_t p, uint16_t i) { return initForm("usb", b, m, h, p, i); }
uint32_t initDongle(uint16_t b, int m, int h, uint32_t p, uint16_t i) { return initForm("dongle", b, m, h, p, i); }
uint32_t closeFn() { return 0; }
uint32_t statusFn() { return 0; }
uint32_t versionInfo(char* text)
{
    std::snprintf(text, 256, "fake");
    return 0;
}
uint32_t write(KCanMsg* msg)
{
    ++state().writes;
    state().lastWritten = *msg;
    return 0;
}
uint32_t read(KCanMsg* msg)
{
    ++state().reads;
    // Without a frameSource the record is left as the caller passed it. readStatus is returned
    // either way.
    if (state().frameSource)
        *msg = state().frameSource(state().lastWritten);
    return state().readStatus;
}
uint32_t setOption(const char* key, const char* value)
{
    state().calls.push_back(std::string("opt(") + key + "=" + value + ")");
    return 0;
}
uint32_t waitReceive(uint32_t timeoutMicros)
{
    state().waits.push_back(timeoutMicros);
    // With an empty queue the call sleeps for the whole timeout, so a caller's deadline is really
    // spent. Any other readStatus returns 0 at once.
    if (state().readStatus == KCAN_ERR_QRCVEMPTY)
        QThread::usleep(timeoutMicros); // nothing will come: sleep the whole time as a driver would
    return state().readStatus == KCAN_ERR_QRCVEMPTY ? KCAN_ERR_QRCVEMPTY : 0;
}

} // namespace

void reset()
{
    // The state is cleared before registering so no frameSource, calls or counters carry over from
    // an earlier test.
    state() = State{};
    DriverFunctions fn;
    fn.initUsb = initUsb;
    fn.initDongle = initDongle;
    fn.close = closeFn;
    fn.status = statusFn;
    fn.write = write;
    fn.read = read;
    fn.versionInfo = versionInfo;
    fn.setOption = setOption;
    // This table is registered before fn.waitReceive is assigned. "fake" is registered after the
    // assignment.
    DriverBinding::instance().registerBuiltin("fake-nowait", fn);
    fn.waitReceive = waitReceive;
    DriverBinding::instance().registerBuiltin("fake", fn);
}

} // namespace fake
