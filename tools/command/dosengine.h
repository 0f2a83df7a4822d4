// The engine side of the DOS screen: the frames that the DOSBox hook sends are kept as a copy
// of DOSBox's video surface (bridge_*), and each is turned into a DosFrame (cells_*): text modes
// back into character cells, recovered exactly from each cell's pixels, its two colours and the
// glyphs of DOSBox's own fonts (learned from DOSBox once, font_*), graphics modes as pixels.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "command/dosscreen.h"

// DOSBox's video surface as the hook has shown it so far.
struct DosSurface {
    int width = 0, height = 0, bpp = 0;
    std::vector<uint8_t> pixels;         // width * height * bytes per pixel, row by row
    std::array<uint32_t, 256> palette{}; // 0xRRGGBB for each index of an 8-bit surface
    int modes = 0;                       // video modes set so far
};

// Applies the complete messages at the start of *buffer to the surface and removes them.
// Returns how many frames were completed, or -1 for a message that makes no sense.
int bridge_feed(DosSurface* surface, std::string* buffer);

// The text fonts that DOSBox draws with: 8x16 (25 rows), 8x14 and 8x8 (43 and 50 rows). A glyph
// row is a byte, its high bit the leftmost pixel.
constexpr int FONT_HEIGHTS[3] = {16, 14, 8};
struct GlyphKey {
    uint64_t low = 0, high = 0;
    bool operator==(const GlyphKey& other) const { return low == other.low && high == other.high; }
};
struct GlyphHash {
    size_t operator()(const GlyphKey& key) const { return key.low * 31 + key.high; }
};
struct DosFont {
    int loaded = 0;
    uint8_t glyphs[3][256][16] = {}; // [font][character][row], rows past the height are 0
    std::unordered_map<GlyphKey, uint8_t, GlyphHash> index[3]; // bitmap -> character
};
// The font file: the three fonts, 256 glyphs each, one byte a row.
constexpr size_t FONT_FILE_SIZE = 256 * (16 + 14 + 8);
int font_load(const std::string& path, DosFont* font);
int font_save(const std::string& path, const DosFont& font);
// Builds the lookup index after the glyphs are set.
void font_index(DosFont* font);
// Reads the glyphs from a frame drawn by the font program: the 256 characters, white on a
// background, 32 to a row from the top left, in the font of the given height. 0 when done.
int font_learn(const DosSurface& surface, int font_number, DosFont* font);

// Turns a surface into a frame. A text mode is recognised when every cell is drawn from two
// colours with a glyph of one font (the cursor's lines may cover part of one cell); the cursor
// is reported when its lines are seen in this frame. Otherwise the frame is graphics.
// *cell_height is the cell height found last time (tried first), updated (0x100 added for 40
// columns drawn twice as wide). Returns 1 for text.
int cells_from_surface(const DosSurface& surface, const DosFont& font, int* cell_height,
                       DosFrame* frame);

// The cursor blinks: a frame without it keeps the place seen last, unless it has not been seen
// for longer than a few blinks (then the program hid it).
struct CursorTrack {
    int col = 0, row = 0;
    long seen_ms = -1000000;
};
void cells_track_cursor(CursorTrack* track, DosFrame* frame, long now_ms);
