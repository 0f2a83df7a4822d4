// FILEWIN: the Explore screen's file list. It loads the package's directory (documentation
// first), draws its lines, follows the highlight with the viewer, enters subdirectories and
// leads back up, and owns the panel's focus, keys, help and function-key bar.
#include "explore/filewin.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "dos/dos.h"
#include "explore/editwin.h"
#include "explore/runprint.h"
#include "services/util.h"
#include "shell/shell.h"
#include "ui/kit/kit.h"
#include "ui/mouse.h"
#include "ui/quikmsg.h"

// Keeps the listed directory as one linked list, explore_files, with explore_list as the cursor
// into it. explore_load builds the list, puts the cursor on its head and calls explore_after_move,
// which classes the current entry into explore_kind and passes it to the viewer; Enter and the
// Print key then go by that class. Moving up or down a level edits the path and the level in
// explore_entry and loads again. The cursor holds a pointer into the list, so freeing the list and
// resetting the cursor belong together, and explore_kind must be refreshed after each change of
// cursor.
DownloadEntry explore_entry;
DirEntry* explore_files = nullptr;
// After a successful load this holds drive, path and closing backslash, such as C:\PKG\, so
// find_demobild can append a file name directly. The code that starts programs reads the drive
// letter from its first two characters.
char explore_path[80] = "";

FileKind explore_kind{};
int16_t load_failed = 0;
int16_t demo_pending = 0;

const char* const explore_help_lines[] = {
    "This screen allows you to explore the files in the package you have chosen.",
    "The lower panel displays the contents of the file highlighted in the upper",
    "panel. Note that some files may contain data which only the computer can",
    "read. The most useful files for you are the documentation files and the",
    "executables which are used to run the program. KOR automatically sorts these",
    "files to the top of the upper panel list.",
    "",
    "Documentation files usually have an extension of DOC, TXT or INF. To read",
    "the documentation, highlight the file and press Enter or double-click on",
    "its name with the mouse. To move through the file, use the arrow, PageUp and",
    "PageDown keys. You can also scroll by clicking the mouse on the scroll bar.",
    "To run a program, highlight the EXE, COM or BAT file and press Enter or",
    "double-click with the mouse. If the program documentation describes run-time",
    "options, you can specify them using the Set Options button which will",
    "appear in the Confirmation dialog.",
    "",
    "You can return to the Log screen by pressing Escape (Esc) or F3 (Back).",
    "",
    "                                           (Enter or Escape to leave help.)    ",
    nullptr,
};

