/*
 * Decides for one key press in a text field whether the character is accepted, and in which form,
 * from a bit set of allowed kinds such as digits, hexadecimal, decimal, minus, letters, umlauts,
 * case, a character set and a length limit. Numeric kinds are checked by building the text the key
 * would leave and parsing it. keyFilterInputFor gathers a field's state, FilterKeyPress returns
 * the accepted character or a null QChar, and textAfterKey applies that result.
 */
#include "app/KeyFilter.h"

#include <QLocale>

#include <algorithm>

namespace {

using namespace KeyFilterOption;

enum class Check { None, Float, Hex };

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool isHexLetter(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('F')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}
bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}
bool isUmlaut(QChar c)
{
    return QStringView(u"ÄÖÜäöü").contains(c);
}

QChar upperAscii(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ? QChar(c.unicode() & ~0x20) : c;
}

// With a comma separator "1,5" reads as 1.5 and "1.5" is refused; at least one digit is required
// and group separators are rejected.
bool isFloat(const QString& text, QChar separator)
{
    QString t = text;
    // With another separator a "." would be a group separator to the operator, never a point.
    if (separator != QLatin1Char('.')) {
        if (t.contains(QLatin1Char('.')))
            return false;
        t.replace(separator, QLatin1Char('.'));
    }
    // A sign and a separator without any digit ("-,") are no number yet.
    if (std::none_of(t.cbegin(), t.cend(), isAsciiDigit))
        return false;
    // "1." is a number in progress and a valid one; the C locale parser wants a digit after it.
    if (t.endsWith(QLatin1Char('.')))
        t += QLatin1Char('0');
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    c.toDouble(t, &ok);
    return ok;
}

// Accepts an optional "$" followed only by hexadecimal digits whose value fits 64 bits; "$" alone
// is refused here.
bool isHex64(const QString& text)
{
    QStringView digits(text);
    if (digits.startsWith(QLatin1Char('$')))
        digits = digits.mid(1);
    if (digits.isEmpty())
        return false;
    for (QChar c : digits) {
        if (!isAsciiDigit(c) && !isHexLetter(c))
            return false;
    }
    bool ok = false;
    (void)digits.toULongLong(&ok, 16);
    return ok;
}

} // namespace

QChar FilterKeyPress(const KeyFilterInput& input)
{
    const quint16 opt = input.options;
    const QString& text = input.text;
    // Clamped so a cursor or selection past the text's end cannot index outside it.
    const int start = qBound(0, input.selectionStart, int(text.size()));
    const int length = qBound(0, input.selectionLength, int(text.size()) - start);
    QChar ch = input.character;
    const ushort code = ch.unicode();

    // Backspace, and a key that replaces a selection, pass even at the limit, since neither
    // lengthens the text.
    if ((opt & MaxLength) && code != 8 && length == 0 && text.size() >= input.maxLength)
        return QChar();
    // A listed character below 256 bypasses every other rule.
    if ((opt & CharSet) && code < 256 && input.characterSet.test(code))
        return ch;

    // Umlauts or any higher option turn off the numeric check for digits and hex letters.
    const bool highBits = opt >= Umlauts; // any bit from 0x0100 up
    Check check = Check::None;
    // The control codes for select-all, copy, backspace, return, paste and cut always pass.
    if (code == 1 || code == 3 || code == 8 || code == 13 || code == 22 || code == 24) {
        return ch;
    } else if (ch == QLatin1Char('$') && (opt & HexDollar)) {
        check = Check::Hex;
    } else if ((ch == QLatin1Char(',') || ch == QLatin1Char('.')) && (opt & Decimal)) {
        // Either key types the locale's separator, so with a comma separator "." is entered as
        // ",".
        ch = input.decimalSeparator;
        check = Check::Float;
    } else if (ch == QLatin1Char('-') && (opt & Minus)) {
        check = Check::Float;
    } else if (isAsciiDigit(ch)) {
        if (!(opt & (Decimal | Digits | Hex | HexDollar)))
            return QChar();
        if ((opt & Letters) || highBits)
            check = Check::None;
        else
            check = (opt & (Hex | HexDollar)) ? Check::Hex : Check::Float;
    } else if (isHexLetter(ch)) {
        if (!(opt & (Letters | Hex | HexDollar)))
            return QChar();
        if (opt & UpperCase)
            ch = upperAscii(ch);
        check = ((opt & (Minus | Decimal | Letters)) || highBits) ? Check::None : Check::Hex;
    } else if (isAsciiLetter(ch)) {
        if (!(opt & Letters))
            return QChar();
        if (opt & UpperCase)
            ch = upperAscii(ch);
    } else if (isUmlaut(ch)) {
        if (!(opt & Umlauts))
            return QChar();
        if (opt & UpperCase)
            ch = ch.toUpper();
    } else {
        return QChar();
    }

    if (check == Check::None)
        return ch;
    // The text as it would be after the key: "12" with the cursor at 1 and a "," typed gives
    // "1,2", which is then parsed.
    const QString result = text.left(start) + ch + text.mid(start + length);
    // A text that is only the new character is a number being started ("-", ",").
    if (result.isEmpty() || result == QString(ch))
        return ch;
    const bool ok = check == Check::Float ? isFloat(result, input.decimalSeparator) : isHex64(result);
    return ok ? ch : QChar();
}

KeyFilterInput keyFilterInputFor(const QString& text, int cursorPosition, int selectionStart, int selectionLength,
                                 QChar character, quint16 options, int maxLength)
{
    KeyFilterInput in;
    in.text = text;
    const bool selected = selectionLength > 0 && selectionStart >= 0;
    in.selectionStart = selected ? selectionStart : cursorPosition;
    in.selectionLength = selected ? selectionLength : 0;
    in.character = character;
    in.options = options;
    in.maxLength = maxLength;
    const QString point = QLocale().decimalPoint();
    // A locale without a point character falls back to ".".
    in.decimalSeparator = point.isEmpty() ? QLatin1Char('.') : point.at(0);
    return in;
}

QString textAfterKey(const KeyFilterInput& input, QChar filtered)
{
    // A refused key or a control code leaves the text as it was.
    if (filtered.isNull() || filtered.unicode() < 0x20)
        return input.text;
    const int start = qBound(0, input.selectionStart, int(input.text.size()));
    const int length = qBound(0, input.selectionLength, int(input.text.size()) - start);
    return input.text.left(start) + filtered + input.text.mid(start + length);
}
