// Text cells recovered from DOSBox's frames, and the fonts they are recovered with.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

#include "command/dosengine.h"
#include "dos/dos.h"

namespace {

constexpr int CURSOR_HOLD_MS = 700; // longer than DOSBox's cursor stays off in a blink

GlyphKey key_of(const uint8_t* rows, int height)
{
    GlyphKey key;
    for (int i = 0; i < height && i < 8; ++i)
        key.low |= uint64_t(rows[i]) << (8 * i);
    for (int i = 8; i < height; ++i)
        key.high |= uint64_t(rows[i]) << (8 * (i - 8));
    return key;
}

int font_number(int height)
{
    for (int f = 0; f < 3; ++f)
        if (FONT_HEIGHTS[f] == height)
            return f;
    return -1;
}

// The standard 16 text colours, for pixels of other palette indices (a program that set its
// own palette): the nearest of them.
int nearest_colour(uint32_t rgb, const std::array<uint32_t, 256>& palette)
{
    return dos_nearest_of_16(rgb, palette.data());
}

struct CellGuess {
    uint8_t ch = ' ';
    uint8_t fg = 7, bg = 0;
    int exact = 0;  // the pixels are a glyph in two colours
    int cursor = 0; // ... with the cursor's lines over it
};

// The characters come first in this order when two share a bitmap (blank: the space).
int preference(int ch)
{
    if (ch >= 0x20 && ch < 0x7F)
        return ch;
    if (ch >= 0x80)
        return 0x100 + ch;
    return 0x200 + ch;
}

int find_glyph(const DosFont& font, int f, const uint8_t* rows, int height)
{
    auto it = font.index[f].find(key_of(rows, height));
    return it == font.index[f].end() ? -1 : it->second;
}

// A glyph that matches everywhere but in rows [from, to], which are all set; -1 for none.
int find_under_cursor(const DosFont& font, int f, const uint8_t* rows, int height, int from, int to)
{
    int best = -1;
    for (int ch = 0; ch < 256; ++ch) {
        const uint8_t* g = font.glyphs[f][ch];
        int same = 1;
        for (int r = 0; r < height && same; ++r)
            same = (r >= from && r <= to) || g[r] == rows[r];
        if (same && (best < 0 || preference(ch) < preference(best)))
            best = ch;
    }
    return best;
}

// The cell read with `fg` as the colour of set bits; 1 when a glyph was found.
int read_cell(const DosFont& font, int f, const uint8_t* rows, int height, CellGuess* guess)
{
    int ch = find_glyph(font, f, rows, height);
    if (ch >= 0) {
        guess->ch = static_cast<uint8_t>(ch);
        guess->exact = 1;
        return 1;
    }
    // The cursor: a run of full rows over a glyph.
    for (int from = 0; from < height; ++from) {
        if (rows[from] != 0xFF)
            continue;
        int to = from;
        while (to + 1 < height && rows[to + 1] == 0xFF)
            ++to;
        ch = find_under_cursor(font, f, rows, height, from, to);
        if (ch >= 0) {
            guess->ch = static_cast<uint8_t>(ch);
            guess->cursor = 1;
            return 1;
        }
        from = to;
    }
    return 0;
}

// The glyph nearest to the bitmap (a font the program loaded itself).
int nearest_glyph(const DosFont& font, int f, const uint8_t* rows, int height, int* distance)
{
    int best = ' ', best_distance = 1 << 30;
    for (int ch = 0; ch < 256; ++ch) {
        int d = 0;
        for (int r = 0; r < height; ++r)
            d += __builtin_popcount(font.glyphs[f][ch][r] ^ rows[r]);
        if (d < best_distance || (d == best_distance && preference(ch) < preference(best))) {
            best = ch;
            best_distance = d;
        }
    }
    *distance = best_distance;
    return best;
}

// Reads every cell at one cell height; 0 when the surface is no text at that height.
// wide: 2 for 40 columns drawn 640 pixels wide, every pixel twice.
int read_text(const DosSurface& s, const DosFont& font, int height, int wide,
              const uint8_t* colour_of, DosFrame* frame, int* unknown_cells)
{
    int f = font_number(height);
    int cols = s.width / (8 * wide), rows = s.height / height;
    // DOSBox draws its text modes 350 or 400 lines high, 40 or 80 columns of 8 pixels; other
    // sizes are graphics even where their cells happen to look like characters.
    if (f < 0 || s.bpp != 8 || (s.width != 320 && s.width != 640) ||
        (s.height != 350 && s.height != 400))
        return 0;
    // Lines below the last whole row (28 rows of 14 in 400 lines) are border, of one colour:
    // else the cells are of another height.
    for (size_t i = size_t(rows) * height * s.width + 1; i < s.pixels.size(); ++i)
        if (s.pixels[i] != s.pixels[i - 1])
            return 0;
    frame->graphics = 0;
    frame->cols = cols;
    frame->rows = rows;
    frame->chars.assign(size_t(cols) * rows, ' ');
    frame->attrs.assign(size_t(cols) * rows, 7);
    frame->cursor_visible = 0;
    int unknown = 0, allowed_unknown = cols * rows / 50 + 1;
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < cols; ++col) {
            const uint8_t* top = &s.pixels[size_t(row) * height * s.width + size_t(col) * 8 * wide];
            int a = top[0], b = -1;
            uint8_t bits[16];
            for (int y = 0; y < height; ++y) {
                const uint8_t* line = top + size_t(y) * s.width;
                uint8_t byte = 0;
                for (int x = 0; x < 8; ++x) {
                    int p = line[x * wide];
                    if (wide == 2 && line[x * 2 + 1] != p)
                        return 0;
                    if (p == a) {
                        byte |= uint8_t(0x80 >> x);
                    } else if (b < 0) {
                        b = p;
                    } else if (p != b) {
                        return 0; // a third colour: graphics
                    }
                }
                bits[y] = byte;
            }
            CellGuess guess;
            size_t at = size_t(row) * cols + col;
            if (b < 0) {
                // One colour: a blank in it, or a full block where it cannot be a background.
                int c = colour_of[a];
                if (c < 8) {
                    frame->chars[at] = ' ';
                    frame->attrs[at] = uint8_t(c << 4 | (c == 7 ? 0 : 7));
                } else {
                    frame->chars[at] = 0xDB;
                    frame->attrs[at] = uint8_t(c);
                }
                continue;
            }
            uint8_t inverse[16];
            for (int y = 0; y < height; ++y)
                inverse[y] = uint8_t(~bits[y]);
            CellGuess with_a, with_b;
            int found_a = read_cell(font, f, bits, height, &with_a);
            int found_b = read_cell(font, f, inverse, height, &with_b);
            with_a.fg = uint8_t(colour_of[a]);
            with_a.bg = uint8_t(colour_of[b]);
            with_b.fg = uint8_t(colour_of[b]);
            with_b.bg = uint8_t(colour_of[a]);
            if (found_a && found_b) {
                // Both readings draw the same picture: an exact glyph before one under the
                // cursor, then a dark background (no blink bit), then the plainer character.
                int score_a = (with_a.exact ? 0 : 4) + (with_a.bg >= 8 ? 2 : 0);
                int score_b = (with_b.exact ? 0 : 4) + (with_b.bg >= 8 ? 2 : 0);
                if (score_a == score_b)
                    score_a += preference(with_a.ch) > preference(with_b.ch);
                guess = score_a <= score_b ? with_a : with_b;
            } else if (found_a || found_b) {
                guess = found_a ? with_a : with_b;
            } else {
                if (++unknown > allowed_unknown)
                    return 0;
                *unknown_cells = unknown;
                int distance_a = 0, distance_b = 0;
                int ch_a = nearest_glyph(font, f, bits, height, &distance_a);
                int ch_b = nearest_glyph(font, f, inverse, height, &distance_b);
                guess = distance_a <= distance_b ? with_a : with_b;
                guess.ch = static_cast<uint8_t>(distance_a <= distance_b ? ch_a : ch_b);
            }
            frame->chars[at] = guess.ch;
            frame->attrs[at] = uint8_t(guess.bg << 4 | guess.fg);
            if (guess.cursor) {
                frame->cursor_visible = 1;
                frame->cursor_col = col;
                frame->cursor_row = row;
            }
        }
    return 1;
}

