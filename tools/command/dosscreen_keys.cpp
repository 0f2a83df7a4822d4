// The terminal's key bytes as a PC keyboard's presses and releases (scan code set 1, US
// layout). Terminals send characters and escape sequences, never releases: each key becomes
// its press and release, with Shift, Ctrl and Alt pressed before it and released after it when
// the character or the sequence's modifier needs them. The forms of xterm, tmux, screen, rxvt
// and the Linux console are read: CSI and SS3 sequences, modifiers ;2 to ;8, the keypad's
// application mode, Alt as an Esc in front, and the CSI u and modifyOtherKeys forms.
#include <cstring>

#include "command/dosscreen.h"
#include "dos/dos.h"

namespace {

constexpr uint8_t SC_ESC = 0x01, SC_BACKSPACE = 0x0E, SC_TAB = 0x0F, SC_ENTER = 0x1C,
                  SC_CTRL = 0x1D, SC_LSHIFT = 0x2A, SC_ALT = 0x38, SC_F1 = 0x3B, SC_F11 = 0x57,
                  SC_F12 = 0x58;
constexpr uint8_t SC_HOME = 0x47, SC_UP = 0x48, SC_PGUP = 0x49, SC_LEFT = 0x4B, SC_KP5 = 0x4C,
                  SC_RIGHT = 0x4D, SC_END = 0x4F, SC_DOWN = 0x50, SC_PGDN = 0x51, SC_INS = 0x52,
                  SC_DEL = 0x53;
enum { MOD_SHIFT = 1, MOD_ALT = 2, MOD_CTRL = 4 };
constexpr char END_KEY = 0x1D; // Ctrl-]

struct Key {
    uint8_t scancode = 0;
    uint8_t extended = 0;
    int mods = 0;
};

// The keys of the typing block: a character without Shift and with it, on one scan code.
struct Row {
    uint8_t first;
    const char* plain;
    const char* shifted;
};
const Row ROWS[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

// The key of a printable ASCII character (Shift in mods where it needs it); 0 when none.
int printable_key(char ch, Key* key)
{
    if (ch == ' ') {
        *key = Key{0x39, 0, 0};
        return 1;
    }
    for (const Row& row : ROWS) {
        if (const char* at = std::strchr(row.plain, ch); at && ch) {
            *key = Key{uint8_t(row.first + (at - row.plain)), 0, 0};
            return 1;
        }
        if (const char* at = std::strchr(row.shifted, ch); at && ch) {
            *key = Key{uint8_t(row.first + (at - row.shifted)), 0, MOD_SHIFT};
            return 1;
        }
    }
    return 0;
}

// The key of a byte below 0x80 as a terminal sends it: control characters as Ctrl with the key
// a PC gives that character for (Ctrl-@ as Ctrl-2, Ctrl-^ as Ctrl-6, Ctrl-_ as Ctrl--).
int byte_key(uint8_t b, Key* key)
{
    switch (b) {
    case 0x00: *key = Key{0x03, 0, MOD_CTRL}; return 1;
    // Backspace arrives as DEL or, from terminals set so, as ^H; the key is far commoner than Ctrl-H.
    case 0x08:
    case 0x7F: *key = Key{SC_BACKSPACE, 0, 0}; return 1;
    case 0x09: *key = Key{SC_TAB, 0, 0}; return 1;
    case 0x0D: *key = Key{SC_ENTER, 0, 0}; return 1;
    case 0x1B: *key = Key{SC_ESC, 0, 0}; return 1;
    case 0x1C: *key = Key{0x2B, 0, MOD_CTRL}; return 1;
    case 0x1E: *key = Key{0x07, 0, MOD_CTRL}; return 1;
    case 0x1F: *key = Key{0x0C, 0, MOD_CTRL}; return 1;
    default: break;
    }
    if (b >= 0x01 && b <= 0x1A) {
        printable_key(char('a' + b - 1), key);
        key->mods = MOD_CTRL;
        return 1;
    }
    return b >= 0x20 && b < 0x7F && printable_key(char(b), key);
}

void push(std::vector<DosKeyEvent>* events, uint8_t scancode, uint8_t extended, uint8_t pressed)
{
    DosKeyEvent ev;
    ev.scancode = scancode;
    ev.extended = extended;
    ev.pressed = pressed;
    events->push_back(ev);
}

void emit(const Key& key, std::vector<DosKeyEvent>* events)
{
    if (key.mods & MOD_CTRL)
        push(events, SC_CTRL, 0, 1);
    if (key.mods & MOD_ALT)
        push(events, SC_ALT, 0, 1);
    if (key.mods & MOD_SHIFT)
        push(events, SC_LSHIFT, 0, 1);
    push(events, key.scancode, key.extended, 1);
    push(events, key.scancode, key.extended, 0);
    if (key.mods & MOD_SHIFT)
        push(events, SC_LSHIFT, 0, 0);
    if (key.mods & MOD_ALT)
        push(events, SC_ALT, 0, 0);
    if (key.mods & MOD_CTRL)
        push(events, SC_CTRL, 0, 0);
}

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta taken as Alt).
int modifiers(int param)
{
    if (param < 2)
        return 0;
    int bits = param - 1, mods = 0;
    if (bits & 1)
        mods |= MOD_SHIFT;
    if (bits & (2 | 8))
        mods |= MOD_ALT;
    if (bits & 4)
        mods |= MOD_CTRL;
    return mods;
}

uint8_t function_key(int n) { return n <= 10 ? uint8_t(SC_F1 + n - 1) : n == 11 ? SC_F11 : SC_F12; }

// The cursor block and F1-F4 as the final letter of a CSI or SS3 sequence.
int letter_key(char final, Key* key)
{
    switch (final) {
    case 'A': *key = Key{SC_UP, 1, 0}; return 1;
    case 'B': *key = Key{SC_DOWN, 1, 0}; return 1;
    case 'C': *key = Key{SC_RIGHT, 1, 0}; return 1;
    case 'D': *key = Key{SC_LEFT, 1, 0}; return 1;
    case 'H': *key = Key{SC_HOME, 1, 0}; return 1;
    case 'F': *key = Key{SC_END, 1, 0}; return 1;
    case 'E':
    case 'G': *key = Key{SC_KP5, 0, 0}; return 1; // the keypad's middle key without Num Lock
    case 'P':
    case 'Q':
    case 'R':
    case 'S': *key = Key{function_key(final - 'P' + 1), 0, 0}; return 1;
    case 'Z': *key = Key{SC_TAB, 0, MOD_SHIFT}; return 1;
    default: return 0;
    }
}

// The keys of "CSI n ~": the editing block and the function keys (the Linux console's
// Shift-F1 to Shift-F8 as F13 to F20).
int tilde_key(int n, Key* key)
{
    static const uint8_t EDIT[9] = {0,       SC_HOME, SC_INS,  SC_DEL, SC_END,
                                    SC_PGUP, SC_PGDN, SC_HOME, SC_END};
    if (n >= 1 && n <= 8) {
        *key = Key{EDIT[n], 1, 0};
        return 1;
    }
    static const int FKEY[35] = {0, 0, 0, 0,  0, 0,  0,  0,  0,  0, 0,  1,  2, 3,  4,  5,  0, 6,
                                 7, 8, 9, 10, 0, 11, 12, -1, -2, 0, -3, -4, 0, -5, -6, -7, -8};
    if (n < 0 || n >= 35 || FKEY[n] == 0)
        return 0;
    int f = FKEY[n] > 0 ? FKEY[n] : -FKEY[n];
    *key = Key{function_key(f), 0, FKEY[n] < 0 ? MOD_SHIFT : 0};
    return 1;
}

// The keypad in application mode: SS3 with a letter for each key.
int keypad_key(char final, Key* key)
{
    static const uint8_t DIGITS[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    if (final >= 'p' && final <= 'y') {
        *key = Key{DIGITS[final - 'p'], 0, 0};
        return 1;
    }
    switch (final) {
    case 'n': *key = Key{0x53, 0, 0}; return 1;     // .
    case 'M': *key = Key{SC_ENTER, 1, 0}; return 1; // Enter
    case 'k':
    case 'l': *key = Key{0x4E, 0, 0}; return 1; // + (and the VT220 keypad's comma in its place)
    case 'm': *key = Key{0x4A, 0, 0}; return 1; // -
    case 'j': *key = Key{0x37, 0, 0}; return 1; // *
    case 'o': *key = Key{0x35, 1, 0}; return 1; // /
    default: return 0;
    }
}

// A character code with modifiers, as CSI u and modifyOtherKeys send it. 2 when it is the end key.
int code_key(int code, int mods, Key* key)
{
    if (code == ']' && (mods & MOD_CTRL))
        return 2;
    int ok = code < 0x80 &&
             (code >= 0x20 ? printable_key(char(code), key) : byte_key(uint8_t(code), key));
    if (!ok)
        return 0;
    key->mods |= mods;
    return 1;
}

enum { SEQ_KEY, SEQ_NONE, SEQ_END, SEQ_MORE };

// One escape sequence after its ESC at s[0..n): its length in *used. SEQ_MORE when it is not
// yet complete; SEQ_NONE for a sequence that is no key (a mouse report, a focus change, one
// not known).
int sequence(const char* s, size_t n, size_t* used, Key* key)
{
    if (n < 2)
        return SEQ_MORE;
    char intro = s[1];
    if (intro == 'O') {
        size_t i = 2;
        int mod = 0;
        while (i < n && s[i] >= '0' && s[i] <= '9')
            mod = mod * 10 + (s[i++] - '0');
        if (i >= n)
            return SEQ_MORE;
        *used = i + 1;
        if (!letter_key(s[i], key) && !keypad_key(s[i], key))
            return SEQ_NONE;
        key->mods |= modifiers(mod);
        return SEQ_KEY;
    }
    // The Linux console's F1-F5: ESC [ [ A to E.
    if (n >= 3 && s[2] == '[') {
        if (n < 4)
            return SEQ_MORE;
        *used = 4;
        if (s[3] < 'A' || s[3] > 'E')
            return SEQ_NONE;
        *key = Key{function_key(s[3] - 'A' + 1), 0, 0};
        return SEQ_KEY;
    }
    // An X10 mouse report carries three bytes after its letter.
    if (n >= 3 && s[2] == 'M') {
        if (n < 6)
            return SEQ_MORE;
        *used = 6;
        return SEQ_NONE;
    }
    size_t i = 2;
    int priv = 0;
    if (i < n && (s[i] == '<' || s[i] == '?' || s[i] == '>' || s[i] == '='))
        priv = s[i++];
    int params[4] = {0, 0, 0, 0}, count = 0;
    while (i < n && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';' || s[i] == ':')) {
        if (s[i] == ';' || s[i] == ':') {
            if (count < 3)
                ++count;
        } else {
            params[count] = params[count] * 10 + (s[i] - '0');
        }
        ++i;
    }
    while (i < n && s[i] >= 0x20 && s[i] <= 0x2F && s[i] != '$')
        ++i;
    if (i >= n)
        return SEQ_MORE;
    unsigned char final = static_cast<unsigned char>(s[i]);
    *used = i + 1;
    if (final < 0x20) {
        *used = i; // broken off by a control byte: dropped, the byte read afresh
        return SEQ_NONE;
    }
    if (priv)
        return SEQ_NONE;
    if (final == 'u' || (final == '~' && params[0] == 27 && count >= 2)) {
        int code = final == 'u' ? params[0] : params[2];
        int mods = modifiers(params[1]);
        int got = code_key(code, mods, key);
        return got == 2 ? SEQ_END : got ? SEQ_KEY : SEQ_NONE;
    }
    int mods = modifiers(count >= 1 ? params[1] : 0);
    // rxvt marks Shift, Ctrl and both by the final byte in place of ~.
    if (final == '~' || final == '$' || final == '^' || final == '@') {
        if (!tilde_key(params[0], key))
            return SEQ_NONE;
        if (final == '$' || final == '@')
            mods |= MOD_SHIFT;
        if (final == '^' || final == '@')
            mods |= MOD_CTRL;
    } else if (!letter_key(char(final), key)) {
        return SEQ_NONE;
    }
    key->mods |= mods;
    return SEQ_KEY;
}

// A character beyond ASCII has no key on the PC's US keyboard; one that code page 437 holds is
// typed as a PC user types it: Alt held while its number is typed on the keypad.
void alt_number(uint32_t code, std::vector<DosKeyEvent>* events)
{
    static const uint8_t KEYPAD[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    int ch = dos_unicode_to_cp437(code);
    if (ch < 0x80)
        return;
    push(events, SC_ALT, 0, 1);
    std::string digits = std::to_string(ch);
    for (char d : digits) {
        push(events, KEYPAD[d - '0'], 0, 1);
        push(events, KEYPAD[d - '0'], 0, 0);
    }
    push(events, SC_ALT, 0, 0);
}

} // namespace

int dosscreen_keys(DosKeyDecoder* dec, const char* bytes, size_t n,
                   std::vector<DosKeyEvent>* events)
{
    int flush = n == 0;
    std::string buf;
    buf.swap(dec->pending);
    if (n)
        buf.append(bytes, n);
    const char* s = buf.data();
    size_t len = buf.size(), i = 0;
    while (i < len) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        Key key;
        if (b == END_KEY)
            return DOSKEYS_END;
        if (b >= 0x80) {
            // What is no character (an overlong form, a surrogate, a broken sequence) is
            // dropped, and the byte that broke a sequence off is read afresh.
            size_t used = 0;
            uint32_t code = 0;
            int got = dos_utf8_next(reinterpret_cast<const uint8_t*>(s + i), len - i, &used, &code);
            if (got == DOS_UTF8_MORE && !flush) {
                dec->pending.assign(s + i, len - i);
                return DOSKEYS_OK;
            }
            if (got == DOS_UTF8_CHAR)
                alt_number(code, events);
            i += used;
            continue;
        }
        if (b != 0x1B) {
            if (byte_key(b, &key))
                emit(key, events);
            ++i;
            continue;
        }
        const char* seq = s + i;
        size_t rest = len - i, used = 0;
        if (rest == 1) {
            if (!flush) {
                dec->pending.assign(1, char(0x1B));
                return DOSKEYS_OK;
            }
            emit(Key{SC_ESC, 0, 0}, events);
            ++i;
            continue;
        }
        char next = seq[1];
        int alt = 0;
        if (next == 0x1B && rest >= 3 && (seq[2] == '[' || seq[2] == 'O')) {
            // Alt with a key of a sequence: ESC in front of the sequence.
            alt = MOD_ALT;
            ++seq;
            --rest;
            ++i;
            next = seq[1];
        }
        if (next == '[' || next == 'O') {
            int got = sequence(seq, rest, &used, &key);
            if (got == SEQ_MORE) {
                if (!flush) {
                    dec->pending.assign(s + i - (alt ? 1 : 0), len - i + (alt ? 1 : 0));
                    return DOSKEYS_OK;
                }
                if (rest == 2) {
                    // An Esc and a [ or O typed apart: Alt with the key.
                    printable_key(next, &key);
                    key.mods |= MOD_ALT;
                    emit(key, events);
                }
                break;
            }
            if (got == SEQ_END)
                return DOSKEYS_END;
            if (got == SEQ_KEY) {
                key.mods |= alt;
                emit(key, events);
            }
            i += used;
            continue;
        }
        // Alt with a character: ESC in front of it.
        unsigned char c = static_cast<unsigned char>(next);
        if (c == END_KEY)
            return DOSKEYS_END;
        if (c == 0x1B || c >= 0x80) {
            emit(Key{SC_ESC, 0, 0}, events);
            ++i;
            continue;
        }
        if (byte_key(c, &key)) {
            key.mods |= MOD_ALT;
            emit(key, events);
        }
        i += 2;
    }
    return DOSKEYS_OK;
}

int dosscreen_keys_pending(const DosKeyDecoder* dec) { return dec->pending.empty() ? 0 : 1; }
