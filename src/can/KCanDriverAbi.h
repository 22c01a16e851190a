#pragma once
/* The C interface every CAN driver library exports (bound by name at run time). */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct {
    uint32_t ID;      /* 11- or 29-bit identifier */
    uint8_t MSGTYPE;  /* bit 0 remote request, bit 1 29-bit identifier */
    uint8_t LEN;      /* 0..8 */
    uint8_t DATA[8];
} KCanMsg;
#pragma pack(pop)

#define KCAN_MSGTYPE_STANDARD 0x00u
#define KCAN_MSGTYPE_RTR 0x01u
#define KCAN_MSGTYPE_EXTENDED 0x02u

/* Adapter condition codes (status words). */
#define KCAN_ERR_OK 0x0000u
#define KCAN_ERR_XMTFULL 0x0001u
#define KCAN_ERR_OVERRUN 0x0002u
#define KCAN_ERR_BUSLIGHT 0x0004u
#define KCAN_ERR_BUSHEAVY 0x0008u
#define KCAN_ERR_BUSOFF 0x0010u
#define KCAN_ERR_QRCVEMPTY 0x0020u
#define KCAN_ERR_QOVERRUN 0x0040u
#define KCAN_ERR_QXMTFULL 0x0080u
#define KCAN_ERR_REGTEST 0x0100u
#define KCAN_ERR_NOVXD 0x0200u
#define KCAN_ERR_HWINUSE 0x0400u
#define KCAN_ERR_NETINUSE 0x0800u
#define KCAN_ERR_ILLHW 0x1400u
#define KCAN_ERR_ILLNET 0x1800u
#define KCAN_ERR_ILLCLIENT 0x1C00u
#define KCAN_ERR_RESOURCE 0x2000u
#define KCAN_ERR_ILLPARAMTYPE 0x4000u
#define KCAN_ERR_ILLPARAMVAL 0x8000u

typedef uint32_t (*KCanInitFn)(uint16_t btr0btr1, int msgType, int hwType, uint32_t ioPort, uint16_t interrupt);
typedef uint32_t (*KCanCloseFn)(void);
typedef uint32_t (*KCanStatusFn)(void);
typedef uint32_t (*KCanWriteFn)(KCanMsg* msg);
typedef uint32_t (*KCanReadFn)(KCanMsg* msg);
typedef uint32_t (*KCanVersionInfoFn)(char* text);
typedef uint32_t (*KCanSetOptionFn)(const char* key, const char* value);
typedef uint32_t (*KCanWaitReceiveFn)(uint32_t timeoutMicros);
/* optional: the driver's last problem in words (text buffer of at least 256 bytes), empty when none */
typedef uint32_t (*KCanErrorTextFn)(char* text);

#ifdef __cplusplus
}
#endif
