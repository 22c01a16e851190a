#pragma once

#include <QChar>
#include <QString>
#include <bitset>

// Option bits of FilterKeyPress.
namespace KeyFilterOption {
constexpr quint16 Minus = 0x0001;
constexpr quint16 Decimal = 0x0002;
constexpr quint16 Digits = 0x0004;
constexpr quint16 UpperCase = 0x0008;
constexpr quint16 Letters = 0x0010;
constexpr quint16 MaxLength = 0x0020;
constexpr quint16 Hex = 0x0040;
constexpr quint16 HexDollar = 0x0080;
constexpr quint16 Umlauts = 0x0100;
constexpr quint16 CharSet = 0x0200;
} // namespace KeyFilterOption

struct KeyFilterInput {
    QString text;          // the control's current text
    int selectionStart = 0;
    int selectionLength = 0;
    QChar character;       // the typed character
    quint16 options = 0;
    std::bitset<256> characterSet; // used only with CharSet
    int maxLength = 0;             // used only with MaxLength
    QChar decimalSeparator = QLatin1Char('.');
};

// The character that goes on (possibly changed), or QChar(0) when it is dropped.
QChar FilterKeyPress(const KeyFilterInput& input);

// Builds the input for an edit field from its state as Qt reports it: with nothing
// selected (selectionLength 0, selectionStart possibly -1) the cursor position is the
// place of the character. The decimal separator is the default locale's.
KeyFilterInput keyFilterInputFor(const QString& text, int cursorPosition, int selectionStart, int selectionLength,
                                 QChar character, quint16 options, int maxLength = 0);
// The text the field holds after the filtered character went in (the selection replaced);
// the text unchanged when the character was dropped or is a control character.
QString textAfterKey(const KeyFilterInput& input, QChar filtered);
