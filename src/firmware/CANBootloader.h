#pragma once

#include <QtGlobal>

#include <array>

// The microcontroller's CAN bootloader (PIC18 style) on 29-bit frames, outside CANopen:
// a control frame that sets address, control bits and special command, and data frames
// that write or read eight bytes at the address. Every operation waits at most 100 ms
// for its answer.
namespace bootloader {

enum Result : quint8 { Ok = 0, WriteFailed = 2, Timeout = 3 };

// Control bits.
constexpr quint8 WRITE_UNLOCK = 0x01;
constexpr quint8 ERASE_ONLY = 0x02;
constexpr quint8 AUTO_ERASE = 0x04;
constexpr quint8 AUTO_INC = 0x08;
constexpr quint8 ACK = 0x10;
// Special commands of the control frame.
constexpr quint8 NOP = 0;
constexpr quint8 RESET = 1;
constexpr quint8 RST_CHKSM = 2;
constexpr quint8 CHK_RUN = 3;

constexpr quint32 kSetControlId = 0x00000004;
constexpr quint32 kSetDataId = 0x00000005;
constexpr quint32 kGetControlId = 0x00000006;
constexpr quint32 kGetDataId = 0x00000007;
constexpr quint32 kControlAnswerId = 0x10000004;
constexpr quint32 kDataAnswerId = 0x10000005;
constexpr int kAnswerTimeoutMs = 100;

using DataBytes = std::array<quint8, 8>;

} // namespace bootloader

// The four operations. `status` gets the driver's status word: of the failed write for
// result 2, of a failed read when reading failed with anything but an empty queue.
quint8 SetControlByte(quint32 address, quint8 control, quint32& status, quint8 command = bootloader::NOP);
quint8 GetControlByte(quint32& status, quint32& address, quint8& control);
quint8 SetDataBytes(const bootloader::DataBytes& data, quint32& status);
quint8 GetDataBytes(quint32& status, bootloader::DataBytes& data);
