#pragma once
/* The driver ABI over the process-wide simulated bus, under prefixed names so that
   the program can link it in and bind it without a file. The shared library
   libkestrel_sim.so exports the same functions under the ABI's own names. */

#include "can/KCanDriverAbi.h"

#ifdef __cplusplus
extern "C" {
#endif

uint32_t ksim_CAN_Init(uint16_t btr0btr1, int msgType, int hwType, uint32_t ioPort, uint16_t interrupt);
uint32_t ksim_CAN_Close(void);
uint32_t ksim_CAN_Status(void);
uint32_t ksim_CAN_Write(KCanMsg* msg);
uint32_t ksim_CAN_Read(KCanMsg* msg);
uint32_t ksim_CAN_VersionInfo(char* text);
uint32_t ksim_CAN_SetOption(const char* key, const char* value);
uint32_t ksim_CAN_WaitReceive(uint32_t timeoutMicros);
uint32_t ksim_CAN_ErrorText(char* text);

#ifdef __cplusplus
}
#endif
