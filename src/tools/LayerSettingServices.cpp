#include "tools/LayerSettingServices.h"

#include "can/CANopenPEAK.h"
#include "transmitter/CANopenDMU.h"

#include <QElapsedTimer>

namespace lss {

namespace {
constexpr quint8 kMsgStandard = 0x00;
constexpr quint8 kMsgRtr = 0x01;
constexpr quint8 kMsgExtended = 0x02;
} // namespace

std::array<quint8, 8> frameData(quint8 commandSpecifier, quint32 argument)
{
    return {commandSpecifier,        quint8(argument),       quint8(argument >> 8), quint8(argument >> 16),
            quint8(argument >> 24), 0, 0, 0};
}

quint32 switchGlobal(bool configuration)
{
    const auto data = frameData(0x04, configuration ? 1 : 0);
    return tCANopenPEAK::WriteFrame(kMasterId, kMsgStandard, 8, data.data());
}

SelectiveOutcome switchSelective(const Identity& identity, int waitMs)
{
    SelectiveOutcome outcome;
    // An answer left from an earlier switch must not count for this one.
    {
        quint32 id;
        quint8 type, len, bytes[8];
        QElapsedTimer drain;
        drain.start();
        while (tCANopenPEAK::ReadFrame(id, type, len, bytes) == 0 && drain.elapsed() < 10) {
        }
    }
    const quint32 parts[4] = {identity.vendorId, identity.productCode, identity.revisionNumber,
                              identity.serialNumber};
    for (int i = 0; i < 4; ++i) {
        const auto data = frameData(quint8(0x40 + i), parts[i]);
        const quint32 status = tCANopenPEAK::WriteFrame(kMasterId, kMsgStandard, 8, data.data());
        if (status != 0) {
            outcome.failedWrite = i;
            outcome.writeStatus = status;
            return outcome;
        }
    }
    QElapsedTimer clock;
    clock.start();
    const qint64 waitNs = qint64(waitMs) * 1000000;
    for (;;) {
        quint32 id;
        quint8 type, len, bytes[8];
        const quint32 readStatus = tCANopenPEAK::ReadFrame(id, type, len, bytes);
        if (readStatus == 0 && (type & (kMsgRtr | kMsgExtended)) == 0 && id == kSlaveId) {
            if (len >= 1 && bytes[0] == kSelectiveAnswer)
                outcome.answered = true;
            else
                outcome.wrongAnswer = true;
        }
        const qint64 left = waitNs - clock.nsecsElapsed();
        if (left <= 0)
            return outcome;
        if (readStatus != 0)
            tCANopenPEAK::WaitForFrame(quint32(left / 1000) + 1);
    }
}

QString selectiveWriteErrorText(int failedWrite)
{
    static const char* const names[4] = {"VendorID", "ProductCode", "RevisionNumber", "SerialNumber"};
    if (failedWrite < 0 || failedWrite > 3)
        return QStringLiteral("Fehler bei CAN Write");
    return QStringLiteral("Fehler bei CAN Write (%1)").arg(QLatin1String(names[failedWrite]));
}

bool parseIdentityValue(const QString& text, quint32& value)
{
    QString t = text.trimmed();
    int base = 10;
    if (t.startsWith(QLatin1Char('$'))) {
        t = t.mid(1);
        base = 16;
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        t = t.mid(2);
        base = 16;
    }
    if (t.isEmpty() || t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-')))
        return false;
    bool ok = false;
    const qulonglong v = t.toULongLong(&ok, base);
    if (!ok || v > 0xFFFFFFFFull)
        return false;
    value = quint32(v);
    return true;
}

std::array<IdentityRead, 4> readIdentity(tCANopenDMU& dmu)
{
    std::array<IdentityRead, 4> reads;
    for (int i = 0; i < 4; ++i)
        reads[i].result = dmu.SDORead(0x1018, quint8(i + 1), reads[i].value, reads[i].status);
    return reads;
}

} // namespace lss
