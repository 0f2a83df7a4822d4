// The terminal backend on ncursesw: shows the model at the terminal's top-left, code page 437
// as Unicode (or, in a terminal without UTF-8, as its line-drawing characters and the nearest
// characters it has) and PC attributes as colour pairs (the VGA palette where the terminal has
// 256 colours or RGB); reads the terminal's bytes itself and turns them into the kit's key
// codes, and xterm mouse reports (asked for in the SGR form, so that a press and a release
// that arrive together are both seen) into driver-style events; gives the terminal back on
// every way out. The terminal is never switched to 8-bit meta: Alt arrives as Esc and the key.
#include <algorithm>
#include <chrono>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <langinfo.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncurses.h>

// ncurses names its key codes as the kit does; the kit's names win.
#undef KEY_UP
#undef KEY_DOWN
#undef KEY_LEFT
#undef KEY_RIGHT
#undef KEY_HOME
#undef KEY_END
#undef KEY_BACKSPACE
#undef KEY_ENTER

#include "ui/kit/kit_internal.h"

namespace {

constexpr int ESCAPE_WAIT_MS = 25; // how long the rest of an escape sequence may take

SCREEN* term = nullptr;
volatile sig_atomic_t active = 0;
volatile sig_atomic_t suspended = 0;
int notice_shown = 0;
int cursor_state = -1;
int colour_mode = 0; // 0 none, 8 or 16 colours
int palette = KIT_PALETTE_ANSI;
int utf8_terminal = 1; // else its own line drawing and the nearest characters it has
std::array<KitCell, SCREEN_ROWS * SCREEN_COLS> shown;
int shown_valid = 0;
std::array<short, 256> pair_of; // colour pair per (fg, bg) of PC colour numbers
short next_pair = 1;
std::chrono::steady_clock::time_point started;
int mouse_reporting = 0; // the terminal reports the mouse (xterm SGR form)
std::string input;       // bytes read from the terminal and not yet taken as keys
volatile sig_atomic_t resized = 0;

// Button press and release reports in the SGR form; the kit reads them itself, so that a
// press and a release arriving in one read are both seen.
const char MOUSE_ON[] = "\x1b[?1000h\x1b[?1006h";
const char MOUSE_OFF[] = "\x1b[?1006l\x1b[?1000l";

void write_terminal(const char* text, size_t size)
{
    std::fflush(stdout);
    while (size > 0) {
        ssize_t n = write(STDOUT_FILENO, text, size);
        if (n <= 0)
            break;
        text += n;
        size -= static_cast<size_t>(n);
    }
}

void mouse_reports(int on)
{
    if (mouse_reporting)
        write_terminal(on ? MOUSE_ON : MOUSE_OFF, (on ? sizeof MOUSE_ON : sizeof MOUSE_OFF) - 1);
}

// The terminal's own key strings (terminfo), for sequences the decoder does not know.
struct KeyCap {
    const char* cap;
    int key;
};
// clang-format off
const KeyCap KEY_CAPS[] = {
    {"kf1", KEY_F1}, {"kf2", KEY_F2}, {"kf3", KEY_F3}, {"kf4", KEY_F4}, {"kf5", KEY_F5},
    {"kf6", KEY_F6}, {"kf7", KEY_F7}, {"kf8", KEY_F8}, {"kf9", KEY_F9}, {"kf10", KEY_F10},
    {"kcuu1", KEY_UP}, {"kcud1", KEY_DOWN}, {"kcub1", KEY_LEFT}, {"kcuf1", KEY_RIGHT},
    {"khome", KEY_HOME}, {"kend", KEY_END}, {"kpp", KEY_PGUP}, {"knp", KEY_PGDN},
    {"kich1", KEY_INS}, {"kdch1", KEY_DEL}, {"kcbt", KEY_SHIFT_TAB}, {"kcbt2", KEY_SHIFT_TAB},
    {"ka1", KEY_HOME}, {"ka3", KEY_PGUP}, {"kc1", KEY_END}, {"kc3", KEY_PGDN},
    {"kent", KEY_ENTER}, {"kbs", KEY_BACKSPACE},
    {"kUP3", KEY_ALT_UP}, {"kDN3", KEY_ALT_DOWN}, {"kUP5", KEY_CTRL_UP}, {"kDN5", KEY_CTRL_DOWN},
    {"kLFT5", -115}, {"kRIT5", -116}, {"kHOM5", -119}, {"kEND5", -117},
    {"kPRV5", -132}, {"kNXT5", -118}, {"kLFT3", -155}, {"kRIT3", -157},
};
// clang-format on
std::vector<std::string> key_strings;
std::vector<KitKeyString> key_table;

void load_key_table()
{
    key_strings.clear();
    key_table.clear();
    for (const KeyCap& k : KEY_CAPS) {
        const char* seq = tigetstr(const_cast<char*>(k.cap));
        if (seq && seq != reinterpret_cast<char*>(-1) && seq[0])
            key_strings.push_back(seq);
        else
            key_strings.push_back("");
    }
    for (size_t i = 0; i < key_strings.size(); ++i)
        if (!key_strings[i].empty())
            key_table.push_back(KitKeyString{key_strings[i].c_str(), KEY_CAPS[i].key});
}

void note_resize(int) { resized = 1; }

void restore_on_signal(int sig)
{
    // Ctrl-C and Ctrl-\ while a child owns the terminal are the child's; a caught signal
    // (unlike an ignored one) goes back to its default in the child at exec.
    if ((sig == SIGINT || sig == SIGQUIT) && suspended)
        return;
    if (active) {
        active = 0;
        if (mouse_reporting && !suspended) {
            ssize_t ignored = write(STDOUT_FILENO, MOUSE_OFF, sizeof MOUSE_OFF - 1);
            (void)ignored;
        }
        endwin();
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void install_signal_handlers()
{
    const int signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV,
                           SIGABRT, SIGBUS, SIGFPE, SIGILL};
    for (int sig : signals) {
        struct sigaction sa {};
        sa.sa_handler = restore_on_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        sigaction(sig, &sa, nullptr);
    }
    // The kit reads the terminal itself, so a resize is noted here (in place of ncurses' own
    // handler) and acted on by the reader; it also ends a wait for input.
    struct sigaction sa {};
    sa.sa_handler = note_resize;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGWINCH, &sa, nullptr);
}

short pair_for(int fg, int bg)
{
    int index = fg * 16 + bg;
    if (pair_of[index] == 0 && next_pair < COLOR_PAIRS) {
        if (init_extended_pair(next_pair, kit_color_value(fg, palette),
                               kit_color_value(bg, palette)) == OK)
            pair_of[index] = next_pair++;
    }
    return pair_of[index];
}

// Whether the terminal's character set has the character.
int charset_has(uint32_t code)
{
    char buf[MB_LEN_MAX];
    std::mbstate_t state{};
    return std::wcrtomb(buf, static_cast<wchar_t>(code), &state) != static_cast<size_t>(-1);
}

void cell_char(const KitCell& cell, cchar_t* cc)
{
    KitFace face = kit_cell_face(cell.ch, cell.attr, colour_mode);
    attr_t attrs = A_NORMAL;
    if (face.bold)
        attrs |= A_BOLD;
    if (face.blink)
        attrs |= A_BLINK;
    if (face.reverse)
        attrs |= A_REVERSE;
    short pair = face.fg >= 0 ? pair_for(face.fg, face.bg) : 0;
    wchar_t text[2] = {static_cast<wchar_t>(face.glyph), 0};
    if (!utf8_terminal) {
        if (face.acs) {
            text[0] = static_cast<unsigned char>(face.acs);
            attrs |= A_ALTCHARSET;
        } else if (face.glyph >= 128 && !charset_has(face.glyph)) {
            text[0] = static_cast<unsigned char>(face.ascii);
        }
    }
    setcchar(cc, text, attrs, pair, nullptr);
}

int too_small() { return LINES < SCREEN_ROWS || COLS < SCREEN_COLS; }

void draw_notice()
{
    erase();
    // Word-wrapped, so that even a narrow window shows the whole notice.
    const std::string text =
        "KOR needs a terminal of at least 80 x 25 characters. Please enlarge this window.";
    int width = COLS > 0 ? COLS : 1;
    int row = 0;
    size_t pos = 0;
    while (pos < text.size() && row < LINES) {
        size_t end = std::min(text.size(), pos + width);
        if (end < text.size()) {
            size_t blank = text.rfind(' ', end);
            if (blank != std::string::npos && blank > pos)
                end = blank;
        }
        mvaddnstr(row++, 0, text.c_str() + pos, static_cast<int>(end - pos));
        pos = end;
        while (pos < text.size() && text[pos] == ' ')
            pos++;
    }
    curs_set(0);
    cursor_state = 0;
    refresh();
}

void term_refresh()
{
    if (!active || suspended)
        return;
    if (too_small()) {
        if (!notice_shown)
            draw_notice();
        notice_shown = 1;
        return;
    }
    if (notice_shown) {
        notice_shown = 0;
        erase();
        shown_valid = 0;
    }
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        for (int c = 0; c < SCREEN_COLS; ++c) {
            const KitCell& cell = kit_cell(r, c);
            KitCell& old = shown[r * SCREEN_COLS + c];
            if (shown_valid && old.ch == cell.ch && old.attr == cell.attr)
                continue;
            old = cell;
            cchar_t cc;
            cell_char(cell, &cc);
            mvadd_wch(r, c, &cc);
        }
    }
    shown_valid = 1;
    int want = kit_screen.cursor_shown;
    if (want != cursor_state) {
        curs_set(want);
        cursor_state = want;
    }
    move(kit_screen.cursor_row, kit_screen.cursor_col);
    refresh();
}

