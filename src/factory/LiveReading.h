#pragma once

#include <QString>
#include <QtGlobal>

class tCANopenDMU;

// What the calibration dialogs show while the operator applies a pressure: the field value
// (types with calibration registers) and the pressure in `unit`, read now. A read that fails
// shows "- - - -" in its place; no box, the next reading tries again.
QString LiveReadingText(tCANopenDMU& dmu, quint8 unit);
