// The terminal backend on ncursesw: shows the model at the terminal's top-left, code page 437
// as Unicode and PC attributes as colour pairs; turns terminal keys into the kit's key codes
// and xterm mouse reports (asked for in the SGR form and decoded here, so that a press and a
// release that arrive together are both seen) into driver-style events; gives the terminal
// back on every way out.
#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <poll.h>
#include <string>
#include <unistd.h>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncurses.h>

// ncurses names its key codes as the kit does; keep its values apart under other names.
namespace nc {
constexpr int UP = KEY_UP, DOWN = KEY_DOWN, LEFT = KEY_LEFT, RIGHT = KEY_RIGHT;
constexpr int HOME = KEY_HOME, END = KEY_END, PPAGE = KEY_PPAGE, NPAGE = KEY_NPAGE;
constexpr int IC = KEY_IC, DC = KEY_DC, BTAB = KEY_BTAB, BACKSPACE = KEY_BACKSPACE;
constexpr int ENTER = KEY_ENTER, F1 = KEY_F(1), F10 = KEY_F(10), MOUSE = KEY_MOUSE;
constexpr int RESIZE = KEY_RESIZE, A1 = KEY_A1, A3 = KEY_A3, B2 = KEY_B2, C1 = KEY_C1;
constexpr int C3 = KEY_C3, FIND = KEY_FIND, SELECT = KEY_SELECT;
} // namespace nc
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

constexpr int ESCAPE_WAIT_MS = 15; // how long the rest of an escape sequence may take

SCREEN* term = nullptr;
volatile sig_atomic_t active = 0;
volatile sig_atomic_t suspended = 0;
int notice_shown = 0;
int cursor_state = -1;
int colour_mode = 0; // 0 none, 8 or 16 colours
std::array<KitCell, SCREEN_ROWS * SCREEN_COLS> shown;
int shown_valid = 0;
std::array<short, 256> pair_of; // colour pair per (fg, bg) of ANSI numbers
short next_pair = 1;
std::chrono::steady_clock::time_point started;
int mouse_reporting = 0; // the terminal reports the mouse (xterm SGR form)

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

struct ExtraKey {
    const char* cap;
    int key;
};
// Terminfo's names of the modified cursor keys (3 Alt, 5 Ctrl), where ncurses knows them.
const ExtraKey EXTRA_KEYS[] = {
    {"kUP3", KEY_ALT_UP}, {"kDN3", KEY_ALT_DOWN}, {"kUP5", KEY_CTRL_UP}, {"kDN5", KEY_CTRL_DOWN},
    {"kLFT5", -115},      {"kRIT5", -116},        {"kHOM5", -119},       {"kEND5", -117},
    {"kPRV5", -132},      {"kNXT5", -118},        {"kLFT3", -155},       {"kRIT3", -157},
};
std::array<int, sizeof EXTRA_KEYS / sizeof EXTRA_KEYS[0]> extra_codes;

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
}

short pair_for(int fg, int bg)
{
    int index = fg * 16 + bg;
    if (pair_of[index] == 0 && next_pair < COLOR_PAIRS) {
        if (init_pair(next_pair, static_cast<short>(fg), static_cast<short>(bg)) == OK)
            pair_of[index] = next_pair++;
    }
    return pair_of[index];
}

