// The DOS program's screen in the terminal: each frame is laid out as the terminal's cells
// (text cells as they are, graphics pixels as half blocks), compared with what the terminal
// shows, and only the changed cells are written. Colours are the VGA palette's fixed values in
// a terminal of 256 colours or RGB, so every terminal shows the same screen, and the terminal's
// own 16 (or 8, bright as bold) colours elsewhere.
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "command/dosscreen.h"
#include "dos/dos.h"

namespace {

constexpr uint32_t UPPER_HALF = 0x2580;
constexpr uint32_t NOTICE_FG = 0x000000, NOTICE_BG = 0xAAAAAA;

// The VGA palette, looked up once: every cell of every frame needs it.
const std::array<uint32_t, 16>& vga()
{
    static const std::array<uint32_t, 16> table = [] {
        std::array<uint32_t, 16> t{};
        for (int i = 0; i < 16; ++i)
            t[i] = dos_vga_rgb(i);
        return t;
    }();
    return table;
}

int nearest_vga(uint32_t rgb) { return dos_nearest_of_16(rgb, vga().data()); }

// Code page 437 in a terminal without UTF-8: the line drawing of the terminal's DEC special
// graphics set (double lines as single ones, shades as its checkerboard), else the nearest
// ASCII character.
struct StandIn {
    uint16_t code;
    char ch;
    uint8_t line_drawing;
};
const StandIn STAND_INS[] = {
    {0x2500, 'q', 1}, {0x2550, 'q', 1}, {0x2502, 'x', 1}, {0x2551, 'x', 1}, {0x250C, 'l', 1},
    {0x2554, 'l', 1}, {0x2552, 'l', 1}, {0x2553, 'l', 1}, {0x2510, 'k', 1}, {0x2557, 'k', 1},
    {0x2555, 'k', 1}, {0x2556, 'k', 1}, {0x2514, 'm', 1}, {0x255A, 'm', 1}, {0x2558, 'm', 1},
    {0x2559, 'm', 1}, {0x2518, 'j', 1}, {0x255D, 'j', 1}, {0x255B, 'j', 1}, {0x255C, 'j', 1},
    {0x251C, 't', 1}, {0x2560, 't', 1}, {0x255E, 't', 1}, {0x255F, 't', 1}, {0x2524, 'u', 1},
    {0x2563, 'u', 1}, {0x2561, 'u', 1}, {0x2562, 'u', 1}, {0x252C, 'w', 1}, {0x2566, 'w', 1},
    {0x2564, 'w', 1}, {0x2565, 'w', 1}, {0x2534, 'v', 1}, {0x2569, 'v', 1}, {0x2567, 'v', 1},
    {0x2568, 'v', 1}, {0x253C, 'n', 1}, {0x256C, 'n', 1}, {0x256A, 'n', 1}, {0x256B, 'n', 1},
    {0x2591, 'a', 1}, {0x2592, 'a', 1}, {0x2593, 'a', 1}, {0x2666, '`', 1}, {0x00B0, 'f', 1},
    {0x00B1, 'g', 1}, {0x2264, 'y', 1}, {0x2265, 'z', 1}, {0x03C0, '{', 1}, {0x00A3, '}', 1},
    {0x00B7, '~', 1}, {0x2219, '~', 1}, {0x2022, '~', 1}, {0x2580, '"', 0}, {0x2584, '_', 0},
    {0x258C, '|', 0}, {0x2590, '|', 0}, {0x25A0, '#', 0}, {0x00A0, ' ', 0}, {0x00C7, 'C', 0},
    {0x00FC, 'u', 0}, {0x00E9, 'e', 0}, {0x00E2, 'a', 0}, {0x00E4, 'a', 0}, {0x00E0, 'a', 0},
    {0x00E5, 'a', 0}, {0x00E7, 'c', 0}, {0x00EA, 'e', 0}, {0x00EB, 'e', 0}, {0x00E8, 'e', 0},
    {0x00EF, 'i', 0}, {0x00EE, 'i', 0}, {0x00EC, 'i', 0}, {0x00C4, 'A', 0}, {0x00C5, 'A', 0},
    {0x00C9, 'E', 0}, {0x00E6, 'a', 0}, {0x00C6, 'A', 0}, {0x00F4, 'o', 0}, {0x00F6, 'o', 0},
    {0x00F2, 'o', 0}, {0x00FB, 'u', 0}, {0x00F9, 'u', 0}, {0x00FF, 'y', 0}, {0x00D6, 'O', 0},
    {0x00DC, 'U', 0}, {0x00A2, 'c', 0}, {0x00A5, 'Y', 0}, {0x20A7, 'P', 0}, {0x0192, 'f', 0},
    {0x00E1, 'a', 0}, {0x00ED, 'i', 0}, {0x00F3, 'o', 0}, {0x00FA, 'u', 0}, {0x00F1, 'n', 0},
    {0x00D1, 'N', 0}, {0x00AA, 'a', 0}, {0x00BA, 'o', 0}, {0x00BF, '?', 0}, {0x2310, '-', 0},
    {0x00AC, '-', 0}, {0x00BD, '/', 0}, {0x00BC, '/', 0}, {0x00A1, '!', 0}, {0x00AB, '<', 0},
    {0x00BB, '>', 0}, {0x03B1, 'a', 0}, {0x00DF, 'B', 0}, {0x0393, 'G', 0}, {0x03A3, 'S', 0},
    {0x03C3, 's', 0}, {0x00B5, 'u', 0}, {0x03C4, 't', 0}, {0x03A6, 'F', 0}, {0x0398, 'O', 0},
    {0x03A9, 'O', 0}, {0x03B4, 'd', 0}, {0x221E, '8', 0}, {0x03C6, 'f', 0}, {0x03B5, 'e', 0},
    {0x2229, 'n', 0}, {0x2261, '=', 0}, {0x2320, '(', 0}, {0x2321, ')', 0}, {0x00F7, '/', 0},
    {0x2248, '~', 0}, {0x221A, 'v', 0}, {0x207F, 'n', 0}, {0x00B2, '2', 0}, {0x263A, 'o', 0},
    {0x263B, 'o', 0}, {0x2665, 'v', 0}, {0x2663, '+', 0}, {0x2660, '+', 0}, {0x25D8, '#', 0},
    {0x25CB, 'o', 0}, {0x25D9, '#', 0}, {0x2642, 'm', 0}, {0x2640, 'f', 0}, {0x266A, 'd', 0},
    {0x266B, 'd', 0}, {0x263C, '*', 0}, {0x25BA, '>', 0}, {0x25C4, '<', 0}, {0x2195, '|', 0},
    {0x203C, '!', 0}, {0x00B6, 'P', 0}, {0x00A7, 'S', 0}, {0x25AC, '-', 0}, {0x21A8, '|', 0},
    {0x2191, '^', 0}, {0x2193, 'v', 0}, {0x2192, '>', 0}, {0x2190, '<', 0}, {0x221F, 'L', 0},
    {0x2194, '-', 0}, {0x25B2, '^', 0}, {0x25BC, 'v', 0}, {0x2302, '^', 0},
};

// Writes one character: UTF-8, or in a terminal without it the stand-in, switching between
// ASCII and the line drawing set as needed.
void append_char(DosScreenState* st, uint32_t code, std::string* out)
{
    if (st->caps.utf8) {
        dos_utf8_put(out, code);
        return;
    }
    char ch = '?';
    int line_drawing = 0;
    if (code >= 0x20 && code < 0x7F) {
        ch = char(code);
    } else {
        for (const StandIn& s : STAND_INS)
            if (s.code == code) {
                ch = s.ch;
                line_drawing = s.line_drawing;
                break;
            }
    }
    if (st->charset != line_drawing) {
        out->append(line_drawing ? "\x1b(0" : "\x1b(B");
        st->charset = line_drawing;
    }
    out->push_back(ch);
}

void append_number(int value, std::string* out) { out->append(std::to_string(value)); }

void move_to(DosScreenState* st, int row, int col, std::string* out)
{
    if (st->cur_row == row && st->cur_col == col)
        return;
    out->append("\x1b[");
    append_number(row + 1, out);
    out->push_back(';');
    append_number(col + 1, out);
    out->push_back('H');
    st->cur_row = row;
    st->cur_col = col;
}

// The SGR parameters of a colour pair in the terminal's colours: the colour codes (an RGB
// value, a 256-colour index or an ANSI colour number) and bold and blink for the terminals of
// 8 colours, which show a bright foreground as bold and the PC's background bit as blink.
struct Sgr {
    int fg, bg, bold, blink;
};

Sgr sgr_of(const DosTermCaps& caps, uint32_t fg, uint32_t bg)
{
    if (caps.colours == DOSSCREEN_RGB)
        return {int(fg), int(bg), 0, 0};
    if (caps.colours == 256)
        return {dos_rgb_to_256(fg), dos_rgb_to_256(bg), 0, 0};
    int f = nearest_vga(fg), b = nearest_vga(bg);
    if (caps.colours == 16)
        return {dos_pc_to_ansi(f), dos_pc_to_ansi(b), 0, 0};
    return {dos_pc_to_ansi(f & 7), dos_pc_to_ansi(b & 7), (f & 8) ? 1 : 0, (b & 8) ? 1 : 0};
}

void append_colour(const DosTermCaps& caps, int code, int background, std::string* out)
{
    if (caps.colours == DOSSCREEN_RGB) {
        out->append(background ? "48;2;" : "38;2;");
        append_number((code >> 16) & 0xFF, out);
        out->push_back(';');
        append_number((code >> 8) & 0xFF, out);
        out->push_back(';');
        append_number(code & 0xFF, out);
    } else if (caps.colours == 256) {
        out->append(background ? "48;5;" : "38;5;");
        append_number(code, out);
    } else if (code < 8) {
        append_number((background ? 40 : 30) + code, out);
    } else {
        append_number((background ? 100 : 90) + code - 8, out);
    }
}

// Sets the colours a cell needs; a blank needs its background only and keeps the foreground.
void set_colours(DosScreenState* st, uint32_t fg, uint32_t bg, int blank, std::string* out)
{
    Sgr want = sgr_of(st->caps, fg, bg);
    std::string params;
    int known = st->sgr_known;
    if (known && blank) {
        want.fg = st->sgr_fg;
        want.bold = st->sgr_bold;
    }
    if (!known)
        params = "0";
    auto add = [&](auto&& write) {
        if (!params.empty())
            params.push_back(';');
        write();
    };
    if (!known || want.fg != st->sgr_fg)
        add([&] { append_colour(st->caps, want.fg, 0, &params); });
    if (!known || want.bg != st->sgr_bg)
        add([&] { append_colour(st->caps, want.bg, 1, &params); });
    if (want.bold != (known ? st->sgr_bold : 0))
        add([&] { params.append(want.bold ? "1" : "22"); });
    if (want.blink != (known ? st->sgr_blink : 0))
        add([&] { params.append(want.blink ? "5" : "25"); });
    if (!params.empty()) {
        out->append("\x1b[");
        out->append(params);
        out->push_back('m');
    }
    st->sgr_known = 1;
    st->sgr_fg = want.fg;
    st->sgr_bg = want.bg;
    st->sgr_bold = want.bold;
    st->sgr_blink = want.blink;
}

// The terminal cell of a text mode cell: code page 437 as Unicode, the solid block and any
// cell of one colour as a space in that colour, so that no font leaves gaps.
DosScreenCell text_cell(uint8_t ch, uint8_t attr)
{
    DosScreenCell cell;
    cell.fg = vga()[attr & 0x0F];
    // The background bit as a bright background, as on a VGA with blinking off.
    cell.bg = vga()[(attr >> 4) & 0x0F];
    cell.ch = dos_cp437_to_unicode(ch);
    if (ch == 0xDB)
        cell.bg = cell.fg;
    if (ch == 0xDB || ch == 0xFF || cell.fg == cell.bg)
        cell.ch = ' ';
    return cell;
}

// The first shown row (or column) of a frame larger than the terminal: kept while the cursor
// stays in view, else moved just far enough to show it.
int follow(int first, int size, int view, int cursor, int cursor_visible)
{
    if (size <= view)
        return 0;
    if (cursor_visible) {
        if (cursor < first)
            first = cursor;
        else if (cursor >= first + view)
            first = cursor - view + 1;
    }
    return std::clamp(first, 0, size - view);
}

void layout_text(DosScreenState* st, const DosFrame& frame, std::vector<DosScreenCell>* cells,
                 int* cursor_row, int* cursor_col)
{
    const DosTermCaps& caps = st->caps;
    int cols = frame.cols, rows = frame.rows;
    if (cols <= 0 || rows <= 0 || frame.chars.size() < size_t(cols) * rows ||
        frame.attrs.size() < size_t(cols) * rows)
        return;
    st->top = follow(st->top, rows, caps.rows, frame.cursor_row, frame.cursor_visible);
    st->left = follow(st->left, cols, caps.cols, frame.cursor_col, frame.cursor_visible);
    // A 40-column screen stands in the middle of the 80 columns that KOR's own screen uses.
    int offset = cols < 80 ? std::max(0, (std::min(caps.cols, 80) - cols) / 2) : 0;
    for (int r = 0; r < caps.rows && st->top + r < rows; ++r)
        for (int c = 0; c < cols - st->left && offset + c < caps.cols; ++c) {
            size_t at = size_t(st->top + r) * cols + st->left + c;
            (*cells)[size_t(r) * caps.cols + offset + c] =
                text_cell(frame.chars[at], frame.attrs[at]);
        }
    *cursor_row = frame.cursor_row - st->top;
    *cursor_col = frame.cursor_col - st->left + offset;
}

uint32_t average(const DosFrame& frame, int x0, int x1, int y0, int y1)
{
    uint32_t r = 0, g = 0, b = 0, n = 0;
    for (int y = y0; y < y1; ++y) {
        const uint8_t* row = frame.pixels.data() + size_t(y) * frame.width;
        for (int x = x0; x < x1; ++x) {
            uint32_t rgb = frame.palette[row[x]];
            r += (rgb >> 16) & 0xFF;
            g += (rgb >> 8) & 0xFF;
            b += rgb & 0xFF;
            ++n;
        }
    }
    if (n == 0)
        return 0;
    return ((r / n) << 16) | ((g / n) << 8) | (b / n);
}

uint32_t blend(uint32_t a, uint32_t b)
{
    return (((a >> 16 & 0xFF) + (b >> 16 & 0xFF)) / 2) << 16 |
           (((a >> 8 & 0xFF) + (b >> 8 & 0xFF)) / 2) << 8 | ((a & 0xFF) + (b & 0xFF)) / 2;
}

// A graphics frame as upper half blocks, two pixel rows a cell, scaled with a box filter to the
// largest 4:3 picture (as a PC monitor shows every mode) that fits the terminal; a terminal cell
// is about twice as high as wide, so each half block is close to square.
void layout_graphics(DosScreenState* st, const DosFrame& frame, std::vector<DosScreenCell>* cells)
{
    const DosTermCaps& caps = st->caps;
    if (frame.width <= 0 || frame.height <= 0 ||
        frame.pixels.size() < size_t(frame.width) * frame.height)
        return;
    int avail_w = caps.cols, avail_h = caps.rows * 2;
    int w = avail_w, h = avail_w * 3 / 4;
    if (h > avail_h) {
        h = avail_h;
        w = std::min(avail_w, avail_h * 4 / 3);
    }
    h &= ~1;
    if (w <= 0 || h <= 0)
        return;
    int left = (avail_w - w) / 2, top = (caps.rows - h / 2) / 2;
    std::vector<uint32_t> column_x(w + 1), row_y(h + 1);
    for (int x = 0; x <= w; ++x)
        column_x[x] = uint32_t(size_t(x) * frame.width / w);
    for (int y = 0; y <= h; ++y)
        row_y[y] = uint32_t(size_t(y) * frame.height / h);
    auto pixel = [&](int x, int y) {
        int x0 = column_x[x], x1 = std::max<int>(column_x[x + 1], x0 + 1);
        int y0 = row_y[y], y1 = std::max<int>(row_y[y + 1], y0 + 1);
        return average(frame, x0, std::min(x1, frame.width), y0, std::min(y1, frame.height));
    };
    for (int r = 0; r < h / 2; ++r)
        for (int c = 0; c < w; ++c) {
            DosScreenCell cell;
            cell.fg = pixel(c, 2 * r);
            cell.bg = pixel(c, 2 * r + 1);
            // Colours that the terminal shows alike make a space, which draws without gaps.
            Sgr a = sgr_of(caps, cell.fg, cell.fg), b = sgr_of(caps, cell.bg, cell.bg);
            cell.ch = (a.fg == b.fg && a.bold == b.bold) ? ' ' : UPPER_HALF;
            if (!caps.utf8) {
                // No half blocks without UTF-8: one pixel a cell, the two rows' mean.
                cell.bg = blend(cell.fg, cell.bg);
                cell.ch = ' ';
            }
            (*cells)[size_t(top + r) * caps.cols + left + c] = cell;
        }
}

// Code page 437's control-range glyphs (smileys, card suits, notes, arrows) are shown one
// column wide by some terminals and two by others: after one, the cursor is placed anew.
int width_uncertain(uint32_t ch)
{
    if (ch < 0x80)
        return 0;
    for (int b = 1; b < 32; ++b)
        if (dos_cp437_to_unicode(uint8_t(b)) == ch)
            return 1;
    return ch == dos_cp437_to_unicode(0x7F);
}

// ---- The terminal of a run ------------------------------------------------------------------

struct termios saved_termios;
int entered_fd = -1;
const char LEAVE_BYTES[] = "\x1b[0m\x1b(B\x1b[?25h\x1b>";

// One run on the command processor's own terminal.
DosScreenState run_screen;
DosKeyDecoder run_keys;
DosFrame run_frame; // the last frame drawn, drawn again after a resize
int run_has_frame = 0;
int run_active = 0;
volatile sig_atomic_t run_resized = 0;
struct sigaction saved_winch;
struct timespec notice_until;
constexpr int NOTICE_SECONDS = 3;

void write_all(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t got = write(fd, bytes.data() + done, bytes.size() - done);
        if (got > 0)
            done += size_t(got);
        else if (got < 0 && errno != EINTR && errno != EAGAIN)
            return;
    }
}

