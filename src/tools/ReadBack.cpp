/*
 * The wait allowed after a reset is one process-wide atomic value, read once at the start of each
 * ReadAfterReset.
 */
#include "tools/ReadBack.h"

#include "can/FrameReceive.h"
#include "common/NumberFormat.h"
#include "transmitter/CANopenDMU.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {
std::atomic<int> g_answerAfterResetMillis{3000};
} // namespace

int AnswerAfterResetMillis() { return g_answerAfterResetMillis; }
void SetAnswerAfterResetMillis(int millis) { g_answerAfterResetMillis = millis; }

quint8 ReadAfterReset(const std::function<quint8()>& read)
{
    const QDeadlineTimer deadline(AnswerAfterResetMillis());
    for (;;) {
        const quint8 result = read();
        // Only a timeout is repeated. A timeout after the deadline, an answer or any other failure
        // is returned as it is.
        if (result != tCANopenPEAK::SdoTimeout || deadline.hasExpired())
            return result;
        // A short SDO timeout must not become a flood of requests while the node boots.
        IdleOnBus(QDeadlineTimer(std::min<qint64>(20, deadline.remainingTime())));
    }
}

bool AnswersAfterReset(tCANopenDMU& dmu, quint8 node)
{
    const quint8 before = dmu.NodeID;
    // The node ID is switched only for this read and then restored.
    dmu.NodeID = node;
    quint32 data = 0, status = 0;
    const quint8 result = ReadAfterReset([&] { return dmu.SDORead(0x1000, 0, data, status); });
    dmu.NodeID = before;
    return result == tCANopenPEAK::SdoOk || result == tCANopenPEAK::SdoAbort;
}

bool SameAdjustment(const tCANopenDMU& dmu, double writtenBar, double readBar)
{
    const double written = tCANopenDMU::FromBar(dmu.UnitIndex, writtenBar);
    const double read = tCANopenDMU::FromBar(dmu.UnitIndex, readBar);
    // For example, 3 decimal digits give 0.001. Written 2.5 and read 2.5012 differ by 0.0012,
    // which is more than 0.001 + 2.5e-6, so they do not match.
    const double resolution = std::pow(10.0, -double(dmu.DecimalDigits));
    return std::fabs(written - read) <= resolution + 1e-6 * std::max(1.0, std::fabs(written));
}

QString AdjustmentValueText(tCANopenDMU& dmu, double bar)
{
    // A unit index outside the name list falls back to unit 1.
    const quint8 unit = dmu.UnitIndex < tCANopenDMU::PressureUnitNames().size() ? dmu.UnitIndex : 1;
    return fixedNumber(tCANopenDMU::FromBar(unit, bar), dmu.DisplayDecimals(unit)) + QLatin1Char(' ')
        + tCANopenDMU::PressureUnitNames().at(unit);
}
