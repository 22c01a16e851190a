#pragma once

#include <functional>

#include <QString>
#include <QtGlobal>

class tCANopenDMU;
class UserPrompt;
enum class DmuType : quint8;

// How a type keeps its zero and span: two 16-bit registers (ZS, FS) or two
// single-precision coefficients (KA, KB). Other types cannot be calibrated.
enum class CalibrationGroup { None, IntegerRegisters, Coefficients };
CalibrationGroup calibrationGroupOf(DmuType type);
// N-A1 and N-A1 V1: the sensor electronics (ISE) hold the registers, restart on their own
// reset (ISEReset) and carry a head number.
bool HasIseElectronics(DmuType type);

// The transmitter and the operator as the calibration sees them. The waits are
// settable so tests on the deterministic bus need not sit through them.
struct CalibrationLink {
    tCANopenDMU& dmu;
    UserPrompt& prompt;
    double applyWaitMs = 2000.0;  // after the reset that makes written registers take effect
    double cancelWaitMs = 300.0;  // after each reset of Cancel
    // Told during a wait after a reset, about every tenth of a second, how long it still takes
    // (0 when it is over), so a window can say what it waits for.
    std::function<void(int millisecondsLeft)> waiting;
};

// Register operations: false on a failed transfer, nothing shown. A type outside
// the group throws eCANopen "Nicht erlaubter DMU-Typ!"; an answer that is not a
// byte throws eRange, and so does a value that does not fit the register (nothing
// is written then: a wrapped value would ruin the calibration silently).
bool ReadZeroRegister(tCANopenDMU& dmu, qint32& value);
bool ReadSpanRegister(tCANopenDMU& dmu, qint32& value);
bool WriteZeroRegister(tCANopenDMU& dmu, qint32 value);
bool WriteSpanRegister(tCANopenDMU& dmu, qint32 value);
bool ReadCoefficientKA(tCANopenDMU& dmu, float& value);
bool ReadCoefficientKB(tCANopenDMU& dmu, float& value);
bool WriteCoefficientKA(tCANopenDMU& dmu, float value);
bool WriteCoefficientKB(tCANopenDMU& dmu, float value);

// Registers a type can hold: 0..65535 on N-A1 and N-A1 V1, -32768..32767 on K-6*.
bool RegisterValueFits(DmuType type, qint64 value);
QString RegisterRangeText(DmuType type);
// Coefficients the calibration writes and a restore accepts: KA an offset on the field value's
// 0..65535 scale, KB a positive gain up to the same bound; finite either way.
bool CoefficientFits(bool span, double value);
QString CoefficientRangeText(bool span);

// The raw measuring value; shows its own error box and answers false on failure.
bool ReadFieldValue(CalibrationLink& link, quint16& value);
// The same read without a box: the transfer result (0 success), with `data` holding what the
// transmitter answered (or the abort code). An answer above 65535 counts as success here;
// the caller decides.
quint8 FieldValueTransfer(tCANopenDMU& dmu, quint32& data, quint32& status);
// Makes written registers take effect (ISE reset or node reset) and waits; shows
// its own error box and answers false on failure.
bool ApplyRegisters(CalibrationLink& link);
// The wait after a reset, with the window kept responsive.
void WaitAfterReset(CalibrationLink& link, double milliseconds);

// Linear map of x from s..e onto S..E; throws eRange when s == e or S == E.
double MapToDigits(double x, double e, double s, double E, double S);
// The field value wanted for a reference in `unitIndex`: 10000 at the range start,
// 60000 at its end, rounded to the nearest integer (a half to the even one).
double WantedFieldValue(const tCANopenDMU& dmu, double reference, quint8 unitIndex);
// Rounds to the nearest integer, an exact half to the even neighbour.
double roundHalfEven(double value);
