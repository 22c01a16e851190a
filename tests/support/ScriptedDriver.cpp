/*
 * Implements the scripted driver's functions over one process-wide Script. Write records each
 * frame. Read hands over the front scripted read once enough frames have been written and enough
 * time has passed on the script's clock; failing that it delivers the flood frame, and failing
 * that it returns the empty-queue status. bind resets the script, starts its clock and registers
 * the function table as a built-in library under a name chosen by withWait. It then points the
 * driver configuration at that library and opens a channel at bitrate index 3. Reads must be
 * queued after bind, since bind replaces the script.
 */
#include "ScriptedDriver.h"

#include "can/CANopenPEAK.h"
#include "can/DriverBinding.h"

#include <QThread>

#include <algorithm>
#include <cstring>

namespace scripted {

// Function-local static, so the driver functions and the test all share one script, created on
// first use.
Script& script()
{
    static Script s;
    return s;
}

Read frame(quint32 id, quint8 type, std::initializer_list<quint8> bytes, int afterWrites, int atMillis)
{
    Read r;
    r.msg.ID = id;
    r.msg.MSGTYPE = type;
    // LEN is capped at 8: a list of ten bytes copies only its first eight, and an empty list gives
    // LEN 0.
    r.msg.LEN = quint8(std::min<size_t>(bytes.size(), 8));
    std::copy_n(bytes.begin(), r.msg.LEN, r.msg.DATA);
    r.afterWrites = afterWrites;
    r.atMillis = atMillis;
    return r;
}

Read failedRead(quint32 status, int afterWrites)
{
    // The record stays zeroed, so the reader gets `status` with an empty message.
    Read r;
    r.status = status;
    r.afterWrites = afterWrites;
    return r;
}

namespace {

// Only the front read is checked, so a later read that would already qualify still waits behind it
// and reads come out strictly in queue order. For example, afterWrites 2 and atMillis 0 becomes
// readable once written holds two frames.
bool frontReadable()
{
    const Script& s = script();
    if (s.reads.empty())
        return false;
    const Read& r = s.reads.front();
    return int(s.written.size()) >= r.afterWrites && s.clock.elapsed() >= r.atMillis;
}

bool somethingToRead()
{
    // A set flood counts as always readable, so waitFn returns at once while one is set.
    return frontReadable() || script().flood.has_value();
}

uint32_t initFn(uint16_t, int, int, uint32_t, uint16_t)
{
    return 0;
}
uint32_t zeroFn()
{
    return 0;
}
uint32_t versionFn(char* text)
{
    std::strcpy(text, "scripted");
    return 0;
}
uint32_t writeFn(KCanMsg* msg)
{
    // The frame is copied so the test can inspect it after the call; every write reports success.
    script().written.push_back(*msg);
    return 0;
}
uint32_t readFn(KCanMsg* msg)
{
    Script& s = script();
    ++s.readCalls;
    if (frontReadable()) {
        // Copied rather than referenced, because pop_front on the next line destroys the front
        // element.
        const Read r = s.reads.front();
        s.reads.pop_front();
        *msg = r.msg;
        return r.status;
    }
    if (s.flood) {
        *msg = *s.flood;
        return 0;
    }
    // With no readable scripted read and no flood, it returns the status a driver gives for an
    // empty receive queue.
    return KCAN_ERR_QRCVEMPTY;
}
uint32_t waitFn(uint32_t timeoutMicros)
{
    ++script().waitCalls;
    QElapsedTimer waited;
    waited.start();
    // Sleeps as a driver does; the script's clock decides when a frame becomes readable.
    while (!somethingToRead()) {
        // The timeout is in microseconds of real time, polled every 200 µs; a timeout of 0 returns
        // empty at once unless something is already readable.
        if (waited.nsecsElapsed() / 1000 >= qint64(timeoutMicros))
            return KCAN_ERR_QRCVEMPTY;
        QThread::usleep(200);
    }
    return 0;
}

DriverFunctions table(bool withWait)
{
    DriverFunctions fn;
    fn.initDongle = fn.initUsb = initFn;
    fn.close = fn.status = zeroFn;
    fn.write = writeFn;
    fn.read = readFn;
    fn.versionInfo = versionFn;
    // Without withWait, waitReceive is not set, so the library is registered without
    // CAN_WaitReceive.
    if (withWait)
        fn.waitReceive = waitFn;
    return fn;
}

} // namespace

void bind(bool withWait)
{
    // Each bind starts from an empty script, so reads or a flood set before bind are dropped.
    script() = Script{};
    script().clock.start();
    DriverBinding& binding = DriverBinding::instance();
    binding.release();
    const QString name = withWait ? QStringLiteral("scripted") : QStringLiteral("scripted-nowait");
    binding.registerBuiltin(name, table(withWait));
    DriverConfig config;
    config.usbLibrary = name;
    binding.setConfig(config);
    tCANopenPEAK channel;
    // Opens the channel at bitrate index 3 through the library just configured.
    channel.InitCAN(3, 0, 0, 0);
}

void unbind()
{
    DriverBinding::instance().release();
    DriverBinding::instance().setConfig(DriverConfig{});
}

} // namespace scripted