void on_winch(int) { run_resized = 1; }

int notice_expired()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > notice_until.tv_sec ||
           (now.tv_sec == notice_until.tv_sec && now.tv_nsec >= notice_until.tv_nsec);
}

// Brings the terminal to the last frame after a resize or when the notice's time is up.
void run_refresh()
{
    int changed = 0;
    if (run_resized) {
        run_resized = 0;
        DosTermCaps caps = dosscreen_caps_from_env(STDOUT_FILENO);
        dosscreen_resize(&run_screen, caps.cols, caps.rows);
        std::string clear = "\x1b[0m\x1b[H\x1b[2J";
        write_all(STDOUT_FILENO, clear);
        changed = 1;
    }
    if (!run_screen.notice.empty() && notice_expired()) {
        dosscreen_notice(&run_screen, "");
        changed = 1;
    }
    if (changed && run_has_frame) {
        std::string out;
        dosscreen_draw(&run_screen, run_frame, &out);
        write_all(STDOUT_FILENO, out);
    }
}

} // namespace

DosTermCaps dosscreen_caps(const DosTermEnv& env, int cols, int rows)
{
    DosTermCaps caps;
    caps.cols = cols > 0 ? cols : 80;
    caps.rows = rows > 0 ? rows : 25;
    std::string t = env.term ? env.term : "", ct = env.colorterm ? env.colorterm : "";
    int own = env.kor_colors && std::strcmp(env.kor_colors, "terminal") == 0;
    int rgb = ct == "truecolor" || ct == "24bit" || t.find("direct") != std::string::npos ||
              env.terminfo_colours >= DOSSCREEN_RGB;
    // tmux keeps 256 colours itself and brings them to whatever terminal it runs in.
    int cube = t.find("256color") != std::string::npos || (env.tmux && *env.tmux) ||
               env.terminfo_colours >= 256;
    int sixteen = t.rfind("xterm", 0) == 0 || t.rfind("rxvt", 0) == 0 ||
                  t.rfind("screen", 0) == 0 || t.rfind("tmux", 0) == 0 ||
                  t.find("16color") != std::string::npos || env.terminfo_colours >= 16;
    if (rgb && !own)
        caps.colours = DOSSCREEN_RGB;
    else if (cube && !own)
        caps.colours = 256;
    else if (rgb || cube || sixteen)
        caps.colours = 16;
    else
        // The Linux console and the rest: 8 colours, bright as bold, the background bit as blink.
        caps.colours = 8;
    std::string locale = env.locale ? env.locale : "";
    for (char& ch : locale)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    caps.utf8 =
        locale.find("utf-8") != std::string::npos || locale.find("utf8") != std::string::npos;
    return caps;
}

