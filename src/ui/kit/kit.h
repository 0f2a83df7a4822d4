// The text-window kit: an 80x25 screen model of code page 437 bytes and PC attribute bytes,
// windows with handles and a current window, pop-ups, colour schemes, output with clipping,
// frames, scroll bars, the cursor, the key reader with its type-ahead queue and hooks, the line
// editor, message and text boxes, and the hooks through which the mouse layer plugs in.
//
// Everything drawn goes into the model; a backend (the terminal on ncursesw, or the headless
// backend of the tests) shows the model and delivers keys and mouse events.
#pragma once

#include <cstdint>
#include <string>

#include "dos/dos.h"

constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLS = 80;
constexpr int MAX_WINDOWS = 64; // handles 1..63; 0 is the full screen

// Key codes (signed 16-bit): characters 1-255; extended keys the negative scan code.
// clang-format off
enum {
    KEY_BACKSPACE = 8, KEY_TAB = 9, KEY_ENTER = 13, KEY_ESC = 27,
    KEY_F1 = -59, KEY_F2 = -60, KEY_F3 = -61, KEY_F4 = -62, KEY_F5 = -63,
    KEY_F6 = -64, KEY_F7 = -65, KEY_F8 = -66, KEY_F9 = -67, KEY_F10 = -68,
    KEY_HOME = -71, KEY_UP = -72, KEY_PGUP = -73, KEY_LEFT = -75, KEY_RIGHT = -77,
    KEY_END = -79, KEY_DOWN = -80, KEY_PGDN = -81, KEY_INS = -82, KEY_DEL = -83,
    KEY_SHIFT_TAB = -15, KEY_CTRL_UP = -141, KEY_CTRL_DOWN = -145,
    KEY_ALT_UP = -152, KEY_ALT_DOWN = -160,
    KEY_CLICK = -2, KEY_NOOP = -200, KEY_TRACK = -201, KEY_TRACK_PRESS = -202,
    KEY_TRACK_RELEASE = -203, KEY_REPEAT = -205,
    KEY_BOX_BUTTON = -300,     // a click on message-box button i (from 0) queues -300 - i
};
// clang-format on

// Window options.
enum {
    WIN_PLAIN = 0x00,
    WIN_CLEAR_FIRST = 0x01, // cleared when first selected
    WIN_FRAMED = 0x80,      // output kept inside a one-cell frame
};

// Colour schemes besides window handles (get_colors / set_colors).
enum { SCHEME_POPUP = -2, SCHEME_SECOND = -3 };

// The four attributes every window and scheme holds.
struct ColorSet {
    uint8_t normal;
    uint8_t reverse;
    uint8_t bright;
    uint8_t frame;
};

// Kit options (kit_set_option / kit_get_option).
enum {
    OPT_SILENT,        // the kit's own error tones are inaudible (beep is still heard)
    OPT_KEYPAD,        // keypad translation (a terminal always translates; kept for callers)
    OPT_TEXTBOX_HINT,  // text boxes show the key hint on their bottom frame (default on)
    OPT_POPUP_FRAME,   // frame style of pop-ups: 0xDB solid block, 1 single line (default),
                       // 2 double, 5 mixed
    OPT_SHADOW,        // shadow (attribute 0x08) one row below and two columns right
    OPT_ENTER_ZONE,    // a click zone for Enter on a pop-up's bottom frame row
    OPT_CENTRE_LINES,  // text boxes centre every line
    OPT_MARGIN,        // text boxes' left and right margin (default 1)
    OPT_SCROLL_BAR,    // lists draw scroll bars
    OPT_EDIT_CAPITALS, // edit_field turns typed letters a-z into capitals
    OPT_COUNT
};

// ---- Start and end --------------------------------------------------------------------------

