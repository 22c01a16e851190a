/*
 * Maps each transmitter type to a family row that names the objects, encodings and access rules to
 * use, and implements tCANopenDMU's operations as SDO reads and writes driven by that row.
 * ConnectNode identifies a node from its vendor and device name, then reads identity, unit,
 * digits, range, status and settings into the object's fields. It marks each failed read in
 * m_unread, so the text getters return empty strings instead of stale values. Measured and
 * adjustment values are converted between the transmitter's encoding and bar through the unit
 * factor table and 10 to the power DecimalDigits, so the unit and digits must be read before a
 * range means anything. Writes that a family guards with an access code go through
 * writeBehindAccessCode, and a cached setting changes only when the write is confirmed with zero
 * returned data.
 */
#include "transmitter/CANopenDMU.h"

#include "app/ResourceHandler.h"
#include "app/TextIds.h"
#include "common/KestrelError.h"
#include "common/NumberFormat.h"
#include "common/UserPrompt.h"

#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>

namespace {

// The type list: names, and the family each type is talked to as.
struct TypeRow {
    const char* shortName;
    const char* displayName;
    DmuFamilyId family;
};

// Indexed by the numeric value of DmuType: DmuShortName, DmuDisplayName, DmuFamilyOf and
// DmuTypeFromShortName all treat a row's position as the type. Rows must therefore stay in enum
// order.
constexpr TypeRow kTypes[] = {
    {"NA1X", "N-A1", DmuFamilyId::NA1},
    {"NA2X", "N-A2", DmuFamilyId::Profile},
    {"5110", "K5110", DmuFamilyId::Profile},
    {"5120", "K5120", DmuFamilyId::Profile},
    {"Unknown", "Unknown", DmuFamilyId::None},
    {"NoDMU", "No DMU", DmuFamilyId::None},
    {"NA1XV1", "N-A1 V1", DmuFamilyId::NA1V1},
    {"K-6*", "K-6*", DmuFamilyId::K6},
    {"RTX/J1939", "RTX/J1939", DmuFamilyId::MemoryOnly},
    {"RTX-1", "RTX-1", DmuFamilyId::Profile},
    {"5140/CAN", "K5140", DmuFamilyId::Profile},
    {"5140/J1939", "K5140/J1939", DmuFamilyId::MemoryOnly},
};

// Packs four characters little-endian, with the first in the lowest byte, the same layout as a
// four-byte SDO value; fourCC('a','b','c','d') is 0x64636261.
constexpr quint32 fourCC(char a, char b, char c, char d)
{
    return quint32(quint8(a)) | quint32(quint8(b)) << 8 | quint32(quint8(c)) << 16 | quint32(quint8(d)) << 24;
}

// Device names as object 0x1008/0 returns them: first character in the least significant byte.
constexpr quint32 kNameNA1X = fourCC('N', 'A', '1', 'X');
constexpr quint32 kNameNA2X = fourCC('N', 'A', '2', 'X');
constexpr quint32 kNameK6X = fourCC('K', '-', '6', 'X');
constexpr quint32 kNameRTX1 = fourCC('R', 'T', 'X', '1');
constexpr quint32 kName5110 = fourCC('5', '1', '1', '0');
constexpr quint32 kName5120 = fourCC('5', '1', '2', '0');
constexpr quint32 kName5140 = fourCC('5', '1', '4', '0');

// CiA 301 / CiA 404 signatures.
constexpr quint32 kSignatureZero = fourCC('z', 'e', 'r', 'o');
// Written as data to the store object 0x1010/1 and the restore object 0x1011/1; the zero signature
// goes to 0x6125/1 in AutoZero.
constexpr quint32 kSignatureSave = fourCC('s', 'a', 'v', 'e');
constexpr quint32 kSignatureLoad = fourCC('l', 'o', 'a', 'd');

// The object through which access codes are written; writing 0 to it closes access again in
// writeBehindAccessCode.
constexpr quint16 kAccessIndex = 0x2200;

// FromBar multiplies by the factor and ToBar divides by it, so the entry with factor 1.0 is bar
// itself.
struct PressureUnit {
    quint32 code; // CiA 303-2 form; older transmitters put the unit one byte lower
    double factor;
};

// Positions match PressureUnitNames, and ReadPhysicalUnit stores the position as UnitIndex; e.g.
// code 0x004E0000, or 0x00004E00 from an older transmitter, gives index 1, "bar".
constexpr PressureUnit kPressureUnits[] = {
    {0x00220000, 100000.0}, {0x004E0000, 1.0},      {0x00A10000, 1.01972},  {0x00A20000, 10197.2},
    {0x00A30000, 750064.0}, {0x00A40000, 0.986923}, {0x00AB0000, 14.50377},
};
// Positions match ForceUnitNames; these codes match only in their exact form, without the shifted
// variant, and they have no conversion factor.
constexpr quint32 kForceUnitCodes[] = {0x00020000, 0x00210000, 0x004C0000, 0x03210000};

// Both reinterpret the 32 bits unchanged, with no numeric conversion, so a float object's data can
// be carried in the quint32 SDO buffer.
float asFloat(quint32 bits) { return std::bit_cast<float>(bits); }
quint32 floatBits(float value) { return std::bit_cast<quint32>(value); }

// Rounds to five decimals, e.g. 0.1000000015 becomes 0.1; nearbyint follows the current rounding
// mode, which by default is to nearest.
double round5(double value) { return std::nearbyint(value * 100000.0) / 100000.0; }

// Zero-pads to at least two decimal digits: 3 gives "03", and 123 stays "123".
QString twoDigits(quint32 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

// Every CANopen-level failure in this file is thrown as eCANopen with a Latin-1 message.
[[noreturn]] void raise(const char* message) { throw eCANopen(QString::fromLatin1(message)); }

// Raises the SDO timeout for one transfer and puts the old value back however the scope ends.
class TimeoutRaise {
public:
    // Only raises: a timeout already at or above the minimum is kept, e.g. 2000 stays 2000 while
    // 500 becomes 1500 for a parameter store.
    TimeoutRaise(quint16& timeout, quint16 minimum) : m_timeout(timeout), m_old(timeout)
    {
        if (m_timeout < minimum)
            m_timeout = minimum;
    }
    // Puts back the value saved at construction, also when the transfer throws.
    ~TimeoutRaise() { m_timeout = m_old; }
    // Not copyable, so exactly one object restores the referenced timeout.
    TimeoutRaise(const TimeoutRaise&) = delete;
    TimeoutRaise& operator=(const TimeoutRaise&) = delete;

private:
    // Refers to the caller's timeout, which must outlive this object.
    quint16& m_timeout;
    quint16 m_old;
};

// ---------------------------------------------------------------------------
// Families: how each kind of transmitter is talked to. An operation looks up the row of the
// object's type at each call (the type is also set directly, by the type list and --type) and
// reads its objects, encodings and access rules there; a new operation adds one field per family.

// How a value travels in a family's object; None: the family has no such object.
enum class Encoding : quint8 {
    None,
    ScaledInteger, // signed 32-bit integer holding the value times 10 to the decimal digits
    ScaledFloat,   // float holding the value times 10 to the decimal digits
    Float,         // float holding the value itself
};

// Whether an optional object is there; some came with N-A1 firmware 02.00.
enum class Served : quint8 { Never, Always, FromVersion2 };

// Code: Codes.calibration must be written to the access object first. NotNeeded:
// WriteCalibrationAccessCode succeeds without any transfer. Unknown: it raises.
enum class CalibrationAccess : quint8 { Unknown, Code, NotNeeded };

// Unknown makes ReadHeadNumber raise, and NotSupported makes it throw a message naming the type.
enum class HeadNumberForm : quint8 {
    Unknown,
    NotSupported,
    Characters,         // one character per subindex, four subindexes
    PrefixNumberSuffix, // a character, four bytes of a number, a character
};

// One object address; an index of 0 marks absence, so object 0x0000 can never be named here.
struct Entry {
    quint16 index = 0; // 0: the family has no such object
    quint8 subindex = 0;
    bool present() const { return index != 0; }
};

// E.g. offset 1 maps address 0 to subindex 1 and address 254 to subindex 255; the sum must stay
// within 255.
struct MemoryArea {
    quint16 index = 0;        // 0: no such area
    quint8 addressOffset = 0; // subindex = address + offset
};

// Every field defaults to "the family has none": a family row names only what it has.
struct DmuFamily {
    bool transmitter = true;     // false: Unknown and No DMU, which not even the memory operations serve
    bool sizedDownloads = false; // downloads carry their size in the command byte
    // Measured value and range, subindex 1 each.
    Encoding values = Encoding::None;
    // Each holds an object index; all stay 0 when values is None, and in that case readRange and
    // ReadPressureValue raise before any transfer.
    quint16 pressureValue = 0, rangeStart = 0, rangeEnd = 0;
    // Zero offset and the two points of the input scaling, subindex 1 each.
    Encoding adjustment = Encoding::None;
    quint16 zeroOffset = 0, inputScaling1 = 0, inputScaling2 = 0;
    CalibrationAccess calibrationAccess = CalibrationAccess::Unknown;
    // Two objects read in order; each value is formatted as two digits, and the two are joined by
    // a hyphen.
    Entry manufacturingDate[2] = {};
    HeadNumberForm headNumber = HeadNumberForm::Unknown;
    quint8 headNumberFirstSubindex = 0; // of 0x20FE
    // statusFlagFromVersion2 is used once Version compares at least "02.00"; families without a
    // change repeat the same index.
    quint16 statusFlag = 0, statusFlagFromVersion2 = 0; // subindex 0
    bool statusFlagInBit0 = false; // set bit 0 means OK; otherwise a clear bit 7 does
    Entry nodeId = {}, bitrate = {};
    // When set, node ID and bitrate writes go through writeBehindAccessCode with
    // Codes.configuration.
    bool configurationBehindCode = false;
    Served filterType = Served::Never, filterConstant = Served::Never, autoOperational = Served::Never;
    // Indexed by the area number passed to the memory functions; an area left empty is reported as
    // NoSuchMemoryArea.
    MemoryArea memory[4] = {};
    // When set, memory writes go through writeBehindAccessCode with Codes.memory; reads never need
    // a code.
    bool memoryBehindCode = false;
};

// Every other field keeps its default, so all value operations raise for Unknown and No DMU, and
// memoryEntry throws.
constexpr DmuFamily kNoTransmitter{.transmitter = false};

// Memory areas 0 and 1 both use offset 1, so address 0 is read from subindex 1.
constexpr DmuFamily kNA1X{
    .values = Encoding::ScaledInteger, .pressureValue = 0x9130, .rangeStart = 0x9148, .rangeEnd = 0x9149,
    .adjustment = Encoding::ScaledInteger, .zeroOffset = 0x9124, .inputScaling1 = 0x9121, .inputScaling2 = 0x9123,
    .calibrationAccess = CalibrationAccess::Code,
    .manufacturingDate = {{0x20FE, 60}, {0x20FE, 61}},
    .headNumber = HeadNumberForm::Characters, .headNumberFirstSubindex = 72,
    .statusFlag = 0x2001, .statusFlagFromVersion2 = 0x2302,
    .nodeId = {0x20FF, 69}, .bitrate = {0x20FF, 68},
    .filterType = Served::FromVersion2, .filterConstant = Served::FromVersion2,
    .memory = {{0x20FF, 1}, {0x20FE, 1}},
};

// The first N-A1 firmware: no adjustment objects, nothing that came with later firmware.
constexpr DmuFamily kNA1XV1{
    .values = Encoding::ScaledInteger, .pressureValue = 0x9130, .rangeStart = 0x9148, .rangeEnd = 0x9149,
    .manufacturingDate = {{0x20FE, 60}, {0x20FE, 61}},
    .headNumber = HeadNumberForm::Characters, .headNumberFirstSubindex = 72,
    .statusFlag = 0x2001, .statusFlagFromVersion2 = 0x2001,
    .nodeId = {0x20FF, 69}, .bitrate = {0x20FF, 68},
    .memory = {{0x20FF, 1}, {0x20FE, 1}},
};

// filterConstant stays Never, so DmuServesFilter is false for this family even though filterType
// is served, and ConnectNode reads no filter settings for it.
constexpr DmuFamily kProfile{
    .values = Encoding::ScaledFloat, .pressureValue = 0x6130, .rangeStart = 0x6148, .rangeEnd = 0x6149,
    .adjustment = Encoding::ScaledFloat, .zeroOffset = 0x6124, .inputScaling1 = 0x6121, .inputScaling2 = 0x6123,
    .calibrationAccess = CalibrationAccess::NotNeeded,
    .manufacturingDate = {{0x2208, 0}, {0x2207, 0}},
    .headNumber = HeadNumberForm::NotSupported,
    .statusFlag = 0x2302, .statusFlagFromVersion2 = 0x2302, .statusFlagInBit0 = true,
    .nodeId = {0x2320, 0}, .bitrate = {0x2321, 0},
    .filterType = Served::Always, .autoOperational = Served::Always,
    .memory = {{}, {}, {0x20FF, 0}},
};

// The only row with sized downloads; its configuration and memory writes also need an access code.
constexpr DmuFamily kK6X{
    .sizedDownloads = true,
    .values = Encoding::Float, .pressureValue = 0x6130, .rangeStart = 0x6148, .rangeEnd = 0x6149,
    .adjustment = Encoding::Float, .zeroOffset = 0x6124, .inputScaling1 = 0x6121, .inputScaling2 = 0x6123,
    .calibrationAccess = CalibrationAccess::NotNeeded,
    .manufacturingDate = {{0x2208, 0}, {0x2207, 0}},
    .headNumber = HeadNumberForm::PrefixNumberSuffix, .headNumberFirstSubindex = 133,
    .statusFlag = 0x2302, .statusFlagFromVersion2 = 0x2302,
    .nodeId = {0x2320, 0}, .bitrate = {0x2321, 0}, .configurationBehindCode = true,
    .filterType = Served::Always, .filterConstant = Served::Always, .autoOperational = Served::Always,
    .memory = {{}, {}, {0x20FF, 0}, {0x20FE, 0}}, .memoryBehindCode = true,
};

// Chosen in the development tab only: nothing but the EEPROM window.
constexpr DmuFamily kMemoryOnly{.memory = {{}, {}, {0x20FF, 0}}};

// familyOf dereferences the pointer this table gives for a type's family id.
constexpr FamilyTable<const DmuFamily*> kFamilies{
    {DmuFamilyId::NA1, &kNA1X},           {DmuFamilyId::NA1V1, &kNA1XV1}, {DmuFamilyId::Profile, &kProfile},
    {DmuFamilyId::K6, &kK6X},             {DmuFamilyId::MemoryOnly, &kMemoryOnly},
    {DmuFamilyId::None, &kNoTransmitter},
};

const DmuFamily& familyOf(DmuType type) { return *kFamilies.of(type); }

// Never is never served. FromVersion2 compares the version text against "02.00" with
// VersionAtLeast.
bool serves(Served rule, const QString& version)
{
    return rule == Served::Always || (rule == Served::FromVersion2 && VersionAtLeast(version, QStringLiteral("02.00")));
}

// The value of an object as a number: the integer or the float, before any scaling.
double plainValue(Encoding encoding, quint32 data)
{
    // ScaledInteger reinterprets the bits as signed, so 0xFFFFFFFF is -1. Every other encoding,
    // None included, reads the bits as a float.
    return encoding == Encoding::ScaledInteger ? double(qint32(data)) : double(asFloat(data));
}

bool isScaled(Encoding encoding) { return encoding == Encoding::ScaledInteger || encoding == Encoding::ScaledFloat; }

} // namespace

// ---------------------------------------------------------------------------
// Names, groups, versions, access codes

QString DmuShortName(DmuType type)
{
    // A type's numeric value is its row in kTypes; a value past the list gives an empty name.
    const auto i = size_t(type);
    return i < std::size(kTypes) ? QString::fromLatin1(kTypes[i].shortName) : QString();
}

QString DmuDisplayName(DmuType type)
{
    const auto i = size_t(type);
    return i < std::size(kTypes) ? QString::fromLatin1(kTypes[i].displayName) : QString();
}

DmuFamilyId DmuFamilyOf(DmuType type)
{
    // A number outside the list (a type set directly) gets no more than the memory window.
    const auto i = size_t(type);
    return i < std::size(kTypes) ? kTypes[i].family : DmuFamilyId::MemoryOnly;
}

QString DmuSearchListName(DmuType type)
{
    // The first-firmware type is listed under the display name of DmuType::NA1X.
    return DmuDisplayName(type == DmuType::NA1XV1 ? DmuType::NA1X : type);
}

// Case-insensitive match against the short names. On a match the row position becomes the type; on
// no match the output is left untouched and false is returned.
bool DmuTypeFromShortName(const QString& name, DmuType& type)
{
    for (size_t i = 0; i < std::size(kTypes); ++i) {
        if (name.compare(QLatin1String(kTypes[i].shortName), Qt::CaseInsensitive) == 0) {
            type = DmuType(i);
            return true;
        }
    }
    return false;
}

// Names manufacturer codes 1 and 2; every other code, including the 0 that ManufacturerOfVendor
// gives for a vendor it does not know, is "Unknown".
QString ManufacturerText(quint8 manufacturer)
{
    switch (manufacturer) {
    case 1: return QStringLiteral("Varnel");
    case 2: return QStringLiteral("ostrom");
    default: return QStringLiteral("Unknown");
    }
}

// Vendor IDs read from 0x1018/1 map to the manufacturer codes that DetectType branches on; any
// other ID gives 0.
quint8 ManufacturerOfVendor(quint32 vendorId)
{
    switch (vendorId) {
    case 0x47: return 1;
    case 0x164: return 2;
    default: return 0;
    }
}

// True for both NA1 families; the type is looked up through the type list, so a type outside the
// list counts as MemoryOnly and is not older.
bool isOlderGroup(DmuType type)
{
    const DmuFamilyId family = DmuFamilyOf(type);
    return family == DmuFamilyId::NA1 || family == DmuFamilyId::NA1V1;
}

// False for families without value objects: the memory-only and non-transmitter rows.
bool DmuMeasures(DmuType type) { return familyOf(type).values != Encoding::None; }

// A measuring family without adjustment objects; among the rows here, only kNA1XV1 fits.
bool DmuLacksCalibrationFunctions(DmuType type)
{
    return DmuMeasures(type) && familyOf(type).adjustment == Encoding::None;
}

// Both filter objects must be served for the version, so a family serving only the type object
// returns false.
bool DmuServesFilter(DmuType type, const QString& version)
{
    const DmuFamily& family = familyOf(type);
    return serves(family.filterType, version) && serves(family.filterConstant, version);
}

// The upper 16 bits become the part before the point and the lower 16 bits the part after it, each
// with at least two digits: 0x00020001 gives "02.01", and 0x000C0003 gives "12.03".
QString VersionText(quint32 revisionNumber)
{
    return twoDigits(revisionNumber >> 16) + QLatin1Char('.') + twoDigits(revisionNumber & 0xFFFF);
}

// A plain text comparison, which orders versions by number only while both sides have the
// two-digit "NN.NN" form that VersionText produces.
bool VersionAtLeast(const QString& version, const QString& minimum)
{
    return QString::compare(version, minimum, Qt::CaseSensitive) >= 0;
}

// Packs up to four Latin-1 characters with the first in the lowest byte, as fourCC does; a shorter
// text leaves the upper bytes zero, and characters past the fourth are ignored.
quint32 AccessCodes::fromText(const QString& fourChars)
{
    const QByteArray bytes = fourChars.toLatin1();
    quint32 value = 0;
    for (int i = 0; i < 4 && i < bytes.size(); ++i)
        value |= quint32(quint8(bytes[i])) << (8 * i);
    return value;
}

// serviceModeWord is kept as text; only the three access codes are packed into numbers.
AccessCodes AccessCodes::defaults()
{
    AccessCodes codes;
    codes.calibration = fromText(QStringLiteral("KCAL"));
    codes.configuration = fromText(QStringLiteral("KCFG"));
    codes.memory = fromText(QStringLiteral("KMEM"));
    codes.serviceModeWord = QStringLiteral("SRVC");
    return codes;
}

// ---------------------------------------------------------------------------
// Object basics

tCANopenDMU::tCANopenDMU() = default;

// Both calls always raise eCANopen; this class does not open or close the bus through them.
quint32 tCANopenDMU::InitCAN(quint8, quint8, quint16, quint8) { raise("NOT implemented!"); }

quint32 tCANopenDMU::CloseCAN() { raise("NOT implemented!"); }

// Stores the returned data in m_lastData whatever the result, so ConnectNode can later pass it to
// ShowSDOError as the abort code.
tCANopenDMU::SdoResult tCANopenDMU::SDORead(quint16 index, quint8 subindex, quint32& data, quint32& status)
{
    const SdoResult result = SDOTransfer(Upload, index, subindex, data, status, 0);
    m_lastData = data;
    return result;
}

tCANopenDMU::SdoResult tCANopenDMU::SDOWrite(quint16 index, quint8 subindex, quint32& data, quint32& status,
                                             quint8 size)
{
    // The caller's size reaches SDOTransfer only for families with sizedDownloads; for every other
    // family 0 is passed.
    const SdoResult result =
        SDOTransfer(Download, index, subindex, data, status, familyOf(Type).sizedDownloads ? size : 0);
    m_lastData = data;
    return result;
}

// Maps the three failure kinds to message text; any other kind, SdoOk included, raises.
QString tCANopenDMU::ErrorText(quint8 kind, quint32 abortCode, quint32 status) const
{
    switch (kind) {
    case SdoAbort: return tr_id(Text::SdoAbortPrefix) + SDOAbortText(abortCode);
    case SdoWriteFailed: return CANStatusText(status);
    case SdoTimeout: return tr_id(Text::NoConnectionToNode) + QString::asprintf(" %d !", int(NodeID));
    default: raise("Unknown Errorcode!");
    }
}

// Returns true only for SdoOk. An abort is shown as information, and a failed write or a timeout
// as an error.
bool tCANopenDMU::ShowSDOError(UserPrompt& prompt, quint8 result, quint32 abortCode, quint32 status) const
{
    if (result == SdoOk)
        return true;
    const QString text = ErrorText(result, abortCode, status);
    if (result == SdoAbort)
        prompt.information(text);
    else
        prompt.error(text);
    return false;
}

// E.g. DecimalDigits 3 gives 1000. ScaledInteger and ScaledFloat values are divided by it on read
// and multiplied by it on write.
double tCANopenDMU::scale() const { return std::pow(10.0, DecimalDigits); }

// ---------------------------------------------------------------------------
// Identification

quint8 tCANopenDMU::ReadManufacturer(quint32& status)
{
    // Subindex 1 of the identity object 0x1018 holds the vendor ID; a failed read raises, and
    // DetectType and ConnectNode catch that.
    quint32 vendor = 0;
    if (SDORead(0x1018, 1, vendor, status) != SdoOk)
        raise("No Device found!");
    return ManufacturerOfVendor(vendor);
}

DmuType tCANopenDMU::DetectType(quint32& status)
{
    // Stays NoDMU when manufacturer 2 answers but its name read fails.
    DmuType type = DmuType::NoDMU;
    try {
        const quint8 manufacturer = ReadManufacturer(status);
        quint32 name = 0;
        if (manufacturer == 1) {
            // The first N-A1 firmware has no device name.
            type = DmuType::NA1XV1;
            // The device name in 0x1008/0 arrives packed like fourCC, so it is compared against
            // the kName constants directly.
            if (SDORead(0x1008, 0, name, status) == SdoOk) {
                switch (name) {
                case kNameRTX1: type = DmuType::RTX1; break;
                case kNameNA1X: type = DmuType::NA1X; break;
                case kNameNA2X: type = DmuType::NA2X; break;
                case kNameK6X: type = DmuType::K6X; break;
                default: type = DmuType::Unknown; break;
                }
            }
        } else if (manufacturer == 2) {
            if (SDORead(0x1008, 0, name, status) == SdoOk) {
                switch (name) {
                case kName5110: type = DmuType::K5110; break;
                case kName5140: type = DmuType::K5140; break;
                case kName5120: type = DmuType::K5120; break;
                default: type = DmuType::Unknown; break;
                }
            }
        } else {
            // Any manufacturer code other than 1 or 2, including 0 for a vendor ID not in the
            // table, is Unknown.
            type = DmuType::Unknown;
        }
    } catch (const std::exception&) {
        // Whatever broke off the identification, there is no transmitter to work with. The status
        // stays the failed transfer's (0 for a node that went silent), so the node is reported lost
        // rather than as a driver condition.
        type = DmuType::NoDMU;
    }
    return type;
}

// A failed read leaves the output alone: an abort code is no identity.
static quint8 readIdentity(tCANopenDMU& dmu, quint8 subindex, quint32& value, quint32& status)
{
    quint32 data = 0;
    const quint8 result = dmu.SDORead(0x1018, subindex, data, status);
    if (result == tCANopenPEAK::SdoOk)
        value = data;
    return result;
}

// The subindexes of 0x1018 used here are 2 for the product code, 3 for the revision and 4 for the
// serial number.
quint8 tCANopenDMU::ReadRevisionNumber(quint32& value, quint32& status) { return readIdentity(*this, 3, value, status); }
quint8 tCANopenDMU::ReadProductCode(quint32& value, quint32& status) { return readIdentity(*this, 2, value, status); }
quint8 tCANopenDMU::ReadSerialNumber(quint32& value, quint32& status) { return readIdentity(*this, 4, value, status); }

// Resets the identity fields and clears m_unread, so until ForgetIdentity runs or a read fails,
// every getter treats the zeros as read values; UnitIndex 1 is bar.
void tCANopenDMU::ClearIdentity()
{
    Manufacturer = 0;
    ProductCode = 0;
    SerialNumber = 0;
    Version.clear();
    UnitName.clear();
    UnitIndex = 1;
    RangeStartBar = RangeEndBar = RangeEnd = RangeStart = 0.0;
    StatusFlag = 0;
    DecimalDigits = 0;
    DisplayDecimalsValue = 0;
    FilterType = 0;
    FilterConstant = 0.0f;
    AutoOperational = 0;
    TransmissionType = 0;
    EventTimer = 0;
    m_unread = 0;
    m_lostDuringIdentification = false;
}

// Clears, then marks every identity group unread, so the getters show empty text until ConnectNode
// reads the groups again.
void tCANopenDMU::ForgetIdentity()
{
    ClearIdentity();
    m_unread = ReadOfProductCode | ReadOfSerialNumber | ReadOfVersion | ReadOfUnit | ReadOfDigits | ReadOfRange
        | ReadOfStatusFlag | ReadOfFilter | ReadOfPdo | ReadOfAutoOperational;
}

QString tCANopenDMU::ProductCodeText() const
{
    // Shows the raw 32-bit code as signed, e.g. 0xFFFFFFFF as -1.
    return Unread(ReadOfProductCode) ? QString() : QString::number(qint32(ProductCode));
}

QString tCANopenDMU::SerialNumberText() const
{
    return Unread(ReadOfSerialNumber) ? QString() : QString::number(qint32(SerialNumber));
}

bool tCANopenDMU::ConnectNode(quint8 nodeId, quint32& status, UserPrompt* prompt)
{
    // Nothing of the node connected before may show through a read that fails now.
    ClearIdentity();
    // NodeID must be set before the first transfer, which addresses it; it is reset to 0 when the
    // node turns out to be no transmitter.
    NodeID = nodeId;
    try {
        Manufacturer = ReadManufacturer(status);
        Type = DetectType(status);
    } catch (const std::exception&) {
        Type = DmuType::NoDMU;
    }
    // Unknown and NoDMU return false with NodeID 0; every other type returns true, even when some
    // of the reads below fail.
    if (Type == DmuType::Unknown || Type == DmuType::NoDMU) {
        NodeID = 0;
        return false;
    }

    // Each failed read is reported, marked, and the next one is tried all the same.
    auto report = [&](quint8 result, quint32 read) {
        // Overwritten by every report, so in the end it tells whether the last reported read timed
        // out.
        m_lostDuringIdentification = result == SdoTimeout;
        if (result == SdoOk)
            return true;
        m_unread |= read;
        // m_lastData holds the data of the failed transfer, which is passed on as the abort code.
        if (prompt)
            ShowSDOError(*prompt, result, m_lastData, status);
        return false;
    };

    report(ReadProductCode(ProductCode, status), ReadOfProductCode);
    report(ReadSerialNumber(SerialNumber, status), ReadOfSerialNumber);
    quint32 revision = 0;
    if (report(ReadRevisionNumber(revision, status), ReadOfVersion))
        Version = VersionText(revision);
    // The reads fill locals, so UnitIndex and UnitName change only together and only on success.
    quint8 unitIndex = UnitIndex;
    bool isPressure = true;
    if (report(ReadPhysicalUnit(unitIndex, isPressure, status), ReadOfUnit)) {
        UnitIndex = unitIndex;
        // The index is a position in whichever table matched, so a force unit takes its name from
        // ForceUnitNames.
        UnitName = (isPressure ? PressureUnitNames() : ForceUnitNames()).at(unitIndex);
    }
    report(ReadDecimalDigits(DecimalDigits, status), ReadOfDigits);
    // A range read in an unknown unit, or scaled by unknown digits, is no range either.
    const DmuFamily& family = familyOf(Type);
    // Digits matter only for scaled encodings: with Float values, a failed digits read does not
    // spoil the range.
    const quint32 rangeNeeds = ReadOfUnit | (isScaled(family.values) ? quint32(ReadOfDigits) : 0u);
    // The two bar reads fetch the range objects a second time and convert them with the UnitIndex
    // just read.
    report(ReadRangeStart(RangeStart, status), ReadOfRange);
    report(ReadRangeEnd(RangeEnd, status), ReadOfRange);
    report(ReadRangeStartBar(RangeStartBar, status), ReadOfRange);
    report(ReadRangeEndBar(RangeEndBar, status), ReadOfRange);
    if (m_unread & rangeNeeds)
        m_unread |= ReadOfRange;
    // No partial range survives: all four fields are zeroed once any part is unread.
    if (Unread(ReadOfRange))
        RangeStartBar = RangeEndBar = RangeEnd = RangeStart = 0.0;
    report(ReadStatusFlag(StatusFlag, status), ReadOfStatusFlag);
    // Filter objects are read only when the version serves both of them.
    if (DmuServesFilter(Type, Version)) {
        report(ReadFilterType(FilterType, status), ReadOfFilter);
        report(ReadFilterConstant(FilterConstant, status), ReadOfFilter);
    }
    report(ReadTransmissionType(TransmissionType, status), ReadOfPdo);
    report(ReadEventTimer(EventTimer, status), ReadOfPdo);
    // The auto-operational object is read only where the family rule serves it for this version.
    if (serves(family.autoOperational, Version))
        report(ReadAutoOperational(AutoOperational, status), ReadOfAutoOperational);
    return true;
}

// ---------------------------------------------------------------------------
// Units and range

const QStringList& tCANopenDMU::PressureUnitNames()
{
    // Order matches kPressureUnits, whose positions ReadPhysicalUnit stores.
    static const QStringList names{QStringLiteral("Pa"),  QStringLiteral("bar"), QStringLiteral("at"),
                                   QStringLiteral("mmH2O"), QStringLiteral("mHg"), QStringLiteral("atm"),
                                   QStringLiteral("psi")};
    return names;
}

const QStringList& tCANopenDMU::ForceUnitNames()
{
    // Order matches kForceUnitCodes.
    static const QStringList names{QStringLiteral("kg"), QStringLiteral("N"), QStringLiteral("t"),
                                   QStringLiteral("kN")};
    return names;
}

// The outputs change only on a recognised code. A failed read returns its result with the outputs
// untouched, and a code found in neither table raises eCANopen after a successful read.
quint8 tCANopenDMU::ReadPhysicalUnit(quint8& unitIndex, bool& isPressure, quint32& status)
{
    quint32 code = 0;
    const quint8 result = SDORead(0x6131, 1, code, status);
    if (result != SdoOk)
        return result;
    for (size_t i = 0; i < std::size(kPressureUnits); ++i) {
        // Accepts both the profile form and the same code one byte lower; e.g. 0x00A40000 and
        // 0x0000A400 both give index 5, "atm".
        if (code == kPressureUnits[i].code || code == kPressureUnits[i].code >> 8) {
            unitIndex = quint8(i);
            isPressure = true;
            return result;
        }
    }
    for (size_t i = 0; i < std::size(kForceUnitCodes); ++i) {
        if (code == kForceUnitCodes[i]) {
            unitIndex = quint8(i);
            isPressure = false;
            return result;
        }
    }
    raise("Unknown physical unit!");
}

quint8 tCANopenDMU::ReadDecimalDigits(quint8& digits, quint32& status)
{
    quint32 value = 0;
    // Only the low byte of 0x6132/1 is kept as the digit count.
    const quint8 result = SDORead(0x6132, 1, value, status);
    if (result == SdoOk)
        digits = quint8(value & 0xFF);
    return result;
}

// Reads subindex 1 of the range object chosen by the member pointer, and leaves value untouched on
// failure. Scaled encodings divide by the scale, e.g. a raw integer 16000 with 3 digits gives
// 16.0.
static quint8 readRange(tCANopenDMU& dmu, quint16 DmuFamily::*object, double scale, double& value, quint32& status)
{
    const DmuFamily& family = familyOf(dmu.Type);
    if (family.values == Encoding::None)
        raise("Unknown DMU Type!");
    quint32 data = 0;
    const quint8 result = dmu.SDORead(family.*object, 1, data, status);
    if (result == tCANopenPEAK::SdoOk) {
        value = plainValue(family.values, data);
        if (isScaled(family.values))
            value /= scale;
    }
    return result;
}

quint8 tCANopenDMU::ReadRangeStart(double& value, quint32& status)
{
    return readRange(*this, &DmuFamily::rangeStart, scale(), value, status);
}

quint8 tCANopenDMU::ReadRangeEnd(double& value, quint32& status)
{
    return readRange(*this, &DmuFamily::rangeEnd, scale(), value, status);
}

quint8 tCANopenDMU::ReadRangeStartBar(double& value, quint32& status)
{
    double raw = 0.0;
    const quint8 result = ReadRangeStart(raw, status);
    // ToBar divides by the factor of UnitIndex, so UnitIndex must already hold the transmitter's
    // unit.
    if (result == SdoOk)
        value = ToBar(UnitIndex, raw);
    return result;
}

quint8 tCANopenDMU::ReadRangeEndBar(double& value, quint32& status)
{
    double raw = 0.0;
    const quint8 result = ReadRangeEnd(raw, status);
    if (result == SdoOk)
        value = ToBar(UnitIndex, raw);
    return result;
}

// Only the seven pressure entries have factors; an index at or past seven throws eRange.
static double unitFactor(quint8 unitIndex)
{
    if (unitIndex >= std::size(kPressureUnits))
        throw eRange(QStringLiteral("Unit index %1 out of range!").arg(unitIndex));
    return kPressureUnits[unitIndex].factor;
}

// E.g. 2 bar in psi (index 6) is 2 × 14.50377 = 29.00754.
double tCANopenDMU::FromBar(quint8 unitIndex, double value) { return value * unitFactor(unitIndex); }

// E.g. 29.00754 psi divided by 14.50377 gives 2 bar.
double tCANopenDMU::ToBar(quint8 unitIndex, double value) { return value * 1.0 / unitFactor(unitIndex); }

quint8 tCANopenDMU::DisplayDecimals(quint8 unitIndex)
{
    // The span is taken in the given unit, so the decimal count follows that unit's size; the
    // count is also stored in DisplayDecimalsValue.
    const double span = FromBar(unitIndex, RangeEndBar) - FromBar(unitIndex, RangeStartBar);
    const double x = span * 0.0001;

    int d = 0;
    // The decimals follow the exponent of a ten-thousandth of the span written with two significant
    // digits ("1.6E-4"), so a mantissa that rounds up to 10 moves the exponent.
    const QString text = QString::number(x, 'E', 1);
    // Span 16 gives x = 0.0016 and text "1.6E-03"; the digits "03" lose their leading zero, so d =
    // 3. Span 9.996 rounds to "1.0E-03" and also gives 3. A span of 10000 or more gives an "E+"
    // exponent, and d stays 0.
    const qsizetype e = text.indexOf(QLatin1String("E-"));
    if (e >= 0) {
        QString digits = text.mid(e + 2);
        while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
            digits.remove(0, 1);
        d = digits.left(2).toInt();
    }

    // n counts the integer digits of the span, plus one, and d + n is capped at 20; e.g. with n =
    // 18 and d = 3, d becomes 2.
    const int n = int(QString::number(std::trunc(span), 'f', 0).size()) + 1;
    if (d + n > 20 && d != 0)
        d = n <= 20 ? 20 - n : 0;
    DisplayDecimalsValue = quint8(d);
    return DisplayDecimalsValue;
}

QString tCANopenDMU::RangeTextInUnit()
{
    if (Unread(ReadOfRange))
        return QString();
    // Decimals for the display unit; RangeText computes a separate count for the bar part.
    const int decimals = DisplayDecimals(UnitIndex);
    return QStringLiteral("%1 .. %2 %3")
        .arg(fixedNumber(FromBar(UnitIndex, RangeStartBar), decimals),
             fixedNumber(FromBar(UnitIndex, RangeEndBar), decimals), UnitName);
}

QString tCANopenDMU::RangeText()
{
    if (Unread(ReadOfRange))
        return QString();
    const QString inUnit = RangeTextInUnit();
    // Unit index 1 is bar; after this call DisplayDecimalsValue holds the bar count, not the one
    // used for the unit part.
    const int barDecimals = DisplayDecimals(1);
    return QStringLiteral("%1 (%2 .. %3 bar)")
        .arg(inUnit, fixedNumber(RangeStartBar, barDecimals), fixedNumber(RangeEndBar, barDecimals));
}

// ---------------------------------------------------------------------------
// Measurement and adjustment

quint8 tCANopenDMU::ReadPressureValue(double& value, quint32& status)
{
    const DmuFamily& family = familyOf(Type);
    if (family.values == Encoding::None)
        raise("Unknown DMU Type!");
    quint32 data = 0;
    const quint8 result = SDORead(family.pressureValue, 1, data, status);
    value = plainValue(family.values, data);
    if (isScaled(family.values))
        value /= scale();
    // Values carried as floats are rounded to five decimals, e.g. 3.9999999 to 4.0; integer-scaled
    // values keep their exact quotient.
    if (family.values != Encoding::ScaledInteger)
        value = round5(value);
    return result;
}

quint8 tCANopenDMU::ReadPressureValueBar(double& value, quint32& status)
{
    double raw = 0.0;
    const quint8 result = ReadPressureValue(raw, status);
    // -273.0 marks a failed read in the bar value.
    value = result == SdoOk ? ToBar(UnitIndex, raw) : -273.0;
    return result;
}

// Adjustment values come back in bar: the raw value is converted with UnitIndex and, for scaled
// encodings, divided by the scale; both are plain factors, so their order does not change the
// result.
static quint8 readAdjustment(tCANopenDMU& dmu, quint16 DmuFamily::*object, double scale, double& value,
                             quint32& status)
{
    const DmuFamily& family = familyOf(dmu.Type);
    if (family.adjustment == Encoding::None)
        raise("Unknown DMU Type!");
    quint32 data = 0;
    const quint8 result = dmu.SDORead(family.*object, 1, data, status);
    value = tCANopenDMU::ToBar(dmu.UnitIndex, plainValue(family.adjustment, data));
    if (isScaled(family.adjustment))
        value /= scale;
    return result;
}

quint8 tCANopenDMU::ReadZeroOffset(double& value, quint32& status)
{
    return readAdjustment(*this, &DmuFamily::zeroOffset, scale(), value, status);
}

quint8 tCANopenDMU::ReadInputScaling(int point, double& value, quint32& status)
{
    // Any point other than 2 selects the first scaling point.
    return readAdjustment(*this, point == 2 ? &DmuFamily::inputScaling2 : &DmuFamily::inputScaling1, scale(), value,
                          status);
}

static quint8 writeScaledValue(tCANopenDMU& dmu, quint16 DmuFamily::*object, double scale, double valueBar,
                               quint32& returned, quint32& status)
{
    // The bar value is first converted into the transmitter's unit, the reverse of readAdjustment.
    const double inUnit = tCANopenDMU::FromBar(dmu.UnitIndex, valueBar);
    const DmuFamily& family = familyOf(dmu.Type);
    switch (family.adjustment) {
    case Encoding::ScaledInteger: {
        // Truncated toward zero, e.g. 1.5 bar in bar with 3 digits gives 1500, and -0.0019 gives
        // -1. A value outside qint32, or NaN, throws eRange before any transfer.
        const double scaled = std::trunc(scale * inUnit);
        if (!(scaled >= double(std::numeric_limits<qint32>::min()) && scaled <= double(std::numeric_limits<qint32>::max())))
            throw eRange(QStringLiteral("Value out of range!"));
        returned = quint32(qint32(scaled));
        return dmu.SDOWrite(family.*object, 1, returned, status, 0);
    }
    case Encoding::ScaledFloat:
        // Float encodings are given size 4, which reaches the transmitter only for families with
        // sized downloads.
        returned = floatBits(float(scale * inUnit));
        return dmu.SDOWrite(family.*object, 1, returned, status, 4);
    case Encoding::Float:
        returned = floatBits(float(inUnit));
        return dmu.SDOWrite(family.*object, 1, returned, status, 4);
    case Encoding::None: break;
    }
    // Reached for Encoding::None, a family without adjustment objects.
    raise("unknown DMU Type!");
}

quint8 tCANopenDMU::WriteZeroOffset(double value, quint32& returned, quint32& status)
{
    return writeScaledValue(*this, &DmuFamily::zeroOffset, scale(), value, returned, status);
}

quint8 tCANopenDMU::WriteInputScaling1(double value, quint32& returned, quint32& status)
{
    return writeScaledValue(*this, &DmuFamily::inputScaling1, scale(), value, returned, status);
}

quint8 tCANopenDMU::WriteInputScaling2(double value, quint32& returned, quint32& status)
{
    return writeScaledValue(*this, &DmuFamily::inputScaling2, scale(), value, returned, status);
}

// Writes the zero signature to 0x6125/1 for every type, without consulting the family row.
quint8 tCANopenDMU::AutoZero(quint32& returned, quint32& status)
{
    returned = kSignatureZero;
    return SDOWrite(0x6125, 1, returned, status, 4);
}

quint8 tCANopenDMU::WriteCalibrationAccessCode(quint32& returned, quint32& status)
{
    switch (familyOf(Type).calibrationAccess) {
    case CalibrationAccess::Code:
        returned = Codes.calibration;
        return SDOWrite(kAccessIndex, 0, returned, status, 0);
    // No transfer is made; status and returned are both set to 0, and the result is success.
    case CalibrationAccess::NotNeeded:
        returned = 0;
        status = 0;
        return SdoOk;
    case CalibrationAccess::Unknown: break;
    }
    raise("Unknown DMU Type!");
}

// ---------------------------------------------------------------------------
// Sensor identity

quint8 tCANopenDMU::ReadManufacturingDate(QString& text, quint32& status)
{
    // Only the first entry is checked for presence; every row that has a date sets both entries.
    const Entry* date = familyOf(Type).manufacturingDate;
    if (!date[0].present())
        raise("Unknown DMU Type!");
    // A failed read leaves no date, not the one a caller passed in.
    text.clear();
    quint32 first = 0, second = 0;
    quint8 result = SDORead(date[0].index, date[0].subindex, first, status);
    if (result != SdoOk)
        return result;
    result = SDORead(date[1].index, date[1].subindex, second, status);
    if (result == SdoOk)
        text = twoDigits(first) + QLatin1Char('-') + twoDigits(second);
    return result;
}

quint8 tCANopenDMU::ReadHeadNumber(QString& text, quint32& status)
{
    const DmuFamily& family = familyOf(Type);
    const quint8 first = family.headNumberFirstSubindex;
    quint32 data = 0;
    switch (family.headNumber) {
    case HeadNumberForm::Characters:
        text.clear();
        // Four subindexes starting at headNumberFirstSubindex, 72 to 75 for the NA1 rows, each
        // giving its low 16 bits as one character. The first failure returns at once, and text
        // then holds the characters read so far.
        for (quint8 sub = first; sub < first + 4; ++sub) {
            const quint8 result = SDORead(0x20FE, sub, data, status);
            if (result != SdoOk)
                return result;
            text += QChar(char16_t(data & 0xFFFF));
        }
        return SdoOk;
    case HeadNumberForm::PrefixNumberSuffix: {
        // All six reads are made; a failure among them is not hidden behind a later success.
        quint8 failed = SdoOk;
        auto read = [&](quint8 sub) {
            data = 0;
            const quint8 result = SDORead(0x20FE, sub, data, status);
            if (failed == SdoOk)
                failed = result;
            return data;
        };
        const QChar prefix(char16_t(read(first) & 0xFF));
        quint32 number = 0;
        // The four bytes are little-endian: 0x39, 0x30, 0x00, 0x00 give 0x3039 = 12345, shown as
        // the seven digits "0012345" between the prefix and the suffix.
        for (int i = 0; i < 4; ++i)
            number |= (read(quint8(first + 1 + i)) & 0xFF) << (8 * i);
        const QChar suffix(char16_t(read(quint8(first + 5)) & 0xFF));
        // Text is left empty when any read failed, and the first failure is returned.
        text = failed == SdoOk ? QString(prefix) + QStringLiteral("%1").arg(number, 7, 10, QLatin1Char('0')) + suffix
                               : QString();
        return failed;
    }
    case HeadNumberForm::NotSupported:
        throw eCANopen(QStringLiteral("Not supported by ") + DmuDisplayName(Type) + QLatin1Char('!'));
    case HeadNumberForm::Unknown: break;
    }
    raise("Unknown DMU Type!");
}

// Writes the caller's value to 0x20FD/0 for any type; value comes back holding the transmitter's
// confirmation data.
quint8 tCANopenDMU::ISEReset(quint32& value, quint32& status) { return SDOWrite(0x20FD, 0, value, status, 0); }

// ---------------------------------------------------------------------------
// Status and communication settings

quint8 tCANopenDMU::ReadStatusFlag(quint8& flag, quint32& status)
{
    const DmuFamily& family = familyOf(Type);
    if (family.statusFlag == 0)
        raise("Unknown DMU Type!");
    // Version must already be read; while it compares below "02.00", the older index is used.
    const quint16 index = VersionAtLeast(Version, QStringLiteral("02.00")) ? family.statusFlagFromVersion2 : family.statusFlag;
    quint32 data = 0;
    const quint8 result = SDORead(index, 0, data, status);
    // 2 means unknown. Otherwise 1 is OK and 0 is not, judged by bit 0 for families with
    // statusFlagInBit0 and by a clear bit 7 for the rest; e.g. data 0x80 gives 0 there.
    if (result != SdoOk)
        flag = 2;
    else if (family.statusFlagInBit0)
        flag = (data & 0x01) ? 1 : 0;
    else
        flag = (data & 0x80) ? 0 : 1;
    return result;
}

quint8 tCANopenDMU::writeBehindAccessCode(quint32 accessCode, quint16 index, quint8 subindex, quint32 value,
                                          quint8 size, quint32& status)
{
    // The sequence is: open with the code, write the value, then close with 0. A confirmed write
    // that returns non-zero data counts as a refusal at each step.
    quint32 data = accessCode;
    const quint8 opened = SDOWrite(kAccessIndex, 0, data, status, 4);
    if (opened == SdoAbort || opened == SdoWriteFailed)
        return opened; // the node said no, or never heard the code: nothing is open
    if (opened == SdoOk && data != 0)
        return SdoAbort; // the code was refused: nothing is written, nothing to close

    // From here access may be open (a code that timed out may still have been taken), so the
    // closing write follows whatever happens; the first failure is the one reported.
    quint8 failed = opened;
    quint32 failedData = data, failedStatus = status;
    if (opened == SdoOk) {
        data = value;
        const quint8 written = SDOWrite(index, subindex, data, status, size);
        if (written != SdoOk || data != 0) {
            failed = written != SdoOk ? written : quint8(SdoAbort); // a confirmation with a value is a refusal
            failedData = data;
            failedStatus = status;
        }
    }
    data = 0;
    const quint8 closed = SDOWrite(kAccessIndex, 0, data, status, 4);
    // With nothing failed earlier, the close decides the result, and a non-zero confirmation from
    // it again counts as an abort.
    if (failed == SdoOk)
        return closed != SdoOk ? closed : (data != 0 ? quint8(SdoAbort) : quint8(SdoOk));
    // After a failure, the caller sees that transfer's data and status, not those of the closing
    // write.
    m_lastData = failedData;
    status = failedStatus;
    return failed;
}

quint8 tCANopenDMU::writeCommunicationSetting(CommunicationSetting setting, quint8 value)
{
    const DmuFamily& family = familyOf(Type);
    // Any setting other than Bitrate selects the node ID entry.
    const Entry entry = setting == CommunicationSetting::Bitrate ? family.bitrate : family.nodeId;
    if (!entry.present())
        raise("Unknown DMU Type!");
    // The transfer's status stays local; callers get only the result code, and the value always
    // travels as one byte.
    quint32 status = 0, data = value;
    // Families with configurationBehindCode wrap the write in Codes.configuration access.
    if (family.configurationBehindCode)
        return writeBehindAccessCode(Codes.configuration, entry.index, entry.subindex, value, 1, status);
    return SDOWrite(entry.index, entry.subindex, data, status, 1);
}

quint8 tCANopenDMU::WriteNodeID(quint8 nodeId) { return writeCommunicationSetting(CommunicationSetting::NodeId, nodeId); }

quint8 tCANopenDMU::WriteBitrate(quint8 bitrateIndex) { return writeCommunicationSetting(CommunicationSetting::Bitrate, bitrateIndex); }

// Raises before any transfer when the family rule does not serve the object at the node's Version.
static void requireServed(Served DmuFamily::*rule, const tCANopenDMU& dmu)
{
    if (!serves(familyOf(dmu.Type).*rule, dmu.Version))
        raise("DMU Type not supported!");
}

namespace {

// How a cached setting travels: its object, its size in a download that carries one, its form
// and, for an optional object, the family's rule for it.
struct Setting {
    enum Form : quint8 { Integer, Float, Flag };
    quint16 index;
    quint8 subindex;
    quint8 size; // 0: sent without a size, also to K-6*
    Form form;
    Served DmuFamily::*served = nullptr; // nullptr: every type has it
};

constexpr Setting kFilterType{0x61A0, 1, 1, Setting::Integer, &DmuFamily::filterType};
constexpr Setting kFilterConstant{0x61A1, 1, 0, Setting::Float, &DmuFamily::filterConstant};
constexpr Setting kAutoOperational{0x2330, 0, 1, Setting::Flag, &DmuFamily::autoOperational};
// The PDO settings in 0x1800 have no family rule, so every type is asked for them: subindex 2 as
// one byte, subindex 5 as two bytes.
constexpr Setting kTransmissionType{0x1800, 2, 1, Setting::Integer};
constexpr Setting kEventTimer{0x1800, 5, 2, Setting::Integer};

// Float reads the bits as a float before converting to T. Flag turns any non-zero value into 1.
// Integer truncates the data to T, e.g. 0x1234 read into a quint8 gives 0x34.
template <typename T> T settingValue(const Setting& setting, quint32 data)
{
    switch (setting.form) {
    case Setting::Float: return T(asFloat(data));
    case Setting::Flag: return T(data != 0 ? 1 : 0);
    case Setting::Integer: break;
    }
    return T(data);
}

// A floating-point T always travels as float bits, whatever the form; otherwise a Flag becomes 0
// or 1, and an integer widens unchanged.
template <typename T> quint32 settingData(const Setting& setting, T value)
{
    if constexpr (std::is_floating_point_v<T>)
        return floatBits(value);
    else
        return setting.form == Setting::Flag ? (value ? 1u : 0u) : quint32(value);
}

// A failed read leaves `value` alone.
template <typename T> quint8 readSetting(tCANopenDMU& dmu, const Setting& setting, T& value, quint32& status)
{
    // Optional objects check the family rule first, which raises before any transfer.
    if (setting.served)
        requireServed(setting.served, dmu);
    quint32 data = 0;
    const quint8 result = dmu.SDORead(setting.index, setting.subindex, data, status);
    if (result == tCANopenPEAK::SdoOk)
        value = settingValue<T>(setting, data);
    return result;
}

// The cached field follows only a write the transmitter confirmed without a value.
template <typename T>
quint8 writeSetting(tCANopenDMU& dmu, const Setting& setting, T value, T& cached, quint32& returned, quint32& status)
{
    if (setting.served)
        requireServed(setting.served, dmu);
    returned = settingData(setting, value);
    const quint8 result = dmu.SDOWrite(setting.index, setting.subindex, returned, status, setting.size);
    // returned now holds the transmitter's confirmation data; if it is non-zero, the cached field
    // keeps its old value.
    if (result == tCANopenPEAK::SdoOk && returned == 0)
        cached = value;
    return result;
}

} // namespace

quint8 tCANopenDMU::ReadFilterType(quint8& value, quint32& status) { return readSetting(*this, kFilterType, value, status); }

quint8 tCANopenDMU::WriteFilterType(quint8 value, quint32& returned, quint32& status)
{
    return writeSetting(*this, kFilterType, value, FilterType, returned, status);
}

quint8 tCANopenDMU::ReadFilterConstant(float& value, quint32& status)
{
    return readSetting(*this, kFilterConstant, value, status);
}

quint8 tCANopenDMU::WriteFilterConstant(float value, quint32& returned, quint32& status)
{
    return writeSetting(*this, kFilterConstant, value, FilterConstant, returned, status);
}

quint8 tCANopenDMU::ReadAutoOperational(quint8& flag, quint32& status)
{
    return readSetting(*this, kAutoOperational, flag, status);
}

quint8 tCANopenDMU::WriteAutoOperational(bool flag, quint32& returned, quint32& status)
{
    // The flag travels and is cached as 0 or 1.
    return writeSetting(*this, kAutoOperational, quint8(flag ? 1 : 0), AutoOperational, returned, status);
}

quint8 tCANopenDMU::ReadTransmissionType(quint8& value, quint32& status)
{
    return readSetting(*this, kTransmissionType, value, status);
}

quint8 tCANopenDMU::WriteTransmissionType(quint8 value, quint32& returned, quint32& status)
{
    return writeSetting(*this, kTransmissionType, value, TransmissionType, returned, status);
}

quint8 tCANopenDMU::ReadEventTimer(quint16& value, quint32& status) { return readSetting(*this, kEventTimer, value, status); }

quint8 tCANopenDMU::WriteEventTimer(quint16 value, quint32& returned, quint32& status)
{
    return writeSetting(*this, kEventTimer, value, EventTimer, returned, status);
}

// Writing the parameter set to non-volatile memory takes the transmitter longer than an ordinary answer.
constexpr quint16 kParameterSetTimeout = 1500;

quint8 tCANopenDMU::StoreParameters(quint32& returned, quint32& status)
{
    // The raised timeout covers only this write and is restored when the function returns, even if
    // it throws.
    TimeoutRaise raise(SDOTimeout, kParameterSetTimeout);
    // returned carries the save signature to 0x1010/1 and comes back with the transmitter's
    // confirmation data.
    returned = kSignatureSave;
    return SDOWrite(0x1010, 1, returned, status, 4);
}

quint8 tCANopenDMU::RestoreDefaultParameters(quint32& returned, quint32& status)
{
    TimeoutRaise raise(SDOTimeout, kParameterSetTimeout);
    // The load signature goes to 0x1011/1 under the same raised timeout.
    returned = kSignatureLoad;
    return SDOWrite(0x1011, 1, returned, status, 4);
}

// ---------------------------------------------------------------------------
// Memory windows

// The area's object and subindex for the address; no object: the type has no such area.
static Entry memoryEntry(DmuType type, quint8 area, quint8 address)
{
    const DmuFamily& family = familyOf(type);
    // Non-transmitters throw. A transmitter without the area gets an empty entry, which the
    // callers report as NoSuchMemoryArea.
    if (!family.transmitter)
        throw eCANopen(QStringLiteral("Not supported by ") + DmuDisplayName(type) + QLatin1Char('!'));
    // Areas past the four slots, or left empty in the row, have index 0.
    if (area >= std::size(family.memory) || family.memory[area].index == 0)
        return {};
    const MemoryArea& window = family.memory[area];
    // The sum is computed in int, so address 255 with offset 1 throws instead of wrapping to
    // subindex 0.
    if (address + window.addressOffset > 255)
        throw eRange(QStringLiteral("Address %1 out of range!").arg(address));
    return {window.index, quint8(address + window.addressOffset)};
}

// byte changes only on success; a missing area returns NoSuchMemoryArea without any transfer.
quint8 tCANopenDMU::ReadMemoryByte(quint8 area, quint8 address, quint32& status, quint8& byte)
{
    const Entry entry = memoryEntry(Type, area, address);
    if (!entry.present())
        return NoSuchMemoryArea;
    quint32 data = 0;
    const quint8 result = SDORead(entry.index, entry.subindex, data, status);
    if (result == SdoOk)
        byte = quint8(data);
    return result;
}

quint8 tCANopenDMU::WriteMemoryByte(quint8 area, quint8 address, quint32& status, quint8 byte)
{
    const Entry entry = memoryEntry(Type, area, address);
    if (!entry.present())
        return NoSuchMemoryArea;
    // Families with memoryBehindCode wrap the one-byte write in Codes.memory access; the others
    // write it directly, without a size.
    if (familyOf(Type).memoryBehindCode)
        return writeBehindAccessCode(Codes.memory, entry.index, entry.subindex, byte, 1, status);
    quint32 data = byte;
    return SDOWrite(entry.index, entry.subindex, data, status, 0);
}