void cell_style(uint8_t attr, attr_t* attrs, short* pair)
{
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07, high = attr & 0x80;
    *attrs = A_NORMAL;
    *pair = 0;
    if (colour_mode == 16) {
        // The background intensity bit as a bright background, as on a VGA without blink.
        *pair = pair_for(pc_to_ansi_color(fg), pc_to_ansi_color(bg | (high ? 8 : 0)));
    } else if (colour_mode == 8) {
        if (fg & 8)
            *attrs |= A_BOLD;
        if (high)
            *attrs |= A_BLINK;
        *pair = pair_for(pc_to_ansi_color(fg & 7), pc_to_ansi_color(bg));
    } else {
        if (bg != 0)
            *attrs |= A_REVERSE;
        if (fg & 8)
            *attrs |= A_BOLD;
    }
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
            attr_t attrs;
            short pair;
            cell_style(cell.attr, &attrs, &pair);
            wchar_t text[2] = {static_cast<wchar_t>(cp437_to_unicode(cell.ch)), 0};
            cchar_t cc;
            setcchar(&cc, text, attrs, pair, nullptr);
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

int unicode_to_cp437(wint_t wch)
{
    if (wch < 128)
        return static_cast<int>(wch);
    int ch = dos_unicode_to_cp437(static_cast<uint32_t>(wch));
    return ch < 0 ? 0 : ch;
}

int function_key(int code)
{
    if (code >= nc::F1 && code <= nc::F10)
        return KEY_F1 - (code - nc::F1);
    switch (code) {
    case nc::UP: return KEY_UP;
    case nc::DOWN: return KEY_DOWN;
    case nc::LEFT: return KEY_LEFT;
    case nc::RIGHT: return KEY_RIGHT;
    case nc::HOME:
    case nc::A1:
    case nc::FIND: return KEY_HOME;
    case nc::END:
    case nc::C1:
    case nc::SELECT: return KEY_END;
    case nc::PPAGE:
    case nc::A3: return KEY_PGUP;
    case nc::NPAGE:
    case nc::C3: return KEY_PGDN;
    case nc::IC: return KEY_INS;
    case nc::DC: return KEY_DEL;
    case nc::BTAB: return KEY_SHIFT_TAB;
    case nc::BACKSPACE: return KEY_BACKSPACE;
    case nc::ENTER: return KEY_ENTER;
    default: break;
    }
    for (size_t i = 0; i < extra_codes.size(); ++i)
        if (extra_codes[i] > 0 && extra_codes[i] == code)
            return EXTRA_KEYS[i].key;
    return 0;
}

// A mouse report read as a key sequence goes to the mouse layer as the driver would give it: a
// press, a release, or both in turn.
int deliver_mouse(const std::string& seq)
{
    int events = 0, col = 0, row = 0;
    if (!kit_decode_mouse(seq.data(), static_cast<int>(seq.size()), kit_mouse_buttons & 1, &events,
                          &col, &row))
        return 0;
    if (row >= SCREEN_ROWS || col >= SCREEN_COLS || too_small())
        return KIT_INPUT_MOUSE;
    if (events & MOUSE_LEFT_PRESS)
        kit_deliver_mouse(MOUSE_LEFT_PRESS, 1, col * 8, row * 8);
    if (events & MOUSE_LEFT_RELEASE)
        kit_deliver_mouse(MOUSE_LEFT_RELEASE, 0, col * 8, row * 8);
    return KIT_INPUT_MOUSE;
}

// The rest of a sequence that began with ESC, read while it keeps arriving.
int read_escape()
{
    std::string seq = "\x1b";
    while (!kit_sequence_complete(seq.data(), static_cast<int>(seq.size()))) {
        wtimeout(stdscr, ESCAPE_WAIT_MS);
        wint_t wch;
        int r = wget_wch(stdscr, &wch);
        if (r == ERR)
            break;
        if (r == KEY_CODE_YES) {
            // ESC before a key ncurses decoded itself: Alt with that key.
            if (seq.size() == 1 && static_cast<int>(wch) == nc::UP)
                return KEY_ALT_UP;
            if (seq.size() == 1 && static_cast<int>(wch) == nc::DOWN)
                return KEY_ALT_DOWN;
            break;
        }
        if (wch > 255)
            break;
        seq.push_back(static_cast<char>(wch));
    }
    if (int mouse = deliver_mouse(seq))
        return mouse;
    // While the notice hides the screen, keys would act unseen: they are dropped.
    if (too_small())
        return 0;
    return kit_decode_sequence(seq.data(), static_cast<int>(seq.size()));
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

int term_read(int timeout_ms)
{
    if (!active)
        return 0;
    wtimeout(stdscr, timeout_ms);
    wint_t wch;
    int r = wget_wch(stdscr, &wch);
    if (r == ERR) {
        end_if_hung_up();
        return 0;
    }
    if (r == KEY_CODE_YES) {
        int code = static_cast<int>(wch);
        if (code == nc::RESIZE) {
            repaint_all();
            return 0;
        }
        // While the notice hides the screen, keys would act unseen: they are dropped.
        if (too_small())
            return 0;
        return function_key(code);
    }
    if (wch == 27)
        return read_escape();
    if (too_small())
        return 0;
    switch (wch) {
    case 127:
    case 8: return KEY_BACKSPACE;
    case 10:
    case 13: return KEY_ENTER;
    default: return unicode_to_cp437(wch);
    }
}

int term_pending()
{
    if (!active)
        return 0;
    wtimeout(stdscr, 0);
    wint_t wch;
    int r = wget_wch(stdscr, &wch);
    if (r == ERR)
        return 0;
    if (r == KEY_CODE_YES)
        ungetch(static_cast<int>(wch));
    else
        unget_wch(static_cast<wchar_t>(wch));
    return 1;
}

void term_flush()
{
    if (active)
        flushinp();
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
    repaint_all();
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

void set_utf8_locale()
{
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

void shutdown_at_exit() { kit_shutdown(); }

} // namespace

int kit_init_terminal()
{
    if (active)
        return 0;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        return -1;
    set_utf8_locale();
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
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    set_escdelay(25);
    colour_mode = 0;
    pair_of.fill(0);
    next_pair = 1;
    if (has_colors() && start_color() == OK) {
        colour_mode = COLORS >= 16 && COLOR_PAIRS > 64 ? 16 : 8;
        // Tell ncurses the terminal's own colours are unknown, so that grey on black is sent
        // as such and not as "the default colours" of a terminal that may be black on white.
        use_default_colors();
    }
    for (size_t i = 0; i < extra_codes.size(); ++i) {
        const char* seq = tigetstr(const_cast<char*>(EXTRA_KEYS[i].cap));
        extra_codes[i] = (seq && seq != reinterpret_cast<char*>(-1)) ? key_defined(seq) : 0;
    }
    // The terminal's mouse reports are read as key sequences here, not by ncurses.
    const char* kmous = tigetstr(const_cast<char*>("kmous"));
    const char* name = std::getenv("TERM");
    mouse_reporting =
        (kmous && kmous != reinterpret_cast<char*>(-1)) || (name && std::strstr(name, "xterm"));
    keyok(nc::MOUSE, FALSE);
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
