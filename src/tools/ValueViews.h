#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// The five value views of a 32-bit object value: "HEX:    ", "UINT32: ", "INT32 : ",
// "DOUBLE: " (the bits read as a single-precision float), "VisibleString: ".
QStringList valueViews(quint32 value);
// The same lines with the float view first, for objects known to hold a float.
QStringList valueViewsFloatFirst(quint32 value);

// A 32-bit pattern read as a single-precision float, in the general format of the views.
QString floatViewText(quint32 bits);
// Eight upper-case hexadecimal digits.
QString hex8(quint32 value);
