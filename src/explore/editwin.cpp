// EDITWIN: the file viewer panel. It shows a file as lines of plain text through a 16 KB
// window on the file and an index of line offsets, scrolls, searches and zooms; ZIP files
// show the listing of their contents, and entries that are no text show a short note.
#include "explore/editwin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "explore/filewin.h"
#include "explore/runprint.h"
#include "services/util.h"
#include "services/zipread.h"
#include "shell/shell.h"
#include "ui/kit/kit.h"
#include "ui/mouse.h"
#include "ui/prompt.h"

namespace {

const char* const TEXT_PARENT = "\r\nPress Enter to access the parent directory of this directory.";
const char* const TEXT_SUBDIR =
    "\r\nThis is a subdirectory.\r\n\rTo explore this subdirectory, press Enter.";
const char* const TEXT_BINARY =
    "This is a binary file.\r\n\r\nBinary files contain unprintable characters and are not "
    "normally\r\n meaningful to view.";
const char* const TEXT_OPEN_ERROR = " Error opening file!";
const char* const SEARCH_PROMPT = "Type the word or phrase you're looking for: ";
const char* const NOT_IN_FILE = "The string you entered is not in this file.";
const char* const CONTINUE_QUESTION = "String not found.  Continue from the begining of the file?";

constexpr int SEARCH_MAX = 50;

std::vector<uint8_t> viewer_buf;
std::vector<uint32_t> line_starts;
LineIndex line_index{};

uint32_t buf_start = 0;
int32_t buf_bytes = 0;
uint32_t text_end = 0;
int16_t top_line = 0;
int viewer_file = -1;
int16_t last_read_full = 0; // the last indexing read filled the whole block
int16_t fully_indexed = 0;
int16_t viewer_loaded = 0;
int16_t open_error = 0;
int16_t lines_capped = 0;
FileKind shown_kind{};
char shown_name[80] = "";
char shown_dir[80] = "";
char viewer_title[80] = "";
int16_t zoomed = 0;
int zoom_save = 0;
int16_t interior_zone = 0; // the -2 click zone of the focused panel is registered
char search_text[SEARCH_MAX + 1] = "";
char zoom_label[10] = "Zoom In  ";

void viewer_quit() { confirm_exit(); }

} // namespace

FKeySlot viewer_bar[8] = {
    {1, "Help", viewer_help, KEY_F1},         {1, "Log", viewer_to_log, KEY_F3},
    {1, "Print", print_current_file, KEY_F4}, {1, "Search", viewer_search, KEY_F5},
    {1, zoom_label, viewer_zoom, KEY_F6},     {0, nullptr, nullptr, 0},
    {1, "Quit", viewer_quit, KEY_F10},        {0, nullptr, nullptr, 0},
};

