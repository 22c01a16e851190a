#pragma once

#include <QString>
#include <QtGlobal>

class tCANopenDMU;

// What the calibration dialogs show while the operator applies a pressure: the field value
// (types with calibration registers) and the pressure in `unit`, read now. A read that fails
// shows "- - - -" in its place; no box, the next reading tries again. A transmitter that does
// not answer the first read is not asked the second (one time-out, not two).
struct LiveReading {
    QString text;
    bool answered = true; // false when the transmitter was silent
};
LiveReading ReadLiveReading(tCANopenDMU& dmu, quint8 unit);
