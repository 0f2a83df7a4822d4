// EDITWIN's line index and text search: pure functions over blocks of bytes, shared by the
// viewer, the tests and the fuzz target.
#include <algorithm>
#include <cstring>
#include <vector>

#include "explore/editwin.h"

namespace {

constexpr int LINE_LOOK = 90; // a line's carriage return is looked for this far
constexpr int LINE_WRAP = 78; // longer lines are wrapped
constexpr int NEEDLE_MAX = 50;

uint8_t lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

} // namespace

int16_t build_line_index(uint8_t* block, int32_t bytes, uint32_t block_start, int16_t first_line,
                         LineIndex* index, int code_page)
{
    uint32_t* starts = index->line_starts;
    bytes = std::max(0, bytes);
    // A line feed with no carriage return before or after it (a text made on Unix) ends its
    // line as the carriage return does; one beside a carriage return is a blank, as ever. One
    // that ends the block waits for the next block, which reads its line again. Both line ends
    // stay as they are until the lines are found.
    int after_cr = block_start > 0 && index->after_cr;
    for (int32_t i = 0; i < bytes; i++) {
        uint8_t c = block[i];
        int line_feed_alone = c == 10 && !after_cr && i + 1 < bytes && block[i + 1] != 13;
        if (c != 13 && !line_feed_alone && (c < 32 || c == 127 || (c > 127 && !code_page)))
            block[i] = ' ';
        after_cr = c == 13;
    }
    int line = std::max<int>(0, first_line);
    int run = index->run;
    int cut = 0;
    int32_t p = 0;
    while (p < bytes && line < VIEWER_MAX_LINES) {
        starts[line] = block_start + p;
        line++;
        int32_t start = p;
        int nonblank = 0;
        while (p < bytes && block[p] != 13 && block[p] != 10 && p - start < LINE_LOOK) {
            if (block[p] != ' ')
                nonblank = 1;
            p++;
        }
        if (p >= bytes) {
            cut = 1; // the last line runs to the block's end and is not judged yet
            break;
        }
        p++;
        if (line == 1) {
            if (!nonblank)
                line = 0;
        } else if (nonblank) {
            run = 0;
        } else if (++run >= 2) {
            line--; // joined to the blank line before it
        }
        if (p - start > LINE_WRAP) {
            int32_t q = start + LINE_WRAP - 1;
            while (q > start && block[q] != ' ')
                q--;
            p = q > start ? q + 1 : start + LINE_WRAP - 1;
        }
    }
    starts[line] = block_start + std::min(bytes, p);
    index->line_count = static_cast<int16_t>(line);
    index->run = static_cast<int16_t>(run);
    index->cut = static_cast<int16_t>(cut);
    // Whether the next block (from where next_block_start puts it) starts after a CR.
    int16_t next_first = 0;
    int64_t at = int64_t(next_block_start(index, &next_first)) - block_start;
    if (at > 0 && at <= bytes)
        index->after_cr = block[at - 1] == 13;
    for (int32_t i = 0; i < bytes; i++)
        if (block[i] == 13 || block[i] == 10)
            block[i] = ' ';
    return index->line_count;
}

uint32_t next_block_start(const LineIndex* index, int16_t* first_line)
{
    // An incomplete last line starts within the block's last 90 bytes, so re-reading from it
    // always moves on; a block that ended with its lines complete (including one that held
    // only blank lines) is followed from its end.
    if (index->cut && index->line_count > 0) {
        *first_line = static_cast<int16_t>(index->line_count - 1);
        return index->line_starts[index->line_count - 1];
    }
    *first_line = index->line_count;
    return index->line_starts[index->line_count];
}

int32_t find_text(const uint8_t* bytes, int32_t count, const char* needle)
{
    int32_t n = static_cast<int32_t>(std::strlen(needle));
    if (n == 0 || count < n)
        return n == 0 && count >= 0 ? 0 : -1;
    uint8_t want[NEEDLE_MAX + 1];
    std::vector<uint8_t> long_needle;
    uint8_t* low = want;
    if (n > NEEDLE_MAX) {
        long_needle.resize(n);
        low = long_needle.data();
    }
    for (int32_t i = 0; i < n; i++)
        low[i] = lower(static_cast<uint8_t>(needle[i]));
    for (int32_t i = 0; i + n <= count; i++) {
        if (lower(bytes[i]) != low[0])
            continue;
        int32_t j = 1;
        while (j < n && lower(bytes[i + j]) == low[j])
            j++;
        if (j == n)
            return i;
    }
    return -1;
}
