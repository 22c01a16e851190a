#pragma once

#include <QString>
#include <QtGlobal>

#include <array>

// The parameter memory map of the N-A1 and N-A1 V1 transmitters: one entry per address
// (the subindex of their memory windows), the field it belongs to, the field's data type
// and the byte last read from it.
struct EepromEntry {
    const char* name; // UTF-8; consecutive addresses of one multi-byte field carry the same name
    quint8 type;      // data type code, see EepromTypeSize
    quint8 value;     // byte last read; 0 until the editor reads the memory
    bool unread = false; // the last read of this byte failed: `value` is not the transmitter's
};

// Data type codes: 0 u8, 1 u16, 2 s16, 3 u32, 4 s32, 5 single float, 6 four characters.
// Size in bytes, 0 for a code that is not one of them.
int EepromTypeSize(quint8 type);

constexpr int kEepromStructureSize = 128;
extern std::array<EepromEntry, kEepromStructureSize> EepromStructure;

// Puts every value back to 0, as at program start.
void ClearEepromStructureValues();

// The field's name, CR LF, and its value decoded from the entries' bytes (or that a byte of
// it could not be read); addresses outside the table describe as such without reading anything.
QString DescribeEepromAddress(quint8 address);
