// DNLWIN: the Log screen's list of downloads over the download table, its status line, its
// keys and its function-key bar, and the Help, Add to Log and DOS actions.
#include "logscreen/dnlwin.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "dos/dos.h"
#include "log/logentry.h"
#include "log/logfile.h"
#include "logscreen/contents.h"
#include "logscreen/delete.h"
#include "logscreen/expand.h"
#include "services/util.h"
#include "shell/shell.h"
#include "ui/kit/kit.h"
#include "ui/mouse.h"

// Keeps one list view over the download table and turns keys, clicks and function keys into moves
// or actions on it. log_build_list(1) hooks up the callbacks through which the list view walks and
// draws entries; log_activate adds the click zone and the key bar, and log_deactivate takes them
// off. The after-move callback refreshes the status line, which also switches Delete and Contents
// on or off in log_bar. List items are bare pointers into download_table.entries and the count is
// a copy, so the list must be rebuilt once the table is sorted or changes size.
ListView log_list;
int16_t (*log_add_dialog)(char* file_spec, char* chosen_path) = nullptr;

namespace {

void log_quit() { confirm_exit(); }

const char* const HELP_LINES[] = {
    "This screen lists all the files you have downloaded into the PRODIGY",
    "directory. When you get new files, the Korvent Download Manager (KOR)",
    "will add them to the top of the list.",
    "",
    "Files are compressed to save time during downloading. They must be",
    "restored to their original sizes before they can be used. KOR can expand",
    "the programs, show you the documentation and execute the applications.",
    "",
    "To expand a compressed file, use the arrow keys to highlight it in the list",
    "and press Enter. If you are using a mouse, double-click on the name. KOR",
    "will ask you where to expand the compressed file. After it has been ex-",
    "panded, KOR will ask if you want to delete the compressed file.",
    "",
    "Select an expanded entry in the list and press Enter or double-click its",
    "name with the mouse to view its contents.",
    "To view the contents of a ZIP archive, select it and press F3.",
    "",
    "                      (Press Enter or Esc to leave help)",
    nullptr,
};

DownloadEntry* as_entry(void* item) { return static_cast<DownloadEntry*>(item); }

// Pointer subtraction counts whole entries, so e must point into download_table.entries: the third
// entry gives 2.
int16_t index_of(const DownloadEntry* e) { return (int16_t)(e - download_table.entries); }

// Null ends the walk downwards: with 3 entries, index 2 is not below count - 1 and has no
// successor. A null item gives null too.
void* log_next_item(void* item)
{
    DownloadEntry* e = as_entry(item);
    if (!e || index_of(e) >= download_table.count - 1)
        return nullptr;
    return e + 1;
}

void* log_prev_item(void* item)
{
    DownloadEntry* e = as_entry(item);
    if (!e || index_of(e) <= 0)
        return nullptr;
    return e - 1;
}

// The index is not checked here; the caller keeps it between 0 and count - 1.
void* log_item_at(int16_t index) { return download_table.entries + index; }

// The status line goes first because it selects the header window and then the list window again,
// which leaves the list current for its bar. On an empty list nothing is refreshed.
void log_after_move()
{
    if (!log_list.cur_item)
        return;
    log_status_update();
    list_show_bar(&log_list);
}

// The status line is the header window's last row, which a framed window would keep for its
// frame: the header shows no frame, so the line is placed in screen cells from column 1 and cut
// where the frame's right column would be.
void print_status(uint8_t attr, const char* text)
{
    if (!window_exists(info_win))
        return;
    int top, left, bottom, right;
    window_rect(info_win, &top, &left, &bottom, &right);
    std::string line(text);
    // With the window's edges at columns 0 and 79 this gives 78 characters, filling columns 1 to
    // 78.
    size_t width = (size_t)(right - left - 1);
    if (line.size() > width)
        line.resize(width);
    print_at_abs(top + 3, left + 1, attr, line.c_str());
}

// Adding and removing the click zone both take their rectangle from here, so the two match as long
// as the window keeps its size.
void interior_zone(int* bottom, int* right)
{
    *bottom = window_height() - 2;
    *right = window_width() - 2;
}

// The search starts at the top each time, so repeating a letter returns to the same first match.
// Only the key is converted, so a name matches only if its first letter is stored in upper case.
void log_jump_letter(int key)
{
    key = dos_upper(key);
    for (int16_t i = 0; i < download_table.count; ++i) {
        if ((unsigned char)download_table.entries[i].base_name[0] == key) {
            list_goto(&log_list, i);
            return;
        }
    }
    beep();
}

void log_click()
{
    int dbl = is_double_click();
    int r = pointer_row();
    // The distance in rows from the cursor is also the distance in entries: with index 7 on row 3,
    // a click on row 5 goes to index 9.
    list_goto(&log_list, (int16_t)(log_list.cur_index + r - log_list.cur_row));
    if (log_list.cur_item && dbl)
        open_entry();
}

} // namespace

