// The line editor's pure core: key decoding of xterm/VT sequences and UTF-8, and the editing of
// one line with history and the DOS template keys.
#include "lineedit.h"

#include "dos/dos.h"

namespace {

const size_t MAX_SEQUENCE = 32; // longer control sequences are dropped unread

// Fills in the key and passes the byte count back, so a decoder can finish in one return.
// EDKEY_NONE with a count above 0 means bytes to skip without a key; a plain 0 from a decoder
// means more bytes are needed.
size_t give(EditKey* key, int code, size_t used, uint8_t ch = 0)
{
    key->code = code;
    key->ch = ch;
    return used;
}

// CSI parameters and final byte: ESC [ params final.
size_t decode_csi(const unsigned char* p, size_t size, int at_end, EditKey* key)
{
    // The Linux console's F1-F5: ESC [ [ A .. E.
    if (size >= 3 && p[2] == '[') {
        if (size < 4)
            return at_end ? give(key, EDKEY_NONE, size) : 0;
        int code = p[3] == 'A' ? EDKEY_F1 : p[3] == 'C' ? EDKEY_F3 : EDKEY_NONE;
        // The four bytes are consumed for the letters that map to no key too, so that the letter
        // is not read afterwards as typed text.
        return give(key, code, 4);
    }
    size_t i = 2;
    while (i < size && p[i] >= 0x30 && p[i] <= 0x3F) // parameters
        ++i;
    while (i < size && p[i] >= 0x20 && p[i] <= 0x2F) // intermediates
        ++i;
    if (i >= size) {
        // Waiting for a final byte has a limit: once the input has ended or 32 bytes are held
        // without one, what is there is discarded, so the caller's buffer cannot grow for ever.
        if (at_end || size >= MAX_SEQUENCE)
            return give(key, EDKEY_NONE, size);
        return 0;
    }
    int first = 0; // the first parameter; modifiers after it are not told apart
    // Four digits at most are read, so the number cannot overflow. Reading stops at the first
    // other byte: ESC [ 3 ; 5 ~ gives 3, which is Delete whatever the modifier.
    for (size_t j = 2; j < i && j < 6 && p[j] >= '0' && p[j] <= '9'; ++j)
        first = first * 10 + (p[j] - '0');
    unsigned char final = p[i];
    size_t used = i + 1;
    // Only the i bytes before the offending one are consumed. If that byte is an ESC, it starts a
    // new sequence on the next call.
    if (final < 0x40 || final > 0x7E) // not a sequence after all: drop its start
        return give(key, EDKEY_NONE, i);
    switch (final) {
    case 'A': return give(key, EDKEY_UP, used);
    case 'B': return give(key, EDKEY_DOWN, used);
    case 'C': return give(key, EDKEY_RIGHT, used);
    case 'D': return give(key, EDKEY_LEFT, used);
    case 'H': return give(key, EDKEY_HOME, used);
    case 'F': return give(key, EDKEY_END, used);
    case '~':
        switch (first) {
        case 1:
        case 7: return give(key, EDKEY_HOME, used);
        case 2: return give(key, EDKEY_INSERT, used);
        case 3: return give(key, EDKEY_DELETE, used);
        case 4:
        case 8: return give(key, EDKEY_END, used);
        case 11: return give(key, EDKEY_F1, used);
        case 13: return give(key, EDKEY_F3, used);
        default: return give(key, EDKEY_NONE, used);
        }
    default: return give(key, EDKEY_NONE, used);
    }
}

size_t decode_ss3(const unsigned char* p, size_t size, int at_end, EditKey* key)
{
    if (size < 3)
        return at_end ? give(key, EDKEY_NONE, size) : 0;
    switch (p[2]) {
    case 'P': return give(key, EDKEY_F1, 3);
    case 'R': return give(key, EDKEY_F3, 3);
    case 'H': return give(key, EDKEY_HOME, 3);
    case 'F': return give(key, EDKEY_END, 3);
    case 'A': return give(key, EDKEY_UP, 3); // cursor keys in application mode
    case 'B': return give(key, EDKEY_DOWN, 3);
    case 'C': return give(key, EDKEY_RIGHT, 3);
    case 'D': return give(key, EDKEY_LEFT, 3);
    case 'M': return give(key, EDKEY_ENTER, 3); // keypad Enter
    default: return give(key, EDKEY_NONE, 3);
    }
}

// A character beyond ASCII in UTF-8. A broken sequence (the next byte starts anew), an overlong
// form or a surrogate is no character and no key.
size_t decode_utf8(const unsigned char* p, size_t size, int at_end, EditKey* key)
{
    size_t length = 0;
    uint32_t code = 0;
    int got = dos_utf8_next(p, size, &length, &code);
    if (got == DOS_UTF8_MORE)
        return at_end ? give(key, EDKEY_NONE, size) : 0;
    // 0 stands for no character here, so one that code page 437 lacks yields EDKEY_NONE while its
    // bytes are still consumed.
    uint8_t ch = got == DOS_UTF8_CHAR ? edit_unicode_to_cp437(code) : 0;
    return give(key, ch ? EDKEY_CHAR : EDKEY_NONE, length, ch);
}

// Replaces the character at the cursor or extends the line at its end, whatever the overwrite
// setting, since a template copy goes by position.
void put_char(EditLine* line, uint8_t ch)
{
    if (line->cursor < line->text.size())
        line->text[line->cursor] = static_cast<char>(ch);
    else
        line->text.push_back(static_cast<char>(ch));
    ++line->cursor;
}

// The cursor goes to the end of the new text; the old position could lie beyond a shorter line.
void show_recalled(EditLine* line, const std::string& text)
{
    line->text = text;
    line->cursor = text.size();
}

// The pointer refers into the history's own list, so it must be used before that list changes.
const std::string* template_line(const EditLine* line)
{
    if (!line->history || line->history->lines.empty())
        return nullptr;
    return &line->history->lines.back();
}

// A character typed: over the one at the cursor in overwrite mode, else inserted while the
// line has room.
int type_char(EditLine* line, uint8_t ch)
{
    std::string& text = line->text;
    // Overwriting keeps the length, so it works on a full line as well. At the end of the line
    // there is nothing to replace, and overwrite mode falls through to the insertion and its
    // length check.
    if (line->overwrite && line->cursor < text.size()) {
        text[line->cursor++] = static_cast<char>(ch);
        return EDIT_GOING;
    }
    if (text.size() >= EDIT_MAX_LINE)
        return EDIT_FULL;
    text.insert(text.begin() + static_cast<std::ptrdiff_t>(line->cursor++), static_cast<char>(ch));
    return EDIT_GOING;
}

// Up: the line before the one recalled; the line being typed is kept as the draft.
void recall_older(EditLine* line, size_t history_size)
{
    if (line->recall == 0 || line->recall > history_size)
        return;
    if (line->recall == history_size)
        line->draft = line->text;
    show_recalled(line, line->history->lines[--line->recall]);
}

// Down: the line after the one recalled, and after the newest the draft again.
void recall_newer(EditLine* line, size_t history_size)
{
    if (line->recall >= history_size)
        return;
    ++line->recall;
    // The bounds check decides between history and draft: with 3 lines, going from 2 to 3 must not
    // index the list. Changes made to a recalled line are not kept when moving off it.
    show_recalled(line,
                  line->recall < history_size ? line->history->lines[line->recall] : line->draft);
}

// F1 (one character) and F3 (the rest): the template is the last line entered; its
// characters go to the same positions.
void copy_template(EditLine* line, bool one)
{
    const std::string* last = template_line(line);
    if (!last)
        return;
    // F1 stops one position on, F3 at the template's end. With "dir a" as the last line and "cd"
    // typed, F3 copies from position 2 and gives "cdr a". A cursor at or past the template's end
    // copies nothing.
    size_t end = one ? line->cursor + 1 : last->size();
    while (line->cursor < last->size() && line->cursor < end)
        put_char(line, static_cast<uint8_t>((*last)[line->cursor]));
}

} // namespace

