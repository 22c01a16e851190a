// libkestrel_slcan.so: the driver ABI over one process-wide slcan adapter.
#include "SlcanDriver.h"

#include <algorithm>
#include <cstring>

#define KSLCAN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// A function-local static built on first use; its destructor at process exit stops the threads and
// closes the port.
SlcanDriver& driver()
{
    static SlcanDriver instance;
    return instance;
}

// Copies at most 255 bytes and a terminating zero, so the caller's buffer must hold 256; a longer
// text is cut at a byte boundary.
uint32_t copyText(const std::string& text, char* out)
{
    if (!out)
        return KCAN_ERR_ILLPARAMVAL;
    const size_t n = std::min<size_t>(text.size(), 255);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
    return KCAN_ERR_OK;
}
} // namespace

// The message type, hardware type, port and interrupt arguments are ignored; the serial port and
// line speed come from the Port and Baud options.
KSLCAN_EXPORT uint32_t CAN_Init(uint16_t btr0btr1, int, int, uint32_t, uint16_t) { return driver().init(btr0btr1); }
KSLCAN_EXPORT uint32_t CAN_Close(void) { return driver().close(); }
KSLCAN_EXPORT uint32_t CAN_Status(void) { return driver().status(); }
KSLCAN_EXPORT uint32_t CAN_Write(KCanMsg* msg) { return msg ? driver().write(*msg) : KCAN_ERR_ILLPARAMVAL; }
KSLCAN_EXPORT uint32_t CAN_Read(KCanMsg* msg) { return msg ? driver().read(*msg) : KCAN_ERR_ILLPARAMVAL; }
KSLCAN_EXPORT uint32_t CAN_VersionInfo(char* text) { return copyText(driver().versionText(), text); }
// A null pointer is refused here because building the std::string arguments from it would be
// undefined.
KSLCAN_EXPORT uint32_t CAN_SetOption(const char* key, const char* value)
{
    return key && value ? driver().setOption(key, value) : KCAN_ERR_ILLPARAMVAL;
}
KSLCAN_EXPORT uint32_t CAN_WaitReceive(uint32_t timeoutMicros) { return driver().waitReceive(timeoutMicros); }
KSLCAN_EXPORT uint32_t CAN_ErrorText(char* text) { return copyText(driver().errorText(), text); }
