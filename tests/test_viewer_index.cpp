// The viewer's line index and text search as pure functions: how text divides into lines,
// and how a file larger than one block is indexed block by block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "explore/editwin.h"

namespace {

struct Indexed {
    std::vector<uint32_t> starts;
    int count = 0;
    int blocks = 0;
    std::vector<std::string> lines; // as shown, trailing blanks removed
};

std::string rtrim(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Indexes a file the way the viewer does: the first block, then block after block from where
// next_block_start says, until a block comes back short or the lines are used up.
Indexed index_file(const std::string& file, size_t block = VIEWER_BLOCK)
{
    Indexed r;
    r.starts.assign(VIEWER_MAX_LINES + 1, 0);
    LineIndex index{r.starts.data(), 0, 0, 0, 0};
    uint32_t start = 0;
    int16_t first = 0;
    std::vector<uint8_t> buf;
    for (;;) {
        size_t n = std::min(block, file.size() - start);
        buf.assign(file.begin() + start, file.begin() + start + n);
        build_line_index(buf.data(), static_cast<int32_t>(n), start, first, &index);
        for (uint8_t b : buf)
            EXPECT_TRUE(b >= 32 && b <= 126);
        r.blocks++;
        if (n < block || index.line_count >= VIEWER_MAX_LINES)
            break;
        uint32_t next = next_block_start(&index, &first);
        EXPECT_GT(next, start) << "indexing made no progress";
        if (next <= start)
            break;
        start = next;
    }
    r.count = index.line_count;
    std::string shown = file;
    for (char& c : shown)
        if (static_cast<uint8_t>(c) < 32 || static_cast<uint8_t>(c) > 126)
            c = ' ';
    for (int i = 0; i < r.count; i++)
        r.lines.push_back(rtrim(shown.substr(r.starts[i], r.starts[i + 1] - r.starts[i])));
    return r;
}

std::string repeat(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; i++)
        r += s;
    return r;
}

using Lines = std::vector<std::string>;

TEST(LineIndex, DividesTextIntoLines)
{
    std::string words = repeat("abcdefg ", 9) + "uvwxyz"; // 78 characters
    struct Case {
        const char* what;
        std::string text;
        Lines lines;
        // clang-format off
    } cases[] = {
        {"CR LF", "A\r\nB\r\n", {"A", " B", ""}},
        {"leading blank lines dropped", "\r\n\r\n  \r\nHello\r\n", {" Hello", ""}},
        {"blank run shows as one", "One\r\n\r\n\r\n\r\nTwo\r\n", {"One", "", " Two", ""}},
        {"100 characters cut at 77", std::string(100, 'x') + "\r\n",
         {std::string(77, 'x'), std::string(23, 'x'), ""}},
        {"78 characters wrap after the last blank", words + "\r\n",
         {rtrim(repeat("abcdefg ", 9)), "uvwxyz", ""}},
        {"77 characters stay one line", std::string(77, 'y') + "\r\nZ",
         {std::string(77, 'y'), " Z"}},
        {"tabs and high bytes are blanks", std::string("a\tb\x80\xff" "c\x1a\r\n"),
         {"a b  c", ""}},
        {"no carriage return in 90 bytes", repeat("123456789 ", 12),
         {rtrim(repeat("123456789 ", 7)), rtrim(repeat("123456789 ", 5))}},
        {"LF alone ends a line", "unix line 1\nunix line 2\n", {"unix line 1", "unix line 2"}},
        {"CR alone ends a line", "A\rB\rC", {"A", "B", "C"}},
        {"LF CR as DOS shows it", "A\n\rB\n\r", {"A", "B"}},
        {"mixed line ends", "dos\r\nunix\nmac\rend", {"dos", " unix", "mac", "end"}},
        {"LF blank run shows as one", "\n\nOne\n\n\n\nTwo\n", {"One", "", "Two"}},
        {"empty file", "", {}},
        {"only blanks", "\r\n\r\n   ", {""}},
    };
    // clang-format on
    for (const Case& c : cases) {
        Indexed r = index_file(c.text);
        EXPECT_EQ(r.lines, c.lines) << c.what;
    }
}

TEST(LineIndex, BlockSeamShowsEveryLineOnce)
{
    // Shifting the text moves the seam to mid-line, just after a CR and just after a LF, in
    // DOS text and in text made on Unix.
    for (const std::string line_end : {"\r\n", "\n"}) {
        for (int shift = 0; shift < 4; shift++) {
            std::string file(shift, '#');
            Lines expected;
            std::string indent = line_end == "\n" ? "" : " ";
            for (int i = 0; i < 2000; i++) {
                char text[64];
                std::snprintf(text, sizeof text, "Line %05d of the seam test", i);
                file += std::string(text) + line_end;
                expected.push_back((i == 0 ? std::string(shift, '#') : indent) + text);
            }
            if (line_end == "\r\n")
                expected.push_back("");
            ASSERT_GT(file.size(), 3u * VIEWER_BLOCK);
            Indexed r = index_file(file);
            EXPECT_EQ(r.lines, expected) << "shift " << shift;
            EXPECT_GE(r.blocks, 4);
            // Indexing in blocks gives exactly the index of the whole text in one piece.
            Indexed whole = index_file(file, file.size() + 1);
            EXPECT_EQ(r.starts, whole.starts) << "shift " << shift;
        }
    }
}

TEST(LineIndex, BlankRunLongerThanABlock)
{
    std::string file = "Top\r\n" + repeat("\r\n", 20000) + "End\r\n";
    Indexed r = index_file(file);
    EXPECT_EQ(r.lines, (Lines{"Top", "", " End", ""}));
    EXPECT_EQ(r.starts, index_file(file, file.size() + 1).starts);
}

TEST(LineIndex, FirstBlockOfOnlyBlankLines)
{
    // A first block that yields no line at all, and one whose last line is cut.
    std::string none = repeat("\n\r", 9000) + "Text\r\n";
    EXPECT_EQ(index_file(none).lines, (Lines{"Text", ""}));
    std::string cut = repeat("\r\n", 9000) + "Text\r\n";
    EXPECT_EQ(index_file(cut).lines, (Lines{" Text", ""}));
    std::string spaces = std::string(40000, ' ') + "Word";
    EXPECT_EQ(index_file(spaces).lines, (Lines{std::string(64, ' ') + "Word"}));
    EXPECT_EQ(index_file(spaces).starts, index_file(spaces, spaces.size() + 1).starts);
}

TEST(LineIndex, StopsAtTenThousandLines)
{
    std::string file = repeat("line\r\n", 20000);
    Indexed r = index_file(file);
    EXPECT_EQ(r.count, VIEWER_MAX_LINES);
    EXPECT_EQ(r.lines[9999], " line");
    EXPECT_GT(r.starts[10000], r.starts[9999]);
    EXPECT_LT(r.starts[10000], file.size());
}

TEST(FindText, MatchesWithoutRegardToCase)
{
    struct Case {
        std::string text;
        const char* needle;
        int at;
    } cases[] = {
        {"Hello World", "world", 6}, {"abc", "ABC", 0},          {"abc", "abcd", -1},
        {"xxaab", "aab", 2},         {"end of text", "TEXT", 7}, {"one two", "one  two", -1},
        {"anything", "", 0},         {"caf  ", "caf\xe9", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(find_text(reinterpret_cast<const uint8_t*>(c.text.data()),
                            static_cast<int32_t>(c.text.size()), c.needle),
                  c.at)
            << c.text << " / " << c.needle;
}

} // namespace
