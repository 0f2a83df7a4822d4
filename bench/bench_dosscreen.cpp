// The DOS screen's drawing in the terminal: the bytes written for a change of one cell (a
// character and its colours, somewhere on a full 80x25 screen, the cursor elsewhere) in each
// kind of terminal, the time of a draw for that change and for a whole new screen, and a
// 320x200 picture scaled into half blocks.
#include <benchmark/benchmark.h>

#include <string>

#include "command/dosscreen.h"

namespace {

DosFrame busy_screen()
{
    DosFrame f;
    f.chars.resize(80 * 25);
    f.attrs.resize(80 * 25);
    for (int i = 0; i < 80 * 25; ++i) {
        f.chars[i] = uint8_t(0x20 + i % 90);
        f.attrs[i] = uint8_t((i / 80) % 8 << 4 | (7 + i % 9));
    }
    f.cursor_row = 24;
    f.cursor_col = 0;
    return f;
}

void one_cell_change(benchmark::State& state)
{
    DosTermCaps caps;
    caps.colours = int(state.range(0));
    DosScreenState st;
    dosscreen_init(&st, caps);
    DosFrame f = busy_screen();
    std::string out;
    dosscreen_draw(&st, f, &out);
    size_t bytes = 0, changes = 0, most = 0;
    int at = 0;
    for (auto _ : state) {
        // A different cell each time, to a character and colours unlike its own.
        at = (at + 977) % (80 * 24);
        f.chars[at] = uint8_t(f.chars[at] ^ 0x80);
        f.attrs[at] = uint8_t(f.attrs[at] ^ 0xCD);
        out.clear();
        dosscreen_draw(&st, f, &out);
        bytes += out.size();
        most = std::max(most, out.size());
        ++changes;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_per_change"] = double(bytes) / double(changes ? changes : 1);
    state.counters["most_bytes"] = double(most);
}
BENCHMARK(one_cell_change)->Arg(8)->Arg(16)->Arg(256)->Arg(DOSSCREEN_RGB);

void whole_screen_change(benchmark::State& state)
{
    DosTermCaps caps;
    caps.colours = int(state.range(0));
    DosScreenState st;
    dosscreen_init(&st, caps);
    DosFrame a = busy_screen(), b = busy_screen();
    for (auto& ch : b.chars)
        ch = uint8_t(ch ^ 0x80);
    std::string out;
    int flip = 0;
    for (auto _ : state) {
        out.clear();
        dosscreen_draw(&st, (flip ^= 1) ? a : b, &out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(out.size());
}
BENCHMARK(whole_screen_change)->Arg(16)->Arg(DOSSCREEN_RGB);

void picture_320x200(benchmark::State& state)
{
    DosTermCaps caps;
    caps.colours = DOSSCREEN_RGB;
    DosScreenState st;
    dosscreen_init(&st, caps);
    DosFrame f;
    f.graphics = 1;
    f.width = 320;
    f.height = 200;
    f.pixels.resize(320 * 200);
    for (int i = 0; i < 256; ++i)
        f.palette[i] = uint32_t(i * 0x010203) & 0xFFFFFF;
    std::string out;
    int shift = 0;
    for (auto _ : state) {
        ++shift;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                f.pixels[y * 320 + x] = uint8_t((x + shift) / 20 * 16 + y / 25);
        out.clear();
        dosscreen_draw(&st, f, &out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(out.size());
}
BENCHMARK(picture_320x200);

} // namespace

BENCHMARK_MAIN();
