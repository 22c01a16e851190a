#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

class tCANopenDMU;

// A transmitter reports a write as done also when it kept nothing of it (a store that did not
// take, a value it clamped): success is reported only once a read shows what it holds now.

// How long a node may take to answer again after a reset: 3 s, which a transmitter's boot
// takes well within. Tests on a simulated bus whose nodes boot at once may shorten it.
int AnswerAfterResetMillis();
void SetAnswerAfterResetMillis(int millis);

// A read of a node that was just reset, repeated while it goes unanswered (it is still
// booting) until it is answered, fails otherwise, or AnswerAfterResetMillis() have passed.
quint8 ReadAfterReset(const std::function<quint8()>& read);

// Whether the node answers at `node` after a reset (an SDO read of its device type; an abort
// is an answer too). The object's node ID stays as it was.
bool AnswersAfterReset(tCANopenDMU& dmu, quint8 node);

// Whether an adjustment value read back (bar) is the one written, to the resolution the
// transmitter keeps it in (its decimal digits in its own unit).
bool SameAdjustment(const tCANopenDMU& dmu, double writtenBar, double readBar);

// "... 0.500 bar": a value in bar in the transmitter's unit, as the adjustment shows it.
QString AdjustmentValueText(tCANopenDMU& dmu, double bar);
