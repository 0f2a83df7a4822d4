// The DOS screen in the terminal, by tables: the terminal's key bytes as PC key presses and
// releases, frames as the bytes that draw them (changed cells only, colours in each kind of
// terminal, the solid block, the cursor, graphics as half blocks), and the last screen as text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "command/dosscreen.h"

namespace {

// Events as "2A+ 1E+ 1E- 2A-": the scan code in hex, "e" in front for an E0 key, + press,
// - release.
std::string events_text(const std::vector<DosKeyEvent>& events)
{
    std::string text;
    char buf[8];
    for (const DosKeyEvent& ev : events) {
        if (!text.empty())
            text += ' ';
        snprintf(buf, sizeof buf, "%s%02X%c", ev.extended ? "e" : "", ev.scancode,
                 ev.pressed ? '+' : '-');
        text += buf;
    }
    return text;
}

std::string decode(const std::string& bytes, int* status = nullptr)
{
    DosKeyDecoder dec;
    std::vector<DosKeyEvent> events;
    int got = dosscreen_keys(&dec, bytes.data(), bytes.size(), &events);
    if (dosscreen_keys_pending(&dec))
        got |= dosscreen_keys(&dec, nullptr, 0, &events);
    if (status)
        *status = got;
    return events_text(events);
}

TEST(DosScreenKeys, TerminalBytesBecomePcKeys)
{
    struct Case {
        const char* bytes;
        const char* events;
    };
    const Case cases[] = {
        // Letters, digits and punctuation, with Shift where the character needs it.
        {"a", "1E+ 1E-"},
        {"A", "2A+ 1E+ 1E- 2A-"},
        {"z5", "2C+ 2C- 06+ 06-"},
        {"!", "2A+ 02+ 02- 2A-"},
        {"~", "2A+ 29+ 29- 2A-"},
        {"|", "2A+ 2B+ 2B- 2A-"},
        {"?", "2A+ 35+ 35- 2A-"},
        {" ", "39+ 39-"},
        {"'", "28+ 28-"},
        // Ctrl with a letter and the other control characters.
        {"\x01", "1D+ 1E+ 1E- 1D-"},
        {"\x03", "1D+ 2E+ 2E- 1D-"},
        {"\x1a", "1D+ 2C+ 2C- 1D-"},
        {"\x1c", "1D+ 2B+ 2B- 1D-"},
        {"\x1f", "1D+ 0C+ 0C- 1D-"},
        {"\r", "1C+ 1C-"},
        {"\t", "0F+ 0F-"},
        {"\x7f", "0E+ 0E-"},
        {"\x08", "0E+ 0E-"},
        {"\x1b[Z", "2A+ 0F+ 0F- 2A-"},
        // Alt as an Esc in front.
        {"\x1b"
         "a",
         "38+ 1E+ 1E- 38-"},
        {"\x1b"
         "A",
         "38+ 2A+ 1E+ 1E- 2A- 38-"},
        {"\x1b\x01", "1D+ 38+ 1E+ 1E- 38- 1D-"},
        {"\x1b"
         "1",
         "38+ 02+ 02- 38-"},
        {"\x1b\r", "38+ 1C+ 1C- 38-"},
        {"\x1b\x1b[A", "38+ e48+ e48- 38-"},
        // A lone Esc, flushed; an Esc and then an Esc.
        {"\x1b", "01+ 01-"},
        {"\x1b\x1b", "01+ 01- 01+ 01-"},
        // The cursor block: CSI and SS3 forms, with modifiers.
        {"\x1b[A", "e48+ e48-"},
        {"\x1bOB", "e50+ e50-"},
        {"\x1b[C", "e4D+ e4D-"},
        {"\x1b[D", "e4B+ e4B-"},
        {"\x1b[H", "e47+ e47-"},
        {"\x1bOF", "e4F+ e4F-"},
        {"\x1b[1;2A", "2A+ e48+ e48- 2A-"},
        {"\x1b[1;3B", "38+ e50+ e50- 38-"},
        {"\x1b[1;5C", "1D+ e4D+ e4D- 1D-"},
        {"\x1b[1;8D", "1D+ 38+ 2A+ e4B+ e4B- 2A- 38- 1D-"},
        {"\x1b[2~", "e52+ e52-"},
        {"\x1b[3~", "e53+ e53-"},
        {"\x1b[3;2~", "2A+ e53+ e53- 2A-"},
        {"\x1b[5~", "e49+ e49-"},
        {"\x1b[6;5~", "1D+ e51+ e51- 1D-"},
        {"\x1b[1~", "e47+ e47-"},
        {"\x1b[4~", "e4F+ e4F-"},
        {"\x1b[7~", "e47+ e47-"},
        {"\x1b[8~", "e4F+ e4F-"},
        {"\x1b[2$", "2A+ e52+ e52- 2A-"},
        {"\x1b[5^", "1D+ e49+ e49- 1D-"},
        // Function keys: xterm, VT220, the Linux console, with modifiers.
        {"\x1bOP", "3B+ 3B-"},
        {"\x1bOS", "3E+ 3E-"},
        {"\x1b[11~", "3B+ 3B-"},
        {"\x1b[[A", "3B+ 3B-"},
        {"\x1b[[E", "3F+ 3F-"},
        {"\x1b[15~", "3F+ 3F-"},
        {"\x1b[17~", "40+ 40-"},
        {"\x1b[21~", "44+ 44-"},
        {"\x1b[23~", "57+ 57-"},
        {"\x1b[24~", "58+ 58-"},
        {"\x1b[1;2P", "2A+ 3B+ 3B- 2A-"},
        {"\x1bO2Q", "2A+ 3C+ 3C- 2A-"},
        {"\x1b[15;5~", "1D+ 3F+ 3F- 1D-"},
        {"\x1b[24;3~", "38+ 58+ 58- 38-"},
        {"\x1b[25~", "2A+ 3B+ 3B- 2A-"},
        {"\x1b[34~", "2A+ 42+ 42- 2A-"},
        // The keypad in application mode.
        {"\x1bOp", "52+ 52-"},
        {"\x1bOq", "4F+ 4F-"},
        {"\x1bOy", "49+ 49-"},
        {"\x1bOn", "53+ 53-"},
        {"\x1bOM", "e1C+ e1C-"},
        {"\x1bOk", "4E+ 4E-"},
        {"\x1bOm", "4A+ 4A-"},
        {"\x1bOj", "37+ 37-"},
        {"\x1bOo", "e35+ e35-"},
        {"\x1b[E", "4C+ 4C-"},
        {"\x1b[G", "4C+ 4C-"},
        // CSI u and modifyOtherKeys.
        {"\x1b[97;5u", "1D+ 1E+ 1E- 1D-"},
        {"\x1b[27;5;97~", "1D+ 1E+ 1E- 1D-"},
        {"\x1b[13;3u", "38+ 1C+ 1C- 38-"},
        // Reports that are no keys: mouse, focus, an unknown sequence; the keys around stay.
        {"a\x1b[<0;10;5Mb", "1E+ 1E- 30+ 30-"},
        {"\x1b[M !!c", "2E+ 2E-"},
        {"\x1b[I\x1b[O", ""},
        {"\x1b[99~x", "2D+ 2D-"},
        {"\x1b[?1;2c", ""},
        // Characters of code page 437 beyond ASCII as Alt and their number on the keypad; the
        // others have no key.
        {"\xc3\xa9x", "38+ 4F+ 4F- 51+ 51- 52+ 52- 38- 2D+ 2D-"},
        {"\xc2\xa3", "38+ 4F+ 4F- 4C+ 4C- 4D+ 4D- 38-"},
        {"\xe2\x95\x94", "38+ 50+ 50- 52+ 52- 4F+ 4F- 38-"},
        {"\xe2\x82\xac", ""},
        {"\xa9x", "2D+ 2D-"},
        // A byte that begins no character is one byte dropped: the keys after it stay.
        {"\xf8"
         "ab",
         "1E+ 1E- 30+ 30-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.bytes), c.events) << "bytes: " << testing::PrintToString(c.bytes);
    EXPECT_EQ(decode(std::string("\0", 1)), "1D+ 03+ 03- 1D-");
}

TEST(DosScreenKeys, EndKeyStopsDecoding)
{
    struct Case {
        std::string bytes;
        const char* events;
    };
    const Case cases[] = {
        {"ab\x1d"
         "cd",
         "1E+ 1E- 30+ 30-"},
        {"\x1d", ""},
        {"\x1b\x1d", ""},
        {"x\x1b[93;5u", "2D+ 2D-"},
    };
    for (const Case& c : cases) {
        int status = -1;
        EXPECT_EQ(decode(c.bytes, &status), c.events) << testing::PrintToString(c.bytes);
        EXPECT_EQ(status, DOSKEYS_END) << testing::PrintToString(c.bytes);
    }
    int status = -1;
    decode("\x1b[1;5A", &status);
    EXPECT_EQ(status, DOSKEYS_OK);
}

// A sequence split between reads is put together; an Esc waits until it is flushed or more
// bytes come.
TEST(DosScreenKeys, SequencesAcrossReads)
{
    struct Case {
        std::vector<std::string> reads; // "" flushes
        const char* events;
    };
    const Case cases[] = {
        {{"\x1b", "[A"}, "e48+ e48-"},
        {{"\x1b[1;", "5A"}, "1D+ e48+ e48- 1D-"},
        {{"\x1b", "", "[A"}, "01+ 01- 1A+ 1A- 2A+ 1E+ 1E- 2A-"},
        {{"\x1b", "x"}, "38+ 2D+ 2D- 38-"},
        {{"\x1b[", ""}, "38+ 1A+ 1A- 38-"},
        {{"\x1bO", ""}, "38+ 2A+ 18+ 18- 2A- 38-"},
        {{"\x1b\x1b[", "B"}, "38+ e50+ e50- 38-"},
        {{"\xc3", "\xa9", "a"}, "38+ 4F+ 4F- 51+ 51- 52+ 52- 38- 1E+ 1E-"},
        {{"\x1b[<0;1", ";1M", "q"}, "10+ 10-"},
    };
    for (const Case& c : cases) {
        DosKeyDecoder dec;
        std::vector<DosKeyEvent> events;
        for (const std::string& read : c.reads)
            dosscreen_keys(&dec, read.data(), read.size(), &events);
        EXPECT_EQ(events_text(events), c.events) << testing::PrintToString(c.reads);
    }
    DosKeyDecoder dec;
    std::vector<DosKeyEvent> events;
    dosscreen_keys(&dec, "\x1b", 1, &events);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(dosscreen_keys_pending(&dec), 1);
    dosscreen_keys(&dec, nullptr, 0, &events);
    EXPECT_EQ(dosscreen_keys_pending(&dec), 0);
    EXPECT_EQ(events_text(events), "01+ 01-");
}

// ---- Drawing ----------------------------------------------------------------------------------

DosFrame text_frame(int cols = 80, int rows = 25, uint8_t attr = 0x07)
{
    DosFrame f;
    f.cols = cols;
    f.rows = rows;
    f.chars.assign(size_t(cols) * rows, ' ');
    f.attrs.assign(size_t(cols) * rows, attr);
    return f;
}

void put(DosFrame* f, int row, int col, const std::string& text, uint8_t attr)
{
    for (size_t i = 0; i < text.size(); ++i) {
        f->chars[size_t(row) * f->cols + col + i] = uint8_t(text[i]);
        f->attrs[size_t(row) * f->cols + col + i] = attr;
    }
}

DosTermCaps caps(int colours, int cols = 80, int rows = 25)
{
    DosTermCaps c;
    c.colours = colours;
    c.cols = cols;
    c.rows = rows;
    return c;
}

std::string draw(DosScreenState* st, const DosFrame& f)
{
    std::string out;
    dosscreen_draw(st, f, &out);
    return out;
}

TEST(DosScreenDraw, OnlyChangedCellsAreWritten)
{
    DosScreenState st;
    dosscreen_init(&st, caps(DOSSCREEN_RGB));
    DosFrame f = text_frame();
    put(&f, 0, 0, "DIR", 0x07);
    f.cursor_row = 1;
    std::string first = draw(&st, f);
    EXPECT_NE(first.find("DIR"), std::string::npos);
    EXPECT_GT(first.size(), 2000u); // every cell of the first frame
    EXPECT_EQ(draw(&st, f), "");    // nothing changed, nothing written

    // One cell: its place, its colours, its character, and the cursor back where it was.
    put(&f, 5, 10, "A", 0x1E);
    std::string one = draw(&st, f);
    EXPECT_EQ(one, "\x1b[6;11H\x1b[38;2;255;255;85;48;2;0;0;170mA\x1b[2;1H");
    EXPECT_LT(one.size(), 100u);
    // Two neighbours: one move; the colours, already set, not again.
    put(&f, 5, 11, "BC", 0x1E);
    EXPECT_EQ(draw(&st, f), "\x1b[6;12HBC\x1b[2;1H");

    // Blanks show their background only: a new foreground under them changes nothing, and
    // blanks of new backgrounds set the background alone.
    put(&f, 20, 0, "   ", 0x4F);
    std::string bg = draw(&st, f);
    EXPECT_EQ(bg, "\x1b[21;1H\x1b[48;2;170;0;0m   \x1b[2;1H");
    put(&f, 20, 0, "   ", 0x47);
    EXPECT_EQ(draw(&st, f), "");

    // A one-cell change stays under 100 bytes in every kind of terminal.
    for (int colours : {8, 16, 256, DOSSCREEN_RGB}) {
        DosScreenState s;
        dosscreen_init(&s, caps(colours));
        DosFrame g = text_frame(80, 25, 0x1F);
        g.cursor_row = 24;
        g.cursor_col = 79;
        draw(&s, g);
        put(&g, 12, 40, "\xC9", 0xCE); // bright yellow on bright red, the widest colour change
        std::string bytes = draw(&s, g);
        EXPECT_LT(bytes.size(), 100u) << colours;
        EXPECT_NE(bytes.find("\xE2\x95\x94"), std::string::npos) << colours; // U+2554
    }
}

// Each PC colour as foreground and background, from a fresh state (so the full SGR is
// written) on a one-cell terminal.
TEST(DosScreenDraw, SixteenColoursInEachKindOfTerminal)
{
    const char* rgb[16] = {"0;0;0",     "0;0;170",    "0;170;0",    "0;170;170",
                           "170;0;0",   "170;0;170",  "170;85;0",   "170;170;170",
                           "85;85;85",  "85;85;255",  "85;255;85",  "85;255;255",
                           "255;85;85", "255;85;255", "255;255;85", "255;255;255"};
    const int xterm256[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                              240, 63, 83, 87, 203, 207, 227, 231};
    const int ansi16[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
    for (int fg = 0; fg < 16; ++fg) {
        int bg = 15 - fg;
        DosFrame f = text_frame(1, 1);
        put(&f, 0, 0, "X", uint8_t(bg << 4 | fg));
        f.cursor_visible = 0;
        auto drawn = [&](int colours) {
            DosScreenState st;
            dosscreen_init(&st, caps(colours, 1, 1));
            return draw(&st, f);
        };
        auto expect = [](const std::string& sgr) {
            return "\x1b[1;1H\x1b[0;" + sgr + "mX\x1b[?25l";
        };
        EXPECT_EQ(drawn(DOSSCREEN_RGB),
                  expect(std::string("38;2;") + rgb[fg] + ";48;2;" + rgb[bg]));
        EXPECT_EQ(drawn(256), expect("38;5;" + std::to_string(xterm256[fg]) + ";48;5;" +
                                     std::to_string(xterm256[bg])));
        EXPECT_EQ(drawn(16),
                  expect(std::to_string(ansi16[fg]) + ";" + std::to_string(ansi16[bg] + 10)));
        // Eight colours: a bright foreground as bold, the background bit as blink.
        std::string eight =
            std::to_string(ansi16[fg & 7]) + ";" + std::to_string(ansi16[bg & 7] + 10);
        if (fg & 8)
            eight += ";1";
        if (bg & 8)
            eight += ";5";
        EXPECT_EQ(drawn(8), expect(eight)) << fg;
    }
}

TEST(DosScreenDraw, SolidBlockAndOneColourCellsAreSpaces)
{
    struct Case {
        uint8_t ch, attr;
        const char* bytes;
    };
    const Case cases[] = {
        {0xDB, 0x04, "\x1b[1;1H\x1b[0;31;41m \x1b[?25l"},
        {0xDB, 0x1E, "\x1b[1;1H\x1b[0;93;103m \x1b[?25l"},
        {'A', 0x22, "\x1b[1;1H\x1b[0;32;42m \x1b[?25l"},
        {0xB1, 0x17, "\x1b[1;1H\x1b[0;37;44m\xE2\x96\x92\x1b[?25l"}, // a shade stays a shade
        {0xDF, 0x4E, "\x1b[1;1H\x1b[0;93;41m\xE2\x96\x80\x1b[?25l"}, // the upper half block
        {0x00, 0x07, "\x1b[1;1H\x1b[0;30;40m \x1b[?25l"},
        {0xFF, 0x07, "\x1b[1;1H\x1b[0;30;40m \x1b[?25l"},
    };
    for (const Case& c : cases) {
        DosFrame f = text_frame(1, 1);
        f.chars[0] = c.ch;
        f.attrs[0] = c.attr;
        f.cursor_visible = 0;
        DosScreenState st;
        dosscreen_init(&st, caps(16, 1, 1));
        EXPECT_EQ(draw(&st, f), c.bytes) << int(c.ch);
    }
}

TEST(DosScreenDraw, CursorFollowsTheProgram)
{
    DosScreenState st;
    dosscreen_init(&st, caps(256));
    DosFrame f = text_frame();
    f.cursor_row = 3;
    f.cursor_col = 7;
    std::string first = draw(&st, f);
    EXPECT_EQ(first.substr(first.size() - 12), "\x1b[4;8H\x1b[?25h");
    f.cursor_row = 10;
    f.cursor_col = 0;
    EXPECT_EQ(draw(&st, f), "\x1b[11;1H");
    f.cursor_visible = 0;
    EXPECT_EQ(draw(&st, f), "\x1b[?25l");
    EXPECT_EQ(draw(&st, f), "");
    f.cursor_visible = 1;
    EXPECT_EQ(draw(&st, f), "\x1b[?25h");
}

// The control range's glyphs are one column wide in some terminals and two in others: the
// cell after one is placed anew.
TEST(DosScreenDraw, CellAfterAControlGlyphIsPlacedAnew)
{
    DosScreenState st;
    dosscreen_init(&st, caps(16));
    DosFrame f = text_frame();
    f.cursor_visible = 0;
    draw(&st, f);
    put(&f, 2, 0, "\x01Hi", 0x07);
    EXPECT_EQ(draw(&st, f), "\x1b[3;1H\x1b[37m\xE2\x98\xBA\x1b[3;2HHi");
}

TEST(DosScreenDraw, ModesAndSizes)
{
    // 40 columns stand in the middle of the 80.
    {
        DosScreenState st;
        dosscreen_init(&st, caps(16));
        DosFrame f = text_frame(40, 25);
        put(&f, 0, 0, "L", 0x07);
        put(&f, 0, 39, "R", 0x07);
        draw(&st, f);
        EXPECT_EQ(st.shown[20].ch, uint32_t('L'));
        EXPECT_EQ(st.shown[59].ch, uint32_t('R'));
        EXPECT_EQ(st.shown[19].ch, uint32_t(' '));
    }
    // 50 rows in a terminal of 25: the rows around the cursor.
    {
        DosScreenState st;
        dosscreen_init(&st, caps(16));
        DosFrame f = text_frame(80, 50);
        put(&f, 40, 0, "C:\\>", 0x07);
        f.cursor_row = 40;
        f.cursor_col = 3;
        std::string out = draw(&st, f);
        EXPECT_EQ(st.shown[24 * 80 + 2].ch, uint32_t('\\'));
        EXPECT_EQ(out.substr(out.size() - 13), "\x1b[25;4H\x1b[?25h");
        f.cursor_row = 0;
        draw(&st, f);
        EXPECT_EQ(st.top, 0);
    }
    // 43 rows fit a terminal of 50; the rows below are blank.
    {
        DosScreenState st;
        dosscreen_init(&st, caps(16, 100, 50));
        DosFrame f = text_frame(80, 43, 0x1F);
        put(&f, 42, 79, "Z", 0x1F);
        draw(&st, f);
        EXPECT_EQ(st.shown[42 * 100 + 79].ch, uint32_t('Z'));
        EXPECT_EQ(st.shown[42 * 100 + 79].bg, 0x0000AAu);
        EXPECT_EQ(st.shown[45 * 100].bg, 0u);
        EXPECT_EQ(st.shown[10 * 100 + 90].bg, 0u);
    }
    // A resize repaints everything, at the new size.
    {
        DosScreenState st;
        dosscreen_init(&st, caps(16));
        DosFrame f = text_frame();
        draw(&st, f);
        dosscreen_resize(&st, 90, 30);
        std::string out = draw(&st, f);
        EXPECT_EQ(st.shown.size(), 90u * 30);
        EXPECT_GT(out.size(), 90u * 30);
    }
}

TEST(DosScreenDraw, NoticeOnTheBottomLineThenTheFrameAgain)
{
    DosScreenState st;
    dosscreen_init(&st, caps(16));
    DosFrame f = text_frame();
    put(&f, 24, 0, "bottom", 0x07);
    f.cursor_visible = 0;
    dosscreen_notice(&st, dosscreen_end_key_text());
    std::string out = draw(&st, f);
    EXPECT_NE(out.find("Ctrl-]"), std::string::npos);
    EXPECT_EQ(out.find("bottom"), std::string::npos);
    EXPECT_EQ(st.shown[24 * 80].bg, 0xAAAAAAu);
    dosscreen_notice(&st, "");
    out = draw(&st, f);
    EXPECT_EQ(out.rfind("\x1b[25;1H", 0), 0u);
    EXPECT_NE(out.find("bottom"), std::string::npos);
    EXPECT_EQ(st.shown[24 * 80 + 79].bg, 0u);
}

// A 320x200 picture of four bars fills a 4:3 area of the 80x25 terminal (66x50 half-block
// pixels) in the middle: each bar where it belongs, in its colour, and where two meet in a
// cell an upper half block in both colours.
TEST(DosScreenDraw, GraphicsAsHalfBlocks)
{
    DosFrame f;
    f.graphics = 1;
    f.width = 320;
    f.height = 200;
    f.pixels.assign(320 * 200, 0);
    f.palette[1] = 0x0000AA;
    f.palette[4] = 0xAA0000;
    f.palette[2] = 0x00AA00;
    f.palette[14] = 0xFFFF55;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            f.pixels[y * 320 + x] = y < 100 ? (x < 160 ? 1 : 4) : (x < 160 ? 2 : 14);
    DosScreenState st;
    dosscreen_init(&st, caps(DOSSCREEN_RGB));
    std::string out = draw(&st, f);
    auto cell = [&](int r, int c) { return st.shown[size_t(r) * 80 + c]; };
    EXPECT_EQ(cell(0, 7).bg, 0x0000AAu);
    EXPECT_EQ(cell(0, 7).ch, uint32_t(' '));
    EXPECT_EQ(cell(0, 72).bg, 0xAA0000u);
    EXPECT_EQ(cell(24, 7).bg, 0x00AA00u);
    EXPECT_EQ(cell(24, 72).bg, 0xFFFF55u);
    EXPECT_EQ(cell(0, 6).bg, 0u); // outside the picture
    EXPECT_EQ(cell(0, 73).bg, 0u);
    // Row 12 holds the picture's rows 96-103: blue above, green below.
    EXPECT_EQ(cell(12, 10).ch, 0x2580u);
    EXPECT_EQ(cell(12, 10).fg, 0x0000AAu);
    EXPECT_EQ(cell(12, 10).bg, 0x00AA00u);
    EXPECT_NE(out.find("\x1b[?25l"), std::string::npos); // no cursor over a picture
    // A bar that grows changes only its cells.
    for (int y = 100; y < 104; ++y)
        for (int x = 0; x < 160; ++x)
            f.pixels[y * 320 + x] = 1;
    out = draw(&st, f);
    EXPECT_EQ(cell(12, 10).ch, uint32_t(' '));
    EXPECT_LT(out.size(), 40u * 40);
    // In 256 colours the same picture, in the nearest colours of the cube.
    DosScreenState st256;
    dosscreen_init(&st256, caps(256));
    out = draw(&st256, f);
    EXPECT_NE(out.find("48;5;19m"), std::string::npos);
    EXPECT_NE(out.find("48;5;227m"), std::string::npos);
}

TEST(DosScreenCaps, ColoursAndCharactersFromTheEnvironment)
{
    struct Case {
        const char *term, *colorterm, *tmux, *kor_colors;
        int terminfo;
        int colours;
    };
    const Case cases[] = {
        {"xterm-256color", "truecolor", nullptr, nullptr, 256, DOSSCREEN_RGB},
        {"xterm", "24bit", nullptr, nullptr, 8, DOSSCREEN_RGB},
        {"xterm-direct", nullptr, nullptr, nullptr, 0, DOSSCREEN_RGB},
        {"xterm-kitty", nullptr, nullptr, nullptr, 0x1000000, DOSSCREEN_RGB},
        {"xterm-256color", nullptr, nullptr, nullptr, 256, 256},
        {"tmux-256color", "", nullptr, nullptr, 0, 256},
        {"alacritty", nullptr, nullptr, nullptr, 256, 256},
        {"screen", nullptr, "/tmp/tmux-0/default,123,0", nullptr, 8, 256},
        {"screen", nullptr, nullptr, nullptr, 8, 16},
        {"xterm", nullptr, nullptr, nullptr, 8, 16},
        {"rxvt-unicode", nullptr, nullptr, nullptr, 88, 16},
        {"linux", nullptr, nullptr, nullptr, 8, 8},
        {"vt100", nullptr, nullptr, nullptr, 0, 8},
        {nullptr, nullptr, nullptr, nullptr, 0, 8},
        // The terminal's own palette kept: its 16 colours, even where it has more.
        {"xterm-256color", "truecolor", nullptr, "terminal", 256, 16},
        {"xterm-256color", nullptr, nullptr, "terminal", 256, 16},
        {"xterm-256color", nullptr, nullptr, "vga", 256, 256},
    };
    for (const Case& c : cases) {
        DosTermEnv env;
        env.term = c.term;
        env.colorterm = c.colorterm;
        env.tmux = c.tmux;
        env.kor_colors = c.kor_colors;
        env.terminfo_colours = c.terminfo;
        EXPECT_EQ(dosscreen_caps(env, 100, 40).colours, c.colours) << (c.term ? c.term : "(none)");
    }
    DosTermEnv env;
    DosTermCaps unknown = dosscreen_caps(env, 0, 0);
    EXPECT_EQ(unknown.cols, 80);
    EXPECT_EQ(unknown.rows, 25);
    struct Locale {
        const char* locale;
        int utf8;
    };
    const Locale locales[] = {{"C.UTF-8", 1}, {"en_US.utf8", 1},       {"de_DE.UTF-8@euro", 1},
                              {"C", 0},       {"de_DE.ISO-8859-1", 0}, {"", 0},
                              {nullptr, 0}};
    for (const Locale& l : locales) {
        env.locale = l.locale;
        EXPECT_EQ(dosscreen_caps(env, 80, 25).utf8, l.utf8) << (l.locale ? l.locale : "(none)");
    }
    EXPECT_GE(dosscreen_terminfo_colours("xterm-256color"), 256);
    EXPECT_EQ(dosscreen_terminfo_colours("no-such-terminal"), 0);
}

// Without UTF-8: the terminal's line drawing for the box characters (double lines as single),
// ASCII for the rest, and the ASCII set back before plain text.
TEST(DosScreenDraw, WithoutUtf8LineDrawingAndAscii)
{
    DosTermCaps c = caps(16, 10, 1);
    c.utf8 = 0;
    DosScreenState st;
    dosscreen_init(&st, c);
    DosFrame f = text_frame(10, 1);
    put(&f, 0, 0,
        "\xC9\xCD\xBB\x82\x01\xB1\xDB"
        "A",
        0x07);
    f.cursor_visible = 0;
    EXPECT_EQ(draw(&st, f),
              "\x1b[1;1H\x1b[0;37;40m\x1b(0lqk\x1b(Beo\x1b(0a\x1b[47m\x1b(B \x1b[40mA  "
              "\x1b[?25l");
    // A graphics frame is one colour a cell: the two pixel rows' mean, as blanks.
    DosFrame g;
    g.graphics = 1;
    g.width = 4;
    g.height = 2;
    g.pixels = {1, 1, 1, 1, 2, 2, 2, 2};
    g.palette[1] = 0x0000FF;
    g.palette[2] = 0xFF0000;
    DosScreenState gs;
    DosTermCaps rgb = caps(DOSSCREEN_RGB, 4, 3);
    rgb.utf8 = 0;
    dosscreen_init(&gs, rgb);
    draw(&gs, g);
    for (const DosScreenCell& cell : gs.shown)
        EXPECT_EQ(cell.ch, uint32_t(' '));
    EXPECT_EQ(gs.shown[4].bg, 0x7F007Fu);
}

TEST(DosScreenText, LastScreenAsPlainLines)
{
    DosFrame f = text_frame();
    put(&f, 0, 0, "C:\\>HELLO   ", 0x07);
    put(&f, 1, 2, "\xC9\xCD\xBB", 0x1F);
    put(&f, 3, 0, "x\xFF\xFF", 0x07);
    f.chars[4 * 80 + 79] = 0x00;
    EXPECT_EQ(dosscreen_text(f), "C:\\>HELLO\n  \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\n\nx\n");
    EXPECT_EQ(dosscreen_text(text_frame()), "");
    put(&f, 24, 79, "!", 0x07);
    std::string text = dosscreen_text(f);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);
    EXPECT_EQ(text.substr(text.size() - 3), " !\n");
    DosFrame g;
    g.graphics = 1;
    EXPECT_EQ(dosscreen_text(g), "");
}

// On a terminal: raw while the DOS screen is up (no echo, no signal keys: Ctrl-C is the
// program's), and every setting back as it was after leaving, even when left twice.
TEST(DosScreenTerminal, RawWhileEnteredAndRestoredAfter)
{
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    struct termios before;
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_TRUE(before.c_lflag & ISIG);
    ASSERT_EQ(dosscreen_enter(slave), 0);
    struct termios during;
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    EXPECT_FALSE(during.c_lflag & (ISIG | ECHO | ICANON));
    EXPECT_FALSE(during.c_iflag & (IXON | ICRNL));
    dosscreen_leave(slave);
    dosscreen_leave(slave);
    struct termios after;
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0);
    // What was written may come in more than one read.
    std::string written;
    char buf[256];
    struct pollfd p = {master, POLLIN, 0};
    while (poll(&p, 1, 200) > 0) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        written.append(buf, size_t(n));
    }
    // Keypad application mode on, then off; the cursor shown again; the screen is not switched.
    EXPECT_LT(written.find("\x1b="), written.find("\x1b>"));
    EXPECT_NE(written.find("\x1b[?25h"), std::string::npos);
    EXPECT_EQ(written.find("\x1b[?1049"), std::string::npos);
    close(master);
    close(slave);
    int null_fd = open("/dev/null", O_RDWR);
    EXPECT_EQ(dosscreen_enter(null_fd), -1);
    close(null_fd);
}

} // namespace