namespace {

void blank_unprintable(uint8_t* bytes, int32_t count)
{
    for (int32_t i = 0; i < count; i++)
        if (bytes[i] < 32 || bytes[i] > 126)
            bytes[i] = ' ';
}

// Selects the viewer window for the life of the guard.
struct ViewerSelected {
    ViewerSelected()
    {
        push_window();
        select_window(viewer_win);
    }
    ~ViewerSelected() { pop_window(); }
};

int viewer_height()
{
    int top, left, bottom, right;
    window_rect(viewer_win, &top, &left, &bottom, &right);
    return bottom - top + 1;
}

int text_rows() { return std::max(0, viewer_height() - 2); }

// The title goes on the top frame line, between the corners.
void write_title(uint8_t attr)
{
    int top, left, bottom, right;
    window_rect(viewer_win, &top, &left, &bottom, &right);
    char shown[80];
    int room = std::max(0, std::min<int>(right - left - 1, sizeof shown - 1));
    std::snprintf(shown, sizeof shown, "%.*s", room, viewer_title);
    print_at_abs(top, left + 1, attr, shown);
}

void close_file()
{
    if (viewer_file >= 0)
        dos_close(viewer_file);
    viewer_file = -1;
}

// Reads the window on the file from buf_start; a failed read counts as 0 bytes.
void read_window()
{
    uint32_t where = 0, got = 0;
    if (dos_seek(viewer_file, static_cast<int32_t>(buf_start), DOS_SEEK_SET, &where) != 0 ||
        dos_read(viewer_file, viewer_buf.data(), VIEWER_BLOCK, &got) != 0)
        got = 0;
    buf_bytes = static_cast<int32_t>(got);
}

// Makes the window hold the bytes from P to P + 160 (the whole text is in the buffer when the
// file is closed). Keeps the window centred about 8 KB around P.
void ensure_in_window(uint32_t p)
{
    if (viewer_file < 0)
        return;
    if (p < buf_start) {
        buf_start = p >= 8192 ? p - 8192 : 0;
        read_window();
        blank_unprintable(viewer_buf.data(), buf_bytes);
    }
    if (static_cast<int64_t>(p) + 160 > static_cast<int64_t>(buf_start) + VIEWER_BLOCK) {
        int64_t start = std::min<int64_t>(static_cast<int64_t>(p) - 8192,
                                          static_cast<int64_t>(text_end) - VIEWER_BLOCK) +
                        160;
        buf_start = start < 0 ? 0 : static_cast<uint32_t>(start);
        read_window();
        blank_unprintable(viewer_buf.data(), buf_bytes);
    }
}

// Indexes the rest of an open file, block by block, until its end or the line limit.
void index_rest()
{
    while (viewer_file >= 0 && !fully_indexed && last_read_full &&
           line_index.line_count < VIEWER_MAX_LINES) {
        int16_t first = 0;
        uint32_t next = next_block_start(&line_index, &first);
        // DOS file offsets stop at 2 GB; a block past them (a file of blank lines that big)
        // is not indexed.
        if (next <= buf_start || next > 0x7FFFFFFFu - VIEWER_BLOCK)
            break;
        buf_start = next;
        read_window();
        text_end = buf_start + buf_bytes;
        last_read_full = buf_bytes == VIEWER_BLOCK;
        build_line_index(viewer_buf.data(), buf_bytes, buf_start, first, &line_index);
    }
    fully_indexed = 1;
}

int16_t last_top()
{
    return static_cast<int16_t>(std::max(0, line_index.line_count - text_rows()));
}

// The line that holds the byte at offset (the last line whose start is not after it).
int16_t line_of(uint32_t offset)
{
    const uint32_t* begin = line_starts.data();
    const uint32_t* end = begin + line_index.line_count;
    const uint32_t* it = std::upper_bound(begin, end, offset);
    return static_cast<int16_t>(std::max<long>(0, (it - begin) - 1));
}

// Looks for search_text from offset on, through the window on the file; the match lies
// wholly inside the indexed lines. Returns the offset of the match or -1.
int64_t search_from(uint32_t from)
{
    uint32_t end = line_starts[line_index.line_count];
    uint32_t n = static_cast<uint32_t>(std::strlen(search_text));
    uint32_t pos = from;
    while (static_cast<uint64_t>(pos) + n <= end) {
        ensure_in_window(pos);
        if (pos < buf_start || pos >= buf_start + static_cast<uint32_t>(buf_bytes))
            return -1;
        uint32_t window_end = std::min(end, buf_start + static_cast<uint32_t>(buf_bytes));
        int32_t at = find_text(viewer_buf.data() + (pos - buf_start),
                               static_cast<int32_t>(window_end - pos), search_text);
        if (at >= 0)
            return static_cast<int64_t>(pos) + at;
        if (window_end >= end)
            return -1;
        // The next window overlaps this one by the text's length less one, so that a match
        // across the seam is found.
        pos = std::max(pos + 1, window_end - n + 1);
    }
    return -1;
}

// "Contents of file DIR\NAME" and its suffixes; a path too long for the frame line loses its
// beginning, so that the name and the suffixes stay in view.
void make_title()
{
    std::string path = dos_join_path(shown_dir, shown_name);
    std::string suffixes;
    if (open_error)
        suffixes += " (Error)";
    if (lines_capped && !shown_kind.is_binary)
        suffixes += " (10000 Lines Shown)";
    if (shown_kind.is_binary)
        suffixes += " (Binary)";
    if (shown_kind.is_program)
        suffixes += " (Executable)";
    const std::string prefix = "Contents of file ";
    const size_t limit = 78;
    if (prefix.size() + path.size() + suffixes.size() > limit) {
        size_t keep = limit - prefix.size() - suffixes.size() - 3;
        path = "..." + path.substr(path.size() - std::min(keep, path.size()));
    }
    std::snprintf(viewer_title, sizeof viewer_title, "%s%s%s", prefix.c_str(), path.c_str(),
                  suffixes.c_str());
}

void set_kind(const DirEntry* entry) { shown_kind = entry ? file_kind(entry->name) : FileKind{}; }

void fill_fixed(const char* text)
{
    buf_bytes = static_cast<int32_t>(std::strlen(text));
    std::memcpy(viewer_buf.data(), text, buf_bytes);
    buf_start = 0;
    text_end = buf_bytes;
}

void scroll_to(int16_t new_top)
{
    int16_t v = static_cast<int16_t>(text_rows());
    int16_t old = top_line;
    top_line = new_top;
    ViewerSelected selected;
    if (top_line == old + 1) {
        scroll_window_up();
        draw_text_line(static_cast<int16_t>(top_line + v - 1), v);
    } else if (top_line == old - 1) {
        scroll_window_down();
        draw_text_line(top_line, 1);
    } else {
        redraw_text();
    }
}

// Without the mouse layer no zone registers, and the viewer has none.
void add_panel_zone()
{
    ViewerSelected selected;
    add_zone(0, 0, window_height() - 1, window_width() - 1, viewer_win, on_panel_click);
}

void add_interior_zone()
{
    if (interior_zone)
        return;
    ViewerSelected selected;
    interior_zone =
        add_zone(1, 1, window_height() - 2, window_width() - 2, KEY_CLICK, nullptr) != 0;
}

void remove_interior_zone()
{
    if (!interior_zone)
        return;
    ViewerSelected selected;
    remove_zone(1, 1, window_height() - 2, window_width() - 2);
    interior_zone = 0;
}

void remove_all_zones()
{
    remove_window_zones(viewer_win);
    interior_zone = 0;
}

// Moves the current window, the viewer, to its zoomed or unzoomed cells.
void place_viewer(int16_t zoom)
{
    ScreenRect r = viewer_rect(zoom);
    move_window(r.top, r.left);
    resize_window(r.bottom - r.top + 1, r.right - r.left);
}

// After a zoom or an unzoom: the title, the text and the scroll bar in the new place, the
// zoom button's new label and the focus.
void show_in_place(const char* label)
{
    write_title(win_colors().normal);
    viewer_loaded = 1;
    redraw_text();
    viewer_scroll_bar();
    std::strcpy(zoom_label, label);
    viewer_gain_focus();
    fkey_update(viewer_bar);
}

void unzoom()
{
    if (!zoomed)
        return;
    zoomed = 0;
    select_window(viewer_win);
    clear_window();
    remove_all_zones();
    place_viewer(0);
    restore_window_area(zoom_save);
    zoom_save = 0;
    select_window(viewer_win);
    add_panel_zone();
    show_in_place("Zoom In ");
}

} // namespace

