// The delete dialog of the Log screen: it offers the removals possible for the current
// download (its log entry, its ZIP file, its program files) and carries out the chosen one.
#include "logscreen/delete.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "log/logentry.h"
#include "logscreen/dnlwin.h"
#include "services/diskscan.h"
#include "services/movetree.h"
#include "services/util.h"
#include "shell/shell.h"
#include "ui/kit/kit.h"

namespace {

enum { ACT_LOG_ENTRY, ACT_ZIP_FILE, ACT_PROGRAM_FILES, ACT_ALL, ACT_CANCEL };

// Where the entry's ZIP file is, or that it is gone.
std::string zip_line_of(const DownloadEntry* entry)
{
    if (!entry->zip_present)
        return "The Zip file was not found for this entry.";
    std::string dir = entry->zip_dir[0] == '*' ? std::string("PRODIGY")
                                               : field_text(entry->zip_dir, sizeof entry->zip_dir);
    return "ZIP FILE DIRECTORY--> " + dir + " ";
}

// Where the entry's program files are; a root directory is never removed.
std::string program_line_of(const DownloadEntry* entry, int root)
{
    if (entry->program_present && root)
        return "This package was expanded to a root directory and can not be removed by KOR";
    if (entry->program_present)
        return "PROGRAM FILES DIRECTORY--> " + entry_program_dir(entry);
    return "This package is not currently expanded.";
}

// The buttons for what can be removed (null-terminated, at most 6 with the terminator) and
// the action of each; returns how many.
int offered_buttons(int zip, int program, const char** buttons, int* actions)
{
    int n = 0;
    buttons[n] = "Log Entry";
    actions[n++] = ACT_LOG_ENTRY;
    if (zip) {
        buttons[n] = "ZIP File";
        actions[n++] = ACT_ZIP_FILE;
    }
    if (program) {
        buttons[n] = "Program Files";
        actions[n++] = ACT_PROGRAM_FILES;
    }
    if (zip && program) {
        buttons[n] = "All";
        actions[n++] = ACT_ALL;
    }
    buttons[n] = "Cancel";
    actions[n++] = ACT_CANCEL;
    buttons[n] = nullptr;
    return n;
}

void carry_out(int action, DownloadEntry* entry)
{
    switch (action) {
    case ACT_LOG_ENTRY: remove_log_entry(entry, 1); break;
    case ACT_ZIP_FILE: remove_zip_file(entry); break;
    case ACT_PROGRAM_FILES: remove_program_tree(entry); break;
    case ACT_ALL:
        remove_program_tree(entry);
        remove_zip_file(entry);
        break;
    default: break;
    }
}

} // namespace

void log_show_from_top()
{
    log_list.cur_index = 0;
    select_window(log_list_win);
    log_build_list(1);
    list_focus(&log_list);
}

void delete_dialog()
{
    DownloadEntry* entry = static_cast<DownloadEntry*>(log_list.cur_item);
    if (!entry)
        return;
    int root = entry->program_present && is_root_dir(entry_program_dir(entry).c_str());
    std::string zip_line = zip_line_of(entry);
    std::string program_line = program_line_of(entry, root);
    const char* lines[] = {
        "                       DELETE DIALOG BOX   ",
        " Log Entry        Removes access to the program from KOR.",
        "                  Program Files remain on your drive.",
        " ",
        " ZIP File         The ZIP File is deleted from your computer.",
        "                  Expanded Program Files are not affected.",
        " ",
        " Program File(s)  The expanded directory and files are deleted.",
        "                  The ZIP File and KOR Entry are not affected.",
        "",
        " All              All of the above.",
        " Cancel           To quit with no changes to the above.",
        "",
        zip_line.c_str(),
        "",
        program_line.c_str(),
        "Make your selection here:",
        nullptr,
    };

    const char* buttons[6];
    int actions[6];
    int n =
        offered_buttons(entry->zip_present != 0, entry->program_present && !root, buttons, actions);
    int answer = message_box(-1, -1, lines, buttons, 1);
    if (answer >= 1 && answer <= n)
        carry_out(actions[answer - 1], entry);
}

void remove_program_tree(DownloadEntry* entry)
{
    if (remove_program_files(entry->program_dir, entry))
        settle_entry(entry);
}

void remove_zip_file(DownloadEntry* entry)
{
    if (ask_yes_no("Remove the ZIP File?", 2) != 1)
        return;
    std::string path = zip_path_of(entry);
    if (dos_delete(path.c_str()) != 0) {
        show_message("ZIP file could not be deleted.");
        return;
    }
    entry->zip_present = 0;
    entry->zip_dir[0] = '\0';
    flash_message("The ZIP file has been deleted.");
    settle_entry(entry);
}

void settle_entry(DownloadEntry* entry)
{
    // A deleted ZIP or directory can give its case twin back its plain name: the twin's
    // entry follows.
    follow_renamed_files();
    if (!entry->zip_present && !entry->program_present) {
        remove_log_entry(entry, 0);
        return;
    }
    sort_entries();
    save_log();
    log_show_from_top();
}

void remove_log_entry(DownloadEntry* entry, int16_t ask)
{
    if (ask == 1 && ask_yes_no("Remove the Log Entry ?", 2) != 1)
        return;
    mark_and_drop_entry(entry);
    log_list.count = download_table.count;
    log_list.cur_index = 0;
    select_window(log_list_win);
    log_build_list(1);
    list_goto(&log_list, 0);
    flash_message("The Log entry has been removed.");
}
