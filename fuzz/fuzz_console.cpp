// Fuzzes the DOS console filter: whatever a program writes, the terminal gets valid UTF-8, no
// control byte but CR, LF, BS, BEL and ESC, and ESC only in the plain forms the filter makes
// of ANSI.SYS's sequences. Output cut into two writes (at the place the first byte picks) is
// the same as written at once.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "command/console.h"

namespace {

size_t digits(const std::string& s, size_t at)
{
    size_t start = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9')
        ++at;
    return at - start;
}

// The length of the allowed sequence at s[at] (an ESC), 0 when it is none.
size_t allowed_sequence(const std::string& s, size_t at)
{
    if (at + 1 >= s.size())
        return 0;
    char c = s[at + 1];
    if (c == 'D' || c == '7' || c == '8')
        return 2;
    if (c != '[')
        return 0;
    size_t i = at + 2;
    if (s.compare(i, 2, "2J") == 0)
        return 4;
    if (s.compare(i, 1, "K") == 0 || s.compare(i, 1, "H") == 0)
        return 3;
    size_t n = digits(s, i);
    if (n == 0 || n > 2)
        return 0;
    i += n;
    if (i < s.size() && (s[i] == 'A' || s[i] == 'B' || s[i] == 'C' || s[i] == 'D'))
        return i + 1 - at;
    if (i < s.size() && s[i] == ';') {
        size_t m = digits(s, i + 1);
        if (m > 0 && m <= 2 && i + 1 + m < s.size() && s[i + 1 + m] == 'H')
            return i + 2 + m - at;
    }
    // Graphics: ESC [ 0 then ;n for each attribute.
    if (s.compare(at + 2, 1, "0") != 0)
        return 0;
    i = at + 3;
    while (i < s.size() && s[i] == ';') {
        size_t m = digits(s, i + 1);
        if (m == 0 || m > 2)
            return 0;
        i += 1 + m;
    }
    return i < s.size() && s[i] == 'm' ? i + 1 - at : 0;
}

void check_terminal_bytes(const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == 0x1B) {
            size_t n = allowed_sequence(s, i);
            if (n == 0)
                std::abort();
            i += n;
        } else if (c < 0x20) {
            if (c != '\r' && c != '\n' && c != '\b' && c != '\a')
                std::abort();
            ++i;
        } else if (c < 0x7F) {
            ++i;
        } else {
            // A UTF-8 character of two or three bytes (code page 437 needs no more).
            size_t n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 0;
            if (n == 0 || i + n > s.size())
                std::abort();
            for (size_t k = 1; k < n; ++k)
                if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                    std::abort();
            i += n;
        }
    }
}

} // namespace

extern "C" void kor_fuzz_seeds(std::vector<std::vector<uint8_t>>* seeds)
{
    const char* texts[] = {
        "\x05\xC9\xCD\xBB box\r\n\x1b[1;33;44mhi\x1b[0m\t|",
        "\x03\x1b[6n\x1b]0;title\a\x1b[2J\x1b[K\x1b[s\x1b[u",
        "\x10\x1b[0;68;\"DIR\";13p\x1b[?25l\x1bP+q\x1b\\\x1b[5;80H\x1b[99A",
        "\x01\x1b\x1b[\x1b]\x1b\x1b[12;\r\nab\ncd\b\x07\x7F\x00\xFF",
    };
    for (const char* t : texts) {
        std::string s(t);
        seeds->emplace_back(s.begin(), s.end());
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    size_t length = size - 1;
    ConsoleFilter whole;
    std::string at_once;
    console_filter(&whole, bytes, length, &at_once);
    check_terminal_bytes(at_once);

    size_t cut = length == 0 ? 0 : data[0] % (length + 1);
    ConsoleFilter parts;
    std::string in_two;
    console_filter(&parts, bytes, cut, &in_two);
    console_filter(&parts, bytes + cut, length - cut, &in_two);
    if (in_two != at_once)
        std::abort();
    return 0;
}
