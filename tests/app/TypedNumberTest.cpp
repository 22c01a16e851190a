// Numbers a person types, in the separators of the user's locale.
#include "common/NumberFormat.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <optional>

namespace {

// The default locale for one test; the process's own afterwards.
class DefaultLocale {
public:
    // m_before is default-constructed before this body runs, so it captures the default locale in
    // force before the test's locale replaces it.
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    // Restoring on destruction keeps the chosen locale to this scope, even when an expectation
    // fails inside it.
    ~DefaultLocale() { QLocale::setDefault(m_before); }

private:
    QLocale m_before;
};

// One input with the result expected under each default locale. nullopt means parseTypedNumber
// must refuse it.
struct TypedCase {
    const char* text;
    std::optional<double> german; // under de_DE
    std::optional<double> english; // under C
};

// Each input is parsed once under de_DE and once under C. For example, " 6,249 " gives 6.249 under
// German, where surrounding blanks are allowed, but nothing under C, where the comma counts as a
// group separator.
TEST(TypedNumber, EitherSeparatorButNeverAGroupSeparatorOrBoth)
{
    const TypedCase cases[] = {
        {"-0,500", -0.5, std::nullopt}, // the comma of German, a group separator in C
        {"-0.5", -0.5, -0.5},
        {" 6,249 ", 6.249, std::nullopt},
        {"6.249", 6.249, 6.249},       // a point is a decimal point in both
        {"1.234,5", std::nullopt, std::nullopt},
        {"1,234.5", std::nullopt, std::nullopt},
        {"1.000.000", std::nullopt, std::nullopt},
        {"1,000,000", std::nullopt, std::nullopt},
        {"1 000", std::nullopt, std::nullopt},
        {"+12", 12.0, 12.0},
        {"1e3", 1000.0, 1000.0},
        {"", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {",", std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt},
        {"1e400", std::nullopt, std::nullopt},
        {"12bar", std::nullopt, std::nullopt},
    };
    // The bool selects which column of a row is expected under that locale.
    for (const auto& [locale, german] : {std::pair{QLocale(QLocale::German, QLocale::Germany), true},
                                         std::pair{QLocale::c(), false}}) {
        DefaultLocale scope(locale);
        for (const TypedCase& c : cases) {
            // An input with both separators, grouped thousands or a suffix such as "12bar" is
            // refused in both columns.
            const std::optional<double> expected = german ? c.german : c.english;
            const std::optional<double> parsed = parseTypedNumber(QString::fromUtf8(c.text));
            EXPECT_EQ(parsed, expected) << c.text << (german ? " (German)" : " (C)");
        }
    }
}

// Under German the message offers both ',' and '.'. Under C it offers only '.', since ',' is the
// group separator there.
TEST(TypedNumber, RefusalNamesTheTextAndTheSeparators)
{
    {
        DefaultLocale scope(QLocale(QLocale::German, QLocale::Germany));
        EXPECT_EQ(typedNumberRefusal("1.234,5"), "'1.234,5' is not a number: write it with ',' or '.' as the decimal "
                                                 "separator and no thousands separator");
    }
    // The German scope ended at the brace above, so this scope starts from the process's own
    // locale.
    DefaultLocale scope(QLocale::c());
    EXPECT_EQ(typedNumberRefusal("6,249"),
              "'6,249' is not a number: write it with '.' as the decimal separator and no thousands separator");
}

} // namespace
