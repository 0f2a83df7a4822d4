/*
 * Turns a scan code and its E0 flag into an SDL key symbol: a table serves the plain codes, a
 * switch the extended ones. next_key in the hook calls it for presses and releases alike and drops
 * a key that yields SDLK_UNKNOWN.
 */
#include "dosboxhook/keymap.h"

#include <SDL/SDL_keysym.h>

namespace {

// Index: scan code 0x00-0x58 without the E0 prefix.
const SDLKey PLAIN[0x59] = {
    SDLK_UNKNOWN, SDLK_ESCAPE,    SDLK_1,           SDLK_2,
    SDLK_3,       SDLK_4,         SDLK_5,           SDLK_6,
    SDLK_7,       SDLK_8,         SDLK_9,           SDLK_0,
    SDLK_MINUS,   SDLK_EQUALS,    SDLK_BACKSPACE,   SDLK_TAB,
    SDLK_q,       SDLK_w,         SDLK_e,           SDLK_r,
    SDLK_t,       SDLK_y,         SDLK_u,           SDLK_i,
    SDLK_o,       SDLK_p,         SDLK_LEFTBRACKET, SDLK_RIGHTBRACKET,
    SDLK_RETURN,  SDLK_LCTRL,     SDLK_a,           SDLK_s,
    SDLK_d,       SDLK_f,         SDLK_g,           SDLK_h,
    SDLK_j,       SDLK_k,         SDLK_l,           SDLK_SEMICOLON,
    SDLK_QUOTE,   SDLK_BACKQUOTE, SDLK_LSHIFT,      SDLK_BACKSLASH,
    SDLK_z,       SDLK_x,         SDLK_c,           SDLK_v,
    SDLK_b,       SDLK_n,         SDLK_m,           SDLK_COMMA,
    SDLK_PERIOD,  SDLK_SLASH,     SDLK_RSHIFT,      SDLK_KP_MULTIPLY,
    SDLK_LALT,    SDLK_SPACE,     SDLK_CAPSLOCK,    SDLK_F1,
    SDLK_F2,      SDLK_F3,        SDLK_F4,          SDLK_F5,
    SDLK_F6,      SDLK_F7,        SDLK_F8,          SDLK_F9,
    SDLK_F10,     SDLK_NUMLOCK,   SDLK_SCROLLOCK,   SDLK_KP7,
    SDLK_KP8,     SDLK_KP9,       SDLK_KP_MINUS,    SDLK_KP4,
    SDLK_KP5,     SDLK_KP6,       SDLK_KP_PLUS,     SDLK_KP1,
    SDLK_KP2,     SDLK_KP3,       SDLK_KP0,         SDLK_KP_PERIOD,
    SDLK_UNKNOWN, SDLK_UNKNOWN,   SDLK_LESS,        SDLK_F11,
    SDLK_F12,
};

} // namespace

int hook_sdl_key(int scancode, int extended)
{
    // The range check keeps a negative code or one past F12 (0x58) from reading outside PLAIN.
    if (!extended)
        return scancode >= 0 && scancode < 0x59 ? PLAIN[scancode] : SDLK_UNKNOWN;
    // The same code means another key here: 0x1C is SDLK_RETURN in PLAIN but the keypad's Enter
    // with the prefix.
    switch (scancode) {
    case 0x1C: return SDLK_KP_ENTER;
    // Kept apart from SDLK_LCTRL because modifier_bit gives each side its own bit, so releasing
    // one leaves the other held.
    case 0x1D: return SDLK_RCTRL;
    case 0x35: return SDLK_KP_DIVIDE;
    case 0x37: return SDLK_PRINT;
    case 0x38: return SDLK_RALT;
    case 0x45: return SDLK_PAUSE;
    case 0x47: return SDLK_HOME;
    case 0x48: return SDLK_UP;
    case 0x49: return SDLK_PAGEUP;
    case 0x4B: return SDLK_LEFT;
    case 0x4D: return SDLK_RIGHT;
    case 0x4F: return SDLK_END;
    case 0x50: return SDLK_DOWN;
    case 0x51: return SDLK_PAGEDOWN;
    case 0x52: return SDLK_INSERT;
    case 0x53: return SDLK_DELETE;
    case 0x5B: return SDLK_LSUPER;
    case 0x5C: return SDLK_RSUPER;
    case 0x5D: return SDLK_MENU;
    // No fallback to PLAIN: an extended 0x2A would become SDLK_LSHIFT there and make next_key set
    // KMOD_LSHIFT.
    default: return SDLK_UNKNOWN;
    }
}
