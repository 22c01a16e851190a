#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

class tCANopenDMU;
class UserPrompt;
enum class DmuType : quint8;

// The transmitter's limit counters, in the order the page shows them.
enum class LimitCounter { OverPressure, UnderPressure, OverTemperature, UnderTemperature };
constexpr int kLimitCounterCount = 4;

struct LimitCounterInfo {
    const char* name;  // "OverPressure", ...: the page's control names and the CLI's words
    quint16 index;     // the counter's object
    int captionId;     // its caption text
    int memoryAddress; // its reset byte in memory area 2 for types other than N-A1; -1: object write
};
const LimitCounterInfo& limitCounterInfo(LimitCounter counter);

// N-A1 and K-6* keep limit counters; the under-pressure counter only N-A1.
bool HasLimitCounters(DmuType type);
bool HasLimitCounter(DmuType type, LimitCounter counter);

// Reading and resetting one counter; a failed transfer is shown through the prompt.
class LimitCounterProcedures {
public:
    LimitCounterProcedures(tCANopenDMU& dmu, UserPrompt& prompt) : m_dmu(dmu), m_prompt(prompt) {}

    // The counter's value, or nothing after the failure's box.
    std::optional<quint32> read(LimitCounter counter);
    // Opens the calibration access (N-A1 and the object-written counter), writes 0 to the
    // counter (K-6* with size 4) or its reset byte of memory area 2, reads it back, and in
    // every case, also when an error is thrown, resets the node (text 125 when that fails).
    // The value read back, or nothing after the failure's box.
    std::optional<quint32> reset(LimitCounter counter);

private:
    std::optional<quint32> writeZero(LimitCounter counter);

    tCANopenDMU& m_dmu;
    UserPrompt& m_prompt;
};
