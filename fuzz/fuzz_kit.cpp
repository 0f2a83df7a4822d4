// The kit's model under random operations with random coordinates (clipping must hold every
// write on the screen; a pop-up must give back exactly what lay under it), random keys into
// the boxes and the line editor, and random bytes through the key-sequence decoder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/kit/kit.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size, pos;
    int byte() { return pos < size ? data[pos++] : 0; }
    int coord() { return byte() % 100 - 10; } // some off the screen on each side
    bool more() const { return pos < size; }
};

void feed_keys(Reader& in)
{
    static const int keys[] = {KEY_ENTER, KEY_ESC, KEY_LEFT,      KEY_RIGHT, KEY_HOME,
                               KEY_END,   KEY_UP,  KEY_DOWN,      KEY_PGUP,  KEY_PGDN,
                               KEY_INS,   KEY_DEL, KEY_BACKSPACE, KEY_TAB,   KEY_SHIFT_TAB,
                               'a',       'Y',     'n',           ' ',       200};
    int n = in.byte() % 12;
    for (int i = 0; i < n; ++i)
        headless_push_key(keys[in.byte() % (sizeof keys / sizeof keys[0])]);
    headless_push_key(KEY_ESC);
}

void end_wait() { headless_push_key(KEY_ESC); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kit_init_headless();
    headless_set_starved_hook(end_wait);
    Reader in{data, size, 0};
    std::vector<int> handles;
    std::string text = "Some text \xDB\xB0";
    while (in.more()) {
        int op = in.byte() % 16;
        switch (op) {
        case 0: {
            int t = in.coord(), l = in.coord(), b = in.coord(), r = in.coord();
            int h = create_window(t, l, b, r);
            if (h) {
                set_window_options(h, in.byte() & 1 ? WIN_FRAMED : WIN_PLAIN);
                handles.push_back(h);
            }
            break;
        }
        case 1:
            if (!handles.empty())
                select_window(handles[in.byte() % handles.size()]);
            break;
        case 2:
            print_at(in.coord(), in.coord(), static_cast<uint8_t>(in.byte()), text.c_str());
            break;
        case 3: print_at_abs(in.coord(), in.coord(), 0x07, text.c_str()); break;
        case 4: draw_box(in.coord(), in.coord(), in.coord(), in.coord(), 1 + in.byte() % 5); break;
        case 5: in.byte() & 1 ? draw_single_frame() : draw_double_frame(); break;
        case 6: in.byte() & 1 ? scroll_window_up() : scroll_window_down(); break;
        case 7: draw_scroll_bar(in.coord(), in.coord()); break;
        case 8: {
            std::string before = headless_screen();
            kit_set_option(OPT_SHADOW, in.byte() & 1);
            int t = in.coord(), l = in.coord(), b = in.coord(), r = in.coord();
            int p = open_popup(t, l, b, r, "Title", SCHEME_POPUP);
            if (p) {
                print_at(1, 1, 0x70, text.c_str());
                clear_window();
                close_popup_handle(p);
                if (headless_screen() != before)
                    std::abort();
            }
            break;
        }
        case 9: {
            const char* lines[] = {"A line", "", "Another, longer line", nullptr};
            const char* buttons[] = {"Yes", "No", "Cancel", nullptr};
            feed_keys(in);
            int r = message_box(in.coord(), in.coord(), lines, buttons, in.byte() % 5);
            if (r < 0 || r > 3)
                std::abort();
            break;
        }
        case 10: {
            const char* lines[] = {"1", "2", "3", "4", "5", "6", "7", nullptr};
            feed_keys(in);
            int r = text_box(in.coord(), in.coord(), in.byte() % 9, lines);
            if (r != KEY_ENTER && r != KEY_ESC)
                std::abort();
            break;
        }
        case 11: {
            char field[40] = "initial text";
            int width = 1 + in.byte() % 38;
            field[width] = 0;
            feed_keys(in);
            edit_field(in.coord(), in.coord(), 0x70, width, nullptr, field, 32, 255);
            if (std::string(field).size() > static_cast<size_t>(width))
                std::abort();
            break;
        }
        case 12: {
            char seq[8];
            int n = 1 + in.byte() % 8;
            seq[0] = 27;
            for (int i = 1; i < n; ++i)
                seq[i] = static_cast<char>(in.byte());
            int key = 0;
            kit_split_key(seq, n, in.byte() & 1, nullptr, nullptr, 0, &key);
            kit_decode_sequence(seq, n);
            break;
        }
        case 13: set_area_attr(in.coord(), in.coord(), in.coord(), in.coord(), 0x4F); break;
        case 14: fill_chars(in.coord(), in.coord(), 0xB0, in.coord(), 0x07); break;
        case 15:
            if (!handles.empty()) {
                size_t i = in.byte() % handles.size();
                delete_window(handles[i]);
                handles.erase(handles.begin() + static_cast<long>(i));
            }
            break;
        }
        int row, col;
        headless_cursor(&row, &col);
        if (row < 0 || row >= SCREEN_ROWS || col < 0 || col >= SCREEN_COLS)
            std::abort();
    }
    return 0;
}

// Longer inputs that visit every operation a few times.
extern "C" void kor_fuzz_seeds(std::vector<std::vector<uint8_t>>* seeds)
{
    uint32_t state = 12345;
    for (int s = 0; s < 4; ++s) {
        std::vector<uint8_t> seed;
        for (int i = 0; i < 400; ++i) {
            state = state * 1103515245u + 12345u;
            seed.push_back(static_cast<uint8_t>(state >> 16));
        }
        seeds->push_back(seed);
    }
}