DosTermCaps dosscreen_caps_from_env(int fd)
{
    struct winsize ws {};
    int cols = 0, rows = 0;
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0) {
        cols = ws.ws_col;
        rows = ws.ws_row;
    }
    DosTermEnv env;
    env.term = getenv("TERM");
    env.colorterm = getenv("COLORTERM");
    env.tmux = getenv("TMUX");
    env.kor_colors = getenv("KOR_COLORS");
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = getenv(name);
        if (value && *value) {
            env.locale = value;
            break;
        }
    }
    env.terminfo_colours = dosscreen_terminfo_colours(env.term);
    return dosscreen_caps(env, cols, rows);
}

void dosscreen_init(DosScreenState* st, const DosTermCaps& caps)
{
    *st = DosScreenState();
    st->caps = caps;
    st->shown.assign(size_t(caps.cols) * caps.rows, DosScreenCell());
}

void dosscreen_resize(DosScreenState* st, int cols, int rows)
{
    DosTermCaps caps = st->caps;
    caps.cols = cols > 0 ? cols : caps.cols;
    caps.rows = rows > 0 ? rows : caps.rows;
    std::string notice = st->notice;
    dosscreen_init(st, caps);
    st->notice = notice;
}

void dosscreen_notice(DosScreenState* st, const std::string& text) { st->notice = text; }

