#pragma once

#include "can/CANopenPEAK.h"
#include "transmitter/DmuFamily.h"

#include <QString>
#include <QStringList>

class UserPrompt;

// Transmitter types (8-bit enumeration).
enum class DmuType : quint8 {
    NA1X = 0,
    NA2X = 1,
    K5110 = 2,
    K5120 = 3,
    Unknown = 4,
    NoDMU = 5,
    NA1XV1 = 6,
    K6X = 7,
    RTX_J1939 = 8,
    RTX1 = 9,
    K5140 = 10,
    K5140_J1939 = 11,
};

QString DmuShortName(DmuType type);   // "NA1X", "5110", "K-6*", ...
QString DmuDisplayName(DmuType type); // "N-A1", "K5110", "K-6*", ...
// The type as the node search lists it: N-A1 V1 goes under "N-A1".
QString DmuSearchListName(DmuType type);
// Type by its short name (case-insensitive); false when no type has that name.
bool DmuTypeFromShortName(const QString& name, DmuType& type);

// Manufacturer index: 0 "Unknown", 1 "Varnel" (0x47), 2 "ostrom" (0x164).
QString ManufacturerText(quint8 manufacturer);
// The manufacturer index of a vendor ID (0x1018 subindex 1): 0 for a vendor not served.
quint8 ManufacturerOfVendor(quint32 vendorId);

// What the family description tells the layers above; everything else about a family stays
// with the operations, and features keep their own FamilyTable (DmuFamily.h).
bool isOlderGroup(DmuType type); // N-A1 and N-A1 V1
// The types that measure: every transmitter an identification can find.
bool DmuMeasures(DmuType type);
// A measuring type without adjustment objects (the first N-A1 firmware): no calibration functions.
bool DmuLacksCalibrationFunctions(DmuType type);
// Filter type and cut-off frequency are there (K-6*, N-A1 from 02.00); identification reads them.
bool DmuServesFilter(DmuType type, const QString& version);

// Revision number as "HH.LL" text; compared as text.
QString VersionText(quint32 revisionNumber);
bool VersionAtLeast(const QString& version, const QString& minimum);

// Access codes and the service-mode word: settings the transmitter firmware defines.
struct AccessCodes {
    quint32 calibration = 0;   // four ASCII characters, first in the least significant byte
    quint32 configuration = 0;
    quint32 memory = 0;
    QString serviceModeWord;   // four characters
    static quint32 fromText(const QString& fourChars);
    static AccessCodes defaults();
};

// The connected transmitter: type, cached identity and settings, and every operation.
class tCANopenDMU : public tCANopenPEAK {
public:
    tCANopenDMU();

    // The bus is opened and closed only through the plain channel object.
    quint32 InitCAN(quint8 bitrateIndex, quint8 hardwareType, quint16 ioPort, quint8 interrupt) override;
    quint32 CloseCAN() override;

    // --- identification ---
    // Failed reads after identification are reported through `prompt` (may be null: not reported).
    bool ConnectNode(quint8 nodeId, quint32& status, UserPrompt* prompt);
    quint8 ReadManufacturer(quint32& status);
    DmuType DetectType(quint32& status);
    quint8 ReadRevisionNumber(quint32& value, quint32& status);
    quint8 ReadProductCode(quint32& value, quint32& status);
    quint8 ReadSerialNumber(quint32& value, quint32& status);

    // Reads of the last identification that failed: their fields hold the cleared value, never
    // what the transfer returned, and the texts below show them empty.
    enum IdentificationRead : quint32 {
        ReadOfProductCode = 0x001,
        ReadOfSerialNumber = 0x002,
        ReadOfVersion = 0x004,
        ReadOfUnit = 0x008,
        ReadOfDigits = 0x010,
        ReadOfRange = 0x020, // also set when the unit or the scaling digits are unknown
        ReadOfStatusFlag = 0x040,
        ReadOfFilter = 0x080,
        ReadOfPdo = 0x100,
        ReadOfAutoOperational = 0x200,
    };
    bool Unread(IdentificationRead read) const { return (m_unread & read) != 0; }
    // Any of the reads in `reads` (IdentificationRead bits) failed.
    bool UnreadAny(quint32 reads) const { return (m_unread & reads) != 0; }
    bool IdentificationComplete() const { return m_unread == 0; }
    // The last ConnectNode found a node, but of another maker or with a device name no type has.
    bool UnsupportedNode() const { return Type == DmuType::Unknown; }
    // The identification's last read went unanswered: the node was lost on the way, rather
    // than one object failing.
    bool NodeLostDuringIdentification() const { return m_lostDuringIdentification; }
    // Identity, unit, range and settings back to the values of a new object.
    void ClearIdentity();
    // The same, with every identification read marked as not made: after a change of node ID or
    // type beside the connection, nothing held may pass for the node now addressed.
    void ForgetIdentity();
    // Signed decimal as the device information shows them; empty when the read failed.
    QString ProductCodeText() const;
    QString SerialNumberText() const;

    // --- SDO with the type's size rule ---
    SdoResult SDORead(quint16 index, quint8 subindex, quint32& data, quint32& status);
    SdoResult SDOWrite(quint16 index, quint8 subindex, quint32& data, quint32& status, quint8 size);

