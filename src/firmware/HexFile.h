#pragma once

#include "common/KestrelError.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

// Intel HEX firmware files and the three memory images they fill.

// The microcontroller's memories as the bootloader programs them.
using ProgramMemoryImage = std::array<quint8, 0x8000>; // 0x000000..0x007FFF
using ConfigMemoryImage = std::array<quint8, 14>;      // 0x300000..0x30000D
using EepromMemoryImage = std::array<quint8, 256>;     // 0xF00000..0xF000FF

constexpr quint32 kConfigMemoryBase = 0x300000;
constexpr quint32 kEepromMemoryBase = 0xF00000;

// A fault in a HEX file; the message is the operator text.
class eHexFile : public eKestrel { using eKestrel::eKestrel; };

// One parsed record.
struct tHexFileLine {
    quint8 ByteCount = 0;
    quint16 Address = 0;
    quint8 RecordType = 0;
    std::vector<quint8> Data;
};

// Data bytes a record put at consecutive addresses.
struct HexSpan {
    quint32 start = 0;
    quint32 count = 0;
};

// The flat image of a HEX file: index = absolute address, 0xFF where no record wrote.
// It is as long as the highest address in the file, but only the bytes that can reach
// program memory (below 0x8000) are kept: a record at 0xF00000 costs no 15 MB.
class tHexFile {
public:
    static constexpr quint32 kKeptBytes = 0x8000;

    // Index of the image's last byte (the image starts as one byte 0xFF).
    quint64 LastIndex() const { return m_size - 1; }
    quint8 at(quint64 address) const
    {
        return address < m_kept.size() ? m_kept[size_t(address)] : quint8(0xFF);
    }
    void store(quint32 start, const std::vector<quint8>& data);

    // What the file held, for reports: its data records in file order and the count per record type.
    const std::vector<HexSpan>& dataRecords() const { return m_records; }
    int recordsOfType(quint8 type) const { return type < 6 ? m_typeCounts[type] : 0; }
    void countRecord(quint8 type)
    {
        if (type < 6)
            ++m_typeCounts[type];
    }

private:
    quint64 m_size = 1;
    std::vector<quint8> m_kept{0xFF};
    std::vector<HexSpan> m_records;
    std::array<int, 6> m_typeCounts{};
};

// Parses one record line; throws eHexFile with the line's own message.
tHexFileLine ParseHexLine(const QString& line);

// Reads a whole file into a flat image; throws eHexFile with the operator text
// ("Fehler in Zeile N: ..." for a bad line).
tHexFile LoadHexImage(const QString& fileName);

// Sorts the data records of a file into the three memories (all three start as 0xFF).
// On a fault `error` gets its text and the result is false; the images keep what was
// stored before the faulty line and nothing is ever written outside them.
// `stored`, when given, receives the spans written.
bool LoadHexAreas(const QString& fileName, ProgramMemoryImage& program, ConfigMemoryImage& config,
                  EepromMemoryImage& eeprom, QString& error, std::vector<HexSpan>* stored = nullptr);

// Fills `program` with 0xFF and copies the image's bytes 0 .. min(0x7FFF, last index) into it.
// Returns the number of bytes copied.
int CopyToProgramImage(const tHexFile& file, ProgramMemoryImage& program);

// "AAAA VV" per copied byte: the listing of a load.
QStringList ProgramImageListing(const ProgramMemoryImage& program, int count);
// The listing of the three memories: "Programm Memory", 32768 lines, "", "Config Memory", ...
QStringList AreaListing(const ProgramMemoryImage& program, const ConfigMemoryImage& config,
                        const EepromMemoryImage& eeprom);

// Upper-case hexadecimal with leading zeros.
QString HexText(quint64 value, int digits);

// Spans joined where they touch or overlap, sorted by address.
std::vector<HexSpan> MergedSpans(std::vector<HexSpan> spans);