void repaint_all()
{
    shown_valid = 0;
    cursor_state = -1;
    clearok(curscr, TRUE);
    term_refresh();
}

// A resize the signal handler noted: the new size is taken and the screen drawn again.
void take_resize()
{
    if (!resized)
        return;
    resized = 0;
    struct winsize ws {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        resizeterm(ws.ws_row, ws.ws_col);
    repaint_all();
}

// A terminal that has gone away (hung up, its other side closed) reads as an end of file or
// EIO at once, for ever. A process that was not in the terminal's foreground when it went, as
// while a child had it, got no SIGHUP: it ends here as the signal would end it.
void end_if_hung_up()
{
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
        std::raise(SIGHUP);
}

// Waits up to timeout_ms for bytes from the terminal and adds them to the input; 1 when some
// came. A signal (a resize) ends the wait early.
int read_bytes(int timeout_ms)
{
    struct pollfd p {};
    p.fd = STDIN_FILENO;
    p.events = POLLIN;
    if (poll(&p, 1, timeout_ms) <= 0)
        return 0;
    char buf[512];
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
        end_if_hung_up();
        // Nothing came though the terminal seemed ready: wait as asked rather than spin.
        if (timeout_ms > 0)
            napms(timeout_ms);
        return 0;
    }
    input.append(buf, static_cast<size_t>(n));
    return 1;
}

