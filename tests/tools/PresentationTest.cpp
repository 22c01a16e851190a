// Texts both front ends show the same way.
#include "app/ResourceHandler.h"
#include "tools/NodeSearch.h"

#include <gtest/gtest.h>

namespace {

TEST(PresentationTest, PlaceholdersFillInOrderAndLeaveFilledTextAlone)
{
    struct Case {
        const char* text;
        QStringList values;
        const char* filled;
    };
    const Case cases[] = {
        {"%s Pressure Transmitter %s found", {"Varnel", "K-6*"}, "Varnel Pressure Transmitter K-6* found"},
        // A value holding "%s" is not taken for the next placeholder.
        {"%s and %s", {"50%s", "x"}, "50%s and x"},
        {"%s and %s", {"one"}, "one and %s"},
        {"no placeholder", {"spare"}, "no placeholder"},
    };
    for (const Case& tc : cases)
        EXPECT_EQ(FillPlaceholders(QString::fromUtf8(tc.text), tc.values), QString::fromUtf8(tc.filled)) << tc.text;
}

TEST(PresentationTest, RefusedSearchNamesTheStatusOrItsWord)
{
    EXPECT_EQ(SearchRefusedText(0x0001), tCANopenPEAK::CANStatusText(0x0001));
    EXPECT_FALSE(SearchRefusedText(0x0001).isEmpty());
    EXPECT_EQ(SearchRefusedText(0x00AB), QStringLiteral("0x00AB"));
}

} // namespace
