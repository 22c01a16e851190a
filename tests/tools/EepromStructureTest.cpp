/*
 * Checks the global EepromStructure table and DescribeEepromAddress against the N-A1 memory map
 * written out in kDocumentedMap. The first test parses each map row with a regular expression and
 * compares name, type and value for every address it spans; the others fill bytes with put and
 * compare the text DescribeEepromAddress returns. That text is always the entry name, a CR LF,
 * then the decoded value of the whole field. SetUp and TearDown clear the table so that values set
 * in one test never reach another.
 */
#include "tools/EepromStructure.h"

#include <QLocale>
#include <QRegularExpression>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// The N-A1 memory map as the transmitter documentation lists it, one row per field or run of
// one-byte entries; the table in the program must say the same, address by address.
const char* const kDocumentedMap = R"map(
| 0x00 (0) | "Number of Subindizes" | 0 |
| 0x01-0x02 (1-2) | "Guard_Time" | 1 |
| 0x03 (3) | "Life_Time_Factor" | 0 |
| 0x04 (4) | "Variante" | 0 |
| 0x05-0x06 (5-6) | "leer" | 0 |
| 0x07 (7) | "User defined Bit Rate (DIP-Switch)" | 0 |
| 0x08 (8) | "Selected Bit Rate" | 0 |
| 0x09 (9) | "Node Id" | 0 |
| 0x0A (10) | "Temperatur-Korrektur" | 0 |
| 0x0B-0x0C (11-12) | "Event Timer" | 1 |
| 0x0D-0x0E (13-14) | "AI_Input_Offset" | 1 |
| 0x0F-0x12 (15-18) | "HW_Version (ASCII)" | 6 |
| 0x13-0x16 (19-22) | "res. for comp. reas." | 0 |
| 0x17 (23) | "leer" | 0 |
| 0x18-0x1B (24-27) | "ProductCode" | 3 |
| 0x1C-0x1F (28-31) | "res. for comp. reas." | 0 |
| 0x20-0x23 (32-35) | "SerialNumber" | 3 |
| 0x24-0x25 (36-37) | "(Tx)PDO ID" | 1 |
| 0x26 (38) | "(Tx)PDO Transmission Type" | 0 |
| 0x27-0x28 (39-40) | "Mapped Object Index" | 1 |
| 0x29 (41) | "Mapped Object Subindex" | 0 |
| 0x2A (42) | "Mapped Object Length" | 0 |
| 0x2B (43) | "1A00SubIdx" | 0 |
| 0x2C-0x2F (44-47) | "Manufacturer Device Name" | 6 |
| 0x30-0x38 (48-56) | "leer" | 0 |
| 0x39-0x3C (57-60) | "AI End Scaling2" | 4 |
| 0x3D-0x3E (61-62) | "Guard_Time" | 1 |
| 0x3F (63) | "Life_Time_Factor" | 0 |
| 0x40-0x41 (64-65) | "(Tx)PDO ID" | 1 |
| 0x42 (66) | "(Tx)PDO Transmission Type" | 0 |
| 0x43 (67) | "User defined Bit Rate (DIP-Switch)" | 0 |
| 0x44 (68) | "Selected Bit Rate" | 0 |
| 0x45 (69) | "Node Id" | 0 |
| 0x46 (70) | "AI Filter Type" | 0 |
| 0x47 (71) | "Datum_nächste_Kal_Monat" | 0 |
| 0x48-0x49 (72-73) | "Datum_nächste_Kal_Jahr" | 1 |
| 0x4A (74) | "Datum_letzte_Kal_Monat" | 0 |
| 0x4B-0x4C (75-76) | "Datum_letzte_Kal_Jahr" | 1 |
| 0x4D-0x4E (77-78) | "leer" | 0 |
| 0x4F-0x50 (79-80) | "Event Timer" | 1 |
| 0x51-0x52 (81-82) | "AI_Input_Offset" | 2 |
| 0x53-0x54 (83-84) | "AI_Span_Start" | 2 |
| 0x55-0x56 (85-86) | "AI_Span_End" | 2 |
| 0x57-0x58 (87-88) | "Pressure_Overflow_Count" | 1 |
| 0x59-0x5A (89-90) | "Pressure_Underflow_Count" | 1 |
| 0x5B-0x5C (91-92) | "Temperature_Overflow_Count" | 1 |
| 0x5D-0x5E (93-94) | "Temperature_Underflow_Count" | 1 |
| 0x5F-0x60 (95-96) | "1st Mapped Object Index" | 1 |
| 0x61 (97) | "1st Mapped Object Subindex" | 0 |
| 0x62 (98) | "1st Mapped Object Length" | 0 |
| 0x63 (99) | "1A00SubIdx" | 0 |
| 0x64-0x65 (100-101) | "Producer_Heartbeat_Time" | 1 |
| 0x66-0x69 (102-105) | "AI Filter Constant" | 5 |
| 0x6A-0x6B (106-107) | "AI Start Scaling" | 2 |
| 0x6C-0x6D (108-109) | "AI End Scaling" | 2 |
| 0x6E-0x71 (110-113) | "AI Span Start2" | 4 |
| 0x72-0x75 (114-117) | "AI Span End2" | 4 |
| 0x76-0x79 (118-121) | "AI Input Offset2" | 4 |
| 0x7A-0x7D (122-125) | "AI Start Scaling2" | 4 |
| 0x7E-0x7F (126-127) | "leer" | 0 |
)map";