// Bytes of 0x80 and more in a terminal whose character set has one byte a character.
int single_byte_char(int byte)
{
    wint_t wc = std::btowc(byte);
    return wc == WEOF ? -1 : static_cast<int>(wc);
}

// Takes the first key or mouse report off the input, waiting briefly for the rest of a
// sequence that has only begun. A mouse report goes to the mouse layer as the driver would
// give it: a press, a release, or both in turn. Returns the key code, KIT_INPUT_MOUSE, or 0.
int take_input(int wait)
{
    int key = 0;
    int n = 0;
    int (*single)(int) = utf8_terminal ? nullptr : single_byte_char;
    for (;;) {
        n = kit_split_key(input.data(), static_cast<int>(input.size()), 0, single, key_table.data(),
                          static_cast<int>(key_table.size()), &key);
        if (n > 0)
            break;
        if (!wait || !read_bytes(ESCAPE_WAIT_MS)) {
            if (!wait)
                return 0;
            n = kit_split_key(input.data(), static_cast<int>(input.size()), 1, single,
                              key_table.data(), static_cast<int>(key_table.size()), &key);
            break;
        }
    }
    std::string item = input.substr(0, static_cast<size_t>(n));
    input.erase(0, static_cast<size_t>(n));
    int events = 0, col = 0, row = 0;
    if (kit_decode_mouse(item.data(), n, kit_mouse_buttons & 1, &events, &col, &row)) {
        if (row >= SCREEN_ROWS || col >= SCREEN_COLS || too_small())
            return KIT_INPUT_MOUSE;
        if (events & MOUSE_LEFT_PRESS)
            kit_deliver_mouse(MOUSE_LEFT_PRESS, 1, col * 8, row * 8);
        if (events & MOUSE_LEFT_RELEASE)
            kit_deliver_mouse(MOUSE_LEFT_RELEASE, 0, col * 8, row * 8);
        return KIT_INPUT_MOUSE;
    }
    // While the notice hides the screen, keys would act unseen: they are dropped.
    if (too_small())
        return 0;
    return key;
}

int term_read(int timeout_ms)
{
    if (!active)
        return 0;
    take_resize();
    if (input.empty() && !read_bytes(timeout_ms)) {
        take_resize();
        return 0;
    }
    return take_input(1);
}

int term_pending()
{
    if (!active)
        return 0;
    if (input.empty())
        read_bytes(0);
    return !input.empty();
}

// Pending keys are dropped, but not mouse reports: a button's release that came with its
// press still reaches the mouse layer.
void term_flush()
{
    if (!active)
        return;
    while (read_bytes(0)) {
    }
    // An unfinished sequence stays for the next read.
    for (size_t before = input.size(); before > 0; before = input.size()) {
        take_input(0);
        if (input.size() == before)
            break;
    }
}