    // Text of a failed transfer (kind = result code 1..3); throws "Unknown Errorcode!" otherwise.
    QString ErrorText(quint8 kind, quint32 abortCode, quint32 status) const;
    // Shows ErrorText in the box of its kind; answers whether the result was 0.
    bool ShowSDOError(UserPrompt& prompt, quint8 result, quint32 abortCode, quint32 status) const;
    // Data value of the last SDO transfer of this object: after a failed operation the abort code,
    // which operations with a converted output (pressure, range, ...) cannot hand back themselves.
    quint32 LastTransferData() const { return m_lastData; }

    // --- units and range ---
    quint8 ReadPhysicalUnit(quint8& unitIndex, bool& isPressure, quint32& status);
    quint8 ReadDecimalDigits(quint8& digits, quint32& status);
    quint8 ReadRangeStart(double& value, quint32& status);
    quint8 ReadRangeEnd(double& value, quint32& status);
    quint8 ReadRangeStartBar(double& value, quint32& status);
    quint8 ReadRangeEndBar(double& value, quint32& status);
    static double FromBar(quint8 unitIndex, double value);
    static double ToBar(quint8 unitIndex, double value);
    quint8 DisplayDecimals(quint8 unitIndex);
    // "%.*f .. %.*f %s (%.*f .. %.*f bar)"; empty when the range could not be read
    QString RangeText();
    // "%.*f .. %.*f %s": the range in the transmitter's unit alone
    QString RangeTextInUnit();
    static const QStringList& PressureUnitNames(); // "Pa", "bar", "at", "mmH2O", "mHg", "atm", "psi"
    static const QStringList& ForceUnitNames();    // "kg", "N", "t", "kN"

    // --- measurement and adjustment (values in bar) ---
    quint8 ReadPressureValue(double& value, quint32& status);
    quint8 ReadPressureValueBar(double& value, quint32& status);
    quint8 ReadZeroOffset(double& value, quint32& status);
    // The two points of the input scaling as the transmitter holds them (1 or 2).
    quint8 ReadInputScaling(int point, double& value, quint32& status);
    quint8 WriteZeroOffset(double value, quint32& returned, quint32& status);
    quint8 WriteInputScaling1(double value, quint32& returned, quint32& status);
    quint8 WriteInputScaling2(double value, quint32& returned, quint32& status);
    quint8 AutoZero(quint32& returned, quint32& status);
    quint8 WriteCalibrationAccessCode(quint32& returned, quint32& status);

    // --- sensor identity ---
    quint8 ReadManufacturingDate(QString& text, quint32& status);
    quint8 ReadHeadNumber(QString& text, quint32& status);
    quint8 ISEReset(quint32& value, quint32& status);

    // --- status and communication settings ---
    quint8 ReadStatusFlag(quint8& flag, quint32& status);
    quint8 WriteNodeID(quint8 nodeId);
    quint8 WriteBitrate(quint8 bitrateIndex);
    quint8 ReadFilterType(quint8& value, quint32& status);
    quint8 WriteFilterType(quint8 value, quint32& returned, quint32& status);
    quint8 ReadFilterConstant(float& value, quint32& status);
    quint8 WriteFilterConstant(float value, quint32& returned, quint32& status);
    quint8 ReadAutoOperational(quint8& flag, quint32& status);
    quint8 WriteAutoOperational(bool flag, quint32& returned, quint32& status);
    quint8 ReadTransmissionType(quint8& value, quint32& status);
    quint8 WriteTransmissionType(quint8 value, quint32& returned, quint32& status);
    quint8 ReadEventTimer(quint16& value, quint32& status);
    quint8 WriteEventTimer(quint16 value, quint32& returned, quint32& status);
    quint8 StoreParameters(quint32& returned, quint32& status);
    quint8 RestoreDefaultParameters(quint32& returned, quint32& status);

    // --- memory windows ---
    // Result of a memory operation for an area the type does not have; nothing was sent.
    static constexpr quint8 NoSuchMemoryArea = 255;
    quint8 ReadMemoryByte(quint8 area, quint8 address, quint32& status, quint8& byte);
    quint8 WriteMemoryByte(quint8 area, quint8 address, quint32& status, quint8 byte);

    // --- cached fields ---
    DmuType Type = DmuType::NoDMU;
    quint8 Manufacturer = 0;
    quint32 ProductCode = 0;
    quint32 SerialNumber = 0;
    QString Version;
    QString UnitName;
    quint8 UnitIndex = 1;
    double RangeStartBar = 0.0;
    double RangeEndBar = 0.0;
    double RangeEnd = 0.0;
    double RangeStart = 0.0;
    quint8 StatusFlag = 0;
    quint8 DecimalDigits = 0;
    quint8 DisplayDecimalsValue = 0;
    quint8 FilterType = 0;
    float FilterConstant = 0.0f;
    quint8 AutoOperational = 0;
    quint8 TransmissionType = 0;
    quint16 EventTimer = 0;

    AccessCodes Codes = AccessCodes::defaults();

private:
    enum class CommunicationSetting { NodeId, Bitrate };
    quint8 writeCommunicationSetting(CommunicationSetting setting, quint8 value);
    quint8 writeBehindAccessCode(quint32 accessCode, quint16 index, quint8 subindex, quint32 value, quint8 size,
                                 quint32& status);
    double scale() const; // 10 to the power of the decimal digits

    // Data value of the last transfer, so a failed read can be reported with its abort code.
    quint32 m_lastData = 0;
    quint32 m_unread = 0; // IdentificationRead bits
    bool m_lostDuringIdentification = false;
};
