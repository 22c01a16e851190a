/*
 * Holds the N-A1 data EEPROM memory map as a global table with one entry per address, built once
 * from runs of addresses that share a name and a type code. It turns an address into a "name, CR
 * LF, value" text. ReadEeprom fills each entry's value and unread flag, and
 * ClearEepromStructureValues resets them. DescribeEepromAddress only reads the table, widening an
 * address to its whole run so that a multi-byte field decodes from all its bytes.
 */
#include "tools/EepromStructure.h"

#include "common/NumberFormat.h"

#include <bit>
#include <cstring>

// The table is built by an immediately invoked lambda during static initialisation. The runs cover
// 0x00..0x7F without a gap, and each address gets its run's name and type with value 0.
std::array<EepromEntry, kEepromStructureSize> EepromStructure = [] {
    struct Run {
        int first, last;
        const char* name;
        quint8 type;
    };
    // Type codes as DescribeEepromAddress decodes them: 0 unsigned byte, 1 unsigned 16-bit, 2
    // signed 16-bit, 3 unsigned 32-bit, 4 signed 32-bit, 5 float, 6 text.
    static const Run runs[] = {
        {0x00, 0x00, "Number of Subindizes", 0},
        {0x01, 0x02, "Guard_Time", 1},
        {0x03, 0x03, "Life_Time_Factor", 0},
        {0x04, 0x04, "Variante", 0},
        {0x05, 0x06, "leer", 0},
        {0x07, 0x07, "User defined Bit Rate (DIP-Switch)", 0},
        {0x08, 0x08, "Selected Bit Rate", 0},
        {0x09, 0x09, "Node Id", 0},
        {0x0A, 0x0A, "Temperatur-Korrektur", 0},
        {0x0B, 0x0C, "Event Timer", 1},
        {0x0D, 0x0E, "AI_Input_Offset", 1},
        {0x0F, 0x12, "HW_Version (ASCII)", 6},
        {0x13, 0x16, "res. for comp. reas.", 0},
        {0x17, 0x17, "leer", 0},
        {0x18, 0x1B, "ProductCode", 3},
        {0x1C, 0x1F, "res. for comp. reas.", 0},
        {0x20, 0x23, "SerialNumber", 3},
        {0x24, 0x25, "(Tx)PDO ID", 1},
        {0x26, 0x26, "(Tx)PDO Transmission Type", 0},
        {0x27, 0x28, "Mapped Object Index", 1},
        {0x29, 0x29, "Mapped Object Subindex", 0},
        {0x2A, 0x2A, "Mapped Object Length", 0},
        {0x2B, 0x2B, "1A00SubIdx", 0},
        {0x2C, 0x2F, "Manufacturer Device Name", 6},
        {0x30, 0x38, "leer", 0},
        {0x39, 0x3C, "AI End Scaling2", 4},
        {0x3D, 0x3E, "Guard_Time", 1},
        {0x3F, 0x3F, "Life_Time_Factor", 0},
        {0x40, 0x41, "(Tx)PDO ID", 1},
        {0x42, 0x42, "(Tx)PDO Transmission Type", 0},
        {0x43, 0x43, "User defined Bit Rate (DIP-Switch)", 0},
        {0x44, 0x44, "Selected Bit Rate", 0},
        {0x45, 0x45, "Node Id", 0},
        {0x46, 0x46, "AI Filter Type", 0},
        {0x47, 0x47, "Datum_nächste_Kal_Monat", 0},
        {0x48, 0x49, "Datum_nächste_Kal_Jahr", 1},
        {0x4A, 0x4A, "Datum_letzte_Kal_Monat", 0},
        {0x4B, 0x4C, "Datum_letzte_Kal_Jahr", 1},
        {0x4D, 0x4E, "leer", 0},
        {0x4F, 0x50, "Event Timer", 1},
        {0x51, 0x52, "AI_Input_Offset", 2},
        {0x53, 0x54, "AI_Span_Start", 2},
        {0x55, 0x56, "AI_Span_End", 2},
        {0x57, 0x58, "Pressure_Overflow_Count", 1},
        {0x59, 0x5A, "Pressure_Underflow_Count", 1},
        {0x5B, 0x5C, "Temperature_Overflow_Count", 1},
        {0x5D, 0x5E, "Temperature_Underflow_Count", 1},
        {0x5F, 0x60, "1st Mapped Object Index", 1},
        {0x61, 0x61, "1st Mapped Object Subindex", 0},
        {0x62, 0x62, "1st Mapped Object Length", 0},
        {0x63, 0x63, "1A00SubIdx", 0},
        {0x64, 0x65, "Producer_Heartbeat_Time", 1},
        {0x66, 0x69, "AI Filter Constant", 5},
        {0x6A, 0x6B, "AI Start Scaling", 2},
        {0x6C, 0x6D, "AI End Scaling", 2},
        {0x6E, 0x71, "AI Span Start2", 4},
        {0x72, 0x75, "AI Span End2", 4},
        {0x76, 0x79, "AI Input Offset2", 4},
        {0x7A, 0x7D, "AI Start Scaling2", 4},
        {0x7E, 0x7F, "leer", 0},
    };
    std::array<EepromEntry, kEepromStructureSize> table{};
    for (const Run& run : runs)
        for (int a = run.first; a <= run.last; ++a)
            table[size_t(a)] = {run.name, run.type, 0};
    return table;
}();