int kit_init_terminal(); // 0 on success, -1 without a terminal; takes the terminal
int kit_init_headless(); // the in-memory backend of the tests; always 0
void kit_shutdown();     // gives the terminal back (safe to call twice)
void kit_suspend();      // hands the terminal to a child program (cooked mode, screen cleared)
void kit_resume();       // takes it back after the child and repaints the model
int kit_is_headless();
void kit_refresh(); // shows the model now (get_key, key_waiting, kit_delay and
                    // open_popup do this themselves)

// ---- Windows --------------------------------------------------------------------------------

// A new window with the default options and the colours of the window current now; 0 when
// the rectangle is empty or off the screen, or all handles are taken.
int create_window(int top, int left, int bottom, int right);
void delete_window(int handle); // also removes its mouse zones
int select_window(int handle);  // ignores handles that name no window; returns current
int current_window();
void push_window(); // remembers the current window (a stack)
void pop_window();  // re-selects the remembered one
int window_exists(int handle);
void set_window_options(int handle, int options);
int get_window_options(int handle);
void set_default_options(int options); // options of windows made from now on
int get_default_options();
void move_window(int top, int left);                 // the current window
void resize_window(int height, int width_minus_one); // the current window, from its top-left
int window_height();                                 // of the current window, frame included
int window_width();
void window_rect(int handle, int* top, int* left, int* bottom, int* right); // screen cells

// Saves a window's area (0 = the whole screen, cursor included); returns an id for restore.
int save_window_area(int handle);
void restore_window_area(int id); // restores and frees the saved area

// ---- Pop-ups --------------------------------------------------------------------------------

// Saves the area, clears it, frames it (OPT_POPUP_FRAME), centres the title on the top row,
// selects the pop-up. scheme is SCHEME_POPUP or SCHEME_SECOND. Returns its handle.
int open_popup(int top, int left, int bottom, int right, const char* title, int scheme);
int close_popup(); // the current pop-up: restores its area; returns the window current now
int close_popup_handle(int handle);
int is_popup(int handle);
int place_row(int row, int height); // -1: centred (12 - height / 2); kept on the screen
int place_col(int col, int width);  // -1: centred (39 - width / 2)

// ---- Colours --------------------------------------------------------------------------------

ColorSet get_colors(int handle_or_scheme);
void set_colors(int handle_or_scheme, ColorSet colors);
ColorSet win_colors(); // of the current window

// ---- Output (window coordinates, frame included; clipped at the frame) ----------------------

