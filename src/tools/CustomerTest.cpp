/*
 * Checks a transmitter programmed for a customer variant. Run reads three bytes over SDO object
 * 0x20FF and expects 0xFD in the low byte of each. It then starts the node and fetches one
 * transmit PDO by remote request. FetchPdo joins the PDO's four bytes into one value. PdoLines
 * splits that value into data, counter and status lines.
 */
#include "tools/CustomerTest.h"

#include "can/FrameReceive.h"
#include "common/NumberFormat.h"
#include "common/UserPrompt.h"
#include "transmitter/CANopenDMU.h"

namespace customertest {

// Example: 0x80051234 gives PDO 0x1234, Counter 0x05 and Status 0x80.
QStringList PdoLines(quint32 value)
{
    return {QStringLiteral("PDO:     0x") + upperHex(value & 0xFFFF, 4),
            QStringLiteral("Counter: 0x") + upperHex((value >> 16) & 0xFF, 2),
            QStringLiteral("Status:  0x") + upperHex(value >> 24, 2)};
}

quint32 FetchPdo(quint8 nodeId, int waitMs, quint32& value, bool& received)
{
    value = 0;
    received = false;
    // 0x180 + node ID is the CANopen TPDO1 identifier: node 5 gives 0x185.
    const quint32 pdoId = 0x180u + nodeId;
    // A PDO that was already waiting is older than the request.
    DrainReceiveQueue();
    const quint32 status = tCANopenPEAK::WriteFrame(pdoId, KCAN_MSGTYPE_RTR, 4, nullptr);
    // A refused request returns the driver status with received false and value 0.
    if (status != 0)
        return status;
    ReceivedFrame pdo;
    // A PDO shorter than the four bytes of value, counter and status is no answer.
    received = AwaitFrame(
                   FrameKind::StandardData, DeadlineInMicros(qint64(waitMs) * 1000),
                   [pdoId](const ReceivedFrame& f) { return f.id == pdoId && f.len >= 4; }, &pdo)
                   .matched;
    // The bytes join LSB first: data 34 12 05 80 gives 0x80051234.
    if (received)
        for (int i = 0; i < 4; ++i)
            value |= quint32(pdo.data[size_t(i)]) << (8 * i);
    return 0;
}

Report Run(tCANopenDMU& dmu, UserPrompt& prompt, int pdoWaitMs)
{
    Report report;
    for (quint8 address : kAddresses) {
        quint32 value = 0, status = 0;
        // The subindex is the byte's address.
        const quint8 result = dmu.SDORead(0x20FF, address, value, status);
        const QString adr = upperHex(address, 2);
        // A failed read is reported and marks programming as faulty. The loop goes on to the next
        // address, and the line shows 0x00.
        if (result != 0) {
            prompt.error(QStringLiteral("Fehler beim Lesen der Adr. 0x%1!").arg(adr));
            report.programmingOk = false;
        } else if ((value & 0xFF) != kExpectedByte) {
            report.programmingOk = false;
        }
        report.lines << QStringLiteral("Adr. 0x%1: 0x%2").arg(adr, upperHex(value & 0xFF, 2));
        report.bytes.emplace_back(quint8(address), result == 0 ? std::optional<quint8>(quint8(value & 0xFF)) : std::nullopt);
    }
    report.lines << QString()
                 << (report.programmingOk ? QStringLiteral("Programmierung ist OK!")
                                          : QStringLiteral("Programmierung ist fehlerhaft!"));
    // The node is started so it will send its PDO. The result of the start is not checked.
    dmu.NMTStartNode();
    quint32 value = 0;
    // A nonzero status brings only an error box. The lines then show value 0, and pdoReceived
    // stays false.
    if (FetchPdo(dmu.NodeID, pdoWaitMs, value, report.pdoReceived) != 0)
        prompt.error(QStringLiteral("Fehler bei CAN_Write"));
    report.pdoValue = value;
    report.lines << PdoLines(value);
    return report;
}

} // namespace customertest
