// The expansion workflow of the Log screen: Enter on a download expands a compressed package
// into a new directory with PKUNZIP, records it in the log and offers to explore it; Enter on
// an expanded package explores it at once.
#include "logscreen/expand.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "explore/filewin.h"
#include "log/logentry.h"
#include "logscreen/dnlwin.h"
#include "services/diskscan.h"
#include "services/launch.h"
#include "services/movetree.h"
#include "services/unzipmsg.h"
#include "services/util.h"
#include "services/zipread.h"
#include "shell/shell.h"
#include "ui/kit/kit.h"
#include "ui/prompt.h"
#include "ui/quikmsg.h"

namespace {

// The Explore screen's working copy gets the entry, and its directory is loaded afresh.
int16_t explore_package(const DownloadEntry* entry)
{
    explore_entry = *entry;
    explore_load(&explore_entry, 1);
    return load_failed ? 0 : 1;
}

} // namespace

int16_t (*open_explore_hook)(const DownloadEntry* entry) = explore_package;
const char* (*zip_move_dialog)(int row, int col, int height, char* path,
                               const char* title) = nullptr;

namespace {

constexpr int TARGET_LENGTH = 70; // characters the user may type for the directory

std::string format(const char* fmt, const char* a, const char* b = "")
{
    char text[256];
    std::snprintf(text, sizeof text, fmt, a, b);
    return text;
}

int box(const char* const* lines, const char* const* buttons, int default_button)
{
    return message_box(-1, -1, lines, buttons, default_button);
}

// Runs one silent PKUNZIP (or Copy) line under a quick message that stays while it runs.
int16_t run_under_message(const std::string& message, const std::string& line, int16_t* code)
{
    int handle = show_quick_message(-1, -1, "%s", message.c_str());
    *code = 0;
    int16_t result = run_program(line.c_str(), 0, code);
    close_quick_message(handle);
    return result;
}

int drive_of(const char* path)
{
    return path[0] && path[1] == ':' ? dos_upper((unsigned char)path[0]) - 'A' : dos_get_drive();
}

// A name typed without drive and root is made absolute once, so that the directory created
// and the one PKUNZIP expands into are the same. target ends with a backslash here.
void make_absolute(char* target)
{
    if (target[0] && target[1] == ':' && target[2] == '\\')
        return;
    const char* full = parse_file_spec(target, nullptr, nullptr, nullptr, nullptr);
    if (full[0])
        std::snprintf(target, TARGET_LENGTH + 2, "%s", full);
}

// Set when PKUNZIP warned (exit code 1) in this expansion, in its test, its expansion or that
// of enclosed ZIP files: the expansion ends with one box that says so, and the ZIP is kept.
int16_t unzip_warned = 0;

} // namespace

uint32_t clusters_needed(uint32_t files, uint32_t bytes, uint32_t cluster_bytes)
{
    if (cluster_bytes == 0)
        return 0;
    // The byte total can pass 4 GB; wrapping it would let a huge package through the check.
    uint64_t total =
        (uint64_t)files * cluster_bytes + bytes + (500000u + cluster_bytes - 1) / cluster_bytes;
    uint64_t clusters = total / cluster_bytes;
    return clusters > UINT32_MAX ? UINT32_MAX : (uint32_t)clusters;
}

int ask_new_directory(char* target, const DownloadEntry* entry)
{
    std::string name = entry_name(entry);
    for (;;) {
        std::snprintf(target, TARGET_LENGTH + 2, "%c:\\%s", 'A' + dos_get_drive(), name.c_str());
        std::string l1 = format("%s must be expanded before you can use it.", name.c_str());
        std::string l4 = format("Do you want to name the new directory %s?", target);
        const char* lines[] = {l1.c_str(), "A new directory will be created in the process.", "",
                               l4.c_str(), nullptr};
        const char* buttons[] = {"Yes: Expand Now", "No: Change Dir", "Cancel", nullptr};
        int answer = box(lines, buttons, 1);
        if (answer != 1)
            return answer;
        if (!dos_is_directory(target))
            return 1;
        int again = ask_yes_no("That directory already exists. Expand there anyway?", 2);
        if (again == 0)
            return 0;
        if (again == 1)
            return 1;
    }
}

