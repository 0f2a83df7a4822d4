// Pure tables and decoders of the terminal backend: how a cell shows (glyph, line-drawing
// letter, nearest ASCII character, colours), PC colour numbers to the terminal's colour
// numbers, and raw terminal input to the kit's key codes.
#include <cstring>

#include "ui/kit/kit.h"

namespace {

// Keyboard scan codes of the letters A to Z, for Alt with a letter.
const int LETTER_SCAN[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                             49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// An arrow or a key of the cursor block with xterm's modifier parameter (2 Shift, 3 Alt,
// 5 Ctrl, ...): the PC's code for the combination where the PC has one.
int modified_key(int key, int modifier)
{
    int alt = modifier == 3 || modifier == 4 || modifier == 7 || modifier == 8;
    int ctrl = modifier == 5 || modifier == 6;
    struct Combo {
        int key, alt, ctrl;
    };
    // clang-format off
    static const Combo combos[] = {
        {KEY_UP, KEY_ALT_UP, KEY_CTRL_UP},    {KEY_DOWN, KEY_ALT_DOWN, KEY_CTRL_DOWN},
        {KEY_LEFT, -155, -115},               {KEY_RIGHT, -157, -116},
        {KEY_HOME, -151, -119},               {KEY_END, -159, -117},
        {KEY_PGUP, -153, -132},               {KEY_PGDN, -161, -118},
        {KEY_INS, -162, -146},                {KEY_DEL, -163, -147},
    };
    // clang-format on
    if (!alt && !ctrl)
        return key;
    for (const Combo& c : combos)
        if (c.key == key)
            return alt ? c.alt : c.ctrl;
    if (key <= KEY_F1 && key >= KEY_F10) {
        int n = KEY_F1 - key; // 0 for F1
        return alt ? -(104 + n) : -(94 + n);
    }
    return key;
}

int csi_final(char final)
{
    switch (final) {
    case 'A': return KEY_UP;
    case 'B': return KEY_DOWN;
    case 'C': return KEY_RIGHT;
    case 'D': return KEY_LEFT;
    case 'H': return KEY_HOME;
    case 'F': return KEY_END;
    case 'P': return KEY_F1;
    case 'Q': return KEY_F2;
    case 'R': return KEY_F3;
    case 'S': return KEY_F4;
    default: return 0;
    }
}

// The keypad in application mode (ESC O and a letter): the keys as with Num Lock off; the
// cursor keys' own ESC O forms; rxvt's Ctrl with an arrow (ESC O a to d).
int ss3_final(char final)
{
    switch (final) {
    case 'p': return KEY_INS;
    case 'q': return KEY_END;
    case 'r': return KEY_DOWN;
    case 's': return KEY_PGDN;
    case 't': return KEY_LEFT;
    case 'v': return KEY_RIGHT;
    case 'w': return KEY_HOME;
    case 'x': return KEY_UP;
    case 'y': return KEY_PGUP;
    case 'n': return KEY_DEL;
    case 'M': return KEY_ENTER;
    case 'j': return '*';
    case 'k': return '+';
    case 'l': return ',';
    case 'm': return '-';
    case 'o': return '/';
    case 'X': return '=';
    case 'a': return KEY_CTRL_UP;
    case 'b': return KEY_CTRL_DOWN;
    case 'c': return -116;
    case 'd': return -115;
    default: return csi_final(final);
    }
}

int tilde_key(int n)
{
    switch (n) {
    case 1:
    case 7: return KEY_HOME;
    case 2: return KEY_INS;
    case 3: return KEY_DEL;
    case 4:
    case 8: return KEY_END;
    case 5: return KEY_PGUP;
    case 6: return KEY_PGDN;
    case 11: return KEY_F1;
    case 12: return KEY_F2;
    case 13: return KEY_F3;
    case 14: return KEY_F4;
    case 15: return KEY_F5;
    case 17: return KEY_F6;
    case 18: return KEY_F7;
    case 19: return KEY_F8;
    case 20: return KEY_F9;
    case 21: return KEY_F10;
    default: return 0;
    }
}

} // namespace

namespace {

// clang-format off
// The VGA text palette, PC colour order (blue is bit 0).
const uint32_t VGA_RGB[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The VGA colours' nearest in the 256-colour terminal's fixed part (the 6x6x6 cube and the
// grey ramp, 16 to 255), whose values are the same in every such terminal.
const int VGA_CUBE[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};

// A terminal without UTF-8: the VT100 line-drawing letters (the alternate character set) for
// the box characters 0xB0-0xDF, double lines as single ones; and the nearest ASCII character of
// every code page 437 byte.
const char ACS_BOX[49] =
    "aaaxuuukkuxkjjjkmvwtqntt"   // B0-C7
    "mlvwtqnvvwwmmllnnjl aaaa";  // C8-DF
const char ASCII_NEAR[257] =
    " OO****o#o#mf!!*><|!PS_|^v><L-^v"   // 00-1F
    " !\"#$%&'()*+,-./0123456789:;<=>?"  // 20-3F
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"  // 40-5F
    "`abcdefghijklmnopqrstuvwxyz{|}~^"   // 60-7F
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"   // 80-9F
    "aiounNao?--24!<>###|++++++|+++++"   // A0-BF
    "++++-++++++++=+++++++++++++###"     // C0-DD
    "##aBGpSsutFOOd8fen=+><[]/~o..vn2# "; // DE-FF
// clang-format on

} // namespace

KitFace kit_cell_face(uint8_t ch, uint8_t attr, int colors)
{
    KitFace face{};
    face.glyph = dos_cp437_to_unicode(ch);
    face.ascii = ASCII_NEAR[ch];
    if (ch >= 0xB0 && ch <= 0xDF)
        face.acs = ACS_BOX[ch - 0xB0];
    switch (ch) {
    case 0x04: face.acs = '`'; break; // diamond
    case 0x07:
    case 0xF9:
    case 0xFA: face.acs = '~'; break; // bullet
    case 0x18:
    case 0x1E: face.acs = '-'; break; // up arrow
    case 0x19:
    case 0x1F: face.acs = '.'; break; // down arrow
    case 0x10:
    case 0x1A: face.acs = '+'; break; // right arrow
    case 0x11:
    case 0x1B: face.acs = ','; break; // left arrow
    case 0x9C: face.acs = '}'; break; // pound sign
    case 0xE3: face.acs = '{'; break; // pi
    case 0xF1: face.acs = 'g'; break; // plus-minus
    case 0xF2: face.acs = 'z'; break; // greater or equal
    case 0xF3: face.acs = 'y'; break; // less or equal
    case 0xF8: face.acs = 'f'; break; // degree
    case 0xFE: face.acs = '0'; break; // square block
    default: break;
    }
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07, high = attr & 0x80;
    if (colors >= 16) {
        // The background intensity bit as a bright background, as on a VGA without blink.
        bg |= high ? 8 : 0;
    } else if (colors == 8) {
        face.bold = fg >= 8;
        face.blink = high != 0;
        fg &= 7;
    } else {
        face.reverse = bg != 0;
        face.bold = fg >= 8;
        fg = bg = -1;
    }
    // A cell that shows one colour only is a blank in that colour: a font's full block is often
    // a pixel short of the cell and leaves hairlines between rows.
    int blank = ch == 0x00 || ch == 0x20 || ch == 0xFF;
    if (ch == 0xDB) {
        if (colors == 0) {
            face.reverse = (attr & 0x0F) != 0;
        } else {
            bg = fg;
            face.bold = 0;
        }
        blank = 1;
    } else if (colors != 0 && fg == bg && !face.bold) {
        blank = 1;
    }
    if (blank) {
        face.glyph = ' ';
        face.ascii = ' ';
        face.acs = 0;
        face.blink = 0;
        face.bold = 0;
    }
    face.fg = fg;
    face.bg = bg;
    return face;
}

int kit_color_value(int pc_color, int palette)
{
    pc_color &= 0x0F;
    switch (palette) {
    case KIT_PALETTE_CUBE: return VGA_CUBE[pc_color];
    case KIT_PALETTE_RGB:
        // A direct-colour terminfo entry takes values below 8 as the terminal's own colours:
        // black goes as the nearest value above them.
        return pc_color == 0 ? 0x000100 : static_cast<int>(VGA_RGB[pc_color]);
    default: return pc_to_ansi_color(pc_color);
    }
}

uint32_t kit_vga_rgb(int pc_color) { return VGA_RGB[pc_color & 0x0F]; }

int pc_to_ansi_color(int pc_color)
{
    pc_color &= 0x0F;
    return (pc_color & 0x0A) | ((pc_color & 1) << 2) | ((pc_color >> 2) & 1);
}

int alt_letter_key(int ch)
{
    if (ch >= 'a' && ch <= 'z')
        return -LETTER_SCAN[ch - 'a'];
    if (ch >= 'A' && ch <= 'Z')
        return -LETTER_SCAN[ch - 'A'];
    if (ch >= '1' && ch <= '9')
        return -(120 + ch - '1');
    if (ch == '0')
        return -129;
    return 0;
}

namespace {

// The length of the escape sequence at the start of bytes (bytes[0] is ESC): 0 while it may
// go on; with `final` set, what has come is taken as it stands.
int escape_length(const unsigned char* b, int length, int final)
{
    if (length == 1)
        return final ? 1 : 0;
    // Another ESC, or a character of 0x80 and more, after ESC: a lone Esc, and that key on
    // its own (tmux and screen pass a lone Esc on only together with the next key).
    if (b[1] == 27 || b[1] >= 0x80)
        return 1;
    if (b[1] != '[' && b[1] != 'O')
        return 2; // Alt with a key
    int i = 2;
    if (b[1] == '[' && length > 2) {
        if (b[2] == '[') // the Linux console's F1-F5: ESC [ [ A
            return length >= 4 ? 4 : (final ? length : 0);
        if (b[2] == 'M') // an older mouse report: three bytes follow
            return length >= 6 ? 6 : (final ? length : 0);
        if (b[2] == '<') // an SGR mouse report
            i = 3;
    }
    for (; i < length; ++i) {
        unsigned char c = b[i];
        // Parameters and intermediates, then the final byte; rxvt's Shift forms end in '$'.
        if ((c >= 0x40 && c <= 0x7E) || c == '$')
            return i + 1;
        if (c < 0x20 || c > 0x3F)
            return i; // cut short by another key
    }
    return final ? length : 0;
}

} // namespace

int kit_char_key(uint32_t code)
{
    switch (code) {
    case 127:
    case 8: return KEY_BACKSPACE;
    case 10:
    case 13: return KEY_ENTER;
    default: break;
    }
    if (code < 128)
        return static_cast<int>(code);
    int ch = dos_unicode_to_cp437(code);
    if (ch > 0)
        return ch;
    // A Latin-1 character code page 437 lacks is what a terminal sends for Alt with a key when
    // it sets the eighth bit for Alt (xterm's 8-bit meta): read as Alt with that key.
    if (code >= 0xA0 && code <= 0xFF)
        return alt_letter_key(static_cast<int>(code & 0x7F));
    return 0;
}

int kit_split_key(const char* bytes, int length, int final, int (*single_byte)(int byte),
                  const KitKeyString* table, int table_size, int* key)
{
    *key = 0;
    if (length <= 0)
        return 0;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
    if (b[0] == 27) {
        int n = escape_length(b, length, final);
        if (n == 0)
            return 0;
        *key = kit_decode_sequence(bytes, n);
        for (int i = 0; *key == 0 && i < table_size; ++i)
            if (std::strlen(table[i].bytes) == static_cast<size_t>(n) &&
                std::memcmp(table[i].bytes, bytes, static_cast<size_t>(n)) == 0)
                *key = table[i].key;
        return n;
    }
    if (b[0] < 0x80) {
        *key = kit_char_key(b[0]);
        return 1;
    }
    if (single_byte) {
        int code = single_byte(b[0]);
        *key = code >= 0 ? kit_char_key(static_cast<uint32_t>(code)) : alt_letter_key(b[0] & 0x7F);
        return 1;
    }
    size_t n = 0;
    uint32_t code = 0;
    int got = dos_utf8_next(b, static_cast<size_t>(length), &n, &code);
    if (got == DOS_UTF8_MORE && !final)
        return 0;
    if (got == DOS_UTF8_CHAR)
        *key = kit_char_key(code);
    else if (n == 1)
        *key = alt_letter_key(b[0] & 0x7F); // a lone 8-bit meta byte
    // Anything longer that is no character (an overlong form, a surrogate, a sequence broken
    // off) is dropped whole: no key.
    return static_cast<int>(n);
}

int kit_decode_sequence(const char* bytes, int length)
{
    if (length <= 0)
        return 0;
    if (bytes[0] != 27)
        return length == 1 ? static_cast<unsigned char>(bytes[0]) : 0;
    if (length == 1)
        return KEY_ESC;
    if (length == 2) {
        unsigned char ch = static_cast<unsigned char>(bytes[1]);
        if (int alt = alt_letter_key(ch))
            return alt;
        return 0;
    }
    if (bytes[1] != '[' && bytes[1] != 'O')
        return 0;
    if (bytes[1] == '[' && length == 4 && bytes[2] == '[' && bytes[3] >= 'A' && bytes[3] <= 'E')
        return KEY_F1 - (bytes[3] - 'A');
    char final = bytes[length - 1];
    int params[2] = {0, 0};
    int count = 0, digits = 0;
    for (int i = 2; i < length - 1; ++i) {
        char c = bytes[i];
        if (c >= '0' && c <= '9') {
            if (count < 2)
                params[count] = params[count] * 10 + (c - '0');
            digits = 1;
        } else if (c == ';') {
            ++count;
            digits = 0;
        } else {
            return 0;
        }
    }
    if (digits || count)
        ++count;
    int modifier = count >= 2 ? params[1] : 1;
    if (bytes[1] == 'O') {
        // ESC O with a modifier alone (ESC O 5 A) is an older xterm's Ctrl with the key.
        if (count == 1)
            modifier = params[0];
        int key = ss3_final(final);
        return key < 0 && count <= 2 ? modified_key(key, modifier) : (count ? 0 : key);
    }
    if (final == 'Z')
        return count == 0 ? KEY_SHIFT_TAB : 0;
    // rxvt's forms: Shift with a key ends in '$', Ctrl in '^', both in '@'; Shift with an
    // arrow is ESC [ a to d.
    if (final == '~' || final == '$' || final == '^' || final == '@') {
        int key = tilde_key(params[0]);
        if (final != '~' && count <= 1)
            modifier = final == '$' ? 2 : final == '^' ? 5 : 6;
        return key ? modified_key(key, modifier) : 0;
    }
    if (final >= 'a' && final <= 'd' && count == 0)
        return csi_final(static_cast<char>(final - 'a' + 'A'));
    int key = csi_final(final);
    if (!key || (count >= 1 && params[0] > 1))
        return 0;
    return modified_key(key, modifier);
}

int kit_decode_mouse(const char* bytes, int length, int pressed, int* events, int* col, int* row)
{
    if (length < 6 || bytes[0] != 27 || bytes[1] != '[')
        return 0;
    int button = 0, x = 0, y = 0, release = 0;
    if (bytes[2] == 'M') {
        if (length != 6)
            return 0;
        button = static_cast<unsigned char>(bytes[3]) - 32;
        x = static_cast<unsigned char>(bytes[4]) - 32;
        y = static_cast<unsigned char>(bytes[5]) - 32;
        // This form names no button on a release.
        release = (button & 3) == 3;
        if (release)
            button &= ~3;
    } else if (bytes[2] == '<') {
        char final = bytes[length - 1];
        if (final != 'M' && final != 'm')
            return 0;
        int values[3] = {0, 0, 0};
        int count = 0, digits = 0;
        for (int i = 3; i < length - 1; ++i) {
            char c = bytes[i];
            if (c >= '0' && c <= '9' && count < 3 && values[count] < 100000) {
                values[count] = values[count] * 10 + (c - '0');
                digits = 1;
            } else if (c == ';' && digits && count < 2) {
                ++count;
                digits = 0;
            } else {
                return 0;
            }
        }
        if (count != 2 || !digits)
            return 0;
        button = values[0];
        x = values[1];
        y = values[2];
        release = final == 'm';
    } else {
        return 0;
    }
    if (x < 1 || y < 1)
        return 0;
    *col = x - 1;
    *row = y - 1;
    // The left button alone (Shift, Alt and Ctrl may be held); not the others, the wheel (64)
    // or motion (32).
    int left = (button & ~(4 | 8 | 16)) == 0;
    *events = 0;
    if (left && !release)
        *events = MOUSE_LEFT_PRESS;
    else if (left)
        *events = pressed ? MOUSE_LEFT_RELEASE : MOUSE_LEFT_PRESS | MOUSE_LEFT_RELEASE;
    return 1;
}