namespace {

// Handed to scan_dir as its limit. The parent entry is added after the scan, so a full list can
// hold 351 entries, and the warning text below spells out the same 350 and has to change with it.
constexpr int16_t MAX_FILES = 350;
constexpr size_t PROGRAM_DIR_MAX = sizeof(DownloadEntry::program_dir) - 1;

const char* const TOO_MANY_LINES[] = {
    "More than 350 files were found in this directory.",
    "Only 350 files will be shown.",
    nullptr,
};

const char* const DEMO_NOTICE[] = {
    " This directory contains a Korvent demo file. To create the floppy disks ",
    " needed to install the demo, highlight DEMOBILD.BAT and press Enter.",
    "",
    " Please refer to the documentation files (.INF) for additional instructions.",
    nullptr,
};

const char* const DIRECTORY_EMPTY = "Directory is empty.";

void explore_quit() { confirm_exit(); }

DirEntry* as_entry(void* item) { return static_cast<DirEntry*>(item); }

void* next_entry(void* item) { return item ? as_entry(item)->next : nullptr; }

void* prev_entry(void* item) { return item ? as_entry(item)->prev : nullptr; }

// Walks from the head, so the cost grows with the index. An index past the end runs off the list
// and gives null; a negative one needs its own test, because the loop would not run and the head
// would be returned.
void* entry_at(int16_t index)
{
    DirEntry* e = explore_files;
    for (int16_t i = 0; e && i < index; i++)
        e = e->next;
    return index < 0 ? nullptr : e;
}

// The click zone registered over the interior while the panel has the focus.
struct Rect {
    int top, left, bottom, right;
};
// The rectangle is kept as registered, so that explore_lose_focus removes the zone with exactly
// the coordinates it was added with.
Rect click_zone{};
int16_t zone_registered = 0;

void install_callbacks()
{
    explore_list.next_item = next_entry;
    explore_list.prev_item = prev_entry;
    explore_list.item_at = entry_at;
    explore_list.draw_line = explore_draw_line;
    explore_list.after_move = explore_after_move;
}

// The list is gone: nothing may point into it any more.
void forget_list()
{
    // The cursor's cur_item points into the memory freed here, so it is cleared in the same step.
    // Row 1 is the resting row even for an empty list, as in the initial ListView.
    free_dir_list(explore_files);
    explore_files = nullptr;
    explore_list.count = 0;
    explore_list.cur_index = 0;
    explore_list.cur_row = 1;
    explore_list.cur_item = nullptr;
}

// The test for a positive handle keeps a list window that does not exist yet from matching a
// focus_window that is also zero.
bool has_focus() { return file_list_win > 0 && focus_window == file_list_win; }

void explore_update_print()
{
    // Slot 2 is Print in explore_bar, so the order of that table matters. A BAT file is a program
    // but not binary and stays printable. The flag is stored even without the focus, and
    // explore_gain_focus shows it later; drawing it now would overwrite another panel's keys.
    explore_bar[2].enabled = explore_kind.is_binary || explore_kind.is_zip ? 0 : 1;
    if (has_focus())
        fkey_update(explore_bar);
}

int16_t find_demobild()
{
    char pattern[DOS_MAX_PATH + 16];
    std::snprintf(pattern, sizeof pattern, "%sDEMOBILD.BAT", explore_path);
    DosFindRecord rec{};
    // The pattern relies on the closing backslash of explore_path, so explore_load calls this
    // after add_backslash. The search record is closed whether or not a file was found.
    int found = find_file(1, pattern, DOS_ATTR_READONLY | DOS_ATTR_ARCHIVE, &rec);
    dos_find_close(&rec);
    return found ? 1 : 0;
}

// Searches from the entry after the cursor to the end, then from the top, so pressing the same
// letter again steps through the matching names and wraps round. The second pass covers the
// current entry too, so a sole match stays put without a beep. The key arrives in upper case and
// is compared as it is; typing [ finds the bracketed directories.
void explore_jump(int c)
{
    DirEntry* cur = as_entry(explore_list.cur_item);
    int16_t index = (int16_t)(explore_list.cur_index + 1);
    for (DirEntry* e = cur ? cur->next : nullptr; e; e = e->next, index++) {
        if ((unsigned char)e->name[0] == c) {
            list_goto(&explore_list, index);
            return;
        }
    }
    index = 0;
    for (DirEntry* e = explore_files; e; e = e->next, index++) {
        if ((unsigned char)e->name[0] == c) {
            list_goto(&explore_list, index);
            return;
        }
    }
    beep();
}

void explore_click()
{
    int dbl = is_double_click();
    int r = pointer_row();
    // The distance between the clicked row and the cursor's row is added to the cursor's index:
    // with entry 12 on row 3, a click on row 5 goes to entry 14.
    list_goto(&explore_list, (int16_t)(explore_list.cur_index + r - explore_list.cur_row));
    // The double click is queued as Enter and not carried out here, so the cursor has moved to the
    // clicked entry before explore_open acts on it.
    if (dbl)
        push_key(KEY_ENTER);
}

// After a navigation step the whole screen is built again around the new directory.
void enter_loaded_directory()
{
    explore_load(&explore_entry, 1);
    if (load_failed)
        show_message(DIRECTORY_EMPTY);
    show_screen(EXPLORE_SCREEN);
}

void explore_open()
{
    if (explore_kind.is_program || explore_kind.is_zip) {
        // A result of 1 means the directory may have changed, so it is read again. Losing and
        // regaining the focus then redraws the title, the lines and the key bar from the new list.
        if (run_or_unzip() == 1) {
            explore_load(&explore_entry, 1);
            explore_lose_focus();
            explore_gain_focus();
        }
        return;
    }
    DirEntry* cur = as_entry(explore_list.cur_item);
    if (!cur)
        return;
    if (explore_kind.is_parent) {
        char* dir = explore_entry.program_dir;
        size_t n = strnlen(dir, sizeof explore_entry.program_dir);
        // Cuts the last component off the path: for C:\PKG\SUB, n falls from 10 to 7, where the
        // backslash is found, and C:\PKG remains. The level in state goes down with it, which
        // decides whether the next load offers a way up.
        while (n > 1 && dir[n - 1] != '\\')
            n--;
        if (n > 1)
            dir[n - 1] = '\0';
        explore_entry.state--;
        enter_loaded_directory();
        return;
    }
    if (!explore_kind.is_dir) {
        set_focus(viewer_win);
        return;
    }
    // The name is copied before the load frees the list that holds it, and substr drops the
    // brackets: [DOCS] becomes DOCS. The path is built in a string first, so one that is too long
    // is refused with explore_entry still unchanged.
    std::string name(cur->name);
    std::string dir = path_in_dir(
        std::string(explore_entry.program_dir, strnlen(explore_entry.program_dir, PROGRAM_DIR_MAX)),
        name.substr(1, name.size() >= 2 ? name.size() - 2 : 0));
    // The log record's field holds 68 characters; a deeper path cannot be kept.
    if (dir.size() > PROGRAM_DIR_MAX) {
        show_message("The path of this subdirectory is too long to explore.");
        return;
    }
    std::snprintf(explore_entry.program_dir, sizeof explore_entry.program_dir, "%s", dir.c_str());
    explore_entry.state++;
    enter_loaded_directory();
}

} // namespace