// log_status_update switches Delete and Contents by position, as slots 1 and 2, so reordering the
// bar means changing those indexes too.
FKeySlot log_bar[8] = {
    {1, "Help", log_help, KEY_F1},
    {1, "Delete", delete_dialog, KEY_F2},
    {1, "Contents", show_contents, KEY_F3},
    {1, "Add to Log", log_add, KEY_F5},
    {0, "", nullptr, 0},
    {1, "DOS", log_dos, KEY_F9},
    {1, "Quit", log_quit, KEY_F10},
    {0, nullptr, nullptr, 0},
};

void log_draw_line(int16_t row, void* item, int16_t highlight)
{
    ColorSet colors = win_colors();
    uint8_t attr = highlight ? colors.reverse : colors.normal;
    const DownloadEntry* e = as_entry(item);
    if (!e) {
        print_at(row, 1, attr, std::string(255, ' ').c_str());
        return;
    }
    const char* state_text = e->state == 1   ? "Compressed  "
                             : e->state == 2 ? "Expanded -> "
                                             : "????????????";
    std::string dir = e->state == 2 ? entry_program_dir(e) : std::string();
    // Whole kilobytes, a part counting as one; widened so a size near 2 GiB cannot wrap negative.
    long kbytes = (long)(((int64_t)e->zip_size + 1023) / 1024);
    char text[320];
    // The date is six characters without separators, and each precision of 2 stops the read after
    // its pair: "123191" shows as 12/31/91. The 40 blanks at the end cover what a longer line left
    // on the row.
    snprintf(text, sizeof text, " %-8s %.2s/%.2s/%.2s  %4ldK  %s  %s %40s", entry_name(e).c_str(),
             e->file_date, e->file_date + 2, e->file_date + 4, kbytes, state_text, dir.c_str(), "");
    print_at(row, 1, attr, text);
}

// Does nothing unless the list has the focus. Otherwise it leaves the list window selected,
// whichever window was current before.
void log_status_update()
{
    if (focus_window != log_list_win)
        return;
    select_window(info_win);
    uint8_t attr = win_colors().normal;
    const DownloadEntry* e = as_entry(log_list.cur_item);
    if (e) {
        char text[200];
        if (e->zip_present) {
            log_bar[2].enabled = 1;
            // A leading '*' in zip_dir stands for the PRODIGY directory and is put into words
            // instead of being printed.
            if (e->zip_dir[0] == '*')
                snprintf(text, sizeof text, "ZIP File Location--> PRODIGY directory. %40s", "");
            else
                snprintf(text, sizeof text, "ZIP File Location--> %s %40s",
                         field_text(e->zip_dir, sizeof e->zip_dir).c_str(), "");
        } else {
            // Contents needs the ZIP file, but Delete stays available below for an entry without
            // one.
            log_bar[2].enabled = 0;
            snprintf(text, sizeof text,
                     "The ZIP file is not present for this download.          %40s", "");
        }
        print_status(attr, text);
        log_bar[1].enabled = 1;
    } else {
        log_bar[1].enabled = 0;
        log_bar[2].enabled = 0;
        print_status(attr, std::string(47, ' ').c_str());
    }
    select_window(log_list_win);
    fkey_update(log_bar);
}