class EepromStructureTest : public ::testing::Test {
protected:
    // EepromStructure is one global table shared by all tests, so its values are zeroed on the way
    // in and on the way out.
    void SetUp() override { ClearEepromStructureValues(); }
    void TearDown() override { ClearEepromStructureValues(); }
    // Writes the bytes to consecutive addresses from address on, touching only the value member;
    // the cases give multi-byte fields low byte first, as the expected texts show.
    static void put(int address, std::initializer_list<int> bytes)
    {
        for (int b : bytes)
            EepromStructure[size_t(address++)].value = quint8(b);
    }
};

TEST_F(EepromStructureTest, TableSaysWhatTheDocumentedMapSaysForEveryAddress)
{
    // Captures: 1 and 2 the first and optional last address in hex, 3 the first address in
    // decimal, 5 the quoted name and 6 the one-digit type; a one-address row leaves 2 empty.
    const QRegularExpression row(QStringLiteral(R"re(^\| 0x(\w\w)(?:-0x(\w\w))? \((\d+)(?:-(\d+))?\) \| "(.*)" \| (\d) \|$)re"));
    int covered = 0;
    for (const QString& line : QString::fromUtf8(kDocumentedMap).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const auto m = row.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const int first = m.captured(1).toInt(nullptr, 16);
        // A single-address row covers just first, so the loop below runs once.
        const int last = m.captured(2).isEmpty() ? first : m.captured(2).toInt(nullptr, 16);
        ASSERT_EQ(m.captured(3).toInt(), first) << line.toStdString(); // hex and decimal agree
        // Rows must follow each other without gaps: after the 0x0F-0x12 row, covered is 0x13 and
        // the next row must start there.
        ASSERT_EQ(covered, first) << "gap or overlap before " << line.toStdString();
        for (int a = first; a <= last; ++a) {
            SCOPED_TRACE(a);
            EXPECT_EQ(QString::fromUtf8(EepromStructure[size_t(a)].name), m.captured(5));
            EXPECT_EQ(EepromStructure[size_t(a)].type, m.captured(6).toInt());
            // Zero because SetUp cleared the table and nothing was put in this test.
            EXPECT_EQ(EepromStructure[size_t(a)].value, 0);
        }
        covered = last + 1;
    }
    // The map ends at 0x7F, so a full match leaves covered at 128, which must be the table size.
    EXPECT_EQ(covered, kEepromStructureSize);
}

TEST_F(EepromStructureTest, EveryAddressDescribesConsistently)
{
    for (int a = 0; a < kEepromStructureSize; ++a) {
        const QString text = DescribeEepromAddress(quint8(a));
        // The name comes first and is followed by CR LF, whatever the field's type.
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(EepromStructure[size_t(a)].name) + QStringLiteral("\r\n")))
            << a << ": " << text.toStdString();
    }
}

