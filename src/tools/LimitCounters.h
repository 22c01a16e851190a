#pragma once

#include "tools/ProcedureStep.h"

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

// Reading and resetting one counter; a failed transfer is shown through the prompt. `step` is
// asked before each exchange; a procedure it ends returns nothing, without a box.
class LimitCounterProcedures {
public:
    LimitCounterProcedures(tCANopenDMU& dmu, UserPrompt& prompt, ProcedureStep step = {})
        : m_dmu(dmu), m_prompt(prompt), m_step(std::move(step))
    {
    }

    // The exchanges of a read and of a reset (the closing node reset included).
    static constexpr int kReadExchanges = 1;
    int resetExchanges(LimitCounter counter) const;

    // The counter's value, or nothing after the failure's box.
    std::optional<quint32> read(LimitCounter counter);
    // Opens the calibration access (N-A1 and the object-written counter), writes 0 to the
    // counter (K-6* with size 4) or its reset byte of memory area 2, reads it back, and in
    // every case, also when an error is thrown, resets the node (text 125 when that fails).
    // The value read back, or nothing after the failure's box. The closing reset is asked of
    // `step` as the last exchange also after an earlier one was refused.
    std::optional<quint32> reset(LimitCounter counter);

private:
    bool openByAccessCode(LimitCounter counter) const;
    std::optional<quint32> readAt(LimitCounter counter, int done, int total);
    std::optional<quint32> writeZero(LimitCounter counter);

    tCANopenDMU& m_dmu;
    UserPrompt& m_prompt;
    ProcedureStep m_step;
};
