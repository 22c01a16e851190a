#include "firmware/CANBootloader.h"

#include "can/CANopenPEAK.h"
#include "can/FrameReceive.h"

using namespace bootloader;

namespace {

struct Answer {
    quint32 id;
    // The two "Set" answers carry no data (0); GetControlByte needs bytes 0 to 4 (5), GetDataBytes all eight.
    quint8 length;
    DataBytes data{};
};

// Writes the request and waits for its answer, 100 ms from the request whatever the driver
// does; every frame that is not the answer is dropped.
quint8 transfer(quint32 requestId, quint8 length, const DataBytes& request, Answer& answer, quint32& status)
{
    // A late answer to an earlier request must not pass for this one's.
    DrainReceiveQueue();

    status = tCANopenPEAK::WriteFrame(requestId, KCAN_MSGTYPE_EXTENDED, length, request.data());
    if (status != 0)
        return WriteFailed;

    ReceivedFrame frame;
    const auto fits = [&answer](const ReceivedFrame& f) {
        return f.id == answer.id && (answer.length == 0 ? f.len == 0 : f.len >= answer.length && f.len <= 8);
    };
    const AwaitOutcome outcome =
        AwaitFrame(FrameKind::ExtendedData, DeadlineInMicros(qint64(kAnswerTimeoutMs) * 1000), fits, &frame);
    if (outcome.matched) {
        answer.data = frame.data;
        status = 0;
        return Ok;
    }
    // A driver that could not read is reported with its status, not as a silent device.
    status = outcome.readFailure;
    return outcome.readFailure ? WriteFailed : Timeout;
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