void graphics_frame(const DosSurface& s, DosFrame* frame)
{
    frame->graphics = 1;
    frame->width = s.width;
    frame->height = s.height;
    frame->cursor_visible = 0;
    size_t count = size_t(s.width) * s.height;
    if (s.bpp == 8) {
        frame->pixels = s.pixels;
        frame->palette = s.palette;
        return;
    }
    // A high-colour mode: 3 bits of red, 3 of green and 2 of blue make the palette index.
    frame->pixels.resize(count);
    for (int i = 0; i < 256; ++i)
        frame->palette[i] = uint32_t((i >> 5) * 255 / 7) << 16 |
                            uint32_t(((i >> 2) & 7) * 255 / 7) << 8 | uint32_t((i & 3) * 255 / 3);
    int bytes = (s.bpp + 7) / 8;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = &s.pixels[i * bytes];
        unsigned r, g, b;
        if (bytes == 2) {
            unsigned v = p[0] | p[1] << 8;
            if (s.bpp == 15) {
                r = (v >> 10 & 31) << 3, g = (v >> 5 & 31) << 3, b = (v & 31) << 3;
            } else {
                r = (v >> 11 & 31) << 3, g = (v >> 5 & 63) << 2, b = (v & 31) << 3;
            }
        } else {
            b = p[0], g = p[1], r = p[2];
        }
        frame->pixels[i] = uint8_t((r >> 5) << 5 | (g >> 5) << 2 | (b >> 6));
    }
}

} // namespace

