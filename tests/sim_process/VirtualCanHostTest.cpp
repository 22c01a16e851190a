// The frame lines of the virtualcan protocol as kestrel-sim's server writes and reads them: the
// program's bridge and Qt's own clients send remote requests as zero bytes of the asked length,
// 29-bit identifiers with X, and the identifier in decimal.
#include "VirtualCanHost.h"

#include <gtest/gtest.h>

namespace {

struct LineCase {
    const char* line;
    ksim::CanFrame frame;
};

TEST(VirtualCanHostLines, FramesAndTheirLinesBothWays)
{
    const LineCase cases[] = {
        {"1413##4318100147000000", ksim::CanFrame::make(0x585, {0x43, 0x18, 0x10, 0x01, 0x47, 0, 0, 0})},
        {"268435460#X#", ksim::CanFrame::make(0x10000004, {}, 0x02)},
        {"268435461#X#0102030405060708", ksim::CanFrame::make(0x10000005, {1, 2, 3, 4, 5, 6, 7, 8}, 0x02)},
        {"385#R#00000000", ksim::CanFrame::make(0x181, {0, 0, 0, 0}, 0x01)},
        {"0##", ksim::CanFrame::make(0x000, {})},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(VirtualCanHost::frameText(c.frame), QByteArray(c.line));
        const auto parsed = VirtualCanHost::parseFrameText(c.line);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->id, c.frame.id);
        EXPECT_EQ(parsed->type, c.frame.type);
        EXPECT_EQ(parsed->len, c.frame.len);
        EXPECT_EQ(parsed->data, c.frame.data);
    }
}

TEST(VirtualCanHostLines, LinesNoNodeCanTakeAreRefused)
{
    for (const char* line : {"1413#F#43", "1413#L#43", "2048##00", "536870912#X#", "1##001122334455667788", "abc##00",
                             "1413#43", "-1##00"}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(VirtualCanHost::parseFrameText(line).has_value());
    }
}

} // namespace
