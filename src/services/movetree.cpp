// Moving a ZIP file by copying it and deleting the source, and removing the directory tree a
// package was expanded into, with the update of its log entry.
#include "services/movetree.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "services/diskscan.h"
#include "services/util.h"
#include "ui/kit/kit.h"
#include "ui/quikprog.h"

namespace {

constexpr uint32_t BLOCK = 4096;

std::string normalised(const char* path)
{
    return parse_file_spec(path, nullptr, nullptr, nullptr, nullptr);
}

// The normalised directory with a trailing backslash, or "" when the path is not valid.
std::string normalised_dir(const char* path)
{
    std::string p(path);
    if (p.empty() || p.back() != '\\')
        p += '\\';
    std::string full = normalised(p.c_str());
    if (!full.empty() && full.back() != '\\')
        full += '\\';
    return full;
}

void show_path_message(const char* format, const std::string& path)
{
    char text[200];
    std::snprintf(text, sizeof text, format, path.c_str());
    show_message(text);
}

// The first subdirectory of dir (with its trailing backslash) whose name is not in skip.
std::string next_subdirectory(const std::string& dir, const std::set<std::string>& skip)
{
    DosFindRecord rec{};
    std::string pattern = dir + "*.*";
    for (int found = find_file(1, pattern.c_str(), DOS_ATTR_DIRECTORY, &rec); found;
         found = find_file(0, pattern.c_str(), DOS_ATTR_DIRECTORY, &rec)) {
        if (!(rec.attrib & DOS_ATTR_DIRECTORY) || skip.count(rec.name))
            continue;
        std::string name = rec.name;
        dos_find_close(&rec);
        return name;
    }
    return "";
}

// Files of a tree removal: how many there are and how many are done, for its progress.
uint64_t tree_files = 0, tree_done = 0;

uint64_t count_tree_files(const std::string& dir)
{
    uint64_t count = 0;
    DosFindRecord rec{};
    std::string pattern = dir + "*.*";
    const int mask = DOS_ATTR_READONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE |
                     DOS_ATTR_DIRECTORY;
    std::vector<std::string> subdirs;
    for (int found = find_file(1, pattern.c_str(), mask, &rec); found;
         found = find_file(0, pattern.c_str(), mask, &rec)) {
        if (!(rec.attrib & DOS_ATTR_DIRECTORY))
            count++;
        else
            subdirs.push_back(rec.name);
    }
    for (const std::string& name : subdirs) {
        std::string sub = dir + name;
        if (!dos_is_link(sub.c_str()))
            count += count_tree_files(sub + "\\");
    }
    return count;
}

} // namespace

namespace {

int replace_confirmed(const char* destination)
{
    char question[160];
    std::snprintf(question, sizeof question, "%s already exists. Replace it?", destination);
    return ask_yes_no(question, 2) == 1;
}

} // namespace

namespace {

// The copy is made under a name of its own in the destination's directory and takes the real
// name only once it is complete and on the disk, so a move cut short (a full disk, a killed
// program) never leaves a truncated ZIP under the real name. The name is no ZIP name, so a
// copy left behind is never taken for a download.
int create_temporary(const char* destination, std::string* temp, int* handle)
{
    char drive[3] = "", dir[66] = "";
    split_path(destination, drive, dir, nullptr, nullptr);
    int rc = DOSERR_FILE_EXISTS;
    for (int i = 0; i < 100 && rc == DOSERR_FILE_EXISTS; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "KORMOV%02d.$$$", i);
        *temp = std::string(drive) + dir + name;
        rc = dos_create_new(temp->c_str(), 0, handle);
    }
    return rc;
}

} // namespace

int move_file(const char* source, const char* destination)
{
    // Copying a file onto itself would truncate it before it is read. Two drive letters over
    // one folder, or a link, give it another name: the host file decides. It is already there.
    std::string from = normalised(source), to = normalised(destination);
    if ((!from.empty() && from == to) || dos_same_file(source, destination))
        return 0;

    int in = -1, out = -1;
    int failed = 0;
    std::string temp;
    // The copy is only made once the source is known to be readable, so that a missing source
    // never costs an existing destination file.
    int attributes = 0;
    if (dos_open(source, DOS_READ, &in) != 0) {
        in = -1;
        failed = 1;
    } else if (dos_get_attributes(destination, &attributes) == DOS_OK &&
               !replace_confirmed(destination)) {
        // Another file of the same name at the destination is not overwritten unasked.
        dos_close(in);
        return -1;
    } else if ((attributes & DOS_ATTR_READONLY) ||
               create_temporary(destination, &temp, &out) != 0) {
        // A read-only file at the destination is not replaced, as creating over it is refused.
        out = -1;
        failed = 1;
    }
    uint16_t time = 0, date = 0;
    if (!failed && dos_get_ftime(in, &time, &date) != 0)
        failed = 1;
    if (!failed) {
        // A copy across drives can take a while: a message with its progress comes up then.
        uint32_t size = 0, start = 0;
        dos_seek(in, 0, DOS_SEEK_END, &size);
        dos_seek(in, 0, DOS_SEEK_SET, &start);
        char name[9] = "", ext[5] = "";
        split_path(source, nullptr, nullptr, name, ext);
        quick_work_begin(" Moving %s%s ", name, ext);
        std::vector<unsigned char> buf(BLOCK);
        uint64_t copied = 0;
        uint32_t got = 0;
        if (dos_read(in, buf.data(), BLOCK, &got) != 0)
            failed = 1;
        while (!failed && got > 0) {
            uint32_t written = 0;
            if (dos_write(out, buf.data(), got, &written) != 0 || written != got) {
                failed = 1;
                break;
            }
            copied += got;
            quick_progress(copied, size);
            if (dos_read(in, buf.data(), BLOCK, &got) != 0)
                failed = 1;
        }
        quick_work_end();
    }
    if (in >= 0)
        dos_close(in);
    if (out >= 0) {
        dos_set_ftime(out, time, date);
        if (!failed && dos_commit(out) != 0)
            failed = 1;
        if (dos_close(out) != 0)
            failed = 1;
    }
    if (!failed && dos_replace(temp.c_str(), destination) != 0)
        failed = 1;
    if (failed) {
        if (out >= 0)
            dos_delete(temp.c_str());
        show_message("Problem moving the ZIP file - Zip file not moved.");
        return -1;
    }
    return dos_delete(source) == 0 ? 0 : -2;
}

