// The electronic data sheet written from scan entries. Another CANopen stack's loader reads
// such files in tests/cli/eds (CTest CliEdsLoadedByCanopenStack); here the rules of the writer.
#include "tools/EdsFile.h"

#include <QMap>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

using Sections = QMap<QString, QMap<QString, QString>>;

// A minimal reader for the written file. It splits on CRLF; a line starting with '[' opens a
// section named by the text between the brackets, and key=value lines go into the current section.
// Lines without '=', or starting with it, are skipped. If order is given, it records section names
// as they appear.
Sections parse(const QByteArray& eds, QStringList* order = nullptr)
{
    Sections sections;
    QString current;
    for (const QString& line : QString::fromUtf8(eds).split(QStringLiteral("\r\n"))) {
        if (line.startsWith('[')) {
            // Assumes the line ends in ']': the first and last characters are dropped.
            current = line.mid(1, line.size() - 2);
            if (order)
                *order << current;
        } else if (const qsizetype eq = line.indexOf('='); eq > 0) {
            // Splitting at the first '=' keeps any later '=' inside the value.
            sections[current][line.left(eq)] = line.mid(eq + 1);
        }
    }
    return sections;
}

// An answered read: error 0, with the value and byte size, and no text or bytes.
OdScanEntry read(quint16 index, quint8 sub, quint32 value, quint32 size)
{
    return {index, sub, 0, value, size, {}, {}};
}
// A read whose data came as bytes: its size is the byte count and its value 0.
OdScanEntry segmented(quint16 index, quint8 sub, const QByteArray& bytes)
{
    return {index, sub, 0, 0, quint32(bytes.size()), {}, bytes};
}
// A failed read: error 1, with the abort code in the value slot and its text; such entries must
// leave no section behind.
OdScanEntry aborted(quint16 index, quint8 sub)
{
    return {index, sub, 1, 0x06020000, 0, QStringLiteral("SDO-Abort: OBJECT_DOES_NOT_EXIST"), {}};
}

const EdsFileInfo kInfo{QStringLiteral("node3.eds"), QDateTime(QDate(2026, 12, 14), QTime(14, 5, 7)),
                        QStringLiteral("Kestrel CANopen 1.2.3.0"), 3};

// A scan as the node answered it, in scan order.
const std::vector<OdScanEntry> kScan{
    read(0x1000, 0, 0x00020194, 4),
    read(0x1001, 0, 0, 1),
    read(0x1008, 0, 0x41412D4E, 4), // "N-AA": text
    read(0x1017, 0, 500, 2),
    read(0x1018, 0, 4, 1),
    read(0x1018, 1, 0x47, 4),
    read(0x1018, 2, 1002, 4),
    aborted(0x1018, 3),
    read(0x1018, 4, 1200003, 4),
    aborted(0x1019, 0),
    read(0x1801, 0, 2, 1),
    read(0x1801, 1, 0x40000282, 4),
    read(0x1801, 2, 0xFE, 1),
    read(0x2001, 0, 2, 1), // one type from subindex 1 on: an array
    read(0x2001, 1, 7, 1),
    read(0x2001, 2, 0x12, 1),
    read(0x2003, 0, 11, 1), // mixed types: a record; subindices past 9 are hexadecimal in the section names
    read(0x2003, 10, 0xABCDEF, 3),
    read(0x2003, 11, 0x414243, 0), // size not said: four bytes, and with a NUL no text
    read(0x6125, 0, 1, 1), // no subindex answered: a variable
    aborted(0x6125, 1),
    read(0x6130, 0, 2, 1),
    read(0x6130, 1, 0x459BC800, 4),
    read(0x6130, 2, 0x00000000, 4),
};

