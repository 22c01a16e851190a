#include "tools/ParameterSet.h"

#include "transmitter/CANopenDMU.h"

ParameterSetOutcome StoreParameterSet(tCANopenDMU& dmu)
{
    ParameterSetOutcome o;
    o.result = dmu.StoreParameters(o.returned, o.status);
    o.textId = o.succeeded() ? 146 : 147;
    return o;
}

ParameterSetOutcome RestoreParameterSet(tCANopenDMU& dmu)
{
    ParameterSetOutcome o;
    o.result = dmu.RestoreDefaultParameters(o.returned, o.status);
    o.textId = o.succeeded() ? 148 : 149;
    return o;
}
