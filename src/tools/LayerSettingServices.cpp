#include "tools/LayerSettingServices.h"

#include "can/CANopenPEAK.h"
#include "can/FrameReceive.h"
#include "transmitter/CANopenDMU.h"

namespace lss {

std::array<quint8, 8> frameData(quint8 commandSpecifier, quint32 argument)
{
    return {commandSpecifier,        quint8(argument),       quint8(argument >> 8), quint8(argument >> 16),
            quint8(argument >> 24), 0, 0, 0};
}

quint32 switchGlobal(bool configuration)
{
    const auto data = frameData(0x04, configuration ? 1 : 0);
    return tCANopenPEAK::WriteFrame(kMasterId, KCAN_MSGTYPE_STANDARD, 8, data.data());
}

SelectiveOutcome switchSelective(const Identity& identity, int waitMs)
{
    SelectiveOutcome outcome;
    // An answer left from an earlier switch must not count for this one.
    DrainReceiveQueue();
    const quint32 parts[4] = {identity.vendorId, identity.productCode, identity.revisionNumber,
                              identity.serialNumber};
    for (int i = 0; i < 4; ++i) {
        const auto data = frameData(quint8(0x40 + i), parts[i]);
        const quint32 status = tCANopenPEAK::WriteFrame(kMasterId, KCAN_MSGTYPE_STANDARD, 8, data.data());
        if (status != 0) {
            outcome.failedWrite = i;
            outcome.writeStatus = status;
            return outcome;
        }
    }
    // Every frame on 0x7E4 is looked at and the wait runs to its end, answered or not.
    AwaitFrame(FrameKind::StandardData, DeadlineInMicros(qint64(waitMs) * 1000), [&outcome](const ReceivedFrame& f) {
        if (f.id == kSlaveId) {
            if (f.len >= 1 && f.data[0] == kSelectiveAnswer)
                outcome.answered = true;
            else
                outcome.wrongAnswer = true;
        }
        return false;
    });
    return outcome;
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