// Each answered subindex becomes an "ro" variable section (0x7). Its data type follows the size: 1
// gives 0x0005, 2 gives 0x0006, 3 gives 0x0016 and 4 gives 0x0007. Its value is hex of that width,
// so 0x1017 holding 500 in 2 bytes gives 0x01F4. A subindex section is named by its index, "sub"
// and the subindex in hex.
TEST(EdsFile, ObjectsAndSubindicesAsTheScanReadThem)
{
    QStringList order;
    const Sections eds = parse(EdsFromScan(kScan, kInfo), &order);

    struct Entry {
        const char* section;
        const char* name;
        const char* dataType;
        const char* value;
    };
    const Entry entries[] = {
        {"1000", "Device type", "0x0007", "0x00020194"},
        {"1001", "Error register", "0x0005", "0x00"},
        {"1008", "Manufacturer device name", "0x0009", "N-AA"},
        {"1017", "Producer heartbeat time", "0x0006", "0x01F4"},
        {"1018sub0", "Highest sub-index supported", "0x0005", "0x04"},
        {"1018sub1", "Vendor-ID", "0x0007", "0x00000047"},
        {"1018sub4", "Serial number", "0x0007", "0x00124F83"},
        {"1801sub1", "COB-ID used by TPDO", "0x0007", "0x40000282"},
        {"1801sub2", "Transmission type", "0x0005", "0xFE"},
        {"2001sub1", "Object 2001 sub 01", "0x0005", "0x07"},
        {"2003subA", "Object 2003 sub 0A", "0x0016", "0xABCDEF"},
        {"2003subB", "Object 2003 sub 0B", "0x0007", "0x00414243"},
        {"6125", "AI Autozero", "0x0005", "0x01"},
        {"6130sub1", "AI Input PV 1", "0x0007", "0x459BC800"},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.section);
        ASSERT_TRUE(eds.contains(e.section));
        const auto& keys = eds[e.section];
        EXPECT_EQ(keys["ParameterName"], e.name);
        EXPECT_EQ(keys["ObjectType"], "0x7");
        EXPECT_EQ(keys["DataType"], e.dataType);
        EXPECT_EQ(keys["AccessType"], "ro");
        EXPECT_EQ(keys["DefaultValue"], e.value);
    }

    struct Object {
        const char* section;
        const char* name;
        const char* type;
        const char* subNumber;
    };
    // SubNumber counts the answered subindex sections, sub 0 included. 0x1018 has subs 0, 1, 2 and
    // 4, since sub 3 was aborted, so 4. 0x8 is expected where subindices from 1 on share a type
    // (0x2001, 0x6130) and 0x9 otherwise.
    const Object objects[] = {
        {"1018", "Identity object", "0x9", "4"}, {"1801", "TPDO communication parameter 2", "0x9", "3"},
        {"2001", "Object 2001", "0x8", "3"},     {"2003", "Object 2003", "0x9", "3"},
        {"6130", "AI Input PV", "0x8", "3"},
    };
    for (const Object& o : objects) {
        SCOPED_TRACE(o.section);
        const auto& keys = eds[o.section];
        EXPECT_EQ(keys["ParameterName"], o.name);
        EXPECT_EQ(keys["ObjectType"], o.type);
        EXPECT_EQ(keys["SubNumber"], o.subNumber);
        EXPECT_FALSE(keys.contains("DataType"));
        EXPECT_FALSE(keys.contains("DefaultValue"));
    }

    // What did not answer is not described: no 0x1018 sub 3, no 0x1019, no subindex of 0x6125.
    for (const char* absent : {"1018sub3", "1019", "6125sub0", "6125sub1"})
        EXPECT_FALSE(eds.contains(absent)) << absent;
    // Each object's subindices follow it.
    EXPECT_EQ(order.mid(order.indexOf("1018"), 5),
              QStringList({"1018", "1018sub0", "1018sub1", "1018sub2", "1018sub4"}));
}