void delete_tree_contents(char* dir)
{
    add_backslash(dir);
    std::string base = dir;

    std::vector<std::string> files;
    DosFindRecord rec{};
    std::string pattern = base + "*.*";
    const int file_mask = DOS_ATTR_READONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE;
    for (int found = find_file(1, pattern.c_str(), file_mask, &rec); found;
         found = find_file(0, pattern.c_str(), file_mask, &rec))
        files.push_back(rec.name);
    for (const std::string& name : files) {
        std::string path = base + name;
        if (dos_delete(path.c_str()) != 0)
            show_path_message("Could not delete %s", path);
        quick_progress(++tree_done, tree_files);
    }

    // A subdirectory that cannot be removed is reported once and passed over, so that the
    // search started afresh each round does not find it again.
    std::set<std::string> failed;
    for (;;) {
        std::string name = next_subdirectory(base, failed);
        if (name.empty())
            break;
        char sub[DOS_MAX_PATH + 2];
        std::snprintf(sub, sizeof sub, "%s%s", base.c_str(), name.c_str());
        // A linked directory lies elsewhere: it is not entered, and it stays (reported below).
        int linked = dos_is_link(sub);
        if (!linked) {
            delete_tree_contents(sub);
            strip_backslash(sub);
        }

        char cwd[66] = "";
        dos_getcwd(0, cwd);
        dos_chdir("\\");
        int removed = !linked && dos_rmdir(sub) == 0;
        dos_chdir(("\\" + std::string(cwd)).c_str());
        if (!removed) {
            show_path_message("Could not remove directory %s", sub);
            failed.insert(name);
        }
    }
}

int16_t remove_program_files(char* dir, DownloadEntry* entry)
{
    // A local copy: the entry's field has no room for the trailing backslash.
    char path[DOS_MAX_PATH + 2];
    std::snprintf(path, sizeof path, "%s", dir);
    // A root directory is never removed: it is the whole drive.
    if (is_root_dir(path)) {
        show_message("This package was expanded to a root directory and can not be removed by KOR");
        return 0;
    }
    if (!dos_is_directory(path)) {
        show_path_message("The directory %s could not be found", path);
        return 0;
    }
    // A linked package directory lies elsewhere; its contents are not the package's own.
    if (dos_is_link(path)) {
        show_path_message("Could not remove directory %s", path);
        return 0;
    }
    // A directory that holds the program's own PRODIGY directory, with the log and the
    // downloads, would take far more than the package with it.
    std::string top = normalised_dir(path);
    std::string prodigy = normalised_dir(prodigy_dir);
    if (top.empty() || (prodigy_dir[0] && prodigy.compare(0, top.size(), top) == 0)) {
        show_path_message("KOR can not remove %s: it holds the PRODIGY directory.", path);
        return 0;
    }

    char question[200];
    std::snprintf(question, sizeof question, "Remove the Program Files and Directory %s ?", path);
    if (ask_yes_no(question, 2) != 1)
        return 0;

    // A big tree takes a while: a message with its progress in files comes up then.
    tree_files = count_tree_files(normalised_dir(path));
    tree_done = 0;
    quick_work_begin(" Removing %s ", path);
    delete_tree_contents(path);
    quick_work_end();
    tree_files = 0;
    strip_backslash(path);
    dos_chdir("\\");
    // The package's own drive may be another one, whose current directory could lie inside.
    if (path[0] && path[1] == ':') {
        char root[4] = {path[0], ':', '\\', '\0'};
        char cwd[66] = "";
        std::string drive_cwd_path = std::string(path, 2);
        if (dos_getcwd(dos_upper(path[0]) - 'A' + 1, cwd) == 0) {
            std::string current = normalised_dir(path_in_dir(drive_cwd_path, cwd).c_str());
            if (current.compare(0, top.size(), top) == 0)
                dos_chdir(root);
        }
    }
    if (dos_rmdir(path) != 0) {
        show_path_message("Could not remove directory %s", path);
        return 0;
    }

    entry->program_present = 0;
    entry->state = 1;
    entry->program_dir[0] = '\0';
    flash_message("Directory deleted.");
    return 1;
}