const char* dosscreen_end_key_text() { return "Ctrl-] ends the DOS program at once"; }

void dosscreen_draw(DosScreenState* st, const DosFrame& frame, std::string* out)
{
    const DosTermCaps& caps = st->caps;
    if (st->shown.size() != size_t(caps.cols) * caps.rows)
        dosscreen_init(st, caps);
    std::vector<DosScreenCell> cells(st->shown.size(), DosScreenCell{' ', vga()[7], vga()[0]});
    int cursor_row = -1, cursor_col = -1;
    if (frame.graphics)
        layout_graphics(st, frame, &cells);
    else
        layout_text(st, frame, &cells, &cursor_row, &cursor_col);
    if (!st->notice.empty()) {
        size_t row = size_t(caps.rows - 1) * caps.cols;
        for (int c = 0; c < caps.cols; ++c) {
            uint8_t ch = c < int(st->notice.size()) ? uint8_t(st->notice[c]) : ' ';
            cells[row + c] = DosScreenCell{dos_cp437_to_unicode(ch), NOTICE_FG, NOTICE_BG};
        }
    }
    for (int r = 0; r < caps.rows; ++r)
        for (int c = 0; c < caps.cols; ++c) {
            DosScreenCell want = cells[size_t(r) * caps.cols + c];
            // A blank shows only its background: blanks that differ in the foreground alone
            // are the same cell, and one is written in whatever foreground is set.
            if (want.ch == ' ')
                want.fg = want.bg;
            DosScreenCell& have = st->shown[size_t(r) * caps.cols + c];
            if (have.ch == want.ch && have.fg == want.fg && have.bg == want.bg)
                continue;
            move_to(st, r, c, out);
            set_colours(st, want.fg, want.bg, want.ch == ' ', out);
            append_char(st, want.ch, out);
            have = want;
            st->cur_col++;
            if (st->cur_col >= caps.cols || (caps.utf8 && width_uncertain(want.ch)))
                st->cur_row = st->cur_col = -1;
        }
    int visible = frame.cursor_visible && !frame.graphics && cursor_row >= 0 &&
                  cursor_row < caps.rows && cursor_col >= 0 && cursor_col < caps.cols &&
                  !(st->notice.size() && cursor_row == caps.rows - 1);
    if (visible) {
        move_to(st, cursor_row, cursor_col, out);
        if (st->cursor_shown != 1)
            out->append("\x1b[?25h");
        st->cursor_shown = 1;
    } else if (st->cursor_shown != 0) {
        out->append("\x1b[?25l");
        st->cursor_shown = 0;
    }
}

