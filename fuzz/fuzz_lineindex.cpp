// Fuzzes the viewer's line index: indexing a file block by block always moves on, keeps the
// offsets in order, shows only printable bytes, and gives the index of the whole text at once.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "explore/editwin.h"

namespace {

// Indexes the file in blocks of the given size, as the viewer does with its 16 KB blocks.
std::vector<uint32_t> index_in_blocks(const uint8_t* file, size_t size, size_t block)
{
    std::vector<uint32_t> starts(VIEWER_MAX_LINES + 1, 0);
    LineIndex index{starts.data(), 0, 0, 0, 0};
    std::vector<uint8_t> buf;
    uint32_t start = 0;
    int16_t first = 0;
    for (size_t rounds = 0;; rounds++) {
        if (rounds > size + 2)
            std::abort(); // no progress
        size_t n = std::min(block, size - start);
        buf.assign(file + start, file + start + n);
        build_line_index(buf.data(), static_cast<int32_t>(n), start, first, &index);
        for (uint8_t b : buf)
            if (b < 32 || b > 126)
                std::abort();
        if (n < block || index.line_count >= VIEWER_MAX_LINES)
            break;
        uint32_t next = next_block_start(&index, &first);
        if (next <= start || next > start + n)
            std::abort();
        start = next;
    }
    starts.resize(index.line_count + 1);
    return starts;
}

} // namespace

extern "C" void kor_fuzz_seeds(std::vector<std::vector<uint8_t>>* seeds)
{
    const char* texts[] = {
        "\x80Hello\r\nWorld\r\n\r\n\r\n\r\nAfter the blank run\r\n",
        "\x90\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nText",
        "\xa0word word word word word word word word word word word word word word word word",
    };
    for (const char* t : texts) {
        std::vector<uint8_t> s(t, t + std::char_traits<char>::length(t));
        seeds->push_back(s);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks a block size, so that short inputs still cross block seams.
    size_t block = 128 + data[0] * 8;
    const uint8_t* file = data + 1;
    size_t length = size - 1;
    std::vector<uint32_t> blocks = index_in_blocks(file, length, block);
    std::vector<uint32_t> whole = index_in_blocks(file, length, length + 1);
    if (blocks != whole)
        std::abort();
    for (size_t i = 1; i < whole.size(); i++)
        if (whole[i] <= whole[i - 1] || whole[i] > length)
            std::abort();
    const char needle[] = {'w', 'O', 'r', 'D', 0};
    int32_t at = find_text(file, static_cast<int32_t>(length), needle);
    if (at < -1 || (at >= 0 && at + 4 > static_cast<int32_t>(length)))
        std::abort();
    return 0;
}
