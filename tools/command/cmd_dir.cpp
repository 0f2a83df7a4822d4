// DIR: the files of a directory, in DOS's layout (/W wide, /B bare, /P page by page, /A all).
#include <algorithm>
#include <cstdio>

#include "command.h"
#include "dos/dos.h"

namespace {

std::string with_commas(uint64_t value)
{
    std::string digits = std::to_string(value);
    std::string result;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            result += ',';
        result += digits[i];
    }
    return result;
}

std::string date_text(uint16_t date, uint16_t time)
{
    DosDateTime when = dos_unpack_date(date, time);
    int hour = when.hour;
    char buf[32];
    snprintf(buf, sizeof buf, "%02d-%02d-%02d  %2d:%02d%c", when.month, when.day, when.year % 100,
             hour % 12 == 0 ? 12 : hour % 12, when.minute, hour < 12 ? 'a' : 'p');
    return buf;
}

void split_dot(const std::string& name, std::string* base, std::string* ext)
{
    size_t dot = name.find('.');
    *base = dot == std::string::npos ? name : name.substr(0, dot);
    *ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

struct Pager {
    int on = 0;
    int lines = 0;
    void line(const std::string& text)
    {
        out_line(text.c_str());
        if (on && ++lines >= 23) {
            out("Press any key to continue . . .");
            read_key();
            out("\r\n");
            lines = 0;
        }
    }
};

// What the switches ask for.
struct DirOptions {
    int wide = 0;
    int bare = 0;
    int attributes = DOS_ATTR_DIRECTORY | DOS_ATTR_READONLY | DOS_ATTR_ARCHIVE;
};

// "DIR NAME" lists NAME.* as DOS does, unless NAME is a directory.
std::string listed_spec(const std::vector<std::string>& words)
{
    std::string spec = words.empty() ? std::string() : words[0];
    size_t cut = spec.find_last_of("\\:");
    std::string last = cut == std::string::npos ? spec : spec.substr(cut + 1);
    if (!last.empty() && last.find('.') == std::string::npos && !dos_is_directory(spec.c_str()))
        spec += ".*";
    return spec;
}

// One entry's line: NAME EXT, the size or <DIR>, the date and time.
std::string entry_line(const FileMatch& match, int is_dir)
{
    std::string base, ext;
    split_dot(match.name, &base, &ext);
    char buf[128];
    snprintf(buf, sizeof buf, "%-8s %-3s %14s %s", base.c_str(), ext.c_str(),
             is_dir ? "<DIR>         " : with_commas(match.size).c_str(),
             date_text(match.date, match.time).c_str());
    return buf;
}

// The entries, bare, wide (five to a row) or one to a line; counts the files and their bytes.
void list_entries(const std::vector<FileMatch>& matches, const DirOptions& options, Pager* pager,
                  int* files, uint64_t* total)
{
    std::string row;
    int in_row = 0;
    for (const FileMatch& match : matches) {
        int is_dir = match.attributes & DOS_ATTR_DIRECTORY;
        if (!is_dir) {
            ++*files;
            *total += match.size;
        }
        if (options.bare) {
            pager->line(match.name);
        } else if (options.wide) {
            std::string cell = is_dir ? "[" + match.name + "]" : match.name;
            cell.resize(16, ' ');
            row += cell;
            if (++in_row == 5) {
                pager->line(row);
                row.clear();
                in_row = 0;
            }
        } else {
            pager->line(entry_line(match, is_dir));
        }
    }
    if (in_row > 0)
        pager->line(row);
}

// The file count with its bytes, and the drive's free bytes.
void list_totals(const std::string& dir, int files, uint64_t total, Pager* pager)
{
    char buf[128];
    snprintf(buf, sizeof buf, "%9d file(s) %14s bytes", files, with_commas(total).c_str());
    pager->line(buf);
    DosDiskFree space;
    int drive = dos_upper(static_cast<unsigned char>(dir[0])) - 'A' + 1;
    if (dos_free_space(drive, &space) == DOS_OK) {
        uint64_t free_bytes = static_cast<uint64_t>(space.free_clusters) *
                              space.sectors_per_cluster * space.bytes_per_sector;
        snprintf(buf, sizeof buf, "%24s bytes free", with_commas(free_bytes).c_str());
        pager->line(buf);
    }
}

} // namespace

int cmd_dir(const char* args)
{
    std::string switches;
    std::vector<std::string> words;
    take_switches(split_args(args), &switches, &words);
    if (words.size() > 1) {
        err_line("Too many parameters");
        return 1;
    }
    DirOptions options;
    options.wide = switches.find('W') != std::string::npos;
    options.bare = switches.find('B') != std::string::npos;
    Pager pager;
    pager.on = switches.find('P') != std::string::npos;
    if (switches.find('A') != std::string::npos)
        options.attributes |= DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM;

    std::string dir;
    std::vector<FileMatch> matches;
    int error = find_matches(listed_spec(words), options.attributes, &dir, &matches);
    if (error == DOSERR_INVALID_DRIVE) {
        err_line("Invalid drive specification");
        return 1;
    }
    if (error == DOSERR_PATH_NOT_FOUND) {
        err_line("Path not found");
        return 1;
    }
    std::sort(matches.begin(), matches.end(),
              [](const FileMatch& a, const FileMatch& b) { return a.name < b.name; });

    std::string shown_dir = dir.size() > 3 ? dir.substr(0, dir.size() - 1) : dir;
    if (!options.bare) {
        pager.line("");
        pager.line(std::string(" Volume in drive ") + shown_dir[0] + " has no label");
        pager.line(" Directory of " + shown_dir);
        pager.line("");
    }
    if (matches.empty()) {
        err_line("File not found");
        return 1;
    }
    uint64_t total = 0;
    int files = 0;
    list_entries(matches, options, &pager, &files, &total);
    if (!options.bare)
        list_totals(dir, files, total, &pager);
    return 0;
}
