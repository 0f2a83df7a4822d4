// DOSBox's frames read back into text cells, without DOSBox: surfaces drawn here with a made-up
// font (distinct glyphs, with the blanks and blocks a real font shares), then read back.
#include <gtest/gtest.h>

#include <cstring>

#include "command/dosengine.h"
#include "dosboxhook/wire.h"

namespace {

DosFont test_font()
{
    DosFont font;
    for (int f = 0; f < 3; ++f)
        for (int ch = 0; ch < 256; ++ch)
            for (int r = 0; r < FONT_HEIGHTS[f]; ++r) {
                uint8_t row = 0;
                // Rows 1-4 spell the character's code, so every glyph differs; the bottom
                // rows stay clear for the cursor, as in a real font.
                if (r >= 1 && r <= 4)
                    row = uint8_t(((ch >> ((r - 1) * 2)) & 3) * 0x21 + 0x18);
                if (ch == 0 || ch == ' ' || ch == 0xFF)
                    row = 0;
                if (ch == 0xDB)
                    row = 0xFF;
                if (ch == '_')
                    row = r == FONT_HEIGHTS[f] - 3 ? 0xFF : 0;
                font.glyphs[f][ch][r] = row;
            }
    font_index(&font);
    return font;
}

DosSurface blank_surface(int width, int height)
{
    DosSurface s;
    s.width = width;
    s.height = height;
    s.bpp = 8;
    s.pixels.assign(size_t(width) * height, 0);
    const uint32_t cga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                              0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                              0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    for (int i = 0; i < 16; ++i)
        s.palette[i] = cga[i];
    return s;
}

// Draws a character as DOSBox does: glyph bits in the foreground colour, the cursor's lines
// (from..to, -1 for none) over it in the foreground colour too.
// (height | 0x100: 40 columns, every pixel drawn twice.)
void draw(DosSurface* s, const DosFont& font, int height, int col, int row, int ch, int attr,
          int from = -1, int to = -1)
{
    int wide = height >> 8 ? 2 : 1;
    height &= 0xFF;
    int f = height == 16 ? 0 : height == 14 ? 1 : 2;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 8 * wide; ++x) {
            int on = (font.glyphs[f][ch][y] & (0x80 >> x / wide)) || (y >= from && y <= to);
            s->pixels[size_t(row * height + y) * s->width + (col * 8) * wide + x] =
                uint8_t(on ? attr & 15 : attr >> 4);
        }
}

struct TextCase {
    const char* name;
    int width, height, cell_height; // surface and font
    int expect_cols, expect_rows;
};

TEST(DosCells, TextModesGlyphsColoursAndCursor)
{
    DosFont font = test_font();
    const TextCase cases[] = {
        {"80x25 in 8x16", 640, 400, 16, 80, 25},
        {"80x50 in 8x8", 640, 400, 8, 80, 50},
        {"80x43 in 8x8 (350 lines)", 640, 350, 8, 80, 43},
        {"80x28 in 8x14", 640, 400, 14, 80, 28},
        {"40x25 in 8x16, each pixel twice", 640, 400, 16 | 0x100, 40, 25},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        DosSurface s = blank_surface(c.width, c.height);
        draw(&s, font, c.cell_height, 0, 0, 'A', 0x1E);
        draw(&s, font, c.cell_height, 1, 0, 0xC9, 0x4F); // box corner
        draw(&s, font, c.cell_height, 2, 0, 0xCD, 0xF0); // bright background
        draw(&s, font, c.cell_height, 3, 0, 0xDB, 0x0E); // full block
        draw(&s, font, c.cell_height, 4, 0, ' ', 0x17);  // blank on blue
        draw(&s, font, c.cell_height, 5, 0, '_', 0x07);  // underscore
        int from = (c.cell_height & 0xFF) - 3, to = (c.cell_height & 0xFF) - 2;
        draw(&s, font, c.cell_height, 20, 10, 'x', 0x07, from, to); // cursor over x
        int hint = 0;
        DosFrame frame;
        ASSERT_EQ(cells_from_surface(s, font, &hint, &frame), 1);
        EXPECT_EQ(hint, c.cell_height);
        EXPECT_EQ(frame.graphics, 0);
        ASSERT_EQ(frame.cols, c.expect_cols);
        ASSERT_EQ(frame.rows, c.expect_rows);
        EXPECT_EQ(frame.chars[0], 'A');
        EXPECT_EQ(frame.attrs[0], 0x1E);
        EXPECT_EQ(frame.chars[1], 0xC9);
        EXPECT_EQ(frame.attrs[1], 0x4F);
        EXPECT_EQ(frame.chars[2], 0xCD);
        EXPECT_EQ(frame.attrs[2], 0xF0);
        EXPECT_EQ(frame.chars[3], 0xDB);
        EXPECT_EQ(frame.attrs[3] & 0x0F, 0x0E);
        EXPECT_EQ(frame.chars[4], ' ');
        EXPECT_EQ(frame.attrs[4] >> 4, 1);
        EXPECT_EQ(frame.chars[5], '_'); // not taken for a cursor
        size_t at = size_t(10) * c.expect_cols + 20;
        EXPECT_EQ(frame.chars[at], 'x');
        EXPECT_EQ(frame.attrs[at], 0x07);
        EXPECT_EQ(frame.cursor_visible, 1);
        EXPECT_EQ(frame.cursor_col, 20);
        EXPECT_EQ(frame.cursor_row, 10);
        EXPECT_EQ(frame.chars[size_t(c.expect_rows - 1) * c.expect_cols], ' ');
    }
}

