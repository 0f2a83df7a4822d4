// Pure tables and decoders of the terminal backend: code page 437 to Unicode, PC colour numbers
// to ANSI ones, and raw terminal key sequences to the kit's key codes.
#include <cstring>

#include "ui/kit/kit.h"

namespace {

// Code page 437 as the PC shows it: the control range as its glyphs, 0x00 as a blank.
const uint16_t CP437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,};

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
    static const Combo combos[] = {
        {KEY_UP, KEY_ALT_UP, KEY_CTRL_UP},    {KEY_DOWN, KEY_ALT_DOWN, KEY_CTRL_DOWN},
        {KEY_LEFT, -155, -115},               {KEY_RIGHT, -157, -116},
        {KEY_HOME, -151, -119},               {KEY_END, -159, -117},
        {KEY_PGUP, -153, -132},               {KEY_PGDN, -161, -118},
        {KEY_INS, -162, -146},                {KEY_DEL, -163, -147},
    };
    if (!alt && !ctrl)
        return key;
    for (const Combo& c : combos)
        if (c.key == key)
            return alt ? c.alt : c.ctrl;
    if (key <= KEY_F1 && key >= KEY_F10) {
        int n = KEY_F1 - key;                       // 0 for F1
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

int tilde_key(int n)
{
    switch (n) {
    case 1: case 7: return KEY_HOME;
    case 2: return KEY_INS;
    case 3: return KEY_DEL;
    case 4: case 8: return KEY_END;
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

uint32_t cp437_to_unicode(uint8_t ch) { return CP437[ch]; }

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

int kit_sequence_complete(const char* bytes, int length)
{
    if (length <= 0 || bytes[0] != 27)
        return length > 0;
    if (length == 1)
        return 0;
    int start = 1;
    if (bytes[1] == 27) {                  // ESC as a meta prefix of a sequence
        if (length == 2)
            return 0;
        start = 2;
    }
    char intro = bytes[start];
    if (intro != '[' && intro != 'O')
        return 1;
    if (length == start + 1)
        return 0;
    if (intro == 'O')
        return 1;
    int i = start + 1;
    if (bytes[i] == '[')                   // the Linux console's F1-F5: ESC [ [ A
        return length >= i + 2;
    for (; i < length; ++i)
        if (bytes[i] >= 0x40 && bytes[i] <= 0x7E)
            return 1;
    return 0;
}

int kit_decode_sequence(const char* bytes, int length)
{
    if (length <= 0)
        return 0;
    if (bytes[0] != 27)
        return length == 1 ? static_cast<unsigned char>(bytes[0]) : 0;
    if (length == 1)
        return KEY_ESC;
    if (bytes[1] == 27) {
        if (length == 2)
            return KEY_ESC;
        // ESC before a whole sequence: the terminal's way of sending Alt with that key.
        int inner = kit_decode_sequence(bytes + 1, length - 1);
        return inner < 0 ? modified_key(inner, 3) : 0;
    }
    if (length == 2) {
        unsigned char ch = static_cast<unsigned char>(bytes[1]);
        if (int alt = alt_letter_key(ch))
            return alt;
        return 0;
    }
    if (bytes[1] == 'O')
        return length == 3 ? (bytes[2] == 'M' ? KEY_ENTER : csi_final(bytes[2])) : 0;
    if (bytes[1] != '[')
        return 0;
    if (length == 4 && bytes[2] == '[' && bytes[3] >= 'A' && bytes[3] <= 'E')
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
    if (final == 'Z')
        return count == 0 ? KEY_SHIFT_TAB : 0;
    if (final == '~') {
        int key = tilde_key(params[0]);
        return key ? modified_key(key, modifier) : 0;
    }
    int key = csi_final(final);
    if (!key || (count >= 1 && params[0] > 1))
        return 0;
    return modified_key(key, modifier);
}
