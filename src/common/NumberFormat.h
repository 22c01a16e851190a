#pragma once

#include <QLocale>
#include <QString>

// Numbers as the operator sees them: the user's decimal separator, never a group separator.
inline QLocale numberLocale()
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

inline QChar decimalSeparator()
{
    const QString point = numberLocale().decimalPoint();
    return point.isEmpty() ? QLatin1Char('.') : point.at(0);
}

// Fixed-point with the given number of decimals ("%.*f" in the user's format).
inline QString fixedNumber(double value, int decimals) { return numberLocale().toString(value, 'f', decimals); }

// Shortest general form, up to 15 significant digits ("0,25").
inline QString generalNumber(double value) { return numberLocale().toString(value, 'g', 15); }

// Upper-case hexadecimal, zero-padded to at least `digits` digits ("00FF").
inline QString upperHex(quint32 value, int digits) { return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper(); }
