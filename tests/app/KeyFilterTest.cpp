/*
 * Checks FilterKeyPress, which takes a field's text, its selection, the typed character, option
 * bits, a maximum length and the decimal separator in a KeyFilterInput. It returns the character
 * to insert, a changed one such as an upper-cased letter or the local separator, or a null QChar
 * to drop the key. A table of cases covers a signed decimal field, a two-digit hex cell and other
 * option sets. Two more tests cover an explicit character set and keyFilterInputFor, which turns
 * Qt's edit state into that input, with textAfterKey giving the text the key would produce.
 */
#include "app/KeyFilter.h"

#include <gtest/gtest.h>

namespace {

constexpr quint16 kOffsetField = 0x0003; // minus and decimal separator
constexpr quint16 kEepromCell = 0x0068;  // hex digits, max length, upper case

struct KeyCase {
    const char* name;
    const char* text;
    int selectionStart;
    int selectionLength;
    char16_t typed;
    quint16 options;
    int maxLength;
    char16_t separator;
    char16_t expected; // 0: dropped
};
// Names each generated test after the case's name field.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

// Parameterised over KeyCase, one test per table row.
class FilterKeyPressTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(FilterKeyPressTest, PassesChangesOrDrops)
{
    const KeyCase& c = GetParam();
    KeyFilterInput in;
    in.text = QString::fromUtf8(c.text);
    in.selectionStart = c.selectionStart;
    in.selectionLength = c.selectionLength;
    in.character = QChar(c.typed);
    in.options = c.options;
    in.maxLength = c.maxLength;
    in.decimalSeparator = QChar(c.separator);
    // When expected is 0 the result must be the null QChar, meaning the key is dropped.
    EXPECT_EQ(FilterKeyPress(in), QChar(c.expected));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Fields, FilterKeyPressTest, ::testing::Values(
    // Offset field with the German separator.
    KeyCase{"PointAfterDigitBecomesComma",  "1",    1, 0, u'.', kOffsetField, 0, u',', u','},
    KeyCase{"CommaAfterDigitStays",         "1",    1, 0, u',', kOffsetField, 0, u',', u','},
    KeyCase{"DigitAfterComma",              "1,",   2, 0, u'5', kOffsetField, 0, u',', u'5'},
    KeyCase{"MinusIntoEmpty",               "",     0, 0, u'-', kOffsetField, 0, u',', u'-'},
    KeyCase{"MinusBeforeNumber",            "12",   0, 0, u'-', kOffsetField, 0, u',', u'-'},
    KeyCase{"MinusAfterDigitDropped",       "1",    1, 0, u'-', kOffsetField, 0, u',', 0},
    KeyCase{"LetterDropped",                "1",    1, 0, u'a', kOffsetField, 0, u',', 0},
    KeyCase{"SecondSeparatorDropped",       "1,5",  3, 0, u'.', kOffsetField, 0, u',', 0},
    KeyCase{"SecondCommaDropped",           "1,5",  1, 0, u',', kOffsetField, 0, u',', 0},
    KeyCase{"DigitAfterMinus",              "-",    1, 0, u'7', kOffsetField, 0, u',', u'7'},
    KeyCase{"BackspacePasses",              "1,5",  3, 0, 8,    kOffsetField, 0, u',', 8},
    KeyCase{"SpaceDropped",                 "1",    1, 0, u' ', kOffsetField, 0, u',', 0},
    KeyCase{"SelectionReplacedByMinus",     "12",   0, 2, u'-', kOffsetField, 0, u',', u'-'},
    KeyCase{"SeparatorAfterLoneMinusDropped", "-", 1, 0, u'.', kOffsetField, 0, u',', 0},
    KeyCase{"MinusBeforeLoneSeparatorDropped", ",", 0, 0, u'-', kOffsetField, 0, u',', 0},
    KeyCase{"SeparatorBeforeDigits",        "5",    0, 0, u'.', kOffsetField, 0, u',', u','},
    // English separator: a comma becomes the point.
    KeyCase{"CommaBecomesPoint",            "3",    1, 0, u',', kOffsetField, 0, u'.', u'.'},
    // EEPROM cell.
    KeyCase{"HexLetterUpperCased",          "",     0, 0, u'a', kEepromCell, 2, u'.', u'A'},
    KeyCase{"SecondHexDigit",               "A",    1, 0, u'f', kEepromCell, 2, u'.', u'F'},
    KeyCase{"NonHexLetterDropped",          "",     0, 0, u'g', kEepromCell, 2, u'.', 0},
    KeyCase{"ThirdCharacterDropped",        "AB",   2, 0, u'1', kEepromCell, 2, u'.', 0},
    KeyCase{"SelectionReplaced",            "AB",   0, 2, u'c', kEepromCell, 2, u'.', u'C'},
    KeyCase{"BackspaceAtMaxLength",         "AB",   2, 0, 8,    kEepromCell, 2, u'.', 8},
    KeyCase{"MinusDroppedInHexCell",        "",     0, 0, u'-', kEepromCell, 2, u'.', 0},
    // Hexadecimal with "$" and 64-bit range.
    KeyCase{"DollarFirst",                  "",     0, 0, u'$', 0x0080, 0, u'.', u'$'},
    KeyCase{"DollarAfterDollarDropped",     "$",    1, 0, u'$', 0x0080, 0, u'.', 0},
    KeyCase{"SixteenthHexDigit",            "FFFFFFFFFFFFFFF",  15, 0, u'F', 0x0040, 0, u'.', u'F'},
    KeyCase{"SeventeenthHexDigitDropped",   "FFFFFFFFFFFFFFFF", 16, 0, u'F', 0x0040, 0, u'.', 0},
    // Letters and umlauts pass without a check; the character set passes anything in it.
    KeyCase{"LetterWithLetters",            "12",   2, 0, u'z', 0x0018, 0, u'.', u'Z'},
    KeyCase{"UmlautUpperCased",             "",     0, 0, u'ö', 0x0108, 0, u'.', u'Ö'},
    KeyCase{"UmlautWithoutOptionDropped",   "",     0, 0, u'ö', 0x0010, 0, u'.', 0}
), [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(FilterKeyPress, CharacterSetPassesItsCharactersUnchecked)
{
    KeyFilterInput in;
    in.text = QStringLiteral("1");
    in.selectionStart = 1;
    // The character set is combined with the offset-field bits: x is in the set and passes though
    // it is no digit, while y is not in it and is dropped.
    in.options = KeyFilterOption::CharSet | kOffsetField;
    in.characterSet.set('x');
    in.character = QLatin1Char('x');
    EXPECT_EQ(FilterKeyPress(in), QLatin1Char('x'));
    in.character = QLatin1Char('y');
    EXPECT_TRUE(FilterKeyPress(in).isNull());
}

TEST(FilterKeyPress, QtEditStateMapsToTheCaretOrSelection)
{
    // Qt reports -1 as selection start when nothing is selected: the caret decides.
    KeyFilterInput in = keyFilterInputFor(QStringLiteral("AB"), 1, -1, 0, QLatin1Char('c'), 0x0048, 0);
    // A selection start of -1 is replaced by the caret position 1, with an empty selection.
    EXPECT_EQ(in.selectionStart, 1);
    EXPECT_EQ(in.selectionLength, 0);
    // The c is upper-cased and inserted at the caret, between A and B.
    EXPECT_EQ(textAfterKey(in, FilterKeyPress(in)), "ACB");

    in = keyFilterInputFor(QStringLiteral("ABCD"), 3, 1, 2, QLatin1Char('e'), 0x0048, 0);
    // Caret 3, but a selection from 1 of length 2 replaces BC with the upper-cased E.
    EXPECT_EQ(textAfterKey(in, FilterKeyPress(in)), "AED");
    // A null character, as returned for a dropped key, leaves the text unchanged even with a
    // selection.
    EXPECT_EQ(textAfterKey(in, QChar()), "ABCD");
}

} // namespace