// ---- The panel ---------------------------------------------------------------------------------

void viewer_create()
{
    viewer_buf.assign(VIEWER_BLOCK, 0);
    line_starts.assign(VIEWER_MAX_LINES + 1, 0);
    line_index = LineIndex{line_starts.data(), 0, 0, 0, 0};
}

namespace {

// Forgets what was shown: its name, title, open file and line index, and the scroll place.
void forget_shown()
{
    open_error = 0;
    viewer_loaded = 0;
    clear_window();
    shown_name[0] = '\0';
    viewer_title[0] = '\0';
    close_file();
    fully_indexed = 0;
    last_read_full = 0;
    line_index.line_count = 0;
    line_index.run = 0;
    line_index.cut = 0;
    line_starts[0] = 0;
    top_line = 0;
}

// The entry's name and its directory with drive and trailing backslash, for the title.
void remember_shown(const char* dir, const DirEntry* entry)
{
    std::snprintf(shown_name, sizeof shown_name, "%s", entry->name);
    if (std::strchr(dir, ':'))
        std::snprintf(shown_dir, sizeof shown_dir, "%s", dir);
    else
        std::snprintf(shown_dir, sizeof shown_dir, "%c:%s", 'A' + dos_get_drive(), dir);
    size_t shown_length = std::strlen(shown_dir);
    if (shown_length && shown_dir[shown_length - 1] != '\\' && shown_length + 1 < sizeof shown_dir)
        std::strcat(shown_dir, "\\");
}

void load_zip_listing(const char* path)
{
    std::fill(viewer_buf.begin(), viewer_buf.end(), 0);
    zip_scan(path, reinterpret_cast<char*>(viewer_buf.data()));
    buf_bytes = static_cast<int32_t>(
                    strnlen(reinterpret_cast<const char*>(viewer_buf.data()), VIEWER_BLOCK - 1)) +
                1;
    buf_start = 0;
    text_end = buf_bytes;
}

// Reads the file's first block; a file that fills it stays open for the blocks after it.
void load_first_block(const char* path)
{
    int handle = -1;
    buf_start = 0;
    if (dos_open(path, DOS_READ, &handle) != 0) {
        open_error = 1;
        std::strcpy(reinterpret_cast<char*>(viewer_buf.data()), TEXT_OPEN_ERROR);
        buf_bytes = static_cast<int32_t>(std::strlen(TEXT_OPEN_ERROR)) + 1;
        text_end = buf_bytes;
        return;
    }
    uint32_t got = 0;
    if (dos_read(handle, viewer_buf.data(), VIEWER_BLOCK, &got) != 0)
        got = 0;
    buf_bytes = static_cast<int32_t>(got);
    text_end = got;
    if (got < static_cast<uint32_t>(VIEWER_BLOCK)) {
        dos_close(handle);
    } else {
        viewer_file = handle;
        last_read_full = 1;
    }
}

// The text of the entry: a ZIP file's listing, a note for a directory or a binary file, or
// the file's first block.
void load_shown(const char* path)
{
    if (shown_kind.is_zip)
        load_zip_listing(path);
    else if (shown_kind.is_parent)
        fill_fixed(TEXT_PARENT);
    else if (shown_kind.is_dir)
        fill_fixed(TEXT_SUBDIR);
    else if (shown_kind.is_binary)
        fill_fixed(TEXT_BINARY);
    else
        load_first_block(path);
}

// The error note is one line; anything else is indexed as text.
void index_loaded()
{
    if (open_error) {
        blank_unprintable(viewer_buf.data(), buf_bytes);
        line_starts[0] = 0;
        line_starts[1] = buf_bytes;
        line_index.line_count = 1;
    } else {
        build_line_index(viewer_buf.data(), buf_bytes, buf_start, 0, &line_index,
                         shown_kind.is_zip);
    }
    if (line_index.line_count >= VIEWER_MAX_LINES)
        lines_capped = 1;
}

} // namespace

