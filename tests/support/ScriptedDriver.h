#pragma once
// A driver whose receive queue a test writes out in advance, for what the simulated bus
// cannot produce: reads that fail between frames, frames that only become readable after a
// request or at a given time, a bus that never falls silent. Bound as the built-in library
// "scripted" (with CAN_WaitReceive) or "scripted-nowait" (without).

#include "can/KCanDriverAbi.h"

#include <QElapsedTimer>
#include <QtGlobal>

#include <deque>
#include <optional>
#include <vector>

namespace scripted {

struct Read {
    quint32 status = 0; // what CAN_Read returns with the record (0: a plain frame)
    KCanMsg msg{};
    int afterWrites = 0; // readable once this many frames were written
    int atMillis = 0; // ... and this long after the script started
};

// A read handing over a frame; a read that fails (no frame) with `status`.
Read frame(quint32 id, quint8 type, std::initializer_list<quint8> bytes, int afterWrites = 0, int atMillis = 0);
Read failedRead(quint32 status, int afterWrites = 0);

struct Script {
    std::deque<Read> reads;
    // When set, every CAN_Read that finds no scripted read readable delivers this frame.
    std::optional<KCanMsg> flood;
    std::vector<KCanMsg> written; // what CAN_Write took, in order
    int readCalls = 0;
    int waitCalls = 0;
    QElapsedTimer clock;
};

Script& script();
// Binds the scripted driver (a fresh, empty script) and opens it; `withWait` picks the table.
void bind(bool withWait = true);
void unbind();

} // namespace scripted