uint8_t edit_unicode_to_cp437(uint32_t code)
{
    // ASCII is refused because the decoder handles those bytes itself; the caller sees 0 for it
    // just as for a character without a code.
    int ch = code < 0x80 ? -1 : dos_unicode_to_cp437(code);
    return ch < 0 ? 0 : static_cast<uint8_t>(ch);
}

// Turns the line's code page 437 bytes into UTF-8, one character for each byte. Control bytes
// become '?', so that a stored ESC cannot act on the terminal.
std::string edit_display_text(const std::string& text)
{
    std::string shown;
    for (char c : text) {
        unsigned char ch = static_cast<unsigned char>(c);
        if (ch < 0x80) {
            shown += ch >= 0x20 && ch != 0x7F ? c : '?';
            continue;
        }
        dos_utf8_put(&shown, dos_cp437_to_unicode(ch));
    }
    return shown;
}

// Decodes one key from the front of the data and returns how many bytes it took. 0 asks the caller
// to keep the bytes and call again with more; at_end says no more are coming, so an unfinished
// start is settled now, and a lone ESC becomes the Escape key.
size_t edit_decode_key(const char* data, size_t size, int at_end, EditKey* key)
{
    *key = EditKey();
    if (size == 0)
        return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    unsigned char ch = p[0];
    if (ch == 0x1B) {
        if (size == 1)
            return at_end ? give(key, EDKEY_ESCAPE, 1) : 0;
        if (p[1] == '[')
            return decode_csi(p, size, at_end, key);
        if (p[1] == 'O')
            return decode_ss3(p, size, at_end, key);
        // Both bytes are taken, otherwise the character after the ESC would be typed into the
        // line.
        if (p[1] >= 0x20 && p[1] < 0x7F)
            return give(key, EDKEY_NONE, 2); // Alt with a key
        // Only the ESC is taken and the next byte is decoded on its own: ESC ESC [ A gives Escape,
        // then Up.
        return give(key, EDKEY_ESCAPE, 1);
    }
    if (ch >= 0x80)
        return decode_utf8(p, size, at_end, key);
    if (ch >= 0x20 && ch < 0x7F)
        return give(key, EDKEY_CHAR, 1, ch);
    switch (ch) {
    case '\r':
    case '\n': return give(key, EDKEY_ENTER, 1);
    case 0x7F:
    case 0x08: return give(key, EDKEY_BACKSPACE, 1);
    case 0x03: return give(key, EDKEY_BREAK, 1);
    case 0x04: return give(key, EDKEY_EOF, 1);
    default: return give(key, EDKEY_NONE, 1);
    }
}

