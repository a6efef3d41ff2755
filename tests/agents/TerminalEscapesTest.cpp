/*
 * Runs strings with terminal control sequences through withoutTerminalEscapes and checks that the
 * readable text, including multi-byte characters, is left.
 */
#include "agents/TerminalEscapes.h"

#include <gtest/gtest.h>

using kestrove::agents::withoutTerminalEscapes;

TEST(TerminalEscapes, OnlyTheReadableTextRemains)
{
    // Some inputs are split in two because a hex escape takes in the hex digits that follow:
    // "\x07after" would swallow the "af".
    const struct
    {
        const char *input;
        const char *expected;
    } cases[] = {
        { "plain text\n", "plain text\n" },
        { "\x1b[31mred\x1b[0m and \x1b[1;38;5;208mbold\x1b[m", "red and bold" },
        { "\x1b]0;window title\x07"
          "after",
            "after" },
        { "\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", "link" },
        { "\x1b[2K\x1b[1Gline", "line" },
        { "\x1b"
          "Ccursor\x1b"
          "7saved",
            "cursorsaved" },
        { "\x1bPdevice string\x1b\\done", "done" },
        { "ends with escape\x1b", "ends with escape" },
        { "\xc3\xa9t\xc3\xa9 \x1b[32m\xe2\x9c\x93\x1b[0m", "\xc3\xa9t\xc3\xa9 \xe2\x9c\x93" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(
            withoutTerminalEscapes(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected));
    }
}