void dosscreen_enter_bytes(std::string* out)
{
    // The main screen, not the alternate one: the program's last screen has to stay in view
    // when the run ends, under "Press a key to continue..." or the shell's next prompt.
    out->append("\x1b=\x1b[0m\x1b[H\x1b[2J");
}

void dosscreen_leave_bytes(std::string* out) { out->append(LEAVE_BYTES); }

int dosscreen_enter(int fd)
{
    if (entered_fd >= 0)
        return 0;
    struct termios raw;
    if (tcgetattr(fd, &saved_termios) != 0)
        return -1;
    raw = saved_termios;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSAFLUSH, &raw) != 0)
        return -1;
    entered_fd = fd;
    std::string bytes;
    dosscreen_enter_bytes(&bytes);
    ssize_t ignored = write(fd, bytes.data(), bytes.size());
    (void)ignored;
    return 0;
}

void dosscreen_leave(int fd)
{
    if (entered_fd < 0)
        return;
    std::string bytes;
    dosscreen_leave_bytes(&bytes);
    ssize_t ignored = write(entered_fd, bytes.data(), bytes.size());
    (void)ignored;
    tcsetattr(entered_fd, TCSAFLUSH, &saved_termios);
    entered_fd = -1;
}

std::string dosscreen_text(const DosFrame& frame)
{
    std::string text;
    if (frame.graphics || frame.cols <= 0 || frame.rows <= 0 ||
        frame.chars.size() < size_t(frame.cols) * frame.rows)
        return text;
    size_t keep = 0; // the length of text up to its last non-empty line
    for (int r = 0; r < frame.rows; ++r) {
        const uint8_t* row = frame.chars.data() + size_t(r) * frame.cols;
        int end = frame.cols;
        while (end > 0 && (row[end - 1] == 0 || row[end - 1] == ' ' || row[end - 1] == 0xFF))
            --end;
        for (int c = 0; c < end; ++c)
            dos_utf8_put(&text, row[c] == 0xFF ? ' ' : dos_cp437_to_unicode(row[c]));
        text.push_back('\n');
        if (end > 0)
            keep = text.size();
    }
    text.resize(keep);
    return text;
}

