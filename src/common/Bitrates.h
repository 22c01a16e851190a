#pragma once

#include <cstdint>

// The eight bitrates of the bus, in the order of the bitrate index that the settings,
// the transmitters' own objects and LSS use; with the SJA1000 bit-timing word
// (BTR0/BTR1) that the adapter drivers take. Header only: the simulator and the
// drivers share it without linking the CAN library.
namespace kbitrate {

struct Row {
    uint16_t btr0btr1;
    uint32_t bitsPerSecond;
};

inline constexpr int kCount = 8;
inline constexpr Row kTable[kCount] = {
    {0x0014, 1000000}, {0x0016, 800000}, {0x001C, 500000}, {0x011C, 250000},
    {0x031C, 125000},  {0x432F, 100000}, {0x472F, 50000},  {0x532F, 20000},
};
// Index 3: what the program and a factory-fresh bus start at.
inline constexpr int kDefaultIndex = 3;

constexpr bool validIndex(int index)
{
    return index >= 0 && index < kCount;
}

// Index for a bit-timing word, or -1 for a word no adapter knows.
constexpr int indexForBtr(uint16_t btr0btr1)
{
    for (int i = 0; i < kCount; ++i)
        if (kTable[i].btr0btr1 == btr0btr1)
            return i;
    return -1;
}

// Index for a bitrate in bit/s, or -1.
constexpr int indexForBitsPerSecond(uint64_t bps)
{
    for (int i = 0; i < kCount; ++i)
        if (kTable[i].bitsPerSecond == bps)
            return i;
    return -1;
}

// A data frame on the wire, in bit times: the fixed fields from start of frame to the end of the
// intermission (47 standard, 67 extended), the data, and the stuff bits, which go only into the
// part from start of frame to the end of the CRC (34 or 54 bits besides the data).
constexpr uint32_t frameOverheadBits(bool extended)
{
    return extended ? 67 : 47;
}
constexpr uint32_t stuffedRegionBits(int len, bool extended)
{
    return (extended ? 54 : 34) + 8u * uint32_t(len);
}
// The longest such a frame can be: a stuff bit after every four bits of the stuffed part.
constexpr uint32_t maxFrameBits(int len, bool extended)
{
    return frameOverheadBits(extended) + 8u * uint32_t(len) + (stuffedRegionBits(len, extended) - 1) / 4;
}

} // namespace kbitrate
