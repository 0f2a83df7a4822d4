// Message boxes and text boxes: modal pop-ups in the pop-up scheme that read their keys through
// get_key, so that the idle hook and the per-key handlers keep running while they are open.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "ui/kit/kit_internal.h"

namespace {

constexpr int BOX_MARGIN = 2; // blank columns between a message box's frame and its text
constexpr int BUTTON_GAP = 3; // blank columns between two buttons

std::vector<std::string> collect(const char* const* list, size_t max_length)
{
    std::vector<std::string> out;
    for (; list && *list; ++list) {
        std::string s(*list);
        if (s.size() > max_length)
            s.resize(max_length);
        out.push_back(s);
    }
    return out;
}

size_t widest(const std::vector<std::string>& lines)
{
    size_t w = 0;
    for (const auto& s : lines)
        w = std::max(w, s.size());
    return w;
}

void draw_buttons(int row, int col, const std::vector<std::string>& buttons, int selected)
{
    ColorSet colors = win_colors();
    for (size_t i = 0; i < buttons.size(); ++i) {
        std::string text = " " + buttons[i] + " ";
        if (static_cast<int>(i) + 1 == selected) {
            print_at(row, col, colors.reverse, text.c_str());
        } else {
            print_at(row, col, colors.normal, text.c_str());
            if (!buttons[i].empty())
                print_bytes(row, col + 1, colors.bright, buttons[i].data(), 1);
        }
        col += static_cast<int>(text.size()) + BUTTON_GAP;
    }
}

int button_for_letter(const std::vector<std::string>& buttons, int key)
{
    if (key <= 0 || key >= 128 || !std::isalnum(key))
        return 0;
    for (size_t i = 0; i < buttons.size(); ++i)
        if (!buttons[i].empty() &&
            dos_upper(static_cast<unsigned char>(buttons[i][0])) == dos_upper(key))
            return static_cast<int>(i) + 1;
    return 0;
}

} // namespace

int message_box(int row, int col, const char* const* lines, const char* const* buttons,
                int default_button)
{
    // A line as wide as the screen's interior still fits: the blank margin beside the lines
    // narrows for it.
    const int max_text = SCREEN_COLS - 2;
    std::vector<std::string> text = collect(lines, max_text);
    std::vector<std::string> labels = collect(buttons, max_text - 2);
    if (labels.empty())
        labels.push_back("OK");
    if (text.size() > SCREEN_ROWS - 5)
        text.resize(SCREEN_ROWS - 5);
    int buttons_width = 0;
    for (const auto& b : labels)
        buttons_width += static_cast<int>(b.size()) + 2 + BUTTON_GAP;
    buttons_width -= BUTTON_GAP;
    // Drop buttons that cannot fit on the row rather than draw them over the frame.
    while (labels.size() > 1 && buttons_width > max_text) {
        buttons_width -= static_cast<int>(labels.back().size()) + 2 + BUTTON_GAP;
        labels.pop_back();
    }
    int inner = std::max(static_cast<int>(widest(text)), buttons_width);
    int margin = std::clamp((max_text - inner) / 2, 0, BOX_MARGIN);
    int w = inner + 2 * margin + 2;
    int h = static_cast<int>(text.size()) + 5;
    int top = place_row(row, h), left = place_col(col, w);
    int handle = open_popup(top, left, top + h - 1, left + w - 1, nullptr, SCHEME_POPUP);
    if (handle == 0)
        return 0;
    ColorSet colors = win_colors();
    for (size_t i = 0; i < text.size(); ++i)
        print_at(2 + static_cast<int>(i), 1 + margin, colors.normal, text[i].c_str());
    int button_row = h - 2;
    int button_col = (w - buttons_width) / 2;
    int count = static_cast<int>(labels.size());
    KitMouseHooks* hooks = kit_mouse_hooks();
    if (hooks->add_zone) {
        int c = button_col;
        for (int i = 0; i < count; ++i) {
            int width = static_cast<int>(labels[i].size()) + 2;
            hooks->add_zone(button_row, c, button_row, c + width - 1, KEY_BOX_BUTTON - i, nullptr);
            c += width + BUTTON_GAP;
        }
    }
    hide_cursor();
    int selected = std::clamp(default_button, 1, count);
    int result = -1;
    while (result < 0) {
        draw_buttons(button_row, button_col, labels, selected);
        int key = get_key();
        switch (key) {
        case KEY_ENTER: result = selected; break;
        case KEY_ESC: result = 0; break;
        case KEY_LEFT:
        case KEY_SHIFT_TAB:
        case KEY_UP: selected = selected > 1 ? selected - 1 : count; break;
        case KEY_RIGHT:
        case KEY_TAB:
        case KEY_DOWN: selected = selected < count ? selected + 1 : 1; break;
        case KEY_NOOP: break;
        default:
            if (key <= KEY_BOX_BUTTON && key > KEY_BOX_BUTTON - count)
                result = KEY_BOX_BUTTON - key + 1;
            else if (int b = button_for_letter(labels, key))
                result = b;
            else
                reject_key();
            break;
        }
    }
    if (result > 0)
        draw_buttons(button_row, button_col, labels, result);
    close_popup_handle(handle);
    return result;
}