// Callbacks installed from the start, so that the screen can be shown before any load.
ListView explore_list = {
    0, 0, 1, nullptr, next_entry, prev_entry, entry_at, explore_draw_line, explore_after_move};

// explore_update_print switches the Print slot by its position, index 2, so slots cannot be
// reordered without changing it there.
FKeySlot explore_bar[8] = {
    {1, "Help", explore_help, KEY_F1},
    {1, "Log", explore_to_log, KEY_F3},
    {0, "Print", print_current_file, KEY_F4},
    {0, nullptr, nullptr, 0},
    {0, nullptr, nullptr, 0},
    {1, "Use DOS", explore_use_dos, KEY_F9},
    {1, "Quit", explore_quit, KEY_F10},
    {0, nullptr, nullptr, 0},
};

void split_entry_name(const char* name, char* base, char* ext)
{
    // The extension runs from the last dot, so that "[.Previous.]" keeps "[." in its base.
    const char* dot = std::strrchr(name, '.');
    size_t base_len = dot ? (size_t)(dot - name) : std::strlen(name);
    // Eight characters and the terminator fill the caller's 9 bytes. [.Previous.] is split at its
    // second dot into a base of ten characters, cut to [.Previo, and the extension .] after it.
    if (base_len > 8)
        base_len = 8;
    std::memcpy(base, name, base_len);
    base[base_len] = '\0';
    ext[0] = '\0';
    if (dot)
        std::snprintf(ext, 5, "%s", dot);
}

FileKind file_kind(const char* name)
{
    FileKind kind{};
    kind.is_dir = name[0] == '[';
    kind.is_parent = std::strncmp(name, "[.", 2) == 0;
    // A subdirectory is never run, unzipped or called binary, whatever its extension says.
    if (kind.is_dir)
        return kind;
    char base[9], ext[5];
    split_entry_name(name, base, ext);
    auto is = [&](const char* e) { return strcasecmp(ext, e) == 0; };
    // The classes overlap: EXE and COM are both program and binary, BAT is only a program, and ARC
    // is only binary.
    kind.is_program = is(".EXE") || is(".COM") || is(".BAT");
    kind.is_zip = is(".ZIP");
    kind.is_binary = is(".EXE") || is(".COM") || is(".ARC");
    return kind;
}

DirEntry* explore_current() { return as_entry(explore_list.cur_item); }