void term_bell()
{
    if (active && !suspended) {
        beep();
    } else {
        std::fputc('\a', stderr);
        std::fflush(stderr);
    }
}

uint64_t term_clock_ms()
{
    auto d = std::chrono::steady_clock::now() - started;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

int64_t term_wall_ms()
{
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    int64_t ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    return ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000ll + ms;
}

void term_delay(int millis)
{
    term_refresh();
    napms(millis);
}

int child_used_screen = 0;

void term_suspend()
{
    if (!active || suspended)
        return;
    mouse_reports(0);
    endwin();
    suspended = 1;
    child_used_screen = 1;
    // The child starts on a clear screen with the cursor at the top, as after CLS.
    const char* clear = tigetstr(const_cast<char*>("clear"));
    if (clear && clear != reinterpret_cast<char*>(-1))
        putp(clear);
    std::fflush(stdout);
}

void term_resume()
{
    if (!active || !suspended)
        return;
    reset_prog_mode();
    suspended = 0;
    mouse_reports(1);
    resized = 1; // the child may have left the terminal another size
    take_resize();
}

void term_shutdown()
{
    if (!active)
        return;
    active = 0;
    if (!suspended)
        mouse_reports(0);
    suspended = 0;
    endwin();
    // What a child program left on the terminal's own screen would show again after KOR:
    // that screen is cleared, with the cursor at the top left.
    if (child_used_screen) {
        const char* clear = tigetstr(const_cast<char*>("clear"));
        if (clear && clear != reinterpret_cast<char*>(-1))
            putp(clear);
    }
    std::fflush(stdout);
}

const KitBackend terminal = {
    term_refresh, term_read,  term_pending, term_flush,  term_bell,     term_clock_ms,
    term_wall_ms, term_delay, term_suspend, term_resume, term_shutdown, nullptr,
};

// The terminal's character set is the locale's; without UTF-8 the screen keeps to what the
// terminal has.
void take_locale()
{
    std::setlocale(LC_CTYPE, "");
    utf8_terminal = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

// The palette: the VGA colours where the terminal has 256 colours or direct colour, unless
// KOR_COLORS=terminal keeps the terminal's own; else the terminal's 16 (or 8) colours.
void choose_colours()
{
    colour_mode = 0;
    palette = KIT_PALETTE_ANSI;
    pair_of.fill(0);
    next_pair = 1;
    if (!has_colors() || start_color() != OK)
        return;
    const char* want = std::getenv("KOR_COLORS");
    int own = want && std::strcmp(want, "terminal") == 0;
    if (!own && COLORS >= 0x1000000)
        palette = KIT_PALETTE_RGB;
    else if (!own && COLORS >= 256)
        palette = KIT_PALETTE_CUBE;
    colour_mode = palette != KIT_PALETTE_ANSI || (COLORS >= 16 && COLOR_PAIRS > 64) ? 16 : 8;
    // Tell ncurses the terminal's own colours are unknown, so that grey on black is sent as
    // such and not as "the default colours" of a terminal that may be black on white.
    use_default_colors();
}

void shutdown_at_exit() { kit_shutdown(); }

} // namespace

int kit_init_terminal()
{
    if (active)
        return 0;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        return -1;
    take_locale();
    term = newterm(nullptr, stdout, stdin);
    if (!term)
        return -1;
    set_term(term);
    kit_reset_model();
    kit_reset_keys();
    started = std::chrono::steady_clock::now();
    raw();
    noecho();
    nonl();
    // ncurses reads no key: keypad() only puts the keypad into application mode and back,
    // and meta() is never called, so the terminal is never switched to 8-bit meta (smm).
    keypad(stdscr, TRUE);
    typeahead(-1);
    scrollok(stdscr, FALSE);
    choose_colours();
    load_key_table();
    input.clear();
    // The terminal's mouse reports are read as key sequences here.
    const char* kmous = tigetstr(const_cast<char*>("kmous"));
    const char* name = std::getenv("TERM");
    mouse_reporting =
        (kmous && kmous != reinterpret_cast<char*>(-1)) || (name && std::strstr(name, "xterm"));
    kit_mouse_available = mouse_reporting;
    static int registered = 0;
    if (!registered) {
        registered = 1;
        std::atexit(shutdown_at_exit);
    }
    install_signal_handlers();
    kit_backend = &terminal;
    active = 1;
    suspended = 0;
    notice_shown = 0;
    mouse_reports(1);
    repaint_all();
    return 0;
}
