#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The five value views of a 32-bit object value: "HEX:    ", "UINT32: ", "INT32 : ",
// "DOUBLE: " (the bits read as a single-precision float), "VisibleString: ".
QStringList valueViews(quint32 value);
// The same lines with the float view first, for objects known to hold a float.
QStringList valueViewsFloatFirst(quint32 value);

// A value longer than four bytes (a segmented upload): "HEX:    " with every byte and
// "VisibleString: " up to the first NUL.
QStringList segmentedValueViews(const QByteArray& bytes);

// A 32-bit pattern read as a single-precision float, in the general format of the views.
QString floatViewText(quint32 bits);
// Eight upper-case hexadecimal digits.
QString hex8(quint32 value);

// Numbers typed into the development tools. Each throws eRange with a message naming the
// field ("Index/hex") and the text, so a handler sends nothing for it.
// Hexadecimal, "$" or "0x" in front allowed, 0..max.
quint32 hexField(const QString& text, quint32 max, const QString& field);
// Unsigned decimal, 0..max.
quint32 decimalField(const QString& text, quint32 max, const QString& field);
// A decimal float in the operator's format (a point is taken too); false when it is not a
// number or does not fit a single-precision float.
bool parseSingle(const QString& text, float& value);
