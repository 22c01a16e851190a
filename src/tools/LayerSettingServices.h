#pragma once

#include <QString>
#include <QtGlobal>

#include <array>

class tCANopenDMU;

// Layer setting services (CiA 305) on 0x7E5/0x7E4, straight through the driver.
namespace lss {

constexpr quint32 kMasterId = 0x7E5;
constexpr quint32 kSlaveId = 0x7E4;
constexpr quint8 kSelectiveAnswer = 0x44;
constexpr int kSelectiveWaitMs = 1000;

struct Identity {
    quint32 vendorId = 0;
    quint32 productCode = 0;
    quint32 revisionNumber = 0;
    quint32 serialNumber = 0;
};

// The eight data bytes of a master frame: command specifier, then `argument` LSB first.
std::array<quint8, 8> frameData(quint8 commandSpecifier, quint32 argument);

// Switch state global: operation (waiting) or configuration. No answer exists; the driver status.
quint32 switchGlobal(bool configuration);

struct SelectiveOutcome {
    bool answered = false;     // a 0x44 on 0x7E4 came within the wait
    bool wrongAnswer = false;  // something else came on 0x7E4 (reported once)
    int failedWrite = -1;      // 0..3: the vendor/product/revision/serial frame the driver refused
    quint32 writeStatus = 0;
};
// Writes the four selective frames and waits `waitMs` from the last write; the wait always
// runs to its end, sleeping in the driver while the queue is empty.
SelectiveOutcome switchSelective(const Identity& identity, int waitMs = kSelectiveWaitMs);

// Message of the failed selective write: "Fehler bei CAN Write (VendorID)" ...
QString selectiveWriteErrorText(int failedWrite);

// An identity value as typed: decimal, or hexadecimal with "$" or "0x"; 0..0xFFFFFFFF.
bool parseIdentityValue(const QString& text, quint32& value);

// Identity object 0x1018 of the connected node, subindex 1..4.
struct IdentityRead {
    quint8 result = 0;
    quint32 value = 0;
    quint32 status = 0;
};
std::array<IdentityRead, 4> readIdentity(tCANopenDMU& dmu);

} // namespace lss
