// The terminal backend's pure tables: code page 437, PC to ANSI colours, key sequences.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ui/kit/kit.h"

namespace {

TEST(KitTables, Cp437ToUnicode)
{
    struct Case {
        uint8_t ch;
        uint32_t code;
    } cases[] = {
        {0x00, 0x0020}, {0x01, 0x263A}, {0x18, 0x2191}, {0x19, 0x2193}, {0x1E, 0x25B2},
        {0x1F, 0x25BC}, {'A', 'A'},     {'~', '~'},     {0x7F, 0x2302}, {0x80, 0x00C7},
        {0x9B, 0x00A2}, {0xB0, 0x2591}, {0xB1, 0x2592}, {0xB2, 0x2593}, {0xB3, 0x2502},
        {0xBA, 0x2551}, {0xBB, 0x2557}, {0xBC, 0x255D}, {0xBF, 0x2510}, {0xC0, 0x2514},
        {0xC4, 0x2500}, {0xC8, 0x255A}, {0xC9, 0x2554}, {0xCD, 0x2550}, {0xD5, 0x2552},
        {0xD9, 0x2518}, {0xDA, 0x250C}, {0xDB, 0x2588}, {0xE1, 0x00DF}, {0xFE, 0x25A0},
        {0xFF, 0x00A0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dos_cp437_to_unicode(c.ch), c.code) << std::hex << int(c.ch);
    // Every byte shows as its own glyph (apart from 0x00 and 0x20, both blanks).
    std::set<uint32_t> seen;
    for (int ch = 1; ch < 256; ++ch)
        seen.insert(dos_cp437_to_unicode(static_cast<uint8_t>(ch)));
    EXPECT_EQ(seen.size(), 255u);
}

TEST(KitTables, PcColoursSwapBlueAndRed)
{
    // PC: 0 black 1 blue 2 green 3 cyan 4 red 5 magenta 6 brown 7 grey, +8 bright.
    // ANSI: 0 black 1 red 2 green 3 yellow 4 blue 5 magenta 6 cyan 7 white.
    const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int pc = 0; pc < 16; ++pc)
        EXPECT_EQ(pc_to_ansi_color(pc), ansi[pc]) << pc;
}

// The keys a whole read of terminal bytes stands for, nothing more coming after it.
std::vector<int> keys_of(const std::string& bytes, int (*single_byte)(int) = nullptr,
                         const KitKeyString* table = nullptr, int table_size = 0)
{
    std::vector<int> keys;
    size_t pos = 0;
    while (pos < bytes.size()) {
        int key = -1;
        int n = kit_split_key(bytes.data() + pos, static_cast<int>(bytes.size() - pos), 1,
                              single_byte, table, table_size, &key);
        if (n <= 0)
            break;
        keys.push_back(key);
        pos += static_cast<size_t>(n);
    }
    return keys;
}

int latin1(int byte) { return byte; }
int ascii_only(int) { return -1; }

TEST(KitTables, KeySequencesDecode)
{
    struct Case {
        std::string bytes;
        std::vector<int> keys;
        // clang-format off
    } cases[] = {
        {"\x1b", {KEY_ESC}},
        {"\x1b[A", {KEY_UP}},          {"\x1b[B", {KEY_DOWN}},      {"\x1b[C", {KEY_RIGHT}},
        {"\x1b[D", {KEY_LEFT}},        {"\x1b[H", {KEY_HOME}},      {"\x1b[F", {KEY_END}},
        {"\x1bOA", {KEY_UP}},          {"\x1bOH", {KEY_HOME}},      {"\x1bOF", {KEY_END}},
        {"\x1bOP", {KEY_F1}},          {"\x1bOS", {KEY_F4}},        {"\x1bOM", {KEY_ENTER}},
        {"\x1b[11~", {KEY_F1}},        {"\x1b[15~", {KEY_F5}},      {"\x1b[17~", {KEY_F6}},
        {"\x1b[21~", {KEY_F10}},       {"\x1b[[A", {KEY_F1}},       {"\x1b[[E", {KEY_F5}},
        {"\x1b[1~", {KEY_HOME}},       {"\x1b[2~", {KEY_INS}},      {"\x1b[3~", {KEY_DEL}},
        {"\x1b[4~", {KEY_END}},        {"\x1b[5~", {KEY_PGUP}},     {"\x1b[6~", {KEY_PGDN}},
        {"\x1b[Z", {KEY_SHIFT_TAB}},
        {"\x1b[1;5A", {KEY_CTRL_UP}},  {"\x1b[1;5B", {KEY_CTRL_DOWN}},
        {"\x1b[1;3A", {KEY_ALT_UP}},   {"\x1b[1;3B", {KEY_ALT_DOWN}},
        {"\x1b[1;5D", {-115}},         {"\x1b[1;5C", {-116}},       {"\x1b[5;5~", {-132}},
        // The keypad in application mode, as with Num Lock off.
        {"\x1bOx", {KEY_UP}},          {"\x1bOr", {KEY_DOWN}},      {"\x1bOt", {KEY_LEFT}},
        {"\x1bOv", {KEY_RIGHT}},       {"\x1bOw", {KEY_HOME}},      {"\x1bOq", {KEY_END}},
        {"\x1bOy", {KEY_PGUP}},        {"\x1bOs", {KEY_PGDN}},      {"\x1bOp", {KEY_INS}},
        {"\x1bOn", {KEY_DEL}},         {"\x1bOu", {0}},             {"\x1bOk", {'+'}},
        {"\x1bOm", {'-'}},             {"\x1bOj", {'*'}},           {"\x1bOo", {'/'}},
        // rxvt's and older xterms' modified keys.
        {"\x1bOa", {KEY_CTRL_UP}},     {"\x1bOb", {KEY_CTRL_DOWN}}, {"\x1b[a", {KEY_UP}},
        {"\x1b[5^", {-132}},           {"\x1b[2$", {KEY_INS}},      {"\x1bO5A", {KEY_CTRL_UP}},
        {"\x1bO1;5B", {KEY_CTRL_DOWN}},
        // Alt as Esc and the key, and as a byte with the eighth bit set.
        {"\x1bo", {-24}},              {"\x1bO", {-24}},            {"\x1bs", {-31}},
        {"\x1b" "d", {-32}},           {"\x1b" "f", {-33}},         {"\x1b" "c", {-46}},
        {"\x1bq", {-16}},              {"\x1bm", {-50}},            {"\x1b" "1", {-120}},
        {"\xe3", {-46}},               {"\xc3\xa3", {-46}},         {"\xe3x", {-46, 'x'}},
        {"\xb1", {-120}},
        // An Esc before another Esc or a whole sequence is Esc, then that key (tmux and
        // screen send a lone Esc on with the key after it).
        {"\x1b\x1bOR", {KEY_ESC, KEY_F3}},    {"\x1b\x1b[13~", {KEY_ESC, KEY_F3}},
        {"\x1b\x1b[A", {KEY_ESC, KEY_UP}},    {"\x1b\x1b", {KEY_ESC, KEY_ESC}},
        {"\x1b\x1b" "c", {KEY_ESC, -46}},     {"\x1b[A\x1b[B", {KEY_UP, KEY_DOWN}},
        {"\x1b[\x1b[A", {0, KEY_UP}},
        // Characters: UTF-8 into code page 437, control keys.
        {"a", {'a'}},                  {"\xc3\xa4", {0x84}},        {"\xe2\x94\x80", {0xC4}},
        {"\x7f", {KEY_BACKSPACE}},     {"\b", {KEY_BACKSPACE}},     {"\r", {KEY_ENTER}},
        {"\n", {KEY_ENTER}},           {"\t", {KEY_TAB}},           {"\xe2\x82\xac", {0}},
        // Mouse reports take their whole length and stand for no key.
        {"\x1b[<0;3;25M\x1b[<0;3;25m", {0, 0}},
        {"\x1b[99~", {0}},             {"\x1b[1;5X", {0}},          {"\x1b[", {0}},
        {"\x1b[?1;2c", {0}},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(keys_of(c.bytes), c.keys) << c.bytes.substr(c.bytes[0] == 27 ? 1 : 0);

    // A terminal whose character set has a byte a character: Latin-1 gives its characters
    // (Alt where code page 437 lacks one), plain ASCII reads every high byte as Alt.
    EXPECT_EQ(keys_of("\xe9", latin1), std::vector<int>{0x82});
    EXPECT_EQ(keys_of("\xe3", latin1), std::vector<int>{-46});
    EXPECT_EQ(keys_of("\xe9", ascii_only), std::vector<int>{-23});
    // The terminal's own strings for what the decoder does not know: the Linux console's
    // back-tab is ESC and Tab.
    const KitKeyString linux_keys[] = {{"\x1b\t", KEY_SHIFT_TAB}, {"\x1b[G", KEY_END}};
    EXPECT_EQ(keys_of("\x1b\t", nullptr, linux_keys, 2), std::vector<int>{KEY_SHIFT_TAB});
    EXPECT_EQ(keys_of("\x1b\t"), std::vector<int>{0});
    EXPECT_EQ(keys_of("\x1b[A", nullptr, linux_keys, 2), std::vector<int>{KEY_UP});
}

// How much of the bytes read so far makes the first key; 0: it may go on, wait for more.
TEST(KitTables, KeySequenceLengths)
{
    struct Case {
        const char* bytes;
        int length;
    } cases[] = {
        {"\x1b", 0},
        {"\x1b[", 0},
        {"\x1b[1", 0},
        {"\x1b[1;5", 0},
        {"\x1b[1;5A", 6},
        {"\x1b[15~", 5},
        {"\x1bO", 0},
        {"\x1bOP", 3},
        {"\x1bO5", 0},
        {"\x1bx", 2},
        {"\x1b\x1b", 1},
        {"\x1b\x1bOR", 1},
        {"\x1b[[", 0},
        {"\x1b[[A", 4},
        {"a", 1},
        {"\x1b[<0;10;5", 0},
        {"\x1b[<0;10;5M", 10},
        {"\x1b[<0;10;5m", 10},
        {"\x1b[M", 0},
        {"\x1b[M #", 0},
        {"\x1b[M #!", 6},
        {"\x1b[Ax", 3},
        {"\x1b[\x1b[A", 2},
        {"\xc3", 0},
        {"\xc3\xa3", 2},
        {"\xe3x", 1},
        {"\x1b[2$", 4},
        {"\x1b\xc3\xa4", 1},
        // A sequence that is no character is taken whole once its lead's length has come.
        {"\xe0\x80", 0},
        {"\xe0\x80\xaf", 3},
        {"\xed\xa0\x80", 3},
        {"\xe2\x94x", 2},
    };
    for (const Case& c : cases) {
        int key = 0;
        EXPECT_EQ(kit_split_key(c.bytes, static_cast<int>(std::strlen(c.bytes)), 0, nullptr,
                                nullptr, 0, &key),
                  c.length)
            << std::string(c.bytes + 1);
    }
}

// How a cell shows: the solid block and every one-colour cell as a blank in that colour, the
// line drawing letter and the nearest ASCII character for a terminal without UTF-8, and the
// colours in each kind of terminal.
TEST(KitTables, CellFaces)
{
    struct Case {
        uint8_t ch, attr;
        int colors;
        uint32_t glyph;
        char acs, ascii;
        int fg, bg, bold, blink, reverse;
        // clang-format off
    } cases[] = {
        {'A',  0x1E, 16, 'A',    0,   'A', 14, 1,  0, 0, 0},
        {0xDB, 0x1E, 16, ' ',    0,   ' ', 14, 14, 0, 0, 0},  // the block: its colour
        {0xDB, 0x0F, 16, ' ',    0,   ' ', 15, 15, 0, 0, 0},
        {0xDB, 0x0F, 8,  ' ',    0,   ' ', 7,  7,  0, 0, 0},
        {0xDB, 0x07, 0,  ' ',    0,   ' ', -1, -1, 0, 0, 1},
        {0xDB, 0x00, 0,  ' ',    0,   ' ', -1, -1, 0, 0, 0},
        {0xB0, 0x77, 16, ' ',    0,   ' ', 7,  7,  0, 0, 0},  // one colour: a blank
        {'x',  0x44, 16, ' ',    0,   ' ', 4,  4,  0, 0, 0},
        {0xFF, 0x70, 16, ' ',    0,   ' ', 0,  7,  0, 0, 0},
        {0x00, 0x70, 16, ' ',    0,   ' ', 0,  7,  0, 0, 0},
        {'x',  0x9F, 8,  'x',    0,   'x', 7,  1,  1, 1, 0},  // bright as bold, blink
        {'x',  0x9F, 16, 'x',    0,   'x', 15, 9,  0, 0, 0},  // bright background
        {'x',  0x8F, 8,  'x',    0,   'x', 7,  0,  1, 1, 0},
        {'x',  0x1F, 0,  'x',    0,   'x', -1, -1, 1, 0, 1},
        {0xB0, 0x70, 16, 0x2591, 'a', '#', 0,  7,  0, 0, 0},
        {0xB3, 0x1F, 16, 0x2502, 'x', '|', 15, 1,  0, 0, 0},
        {0xC4, 0x1F, 16, 0x2500, 'q', '-', 15, 1,  0, 0, 0},
        {0xC9, 0x1F, 16, 0x2554, 'l', '+', 15, 1,  0, 0, 0},  // double lines as single
        {0xBB, 0x1F, 16, 0x2557, 'k', '+', 15, 1,  0, 0, 0},
        {0xBC, 0x1F, 16, 0x255D, 'j', '+', 15, 1,  0, 0, 0},
        {0xC8, 0x1F, 16, 0x255A, 'm', '+', 15, 1,  0, 0, 0},
        {0xCD, 0x1F, 16, 0x2550, 'q', '=', 15, 1,  0, 0, 0},
        {0xBA, 0x1F, 16, 0x2551, 'x', '|', 15, 1,  0, 0, 0},
        {0xC5, 0x1F, 16, 0x253C, 'n', '+', 15, 1,  0, 0, 0},
        {0x18, 0x1F, 16, 0x2191, '-', '^', 15, 1,  0, 0, 0},
        {0x19, 0x1F, 16, 0x2193, '.', 'v', 15, 1,  0, 0, 0},
        {0xF8, 0x1F, 16, 0x00B0, 'f', 'o', 15, 1,  0, 0, 0},
        {0x82, 0x1F, 16, 0x00E9, 0,   'e', 15, 1,  0, 0, 0},
        {0x9A, 0x1F, 16, 0x00DC, 0,   'U', 15, 1,  0, 0, 0},
        {0xE1, 0x1F, 16, 0x00DF, 0,   'B', 15, 1,  0, 0, 0},
        {0x7F, 0x1F, 16, 0x2302, 0,   '^', 15, 1,  0, 0, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        KitFace f = kit_cell_face(c.ch, c.attr, c.colors);
        std::string what =
            std::to_string(c.ch) + "/" + std::to_string(c.attr) + "/" + std::to_string(c.colors);
        EXPECT_EQ(f.glyph, c.glyph) << what;
        EXPECT_EQ(f.acs, c.acs) << what;
        EXPECT_EQ(f.ascii, c.ascii) << what;
        EXPECT_EQ(f.fg, c.fg) << what;
        EXPECT_EQ(f.bg, c.bg) << what;
        EXPECT_EQ(f.bold, c.bold) << what;
        EXPECT_EQ(f.blink, c.blink) << what;
        EXPECT_EQ(f.reverse, c.reverse) << what;
    }
    // Every byte has a printable ASCII stand-in, and no cell shows the full-block glyph.
    for (int ch = 0; ch < 256; ++ch) {
        for (int attr : {0x07, 0x1E, 0x70, 0x8F}) {
            KitFace f = kit_cell_face(static_cast<uint8_t>(ch), static_cast<uint8_t>(attr), 16);
            EXPECT_TRUE(f.ascii >= 32 && f.ascii < 127) << ch;
            EXPECT_NE(f.glyph, 0x2588u) << ch;
        }
    }
}

// The DOS colours go as the VGA palette: exact RGB in a direct-colour terminal, the nearest of
// the fixed colours 16-255 in a 256-colour one; else the terminal's own ANSI colours.
TEST(KitTables, VgaPalette)
{
    struct Case {
        int pc;
        int ansi, cube, rgb;
        // clang-format off
    } cases[] = {
        {0,  0,  16,  0x000100}, {1,  4,  19,  0x0000AA}, {2,  2,  34,  0x00AA00},
        {3,  6,  37,  0x00AAAA}, {4,  1,  124, 0xAA0000}, {5,  5,  127, 0xAA00AA},
        {6,  3,  130, 0xAA5500}, {7,  7,  248, 0xAAAAAA}, {8,  8,  240, 0x555555},
        {9,  12, 63,  0x5555FF}, {10, 10, 83,  0x55FF55}, {11, 14, 87,  0x55FFFF},
        {12, 9,  203, 0xFF5555}, {13, 13, 207, 0xFF55FF}, {14, 11, 227, 0xFFFF55},
        {15, 15, 231, 0xFFFFFF},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(kit_color_value(c.pc, KIT_PALETTE_ANSI), c.ansi) << c.pc;
        EXPECT_EQ(kit_color_value(c.pc, KIT_PALETTE_CUBE), c.cube) << c.pc;
        EXPECT_EQ(kit_color_value(c.pc, KIT_PALETTE_RGB), c.rgb) << c.pc;
    }
    // Each cube entry is the nearest of the 240 fixed colours to the VGA value.
    auto rgb_of = [](int n) {
        static const int level[6] = {0, 95, 135, 175, 215, 255};
        if (n >= 232)
            return std::array<int, 3>{8 + 10 * (n - 232), 8 + 10 * (n - 232), 8 + 10 * (n - 232)};
        n -= 16;
        return std::array<int, 3>{level[n / 36], level[n / 6 % 6], level[n % 6]};
    };
    for (int pc = 0; pc < 16; ++pc) {
        uint32_t v = kit_vga_rgb(pc);
        int want[3] = {int(v >> 16), int(v >> 8 & 255), int(v & 255)};
        auto dist = [&](int n) {
            auto c = rgb_of(n);
            int d = 0;
            for (int i = 0; i < 3; ++i)
                d += (c[i] - want[i]) * (c[i] - want[i]);
            return d;
        };
        int chosen = kit_color_value(pc, KIT_PALETTE_CUBE);
        for (int n = 16; n < 256; ++n)
            EXPECT_LE(dist(chosen), dist(n)) << pc << " vs " << n;
    }
}

// xterm mouse reports, SGR (ESC [ < b ; x ; y M for a press, m for a release, cells from 1)
// and the older form (ESC [ M and three bytes of 32 + b, x, y): the left button's press and
// release with the cell from 0; other buttons, the wheel and motion give no event; a release
// with no press before it counts as both.
TEST(KitTables, MouseReports)
{
    const int P = MOUSE_LEFT_PRESS, R = MOUSE_LEFT_RELEASE;
    struct Case {
        const char* bytes;
        int pressed; // whether a press came before
        int report;  // 1 when the bytes are a mouse report
        int events, col, row;
        // clang-format off
    } cases[] = {
        {"\x1b[<0;10;5M", 0, 1, P, 9, 4},        {"\x1b[<0;10;5m", 1, 1, R, 9, 4},
        {"\x1b[<0;80;25m", 0, 1, P | R, 79, 24}, {"\x1b[<0;1;1M", 1, 1, P, 0, 0},
        {"\x1b[<4;3;2M", 0, 1, P, 2, 1},         // Shift with the left button
        {"\x1b[<2;10;5M", 0, 1, 0, 9, 4},        {"\x1b[<1;10;5m", 0, 1, 0, 9, 4},
        {"\x1b[<64;10;5M", 0, 1, 0, 9, 4},       {"\x1b[<32;10;5M", 1, 1, 0, 9, 4},
        {"\x1b[<0;10M", 0, 0, 0, 0, 0},          {"\x1b[<0;0;5M", 0, 0, 0, 0, 0},
        {"\x1b[<0;10;5X", 0, 0, 0, 0, 0},        {"\x1b[1;5A", 0, 0, 0, 0, 0},
        {"\x1b[M #!", 0, 1, P, 2, 0},            {"\x1b[M##!", 1, 1, R, 2, 0},
        {"\x1b[M##!", 0, 1, P | R, 2, 0},        {"\x1b[M`#!", 0, 1, 0, 2, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        int events = -1, col = -1, row = -1;
        int report = kit_decode_mouse(c.bytes, static_cast<int>(std::strlen(c.bytes)), c.pressed,
                                      &events, &col, &row);
        EXPECT_EQ(report, c.report) << std::string(c.bytes + 1);
        if (report && c.report) {
            EXPECT_EQ(events, c.events) << std::string(c.bytes + 1);
            EXPECT_EQ(col, c.col) << std::string(c.bytes + 1);
            EXPECT_EQ(row, c.row) << std::string(c.bytes + 1);
        }
    }
}

} // namespace
