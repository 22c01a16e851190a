// The ABI names of the simulated driver, for loading it as a library file.
#include "SimDriver.h"

// extern "C" keeps the names unmangled and default visibility keeps them in the library's dynamic
// symbol table, so a loader can look each one up by its plain ABI name.
#define KSIM_EXPORT extern "C" __attribute__((visibility("default")))

// Each export passes every argument unchanged to its prefixed twin, so loading the file and
// binding the built-in table reach the same code.
KSIM_EXPORT uint32_t CAN_Init(uint16_t w, int t, int hw, uint32_t port, uint16_t irq)
{
    return ksim_CAN_Init(w, t, hw, port, irq);
}
KSIM_EXPORT uint32_t CAN_Close(void) { return ksim_CAN_Close(); }
KSIM_EXPORT uint32_t CAN_Status(void) { return ksim_CAN_Status(); }
KSIM_EXPORT uint32_t CAN_Write(KCanMsg* msg) { return ksim_CAN_Write(msg); }
KSIM_EXPORT uint32_t CAN_Read(KCanMsg* msg) { return ksim_CAN_Read(msg); }
KSIM_EXPORT uint32_t CAN_VersionInfo(char* text) { return ksim_CAN_VersionInfo(text); }
KSIM_EXPORT uint32_t CAN_SetOption(const char* key, const char* value) { return ksim_CAN_SetOption(key, value); }
KSIM_EXPORT uint32_t CAN_WaitReceive(uint32_t timeoutMicros) { return ksim_CAN_WaitReceive(timeoutMicros); }
KSIM_EXPORT uint32_t CAN_ErrorText(char* text) { return ksim_CAN_ErrorText(text); }
