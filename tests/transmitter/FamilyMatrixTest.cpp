// Every operation against every transmitter type: what goes on the wire, what comes back, or the
// exact message raised. Guards the per-family table: a row wrong for one family shows up here.
#include "DmuFixture.h"

#include <functional>
#include <iostream>

namespace {

// Answers every SDO request of node 5: uploads with one value (a float near 1.5 whose low bytes are
// 'A'), downloads with a clean confirmation.
class AnsweringNode : public ksim::SimNode {
public:
    // Called for every frame on the simulated bus. It logs each SDO request for node 5 and answers
    // it at once, so every operation finishes without reaching the fixture's SDO timeout.
    void receive(const ksim::CanFrame& f, ksim::SimBus& bus) override
    {
        // Only the CANopen SDO request identifier of node 5 (0x600 + 5 = 0x605) is served. Frames
        // to other nodes, and this node's own replies at 0x585, are ignored, so a reply never
        // triggers another reply.
        if (f.id != 0x600u + kNode)
            return;
        // The object index is little-endian in bytes 1 and 2. For example, bytes 0x30 0x91 give
        // index 0x9130, which is logged as "9130".
        const quint16 index = quint16(f.data[1] | f.data[2] << 8);
        // Bytes 4 to 7 hold the request's data, assembled little-endian. For a download this is
        // the value being written: WriteFilterType(100) logs 00000064. For an upload request the
        // expected rows show 00000000.
        const quint32 value = quint32(f.data[4]) | quint32(f.data[5]) << 8 | quint32(f.data[6]) << 16
                              | quint32(f.data[7]) << 24;
        // One log entry per request: a leading space, the command byte in two hex digits, the
        // index in four hex digits, the subindex in decimal, and the value in eight hex digits. An
        // example is " 40 9130/1 00000000". The leading space lets the log be appended straight
        // after the outcome. Because the subindex is decimal, entries such as "20fe/133" occur.
        log += QStringLiteral(" %1 %2/%3 %4")
                   .arg(f.data[0], 2, 16, QLatin1Char('0'))
                   .arg(index, 4, 16, QLatin1Char('0'))
                   .arg(f.data[3])
                   .arg(value, 8, 16, QLatin1Char('0'));
        // Only command byte 0x40 counts as an upload request. Every other command (0x22, 0x23,
        // 0x2b, 0x2f and anything else) is treated as a download and confirmed.
        const bool upload = f.data[0] == 0x40;
        // The reply goes to 0x585. An upload gets an expedited four-byte answer (0x43) carrying
        // the fixed value 0x3FC00041, so every read in the matrix sees the same raw data. A
        // download gets a plain confirmation (0x60) with value 0, echoing the request's index and
        // subindex.
        bus.send(this, ScriptedNode::sdoFrame(0x580 + kNode, upload ? 0x43 : 0x60, index, f.data[3],
                                              upload ? 0x3FC00041u : 0u));
    }
    // A constant override of the SimNode hook. Unlike the fixture's ScriptedNode, this node does
    // not receive the fixture's bitrateIndex member.
    int bitrateIndex() const override { return 3; }
    // Holds the requests of the current operation only. The test clears it before each call and
    // appends it to that operation's result line.
    QString log;
};

using Operation = std::function<QString(tCANopenDMU&)>;

// Formats with up to ten significant digits in 'g' style. Integers print bare, such as 0, 255 or
// 300. A float read into a double keeps its float rounding, so 0x3FC00041 read as a float prints
// as 1.500007749.
QString n(double v) { return QString::number(v, 'g', 10); }

// The operations are run in this vector's order for every type and version. That order must match
// the order of the rows in kExpected, so inserting or reordering an entry shifts every later line
// of the table.
const std::vector<std::pair<const char*, Operation>>& operations()
{
    // These are shared by all the lambdas below, which have no captures, and keep their values
    // between operations and across types. Operations that use r as an input
    // (WriteCalibrationAccessCode, ISEReset) set it just before the call so a leftover value
    // cannot leak in. For example, ISEReset's r = 7 shows up on the wire as 00000007.
    static quint32 s, r;
    // Each entry returns the method's result code, followed by the value it produced. Reads seed
    // their output with 9 (or 0) so an untouched output is visible. The filter, auto-operational
    // and event-timer writes print the object's cached member instead of r, so a row such as "0
    // 300" shows that EventTimer was updated. Pressure and range reads print the double as derived
    // from the fixed raw answer: 10695475.85, 0.015 or 1.50001, depending on the family.
    static const std::vector<std::pair<const char*, Operation>> ops = {
        {"ReadPressureValue", [](tCANopenDMU& m) { double v = 0; const quint8 x = m.ReadPressureValue(v, s); return n(x) + ' ' + n(v); }},
        {"ReadRangeStart", [](tCANopenDMU& m) { double v = 0; const quint8 x = m.ReadRangeStart(v, s); return n(x) + ' ' + n(v); }},
        {"ReadRangeEndBar", [](tCANopenDMU& m) { double v = 0; const quint8 x = m.ReadRangeEndBar(v, s); return n(x) + ' ' + n(v); }},
        {"ReadZeroOffset", [](tCANopenDMU& m) { double v = 0; const quint8 x = m.ReadZeroOffset(v, s); return n(x) + ' ' + n(v); }},
        {"WriteZeroOffset", [](tCANopenDMU& m) { const quint8 x = m.WriteZeroOffset(1.5, r, s); return n(x) + ' ' + n(r); }},
        {"WriteInputScaling1", [](tCANopenDMU& m) { const quint8 x = m.WriteInputScaling1(-2.25, r, s); return n(x) + ' ' + n(r); }},
        {"WriteInputScaling2", [](tCANopenDMU& m) { const quint8 x = m.WriteInputScaling2(3, r, s); return n(x) + ' ' + n(r); }},
        {"AutoZero", [](tCANopenDMU& m) { const quint8 x = m.AutoZero(r, s); return n(x) + ' ' + n(r); }},
        {"WriteCalibrationAccessCode", [](tCANopenDMU& m) { r = 9; const quint8 x = m.WriteCalibrationAccessCode(r, s); return n(x) + ' ' + n(r); }},
        {"ReadManufacturingDate", [](tCANopenDMU& m) { QString t; const quint8 x = m.ReadManufacturingDate(t, s); return n(x) + ' ' + t; }},
        {"ReadHeadNumber", [](tCANopenDMU& m) { QString t; const quint8 x = m.ReadHeadNumber(t, s); return n(x) + ' ' + t; }},
        {"ISEReset", [](tCANopenDMU& m) { r = 7; return n(m.ISEReset(r, s)); }},
        {"ReadStatusFlag", [](tCANopenDMU& m) { quint8 v = 9; const quint8 x = m.ReadStatusFlag(v, s); return n(x) + ' ' + n(v); }},
        {"WriteNodeID", [](tCANopenDMU& m) { return n(m.WriteNodeID(7)); }},
        {"WriteBitrate", [](tCANopenDMU& m) { return n(m.WriteBitrate(2)); }},
        {"ReadFilterType", [](tCANopenDMU& m) { quint8 v = 9; const quint8 x = m.ReadFilterType(v, s); return n(x) + ' ' + n(v); }},
        {"WriteFilterType", [](tCANopenDMU& m) { const quint8 x = m.WriteFilterType(100, r, s); return n(x) + ' ' + n(m.FilterType); }},
        {"ReadFilterConstant", [](tCANopenDMU& m) { float v = 9; const quint8 x = m.ReadFilterConstant(v, s); return n(x) + ' ' + n(v); }},
        {"WriteFilterConstant", [](tCANopenDMU& m) { const quint8 x = m.WriteFilterConstant(0.5f, r, s); return n(x) + ' ' + n(m.FilterConstant); }},
        {"ReadAutoOperational", [](tCANopenDMU& m) { quint8 v = 9; const quint8 x = m.ReadAutoOperational(v, s); return n(x) + ' ' + n(v); }},
        {"WriteAutoOperational", [](tCANopenDMU& m) { const quint8 x = m.WriteAutoOperational(true, r, s); return n(x) + ' ' + n(m.AutoOperational); }},
        {"WriteEventTimer", [](tCANopenDMU& m) { const quint8 x = m.WriteEventTimer(300, r, s); return n(x) + ' ' + n(m.EventTimer); }},
        {"StoreParameters", [](tCANopenDMU& m) { return n(m.StoreParameters(r, s)); }},
    };
    // Built once on the first call; later calls return the same vector.
    return ops;
}

// Runs one memory access at address 4 in the given area. A write sends 0x5A, and the wire shows it
// as 0000005a. The subindex used depends on the family: NA1X rows log "/5", while NA2X and K-6*
// rows log "/4".
QString memoryOutcome(tCANopenDMU& m, quint8 area, bool write)
{
    // This is a local status, separate from the static s used by the operations table.
    quint32 s = 0;
    // The byte is seeded with 9 so that a refused read, which leaves it alone, appears as "255 9"
    // in the expected rows.
    quint8 byte = 9;
    // The two calls take their arguments in different orders: the write takes the value last, and
    // the read takes the output byte last.
    const quint8 result = write ? m.WriteMemoryByte(area, 4, s, 0x5A) : m.ReadMemoryByte(area, 4, s, byte);
    // A read row carries the byte after the result. A write row carries the result only, such as
    // "0" or "255".
    return n(result) + (write ? QString() : QLatin1Char(' ') + n(byte));
}

// Generated from the code before the per-family table; KESTREL_PRINT_MATRIX=1 prints the actual lines.
constexpr const char* kExpected = R"(
NA1X 01.99 ReadPressureValue: 0 10695475.85 40 9130/1 00000000
NA1X 01.99 ReadRangeStart: 0 10695475.85 40 9148/1 00000000
NA1X 01.99 ReadRangeEndBar: 0 10695475.85 40 9149/1 00000000
NA1X 01.99 ReadZeroOffset: 0 10695475.85 40 9124/1 00000000
NA1X 01.99 WriteZeroOffset: 0 0 22 9124/1 00000096
NA1X 01.99 WriteInputScaling1: 0 0 22 9121/1 ffffff1f
NA1X 01.99 WriteInputScaling2: 0 0 22 9123/1 0000012c
NA1X 01.99 AutoZero: 0 0 22 6125/1 6f72657a
NA1X 01.99 WriteCalibrationAccessCode: 0 0 22 2200/0 4c41434b
NA1X 01.99 ReadManufacturingDate: 0 1069547585-1069547585 40 20fe/60 00000000 40 20fe/61 00000000
NA1X 01.99 ReadHeadNumber: 0 AAAA 40 20fe/72 00000000 40 20fe/73 00000000 40 20fe/74 00000000 40 20fe/75 00000000
NA1X 01.99 ISEReset: 0 22 20fd/0 00000007
NA1X 01.99 ReadStatusFlag: 0 1 40 2001/0 00000000
NA1X 01.99 WriteNodeID: 0 22 20ff/69 00000007
NA1X 01.99 WriteBitrate: 0 22 20ff/68 00000002
NA1X 01.99 ReadFilterType: "DMU Type not supported!"
NA1X 01.99 WriteFilterType: "DMU Type not supported!"
NA1X 01.99 ReadFilterConstant: "DMU Type not supported!"
NA1X 01.99 WriteFilterConstant: "DMU Type not supported!"
NA1X 01.99 ReadAutoOperational: "DMU Type not supported!"
NA1X 01.99 WriteAutoOperational: "DMU Type not supported!"
NA1X 01.99 WriteEventTimer: 0 300 22 1800/5 0000012c
NA1X 01.99 StoreParameters: 0 22 1010/1 65766173
NA1X 01.99 ReadMemoryByte 0: 0 65 40 20ff/5 00000000
NA1X 01.99 WriteMemoryByte 0: 0 22 20ff/5 0000005a
NA1X 01.99 ReadMemoryByte 1: 0 65 40 20fe/5 00000000
NA1X 01.99 WriteMemoryByte 1: 0 22 20fe/5 0000005a
NA1X 01.99 ReadMemoryByte 2: 255 9
NA1X 01.99 WriteMemoryByte 2: 255
NA1X 01.99 ReadMemoryByte 3: 255 9
NA1X 01.99 WriteMemoryByte 3: 255
NA1X 01.99 ReadMemoryByte 4: 255 9
NA1X 01.99 WriteMemoryByte 4: 255
NA1X 02.00 ReadPressureValue: 0 10695475.85 40 9130/1 00000000
NA1X 02.00 ReadRangeStart: 0 10695475.85 40 9148/1 00000000
NA1X 02.00 ReadRangeEndBar: 0 10695475.85 40 9149/1 00000000
NA1X 02.00 ReadZeroOffset: 0 10695475.85 40 9124/1 00000000
NA1X 02.00 WriteZeroOffset: 0 0 22 9124/1 00000096
NA1X 02.00 WriteInputScaling1: 0 0 22 9121/1 ffffff1f
NA1X 02.00 WriteInputScaling2: 0 0 22 9123/1 0000012c
NA1X 02.00 AutoZero: 0 0 22 6125/1 6f72657a
NA1X 02.00 WriteCalibrationAccessCode: 0 0 22 2200/0 4c41434b
NA1X 02.00 ReadManufacturingDate: 0 1069547585-1069547585 40 20fe/60 00000000 40 20fe/61 00000000
NA1X 02.00 ReadHeadNumber: 0 AAAA 40 20fe/72 00000000 40 20fe/73 00000000 40 20fe/74 00000000 40 20fe/75 00000000
NA1X 02.00 ISEReset: 0 22 20fd/0 00000007
NA1X 02.00 ReadStatusFlag: 0 1 40 2302/0 00000000
NA1X 02.00 WriteNodeID: 0 22 20ff/69 00000007
NA1X 02.00 WriteBitrate: 0 22 20ff/68 00000002
NA1X 02.00 ReadFilterType: 0 65 40 61a0/1 00000000
NA1X 02.00 WriteFilterType: 0 100 22 61a0/1 00000064
NA1X 02.00 ReadFilterConstant: 0 1.500007749 40 61a1/1 00000000
NA1X 02.00 WriteFilterConstant: 0 0.5 22 61a1/1 3f000000
NA1X 02.00 ReadAutoOperational: "DMU Type not supported!"
NA1X 02.00 WriteAutoOperational: "DMU Type not supported!"
NA1X 02.00 WriteEventTimer: 0 300 22 1800/5 0000012c
NA1X 02.00 StoreParameters: 0 22 1010/1 65766173
NA1X 02.00 ReadMemoryByte 0: 0 65 40 20ff/5 00000000
NA1X 02.00 WriteMemoryByte 0: 0 22 20ff/5 0000005a
NA1X 02.00 ReadMemoryByte 1: 0 65 40 20fe/5 00000000
NA1X 02.00 WriteMemoryByte 1: 0 22 20fe/5 0000005a
NA1X 02.00 ReadMemoryByte 2: 255 9
NA1X 02.00 WriteMemoryByte 2: 255
NA1X 02.00 ReadMemoryByte 3: 255 9
NA1X 02.00 WriteMemoryByte 3: 255
NA1X 02.00 ReadMemoryByte 4: 255 9
NA1X 02.00 WriteMemoryByte 4: 255
NA2X 02.00 ReadPressureValue: 0 0.015 40 6130/1 00000000
NA2X 02.00 ReadRangeStart: 0 0.01500007749 40 6148/1 00000000
NA2X 02.00 ReadRangeEndBar: 0 0.01500007749 40 6149/1 00000000
NA2X 02.00 ReadZeroOffset: 0 0.01500007749 40 6124/1 00000000
NA2X 02.00 WriteZeroOffset: 0 0 22 6124/1 43160000
NA2X 02.00 WriteInputScaling1: 0 0 22 6121/1 c3610000
NA2X 02.00 WriteInputScaling2: 0 0 22 6123/1 43960000
NA2X 02.00 AutoZero: 0 0 22 6125/1 6f72657a
NA2X 02.00 WriteCalibrationAccessCode: 0 0
NA2X 02.00 ReadManufacturingDate: 0 1069547585-1069547585 40 2208/0 00000000 40 2207/0 00000000
NA2X 02.00 ReadHeadNumber: "Not supported by N-A2!"
NA2X 02.00 ISEReset: 0 22 20fd/0 00000007
NA2X 02.00 ReadStatusFlag: 0 1 40 2302/0 00000000
NA2X 02.00 WriteNodeID: 0 22 2320/0 00000007
NA2X 02.00 WriteBitrate: 0 22 2321/0 00000002
NA2X 02.00 ReadFilterType: 0 65 40 61a0/1 00000000
NA2X 02.00 WriteFilterType: 0 100 22 61a0/1 00000064
NA2X 02.00 ReadFilterConstant: "DMU Type not supported!"
NA2X 02.00 WriteFilterConstant: "DMU Type not supported!"
NA2X 02.00 ReadAutoOperational: 0 1 40 2330/0 00000000
NA2X 02.00 WriteAutoOperational: 0 1 22 2330/0 00000001
NA2X 02.00 WriteEventTimer: 0 300 22 1800/5 0000012c
NA2X 02.00 StoreParameters: 0 22 1010/1 65766173
NA2X 02.00 ReadMemoryByte 0: 255 9
NA2X 02.00 WriteMemoryByte 0: 255
NA2X 02.00 ReadMemoryByte 1: 255 9
NA2X 02.00 WriteMemoryByte 1: 255
NA2X 02.00 ReadMemoryByte 2: 0 65 40 20ff/4 00000000
NA2X 02.00 WriteMemoryByte 2: 0 22 20ff/4 0000005a
NA2X 02.00 ReadMemoryByte 3: 255 9
NA2X 02.00 WriteMemoryByte 3: 255
NA2X 02.00 ReadMemoryByte 4: 255 9
NA2X 02.00 WriteMemoryByte 4: 255
5110 02.00 ReadPressureValue: 0 0.015 40 6130/1 00000000
5110 02.00 ReadRangeStart: 0 0.01500007749 40 6148/1 00000000
5110 02.00 ReadRangeEndBar: 0 0.01500007749 40 6149/1 00000000
5110 02.00 ReadZeroOffset: 0 0.01500007749 40 6124/1 00000000
5110 02.00 WriteZeroOffset: 0 0 22 6124/1 43160000
5110 02.00 WriteInputScaling1: 0 0 22 6121/1 c3610000
5110 02.00 WriteInputScaling2: 0 0 22 6123/1 43960000
5110 02.00 AutoZero: 0 0 22 6125/1 6f72657a
5110 02.00 WriteCalibrationAccessCode: 0 0
5110 02.00 ReadManufacturingDate: 0 1069547585-1069547585 40 2208/0 00000000 40 2207/0 00000000
5110 02.00 ReadHeadNumber: "Not supported by K5110!"
5110 02.00 ISEReset: 0 22 20fd/0 00000007
5110 02.00 ReadStatusFlag: 0 1 40 2302/0 00000000
5110 02.00 WriteNodeID: 0 22 2320/0 00000007
5110 02.00 WriteBitrate: 0 22 2321/0 00000002
5110 02.00 ReadFilterType: 0 65 40 61a0/1 00000000
5110 02.00 WriteFilterType: 0 100 22 61a0/1 00000064
5110 02.00 ReadFilterConstant: "DMU Type not supported!"
5110 02.00 WriteFilterConstant: "DMU Type not supported!"
5110 02.00 ReadAutoOperational: 0 1 40 2330/0 00000000
5110 02.00 WriteAutoOperational: 0 1 22 2330/0 00000001
5110 02.00 WriteEventTimer: 0 300 22 1800/5 0000012c
5110 02.00 StoreParameters: 0 22 1010/1 65766173
5110 02.00 ReadMemoryByte 0: 255 9
5110 02.00 WriteMemoryByte 0: 255
5110 02.00 ReadMemoryByte 1: 255 9
5110 02.00 WriteMemoryByte 1: 255
5110 02.00 ReadMemoryByte 2: 0 65 40 20ff/4 00000000
5110 02.00 WriteMemoryByte 2: 0 22 20ff/4 0000005a
5110 02.00 ReadMemoryByte 3: 255 9
5110 02.00 WriteMemoryByte 3: 255
5110 02.00 ReadMemoryByte 4: 255 9
5110 02.00 WriteMemoryByte 4: 255
5120 02.00 ReadPressureValue: 0 0.015 40 6130/1 00000000
5120 02.00 ReadRangeStart: 0 0.01500007749 40 6148/1 00000000
5120 02.00 ReadRangeEndBar: 0 0.01500007749 40 6149/1 00000000
5120 02.00 ReadZeroOffset: 0 0.01500007749 40 6124/1 00000000
5120 02.00 WriteZeroOffset: 0 0 22 6124/1 43160000
5120 02.00 WriteInputScaling1: 0 0 22 6121/1 c3610000
5120 02.00 WriteInputScaling2: 0 0 22 6123/1 43960000
5120 02.00 AutoZero: 0 0 22 6125/1 6f72657a
5120 02.00 WriteCalibrationAccessCode: 0 0
5120 02.00 ReadManufacturingDate: 0 1069547585-1069547585 40 2208/0 00000000 40 2207/0 00000000
5120 02.00 ReadHeadNumber: "Not supported by K5120!"
5120 02.00 ISEReset: 0 22 20fd/0 00000007
5120 02.00 ReadStatusFlag: 0 1 40 2302/0 00000000
5120 02.00 WriteNodeID: 0 22 2320/0 00000007
5120 02.00 WriteBitrate: 0 22 2321/0 00000002
5120 02.00 ReadFilterType: 0 65 40 61a0/1 00000000
5120 02.00 WriteFilterType: 0 100 22 61a0/1 00000064
5120 02.00 ReadFilterConstant: "DMU Type not supported!"
5120 02.00 WriteFilterConstant: "DMU Type not supported!"
5120 02.00 ReadAutoOperational: 0 1 40 2330/0 00000000
5120 02.00 WriteAutoOperational: 0 1 22 2330/0 00000001
5120 02.00 WriteEventTimer: 0 300 22 1800/5 0000012c
5120 02.00 StoreParameters: 0 22 1010/1 65766173
5120 02.00 ReadMemoryByte 0: 255 9
5120 02.00 WriteMemoryByte 0: 255
5120 02.00 ReadMemoryByte 1: 255 9
5120 02.00 WriteMemoryByte 1: 255
5120 02.00 ReadMemoryByte 2: 0 65 40 20ff/4 00000000
5120 02.00 WriteMemoryByte 2: 0 22 20ff/4 0000005a
5120 02.00 ReadMemoryByte 3: 255 9
5120 02.00 WriteMemoryByte 3: 255
5120 02.00 ReadMemoryByte 4: 255 9
5120 02.00 WriteMemoryByte 4: 255
Unknown 02.00 ReadPressureValue: "Unknown DMU Type!"
Unknown 02.00 ReadRangeStart: "Unknown DMU Type!"
Unknown 02.00 ReadRangeEndBar: "Unknown DMU Type!"
Unknown 02.00 ReadZeroOffset: "Unknown DMU Type!"
Unknown 02.00 WriteZeroOffset: "unknown DMU Type!"
Unknown 02.00 WriteInputScaling1: "unknown DMU Type!"
Unknown 02.00 WriteInputScaling2: "unknown DMU Type!"
Unknown 02.00 AutoZero: 0 0 22 6125/1 6f72657a
Unknown 02.00 WriteCalibrationAccessCode: "Unknown DMU Type!"
Unknown 02.00 ReadManufacturingDate: "Unknown DMU Type!"
Unknown 02.00 ReadHeadNumber: "Unknown DMU Type!"
Unknown 02.00 ISEReset: 0 22 20fd/0 00000007
Unknown 02.00 ReadStatusFlag: "Unknown DMU Type!"
Unknown 02.00 WriteNodeID: "Unknown DMU Type!"
Unknown 02.00 WriteBitrate: "Unknown DMU Type!"
Unknown 02.00 ReadFilterType: "DMU Type not supported!"
Unknown 02.00 WriteFilterType: "DMU Type not supported!"
Unknown 02.00 ReadFilterConstant: "DMU Type not supported!"
Unknown 02.00 WriteFilterConstant: "DMU Type not supported!"
Unknown 02.00 ReadAutoOperational: "DMU Type not supported!"
Unknown 02.00 WriteAutoOperational: "DMU Type not supported!"
Unknown 02.00 WriteEventTimer: 0 300 22 1800/5 0000012c
Unknown 02.00 StoreParameters: 0 22 1010/1 65766173
Unknown 02.00 ReadMemoryByte 0: "Not supported by Unknown!"
Unknown 02.00 WriteMemoryByte 0: "Not supported by Unknown!"
Unknown 02.00 ReadMemoryByte 1: "Not supported by Unknown!"
Unknown 02.00 WriteMemoryByte 1: "Not supported by Unknown!"
Unknown 02.00 ReadMemoryByte 2: "Not supported by Unknown!"
Unknown 02.00 WriteMemoryByte 2: "Not supported by Unknown!"
Unknown 02.00 ReadMemoryByte 3: "Not supported by Unknown!"
Unknown 02.00 WriteMemoryByte 3: "Not supported by Unknown!"
Unknown 02.00 ReadMemoryByte 4: "Not supported by Unknown!"
Unknown 02.00 WriteMemoryByte 4: "Not supported by Unknown!"
NoDMU 02.00 ReadPressureValue: "Unknown DMU Type!"
NoDMU 02.00 ReadRangeStart: "Unknown DMU Type!"
NoDMU 02.00 ReadRangeEndBar: "Unknown DMU Type!"
NoDMU 02.00 ReadZeroOffset: "Unknown DMU Type!"
NoDMU 02.00 WriteZeroOffset: "unknown DMU Type!"
NoDMU 02.00 WriteInputScaling1: "unknown DMU Type!"
NoDMU 02.00 WriteInputScaling2: "unknown DMU Type!"
NoDMU 02.00 AutoZero: 0 0 22 6125/1 6f72657a
NoDMU 02.00 WriteCalibrationAccessCode: "Unknown DMU Type!"
NoDMU 02.00 ReadManufacturingDate: "Unknown DMU Type!"
NoDMU 02.00 ReadHeadNumber: "Unknown DMU Type!"
NoDMU 02.00 ISEReset: 0 22 20fd/0 00000007
NoDMU 02.00 ReadStatusFlag: "Unknown DMU Type!"
NoDMU 02.00 WriteNodeID: "Unknown DMU Type!"
NoDMU 02.00 WriteBitrate: "Unknown DMU Type!"
NoDMU 02.00 ReadFilterType: "DMU Type not supported!"
NoDMU 02.00 WriteFilterType: "DMU Type not supported!"
NoDMU 02.00 ReadFilterConstant: "DMU Type not supported!"
NoDMU 02.00 WriteFilterConstant: "DMU Type not supported!"
NoDMU 02.00 ReadAutoOperational: "DMU Type not supported!"
NoDMU 02.00 WriteAutoOperational: "DMU Type not supported!"
NoDMU 02.00 WriteEventTimer: 0 300 22 1800/5 0000012c
NoDMU 02.00 StoreParameters: 0 22 1010/1 65766173
NoDMU 02.00 ReadMemoryByte 0: "Not supported by No DMU!"
NoDMU 02.00 WriteMemoryByte 0: "Not supported by No DMU!"
NoDMU 02.00 ReadMemoryByte 1: "Not supported by No DMU!"
NoDMU 02.00 WriteMemoryByte 1: "Not supported by No DMU!"
NoDMU 02.00 ReadMemoryByte 2: "Not supported by No DMU!"
NoDMU 02.00 WriteMemoryByte 2: "Not supported by No DMU!"
NoDMU 02.00 ReadMemoryByte 3: "Not supported by No DMU!"
NoDMU 02.00 WriteMemoryByte 3: "Not supported by No DMU!"
NoDMU 02.00 ReadMemoryByte 4: "Not supported by No DMU!"
NoDMU 02.00 WriteMemoryByte 4: "Not supported by No DMU!"
NA1XV1 01.99 ReadPressureValue: 0 10695475.85 40 9130/1 00000000
NA1XV1 01.99 ReadRangeStart: 0 10695475.85 40 9148/1 00000000
NA1XV1 01.99 ReadRangeEndBar: 0 10695475.85 40 9149/1 00000000
NA1XV1 01.99 ReadZeroOffset: "Unknown DMU Type!"
NA1XV1 01.99 WriteZeroOffset: "unknown DMU Type!"
NA1XV1 01.99 WriteInputScaling1: "unknown DMU Type!"
NA1XV1 01.99 WriteInputScaling2: "unknown DMU Type!"
NA1XV1 01.99 AutoZero: 0 0 22 6125/1 6f72657a
NA1XV1 01.99 WriteCalibrationAccessCode: "Unknown DMU Type!"
NA1XV1 01.99 ReadManufacturingDate: 0 1069547585-1069547585 40 20fe/60 00000000 40 20fe/61 00000000
NA1XV1 01.99 ReadHeadNumber: 0 AAAA 40 20fe/72 00000000 40 20fe/73 00000000 40 20fe/74 00000000 40 20fe/75 00000000
NA1XV1 01.99 ISEReset: 0 22 20fd/0 00000007
NA1XV1 01.99 ReadStatusFlag: 0 1 40 2001/0 00000000
NA1XV1 01.99 WriteNodeID: 0 22 20ff/69 00000007
NA1XV1 01.99 WriteBitrate: 0 22 20ff/68 00000002
NA1XV1 01.99 ReadFilterType: "DMU Type not supported!"
NA1XV1 01.99 WriteFilterType: "DMU Type not supported!"
NA1XV1 01.99 ReadFilterConstant: "DMU Type not supported!"
NA1XV1 01.99 WriteFilterConstant: "DMU Type not supported!"
NA1XV1 01.99 ReadAutoOperational: "DMU Type not supported!"
NA1XV1 01.99 WriteAutoOperational: "DMU Type not supported!"
NA1XV1 01.99 WriteEventTimer: 0 300 22 1800/5 0000012c
NA1XV1 01.99 StoreParameters: 0 22 1010/1 65766173
NA1XV1 01.99 ReadMemoryByte 0: 0 65 40 20ff/5 00000000
NA1XV1 01.99 WriteMemoryByte 0: 0 22 20ff/5 0000005a
NA1XV1 01.99 ReadMemoryByte 1: 0 65 40 20fe/5 00000000
NA1XV1 01.99 WriteMemoryByte 1: 0 22 20fe/5 0000005a
NA1XV1 01.99 ReadMemoryByte 2: 255 9
NA1XV1 01.99 WriteMemoryByte 2: 255
NA1XV1 01.99 ReadMemoryByte 3: 255 9
NA1XV1 01.99 WriteMemoryByte 3: 255
NA1XV1 01.99 ReadMemoryByte 4: 255 9
NA1XV1 01.99 WriteMemoryByte 4: 255
NA1XV1 02.00 ReadPressureValue: 0 10695475.85 40 9130/1 00000000
NA1XV1 02.00 ReadRangeStart: 0 10695475.85 40 9148/1 00000000
NA1XV1 02.00 ReadRangeEndBar: 0 10695475.85 40 9149/1 00000000
NA1XV1 02.00 ReadZeroOffset: "Unknown DMU Type!"
NA1XV1 02.00 WriteZeroOffset: "unknown DMU Type!"
NA1XV1 02.00 WriteInputScaling1: "unknown DMU Type!"
NA1XV1 02.00 WriteInputScaling2: "unknown DMU Type!"
NA1XV1 02.00 AutoZero: 0 0 22 6125/1 6f72657a
NA1XV1 02.00 WriteCalibrationAccessCode: "Unknown DMU Type!"
NA1XV1 02.00 ReadManufacturingDate: 0 1069547585-1069547585 40 20fe/60 00000000 40 20fe/61 00000000
NA1XV1 02.00 ReadHeadNumber: 0 AAAA 40 20fe/72 00000000 40 20fe/73 00000000 40 20fe/74 00000000 40 20fe/75 00000000
NA1XV1 02.00 ISEReset: 0 22 20fd/0 00000007
NA1XV1 02.00 ReadStatusFlag: 0 1 40 2001/0 00000000
NA1XV1 02.00 WriteNodeID: 0 22 20ff/69 00000007
NA1XV1 02.00 WriteBitrate: 0 22 20ff/68 00000002
NA1XV1 02.00 ReadFilterType: "DMU Type not supported!"
NA1XV1 02.00 WriteFilterType: "DMU Type not supported!"
NA1XV1 02.00 ReadFilterConstant: "DMU Type not supported!"
NA1XV1 02.00 WriteFilterConstant: "DMU Type not supported!"
NA1XV1 02.00 ReadAutoOperational: "DMU Type not supported!"
NA1XV1 02.00 WriteAutoOperational: "DMU Type not supported!"
NA1XV1 02.00 WriteEventTimer: 0 300 22 1800/5 0000012c
NA1XV1 02.00 StoreParameters: 0 22 1010/1 65766173
NA1XV1 02.00 ReadMemoryByte 0: 0 65 40 20ff/5 00000000
NA1XV1 02.00 WriteMemoryByte 0: 0 22 20ff/5 0000005a
NA1XV1 02.00 ReadMemoryByte 1: 0 65 40 20fe/5 00000000
NA1XV1 02.00 WriteMemoryByte 1: 0 22 20fe/5 0000005a
NA1XV1 02.00 ReadMemoryByte 2: 255 9
NA1XV1 02.00 WriteMemoryByte 2: 255
NA1XV1 02.00 ReadMemoryByte 3: 255 9
NA1XV1 02.00 WriteMemoryByte 3: 255
NA1XV1 02.00 ReadMemoryByte 4: 255 9
NA1XV1 02.00 WriteMemoryByte 4: 255
K-6* 02.00 ReadPressureValue: 0 1.50001 40 6130/1 00000000
K-6* 02.00 ReadRangeStart: 0 1.500007749 40 6148/1 00000000
K-6* 02.00 ReadRangeEndBar: 0 1.500007749 40 6149/1 00000000
K-6* 02.00 ReadZeroOffset: 0 1.500007749 40 6124/1 00000000
K-6* 02.00 WriteZeroOffset: 0 0 23 6124/1 3fc00000
K-6* 02.00 WriteInputScaling1: 0 0 23 6121/1 c0100000
K-6* 02.00 WriteInputScaling2: 0 0 23 6123/1 40400000
K-6* 02.00 AutoZero: 0 0 23 6125/1 6f72657a
K-6* 02.00 WriteCalibrationAccessCode: 0 0
K-6* 02.00 ReadManufacturingDate: 0 1069547585-1069547585 40 2208/0 00000000 40 2207/0 00000000
K-6* 02.00 ReadHeadNumber: 0 A1094795585A 40 20fe/133 00000000 40 20fe/134 00000000 40 20fe/135 00000000 40 20fe/136 00000000 40 20fe/137 00000000 40 20fe/138 00000000
K-6* 02.00 ISEReset: 0 22 20fd/0 00000007
K-6* 02.00 ReadStatusFlag: 0 1 40 2302/0 00000000
K-6* 02.00 WriteNodeID: 0 23 2200/0 4746434b 2f 2320/0 00000007 23 2200/0 00000000
K-6* 02.00 WriteBitrate: 0 23 2200/0 4746434b 2f 2321/0 00000002 23 2200/0 00000000
K-6* 02.00 ReadFilterType: 0 65 40 61a0/1 00000000
K-6* 02.00 WriteFilterType: 0 100 2f 61a0/1 00000064
K-6* 02.00 ReadFilterConstant: 0 1.500007749 40 61a1/1 00000000
K-6* 02.00 WriteFilterConstant: 0 0.5 22 61a1/1 3f000000
K-6* 02.00 ReadAutoOperational: 0 1 40 2330/0 00000000
K-6* 02.00 WriteAutoOperational: 0 1 2f 2330/0 00000001
K-6* 02.00 WriteEventTimer: 0 300 2b 1800/5 0000012c
K-6* 02.00 StoreParameters: 0 23 1010/1 65766173
K-6* 02.00 ReadMemoryByte 0: 255 9
K-6* 02.00 WriteMemoryByte 0: 255
K-6* 02.00 ReadMemoryByte 1: 255 9
K-6* 02.00 WriteMemoryByte 1: 255
K-6* 02.00 ReadMemoryByte 2: 0 65 40 20ff/4 00000000
K-6* 02.00 WriteMemoryByte 2: 0 23 2200/0 4d454d4b 2f 20ff/4 0000005a 23 2200/0 00000000
K-6* 02.00 ReadMemoryByte 3: 0 65 40 20fe/4 00000000
K-6* 02.00 WriteMemoryByte 3: 0 23 2200/0 4d454d4b 2f 20fe/4 0000005a 23 2200/0 00000000
K-6* 02.00 ReadMemoryByte 4: 255 9
K-6* 02.00 WriteMemoryByte 4: 255
RTX/J1939 02.00 ReadPressureValue: "Unknown DMU Type!"
RTX/J1939 02.00 ReadRangeStart: "Unknown DMU Type!"
RTX/J1939 02.00 ReadRangeEndBar: "Unknown DMU Type!"
RTX/J1939 02.00 ReadZeroOffset: "Unknown DMU Type!"
RTX/J1939 02.00 WriteZeroOffset: "unknown DMU Type!"
RTX/J1939 02.00 WriteInputScaling1: "unknown DMU Type!"
RTX/J1939 02.00 WriteInputScaling2: "unknown DMU Type!"
RTX/J1939 02.00 AutoZero: 0 0 22 6125/1 6f72657a
RTX/J1939 02.00 WriteCalibrationAccessCode: "Unknown DMU Type!"
RTX/J1939 02.00 ReadManufacturingDate: "Unknown DMU Type!"
RTX/J1939 02.00 ReadHeadNumber: "Unknown DMU Type!"
RTX/J1939 02.00 ISEReset: 0 22 20fd/0 00000007
RTX/J1939 02.00 ReadStatusFlag: "Unknown DMU Type!"
RTX/J1939 02.00 WriteNodeID: "Unknown DMU Type!"
RTX/J1939 02.00 WriteBitrate: "Unknown DMU Type!"
RTX/J1939 02.00 ReadFilterType: "DMU Type not supported!"
RTX/J1939 02.00 WriteFilterType: "DMU Type not supported!"
RTX/J1939 02.00 ReadFilterConstant: "DMU Type not supported!"
RTX/J1939 02.00 WriteFilterConstant: "DMU Type not supported!"
RTX/J1939 02.00 ReadAutoOperational: "DMU Type not supported!"
RTX/J1939 02.00 WriteAutoOperational: "DMU Type not supported!"
RTX/J1939 02.00 WriteEventTimer: 0 300 22 1800/5 0000012c
RTX/J1939 02.00 StoreParameters: 0 22 1010/1 65766173
RTX/J1939 02.00 ReadMemoryByte 0: 255 9
RTX/J1939 02.00 WriteMemoryByte 0: 255
RTX/J1939 02.00 ReadMemoryByte 1: 255 9
RTX/J1939 02.00 WriteMemoryByte 1: 255
RTX/J1939 02.00 ReadMemoryByte 2: 0 65 40 20ff/4 00000000
RTX/J1939 02.00 WriteMemoryByte 2: 0 22 20ff/4 0000005a
RTX/J1939 02.00 ReadMemoryByte 3: 255 9
RTX/J1939 02.00 WriteMemoryByte 3: 255
RTX/J1939 02.00 ReadMemoryByte 4: 255 9
RTX/J1939 02.00 WriteMemoryByte 4: 255
RTX-1 02.00 ReadPressureValue: 0 0.015 40 6130/1 00000000
RTX-1 02.00 ReadRangeStart: 0 0.01500007749 40 6148/1 00000000
RTX-1 02.00 ReadRangeEndBar: 0 0.01500007749 40 6149/1 00000000
RTX-1 02.00 ReadZeroOffset: 0 0.01500007749 40 6124/1 00000000
RTX-1 02.00 WriteZeroOffset: 0 0 22 6124/1 43160000
RTX-1 02.00 WriteInputScaling1: 0 0 22 6121/1 c3610000
RTX-1 02.00 WriteInputScaling2: 0 0 22 6123/1 43960000
RTX-1 02.00 AutoZero: 0 0 22 6125/1 6f72657a
RTX-1 02.00 WriteCalibrationAccessCode: 0 0
RTX-1 02.00 ReadManufacturingDate: 0 1069547585-1069547585 40 2208/0 00000000 40 2207/0 00000000
RTX-1 02.00 ReadHeadNumber: "Not supported by RTX-1!"
RTX-1 02.00 ISEReset: 0 22 20fd/0 00000007
RTX-1 02.00 ReadStatusFlag: 0 1 40 2302/0 00000000
RTX-1 02.00 WriteNodeID: 0 22 2320/0 00000007
RTX-1 02.00 WriteBitrate: 0 22 2321/0 00000002
RTX-1 02.00 ReadFilterType: 0 65 40 61a0/1 00000000
RTX-1 02.00 WriteFilterType: 0 100 22 61a0/1 00000064
RTX-1 02.00 ReadFilterConstant: "DMU Type not supported!"
RTX-1 02.00 WriteFilterConstant: "DMU Type not supported!"
RTX-1 02.00 ReadAutoOperational: 0 1 40 2330/0 00000000
RTX-1 02.00 WriteAutoOperational: 0 1 22 2330/0 00000001
RTX-1 02.00 WriteEventTimer: 0 300 22 1800/5 0000012c
RTX-1 02.00 StoreParameters: 0 22 1010/1 65766173
RTX-1 02.00 ReadMemoryByte 0: 255 9
RTX-1 02.00 WriteMemoryByte 0: 255
RTX-1 02.00 ReadMemoryByte 1: 255 9
RTX-1 02.00 WriteMemoryByte 1: 255
RTX-1 02.00 ReadMemoryByte 2: 0 65 40 20ff/4 00000000
RTX-1 02.00 WriteMemoryByte 2: 0 22 20ff/4 0000005a
RTX-1 02.00 ReadMemoryByte 3: 255 9
RTX-1 02.00 WriteMemoryByte 3: 255
RTX-1 02.00 ReadMemoryByte 4: 255 9
RTX-1 02.00 WriteMemoryByte 4: 255
5140/CAN 02.00 ReadPressureValue: 0 0.015 40 6130/1 00000000
5140/CAN 02.00 ReadRangeStart: 0 0.01500007749 40 6148/1 00000000
5140/CAN 02.00 ReadRangeEndBar: 0 0.01500007749 40 6149/1 00000000
5140/CAN 02.00 ReadZeroOffset: 0 0.01500007749 40 6124/1 00000000
5140/CAN 02.00 WriteZeroOffset: 0 0 22 6124/1 43160000
5140/CAN 02.00 WriteInputScaling1: 0 0 22 6121/1 c3610000
5140/CAN 02.00 WriteInputScaling2: 0 0 22 6123/1 43960000
5140/CAN 02.00 AutoZero: 0 0 22 6125/1 6f72657a
5140/CAN 02.00 WriteCalibrationAccessCode: 0 0
5140/CAN 02.00 ReadManufacturingDate: 0 1069547585-1069547585 40 2208/0 00000000 40 2207/0 00000000
5140/CAN 02.00 ReadHeadNumber: "Not supported by K5140!"
5140/CAN 02.00 ISEReset: 0 22 20fd/0 00000007
5140/CAN 02.00 ReadStatusFlag: 0 1 40 2302/0 00000000
5140/CAN 02.00 WriteNodeID: 0 22 2320/0 00000007
5140/CAN 02.00 WriteBitrate: 0 22 2321/0 00000002
5140/CAN 02.00 ReadFilterType: 0 65 40 61a0/1 00000000
5140/CAN 02.00 WriteFilterType: 0 100 22 61a0/1 00000064
5140/CAN 02.00 ReadFilterConstant: "DMU Type not supported!"
5140/CAN 02.00 WriteFilterConstant: "DMU Type not supported!"
5140/CAN 02.00 ReadAutoOperational: 0 1 40 2330/0 00000000
5140/CAN 02.00 WriteAutoOperational: 0 1 22 2330/0 00000001
5140/CAN 02.00 WriteEventTimer: 0 300 22 1800/5 0000012c
5140/CAN 02.00 StoreParameters: 0 22 1010/1 65766173
5140/CAN 02.00 ReadMemoryByte 0: 255 9
5140/CAN 02.00 WriteMemoryByte 0: 255
5140/CAN 02.00 ReadMemoryByte 1: 255 9
5140/CAN 02.00 WriteMemoryByte 1: 255
5140/CAN 02.00 ReadMemoryByte 2: 0 65 40 20ff/4 00000000
5140/CAN 02.00 WriteMemoryByte 2: 0 22 20ff/4 0000005a
5140/CAN 02.00 ReadMemoryByte 3: 255 9
5140/CAN 02.00 WriteMemoryByte 3: 255
5140/CAN 02.00 ReadMemoryByte 4: 255 9
5140/CAN 02.00 WriteMemoryByte 4: 255
5140/J1939 02.00 ReadPressureValue: "Unknown DMU Type!"
5140/J1939 02.00 ReadRangeStart: "Unknown DMU Type!"
5140/J1939 02.00 ReadRangeEndBar: "Unknown DMU Type!"
5140/J1939 02.00 ReadZeroOffset: "Unknown DMU Type!"
5140/J1939 02.00 WriteZeroOffset: "unknown DMU Type!"
5140/J1939 02.00 WriteInputScaling1: "unknown DMU Type!"
5140/J1939 02.00 WriteInputScaling2: "unknown DMU Type!"
5140/J1939 02.00 AutoZero: 0 0 22 6125/1 6f72657a
5140/J1939 02.00 WriteCalibrationAccessCode: "Unknown DMU Type!"
5140/J1939 02.00 ReadManufacturingDate: "Unknown DMU Type!"
5140/J1939 02.00 ReadHeadNumber: "Unknown DMU Type!"
5140/J1939 02.00 ISEReset: 0 22 20fd/0 00000007
5140/J1939 02.00 ReadStatusFlag: "Unknown DMU Type!"
5140/J1939 02.00 WriteNodeID: "Unknown DMU Type!"
5140/J1939 02.00 WriteBitrate: "Unknown DMU Type!"
5140/J1939 02.00 ReadFilterType: "DMU Type not supported!"
5140/J1939 02.00 WriteFilterType: "DMU Type not supported!"
5140/J1939 02.00 ReadFilterConstant: "DMU Type not supported!"
5140/J1939 02.00 WriteFilterConstant: "DMU Type not supported!"
5140/J1939 02.00 ReadAutoOperational: "DMU Type not supported!"
5140/J1939 02.00 WriteAutoOperational: "DMU Type not supported!"
5140/J1939 02.00 WriteEventTimer: 0 300 22 1800/5 0000012c
5140/J1939 02.00 StoreParameters: 0 22 1010/1 65766173
5140/J1939 02.00 ReadMemoryByte 0: 255 9
5140/J1939 02.00 WriteMemoryByte 0: 255
5140/J1939 02.00 ReadMemoryByte 1: 255 9
5140/J1939 02.00 WriteMemoryByte 1: 255
5140/J1939 02.00 ReadMemoryByte 2: 0 65 40 20ff/4 00000000
5140/J1939 02.00 WriteMemoryByte 2: 0 22 20ff/4 0000005a
5140/J1939 02.00 ReadMemoryByte 3: 255 9
5140/J1939 02.00 WriteMemoryByte 3: 255
5140/J1939 02.00 ReadMemoryByte 4: 255 9
5140/J1939 02.00 WriteMemoryByte 4: 255
)";

