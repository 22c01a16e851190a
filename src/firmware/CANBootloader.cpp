#include "firmware/CANBootloader.h"

#include "can/CANopenPEAK.h"
#include "can/KCanDriverAbi.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

using namespace bootloader;

namespace {

struct Answer {
    quint32 id;
    // The two "Set" answers carry no data (0); GetControlByte needs bytes 0 to 4 (5), GetDataBytes all eight.
    quint8 length;
    DataBytes data{};
};

// Writes the request and waits for its answer. The wait ends 100 ms after the request
// whatever the driver does: it sleeps in the driver's wait while nothing is there and
// drops every frame that is not the answer.
quint8 transfer(quint32 requestId, quint8 length, const DataBytes& request, Answer& answer, quint32& status)
{
    quint32 id = 0;
    quint8 type = 0, len = 0;
    DataBytes bytes{};

    // A late answer to an earlier request must not pass for this one's. A failed read does not
    // end the drain: what waits behind it is just as stale.
    QElapsedTimer clock;
    clock.start();
    while (!(tCANopenPEAK::ReadFrame(id, type, len, bytes.data()) & KCAN_ERR_QRCVEMPTY)
           && clock.elapsed() < kAnswerTimeoutMs) {
    }

    status = tCANopenPEAK::WriteFrame(requestId, KCAN_MSGTYPE_EXTENDED, length, request.data());
    if (status != 0)
        return WriteFailed;

    constexpr qint64 limitNs = qint64(kAnswerTimeoutMs) * 1000000;
    quint32 readFailure = 0;
    clock.start();
    for (;;) {
        const quint32 read = tCANopenPEAK::ReadFrame(id, type, len, bytes.data());
        if (read == 0) {
            const bool taken = (type & KCAN_MSGTYPE_EXTENDED) && !(type & KCAN_MSGTYPE_RTR) && id == answer.id
                && (answer.length == 0 ? len == 0 : len >= answer.length && len <= 8);
            if (taken) {
                answer.data = bytes;
                status = 0;
                return Ok;
            }
        } else if (read != KCAN_ERR_QRCVEMPTY) {
            readFailure = read;
        }
        const qint64 left = limitNs - clock.nsecsElapsed();
        if (left < 0) {
            status = readFailure;
            return readFailure ? WriteFailed : Timeout;
        }
        if (read == KCAN_ERR_QRCVEMPTY)
            tCANopenPEAK::WaitForFrame(quint32(left / 1000) + 1);
        else if (read != 0)
            QThread::usleep(quint32(std::min<qint64>(left / 1000 + 1, 1000))); // a failing driver must not make us spin
    }
}

} // namespace

quint8 SetControlByte(quint32 address, quint8 control, quint32& status, quint8 command)
{
    const DataBytes request{quint8(address), quint8(address >> 8), quint8(address >> 16), 0, control, command, 0, 0};
    Answer answer{kControlAnswerId, 0};
    return transfer(kSetControlId, 8, request, answer, status);
}

quint8 GetControlByte(quint32& status, quint32& address, quint8& control)
{
    Answer answer{kControlAnswerId, 5};
    const quint8 result = transfer(kGetControlId, 0, DataBytes{}, answer, status);
    if (result == Ok) {
        address = quint32(answer.data[0]) | quint32(answer.data[1]) << 8 | quint32(answer.data[2]) << 16;
        control = answer.data[4];
    }
    return result;
}

quint8 SetDataBytes(const DataBytes& data, quint32& status)
{
    Answer answer{kDataAnswerId, 0};
    return transfer(kSetDataId, 8, data, answer, status);
}

quint8 GetDataBytes(quint32& status, DataBytes& data)
{
    Answer answer{kDataAnswerId, 8};
    const quint8 result = transfer(kGetDataId, 0, DataBytes{}, answer, status);
    if (result == Ok)
        data = answer.data;
    return result;
}
