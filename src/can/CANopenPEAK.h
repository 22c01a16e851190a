#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <QtGlobal>

// The CAN channel: bus open/close/status, the five NMT commands and the expedited
// SDO client, over the process-wide driver binding.
class tCANopenPEAK {
public:
    // A transfer's result: with SdoAbort the data value holds the abort code, with
    // SdoWriteFailed the status holds the driver status.
    enum SdoResult : quint8 { SdoOk = 0, SdoAbort = 1, SdoWriteFailed = 2, SdoTimeout = 3 };
    enum Direction : quint8 { Download = 0, Upload = 1 };
    // Abort codes the client itself sends or reports (CiA 301); the node's own come back as it sent them.
    enum AbortCode : quint32 {
        AbortToggleBit = 0x05030000,      // toggle bit not alternated
        AbortTimedOut = 0x05040000,       // SDO protocol timed out
        AbortUnknownCommand = 0x05040001, // command specifier not valid or unknown
        AbortOutOfMemory = 0x05040005,
    };

    tCANopenPEAK(); // Create: node ID 0, bitrate index 0, SDO timeout 150 ms
    virtual ~tCANopenPEAK() = default;

    virtual quint32 InitCAN(quint8 bitrateIndex, quint8 hardwareType, quint16 ioPort, quint8 interrupt);
    virtual quint32 CloseCAN();
    quint32 GetCANStatus();

    quint32 NMTStartNode();
    quint32 NMTStopNode();
    quint32 NMTEnterPreOperational();
    quint32 NMTResetNode();
    quint32 NMTResetCommunication();

    SdoResult SDOTransfer(quint8 direction, quint16 index, quint8 subindex, quint32& data, quint32& status,
                       quint8 size);
    // An upload that follows a segmented answer to its end (the strings of a generic device):
    // then `segments` holds the whole value and `data` the announced size. An expedited answer
    // comes back as SDOTransfer gives it, with `segments` empty. An abort leaves its code in `data`.
    SdoResult SDOUploadAll(quint16 index, quint8 subindex, quint32& data, QByteArray& segments, quint32& status);
    // The size the answer to the last upload announced: 1 to 4 bytes for an expedited answer
    // that says it, the whole length for a segmented one, 0 when it did not say (or failed).
    quint32 LastUploadSize() const { return m_uploadSize; }

    static QString SDOAbortText(quint32 abortCode);
    static QString CANStatusText(quint32 status);
    // The bound driver's own words for its last problem (for example a bad simulator
    // bus description); empty when the driver has none or cannot tell.
    static QString DriverErrorText();

    static quint16 BitTimingWord(quint8 bitrateIndex);
    static QString HardwareName(quint8 hardwareType); // list text of the settings dialog, "" when invalid

    // Raw frame access for the tools that talk outside CANopen (LSS, bootloader, PDO fetch).
    // Unbound driver: returns the "illegal HW handle" status and touches nothing.
    // WriteFrame reads `len` bytes (at most 8) of `data`; ReadFrame fills all 8 of `data`.
    static quint32 WriteFrame(quint32 id, quint8 msgType, quint8 len, const quint8* data);
    // ReadFrame returns 0 whenever a frame was read, also when the driver reported a bus
    // condition with it; otherwise the driver's status (0x0020: nothing waiting).
    static quint32 ReadFrame(quint32& id, quint8& msgType, quint8& len, quint8* data);
    // Whether a CAN_Read status comes with a frame. Drains and waits for answers go through
    // DrainReceiveQueue and AwaitFrame (can/FrameReceive.h).
    static bool FrameDelivered(quint32 readStatus);

    quint8 NodeID = 0;
    quint8 BitrateIndex = 0;
    quint16 SDOTimeout = 150;

private:
    quint32 sendNmt(quint8 command);
    SdoResult exchange(quint8 direction, quint16 index, quint8 subindex, quint32& data, quint32& status, quint8 size,
                    bool followSegments, bool& segmented);
    // Waits up to the SDO timeout for an eight-byte frame from the node that `matches` accepts.
    bool awaitAnswer(const std::function<bool(const quint8*)>& matches, quint8* answer);
    void sendAbort(quint16 index, quint8 subindex, quint32 code);

    quint32 m_uploadSize = 0;
};
