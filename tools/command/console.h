// DOS console output on a terminal: what DOS programs and the command processor write is shown
// as a PC with ANSI.SYS shows it. Code page 437 bytes become the terminal's UTF-8 characters;
// CR, LF, BS, BEL and TAB act as on the DOS console and the other control bytes show as their
// PC glyphs; ANSI.SYS's colour and cursor sequences are carried out, re-made in a plain form;
// every other escape sequence is dropped whole, so that a program can neither query, retitle
// nor reprogram the terminal. A pure function over bytes: the state carries a sequence cut
// between two writes over to the next.
#pragma once

#include <cstddef>
#include <string>

enum {
    CONSOLE_COLUMNS = 80, // the DOS screen the cursor moves are kept within
    CONSOLE_ROWS = 25,
};

struct ConsoleFilter {
    int state = 0;      // where the last byte left an escape sequence (0: in text)
    std::string params; // a control sequence's parameter bytes so far
    int refused = 0;    // the control sequence is none that ANSI.SYS carries out
    int column = 0;     // the cursor's column as the DOS console counts it (tabs, line feeds)
    int saved_column = 0;
    int foreground = -1; // ANSI colour number 0-7, -1 for the terminal's own
    int background = -1;
    int bold = 0;
    int underline = 0;
    int blink = 0;
    int reverse = 0;
    int concealed = 0;
};

// Appends to *out the terminal bytes that show the DOS bytes data.
void console_filter(ConsoleFilter* filter, const char* data, size_t size, std::string* out);
// Ends the stream: an escape sequence left unfinished is dropped, and text follows.
void console_end(ConsoleFilter* filter);