void viewer_show(const char* dir, const DirEntry* entry)
{
    if (viewer_buf.empty())
        viewer_create();
    char path[192];
    std::snprintf(path, sizeof path, "%s", path_in_dir(dir, entry ? entry->name : "").c_str());
    if (!window_exists(viewer_win))
        return;
    set_kind(entry);
    push_window();
    select_window(viewer_win);
    forget_shown();

    if (!entry) {
        if (screen_mode == EXPLORE_SCREEN) {
            clear_window();
            draw_single_frame();
        }
        pop_window();
        if (focus_window == viewer_win)
            viewer_update_bar();
        return;
    }

    remember_shown(dir, entry);
    lines_capped = 0;
    load_shown(path);
    index_loaded();

    make_title();
    clear_window();
    draw_single_frame();
    write_title(win_colors().normal);
    viewer_loaded = 1;
    redraw_text();
    pop_window();
    if (focus_window == viewer_win)
        viewer_update_bar();
}

void viewer_clear()
{
    close_file();
    fully_indexed = 0;
    last_read_full = 0;
    viewer_loaded = 0;
    open_error = 0;
    interior_zone = 0;
    line_index.line_count = 0;
    top_line = 0;
    shown_name[0] = '\0';
    viewer_title[0] = '\0';
}

int viewer_accepts_focus()
{
    return viewer_loaded && !open_error && !shown_kind.is_binary && !shown_kind.is_dir;
}

void viewer_gain_focus()
{
    ViewerSelected selected;
    write_title(win_colors().bright);
    add_interior_zone();
    fkey_load(viewer_bar);
    viewer_update_bar();
    if (viewer_loaded) {
        int16_t before = line_index.line_count;
        if (viewer_file >= 0 && !fully_indexed)
            index_rest();
        // The first block's last line may have been cut; show it whole now.
        if (line_index.line_count != before)
            redraw_text();
        viewer_scroll_bar();
    }
}

void viewer_lose_focus()
{
    ViewerSelected selected;
    if (zoomed) {
        unzoom();
        // The restored screen shows the panel as it was when it had the focus.
        select_window(viewer_win);
        draw_single_frame();
    }
    remove_interior_zone();
    close_file();
    fully_indexed = 0;
    write_title(win_colors().normal);
    fkey_clear_all();
}

void viewer_update_bar()
{
    viewer_bar[0].enabled = screen_mode == EXPLORE_SCREEN;
    viewer_bar[2].enabled = !shown_kind.is_binary && !shown_kind.is_zip;
    viewer_bar[3].enabled = !shown_kind.is_binary;
    viewer_bar[4].enabled = !shown_kind.is_binary;
    if (focus_window == viewer_win)
        fkey_update(viewer_bar);
}