int dosscreen_begin()
{
    if (run_active)
        return 0;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        return -1;
    if (dosscreen_enter(STDOUT_FILENO) != 0)
        return -1;
    run_active = 1;
    run_has_frame = 0;
    run_resized = 0;
    run_keys = DosKeyDecoder();
    dosscreen_init(&run_screen, dosscreen_caps_from_env(STDOUT_FILENO));
    dosscreen_notice(&run_screen, dosscreen_end_key_text());
    clock_gettime(CLOCK_MONOTONIC, &notice_until);
    notice_until.tv_sec += NOTICE_SECONDS;
    struct sigaction sa {};
    sa.sa_handler = on_winch;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGWINCH, &sa, &saved_winch);
    return 0;
}

void dosscreen_end()
{
    if (!run_active)
        return;
    run_active = 0;
    sigaction(SIGWINCH, &saved_winch, nullptr);
    // The program's last screen stays without the notice, the cursor where the program had it
    // (under a graphics picture, on the bottom line), so what follows is written after it.
    std::string out;
    if (run_has_frame) {
        dosscreen_notice(&run_screen, "");
        dosscreen_draw(&run_screen, run_frame, &out);
    }
    const DosTermCaps& caps = run_screen.caps;
    int row = caps.rows - 1, col = 0;
    if (run_has_frame && !run_frame.graphics) {
        row = std::clamp(run_frame.cursor_row - run_screen.top, 0, caps.rows - 1);
        col = std::clamp(run_frame.cursor_col - run_screen.left, 0, caps.cols - 1);
    }
    move_to(&run_screen, row, col, &out);
    write_all(STDOUT_FILENO, out);
    dosscreen_leave(STDOUT_FILENO);
}

void dosscreen_draw(const DosFrame& frame)
{
    if (!run_active)
        return;
    run_frame = frame;
    run_has_frame = 1;
    if (run_resized || (!run_screen.notice.empty() && notice_expired())) {
        run_refresh();
        return;
    }
    std::string out;
    dosscreen_draw(&run_screen, frame, &out);
    write_all(STDOUT_FILENO, out);
}

void dosscreen_idle()
{
    if (run_active)
        run_refresh();
}

int dosscreen_keys(const char* bytes, size_t n, std::vector<DosKeyEvent>* events)
{
    return dosscreen_keys(&run_keys, bytes, n, events);
}

int dosscreen_keys_idle(std::vector<DosKeyEvent>* events)
{
    if (!dosscreen_keys_pending(&run_keys))
        return DOSKEYS_OK;
    return dosscreen_keys(&run_keys, nullptr, 0, events);
}