// With rebuild 0 the rows are refilled around the present cursor; otherwise the callbacks, count
// and cursor are set afresh from the table.
void log_build_list(int16_t rebuild)
{
    int previous = current_window();
    select_window(log_list_win);
    if (rebuild) {
        log_list.next_item = log_next_item;
        log_list.prev_item = log_prev_item;
        log_list.item_at = log_item_at;
        log_list.draw_line = log_draw_line;
        log_list.after_move = log_after_move;
        log_list.count = download_table.count;
        log_list.cur_index = 0;
        log_list.cur_row = 1;
        // An empty table must give a null item, since the status line, the click handler and
        // log_after_move test cur_item rather than the count.
        log_list.cur_item = download_table.count ? download_table.entries : nullptr;
    }
    // The fill starts at the entry on row 1: index 7 on row 3 gives 5, and a fresh list gives 0.
    if (log_list.count != 0)
        list_fill(&log_list, (int16_t)(log_list.cur_index - log_list.cur_row + 1));
    select_window(previous);
    log_status_update();
}

void log_activate()
{
    list_focus(&log_list);
    int bottom, right;
    interior_zone(&bottom, &right);
    add_zone(1, 1, bottom, right, KEY_CLICK, nullptr);
    fkey_load(log_bar);
    // Needed beside log_after_move, which returns at once on an empty list and would leave Delete
    // and Contents as they last stood.
    log_status_update();
    log_after_move();
}

void log_deactivate()
{
    list_unfocus(&log_list);
    int bottom, right;
    interior_zone(&bottom, &right);
    remove_zones_in(1, 1, bottom, right);
    fkey_clear_all();
}

void log_key(int key)
{
    switch (key) {
    case KEY_ENTER: open_entry(); return;
    case KEY_HOME:
    case KEY_END:
    case KEY_UP:
    case KEY_DOWN:
    case KEY_PGUP:
    case KEY_PGDN:
    case KEY_ALT_UP:
    case KEY_ALT_DOWN: list_key(&log_list, key); return;
    case KEY_CLICK: log_click(); return;
    case KEY_NOOP: return; // a click's press on the key bar, or a wake-up: no action of its own
    default:
        if (key >= 32 && key <= 126)
            log_jump_letter(key);
        else
            reject_key();
        return;
    }
}

void log_help() { show_help(19, HELP_LINES); }

void log_add()
{
    if (!log_add_dialog)
        return;
    char file_spec[101] = "C:\\*.ZIP";
    char path[128] = "";
    if (!log_add_dialog(file_spec, path) || !path[0])
        return;

    DosFindRecord rec{};
    if (!find_file(1, path, DOS_ATTR_READONLY | DOS_ATTR_ARCHIVE, &rec)) {
        // The dialog offers existing files only; the file went away meanwhile.
        show_message("The ZIP file was not found.");
        return;
    }
    // The directory keeps its trailing backslash: C:\DOWNLOAD\GAME.ZIP gives C:\DOWNLOAD\.
    size_t len = strlen(path);
    // The found name's length tells where the directory ends: 20 characters less 8 for GAME.ZIP
    // keep the first 12. A path no longer than the name gives an empty directory.
    size_t name_len = strnlen(rec.name, sizeof rec.name);
    std::string dir(path, len > name_len ? len - name_len : 0);

    add_entry(rec, dir.c_str());
    // Sorting comes before saving so that the log is written in its new order, and before the
    // rebuild because it can move entries under the list's pointers.
    sort_entries();
    save_log();
    log_list.cur_index = 0;
    select_window(log_list_win);
    log_build_list(1);
    list_goto(&log_list, 0);
}

void log_dos() { run_dos_shell(); }
