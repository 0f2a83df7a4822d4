// The pick list: a modal selection list in a rectangle of screen cells inside the current
// window. The cursor keys move the highlight, Enter or a click chooses, an exit key leaves.
#include "ui/picklist.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ui/kit/kit.h"
#include "ui/mouse.h"

namespace {

constexpr int MAX_EXIT_KEYS = 100;

struct Area {
    int top, left, bottom, right;   // screen cells
    int rows;                       // rows in use
    int win_top, win_left;          // the current window's top-left cell
    uint8_t normal, reverse;
};

void print_item(const Area& a, int row, const char* text, uint8_t attr)
{
    int width = a.right - a.left + 1;
    std::string shown(text, strnlen(text, (size_t)width));
    print_at_abs(row, a.left, attr, shown.c_str());
}

// Colours the whole row, then writes the item's text over it.
void paint_row(const Area& a, int row, const char* text, uint8_t attr)
{
    set_area_attr(row - a.win_top, a.left - a.win_left, row - a.win_top, a.right - a.win_left,
                  attr);
    print_item(a, row, text, attr);
}

int exit_index(const int* exit_keys, int key)
{
    for (int i = 0; exit_keys && exit_keys[i] && i < MAX_EXIT_KEYS; ++i)
        if (exit_keys[i] == key)
            return i;
    return -1;
}

}  // namespace

PickResult pick_list(const char* const* items, int top, int left, int bottom, int right,
                     const int* exit_keys, int16_t start, int16_t first)
{
    int count = 0;
    while (items[count])
        ++count;
    Area a{};
    a.top = top;
    a.left = left;
    a.bottom = bottom;
    a.right = right;
    a.rows = std::min(bottom - top + 1, count);
    int wb, wr;
    window_rect(current_window(), &a.win_top, &a.win_left, &wb, &wr);
    ColorSet colors = win_colors();
    a.normal = colors.normal;
    a.reverse = colors.reverse;
    bool bar = count > bottom - top + 1 && kit_get_option(OPT_SCROLL_BAR);

    add_zone_abs(top, left, top + a.rows - 1, right, KEY_CLICK, nullptr);

    hide_cursor();
    std::string blanks((size_t)(right - left + 1), ' ');
    for (int row = top; row <= bottom; ++row)
        print_at_abs(row, left, a.normal, blanks.c_str());

    int sel = start > 0 ? std::min<int>(start, count) : 1;
    int top_item = first > 0 ? std::clamp<int>(first, 1, count - a.rows + 1) : 1;
    for (int i = 0; i < a.rows; ++i)
        print_item(a, top + i, items[top_item - 1 + i], a.normal);

    int previous = 0;
    PickResult out{0, 0, 0};
    for (;;) {
        if (previous && previous != sel && previous >= top_item &&
            previous < top_item + a.rows)
            paint_row(a, top + previous - top_item, items[previous - 1], a.normal);
        while (sel < top_item) {
            scroll_area_down(top, left, top + a.rows - 1, right, a.normal);
            --top_item;
            print_item(a, top, items[top_item - 1], a.normal);
        }
        while (sel > top_item + a.rows - 1) {
            scroll_area_up(top, left, top + a.rows - 1, right, a.normal);
            ++top_item;
            print_item(a, top + a.rows - 1, items[top_item + a.rows - 2], a.normal);
        }
        if (bar)
            draw_scroll_bar(sel - 1, count);
        paint_row(a, top + sel - top_item, items[sel - 1], a.reverse);
        previous = sel;

        int key = get_key();
        int step = std::max(1, a.rows - 1);
        if (key == KEY_DOWN) {
            sel = std::min(sel + 1, count);
        } else if (key == KEY_UP) {
            sel = std::max(sel - 1, 1);
        } else if (key == KEY_PGDN) {
            sel = std::min(sel + step, count);
        } else if (key == KEY_PGUP) {
            sel = std::max(sel - step, 1);
        } else if (key == KEY_END) {
            sel = count;
        } else if (key == KEY_HOME) {
            sel = 1;
        } else if (key == KEY_CLICK) {
            paint_row(a, top + sel - top_item, items[sel - 1], a.normal);
            // The pointer's row counted from the list's first row; kept on the shown items
            // should the pointer have moved on since the click.
            int offset = pointer_row() + a.win_top - top;
            sel = top_item + std::clamp(offset, 0, a.rows - 1);
            paint_row(a, top + sel - top_item, items[sel - 1], a.reverse);
            out.result = (int16_t)sel;
            break;
        } else if (key == KEY_ENTER) {
            out.result = (int16_t)sel;
            break;
        } else if (int index = exit_index(exit_keys, key); index >= 0) {
            out.result = (int16_t)-index;
            break;
        } else {
            reject_key();
        }
    }
    remove_zone_abs(top, left, top + a.rows - 1, right);
    out.chosen = (int16_t)sel;
    out.shown_first = (int16_t)top_item;
    return out;
}
