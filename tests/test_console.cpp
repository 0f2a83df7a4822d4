// The DOS console filter: what the terminal is sent for DOS console output.
#include <gtest/gtest.h>

#include <string>

#include "command/console.h"

namespace {

std::string filtered(const std::string& bytes)
{
    ConsoleFilter filter;
    std::string out;
    console_filter(&filter, bytes.data(), bytes.size(), &out);
    return out;
}

TEST(ConsoleFilter, TextControlCodesAndSequences)
{
    struct Case {
        std::string dos;
        std::string terminal;
    } cases[] = {
        // Code page 437 as the terminal's characters; the control range as the PC's glyphs.
        {"\xC9\xCD\xBB box", "╔═╗ box"},
        {"\xB0\xB1\xB2\xDB", "░▒▓█"},
        {std::string("\x01\x7F\x1A\x00|", 5), "☺⌂→ |"},
        // CR, LF, BS, BEL and TAB act as on the DOS console.
        {"one\r\ntwo", "one\r\ntwo"},
        {"ab\ncd", "ab\x1b"
                   "Dcd"}, // a line feed keeps the column
        {"\nx", "\nx"},
        {"abc\b\bX", "abc\b\bX"},
        {"\a", "\a"},
        {"a\tb", "a       b"},
        {"12345678\tx", "12345678        x"},
        // ANSI.SYS's cursor moves and erasures, re-made.
        {"\x1b[5;10H", "\x1b[5;10H"},
        {"\x1b[H\x1b[f", "\x1b[1;1H\x1b[1;1H"},
        {"\x1b[99;999H", "\x1b[25;80H"},
        {"\x1b[3A\x1b[B\x1b[0C\x1b[2D", "\x1b[3A\x1b[1B\x1b[1C\x1b[2D"},
        {"\x1b[2J", "\x1b[2J\x1b[H"},
        {"\x1b[K\x1b[0K", "\x1b[K\x1b[K"},
        {"\x1b[s\x1b[u", "\x1b"
                         "7\x1b"
                         "8\x1b[0m"},
        // Colours: bold is the bright foreground; the state is kept from one to the next.
        {"\x1b[1;33;44m", "\x1b[0;93;44m"},
        {"\x1b[31m\x1b[5m", "\x1b[0;31m\x1b[0;31;5m"},
        {"\x1b[1m\x1b[m", "\x1b[0;1m\x1b[0m"},
        {"\x1b[7;4;8;38;5;196m", "\x1b[0;4;5;7;8m"}, // 38 and 196 are unknown to ANSI.SYS
        // Everything else is dropped whole: the device status query, titles, the clipboard,
        // key reassignment, private modes, DCS strings, other escapes.
        {"a\x1b[6nb", "ab"},
        {"\x1b]0;owned\ax", "x"},
        {"\x1b]52;c;ZXZpbA==\x1b\\x", "x"},
        {"\x1b[0;68;\"DEL *.*\";13px", "x"},
        {"\x1b[?1049h\x1b[=7h\x1b[>c\x1b[2 qx", "x"},
        {"\x1bP+q544e\x1b\\x", "x"},
        {"\x1b"
         "c\x1b(0\x1b"
         "7x",
         "x"},
        {"\x1b[2;3J\x1b[1K\x1b[1;2;3s", ""},
        // A sequence cut by a control byte or a character lets that byte through as text.
        {"\x1b[12\r\n", "\r\n"},
        {"\x1b\xC4", "─"},
        {"\x1b]0;t\x1b[1mx", "\x1b[0;1mx"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(filtered(c.dos), c.terminal) << testing::PrintToString(c.dos);
}

TEST(ConsoleFilter, SequenceCutBetweenWritesGoesOnUntilTheStreamEnds)
{
    ConsoleFilter filter;
    std::string out;
    for (std::string piece : {"x\x1b[3", "1mred\x1b]0;"})
        console_filter(&filter, piece.data(), piece.size(), &out);
    EXPECT_EQ(out, "x\x1b[0;31mred");
    console_end(&filter);
    console_filter(&filter, "title", 5, &out);
    EXPECT_EQ(out, "x\x1b[0;31mredtitle");
}

TEST(ConsoleFilter, ColumnFollowsCursorMovesForTabsAndLineFeeds)
{
    // The cursor's column decides how far a tab reaches and whether a line feed is plain.
    EXPECT_EQ(filtered("\x1b[1;5H\tx"), "\x1b[1;5H    x");
    EXPECT_EQ(filtered("ab\x1b[2D\nx"), "ab\x1b[2D\nx");
    EXPECT_EQ(filtered("abc\x1b[s\r\x1b[u\tx"), "abc\x1b"
                                                "7\r\x1b"
                                                "8\x1b[0m     x");
    // Past the last column DOS goes on at the start of the next row.
    EXPECT_EQ(filtered(std::string(80, '-') + "\n"), std::string(80, '-') + "\n");
}

} // namespace