void viewer_key(int key)
{
    switch (key) {
    case KEY_TAB:
    case KEY_SHIFT_TAB:
    case KEY_LEFT:
    case KEY_RIGHT:
    case KEY_ESC:
        if (screen_mode == CONTENTS_SCREEN)
            show_screen(LOG_SCREEN);
        else
            set_focus(file_list_win);
        return;
    case KEY_UP:
    case KEY_DOWN:
    case KEY_PGUP:
    case KEY_PGDN:
    case KEY_HOME:
    case KEY_END:
    case KEY_CLICK: break;
    case KEY_NOOP: return; // a click's press on the key bar, or a wake-up: no action of its own
    default: reject_key(); return;
    }
    if (!viewer_loaded)
        return;
    int v = text_rows();
    int last = last_top();
    int top = top_line;
    switch (key) {
    case KEY_UP: top = std::max(0, top - 1); break;
    case KEY_DOWN: top = std::min(last, top + 1); break;
    case KEY_PGUP: top = std::max(0, top - v); break;
    case KEY_PGDN: top = std::min(last, top + v); break;
    case KEY_HOME: top = 0; break;
    case KEY_END: top = last; break;
    default: break;
    }
    scroll_to(static_cast<int16_t>(top));
    viewer_scroll_bar();
}

// The same box as the file list's help.
void viewer_help() { explore_help(); }

void viewer_to_log() { show_screen(LOG_SCREEN); }

void viewer_search()
{
    char before[SEARCH_MAX + 1];
    std::memcpy(before, search_text, sizeof before);
    if (prompt_text(-1, -1, SEARCH_PROMPT, search_text, SEARCH_MAX) == KEY_ESC)
        return;
    // Nothing to look for: an empty text would match everywhere.
    if (!search_text[0])
        return;
    int again = std::strcmp(search_text, before) == 0;
    int i = again ? top_line + 1 : top_line;
    for (;;) {
        int64_t found = i < line_index.line_count ? search_from(line_starts[i]) : -1;
        if (found >= 0) {
            top_line = line_of(static_cast<uint32_t>(found));
            redraw_text();
            viewer_scroll_bar();
            return;
        }
        if (i == 0) {
            show_message(NOT_IN_FILE);
            return;
        }
        if (ask_yes_no(CONTINUE_QUESTION, 1) != 1)
            return;
        i = 0;
    }
}

void viewer_zoom()
{
    if (zoomed) {
        unzoom();
        return;
    }
    zoomed = 1;
    zoom_save = save_window_area(0);
    select_window(viewer_win);
    remove_all_zones(); // the zones of the old rectangle
    place_viewer(1);
    draw_single_frame();
    add_panel_zone();
    ColorSet colors = win_colors();
    ColorSet bright_frame = colors;
    bright_frame.frame = colors.bright;
    set_colors(viewer_win, bright_frame);
    draw_double_frame();
    set_colors(viewer_win, colors);
    show_in_place("Zoom Out");
}

void redraw_text()
{
    ViewerSelected selected;
    int v = text_rows();
    for (int row = 1; row <= v; row++)
        draw_text_line(static_cast<int16_t>(top_line + row - 1), static_cast<int16_t>(row));
}

void draw_text_line(int16_t line, int16_t row)
{
    ViewerSelected selected;
    clear_line(row);
    if (line < 0 || line >= line_index.line_count)
        return;
    uint32_t start = line_starts[line];
    int64_t count = static_cast<int64_t>(line_starts[line + 1]) - start;
    count = std::clamp<int64_t>(count, 0, 80);
    ensure_in_window(start);
    // After the focus has gone the file is closed and the window may not hold the line.
    if (start < buf_start || start - buf_start >= static_cast<uint32_t>(buf_bytes))
        return;
    uint32_t at = start - buf_start;
    count = std::min<int64_t>(count, buf_bytes - static_cast<int64_t>(at));
    print_bytes(row, 1, win_colors().normal, reinterpret_cast<const char*>(viewer_buf.data()) + at,
                static_cast<int>(count));
}

void viewer_scroll_bar()
{
    int h = viewer_height();
    if (kit_get_option(OPT_SCROLL_BAR) && h - 2 < line_index.line_count) {
        ViewerSelected selected;
        draw_scroll_bar(top_line, line_index.line_count - h + 2);
    }
}

ViewerState viewer_state()
{
    return ViewerState{buf_start,     buf_bytes,
                       text_end,      line_index.line_count,
                       top_line,      viewer_loaded,
                       open_error,    lines_capped,
                       fully_indexed, static_cast<int16_t>(viewer_file >= 0),
                       zoomed,        viewer_title,
                       search_text,   line_starts.data()};
}
