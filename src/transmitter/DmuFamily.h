#pragma once

#include <QtGlobal>

#include <array>
#include <cstddef>
#include <initializer_list>

enum class DmuType : quint8;

// The kinds of transmitter that are talked to differently; every DmuType belongs to one
// (DmuFamilyOf). A feature that differs between them keeps a FamilyTable in its own layer, so
// a new family is one row in each table, and a new type of a known family a row in none.
enum class DmuFamilyId : quint8 {
    NA1,        // N-A1: scaled integers in the 0x9000 range, the ISE EEPROM, the calibration code
    NA1V1,      // the first N-A1 firmware: no device name, no adjustment objects
    Profile,    // N-A2, K5110, K5120, RTX-1, K5140: CiA 404 scaled floats, the EEPROM 2 layout
    K6,         // K-6*: plain floats, EEPROM and flash behind the access codes
    MemoryOnly, // the J1939 types of the development tab's type list: the EEPROM window alone
    None,       // Unknown and No DMU: nothing to talk to
};
inline constexpr std::size_t kDmuFamilyCount = 6;

DmuFamilyId DmuFamilyOf(DmuType type);

// One row per family, in any order. The constructor runs at compile time and refuses a table
// that misses a family or names one twice.
template <typename Row> class FamilyTable {
public:
    struct Entry {
        DmuFamilyId family;
        Row row;
    };

    consteval FamilyTable(std::initializer_list<Entry> entries)
    {
        std::array<bool, kDmuFamilyCount> seen{};
        for (const Entry& e : entries) {
            const auto i = std::size_t(e.family);
            if (i >= kDmuFamilyCount || seen[i])
                throw "a FamilyTable names a family twice";
            seen[i] = true;
            m_rows[i] = e.row;
        }
        for (bool s : seen)
            if (!s)
                throw "a FamilyTable misses a family";
    }

    const Row& operator[](DmuFamilyId family) const { return m_rows[std::size_t(family)]; }
    const Row& of(DmuType type) const { return (*this)[DmuFamilyOf(type)]; }

private:
    std::array<Row, kDmuFamilyCount> m_rows{};
};
