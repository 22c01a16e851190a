#pragma once

#include "common/KestrelError.h"
#include "transmitter/CANopenDMU.h"

#include <QString>

// The text of a failed transfer; a result the text table does not know gives the table's
// own message instead of an exception, so one odd answer never costs the rest of a loop.
inline QString transferFailureText(const tCANopenDMU& dmu, quint8 result, quint32 data, quint32 status)
{
    try {
        return dmu.ErrorText(result, data, status);
    } catch (const eKestrel& e) {
        return e.message();
    }
}