int choose_directory(char* target, const DownloadEntry* entry, int ask)
{
    std::string name = entry_name(entry);
    for (;;) {
        if (ask == 1) {
            std::snprintf(target, TARGET_LENGTH + 2, "%c:\\%s", 'A' + dos_get_drive(),
                          name.c_str());
            std::string question =
                format("Please name the new directory for %s, then press Enter.", name.c_str());
            int key = prompt_text(-1, -1, question.c_str(), target, TARGET_LENGTH);
            if (!target[0])
                return 27;
            char* out = target;
            int blanks = 0;
            for (const char* in = target; *in; ++in) {
                if (*in == ' ')
                    blanks = 1;
                else
                    *out++ = *in;
            }
            *out = '\0';
            if (blanks) {
                show_message("The path name entered is invalid.");
                continue;
            }
            add_backslash(target);
            int n = (int)std::strlen(target);
            int i = 0;
            for (int p = n - 2; p >= 1; --p) {
                if (target[p] == '\\' || target[p] == ':') {
                    i = p;
                    break;
                }
            }
            if (n - i > 10) {
                show_message("The path name entered is invalid");
                continue;
            }
            if (key == 27)
                return 27;
            dos_upper_text(target);
            make_absolute(target);
            if (is_root_dir(target)) {
                show_message("KOR can not expand to a root directory.");
                continue;
            }
        }
        strip_backslash(target);

        if (!dos_is_directory(target)) {
            if (dos_mkdir(target) == 0)
                return 13;
            const char* lines[] = {"The specified directory could not be created.",
                                   "Check to make sure you entered a valid directory.", "  ",
                                   nullptr};
            show_lines(lines);
            // The suggested name failed: the user names one instead of trying it again.
            ask = 1;
            continue;
        }
        std::string pattern = std::string(target) + "\\*.*";
        if (!file_exists(pattern.c_str()))
            return 13;

        std::string l1 = format("Warning: The directory %s already exists.", target);
        std::string l2 =
            format("Expanding %s in this directory may overwrite existing files.", name.c_str());
        const char* lines[] = {l1.c_str(), l2.c_str(), "",
                               "Do you want to change the directory before expanding?", nullptr};
        const char* buttons[] = {"Yes: Change Directory", "No: Expand Anyway", "Cancel", nullptr};
        int answer = box(lines, buttons, 1);
        if (answer == 0 || answer == 3)
            return 27;
        if (answer == 2)
            return 13;
        ask = 1;
    }
}

void after_expand(const DownloadEntry* entry, uint32_t needed, int16_t* failed)
{
    std::string name = entry_name(entry);
    int16_t code = 0;
    if (file_exists("DEMOBILD.BAT")) {
        std::string line =
            "Copy " + path_in_dir(zip_directory(entry), name + ".zip") + " *.* >NUL:";
        run_under_message(" The download just expanded is a demo. Saving ZIP file.", line, &code);
        return;
    }
    if (!file_exists("*.ZIP"))
        return;
    DosDiskFree space{};
    // A drive whose free space cannot be read is not checked here; PKUNZIP checks it itself.
    if (cluster_bytes != 0 && dos_free_space(0, &space) == 0 && space.free_clusters <= needed) {
        show_message("There is not enough disk space to expand this package.");
        *failed = 1;
        return;
    }
    std::string line = std::string(pkunzip_path) + " -d -O *.ZIP >NUL:";
    int16_t result = run_under_message(" Expanding enclosed ZIP files ", line, &code);
    if (result == 0 && code == 1)
        unzip_warned = 1;
    else if (result != 0 || code != 0)
        report_unzip_error(name.c_str(), result, code, failed);
}

void offer_zip_disposal(const char* target, DownloadEntry* entry)
{
    std::string name = entry_name(entry);
    std::string l1 = format("%s has been expanded into %s.", name.c_str(), target);
    std::string l3 = format("The compressed file, %s.ZIP, is no longer needed.", name.c_str());
    const char* lines[] = {l1.c_str(), "", l3.c_str(), "Do you wish to move or delete it?",
                           nullptr};
    const char* buttons[] = {"Keep", "Move", "Delete", nullptr};
    int answer = box(lines, buttons, 1);

    std::string source = zip_path_of(entry);
    if (answer == 3) {
        // Said as the delete dialog says it: a ZIP on a read-only drive stays.
        if (dos_delete(source.c_str()) != 0) {
            show_message("ZIP file could not be deleted.");
            return;
        }
        entry->zip_present = 0;
        entry->zip_dir[0] = '\0';
        follow_renamed_files();
        save_log();
        return;
    }
    if (answer != 2)
        return;
    char spec[101] = "C:\\*.*";
    const char* chosen = zip_move_dialog(-1, -1, 10, spec, "");
    if (!chosen)
        return;
    char drive[3] = "", dir[66] = "";
    split_path(chosen, drive, dir, nullptr, nullptr);
    std::string dest_dir = std::string(drive) + dir;
    while (!dest_dir.empty() && dest_dir.back() == '\\')
        dest_dir.pop_back();
    std::string destination = path_in_dir(dest_dir, name + ".ZIP");
    int moved = move_file(source.c_str(), destination.c_str());
    entry->zip_present = 1;
    if (moved == 0)
        std::snprintf(entry->zip_dir, sizeof entry->zip_dir, "%s", dest_dir.c_str());
    follow_renamed_files();
    save_log();
}

