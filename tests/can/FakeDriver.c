/* A driver library for the binding tests. Built twice: complete, recording every
   call into a log, and (KFAKE_BROKEN) without CAN_VersionInfo, aborting the process
   on any call, because a binding that failed must never call into it. */
#include "can/KCanDriverAbi.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define KFAKE_EXPORT __attribute__((visibility("default")))

static char g_log[4096];

static void note(const char* text)
{
#ifdef KFAKE_BROKEN
    (void)text;
    abort();
#else
    strncat(g_log, text, sizeof g_log - strlen(g_log) - 1);
#endif
}

KFAKE_EXPORT uint32_t CAN_Init(uint16_t btr0btr1, int msgType, int hwType, uint32_t ioPort, uint16_t interrupt)
{
    char text[96];
    snprintf(text, sizeof text, "init(%04X,%d,%d,%X,%u);", btr0btr1, msgType, hwType, ioPort, interrupt);
    note(text);
    return 0;
}

KFAKE_EXPORT uint32_t CAN_Close(void)
{
    note("close;");
    return 0;
}

KFAKE_EXPORT uint32_t CAN_Status(void)
{
    note("status;");
    return KCAN_ERR_BUSLIGHT;
}

KFAKE_EXPORT uint32_t CAN_Write(KCanMsg* msg)
{
    (void)msg;
    note("write;");
    return KCAN_ERR_QXMTFULL;
}

KFAKE_EXPORT uint32_t CAN_Read(KCanMsg* msg)
{
    (void)msg;
    note("read;");
    return KCAN_ERR_QRCVEMPTY;
}

#ifndef KFAKE_BROKEN
KFAKE_EXPORT uint32_t CAN_VersionInfo(char* text)
{
    strcpy(text, "fake driver");
    return 0;
}
#endif

KFAKE_EXPORT uint32_t CAN_SetOption(const char* key, const char* value)
{
    char text[256];
    snprintf(text, sizeof text, "%s=%s;", key, value);
    note(text);
    return 0;
}

/* Test access: the calls so far; clears the log. */
KFAKE_EXPORT const char* FakeDriver_TakeLog(void)
{
    static char copy[sizeof g_log];
    memcpy(copy, g_log, sizeof g_log);
    g_log[0] = '\0';
    return copy;
}