// An empty subclass that gives the matrix its own suite name. It inherits DmuFixture's SetUp,
// which attaches a scripted node, and its TearDown, which checks that node's expectations.
class FamilyMatrix : public DmuFixture {};

// Builds one line per type, version and operation, and compares the whole list against kExpected.
TEST_F(FamilyMatrix, EveryOperationForEveryType)
{
    // Replaces the scripted node with a node that answers everything, so each call completes
    // whatever the family sends.
    auto answering = std::make_shared<AnsweringNode>();
    // Removes the ScriptedNode attached in SetUp. If it stayed attached, it would see these
    // requests as unexpected.
    bus().detachAll();
    bus().attach(answering);
    // This fresh ScriptedNode is never attached to the bus and has no expectations, so TearDown's
    // allConsumed check has nothing pending from this test.
    node = std::make_shared<ScriptedNode>(); // nothing scripted: the answering node serves

    // The actual lines, in the same order as kExpected.
    QStringList actual;
    // Runs one operation and records a single line. Exceptions other than eRange and eKestrel are
    // not caught here, so they fail the test instead of becoming a row.
    auto run = [&](const QString& label, const std::function<QString()>& call) {
        // Cleared first, so the line shows only the frames sent by this call and not those of the
        // previous operation.
        answering->log.clear();
        QString outcome;
        // The error handling distinguishes the outcomes that kExpected records: a normal return, a
        // range error, or a quoted message.
        try {
            outcome = call();
        } catch (const eRange&) {
            // eRange is handled before the general eKestrel handler and is recorded as fixed text,
            // without its message.
            outcome = QStringLiteral("range error");
        } catch (const eKestrel& e) {
            // The message is recorded verbatim in quotes, so capitalisation matters. "Unknown DMU
            // Type!" and "unknown DMU Type!" are distinct expected outcomes, and both appear in
            // the table.
            outcome = QLatin1Char('"') + e.message() + QLatin1Char('"');
        }
        // For example, this gives "NA1X 01.99 ReadPressureValue: 0 10695475.85 40 9130/1
        // 00000000". A call that throws before sending anything yields only the label and the
        // quoted message, because the log is empty.
        actual << label + QStringLiteral(": ") + outcome + answering->log;
    };
    // Walks every DmuType numeric value from 0 up to and including K5140_J1939. A type placed
    // after K5140_J1939 in the enum would not be covered unless this bound changes.
    for (int t = 0; t <= int(DmuType::K5140_J1939); ++t) {
        // Only types in the older group are run under both firmware versions. In the table these
        // are NA1X and NA1XV1, and their rows differ between versions, for example in
        // ReadStatusFlag's index and in the filter operations.
        const bool older = isOlderGroup(DmuType(t));
        // These two strings select the two firmware branches the older group is tested with.
        for (const char* version : {"01.99", "02.00"}) {
            // The second character distinguishes "01.99" from "02.00". Types outside the older
            // group therefore appear only once, under 02.00.
            if (!older && version[1] == '1')
                continue; // only the older group's operations depend on the firmware version
            // The same dmu object serves every pass, so each field the operations depend on is set
            // again here. Members written by earlier operations, such as FilterType or EventTimer,
            // are not reset.
            dmu.Type = DmuType(t);
            dmu.Version = QLatin1String(version);
            // These formatting inputs stay the same for every type, so rows differ only by type
            // and version.
            dmu.DecimalDigits = 2;
            dmu.UnitIndex = 1;
            // This is the row prefix, such as "K-6* 02.00 ", built from the short name of the type
            // and not from its enum value.
            const QString type = DmuShortName(dmu.Type) + QLatin1Char(' ') + QLatin1String(version) + QLatin1Char(' ');
            // The operation is copied into the closure with an init-capture because it comes from
            // a structured binding. The closure runs at once inside run, so capturing dmu by
            // reference is fine.
            for (const auto& [name, op] : operations())
                run(type + QLatin1String(name), [&, op = op] { return op(dmu); });
            // Areas 0 to 4 are all tried, so both the supported areas and the refused ones (result
            // 255 or a "Not supported by …" error) are pinned for each type.
            for (quint8 area = 0; area <= 4; ++area) {
                // area is captured by reference, which is only valid because run invokes the
                // closure before the loop moves on.
                run(type + QStringLiteral("ReadMemoryByte %1").arg(area), [&] { return memoryOutcome(dmu, area, false); });
                run(type + QStringLiteral("WriteMemoryByte %1").arg(area), [&] { return memoryOutcome(dmu, area, true); });
            }
        }
    }

    // SkipEmptyParts drops the empty first and last pieces left by the newlines that open and
    // close the raw string.
    const QStringList expected = QString::fromLatin1(kExpected).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // same is true only if the counts match and every compared line is identical. It decides
    // whether the actual table is printed.
    bool same = expected.size() == actual.size();
    for (qsizetype i = 0; i < std::min(expected.size(), actual.size()); ++i) {
        // Comparing line by line, rather than as one block, makes a failure name the exact type
        // and operation that changed.
        EXPECT_EQ(actual[i].toStdString(), expected[i].toStdString());
        same = same && actual[i] == expected[i];
    }
    // Checked separately because the loop above stops at the shorter list, so missing or extra
    // lines would otherwise go unreported.
    EXPECT_EQ(actual.size(), expected.size());
    // Printing happens only on a mismatch and when KESTREL_PRINT_MATRIX is set. The output lines
    // have the same format as kExpected, so they can be compared with it directly.
    if (!same && qEnvironmentVariableIsSet("KESTREL_PRINT_MATRIX"))
        std::cout << actual.join(QLatin1Char('\n')).toStdString() << '\n';
}

} // namespace
