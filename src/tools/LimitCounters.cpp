/*
 * Holds each limit counter's object and memory byte, and per transmitter family which counters
 * exist and how a reset reaches them. LimitCounterProcedures reads a counter with one upload. A
 * reset opens the calibration access code and downloads 0 to the object, or writes 0 to the
 * counter's byte in memory area 2. It then reads the counter back and always ends with an NMT node
 * reset. Before each exchange the step callback is asked, given its position and the total from
 * resetExchanges.
 */
#include "tools/LimitCounters.h"

#include "app/ResourceHandler.h"
#include "common/UserPrompt.h"
#include "transmitter/CANopenDMU.h"
#include "transmitter/DmuFamily.h"

namespace {

// The order must match LimitCounter, because limitCounterInfo indexes this array by the enum's
// value. UnderPressure's -1 means it has no reset byte and is always reset through its object.
const LimitCounterInfo kCounters[kLimitCounterCount] = {
    {"OverPressure", 0x2206, 71, 20},
    {"UnderPressure", 0x2207, 72, -1},
    {"OverTemp", 0x2208, 73, 30},
    {"UnderTemp", 0x2209, 74, 25},
};

struct CounterFamily {
    bool counters = false;      // over pressure and the temperatures
    bool underPressure = false; // the under-pressure counter too
    bool resetByObject = false; // reset by writing the object behind the calibration code, not a memory byte
    quint8 objectSize = 0;      // download size of an object reset (0: none given)
};

// Only the N-A1 and K-6 entries turn counters on. Every other family keeps the defaults, so
// HasLimitCounters is false for them.
constexpr FamilyTable<CounterFamily> kCounterFamilies{
    {DmuFamilyId::NA1, {true, true, true, 0}},
    {DmuFamilyId::K6, {true, false, false, 4}},
    {DmuFamilyId::NA1V1, {}},
    {DmuFamilyId::Profile, {}},
    {DmuFamilyId::MemoryOnly, {}},
    {DmuFamilyId::None, {}},
};

} // namespace

const LimitCounterInfo& limitCounterInfo(LimitCounter counter) { return kCounters[int(counter)]; }

bool HasLimitCounters(DmuType type) { return kCounterFamilies.of(type).counters; }

bool HasLimitCounter(DmuType type, LimitCounter counter)
{
    const CounterFamily& family = kCounterFamilies.of(type);
    // UnderPressure has its own flag; every other counter follows the family's counters flag.
    return counter == LimitCounter::UnderPressure ? family.underPressure : family.counters;
}

bool LimitCounterProcedures::openByAccessCode(LimitCounter counter) const
{
    // True when the family resets through objects or the counter has no memory byte. UnderPressure
    // is therefore always true.
    return kCounterFamilies.of(m_dmu.Type).resetByObject || limitCounterInfo(counter).memoryAddress < 0;
}

int LimitCounterProcedures::resetExchanges(LimitCounter counter) const
{
    // Example: OverTemp on K-6 takes 3 exchanges, while any counter on N-A1 takes 4, with the
    // access code first.
    return (openByAccessCode(counter) ? 1 : 0) + 3; // the zero, the read back, the node reset
}

std::optional<quint32> LimitCounterProcedures::read(LimitCounter counter)
{
    return readAt(counter, 0, kReadExchanges);
}

std::optional<quint32> LimitCounterProcedures::readAt(LimitCounter counter, int done, int total)
{
    // A refusal by the step returns nothing without showing a box.
    if (!mayGoOn(m_step, done, total))
        return std::nullopt;
    quint32 data = 0, status = 0;
    const quint8 result = m_dmu.SDORead(limitCounterInfo(counter).index, 0, data, status);
    if (result != 0) {
        m_dmu.ShowSDOError(m_prompt, result, data, status);
        return std::nullopt;
    }
    return data;
}

std::optional<quint32> LimitCounterProcedures::writeZero(LimitCounter counter)
{
    const LimitCounterInfo& info = limitCounterInfo(counter);
    quint32 data = 0, status = 0;
    quint8 result = 0;
    const CounterFamily& family = kCounterFamilies.of(m_dmu.Type);
    const int total = resetExchanges(counter);
    int done = 0;
    // `done` advances before each exchange, so the step sees consecutive positions of the same
    // total that reset later uses for the node reset.
    if (openByAccessCode(counter)) {
        if (!mayGoOn(m_step, done++, total))
            return std::nullopt;
        // A failed access code is reported, but the download still goes ahead.
        if (m_dmu.WriteCalibrationAccessCode(data, status) != 0)
            m_prompt.error(tr_id(Text::CalibrationAccessFailed));
        if (!mayGoOn(m_step, done++, total))
            return std::nullopt;
        data = 0;
        status = 0;
        result = m_dmu.SDOWrite(info.index, 0, data, status, family.objectSize);
    } else {
        if (!mayGoOn(m_step, done++, total))
            return std::nullopt;
        result = m_dmu.WriteMemoryByte(2, quint8(info.memoryAddress), status, 0);
        // The byte write hands back no data value; the abort code is the object's.
        data = m_dmu.LastTransferData();
    }
    // The read-back is the next exchange, at position `done`, and shares the same total.
    if (result == 0)
        return readAt(counter, done, total);
    if (result == tCANopenDMU::NoSuchMemoryArea) // no transfer to describe
        m_prompt.error(QStringLiteral("DMU Type not supported!"));
    else
        m_dmu.ShowSDOError(m_prompt, result, data, status);
    return std::nullopt;
}

std::optional<quint32> LimitCounterProcedures::reset(LimitCounter counter)
{
    // The access code may be open now: the reset closes it again, also after a failure.
    auto resetNode = [this, counter] {
        const int total = resetExchanges(counter);
        // Asked at position total - 1, whatever position an earlier refusal stopped at.
        if (!mayGoOn(m_step, total - 1, total))
            return;
        if (m_dmu.NMTResetNode() != 0)
            m_prompt.error(tr_id(Text::ResetNodeFailed));
    };
    std::optional<quint32> value;
    try {
        value = writeZero(counter);
    } catch (...) {
        resetNode();
        throw;
    }
    resetNode();
    return value;
}