// Finds the first complete cursor report, ESC [ row ; column R, and cuts it out, leaving typed
// keys around it in place. "ab", ESC, "[12;40Rc" sets the column to 40 and leaves "abc". Without
// one it returns 0 and changes neither argument.
int edit_take_position_report(std::string* bytes, int* column)
{
    const std::string& b = *bytes;
    for (size_t start = b.find("\x1b["); start != std::string::npos;
         start = b.find("\x1b[", start + 1)) {
        size_t i = start + 2;
        // Advances the shared index i past the digits and fails if there are none. The limit of
        // five digits keeps the value within an int.
        auto number = [&](int* value) {
            size_t from = i;
            *value = 0;
            while (i < b.size() && b[i] >= '0' && b[i] <= '9' && i - from < 5)
                *value = *value * 10 + (b[i++] - '0');
            return i > from;
        };
        int row, col;
        if (number(&row) && i < b.size() && b[i] == ';' && (++i, number(&col)) && i < b.size() &&
            b[i] == 'R') {
            *column = col;
            bytes->erase(start, i + 1 - start);
            return 1;
        }
    }
    return 0;
}

void edit_begin(EditLine* line, EditHistory* history)
{
    *line = EditLine();
    // Set after the reset, which would clear it. The line only points at the history, so the
    // history must outlive the editing.
    line->history = history;
    // One past the newest line means the draft is being edited, so the first Up recalls the
    // newest.
    line->recall = history ? history->lines.size() : 0;
}

int edit_apply(EditLine* line, const EditKey& key)
{
    std::string& text = line->text;
    size_t history_size = line->history ? line->history->lines.size() : 0;
    switch (key.code) {
    case EDKEY_CHAR: return type_char(line, key.ch);
    case EDKEY_ENTER: return EDIT_DONE;
    case EDKEY_BACKSPACE:
        if (line->cursor > 0)
            text.erase(--line->cursor, 1);
        break;
    case EDKEY_DELETE:
        if (line->cursor < text.size())
            text.erase(line->cursor, 1);
        break;
    case EDKEY_INSERT: line->overwrite = !line->overwrite; break;
    case EDKEY_ESCAPE:
        text.clear();
        line->cursor = 0;
        // Back to the draft position, so the next Up starts from the newest line again and saves
        // the emptied text as the draft.
        line->recall = history_size;
        break;
    case EDKEY_LEFT:
        if (line->cursor > 0)
            --line->cursor;
        break;
    case EDKEY_RIGHT:
        if (line->cursor < text.size())
            ++line->cursor;
        break;
    case EDKEY_HOME: line->cursor = 0; break;
    case EDKEY_END: line->cursor = text.size(); break;
    case EDKEY_UP: recall_older(line, history_size); break;
    case EDKEY_DOWN: recall_newer(line, history_size); break;
    case EDKEY_F1:
    case EDKEY_F3: copy_template(line, key.code == EDKEY_F1); break;
    case EDKEY_BREAK: return EDIT_ABANDON;
    case EDKEY_EOF:
        // Ctrl-D ends the input only on an empty line; with text present it does nothing.
        if (text.empty())
            return EDIT_END_OF_INPUT;
        break;
    default: break;
    }
    return EDIT_GOING;
}

// Call it between lines, with edit_begin afterwards: a line in progress holds an index into this
// list, which adding or dropping an entry would make point elsewhere.
void edit_remember(EditHistory* history, const std::string& text)
{
    if (text.find_first_not_of(" \t") == std::string::npos)
        return;
    // Only a repeat of the newest line is skipped; the same text further back is stored again.
    if (!history->lines.empty() && history->lines.back() == text)
        return;
    history->lines.push_back(text);
    if (history->lines.size() > EDIT_MAX_HISTORY)
        history->lines.erase(history->lines.begin());
}