int message_box_text(int row, int col, const char* text, const char* const* buttons,
                     int default_button)
{
    const char* lines[] = {text ? text : "", nullptr};
    return message_box(row, col, lines, buttons, default_button);
}

int text_box_titled(int row, int col, int rows, const char* const* lines, const char* title)
{
    static const char HINT[] = " Enter or Esc to close ";
    int margin = std::clamp(kit_options[OPT_MARGIN], 0, 20);
    std::vector<std::string> text = collect(lines, SCREEN_COLS - 2 - 2 * margin);
    int n = static_cast<int>(text.size());
    int shown = rows > 0 ? std::min(rows, n) : n;
    shown = std::clamp(shown, 1, SCREEN_ROWS - 2);
    int inner = static_cast<int>(widest(text));
    int w = inner + 2 * margin + 2;
    if (title && *title)
        w = std::max(w, static_cast<int>(std::strlen(title)) + 6);
    int hint = kit_options[OPT_TEXTBOX_HINT];
    if (hint)
        w = std::max(w, static_cast<int>(sizeof HINT - 1) + 4);
    w = std::min(w, SCREEN_COLS);
    int h = shown + 2;
    int top = place_row(row, h), left = place_col(col, w);
    int handle = open_popup(top, left, top + h - 1, left + w - 1, title, SCHEME_POPUP);
    if (handle == 0)
        return KEY_ESC;
    ColorSet colors = win_colors();
    if (hint)
        print_at_abs(top + h - 1, left + (w - static_cast<int>(sizeof HINT - 1)) / 2, colors.frame,
                     HINT);
    hide_cursor();
    int centre = kit_options[OPT_CENTRE_LINES];
    int first = 0, last_first = std::max(0, n - shown);
    int result = 0;
    while (result == 0) {
        clear_window();
        for (int i = 0; i < shown && first + i < n; ++i) {
            const std::string& s = text[first + i];
            int c =
                1 + margin + (centre ? (w - 2 - 2 * margin - static_cast<int>(s.size())) / 2 : 0);
            print_at(1 + i, c, colors.normal, s.c_str());
        }
        if (last_first > 0 && kit_options[OPT_SCROLL_BAR])
            draw_scroll_bar(first, last_first + 1);
        int key = get_key();
        switch (key) {
        case KEY_ENTER:
        case KEY_ESC: result = key; break;
        case KEY_UP: first = std::max(0, first - 1); break;
        case KEY_DOWN: first = std::min(last_first, first + 1); break;
        case KEY_PGUP: first = std::max(0, first - std::max(1, shown - 1)); break;
        case KEY_PGDN: first = std::min(last_first, first + std::max(1, shown - 1)); break;
        case KEY_HOME: first = 0; break;
        case KEY_END: first = last_first; break;
        case KEY_NOOP: break;
        default: reject_key(); break;
        }
    }
    close_popup_handle(handle);
    return result;
}

int text_box(int row, int col, int rows, const char* const* lines)
{
    return text_box_titled(row, col, rows, lines, nullptr);
}
