#include "tools/CustomerTest.h"

#include "common/NumberFormat.h"
#include "common/UserPrompt.h"
#include "transmitter/CANopenDMU.h"

#include <QElapsedTimer>

namespace customertest {

namespace {

void drainQueue()
{
    quint32 id;
    quint8 type, len, bytes[8];
    QElapsedTimer clock;
    clock.start();
    while (tCANopenPEAK::ReadFrame(id, type, len, bytes) == 0 && clock.elapsed() < 10) {
    }
}

} // namespace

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
    const quint32 pdoId = 0x180u + nodeId;
    // A PDO that was already waiting is older than the request.
    drainQueue();
    const quint32 status = tCANopenPEAK::WriteFrame(pdoId, 0x01, 4, nullptr);
    if (status != 0)
        return status;
    QElapsedTimer clock;
    clock.start();
    const qint64 waitNs = qint64(waitMs) * 1000000;
    for (;;) {
        quint32 id;
        quint8 type, len, bytes[8];
        const quint32 readStatus = tCANopenPEAK::ReadFrame(id, type, len, bytes);
        if (readStatus == 0 && (type & 0x03) == 0 && id == pdoId) {
            for (int i = 0; i < 4 && i < len; ++i)
                value |= quint32(bytes[i]) << (8 * i);
            received = true;
            return 0;
        }
        const qint64 left = waitNs - clock.nsecsElapsed();
        if (left <= 0)
            return 0;
        if (readStatus != 0)
            tCANopenPEAK::WaitForFrame(quint32(left / 1000) + 1);
    }
}

Report Run(tCANopenDMU& dmu, UserPrompt& prompt, int pdoWaitMs)
{
    Report report;
    for (quint8 address : kAddresses) {
        quint32 value = 0, status = 0;
        const quint8 result = dmu.SDORead(0x20FF, address, value, status);
        const QString adr = upperHex(address, 2);
        if (result != 0) {
            prompt.error(QStringLiteral("Fehler beim Lesen der Adr. 0x%1!").arg(adr));
            report.programmingOk = false;
        } else if ((value & 0xFF) != kExpectedByte) {
            report.programmingOk = false;
        }
        report.lines << QStringLiteral("Adr. 0x%1: 0x%2").arg(adr, upperHex(value & 0xFF, 2));
    }
    report.lines << QString()
                 << (report.programmingOk ? QStringLiteral("Programmierung ist OK!")
                                          : QStringLiteral("Programmierung ist fehlerhaft!"));
    dmu.NMTStartNode();
    quint32 value = 0;
    if (FetchPdo(dmu.NodeID, pdoWaitMs, value, report.pdoReceived) != 0)
        prompt.error(QStringLiteral("Fehler bei CAN_Write"));
    report.pdoValue = value;
    report.lines << PdoLines(value);
    return report;
}

} // namespace customertest
