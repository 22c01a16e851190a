/*
 * Each function runs one transfer and turns it into an outcome. Success needs both a zero result
 * and a zero returned value, and the text ID is chosen from that.
 */
#include "tools/ParameterSet.h"

#include "app/TextIds.h"
#include "transmitter/CANopenDMU.h"

ParameterSetOutcome StoreParameterSet(tCANopenDMU& dmu)
{
    ParameterSetOutcome o;
    o.result = dmu.StoreParameters(o.returned, o.status);
    o.textId = o.succeeded() ? Text::StoreSucceeded : Text::StoreFailed;
    return o;
}

ParameterSetOutcome RestoreParameterSet(tCANopenDMU& dmu)
{
    ParameterSetOutcome o;
    o.result = dmu.RestoreDefaultParameters(o.returned, o.status);
    o.textId = o.succeeded() ? Text::RestoreSucceeded : Text::RestoreFailed;
    return o;
}