TEST(EdsFile, HeaderListsAndDeviceInfo)
{
    const QByteArray text = EdsFromScan(kScan, kInfo);
    // The counts match only if every newline is part of a CRLF.
    EXPECT_EQ(text.count("\r\n"), text.count('\n'));
    const Sections eds = parse(text);

    EXPECT_EQ(eds["FileInfo"]["FileName"], "node3.eds");
    // The creation time is written with a 12-hour clock: 14:05 becomes "02:05PM".
    EXPECT_EQ(eds["FileInfo"]["CreationDate"], "12-14-2026");
    EXPECT_EQ(eds["FileInfo"]["CreationTime"], "02:05PM");
    EXPECT_EQ(eds["FileInfo"]["CreatedBy"], "Kestrel CANopen 1.2.3.0");
    EXPECT_EQ(eds["FileInfo"]["EDSVersion"], "4.0");

    const auto& device = eds["DeviceInfo"];
    EXPECT_EQ(device["VendorName"], "Varnel");
    // Vendor and product numbers are 0x1018 subs 1 and 2 in eight hex digits (1002 = 0x3EA), and
    // the product name is the 0x1008 text.
    EXPECT_EQ(device["VendorNumber"], "0x00000047");
    EXPECT_EQ(device["ProductNumber"], "0x000003EA");
    EXPECT_FALSE(device.contains("RevisionNumber")); // its read was aborted
    EXPECT_EQ(device["ProductName"], "N-AA");
    // The scan holds one TPDO communication object (0x1801) and none for RPDOs.
    EXPECT_EQ(device["NrOfTXPDO"], "1");
    EXPECT_EQ(device["NrOfRXPDO"], "0");
    for (const char* rate : {"20", "50", "125", "250", "500", "800", "1000"})
        EXPECT_EQ(device[QStringLiteral("BaudRate_") + rate], "1") << rate;
    EXPECT_EQ(device["BaudRate_10"], "0");

    // Reads the list's entries 1..SupportedObjects, and checks that the section holds no key
    // beyond them and the count.
    auto list = [&](const char* name) {
        QStringList objects;
        const auto& keys = eds[name];
        for (int i = 1; i <= keys["SupportedObjects"].toInt(); ++i)
            objects << keys[QString::number(i)];
        EXPECT_EQ(keys.size(), objects.size() + 1) << name;
        return objects;
    };
    // Objects sort into three lists: 0x1000, 0x1001 and 0x1018 are mandatory, 0x2001 and 0x2003
    // are manufacturer objects, and the rest are optional; the aborted 0x1019 is in none.
    EXPECT_EQ(list("MandatoryObjects"), QStringList({"0x1000", "0x1001", "0x1018"}));
    EXPECT_EQ(list("OptionalObjects"), QStringList({"0x1008", "0x1017", "0x1801", "0x6125", "0x6130"}));
    EXPECT_EQ(list("ManufacturerObjects"), QStringList({"0x2001", "0x2003"}));
}

TEST(EdsFile, ScanWithoutTheIdentityOrAnythingRead)
{
    // Without 0x1018 no vendor or product key is written. A profile subindex still takes its name
    // from the known objects.
    const Sections profileOnly = parse(EdsFromScan({read(0x6132, 0, 1, 1), read(0x6132, 1, 3, 1)}, kInfo));
    for (const char* key : {"VendorName", "VendorNumber", "ProductNumber", "RevisionNumber", "ProductName"})
        EXPECT_FALSE(profileOnly["DeviceInfo"].contains(key)) << key;
    EXPECT_EQ(profileOnly["MandatoryObjects"]["SupportedObjects"], "0");
    EXPECT_EQ(profileOnly["6132sub1"]["ParameterName"], "AI Decimal Digits PV 1");

    // If nothing answered, no object section is written and every list counts 0.
    const Sections nothing = parse(EdsFromScan({aborted(0x1000, 0)}, kInfo));
    EXPECT_FALSE(nothing.contains("1000"));
    EXPECT_EQ(nothing["OptionalObjects"]["SupportedObjects"], "0");
}