// With discard set to 1 the old list is freed and the directory read again; otherwise a list
// already present is kept, along with its cursor, and only the entry is copied. Callers that
// reload pass explore_entry itself, which is why the copy is skipped for that address.
void explore_load(const DownloadEntry* entry, int16_t discard)
{
    // Failure is assumed from the start, so the early return for a directory that cannot be
    // entered leaves the flag set.
    load_failed = 1;
    install_callbacks();
    if (discard == 1 && explore_files)
        forget_list();
    // The Explore screen works on its own copy of the entry.
    if (entry != &explore_entry)
        explore_entry = *entry;

    if (!explore_files) {
        char dir[sizeof explore_entry.program_dir + 1];
        // The copy is bounded by the field's size, so it does not depend on a terminator in the
        // record. If nothing is left once the closing backslash is stripped, the root directory is
        // meant.
        std::snprintf(dir, sizeof dir, "%.*s", (int)PROGRAM_DIR_MAX, explore_entry.program_dir);
        strip_backslash(dir);
        if (!dir[0])
            std::strcpy(dir, "\\");
        if (dos_chdir(dir) != DOS_OK) {
            show_message(
                on_floppy(dir)
                    ? "The directory was not found. Make sure the correct disk is in the drive."
                    : "This directory was not found.");
            return;
        }
        int handle = show_quick_message(-1, -1, " Loading Directory. ");
        int16_t count = 0, truncated = 0;
        explore_files = scan_dir(dir, "*.*", &count, MAX_FILES, &truncated);
        close_quick_message(handle);
        if (truncated)
            show_lines(TOO_MANY_LINES);
        // From level 3 up there is a directory above to return to. Entering a subdirectory from
        // level 2 makes it 3 and adds the parent entry; leaving it makes it 2 again and the entry
        // is gone. The entry must be counted, since scan_dir's count lacks it.
        if (explore_entry.state >= 3) {
            add_parent_entry(&explore_files);
            count++;
        }
        // A path without a drive gets the current one: drive number 2 gives C. The size is one
        // less than the buffer's, which leaves room for the backslash added next.
        if (std::strchr(dir, ':'))
            std::snprintf(explore_path, sizeof explore_path - 1, "%s", dir);
        else
            std::snprintf(explore_path, sizeof explore_path - 1, "%c:%s", 'A' + dos_get_drive(),
                          dir);
        add_backslash(explore_path);
        demo_pending = find_demobild();

        explore_list.count = count;
        explore_list.cur_index = 0;
        explore_list.cur_row = 1;
        explore_list.cur_item = explore_files;
        // The cursor was set by hand and not through the list's own movement, so the callback is
        // called here to class the first entry and show it in the viewer. It also runs for an
        // empty list, with a null entry.
        explore_after_move();
    }
    load_failed = explore_files ? 0 : 1;
    if (has_focus()) {
        explore_update_print();
        push_window();
        select_window(file_list_win);
        list_focus(&explore_list);
        pop_window();
    }
}

void explore_after_move()
{
    const DirEntry* cur = explore_current();
    explore_kind = cur ? file_kind(cur->name) : FileKind{};
    explore_update_print();
    viewer_show(explore_path, cur);
    if (has_focus()) {
        push_window();
        select_window(file_list_win);
        list_show_bar(&explore_list);
        pop_window();
    }
}

void explore_draw_line(int16_t row, void* item, int16_t highlight)
{
    const DirEntry* e = as_entry(item);
    if (!e)
        return;
    ColorSet colors = win_colors();
    uint8_t attr = highlight ? colors.reverse : colors.normal;
    clear_line(row);
    if (e->attrib == DOS_ATTR_DIRECTORY) {
        print_at(row, 2, attr, e->name);
        return;
    }
    // Widened, so that a size near 2 GiB cannot wrap negative.
    long kbytes = (long)(((int64_t)e->file_size + 1023) / 1024);
    char text[80];
    DosDateTime when = dos_unpack_date(e->file_date, e->file_time);
    std::snprintf(text, sizeof text, "%-12s %4ldK %02d-%02d-%02d %02d:%02d:%02d  ", e->name, kbytes,
                  when.month, when.day, when.year % 100, when.hour, when.minute, when.second);
    print_at(row, 2, attr, text);
}

