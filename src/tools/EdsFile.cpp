/*
 * Turns the entries of an object dictionary scan into the text of a CANopen electronic data sheet
 * (EDS), an INI-style file with CR LF line ends. EdsFromScan groups the read entries by index and
 * subindex and writes the FileInfo, DeviceInfo, DummyUsage and Comments sections. It then spreads
 * the objects over three lists by index range through writeList and writeObject. Names come from
 * the knownObjects table and data types from knownType or the size of each answer; a DefaultValue
 * is written only where the value read would read back unchanged. EdsRefusal tells why a scan
 * should give no EDS, and EdsDefaultFileName names the file.
 */
#include "tools/EdsFile.h"

#include "common/Bitrates.h"
#include "transmitter/CANopenDMU.h"

#include <QStringList>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

namespace {

// The values are the EDS ObjectType numbers; writeObject writes Array and Record as 0x8 and 0x9.
enum ObjectCode : quint8 { Var = 0x7, Array = 0x8, Record = 0x9 };

// Written as DataType=0x and four hex digits, for example 0x0007 for Unsigned32.
enum DataType : quint16 {
    Unsigned8 = 0x0005,
    Unsigned16 = 0x0006,
    Unsigned32 = 0x0007,
    VisibleString = 0x0009,
    OctetString = 0x000A,
    Unsigned24 = 0x0016,
};

// The objects whose names the file gives: CiA 301's communication objects and the analogue
// inputs of the measuring-device profile. A numbered object (a PDO's parameters, say) covers
// first..last and counts from 1 there ("%1"); `subs` name subindex 1 on, `eachSub` the ones
// after them ("%1" is the subindex).
struct KnownObject {
    // first and last bound the indices the entry covers, and a single object has both equal. No
    // two entries' ranges overlap.
    quint16 first;
    quint16 last;
    const char* name;
    ObjectCode code;
    // Name of subindex 0; null for the variables.
    const char* subZero;
    // Names of subindices 1, 2 and so on, in order. Subindices past them fall to eachSub or to the
    // fallbacks in subName.
    QStringList subs;
    const char* eachSub;
};

// The subindex 0 name of most arrays and records; the PDO mapping records use kMapped instead.
const char* const kHighest = "Highest sub-index supported";
const char* const kMapped = "Number of mapped application objects in PDO";

const std::vector<KnownObject>& knownObjects()
{
    // Built once, on the first call, and kept from then on.
    static const std::vector<KnownObject> objects = [] {
        std::vector<KnownObject> t = {
            {0x1000, 0x1000, "Device type", Var, nullptr, {}, nullptr},
            {0x1001, 0x1001, "Error register", Var, nullptr, {}, nullptr},
            {0x1002, 0x1002, "Manufacturer status register", Var, nullptr, {}, nullptr},
            {0x1003, 0x1003, "Pre-defined error field", Array, "Number of errors", {}, "Standard error field %1"},
            {0x1005, 0x1005, "COB-ID SYNC message", Var, nullptr, {}, nullptr},
            {0x1006, 0x1006, "Communication cycle period", Var, nullptr, {}, nullptr},
            {0x1007, 0x1007, "Synchronous window length", Var, nullptr, {}, nullptr},
            {0x1008, 0x1008, "Manufacturer device name", Var, nullptr, {}, nullptr},
            {0x1009, 0x1009, "Manufacturer hardware version", Var, nullptr, {}, nullptr},
            {0x100A, 0x100A, "Manufacturer software version", Var, nullptr, {}, nullptr},
            {0x100C, 0x100C, "Guard time", Var, nullptr, {}, nullptr},
            {0x100D, 0x100D, "Life time factor", Var, nullptr, {}, nullptr},
            {0x1010,
             0x1010,
             "Store parameters",
             Array,
             kHighest,
             {"Save all parameters", "Save communication parameters", "Save application parameters"},
             nullptr},
            {0x1011,
             0x1011,
             "Restore default parameters",
             Array,
             kHighest,
             {"Restore all default parameters", "Restore communication default parameters",
              "Restore application default parameters"},
             nullptr},
            {0x1012, 0x1012, "COB-ID time stamp object", Var, nullptr, {}, nullptr},
            {0x1013, 0x1013, "High resolution time stamp", Var, nullptr, {}, nullptr},
            {0x1014, 0x1014, "COB-ID EMCY", Var, nullptr, {}, nullptr},
            {0x1015, 0x1015, "Inhibit time EMCY", Var, nullptr, {}, nullptr},
            {0x1016, 0x1016, "Consumer heartbeat time", Array, kHighest, {}, "Consumer heartbeat time %1"},
            {0x1017, 0x1017, "Producer heartbeat time", Var, nullptr, {}, nullptr},
            {0x1018,
             0x1018,
             "Identity object",
             Record,
             kHighest,
             {"Vendor-ID", "Product code", "Revision number", "Serial number"},
             nullptr},
            {0x1019, 0x1019, "Synchronous counter overflow value", Var, nullptr, {}, nullptr},
            {0x1020,
             0x1020,
             "Verify configuration",
             Array,
             kHighest,
             {"Configuration date", "Configuration time"},
             nullptr},
            {0x1028, 0x1028, "Emergency consumer object", Array, kHighest, {}, "Emergency consumer %1"},
            {0x1029, 0x1029, "Error behavior object", Array, kHighest, {"Communication error"}, nullptr},
            {0x1200,
             0x127F,
             "SDO server parameter %1",
             Record,
             kHighest,
             {"COB-ID client to server (rx)", "COB-ID server to client (tx)", "Node-ID of the SDO client"},
             nullptr},
            {0x1280,
             0x12FF,
             "SDO client parameter %1",
             Record,
             kHighest,
             {"COB-ID client to server (tx)", "COB-ID server to client (rx)", "Node-ID of the SDO server"},
             nullptr},
            {0x1400,
             0x15FF,
             "RPDO communication parameter %1",
             Record,
             kHighest,
             {"COB-ID used by RPDO", "Transmission type", "Inhibit time", "Compatibility entry", "Event-timer",
              "SYNC start value"},
             nullptr},
            {0x1600, 0x17FF, "RPDO mapping parameter %1", Record, kMapped, {}, "Application object %1"},
            {0x1800,
             0x19FF,
             "TPDO communication parameter %1",
             Record,
             kHighest,
             {"COB-ID used by TPDO", "Transmission type", "Inhibit time", "Reserved", "Event timer",
              "SYNC start value"},
             nullptr},
            {0x1A00, 0x1BFF, "TPDO mapping parameter %1", Record, kMapped, {}, "Application object %1"},
        };
        // The analogue input function block: one subindex per input.
        const std::pair<quint16, const char*> inputs[] = {
            {0x6100, "AI Input FV"},
            {0x6110, "AI Sensor Type"},
            {0x6112, "AI Operating Mode"},
            {0x6114, "AI ADC Sample Rate"},
            {0x6120, "AI Input Scaling 1 FV"},
            {0x6121, "AI Input Scaling 1 PV"},
            {0x6122, "AI Input Scaling 2 FV"},
            {0x6123, "AI Input Scaling 2 PV"},
            {0x6124, "AI Input Offset"},
            {0x6125, "AI Autozero"},
            {0x6126, "AI Scaling Factor"},
            {0x6127, "AI Scaling Offset"},
            {0x6130, "AI Input PV"},
            {0x6131, "AI Physical Unit PV"},
            {0x6132, "AI Decimal Digits PV"},
            {0x6133, "AI Interrupt Delta Input PV"},
            {0x6134, "AI Interrupt Lower Limit Input PV"},
            {0x6135, "AI Interrupt Upper Limit Input PV"},
            {0x6148, "AI Span Start"},
            {0x6149, "AI Span End"},
            {0x6150, "AI Status"},
            {0x61A0, "AI Filter Type"},
            {0x61A1, "AI Filter Constant"},
        };
        // Each input object covers one index and has no subindex names, so subName numbers its
        // inputs: 0x6130 sub 2 is named AI Input PV 2.
        for (const auto& [index, name] : inputs)
            t.push_back({index, index, name, Array, kHighest, {}, nullptr});
        return t;
    }();
    return objects;
}

const KnownObject* knownObject(quint16 index)
{
    // Linear search through the table; the result is null for an index that no entry covers.
    for (const KnownObject& o : knownObjects())
        if (index >= o.first && index <= o.last)
            return &o;
    return nullptr;
}

QString hex(quint32 value, int width)
{
    // Upper-case hex padded with zeros to width: hex(0x1A, 4) is 001A.
    return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0')).toUpper();
}

QString objectName(quint16 index)
{
    const KnownObject* known = knownObject(index);
    if (!known)
        return QStringLiteral("Object ") + hex(index, 4);
    const QString name = QLatin1String(known->name);
    // A numbered object counts from 1 at its first index, so 0x1801 is TPDO communication
    // parameter 2. An unknown index is named Object and four hex digits, such as Object 2001.
    return name.contains(QLatin1String("%1")) ? name.arg(index - known->first + 1) : name;
}

QString subName(quint16 index, quint8 sub)
{
    const KnownObject* known = knownObject(index);
    // Names are chosen in this order: subZero for sub 0, then the listed subs, then eachSub, then
    // a profile array's numbered name, then the Object 1018 sub 05 form. So 0x1003 sub 2 is
    // Standard error field 2, while 0x1018 sub 5, past its four names and with no eachSub, falls
    // to the last form.
    if (known && sub == 0 && known->subZero)
        return QLatin1String(known->subZero);
    if (known && sub >= 1 && sub <= known->subs.size())
        return known->subs.at(sub - 1);
    if (known && sub >= 1 && known->eachSub)
        return QString::fromLatin1(known->eachSub).arg(sub);
    // A profile array names its inputs by number.
    if (known && sub >= 1 && index >= 0x6000 && known->code == Array)
        return QStringLiteral("%1 %2").arg(QLatin1String(known->name)).arg(sub);
    return QStringLiteral("Object %1 sub %2").arg(hex(index, 4), hex(sub, 2));
}

// The CiA 301 data type of a communication object's entry, 0 where the object is not one of
// them: what the device is known to hold, whatever its answer looked like.
quint16 knownType(quint16 index, quint8 sub)
{
    const KnownObject* known = knownObject(index);
    // An index the table does not cover, such as a manufacturer object, gives 0 and leaves the
    // type to the answer's size.
    if (!known)
        return 0;
    if (known->code != Var && sub == 0)
        return Unsigned8; // the highest subindex
    // SDO parameter records: subindex 3, the node ID, is one byte, and the COB-IDs are four.
    if (index >= 0x1200 && index <= 0x12FF)
        return sub == 3 ? Unsigned8 : Unsigned32;
    if ((index >= 0x1400 && index <= 0x15FF) || (index >= 0x1800 && index <= 0x19FF)) {
        // Indexed by subindex 1 to 6 of a PDO communication record: 0x1800 sub 2 (transmission
        // type) is Unsigned8 and sub 5 (event timer) Unsigned16. A subindex past 6 gives 0 and
        // falls back to the answer's size.
        static const quint16 pdo[] = {Unsigned32, Unsigned8, Unsigned16, Unsigned8, Unsigned16, Unsigned8};
        return sub >= 1 && sub <= 6 ? pdo[sub - 1] : 0;
    }
    if (index >= 0x6000)
        return 0; // the profile's entries: as the transmitter answers them
    // The remaining communication objects by index. Anything not listed is Unsigned32, including
    // the subindices of the mapping records and of 0x1003 or 0x1016.
    switch (index) {
    case 0x1001:
    case 0x100D:
    case 0x1019:
    case 0x1029: return Unsigned8;
    case 0x1008:
    case 0x1009:
    case 0x100A: return VisibleString;
    case 0x100C:
    case 0x1015:
    case 0x1017: return Unsigned16;
    default: return Unsigned32;
    }
}

// The bytes an answer carried: its announced size, four when it did not say.
int byteCount(const OdScanEntry& e)
{
    // A size of 0 or above 4, as with a segmented answer, counts as four bytes.
    return e.size >= 1 && e.size <= 4 ? int(e.size) : 4;
}

// The characters of a value, up to its first NUL: the segments of a long one, else the bytes
// of the answer.
QByteArray charactersOf(const OdScanEntry& e)
{
    QByteArray bytes = e.bytes;
    // An expedited answer's value holds its bytes lowest first: size 3 and value 0x00434241 give
    // the bytes 41 42 43. Cutting at the first NUL turns a four-byte 0x00004241 into two
    // characters.
    if (!e.segmented())
        for (int i = 0; i < byteCount(e); ++i)
            bytes += char((e.value >> (8 * i)) & 0xFF);
    const qsizetype end = bytes.indexOf('\0');
    return end < 0 ? bytes : bytes.left(end);
}

bool printable(const QByteArray& text)
{
    // Accepts only space to tilde; an empty text counts as printable.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// Text only where the object is known to hold text or the value is longer than four bytes:
// four printable bytes are as likely a serial number or a float.
quint16 dataType(const OdScanEntry& e)
{
    // A segmented answer is always text or an octet string, whatever the table says. An expedited
    // one takes the known type first, so 0x1017 answered in four bytes stays Unsigned16.
    if (e.segmented())
        return printable(charactersOf(e)) ? VisibleString : OctetString;
    if (const quint16 type = knownType(e.index, e.subindex))
        return type;
    // Otherwise the answer's size decides, and three bytes give Unsigned24.
    switch (byteCount(e)) {
    case 1: return Unsigned8;
    case 2: return Unsigned16;
    case 3: return Unsigned24;
    default: return Unsigned32;
    }
}

int typeBytes(quint16 type)
{
    // The text types fall to 4 here, but defaultValue returns before it uses them.
    switch (type) {
    case Unsigned8: return 1;
    case Unsigned16: return 2;
    case Unsigned24: return 3;
    default: return 4;
    }
}

// A text an INI reader hands back exactly: printable ASCII without the characters readers take
// for a comment (";", "#"), a quote, a formula ("$NODEID") or an escape, and without blanks at
// its ends, which readers trim.
bool readsBackExactly(const QByteArray& text)
{
    // An empty text is refused too, so an empty device name gets no DefaultValue. For example A;B
    // and " PT" are refused, while PT-10 is kept.
    if (text.isEmpty() || !printable(text) || text.front() == ' ' || text.back() == ' ')
        return false;
    return !std::any_of(text.begin(), text.end(), [](char c) { return QByteArray(";#\"'$\\").contains(c); });
}

// The value read as a DefaultValue, none where a reader could not read it back exactly (an
// octet string, a text with characters such as ";").
std::optional<QString> defaultValue(const OdScanEntry& e)
{
    const quint16 type = dataType(e);
    if (type == VisibleString) {
        const QByteArray text = charactersOf(e);
        return readsBackExactly(text) ? std::optional<QString>(QString::fromLatin1(text)) : std::nullopt;
    }
    // An octet string never gets a DefaultValue.
    if (type == OctetString)
        return std::nullopt;
    const int bytes = typeBytes(type);
    // Four bytes take the whole mask because shifting 1u by 32 is undefined. A two-byte type masks
    // with 0xFFFF and pads to four digits: 0x12345678 read as Unsigned16 gives 0x5678, and 0x1001
    // answered as 0x00000004 gives 0x04.
    const quint32 mask = bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
    return QStringLiteral("0x") + hex(e.value & mask, 2 * bytes);
}

// Collects the file's text. Every line ends in CR LF, and each section after the first has a blank
// line before it.
class Writer {
public:
    void section(const QString& name)
    {
        if (!m_text.isEmpty())
            m_text += QStringLiteral("\r\n");
        m_text += QLatin1Char('[') + name + QStringLiteral("]\r\n");
    }
    void key(const QString& name, const QString& value)
    {
        m_text += name + QLatin1Char('=') + value + QStringLiteral("\r\n");
    }
    // Numbers are written in decimal.
    void key(const QString& name, qint64 value) { key(name, QString::number(value)); }

    // One subindex, or an object without subindices.
    void entry(const QString& section, const QString& name, const OdScanEntry& e)
    {
        // Every entry section says ObjectType 0x7 and PDOMapping 0; DefaultValue is left out where
        // defaultValue gives none.
        this->section(section);
        key(QStringLiteral("ParameterName"), name);
        key(QStringLiteral("ObjectType"), QStringLiteral("0x7"));
        key(QStringLiteral("DataType"), QStringLiteral("0x") + hex(dataType(e), 4));
        // A scan only reads.
        key(QStringLiteral("AccessType"), QStringLiteral("ro"));
        if (const std::optional<QString> value = defaultValue(e))
            key(QStringLiteral("DefaultValue"), *value);
        key(QStringLiteral("PDOMapping"), 0);
    }

    QByteArray bytes() const { return m_text.toUtf8(); }

private:
    QString m_text;
};

// The entries read, by index (scan order is ascending), and by subindex within it.
using Objects = std::map<quint16, std::map<quint8, OdScanEntry>>;

void writeObject(Writer& w, quint16 index, const std::map<quint8, OdScanEntry>& subs)
{
    // Sections are named by four hex digits. Subindex sections add sub and the subindex in
    // upper-case hex, unpadded: 1018sub3, or 1018subA for sub 10.
    const QString section = hex(index, 4);
    // A variable stays one when the node also answers reads of subindices of it: a known
    // variable, or a subindex 0 that is no count of subindices (those are one byte).
    const KnownObject* variable = knownObject(index);
    // The first entry is subindex 0, as EdsFromScan only starts an object with it.
    const OdScanEntry& zero = subs.begin()->second;
    // For example, a device name answered segmented at subindex 0 stays a variable even where the
    // node also answered subindex 1; a variable's other subindices are left out of the file.
    const bool isVariable = (variable && variable->code == Var) || zero.segmented() || zero.size > 1;
    // An object with only subindex 0 read is written as a variable as well.
    if (subs.size() == 1 || (subs.begin()->first == 0 && isVariable)) {
        w.entry(section, objectName(index), zero);
        return;
    }
    // An array holds one type from subindex 1 on; anything else is a record.
    const KnownObject* known = knownObject(index);
    bool oneType = true;
    // Each subindex from 1 on is compared with subindex 1's type.
    for (auto it = std::next(subs.begin()); it != subs.end(); ++it)
        oneType &= dataType(it->second) == dataType(std::next(subs.begin())->second);
    // A known record stays a record even where every type matches, so 0x1018 with four Unsigned32
    // entries is a record. An unknown 0x2000 whose subindices are all Unsigned8 becomes an array.
    const ObjectCode code = oneType && !(known && known->code == Record) ? Array : Record;
    w.section(section);
    w.key(QStringLiteral("ParameterName"), objectName(index));
    w.key(QStringLiteral("ObjectType"), QStringLiteral("0x%1").arg(int(code)));
    // Counts the subindices read, subindex 0 included, rather than the value subindex 0 holds.
    w.key(QStringLiteral("SubNumber"), qint64(subs.size()));
    for (const auto& [sub, e] : subs)
        w.entry(section + QStringLiteral("sub") + QString::number(sub, 16).toUpper(), subName(index, sub), e);
}

void writeList(Writer& w, const QString& name, const Objects& objects, const std::function<bool(quint16)>& belongs)
{
    // Indices come out of the map in ascending order, so the list and the sections follow index
    // order.
    std::vector<quint16> listed;
    for (const auto& [index, subs] : objects)
        if (belongs(index))
            listed.push_back(index);
    // The section is written even when nothing belongs, and then says SupportedObjects=0.
    w.section(name);
    w.key(QStringLiteral("SupportedObjects"), qint64(listed.size()));
    // List keys are numbered in decimal from 1 and the values are the indices, as in 1=0x1000.
    for (size_t i = 0; i < listed.size(); ++i)
        w.key(QString::number(i + 1), QStringLiteral("0x") + hex(listed[i], 4));
    for (const quint16 index : listed)
        writeObject(w, index, objects.at(index));
}

} // namespace

QByteArray EdsFromScan(const std::vector<OdScanEntry>& entries, const EdsFileInfo& info)
{
    Objects objects;
    // Keeps only entries that were read. A nonzero subindex is kept only when its object's
    // subindex 0 came before it, so each object starts with subindex 0. A later entry for the same
    // subindex replaces an earlier one.
    for (const OdScanEntry& e : entries)
        if (e.read() && (e.subindex == 0 || objects.count(e.index)))
            objects[e.index][e.subindex] = e;
    // Points into objects, which is not changed after this, so the pointer stays valid to the end.
    auto found = [&](quint16 index, quint8 sub) -> const OdScanEntry* {
        const auto object = objects.find(index);
        if (object == objects.end())
            return nullptr;
        const auto it = object->second.find(sub);
        return it == object->second.end() ? nullptr : &it->second;
    };
    // Counts indices, not entries: TPDO communication records 0x1800 to 0x1803 read give
    // NrOfTXPDO=4.
    auto countIn = [&](quint16 first, quint16 last) {
        return qint64(std::count_if(objects.begin(), objects.end(),
                                    [&](const auto& o) { return o.first >= first && o.first <= last; }));
    };

    Writer w;
    w.section(QStringLiteral("FileInfo"));
    w.key(QStringLiteral("FileName"), info.fileName);
    w.key(QStringLiteral("FileVersion"), 1);
    w.key(QStringLiteral("FileRevision"), 0);
    w.key(QStringLiteral("EDSVersion"), QStringLiteral("4.0"));
    w.key(QStringLiteral("Description"), QStringLiteral("Object dictionary scan of node %1").arg(info.nodeId));
    // The C locale keeps AM/PM and the digits independent of the user's locale. The time is on a
    // 12-hour clock with AM or PM, and the date is month-day-year.
    const QLocale c = QLocale::c();
    w.key(QStringLiteral("CreationTime"), c.toString(info.created.time(), QStringLiteral("hh:mmAP")));
    w.key(QStringLiteral("CreationDate"), c.toString(info.created.date(), QStringLiteral("MM-dd-yyyy")));
    w.key(QStringLiteral("CreatedBy"), info.createdBy);

    w.section(QStringLiteral("DeviceInfo"));
    const OdScanEntry* vendor = found(0x1018, 1);
    // VendorName is written only when ManufacturerText gives something other than Unknown.
    // VendorNumber is written, as eight hex digits, whenever 0x1018 subindex 1 was read.
    if (vendor && ManufacturerText(ManufacturerOfVendor(vendor->value)) != QLatin1String("Unknown"))
        w.key(QStringLiteral("VendorName"), ManufacturerText(ManufacturerOfVendor(vendor->value)));
    if (vendor)
        w.key(QStringLiteral("VendorNumber"), QStringLiteral("0x") + hex(vendor->value, 8));
    // ProductName is written only from a 0x1008 text that reads back exactly.
    if (const OdScanEntry* name = found(0x1008, 0); name && dataType(*name) == VisibleString)
        if (const std::optional<QString> text = defaultValue(*name))
            w.key(QStringLiteral("ProductName"), *text);
    if (const OdScanEntry* product = found(0x1018, 2))
        w.key(QStringLiteral("ProductNumber"), QStringLiteral("0x") + hex(product->value, 8));
    if (const OdScanEntry* revision = found(0x1018, 3))
        w.key(QStringLiteral("RevisionNumber"), QStringLiteral("0x") + hex(revision->value, 8));
    // OrderCode is always written, and always empty.
    w.key(QStringLiteral("OrderCode"), QString());
    // The bitrates a transmitter of the program's kinds takes in its bitrate object (the bus's
    // bitrate index); the format has no key for its 100 kbit/s.
    const bool transmitter = vendor && ManufacturerOfVendor(vendor->value) != 0;
    for (const int rate : {10, 20, 50, 125, 250, 500, 800, 1000}) {
        // A rate is 1 only where kbitrate has an index for it.
        const bool supported = transmitter && kbitrate::indexForBitsPerSecond(quint64(rate) * 1000) >= 0;
        w.key(QStringLiteral("BaudRate_%1").arg(rate), supported ? 1 : 0);
    }
    w.key(QStringLiteral("SimpleBootUpMaster"), 0);
    w.key(QStringLiteral("SimpleBootUpSlave"), 1);
    // A scan reads the mappings but cannot tell whether they can be changed: none counted.
    w.key(QStringLiteral("Granularity"), 0);
    w.key(QStringLiteral("DynamicChannelsSupported"), 0);
    w.key(QStringLiteral("GroupMessaging"), 0);
    w.key(QStringLiteral("NrOfRXPDO"), countIn(0x1400, 0x15FF));
    w.key(QStringLiteral("NrOfTXPDO"), countIn(0x1800, 0x19FF));
    // The transmitters answer the layer setting services; of another device the scan cannot tell.
    w.key(QStringLiteral("LSS_Supported"), transmitter ? 1 : 0);

    w.section(QStringLiteral("DummyUsage"));
    // Writes the keys Dummy0001 to Dummy0007, each 0.
    for (int type = 1; type <= 7; ++type)
        w.key(QStringLiteral("Dummy%1").arg(type, 4, 10, QLatin1Char('0')), 0);

    w.section(QStringLiteral("Comments"));
    w.key(QStringLiteral("Lines"), 2);
    // The creation time appears here in ISO 8601, beside FileInfo's own formats.
    w.key(QStringLiteral("Line1"),
          QStringLiteral("Written from an object dictionary scan of node %1 on %2.")
              .arg(info.nodeId)
              .arg(info.created.toString(Qt::ISODate)));
    w.key(QStringLiteral("Line2"),
          QStringLiteral("Default values are the values read; a scan only reads, so every entry is ro."));

    // The three objects every device has go to MandatoryObjects. The rest of 0x1000 to 0x1FFF, and
    // 0x6000 on, go to OptionalObjects, and 0x2000 to 0x5FFF to ManufacturerObjects. Indices below
    // 0x1000 fall in no list and are left out.
    auto mandatory = [](quint16 i) { return i == 0x1000 || i == 0x1001 || i == 0x1018; };
    writeList(w, QStringLiteral("MandatoryObjects"), objects, mandatory);
    writeList(w, QStringLiteral("OptionalObjects"), objects,
              [&](quint16 i) { return !mandatory(i) && ((i >= 0x1000 && i <= 0x1FFF) || i >= 0x6000); });
    writeList(w, QStringLiteral("ManufacturerObjects"), objects, [](quint16 i) { return i >= 0x2000 && i <= 0x5FFF; });
    return w.bytes();
}

QString EdsRefusal(const std::vector<OdScanEntry>& entries, bool complete)
{
    // An unfinished scan is refused before anything else is checked.
    if (!complete)
        return QStringLiteral("the scan did not run to its end");
    // Looks through every entry handed in, not only those EdsFromScan would keep, but counts only
    // entries that were read.
    auto wasRead = [&](quint16 index, quint8 sub) {
        return std::any_of(entries.begin(), entries.end(),
                           [&](const OdScanEntry& e) { return e.index == index && e.subindex == sub && e.read(); });
    };
    QStringList missing;
    // The entries the mandatory list and the vendor number rest on. Each missing one is named by
    // its index, sub and subindex, and the names are joined by commas.
    for (const auto& [index, sub] : {std::pair<quint16, quint8>{0x1000, 0}, {0x1001, 0}, {0x1018, 0}, {0x1018, 1}})
        if (!wasRead(index, sub))
            missing << QStringLiteral("%1sub%2").arg(hex(index, 4)).arg(sub);
    if (!missing.isEmpty())
        return QStringLiteral("the scan did not read the objects every CANopen device has (%1)").arg(missing.join(QStringLiteral(", ")));
    // A null string when every check passes.
    return {};
}

QString EdsDefaultFileName(const QDate& date)
{
    // Takes the scan file's default name for the same date and puts .eds in place of its last four
    // characters.
    QString name = OdScanDefaultFileName(date);
    name.chop(4); // ".txt"
    return name + QStringLiteral(".eds");
}
