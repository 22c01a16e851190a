#pragma once

#include "common/Bitrates.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

// The Lawicel serial-line CAN ("slcan") text shared by the slcan driver and the adapter inside
// kestrel-sim. Header only, like the bitrate table.
namespace kslcan {

struct Frame {
    uint32_t id = 0;
    uint8_t type = 0; // bit 0 remote request, bit 1 29-bit identifier (as the driver ABI)
    uint8_t len = 0;
    uint8_t data[8] = {};
};

inline constexpr char kAck = '\r';
inline constexpr char kError = '\a';

// The status flags the F command answers ("Fxx").
inline constexpr uint8_t kFlagRxFull = 0x01;
inline constexpr uint8_t kFlagTxFull = 0x02;
inline constexpr uint8_t kFlagErrorWarning = 0x04;
inline constexpr uint8_t kFlagDataOverrun = 0x08;
inline constexpr uint8_t kFlagErrorPassive = 0x20;
inline constexpr uint8_t kFlagArbitrationLost = 0x40;
inline constexpr uint8_t kFlagBusError = 0x80; // the adapter went bus-off

// Bitrates of the S0..S8 commands in bit/s. S7 is 800 kbit/s on Lawicel's own adapters, but
// some firmware (and python-can) take it for 750 kbit/s, so the driver never sends it.
inline constexpr uint32_t kStandardRates[9] = {10000, 20000, 50000, 100000, 125000, 250000, 500000, 800000, 1000000};

// The S code of a bitrate of the program's table that means the same on every adapter, or -1.
constexpr int unambiguousCode(uint32_t bitsPerSecond)
{
    if (bitsPerSecond == 800000)
        return -1;
    for (int i = 0; i < 9; ++i)
        if (kStandardRates[i] == bitsPerSecond)
            return i;
    return -1;
}

inline int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

inline bool parseHex(std::string_view text, uint32_t& value)
{
    value = 0;
    if (text.empty())
        return false;
    for (char c : text) {
        const int d = hexDigit(c);
        if (d < 0)
            return false;
        value = value * 16 + uint32_t(d);
    }
    return true;
}

// "t12380011223344", "T1234567880011...", "r1230", "R123456780" (no CR); with timestamps on, four
// more hex digits may follow, which are ignored.
inline std::optional<Frame> parseFrame(std::string_view line)
{
    if (line.empty())
        return std::nullopt;
    Frame f;
    const char kind = line[0];
    if (kind != 't' && kind != 'T' && kind != 'r' && kind != 'R')
        return std::nullopt;
    const bool extended = kind == 'T' || kind == 'R';
    const bool remote = kind == 'r' || kind == 'R';
    f.type = uint8_t((remote ? 0x01 : 0) | (extended ? 0x02 : 0));
    const size_t idDigits = extended ? 8 : 3;
    if (line.size() < 1 + idDigits + 1)
        return std::nullopt;
    uint32_t id = 0, len = 0;
    if (!parseHex(line.substr(1, idDigits), id) || !parseHex(line.substr(1 + idDigits, 1), len) || len > 8)
        return std::nullopt;
    if (id > (extended ? 0x1FFFFFFFu : 0x7FFu))
        return std::nullopt;
    f.id = id;
    f.len = uint8_t(len);
    size_t pos = 2 + idDigits;
    if (!remote) {
        if (line.size() < pos + 2 * len)
            return std::nullopt;
        for (uint32_t i = 0; i < len; ++i) {
            uint32_t byte = 0;
            if (!parseHex(line.substr(pos + 2 * i, 2), byte))
                return std::nullopt;
            f.data[i] = uint8_t(byte);
        }
        pos += 2 * len;
    }
    const size_t rest = line.size() - pos;
    uint32_t ignored = 0;
    if (rest != 0 && !(rest == 4 && parseHex(line.substr(pos), ignored)))
        return std::nullopt;
    return f;
}

// The frame's command text without the CR.
inline std::string frameText(const Frame& f)
{
    const bool extended = f.type & 0x02;
    const bool remote = f.type & 0x01;
    char buffer[40];
    int n = std::snprintf(buffer, sizeof buffer, extended ? "%c%08X%X" : "%c%03X%X",
                          remote ? (extended ? 'R' : 'r') : (extended ? 'T' : 't'),
                          unsigned(f.id & (extended ? 0x1FFFFFFFu : 0x7FFu)), unsigned(f.len > 8 ? 8 : f.len));
    if (!remote)
        for (int i = 0; i < f.len && i < 8; ++i)
            n += std::snprintf(buffer + n, sizeof buffer - size_t(n), "%02X", unsigned(f.data[i]));
    return std::string(buffer, size_t(n));
}

// Characters on the serial line for a frame (with its CR): what a UART spends on it.
inline size_t lineChars(const Frame& f)
{
    return 1 + ((f.type & 0x02) ? 8 : 3) + 1 + ((f.type & 0x01) ? 0 : 2u * f.len) + 1;
}

} // namespace kslcan
