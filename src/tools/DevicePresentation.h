#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

class tCANopenDMU;

// What the window's device information box and `kestrel-cli identify` show of a connected
// transmitter: the "found" line (text 133), a blank line, node ID, P#, S#, revision and range.
// A read that failed leaves its line empty after the label.
QStringList DeviceInformationLines(tCANopenDMU& dmu);

// The pressure panel's text when there is no value.
constexpr char kNoPressureValue[] = "- - - -";
// A pressure value in bar shown in `unit` with the transmitter's display decimals for it.
QString PressureValueText(tCANopenDMU& dmu, quint8 unit, double bar);
// Why a pressure read failed: the abort text without prefix, the driver status text, or
// "Timeout".
QString PressureFailureText(quint8 result, quint32 abortCode, quint32 status);
