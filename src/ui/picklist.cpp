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
    int top, left, bottom, right; // screen cells
    int rows;                     // rows in use
    int win_top, win_left;        // the current window's top-left cell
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

// The list's rectangle, its rows in use and the current window's colours.
Area make_area(int top, int left, int bottom, int right, int count)
{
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
    return a;
}

// Blanks the rectangle and writes the items shown from top_item.
void show_items(const Area& a, const char* const* items, int top_item)
{
    hide_cursor();
    std::string blanks((size_t)(a.right - a.left + 1), ' ');
    for (int row = a.top; row <= a.bottom; ++row)
        print_at_abs(row, a.left, a.normal, blanks.c_str());
    for (int i = 0; i < a.rows; ++i)
        print_item(a, a.top + i, items[top_item - 1 + i], a.normal);
}

// Scrolls the shown items, one row at a time, until the selection is among them.
void scroll_to_selection(const Area& a, const char* const* items, int sel, int* top_item)
{
    while (sel < *top_item) {
        scroll_area_down(a.top, a.left, a.top + a.rows - 1, a.right, a.normal);
        --*top_item;
        print_item(a, a.top, items[*top_item - 1], a.normal);
    }
    while (sel > *top_item + a.rows - 1) {
        scroll_area_up(a.top, a.left, a.top + a.rows - 1, a.right, a.normal);
        ++*top_item;
        print_item(a, a.top + a.rows - 1, items[*top_item + a.rows - 2], a.normal);
    }
}

// The selection after a cursor key, or 0 when the key moves nothing.
int moved_selection(int key, int sel, int count, int rows)
{
    int step = std::max(1, rows - 1);
    switch (key) {
    case KEY_DOWN: return std::min(sel + 1, count);
    case KEY_UP: return std::max(sel - 1, 1);
    case KEY_PGDN: return std::min(sel + step, count);
    case KEY_PGUP: return std::max(sel - step, 1);
    case KEY_END: return count;
    case KEY_HOME: return 1;
    default: return 0;
    }
}

// A click chooses the shown item on the pointer's row; kept on the shown items should the
// pointer have moved on since the click.
int clicked_item(const Area& a, const char* const* items, int sel, int top_item)
{
    paint_row(a, a.top + sel - top_item, items[sel - 1], a.normal);
    int offset = pointer_row() + a.win_top - a.top;
    sel = top_item + std::clamp(offset, 0, a.rows - 1);
    paint_row(a, a.top + sel - top_item, items[sel - 1], a.reverse);
    return sel;
}

} // namespace

PickResult pick_list(const char* const* items, int top, int left, int bottom, int right,
                     const int* exit_keys, int16_t start, int16_t first)
{
    int count = 0;
    while (items[count])
        ++count;
    Area a = make_area(top, left, bottom, right, count);
    bool bar = count > bottom - top + 1 && kit_get_option(OPT_SCROLL_BAR);

    add_zone_abs(top, left, top + a.rows - 1, right, KEY_CLICK, nullptr);

    int sel = start > 0 ? std::min<int>(start, count) : 1;
    int top_item = first > 0 ? std::clamp<int>(first, 1, count - a.rows + 1) : 1;
    show_items(a, items, top_item);

    int previous = 0;
    PickResult out{0, 0, 0};
    for (;;) {
        if (previous && previous != sel && previous >= top_item && previous < top_item + a.rows)
            paint_row(a, top + previous - top_item, items[previous - 1], a.normal);
        scroll_to_selection(a, items, sel, &top_item);
        if (bar)
            draw_scroll_bar(sel - 1, count);
        paint_row(a, top + sel - top_item, items[sel - 1], a.reverse);
        previous = sel;

        int key = get_key();
        if (int moved = moved_selection(key, sel, count, a.rows)) {
            sel = moved;
        } else if (key == KEY_CLICK) {
            sel = clicked_item(a, items, sel, top_item);
            out.result = (int16_t)sel;
            break;
        } else if (key == KEY_ENTER) {
            out.result = (int16_t)sel;
            break;
        } else if (int index = exit_index(exit_keys, key); index >= 0) {
            out.result = (int16_t)-index;
            break;
        } else if (key != KEY_NOOP) {
            reject_key();
        }
    }
    remove_zone_abs(top, left, top + a.rows - 1, right);
    out.chosen = (int16_t)sel;
    out.shown_first = (int16_t)top_item;
    return out;
}