int explore_accepts_focus() { return 1; }

void explore_title(int16_t focused)
{
    push_window();
    select_window(file_list_win);
    ColorSet colors = get_colors(file_list_win);
    if (focused) {
        ColorSet framed = colors;
        // The bright frame colour is set only while the frame is drawn, then the window's own
        // colours come back. The path is printed last because the frame covers the same top row,
        // and it is cut to the width between the corners.
        framed.frame = colors.bright;
        set_colors(file_list_win, framed);
        draw_double_frame();
        set_colors(file_list_win, colors);
    } else {
        draw_single_frame();
    }
    int top, left, bottom, right;
    window_rect(file_list_win, &top, &left, &bottom, &right);
    char shown[80];
    std::snprintf(shown, sizeof shown, "%.*s", right - left - 1, explore_path);
    print_at_abs(top, left + 1, focused ? colors.bright : colors.normal, shown);
    pop_window();
}

void explore_gain_focus()
{
    select_window(file_list_win);
    if (screen_mode == EXPLORE_SCREEN) {
        clear_window();
        // The first entry to draw is worked back from the cursor: entry 12 on row 3 puts entry 10
        // on row 1, so the list returns scrolled as it was left.
        list_fill(&explore_list, (int16_t)(explore_list.cur_index - explore_list.cur_row + 1));
        viewer_show(explore_path, explore_current());
        // Selected again so that the drawing below goes to the list, whichever window viewer_show
        // left selected.
        select_window(file_list_win);
    }
    explore_title(1);
    list_focus(&explore_list);
    if (!zone_registered) {
        click_zone = Rect{1, 1, window_height() - 2, window_width() - 2};
        zone_registered = add_zone(click_zone.top, click_zone.left, click_zone.bottom,
                                   click_zone.right, KEY_CLICK, nullptr)
                              ? 1
                              : 0;
    }
    fkey_load(explore_bar);
    explore_update_print();
    // The notice appears once for each load that found DEMOBILD.BAT, and waits for the panel to
    // gain the focus.
    if (demo_pending == 1) {
        show_lines(DEMO_NOTICE);
        demo_pending = 0;
    }
}

void explore_lose_focus()
{
    explore_title(0);
    if (zone_registered) {
        // The zone is removed with the list's window selected, as it was when the zone was added,
        // and the caller's window is restored afterwards.
        push_window();
        select_window(file_list_win);
        remove_zone(click_zone.top, click_zone.left, click_zone.bottom, click_zone.right);
        pop_window();
    }
    zone_registered = 0;
    fkey_clear_all();
}

void explore_key(int key)
{
    select_window(file_list_win);
    switch (key) {
    case KEY_TAB:
    case KEY_SHIFT_TAB:
    case KEY_LEFT:
    case KEY_RIGHT: set_focus(viewer_win); return;
    case KEY_UP:
    case KEY_DOWN:
    case KEY_PGUP:
    case KEY_PGDN:
    case KEY_HOME:
    case KEY_END:
    case KEY_CTRL_UP:
    case KEY_CTRL_DOWN: list_key(&explore_list, key); return;
    case KEY_CLICK: explore_click(); return;
    case KEY_ENTER: explore_open(); return;
    case KEY_ESC: show_screen(LOG_SCREEN); return;
    case KEY_NOOP: return;
    default:
        if (key >= 32 && key <= 126)
            explore_jump(dos_upper(key));
        else
            reject_key();
        return;
    }
}

void explore_help() { show_help(20, explore_help_lines); }

void explore_to_log() { show_screen(LOG_SCREEN); }

void explore_use_dos()
{
    run_dos_shell();
    // Commands typed in the shell may have added or deleted files or changed the current
    // directory, so the list is rebuilt and the directory entered again.
    explore_load(&explore_entry, 1);
    explore_lose_focus();
    explore_gain_focus();
}