void print_at(int row, int col, uint8_t attr, const char* text);
void print_fmt(int row, int col, uint8_t attr, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
void print_at_abs(int row, int col, uint8_t attr, const char* text); // screen cells
void print_hot_abs(int row, int col, uint8_t attr, uint8_t hot_attr, const char* text);
void print_bytes(int row, int col, uint8_t attr, const char* bytes, int count);
// A frame in window coordinates (not clipped to the interior) in the frame colour; style 1
// single, 2 double, 5 mixed (double top and bottom, single sides).
void draw_box(int top, int left, int bottom, int right, int style);
void draw_single_frame(); // the current window's frame, in its frame colour
void draw_double_frame();
void erase_frame();       // overwrites the frame with blanks
void clear_window();      // the interior, in the normal colour
void clear_line(int row); // one interior row
void clear_span(int row, int col, int count);
void set_area_attr(int top, int left, int bottom, int right, uint8_t attr);
void fill_chars(int row, int col, uint8_t ch, int count, uint8_t attr);
void scroll_window_up();   // interior up one line; an empty last row opens
void scroll_window_down(); // interior down one line; an empty first row opens
// The same for any rectangle of screen cells; the opened row is filled with blanks in attr.
void scroll_area_up(int top, int left, int bottom, int right, uint8_t attr);
void scroll_area_down(int top, int left, int bottom, int right, uint8_t attr);
// The scroll bar takes the right frame column of the current window (at least 5 rows high):
// an up arrow 0x18 on row 1, a down arrow 0x19 on row h - 2, the track 0xB0 between them with
// the thumb 0xDB on track row index * (track - 1) / (count - 1), all in the frame colour.
// Through the mouse hooks, the track above and below the thumb gives PgUp and PgDn; the arrows
// are tracking zones (KEY_TRACK) whose press gives Up or Down and, while the button stays down,
// puts a repeat callback into the slot given to kit_set_repeat_slot: called with the repeat
// tick, it queues the arrow's key once per timer tick after about 0.4 s; the release clears it.
void draw_scroll_bar(int index, int count); // index of count positions (0 .. count - 1)
void remove_scroll_bar_zones();             // the zones of that column
typedef void (*RepeatHook)(int16_t code);
void kit_set_repeat_slot(RepeatHook* slot); // the program's repeat hook variable, or null
void show_cursor();
void hide_cursor();
void move_cursor(int row, int col);     // window coordinates
void move_cursor_abs(int row, int col); // screen cells
void read_cursor(int* row, int* col);   // screen cells

// ---- Keys -----------------------------------------------------------------------------------

typedef int (*KeyHandler)(int key); // nonzero: the key is consumed
typedef int (*IdleHook)();          // nonzero result: a key
typedef int (*KeyFilter)(int key);  // returns the key to go on with (0 drops it)

int get_key();     // waits; see the header comment of kit_keys.cpp
int key_waiting(); // 1 when a key is queued or pending
void push_key(int key);
void set_queue_size(int entries);
void flush_keys();
void set_key_handler(int code, KeyHandler handler); // null removes it
void set_idle_hook(IdleHook hook);
void set_key_filter(KeyFilter filter);
void reject_key(); // discards pending keys, sounds the error tone
// Edits field (width + 1 bytes) at screen cells row, col in attr; accepts characters from
// min_char to max_char; ends on a key of exit_keys (0-terminated; null: Enter and Esc) and
// returns it. Trailing blanks are removed from the field. The text holds up to width
// characters; the field's cells show it padded with blanks, and the cursor stays on the field
// (at most on its last cell). Insert mode at first; Ins toggles overwrite. Left, Right, Home,
// End, Backspace and Del edit; any other key is rejected (reject_key). A field wider than the
// room to the screen's right edge scrolls sideways. OPT_EDIT_CAPITALS turns letters to capitals.
int edit_field(int row, int col, uint8_t attr, int width, const int* exit_keys, char* field,
               int min_char, int max_char);

// ---- Boxes ----------------------------------------------------------------------------------

// Centred (row, col -1) or placed message boxes; buttons are a null-ended list (null: "OK").
// Return the chosen button from 1, 0 on Esc.
// Geometry: a pop-up in the pop-up scheme, n + 5 rows by (widest of the lines and the button
// row) + 6 columns: the frame, a blank row, the lines from row 2 at column 3 (two blank columns
// inside each side of the frame), a blank row, the button row on row h - 2 centred, the frame.
// Each button shows as " label " with 3 blanks between buttons; the selected one in the reverse
// colour, the others in the normal colour with their first letter in the bright colour. Place
// with place_row(row, h) and place_col(col, w); lines are cut at 74 characters and 20 lines.
// Keys: Left, Up, Shift-Tab and Right, Down, Tab move the selection (wrapping), Enter chooses
// it, Esc gives 0, a button's first letter (either case) chooses the first button with it,
// a click on a button (zone key KEY_BOX_BUTTON - i) chooses it; other keys are rejected.
int message_box(int row, int col, const char* const* lines, const char* const* buttons,
                int default_button);
int message_box_text(int row, int col, const char* text, const char* const* buttons,
                     int default_button);
// Text boxes wait for Enter (13) or Esc (27) and return it. rows 0: as many as the lines.
// Geometry: a pop-up in the pop-up scheme, (rows shown) + 2 high, widest line + 2 * OPT_MARGIN
// + 2 wide (wider for the title or the hint), placed with place_row / place_col; line i on row
// 1 + i from column 1 + margin, or centred in the interior with OPT_CENTRE_LINES. The title
// sits centred on the top frame as " title ", the hint " Enter or Esc to close " (with
// OPT_TEXTBOX_HINT) centred on the bottom frame. With more lines than rows shown, Up, Down,
// PgUp (rows - 1), PgDn, Home and End scroll and a scroll bar shows on the right frame; other
// keys are rejected.
int text_box(int row, int col, int rows, const char* const* lines);
int text_box_titled(int row, int col, int rows, const char* const* lines, const char* title);

// ---- Options, time, sound --------------------------------------------------------------------

void kit_set_option(int option, int value);
int kit_get_option(int option);
uint32_t kit_ticks();    // BIOS timer ticks (about 55 ms), from an epoch
uint64_t kit_clock_ms(); // a monotonic clock in ms; headless: the virtual one
void kit_time_of_day(int32_t* seconds, int* millis); // wall clock; headless: a virtual clock
void kit_delay(int millis);                          // headless: advances the virtual clock
void kit_tone(int hz, int millis);                   // the kit's error tone; silent when OPT_SILENT
void kit_bell();                                     // the terminal bell, always heard

// ---- Files (through the DOS layer) -----------------------------------------------------------

// first 1: find first with pattern and attributes; 0: find next. Returns 1 found, 0 not.
int find_file(int first, const char* pattern, int attributes, DosFindRecord* rec);
// Normalises spec (see dos_parse_file_spec) and returns the full path in a static buffer, or
// an empty string on error.
const char* parse_file_spec(const char* spec, char* drive, char* dir, char* name, char* ext);

// ---- Mouse hooks ----------------------------------------------------------------------------

// What the mouse layer plugs into the kit; every hook is a no-op until it is set.
struct KitMouseHooks {
    int (*add_zone)(int top, int left, int bottom, int right, int key, int (*handler)(int));
    int (*remove_zone)(int top, int left, int bottom, int right);
    int (*add_zone_abs)(int top, int left, int bottom, int right, int key, int (*handler)(int));
    int (*remove_zone_abs)(int top, int left, int bottom, int right);
    int (*remove_zones_in)(int top, int left, int bottom, int right);
    int (*remove_zones_in_abs)(int top, int left, int bottom, int right, int owner);
    void (*remove_window_zones)(int owner);
    void (*hide_pointer)();
    void (*show_pointer)();
    void (*before_write)();
    void (*after_write)();
    int (*pointer_row)();
    int (*pointer_col)();
    int (*read_mouse)(int* buttons, int* x, int* y);
    void (*move_pointer)(int x, int y);
};
KitMouseHooks* kit_mouse_hooks(); // the kit's table, to fill or reset
// Mouse events from the backend (pixel coordinates, 8 per cell) go to this handler.
typedef void (*MouseEventHandler)(int events, int buttons, int x, int y);
enum { MOUSE_LEFT_PRESS = 0x02, MOUSE_LEFT_RELEASE = 0x04 };
void kit_set_mouse_handler(int mask, MouseEventHandler handler);
int kit_mouse_present();
void kit_read_mouse(int* buttons, int* x, int* y); // the last state the backend reported, pixels

// ---- Headless backend (tests) ----------------------------------------------------------------

void headless_push_keys(const int* keys,
                        int count); // scripted keys, read before the queue runs dry
void headless_push_key(int key);
void headless_push_mouse(int events, int buttons, int row, int col); // cell coordinates
// Called when get_key would wait with no scripted key left (after the idle hook ran a number
// of virtual ticks). Default: prints the screen and aborts the test.
void headless_set_starved_hook(void (*hook)());
std::string headless_row_text(int row); // the 80 characters of a row, as CP437 bytes (0 as ' ')
std::string headless_text(int row, int col, int count);
uint8_t headless_char(int row, int col);
uint8_t headless_attr(int row, int col);
std::string headless_screen(); // all 25 rows, one per line
// The text the screen showed at the last refresh (kit_refresh, a key read, a pop-up): what a
// terminal would be showing now, as headless_text reads the model.
std::string headless_presented_text(int row, int col, int count);
int headless_bells(); // kit_bell calls so far
int headless_cursor_visible();
void headless_cursor(int* row, int* col);
void headless_advance_ms(int millis); // the virtual clock

// ---- Pure helpers (tested by tables) ---------------------------------------------------------

int pc_to_ansi_color(int pc_color); // PC colour numbers have blue as bit 0, ANSI red
int alt_letter_key(int ch);         // Alt with a letter or digit: its negative scan code

// How the terminal shows one cell. colors: 0 (none: reverse and bold), 8 (bright as bold,
// the background intensity bit as blink), or 16 (16 foreground and background colours).
struct KitFace {
    uint32_t glyph; // the character in Unicode
    char acs;       // its line-drawing letter (alternate character set) in a terminal without
                    // UTF-8, 0 when it has none
    char ascii;     // the nearest ASCII character
    int fg, bg;     // PC colour numbers 0-15; -1 without colours
    int bold, blink, reverse;
};
// The solid block 0xDB, blanks and every cell whose foreground and background are the same
// colour show as a blank in that colour.
KitFace kit_cell_face(uint8_t ch, uint8_t attr, int colors);
// The colour number the terminal gets for a PC colour: its own ANSI colours, the VGA palette
// as the nearest of the 256-colour terminal's fixed colours (16-255), or as the RGB value of a
// direct-colour terminal.
enum { KIT_PALETTE_ANSI, KIT_PALETTE_CUBE, KIT_PALETTE_RGB };
int kit_color_value(int pc_color, int palette);
uint32_t kit_vga_rgb(int pc_color); // the VGA palette's value, 0xRRGGBB

// Raw terminal input. A key string of the terminal's own (from its terminfo entry):
struct KitKeyString {
    const char* bytes;
    int key;
};
// The first key of raw input: the number of bytes it takes, or 0 when the bytes may be the
// start of a longer sequence and more may follow (with final set, nothing more comes and they
// are taken as they stand). *key is its key code, 0 when none is known (also for a mouse
// report: see kit_decode_mouse). ESC [ and ESC O sequences (cursor keys, function keys, the
// keypad in application mode, xterm's and rxvt's modified forms), ESC with a key for Alt, an
// ESC before another ESC or a whole sequence as Esc on its own; a byte that begins no
// character, or a Latin-1 character code page 437 lacks, as Alt with the key of its low seven
// bits (8-bit meta). Longer bytes that are no strict UTF-8 (an overlong form, a surrogate, past
// U+10FFFF, a sequence broken off) are dropped whole: key 0. single_byte: the terminal's
// character set turns a byte of 0x80 and more into Unicode (-1: not a character); null: the
// terminal speaks UTF-8. Sequences the decoder does not know are looked up in table.
int kit_split_key(const char* bytes, int length, int final, int (*single_byte)(int byte),
                  const KitKeyString* table, int table_size, int* key);
int kit_decode_sequence(const char* bytes, int length); // one whole ESC sequence
int kit_char_key(uint32_t code);                        // a typed character (Unicode) as a key code
// An xterm mouse report (SGR "ESC [ < b ; x ; y M" or "m", or the older "ESC [ M" with three
// bytes): 1 with the left button's events (MOUSE_LEFT_PRESS, MOUSE_LEFT_RELEASE; 0 for other
// buttons, the wheel and motion) and the cell from 0; 0 when the bytes are no mouse report.
// pressed: whether the press came before; a release without one counts as press and release.
int kit_decode_mouse(const char* bytes, int length, int pressed, int* events, int* col, int* row);