TEST(DosCells, CursorOverABlankAndOwnFontsAndOtherPaletteIndices)
{
    DosFont font = test_font();
    // A cleared screen with only the cursor: 80 columns, though its pixels come in pairs as
    // those of 40 columns do.
    DosSurface cleared = blank_surface(640, 400);
    draw(&cleared, font, 16, 0, 0, ' ', 0x07, 13, 14);
    int first = 0;
    DosFrame shown;
    ASSERT_EQ(cells_from_surface(cleared, font, &first, &shown), 1);
    EXPECT_EQ(shown.cols, 80);
    EXPECT_EQ(shown.chars[0], ' ');
    EXPECT_EQ(shown.cursor_visible, 1);

    DosSurface s = blank_surface(640, 400);
    draw(&s, font, 16, 0, 24, ' ', 0x07, 13, 14); // the cursor on an empty line
    // A glyph no font has (a program's own font): read as the nearest glyph.
    draw(&s, font, 16, 5, 5, 'M', 0x02);
    s.pixels[size_t(5 * 16 + 8) * 640 + 5 * 8] ^= 2;
    // A palette index past the 16 colours: the nearest of them.
    s.palette[40] = 0xF0F050;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
            if (font.glyphs[0]['Q'][y] & (0x80 >> x))
                s.pixels[size_t(7 * 16 + y) * 640 + 9 * 8 + x] = 40;
    int hint = 16;
    DosFrame frame;
    ASSERT_EQ(cells_from_surface(s, font, &hint, &frame), 1);
    EXPECT_EQ(frame.cursor_visible, 1);
    EXPECT_EQ(frame.cursor_row, 24);
    EXPECT_EQ(frame.cursor_col, 0);
    EXPECT_EQ(frame.chars[24 * 80], ' ');
    EXPECT_EQ(frame.chars[5 * 80 + 5], 'M');
    EXPECT_EQ(frame.chars[7 * 80 + 9], 'Q');
    EXPECT_EQ(frame.attrs[7 * 80 + 9], 0x0E);
}

TEST(DosCells, TextOnlyOnTheLastOf50RowsIsNotTakenFor28RowsOf14Lines)
{
    // 28 rows of 14 lines leave 8 lines of 400 below them, where the 50th row of 8 lies.
    DosFont font = test_font();
    DosSurface s = blank_surface(640, 400);
    draw(&s, font, 8, 70, 49, 'R', 0x1E);
    int hint = 0;
    DosFrame frame;
    ASSERT_EQ(cells_from_surface(s, font, &hint, &frame), 1);
    EXPECT_EQ(frame.rows, 50);
    EXPECT_EQ(frame.chars[49 * 80 + 70], 'R');
}

