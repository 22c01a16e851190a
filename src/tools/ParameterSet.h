#pragma once

#include "app/TextIds.h"

#include <QtGlobal>

class tCANopenDMU;

// Store (0x1010) or restore the default (0x1011) parameter set, for the NMT page and
// `kestrel-cli store`/`restore`.
struct ParameterSetOutcome {
    quint8 result = 0;
    quint32 returned = 0; // what the confirmation carried
    quint32 status = 0;
    // A confirmation that carries a value is no success either.
    bool succeeded() const { return result == 0 && returned == 0; }
    // The operator text of the outcome: 146/147 for a store, 148/149 for a restore.
    Text::Id textId = Text::StoreSucceeded;
};

ParameterSetOutcome StoreParameterSet(tCANopenDMU& dmu);
ParameterSetOutcome RestoreParameterSet(tCANopenDMU& dmu);