// Returns the byte count of a type code. A code outside 0..6 gives 0, which DescribeEepromAddress
// reports as an unknown data type.
int EepromTypeSize(quint8 type)
{
    static const int sizes[] = {1, 2, 2, 4, 4, 4, 4};
    return type < std::size(sizes) ? sizes[type] : 0;
}

// After a clear, every address counts as read with value 0 until ReadEeprom fills it again.
void ClearEepromStructureValues()
{
    for (EepromEntry& e : EepromStructure) {
        e.value = 0;
        e.unread = false;
    }
}

QString DescribeEepromAddress(quint8 address)
{
    if (address >= kEepromStructureSize)
        return QStringLiteral("Adresse außerhalb der Struktur!");
    const EepromEntry& entry = EepromStructure[address];
    const int size = EepromTypeSize(entry.type);
    if (size == 0)
        return QStringLiteral("Datentyp unbekannt!");
    // Neighbours are joined by their name text, not by run, so two adjacent runs with equal names
    // would merge into one field.
    auto sameName = [&](int a) { return std::strcmp(EepromStructure[size_t(a)].name, entry.name) == 0; };
    int first = address, last = address;
    // One-byte types are not widened: in the type-0 "leer" run 0x05..0x06, each address is
    // described alone.
    if (size > 1) {
        while (first > 0 && sameName(first - 1))
            --first;
        while (last < kEepromStructureSize - 1 && sameName(last + 1))
            ++last;
    }
    // Example: 0x19 in ProductCode widens to 0x18..0x1B, four addresses for the 4-byte type 3, so
    // the check passes. A run whose length differs from its type's size is reported instead of
    // decoded.
    if (last - first + 1 != size)
        return QStringLiteral("Datentyp inkonsistent!");

    // If any byte of the field is unread, the value is withheld.
    for (int a = first; a <= last; ++a)
        if (EepromStructure[size_t(a)].unread)
            return QString::fromUtf8(entry.name) + QStringLiteral("\r\nWert nicht gelesen!");
    auto byte = [&](int a) { return quint32(EepromStructure[size_t(a)].value); };
    // Low byte first. For two-byte fields, first and last are adjacent, so this is the whole
    // value.
    const quint32 u16 = byte(first) | byte(last) << 8;
    const quint32 u32 = size == 4 ? byte(first) | byte(first + 1) << 8 | byte(first + 2) << 16 | byte(first + 3) << 24 : 0;
    QString value;
    switch (entry.type) {
    // Type 0 shows the byte at the address asked for.
    case 0: value = QString::number(byte(address)); break;
    case 1: value = QString::number(u16); break;
    case 2: value = QString::number(qint16(quint16(u16))); break;
    case 3: value = QString::number(u32); break;
    case 4: value = QString::number(qint32(u32)); break;
    // The four bytes are reinterpreted as an IEEE float: 00 00 80 3F gives 0x3F800000, which is 1.
    case 5: value = generalNumber(double(std::bit_cast<float>(u32))); break;
    case 6:
        // As a memo line shows it: the text ends at the first NUL.
        for (int a = first; a <= last && byte(a) != 0; ++a)
            value += QChar(char16_t(byte(a)));
        break;
    }
    return QString::fromUtf8(entry.name) + QStringLiteral("\r\n") + value;
}