TEST(DosCells, GraphicsFramesKeepTheirPixelsAndPalette)
{
    DosFont font = test_font();
    // Bars of three colours side by side inside cells: no text.
    DosSurface s = blank_surface(320, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            s.pixels[size_t(y) * 320 + x] = uint8_t(1 + x / 3 % 3);
    s.palette[3] = 0x123456;
    int hint = 16;
    DosFrame frame;
    EXPECT_EQ(cells_from_surface(s, font, &hint, &frame), 0);
    EXPECT_EQ(frame.graphics, 1);
    EXPECT_EQ(frame.width, 320);
    EXPECT_EQ(frame.height, 200);
    EXPECT_EQ(frame.pixels, s.pixels);
    EXPECT_EQ(frame.palette[3], 0x123456u);
    EXPECT_EQ(frame.cursor_visible, 0);

    // Bars as wide as cells, one colour in each: still graphics at a size no text mode has.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            s.pixels[size_t(y) * 320 + x] = uint8_t(1 + x / 40);
    EXPECT_EQ(cells_from_surface(s, font, &hint, &frame), 0);
    EXPECT_EQ(frame.graphics, 1);

    // A high-colour surface: pixels become indices of a fixed palette of 256 colours.
    DosSurface rgb;
    rgb.width = 2;
    rgb.height = 1;
    rgb.bpp = 32;
    rgb.pixels = {0, 0, 255, 0, 255, 255, 255, 0}; // red, white (B, G, R, 0)
    EXPECT_EQ(cells_from_surface(rgb, font, &hint, &frame), 0);
    EXPECT_EQ(frame.palette[frame.pixels[0]], 0xFF0000u);
    EXPECT_EQ(frame.palette[frame.pixels[1]], 0xFFFFFFu);
}

TEST(DosCells, TheCursorKeepsItsPlaceBetweenBlinksAndIsHiddenAfterLongerWithout)
{
    DosFrame frame;
    frame.cols = 80;
    frame.rows = 25;
    CursorTrack track;
    frame.cursor_visible = 1;
    frame.cursor_col = 7;
    frame.cursor_row = 3;
    cells_track_cursor(&track, &frame, 1000);
    frame.cursor_visible = 0;
    frame.cursor_col = frame.cursor_row = 0;
    cells_track_cursor(&track, &frame, 1250); // blinked off
    EXPECT_EQ(frame.cursor_visible, 1);
    EXPECT_EQ(frame.cursor_col, 7);
    EXPECT_EQ(frame.cursor_row, 3);
    frame.cursor_visible = 0;
    cells_track_cursor(&track, &frame, 2500); // hidden by the program
    EXPECT_EQ(frame.cursor_visible, 0);
}

std::string message(uint32_t type, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                    const std::string& data = std::string())
{
    HookMessage m;
    m.type = type;
    m.a = a;
    m.b = b;
    m.c = c;
    m.d = d;
    m.length = uint32_t(data.size());
    return std::string(reinterpret_cast<const char*>(&m), sizeof m) + data;
}

TEST(DosBridge, MessagesInPiecesMakeTheSurfaceAndBadOnesAreRefused)
{
    std::string stream =
        message(HOOK_MODE, 4, 2, 8, 0) +
        message(HOOK_PALETTE, 254, 2, 0, 0, std::string("\x01\x02\x03\0\x0A\x0B\x0C\0", 8)) +
        message(HOOK_RECT, 1, 1, 2, 1, "\x05\x06") + message(HOOK_FLUSH, 0, 0, 0, 0);
    DosSurface s;
    std::string buffer;
    int frames = 0;
    for (char ch : stream) { // one byte at a time: messages split anywhere
        buffer.push_back(ch);
        int n = bridge_feed(&s, &buffer);
        ASSERT_GE(n, 0);
        frames += n;
    }
    EXPECT_EQ(frames, 1);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(s.width, 4);
    EXPECT_EQ(s.height, 2);
    EXPECT_EQ(s.pixels, (std::vector<uint8_t>{0, 0, 0, 0, 0, 5, 6, 0}));
    EXPECT_EQ(s.palette[254], 0x010203u);
    EXPECT_EQ(s.palette[255], 0x0A0B0Cu);

    const std::string bad[] = {
        message(HOOK_RECT, 3, 0, 2, 1, "ab"),                   // past the right edge
        message(HOOK_RECT, 0, 0, 2, 1, "a"),                    // too few bytes for the rectangle
        message(HOOK_PALETTE, 255, 2, 0, 0, std::string(8, 0)), // past index 255
        message(HOOK_MODE, 0, 10, 8, 0),                        // no width
        message(99, 0, 0, 0, 0),                                // unknown
    };
    for (const std::string& m : bad) {
        std::string b = m;
        EXPECT_EQ(bridge_feed(&s, &b), -1);
    }
}

} // namespace