// A field spanning several addresses decodes to the same text from any of them, while neighbouring
// one-byte entries with the same name stay apart.
TEST_F(EepromStructureTest, DescriptionsDecodeTheFieldFromEitherOfItsAddresses)
{
    // 0xE8 0x03 read low byte first gives 0x03E8, which is 1000.
    put(0x01, {0xE8, 0x03});
    put(0x05, {0x07, 0x09});
    put(0x2C, {0x41, 0x42, 0x43, 0x44});
    put(0x66, {0x00, 0x00, 0x80, 0x3F});
    // 0x00 0x12 0xD6 0x87, high byte first, is 1234567.
    put(0x20, {0x87, 0xD6, 0x12, 0x00});
    put(0x51, {0xFE, 0xFF});             // signed 16-bit
    // 0xFFFFFF9C as a signed 32-bit value is -100.
    put(0x6E, {0x9C, 0xFF, 0xFF, 0xFF}); // signed 32-bit
    put(0x76, {0x64, 0x00, 0x00, 0x00});
    put(0x0F, {0x48, 0x57, 0x00, 0x41});
    const struct {
        int address;
        const char* text;
    } cases[] = {
        {0x01, "Guard_Time\r\n1000"},
        {0x02, "Guard_Time\r\n1000"},
        {0x2C, "Manufacturer Device Name\r\nABCD"},
        {0x2F, "Manufacturer Device Name\r\nABCD"},
        {0x66, "AI Filter Constant\r\n1"},
        {0x05, "leer\r\n7"}, // a one-byte entry shows its own byte although 0x06 has the same name
        {0x06, "leer\r\n9"},
        {0x22, "SerialNumber\r\n1234567"},
        {0x52, "AI_Input_Offset\r\n-2"},
        {0x71, "AI Span Start2\r\n-100"},
        {0x79, "AI Input Offset2\r\n100"},
        {0x10, "HW_Version (ASCII)\r\nHW"}, // the characters end at the first NUL
    };
    // Addresses 0x02, 0x2F, 0x22, 0x52, 0x71 and 0x79 are not a field's first byte, so they show
    // how a field is decoded from an inner address.
    for (const auto& c : cases)
        EXPECT_EQ(DescribeEepromAddress(quint8(c.address)), QString::fromUtf8(c.text)) << c.address;
}

TEST_F(EepromStructureTest, BeforeAnyReadEveryValueIsZero)
{
    for (int a = 0; a < kEepromStructureSize; ++a) {
        const QString text = DescribeEepromAddress(quint8(a));
        // Everything after the first CR LF; the previous test shows the CR LF is always there.
        const QString value = text.mid(text.indexOf(QStringLiteral("\r\n")) + 2);
        // With all bytes zero, a type 6 field starts with a NUL and so shows no characters, while
        // every other type shows 0.
        if (EepromStructure[size_t(a)].type == 6)
            EXPECT_EQ(value, QString()) << a; // the characters end at the first NUL
        else
            EXPECT_EQ(value, QStringLiteral("0")) << a;
    }
}

TEST_F(EepromStructureTest, FloatFollowsTheLocaleAndAddressesOutsideTheTableReadNothing)
{
    // Little-endian bytes of the single-precision value 0.625.
    put(0x66, {0x00, 0x00, 0x20, 0x3F}); // 0.625
    // The default QLocale sets the decimal separator, here a comma; the US locale is set again
    // afterwards so later tests format as before.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(DescribeEepromAddress(0x68), QStringLiteral("AI Filter Constant\r\n0,625"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The table ends at 127, so any quint8 address from 128 to 255 gets the fixed German message
    // with no name and no CR LF.
    for (int a : {128, 200, 255})
        EXPECT_EQ(DescribeEepromAddress(quint8(a)), QStringLiteral("Adresse außerhalb der Struktur!"));
}

} // namespace
