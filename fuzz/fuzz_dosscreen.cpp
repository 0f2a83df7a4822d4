// Fuzzes the DOS screen: random bytes through the key decoder in reads of random sizes (every
// press must have its release, Shift, Ctrl and Alt around it; nothing may stay pending after a
// flush), and random frames drawn into terminals of random sizes and colours (a frame drawn a
// second time must write nothing, and the last screen's text must be whole UTF-8 lines).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "command/dosscreen.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void fuzz_keys(const uint8_t* data, size_t size)
{
    DosKeyDecoder dec;
    std::vector<DosKeyEvent> events;
    size_t pos = 0;
    int ended = 0;
    while (pos < size && !ended) {
        size_t n = 1 + data[pos] % 8;
        ++pos;
        n = std::min(n, size - pos);
        ended = dosscreen_keys(&dec, reinterpret_cast<const char*>(data + pos), n, &events) ==
                DOSKEYS_END;
        pos += n;
        if (pos % 3 == 0)
            ended |= dosscreen_keys(&dec, nullptr, 0, &events) == DOSKEYS_END;
    }
    dosscreen_keys(&dec, nullptr, 0, &events);
    check(ended || !dosscreen_keys_pending(&dec));
    // Keys come as nested pairs: modifiers pressed, the key pressed and released, modifiers
    // released in the opposite order.
    std::vector<DosKeyEvent> held;
    for (const DosKeyEvent& ev : events) {
        check(ev.scancode != 0 && ev.scancode <= 0x58);
        if (ev.pressed) {
            held.push_back(ev);
        } else {
            check(!held.empty() && held.back().scancode == ev.scancode &&
                  held.back().extended == ev.extended);
            held.pop_back();
        }
    }
    check(held.empty());
}

void fuzz_draw(const uint8_t* data, size_t size)
{
    if (size < 8)
        return;
    static const int COLOURS[4] = {8, 16, 256, DOSSCREEN_RGB};
    DosTermCaps caps;
    caps.colours = COLOURS[data[0] % 4];
    caps.cols = 1 + data[1] % 140;
    caps.rows = 1 + data[2] % 60;
    caps.utf8 = data[3] & 32 ? 0 : 1;
    DosFrame f;
    f.graphics = data[3] & 1;
    size_t at = 8;
    auto next = [&] { return at < size ? data[at++] : uint8_t(0); };
    if (f.graphics) {
        f.width = data[4] % 200 + (data[3] & 2 ? 320 : 0);
        f.height = data[5] % 120 + (data[3] & 4 ? 200 : 0);
        f.pixels.resize(size_t(f.width) * f.height);
        for (auto& p : f.pixels)
            p = next();
        for (int i = 0; i < 256; ++i)
            f.palette[i] = uint32_t(i * 0x9E3779u) & 0xFFFFFF;
    } else {
        f.cols = data[4] % 2 ? 80 : 40;
        f.rows = data[5] % 3 == 0 ? 25 : data[5] % 3 == 1 ? 43 : 50;
        f.chars.resize(size_t(f.cols) * f.rows);
        f.attrs.resize(f.chars.size());
        for (size_t i = 0; i < f.chars.size(); ++i) {
            f.chars[i] = next();
            f.attrs[i] = next();
        }
        f.cursor_row = data[6] % 60;
        f.cursor_col = data[7] % 90;
        f.cursor_visible = data[3] & 8 ? 0 : 1;
    }
    DosScreenState st;
    dosscreen_init(&st, caps);
    if (data[3] & 16)
        dosscreen_notice(&st, dosscreen_end_key_text());
    std::string out;
    dosscreen_draw(&st, f, &out);
    check(!out.empty());
    out.clear();
    dosscreen_draw(&st, f, &out);
    check(out.empty());
    std::string text = dosscreen_text(f);
    check(text.empty() || text.back() == '\n');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1)
        fuzz_keys(data + 1, size - 1);
    else
        fuzz_draw(data + 1, size - 1);
    return 0;
}
