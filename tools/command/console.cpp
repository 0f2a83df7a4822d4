// The DOS console filter: text as the PC shows it, ANSI.SYS's sequences carried out, and no
// other escape sequence passed on.
#include "command/console.h"

#include <cstdio>
#include <vector>

#include "dos/dos.h"

namespace {

enum {
    IN_TEXT = 0,
    IN_ESCAPE,       // after ESC
    IN_INTERMEDIATE, // ESC and intermediate bytes, waiting for the final byte
    IN_CONTROL,      // ESC [ and its parameters
    IN_QUOTE,        // a quoted string inside ESC [ (ANSI.SYS's key reassignment)
    IN_STRING,       // a command string (ESC ] P X ^ _), up to its terminator
    IN_STRING_ESCAPE // ESC inside a command string: ST when a backslash follows
};

constexpr size_t MAX_PARAMS = 64; // a longer parameter text is no ANSI.SYS sequence
constexpr int MAX_VALUE = 9999;

void advance(ConsoleFilter* f) { f->column = (f->column + 1) % CONSOLE_COLUMNS; }

void put_text_byte(ConsoleFilter* f, unsigned char ch, std::string* out)
{
    switch (ch) {
    case '\r':
        out->push_back('\r');
        f->column = 0;
        return;
    case '\n':
        // A line feed keeps the column, as on DOS; at column 0 a plain LF does that on any
        // terminal, whether or not it adds a carriage return.
        *out += f->column == 0 ? "\n"
                               : "\x1b"
                                 "D";
        return;
    case '\b':
        out->push_back('\b');
        if (f->column > 0)
            --f->column;
        return;
    case '\a': out->push_back('\a'); return;
    case '\t':
        // DOS writes blanks up to the next multiple of eight.
        do {
            out->push_back(' ');
            advance(f);
        } while (f->column % 8 != 0);
        return;
    default: break;
    }
    if (ch >= 0x20 && ch < 0x7F)
        out->push_back(static_cast<char>(ch));
    else
        dos_utf8_put(out, dos_cp437_to_unicode(ch));
    advance(f);
}

// The numbers of a parameter text ("1;;31"); an empty one is -1 (the default).
std::vector<int> parse_params(const std::string& text)
{
    std::vector<int> values(1, -1);
    for (char ch : text) {
        if (ch == ';') {
            values.push_back(-1);
        } else {
            int& v = values.back();
            v = v < 0 ? 0 : v;
            v = v * 10 + (ch - '0');
            if (v > MAX_VALUE)
                v = MAX_VALUE;
        }
    }
    return values;
}

int clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

// The value of a count or a position: the default and 0 both mean 1, as ANSI.SYS takes them.
int count_param(const std::vector<int>& values, size_t index, int high)
{
    int v = index < values.size() ? values[index] : -1;
    return clamp(v <= 0 ? 1 : v, 1, high);
}

void put_sgr(const ConsoleFilter* f, std::string* out)
{
    *out += "\x1b[0";
    char buf[16];
    if (f->foreground >= 0) {
        // Bold is the PC's bright foreground: the bright colour shows it on every terminal.
        snprintf(buf, sizeof buf, ";%d", (f->bold ? 90 : 30) + f->foreground);
        *out += buf;
    } else if (f->bold) {
        *out += ";1";
    }
    if (f->background >= 0) {
        snprintf(buf, sizeof buf, ";%d", 40 + f->background);
        *out += buf;
    }
    if (f->underline)
        *out += ";4";
    if (f->blink)
        *out += ";5";
    if (f->reverse)
        *out += ";7";
    if (f->concealed)
        *out += ";8";
    *out += 'm';
}

void set_graphics(ConsoleFilter* f, const std::vector<int>& values, std::string* out)
{
    for (int v : values) {
        if (v <= 0) {
            f->foreground = f->background = -1;
            f->bold = f->underline = f->blink = f->reverse = f->concealed = 0;
        } else if (v == 1) {
            f->bold = 1;
        } else if (v == 4) {
            f->underline = 1;
        } else if (v == 5) {
            f->blink = 1;
        } else if (v == 7) {
            f->reverse = 1;
        } else if (v == 8) {
            f->concealed = 1;
        } else if (v >= 30 && v <= 37) {
            f->foreground = v - 30;
        } else if (v >= 40 && v <= 47) {
            f->background = v - 40;
        }
    }
    put_sgr(f, out);
}

void put_csi(int a, int b, char final, std::string* out)
{
    char buf[32];
    if (b > 0)
        snprintf(buf, sizeof buf, "\x1b[%d;%d%c", a, b, final);
    else
        snprintf(buf, sizeof buf, "\x1b[%d%c", a, final);
    *out += buf;
}

// Carries out ESC [ params final when ANSI.SYS knows it; anything else is dropped.
void carry_out(ConsoleFilter* f, char final, std::string* out)
{
    if (f->refused)
        return;
    const std::string& p = f->params;
    if (!p.empty() && (p[0] < '0' || p[0] > ';'))
        return; // a private sequence (ESC [ ? ..., ESC [ = ...)
    for (char ch : p)
        if (ch == ':' || ch > ';')
            return;
    std::vector<int> v = parse_params(p);
    int n = 0;
    switch (final) {
    case 'H':
    case 'f': {
        int row = count_param(v, 0, CONSOLE_ROWS);
        int col = count_param(v, 1, CONSOLE_COLUMNS);
        put_csi(row, col, 'H', out);
        f->column = col - 1;
        return;
    }
    case 'A':
    case 'B': put_csi(count_param(v, 0, CONSOLE_ROWS - 1), 0, final, out); return;
    case 'C':
        n = count_param(v, 0, CONSOLE_COLUMNS - 1);
        put_csi(n, 0, 'C', out);
        f->column = clamp(f->column + n, 0, CONSOLE_COLUMNS - 1);
        return;
    case 'D':
        n = count_param(v, 0, CONSOLE_COLUMNS - 1);
        put_csi(n, 0, 'D', out);
        f->column = clamp(f->column - n, 0, CONSOLE_COLUMNS - 1);
        return;
    case 'J':
        // ANSI.SYS clears the whole screen and puts the cursor at its top left.
        if (v.size() == 1 && v[0] == 2) {
            *out += "\x1b[2J\x1b[H";
            f->column = 0;
        }
        return;
    case 'K':
        if (v.size() == 1 && v[0] <= 0)
            *out += "\x1b[K";
        return;
    case 's':
        if (p.empty()) {
            *out += "\x1b"
                    "7";
            f->saved_column = f->column;
        }
        return;
    case 'u':
        if (p.empty()) {
            // The terminal's restore brings back the colours saved with the position too;
            // ANSI.SYS keeps the current ones.
            *out += "\x1b"
                    "8";
            put_sgr(f, out);
            f->column = f->saved_column;
        }
        return;
    case 'm': set_graphics(f, v, out); return;
    default: return; // the device status report (6n) among them: nothing reaches the terminal
    }
}

void start_control(ConsoleFilter* f)
{
    f->state = IN_CONTROL;
    f->params.clear();
    f->refused = 0;
}

// One byte; returns 0 when the byte ended a sequence without being part of it, so that it is
// taken again as text.
int take(ConsoleFilter* f, unsigned char ch, std::string* out)
{
    switch (f->state) {
    case IN_TEXT:
        if (ch == 0x1B)
            f->state = IN_ESCAPE;
        else
            put_text_byte(f, ch, out);
        return 1;
    case IN_ESCAPE:
        if (ch == '[')
            start_control(f);
        else if (ch == ']' || ch == 'P' || ch == 'X' || ch == '^' || ch == '_')
            f->state = IN_STRING;
        else if (ch >= 0x20 && ch <= 0x2F)
            f->state = IN_INTERMEDIATE;
        else if (ch >= 0x30 && ch <= 0x7E)
            f->state = IN_TEXT;
        else if (ch != 0x1B) {
            f->state = IN_TEXT;
            return 0;
        }
        return 1;
    case IN_INTERMEDIATE:
        if (ch >= 0x20 && ch <= 0x2F)
            return 1;
        f->state = IN_TEXT;
        return ch >= 0x30 && ch <= 0x7E;
    case IN_CONTROL:
        if (ch >= 0x30 && ch <= 0x3F) {
            if (f->params.size() < MAX_PARAMS)
                f->params.push_back(static_cast<char>(ch));
            else
                f->refused = 1;
        } else if (ch == '"') {
            f->refused = 1;
            f->state = IN_QUOTE;
        } else if (ch >= 0x20 && ch <= 0x2F) {
            f->refused = 1; // no ANSI.SYS sequence has intermediate bytes
        } else if (ch >= 0x40 && ch <= 0x7E) {
            f->state = IN_TEXT;
            carry_out(f, static_cast<char>(ch), out);
        } else {
            // A control byte or a character cuts the sequence off; it counts as text.
            f->state = ch == 0x1B ? IN_ESCAPE : IN_TEXT;
            return ch == 0x1B;
        }
        return 1;
    case IN_QUOTE:
        if (ch == '"')
            f->state = IN_CONTROL;
        else if (ch < 0x20) {
            f->state = ch == 0x1B ? IN_ESCAPE : IN_TEXT;
            return ch == 0x1B;
        }
        return 1;
    case IN_STRING:
        if (ch == 0x1B)
            f->state = IN_STRING_ESCAPE;
        else if (ch == '\a' || ch == 0x18 || ch == 0x1A)
            f->state = IN_TEXT;
        return 1;
    case IN_STRING_ESCAPE:
        if (ch == '\\') {
            f->state = IN_TEXT;
            return 1;
        }
        f->state = IN_ESCAPE; // an escape ends the string and starts a sequence of its own
        return take(f, ch, out);
    default: f->state = IN_TEXT; return 0;
    }
}

} // namespace

void console_filter(ConsoleFilter* filter, const char* data, size_t size, std::string* out)
{
    out->reserve(out->size() + size + size / 2);
    for (size_t i = 0; i < size; ++i) {
        unsigned char ch = static_cast<unsigned char>(data[i]);
        if (!take(filter, ch, out))
            take(filter, ch, out);
    }
}

void console_end(ConsoleFilter* filter)
{
    filter->state = IN_TEXT;
    filter->params.clear();
    filter->refused = 0;
}