// What a strict reader of the CiA 306 rules finds wrong with a file: every listed object has its
// section with a name and an object type, a variable its data type and access, a default value
// that reads as its type, an array or record as many subindex sections as it says, and the
// device information the keys a tool expects.
QStringList violations(const QByteArray& text)
{
    // Collects messages instead of failing, so one comparison with an empty list shows every
    // problem at once.
    QStringList found;
    const Sections eds = parse(text);
    for (const char* key : {"OrderCode", "BaudRate_10", "BaudRate_20", "BaudRate_50",
                            "BaudRate_125", "BaudRate_250", "BaudRate_500", "BaudRate_800", "BaudRate_1000",
                            "SimpleBootUpMaster", "SimpleBootUpSlave", "Granularity", "DynamicChannelsSupported",
                            "GroupMessaging", "NrOfRXPDO", "NrOfTXPDO", "LSS_Supported"})
        if (!eds["DeviceInfo"].contains(key))
            found << QStringLiteral("DeviceInfo lacks %1").arg(key);
    auto checkVariable = [&](const QString& name) {
        const auto& keys = eds[name];
        bool ok = false;
        // DataType is parsed as hex. The widths map gives the hex digits a number of each type
        // must have, so type 0x0007 needs "0x" plus 8 digits, as in 0x00414243.
        const int type = keys["DataType"].toInt(&ok, 16);
        if (!ok || keys["ObjectType"] != "0x7" || keys["AccessType"].isEmpty() || keys["ParameterName"].isEmpty())
            found << name + " is no whole variable";
        if (!keys.contains("DefaultValue"))
            return;
        const QString value = keys["DefaultValue"];
        const QMap<int, int> widths{{0x5, 2}, {0x6, 4}, {0x16, 6}, {0x7, 8}};
        if (widths.contains(type)) {
            if (!value.startsWith("0x") || value.size() != 2 + widths[type])
                found << name + " DefaultValue " + value + " is no number of its type";
        } else if (type == 0x9) {
            // A text value (0x9) must be printable ASCII without ; # " ' $ or backslash, and must
            // have no blanks at its ends. Any other type, such as 0x000A, must have no
            // DefaultValue at all.
            for (QChar c : value)
                if (c.unicode() < 0x20 || c.unicode() > 0x7E || QStringLiteral(";#\"'$\\").contains(c))
                    found << name + " DefaultValue " + value + " does not read back";
            if (value != value.trimmed())
                found << name + " DefaultValue has blanks at its ends";
        } else {
            found << name + " has a DefaultValue of a type without one";
        }
    };
    for (const char* list : {"MandatoryObjects", "OptionalObjects", "ManufacturerObjects"}) {
        const auto& keys = eds[list];
        for (int i = 1; i <= keys["SupportedObjects"].toInt(); ++i) {
            // mid(2) drops the "0x", so a listed "0x1018" names section "1018".
            const QString section = keys[QString::number(i)].mid(2);
            if (!eds.contains(section)) {
                found << section + " is listed without a section";
                continue;
            }
            const QString type = eds[section]["ObjectType"];
            if (type == "0x7") {
                checkVariable(section);
                continue;
            }
            int subs = 0;
            // Counts the sections named by this index followed by "sub", and checks each one as a
            // variable.
            for (auto it = eds.begin(); it != eds.end(); ++it)
                if (it.key().startsWith(section + "sub")) {
                    ++subs;
                    checkVariable(it.key());
                }
            // The count must equal SubNumber, and the object type must be 0x8 or 0x9.
            if (subs != eds[section]["SubNumber"].toInt() || (type != "0x8" && type != "0x9"))
                found << section + " holds other subindices than it says";
        }
    }
    return found;
}

// Four printable bytes are no text unless the object is known to hold text; a text a reader
// would cut or trim is left out rather than written wrong; long values are read whole.
TEST(EdsFile, TypesFromTheObjectNotFromTheBytes)
{
    const std::vector<OdScanEntry> scan{
        read(0x1000, 0, 0x00020194, 4),
        read(0x1001, 0, 0, 1),
        segmented(0x1008, 0, "K5120 Pressure Transmitter"),
        segmented(0x1009, 0, QByteArray("\x01\x02\xFF\x00\x10", 5)),
        read(0x100A, 0, 0x43423B41, 4), // "A;BC"
        read(0x1018, 0, 4, 1),
        read(0x1018, 1, 0x47, 4),
        read(0x1018, 4, 1094861636, 4), // "DCBA"
        read(0x2010, 0, 0x43423B41, 4),
        read(0x6130, 0, 1, 1),
        read(0x6130, 1, 0x4340F0A4, 4), // 192.94 as a float: "¤ð@C"
    };
    // The rows show which typing wins. The segmented 0x1008 text stays text, while 0x1009's
    // unprintable bytes become 0x000A with no value. "A;BC" at 0x100A would be text but holds ';',
    // so its value is left out. The same bytes at the unlisted 0x2010, and 0x1018 sub 4, stay
    // numbers.
    const QByteArray text = EdsFromScan(scan, kInfo);
    const Sections eds = parse(text);
    const struct {
        const char* section;
        const char* dataType;
        const char* value; // nullptr: left out
    } rows[] = {
        {"1008", "0x0009", "K5120 Pressure Transmitter"},
        {"1009", "0x000A", nullptr},
        {"100A", "0x0009", nullptr},
        {"1018sub4", "0x0007", "0x41424344"},
        {"2010", "0x0007", "0x43423B41"},
        {"6130sub1", "0x0007", "0x4340F0A4"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.section);
        EXPECT_EQ(eds[row.section]["DataType"], row.dataType);
        if (row.value)
            EXPECT_EQ(eds[row.section]["DefaultValue"], row.value);
        else
            EXPECT_FALSE(eds[row.section].contains("DefaultValue"));
    }
    // ProductName comes from the segmented text, not from four-byte value bytes.
    EXPECT_EQ(eds["DeviceInfo"]["ProductName"], "K5120 Pressure Transmitter");
    EXPECT_EQ(violations(text), QStringList());
}