namespace {

// The directory to expand into, agreed with the user and made, in upper case. False when
// the user cancelled. Without PKUNZIP nothing can be expanded: that is said before
// a directory is made for it.
bool agree_on_target(const DownloadEntry* entry, char* target)
{
    if (!pkunzip_path[0]) {
        show_message("PKUNZIP.EXE not found in PRODIGY directory.");
        return false;
    }
    int answer = ask_new_directory(target, entry);
    if (answer == 0 || answer == 3)
        return false;
    int ask = answer == 2 ? 1 : 0;
    if (choose_directory(target, entry, ask) == 27)
        return false;
    dos_upper_text(target);
    return true;
}

// The drive and directory current before the expansion, made current again after it.
struct StartPlace {
    int drive;
    char cwd[66];
};

// PKUNZIP runs in the ZIP file's directory.
StartPlace enter_zip_directory(const DownloadEntry* entry)
{
    StartPlace place{dos_get_drive(), ""};
    dos_getcwd(0, place.cwd);
    std::string zip_dir = zip_directory(entry);
    dos_set_drive(drive_of(zip_dir.c_str()));
    dos_chdir(zip_dir.back() == ':' ? (zip_dir + "\\").c_str() : zip_dir.c_str());
    return place;
}

// Keys typed while PKUNZIP ran are dropped, and the start place is current again.
void leave_zip_directory(const StartPlace& place)
{
    flush_keys();
    dos_set_drive(place.drive);
    dos_chdir(("\\" + std::string(place.cwd)).c_str());
}

// PKUNZIP's test of the archive.
void test_archive(const std::string& name, int16_t* failed)
{
    int16_t code = 0;
    std::string preparing = " Preparing to expand " + name + " ";
    int16_t result =
        run_under_message(preparing, std::string(pkunzip_path) + " -T " + name + " >NUL:", &code);
    if (result == 0 && (code == 2 || code == 3)) {
        show_message("The compressed file appears to be damaged. It could not be expanded.");
        *failed = 1;
    } else if (result == 0 && code == 1) {
        unzip_warned = 1; // told once, after the expansion
    } else if (result != 0 || code != 0) {
        report_unzip_error(name.c_str(), result, code, failed);
    }
}

// The clusters the package needs against the target drive's free ones; returns the clusters
// needed (0 when they could not be counted).
uint32_t check_space(const char* target, const std::string& name, int16_t* failed)
{
    close_quick_message(show_quick_message(-1, -1, " Preparing to expand %s ", name.c_str()));
    DosDiskFree space{};
    int space_read = dos_free_space(drive_of(target) + 1, &space) == 0;
    cluster_bytes = space_read ? space.bytes_per_sector * space.sectors_per_cluster : 0;
    if (zip_scan((name + ".ZIP").c_str(), nullptr) != 0) {
        zip_file_count = 0;
        zip_dir_entries = 0;
        zip_total_size = 0;
    }
    // An unreadable drive or a cluster size of 0 skips the estimate instead of dividing by
    // zero; PKUNZIP still refuses to fill the disk (exit code 50).
    if (!space_read || cluster_bytes == 0)
        return 0;
    uint32_t needed = clusters_needed((uint16_t)zip_file_count, zip_total_size, cluster_bytes);
    if (space.free_clusters <= needed) {
        show_message("There is not enough disk space to expand this package.");
        *failed = 1;
    }
    return needed;
}

// PKUNZIP's expansion into the target, then what the new directory asks for.
void expand_into(DownloadEntry* entry, const std::string& name, const char* target, uint32_t needed,
                 int16_t* failed)
{
    int16_t code = 0;
    int16_t result = run_under_message(
        " Expanding " + name + " ",
        std::string(pkunzip_path) + " -d -O " + name + " " + target + " >NUL:", &code);
    // A warning means entries were skipped, failed their check or could not be written: the
    // new directory is not worked on further.
    if (result == 0 && code == 1) {
        unzip_warned = 1;
        return;
    }
    if (result != 0 || code != 0) {
        report_unzip_error(name.c_str(), result, code, failed);
        return;
    }
    if (target[1] == ':')
        dos_set_drive(drive_of(target));
    dos_chdir(target);
    after_expand(entry, needed, failed);
}

// The files in a directory and its subdirectories (hidden ones too).
int32_t count_files(const std::string& dir)
{
    int32_t count = 0;
    std::vector<std::string> subdirs;
    DosFindRecord rec;
    std::string pattern = path_in_dir(dir, "*.*");
    const int mask = DOS_ATTR_READONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE |
                     DOS_ATTR_DIRECTORY;
    for (int f = find_file(1, pattern.c_str(), mask, &rec); f;
         f = find_file(0, nullptr, mask, &rec)) {
        if (rec.attrib & DOS_ATTR_DIRECTORY)
            subdirs.push_back(rec.name);
        else
            count++;
    }
    for (const std::string& sub : subdirs)
        if (!dos_is_link(path_in_dir(dir, sub).c_str()))
            count += count_files(path_in_dir(dir, sub));
    return count;
}

// The one box of an expansion that PKUNZIP warned about: how many of the archive's files are
// missing from the new directory (known when it held no files before), and that the ZIP stays.
void report_partial_expansion(const std::string& name, int32_t before, int32_t after,
                              int32_t archive_files)
{
    const char* base = name.c_str();
    char count_line[120];
    int32_t missing = archive_files - after;
    if (before > 0)
        std::snprintf(count_line, sizeof count_line,
                      "Some files of %s.ZIP may not have been expanded.", base);
    else if (after == 0)
        std::snprintf(count_line, sizeof count_line, "None of the files in %s.ZIP was expanded.",
                      base);
    else if (missing == 1)
        std::snprintf(count_line, sizeof count_line,
                      "1 of the %d files in %s.ZIP was not expanded.", archive_files, base);
    else if (missing > 1)
        std::snprintf(count_line, sizeof count_line,
                      "%d of the %d files in %s.ZIP were not expanded.", missing, archive_files,
                      base);
    else
        std::snprintf(count_line, sizeof count_line, "This could indicate a corrupted file.");
    std::string kept = "The ZIP file, " + name + ".ZIP, has been kept.";
    const char* lines[] = {"There was a warning detected in expanding the ZIP file.", count_line,
                           "", kept.c_str(), nullptr};
    show_lines(lines);
}

// The entry is expanded into the target, shown so and saved.
void record_expansion(DownloadEntry* entry, const char* target)
{
    entry->state = 2;
    entry->program_present = 1;
    // A directory DOS could create is at most 66 characters: it fits the field.
    size_t len = strnlen(target, sizeof entry->program_dir - 1);
    std::memcpy(entry->program_dir, target, len);
    entry->program_dir[len] = '\0';
    select_window(log_list_win);
    list_focus(&log_list);
    save_log();
}

// Expands the entry's package and offers what to do with its ZIP file; false when nothing
// was expanded.
bool expand_entry(DownloadEntry* entry)
{
    char target[TARGET_LENGTH + 12] = "";
    if (!agree_on_target(entry, target))
        return false;
    std::string name = entry_name(entry);
    StartPlace place = enter_zip_directory(entry);
    int16_t failed = 0;
    unzip_warned = 0;
    test_archive(name, &failed);
    uint32_t needed = failed ? 0 : check_space(target, name, &failed);
    int32_t files_before = failed ? 0 : count_files(target);
    int32_t archive_files = zip_file_count - zip_dir_entries;
    if (!failed)
        expand_into(entry, name, target, needed, &failed);
    leave_zip_directory(place);
    if (failed)
        return false;
    if (unzip_warned) {
        // Files were left out or may be damaged: the ZIP is the only good copy, so it is kept
        // without asking, and an expansion that wrote nothing is not recorded.
        int32_t files_after = count_files(target);
        report_partial_expansion(name, files_before, files_after, archive_files);
        if (files_after == 0)
            return false;
        record_expansion(entry, target);
        return true;
    }
    record_expansion(entry, target);
    offer_zip_disposal(target, entry);
    return true;
}

// The entry now current is explored, after a question unless the user asked for it by Enter
// on an expanded entry.
void explore_current_entry(int16_t ask_first)
{
    select_window(log_list_win);
    if (log_list.after_move)
        log_list.after_move();
    DownloadEntry* entry = static_cast<DownloadEntry*>(log_list.cur_item);
    if (!entry || !entry->program_present)
        return;
    if (ask_first) {
        std::string question = format("Do you want to see the contents of the package %s now?",
                                      entry_name(entry).c_str());
        if (ask_yes_no(question.c_str(), 1) != 1)
            return;
    }
    if (open_explore_hook(entry)) {
        show_screen(EXPLORE_SCREEN);
        return;
    }
    if (!on_floppy(entry->program_dir))
        show_message("Directory is empty.");
}

} // namespace

void open_entry()
{
    DownloadEntry* entry = static_cast<DownloadEntry*>(log_list.cur_item);
    if (!entry)
        return;
    if (entry->program_present) {
        explore_current_entry(0);
        return;
    }
    if (expand_entry(entry))
        explore_current_entry(1);
}
