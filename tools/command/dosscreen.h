// The DOS program's screen as KOR shows it in the terminal while DOSBox runs the program, and the
// keys typed for it. DOSBox hands its frames (through the preload hook) to the command
// processor, which turns each into a DosFrame; dosscreen_draw writes only what changed to the
// terminal, and dosscreen_keys turns the terminal's bytes into PC key presses and releases.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One frame of the DOS screen: a text mode as cells, or a graphics mode as palette pixels.
struct DosFrame {
    int graphics = 0;           // 0: text mode (cells); 1: graphics mode (pixels)
    int cols = 80, rows = 25;   // text mode size: 40 or 80 columns, 25, 43 or 50 rows
    std::vector<uint8_t> chars; // cols*rows code page 437 bytes, row by row
    std::vector<uint8_t> attrs; // cols*rows PC attributes (blink/intensity in bit 7)
    int cursor_col = 0, cursor_row = 0;
    int cursor_visible = 1;
    int width = 0, height = 0;           // graphics mode size in pixels
    std::vector<uint8_t> pixels;         // width*height palette indices, row by row
    std::array<uint32_t, 256> palette{}; // 0xRRGGBB for each palette index
};

// A PC key press or release as the keyboard sends it (scan code set 1, without the break bit).
struct DosKeyEvent {
    uint8_t scancode = 0; // 0x01 Esc .. 0x58 F12
    // 1 for the E0-prefixed keys (cursor block, keypad Enter and /, right Ctrl/Alt)
    uint8_t extended = 0;
    uint8_t pressed = 0; // 1 press, 0 release
};

// ---- What the terminal can show -------------------------------------------------------------

constexpr int DOSSCREEN_RGB = 1 << 24; // DosTermCaps::colours of a 24-bit colour terminal

struct DosTermCaps {
    int colours = 256;        // 8, 16, 256 or DOSSCREEN_RGB
    int utf8 = 1;             // 0: the terminal's line drawing and ASCII for the rest
    int cols = 80, rows = 25; // the terminal's size
};

// What the environment tells of the terminal.
struct DosTermEnv {
    const char* term = nullptr;       // TERM
    const char* colorterm = nullptr;  // COLORTERM
    const char* tmux = nullptr;       // TMUX, set inside tmux
    const char* kor_colors = nullptr; // KOR_COLORS: "terminal" keeps the terminal's own palette
    const char* locale = nullptr;     // LC_ALL, else LC_CTYPE, else LANG
    int terminfo_colours = 0;         // the colours of TERM's terminal description, 0 unknown
};

// The terminal's colours and character set; the size as given (80x25 where not positive).
DosTermCaps dosscreen_caps(const DosTermEnv& env, int cols, int rows);
// The same from the environment, the terminal description and the size of the terminal on fd.
DosTermCaps dosscreen_caps_from_env(int fd);
// The colours of a terminal's description (terminfo), 0 when it has none.
int dosscreen_terminfo_colours(const char* term);

// ---- Drawing --------------------------------------------------------------------------------

// One terminal cell as drawn: its character and its two colours as 0xRRGGBB.
struct DosScreenCell {
    uint32_t ch = 0; // Unicode; 0 where nothing known is shown
    uint32_t fg = 0, bg = 0;
};

// What the terminal shows now, kept between draws of a run so that only changes are written.
struct DosScreenState {
    DosTermCaps caps;
    std::vector<DosScreenCell> shown; // caps.cols*caps.rows
    int cur_row = -1, cur_col = -1;   // where the terminal's cursor is, -1 when not known
    int cursor_shown = -1;            // 1 shown, 0 hidden, -1 not known
    int sgr_known = 0;                // the terminal's colours below are known
    int sgr_fg = 0, sgr_bg = 0, sgr_bold = 0, sgr_blink = 0;
    int charset = -1;      // without UTF-8: 0 ASCII, 1 line drawing, -1 not known
    int top = 0, left = 0; // first frame row and column shown, when the frame is larger
    std::string notice;    // the bottom line's text while a notice is shown
};

// A fresh state: nothing known is shown, so the next draw writes every cell.
void dosscreen_init(DosScreenState* st, const DosTermCaps& caps);
// The terminal has a new size (after SIGWINCH): the next draw repaints everything.
void dosscreen_resize(DosScreenState* st, int cols, int rows);
// Appends to *out the bytes that bring the terminal from what it shows to the frame, writing only
// changed cells, then puts the cursor where the frame has it (or hides it).
void dosscreen_draw(DosScreenState* st, const DosFrame& frame, std::string* out);
// A notice on the terminal's bottom line over the frame, from the next draw on; "" removes it.
void dosscreen_notice(DosScreenState* st, const std::string& text);
// The notice shown for a moment when a run starts, naming the key that ends the run.
const char* dosscreen_end_key_text();

// The bytes that take the terminal into the DOS screen (keypad application mode, colours reset,
// cleared) and back (colours reset, cursor shown, keypad normal; the screen stays as drawn).
void dosscreen_enter_bytes(std::string* out);
void dosscreen_leave_bytes(std::string* out);
// Enters on a terminal: keeps its settings, makes it raw (no echo, no line editing, no signal
// keys, so Ctrl-C goes to the program) and writes the enter bytes. 0 done, -1 fd is no terminal.
// dosscreen_leave writes the leave bytes and puts the settings back; calling it again, or without
// an enter, does nothing. Signals stay the caller's: it leaves on every way out.
int dosscreen_enter(int fd);
void dosscreen_leave(int fd);

// ---- One run on the command processor's terminal -------------------------------------------

// The same for a run on standard input and output, with the state kept here: the notice naming
// the end key is shown for a few seconds, a resize repaints. dosscreen_begin is -1 when either
// is no terminal. dosscreen_end leaves the program's last screen in view with the cursor where
// the program had it, and the terminal's settings as they were.
int dosscreen_begin();
void dosscreen_end();
void dosscreen_draw(const DosFrame& frame);
// Call at least every 100 ms while the run waits (on a poll's time-out or when it is
// interrupted): removes the notice when its time is up, repaints after a resize.
void dosscreen_idle();
int dosscreen_keys(const char* bytes, size_t n, std::vector<DosKeyEvent>* events);
// After ~50 ms without bytes: a pending lone Esc becomes the Esc key.
int dosscreen_keys_idle(std::vector<DosKeyEvent>* events);

// ---- Keys -----------------------------------------------------------------------------------

struct DosKeyDecoder {
    std::string pending; // the start of a key sequence not yet complete
};

enum { DOSKEYS_OK = 0, DOSKEYS_END = 1 };

// Appends the PC key presses and releases for the terminal's bytes (Shift, Ctrl and Alt pressed
// and released around a key that needs them; every key a press then a release). A lone Esc or
// an unfinished sequence at the end stays pending; a call with n == 0 flushes it (a lone Esc is
// the Esc key). DOSKEYS_END when the run's end key (Ctrl-]) was typed: the events before it are
// given, the bytes after it dropped.
int dosscreen_keys(DosKeyDecoder* dec, const char* bytes, size_t n,
                   std::vector<DosKeyEvent>* events);
// 1 while bytes are pending: flush them with dosscreen_keys(dec, nullptr, 0, ...) after ~50 ms.
int dosscreen_keys_pending(const DosKeyDecoder* dec);

// ---- Last screen as text --------------------------------------------------------------------

// A text frame as plain lines of UTF-8, each ending in "\n", trailing blanks cut and trailing
// empty lines dropped ("" for a graphics frame or an empty screen).
std::string dosscreen_text(const DosFrame& frame);