// A node that answers subindex reads of a variable (another stack serving a data sheet back)
// keeps its variables variables: known ones, and a subindex 0 wider than a count.
TEST(EdsFile, VariableAnsweringSubindexReadsStaysAVariable)
{
    const std::vector<OdScanEntry> scan{
        read(0x1000, 0, 0x00020194, 4), read(0x1001, 0, 0, 1),  read(0x1017, 0, 3, 2),   read(0x1017, 1, 3, 2),
        read(0x1017, 2, 3, 2),          read(0x1017, 3, 3, 2),  read(0x1018, 0, 1, 1),   read(0x1018, 1, 0x164, 4),
        read(0x2000, 0, 2, 4),          read(0x2000, 1, 2, 4),  read(0x2000, 2, 2, 4),   read(0x2003, 0, 2, 1),
        read(0x2003, 1, 5, 1),          read(0x2003, 2, 2026, 2),
    };
    // 0x1017 and 0x2000 answer subindex reads yet stay single variables with no sub sections;
    // 0x2000's subindex 0 is four bytes wide, too wide for a count. 0x2003, with a one-byte count
    // at subindex 0, becomes a record.
    const QByteArray text = EdsFromScan(scan, kInfo);
    const Sections eds = parse(text);
    for (const char* variable : {"1017", "2000"}) {
        SCOPED_TRACE(variable);
        EXPECT_EQ(eds[variable]["ObjectType"], "0x7");
        EXPECT_FALSE(eds.contains(QString(variable) + "sub1"));
    }
    EXPECT_EQ(eds["2000"]["DefaultValue"], "0x00000002");
    EXPECT_EQ(eds["2003"]["ObjectType"], "0x9");
    EXPECT_EQ(eds["DeviceInfo"]["LSS_Supported"], "1");
    EXPECT_EQ(violations(text), QStringList());
}

TEST(EdsFile, OnlyFromAWholeScanOfTheMandatoryObjects)
{
    std::vector<OdScanEntry> scan{read(0x1000, 0, 0x00020194, 4), read(0x1001, 0, 0, 1), read(0x1018, 0, 1, 1),
                                  read(0x1018, 1, 0x47, 4)};
    // Empty text means the file may be written; a false second argument, or an empty scan, gives a
    // refusal.
    EXPECT_EQ(EdsRefusal(scan, true), "");
    EXPECT_NE(EdsRefusal(scan, false), "");
    EXPECT_NE(EdsRefusal({}, true), "");
    scan[1] = aborted(0x1001, 0);
    // The refusal names the failed entry as its section would be named.
    EXPECT_TRUE(EdsRefusal(scan, true).contains("1001sub0")) << EdsRefusal(scan, true).toStdString();
    // A profile range alone has none of them.
    EXPECT_NE(EdsRefusal({read(0x6130, 0, 1, 1), read(0x6130, 1, 5, 4)}, true), "");
}

TEST(EdsFile, ForeignDeviceClaimsNoBitrateNorLayerSettingServices)
{
    // Unlike kScan's vendor number 0x47, vendor 0x999 gets 0 for bitrates and LSS_Supported.
    const Sections eds = parse(EdsFromScan({read(0x1018, 0, 1, 1), read(0x1018, 1, 0x999, 4)}, kInfo));
    for (const char* key : {"BaudRate_125", "BaudRate_250", "LSS_Supported"})
        EXPECT_EQ(eds["DeviceInfo"][key], "0") << key;
}

} // namespace