void font_index(DosFont* font)
{
    for (int f = 0; f < 3; ++f) {
        font->index[f].clear();
        for (int ch = 0; ch < 256; ++ch) {
            GlyphKey key = key_of(font->glyphs[f][ch], FONT_HEIGHTS[f]);
            auto it = font->index[f].find(key);
            if (it == font->index[f].end() || preference(ch) < preference(it->second))
                font->index[f][key] = static_cast<uint8_t>(ch);
        }
    }
    font->loaded = 1;
}

int font_load(const std::string& path, DosFont* font)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 1;
    uint8_t data[FONT_FILE_SIZE + 1];
    ssize_t n = read(fd, data, sizeof data);
    close(fd);
    if (n != ssize_t(FONT_FILE_SIZE))
        return 1;
    const uint8_t* p = data;
    for (int f = 0; f < 3; ++f)
        for (int ch = 0; ch < 256; ++ch) {
            memcpy(font->glyphs[f][ch], p, FONT_HEIGHTS[f]);
            p += FONT_HEIGHTS[f];
        }
    font_index(font);
    return 0;
}

int font_save(const std::string& path, const DosFont& font)
{
    std::string data;
    for (int f = 0; f < 3; ++f)
        for (int ch = 0; ch < 256; ++ch)
            data.append(reinterpret_cast<const char*>(font.glyphs[f][ch]), FONT_HEIGHTS[f]);
    FILE* out = fopen(path.c_str(), "wb");
    if (!out)
        return 1;
    size_t n = fwrite(data.data(), 1, data.size(), out);
    return (fclose(out) != 0) | (n != data.size());
}

int font_learn(const DosSurface& s, int f, DosFont* font)
{
    int height = FONT_HEIGHTS[f];
    if (s.bpp != 8 || s.width < 32 * 8 || s.height < 8 * height)
        return 1;
    for (int ch = 0; ch < 256; ++ch) {
        int col = ch % 32, row = ch / 32;
        for (int y = 0; y < height; ++y) {
            const uint8_t* line = &s.pixels[size_t(row * height + y) * s.width + col * 8];
            uint8_t byte = 0;
            for (int x = 0; x < 8; ++x)
                if (line[x] == 15)
                    byte |= uint8_t(0x80 >> x);
            font->glyphs[f][ch][y] = byte;
        }
    }
    return 0;
}

int cells_from_surface(const DosSurface& s, const DosFont& font, int* cell_height, DosFrame* frame)
{
    if (font.loaded && s.bpp == 8 && !s.pixels.empty()) {
        uint8_t colour_of[256];
        for (int i = 0; i < 256; ++i)
            colour_of[i] = uint8_t(i < 16 ? i : nearest_colour(s.palette[i], s.palette));
        // 40 columns come with every pixel twice; a screen can be read so only then.
        int doubled = s.width == 640;
        for (size_t i = 0; doubled && i < s.pixels.size(); i += 2)
            doubled = s.pixels[i] == s.pixels[i + 1];
        // The last size found first, since a mostly blank screen reads as text at several;
        // a reading with every cell a glyph is taken at once, else the one with fewest
        // cells that are not.
        int order[7][2] = {{*cell_height & 0xFF, *cell_height >> 8 ? 2 : 1},
                           {16, 1},
                           {14, 1},
                           {8, 1},
                           {16, 2},
                           {14, 2},
                           {8, 2}};
        int best = -1, best_unknown = 0;
        DosFrame reading;
        for (int i = 0; i < 7; ++i) {
            int height = order[i][0], wide = order[i][1], unknown = 0;
            if (font_number(height) < 0 || (wide == 2 && !doubled))
                continue;
            if (!read_text(s, font, height, wide, colour_of, &reading, &unknown))
                continue;
            if (best < 0 || unknown < best_unknown) {
                best = height | (wide == 2 ? 0x100 : 0);
                best_unknown = unknown;
                std::swap(*frame, reading);
            }
            if (unknown == 0)
                break;
        }
        if (best >= 0) {
            *cell_height = best;
            for (int c = 0; c < 16; ++c)
                frame->palette[c] = s.palette[c];
            return 1;
        }
    }
    graphics_frame(s, frame);
    return 0;
}

void cells_track_cursor(CursorTrack* track, DosFrame* frame, long now_ms)
{
    if (frame->graphics)
        return;
    if (frame->cursor_visible) {
        track->col = frame->cursor_col;
        track->row = frame->cursor_row;
        track->seen_ms = now_ms;
        return;
    }
    if (now_ms - track->seen_ms <= CURSOR_HOLD_MS && track->col < frame->cols &&
        track->row < frame->rows) {
        frame->cursor_visible = 1;
        frame->cursor_col = track->col;
        frame->cursor_row = track->row;
    }
}
