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
    int graphics = 0;                 // 0: text mode (cells); 1: graphics mode (pixels)
    int cols = 80, rows = 25;         // text mode size: 40 or 80 columns, 25, 43 or 50 rows
    std::vector<uint8_t> chars;       // cols*rows code page 437 bytes, row by row
    std::vector<uint8_t> attrs;       // cols*rows PC attributes (blink/intensity in bit 7)
    int cursor_col = 0, cursor_row = 0;
    int cursor_visible = 1;
    int width = 0, height = 0;        // graphics mode size in pixels
    std::vector<uint8_t> pixels;      // width*height palette indices, row by row
    std::array<uint32_t, 256> palette{}; // 0xRRGGBB for each palette index
};

// A PC key press or release as the keyboard sends it (scan code set 1, without the break bit).
struct DosKeyEvent {
    uint8_t scancode = 0; // 0x01 Esc .. 0x58 F12
    uint8_t extended = 0; // 1 for the E0-prefixed keys (cursor block, keypad Enter and /, right Ctrl/Alt)
    uint8_t pressed = 0;  // 1 press, 0 release
};
