#pragma once

#include <QLocale>
#include <QString>

#include <cmath>
#include <optional>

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

// A number a person typed: the locale's decimal separator or a point, one of them at most,
// never a group separator (German "6,249" and English "6,249" must not both pass as 6249).
// Anything else, infinities and NaN included, is refused.
inline std::optional<double> parseTypedNumber(const QString& text)
{
    const QLocale locale = numberLocale();
    const QChar decimal = decimalSeparator();
    const QString group = locale.groupSeparator();
    const QString minus = locale.negativeSign();
    QString plain;
    int separators = 0;
    for (const QChar c : text.trimmed()) {
        if (c == QLatin1Char('.') || c == decimal) {
            ++separators;
            plain += QLatin1Char('.');
        } else if (c == QLatin1Char(',') || group.contains(c) || c.isSpace()) {
            return std::nullopt;
        } else if (!minus.isEmpty() && minus.contains(c)) {
            plain += QLatin1Char('-');
        } else {
            plain += c;
        }
    }
    if (separators > 1 || plain.isEmpty())
        return std::nullopt;
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = c.toDouble(plain, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// What is said about a typed number that parseTypedNumber refused.
inline QString typedNumberRefusal(const QString& text)
{
    const QChar decimal = decimalSeparator();
    const QString separators = decimal == QLatin1Char('.') ? QStringLiteral("'.'")
                                                           : QStringLiteral("'%1' or '.'").arg(decimal);
    return QStringLiteral("'%1' is not a number: write it with %2 as the decimal separator and no thousands "
                          "separator")
        .arg(text, separators);
}

// Fixed-point with the given number of decimals ("%.*f" in the user's format).
inline QString fixedNumber(double value, int decimals) { return numberLocale().toString(value, 'f', decimals); }

// Shortest general form, up to 15 significant digits ("0,25").
inline QString generalNumber(double value) { return numberLocale().toString(value, 'g', 15); }

// Upper-case hexadecimal, zero-padded to at least `digits` digits ("00FF").
inline QString upperHex(quint32 value, int digits) { return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper(); }
