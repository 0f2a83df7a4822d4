// DOS paths: normalising a specification, the parts of a file specification, and the
// creation and removal of directories.
#include "dos/dos.h"
#include "dos/dos_internal.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace dos_detail {

namespace {

// Truncates one component to 8.3 as DOS does and checks its characters: 0 and *out, or an
// error.
int fix_component(std::string_view s, bool wildcards, std::string* out)
{
    size_t dot = s.find('.');
    std::string_view base = s.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
    if (ext.find('.') != std::string_view::npos)
        return DOSERR_FILE_NOT_FOUND;
    auto ok = [&](std::string_view part) {
        for (unsigned char c : part) {
            if (wildcards && (c == '*' || c == '?'))
                continue;
            if (!is_dos_char(c))
                return false;
        }
        return true;
    };
    if (!ok(base) || !ok(ext))
        return DOSERR_FILE_NOT_FOUND;
    if (base.empty())
        return DOSERR_FILE_NOT_FOUND;
    base = base.substr(0, 8);
    ext = ext.substr(0, 3);
    char fixed[12];
    size_t n = 0;
    for (char c : base)
        fixed[n++] = upper_char(c);
    if (!ext.empty()) {
        fixed[n++] = '.';
        for (char c : ext)
            fixed[n++] = upper_char(c);
    }
    out->assign(fixed, n);
    return DOS_OK;
}

// The length of dir_text(dirs), without making it.
size_t dir_text_size(const std::vector<std::string>& dirs)
{
    size_t n = dirs.empty() ? 1 : 0;
    for (const std::string& d : dirs)
        n += 1 + d.size();
    return n;
}

} // namespace

std::string dir_text(const std::vector<std::string>& dirs)
{
    if (dirs.empty())
        return "\\";
    std::string s;
    for (const std::string& d : dirs)
        s += "\\" + d;
    return s;
}

int normalize(const char* spec_in, bool wildcards, DosPath* out)
{
    std::string_view rest = spec_in ? spec_in : "";
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    while (!rest.empty() && rest.back() == ' ')
        rest.remove_suffix(1);
    // A slash separates as a backslash does: only a path that holds one is copied to change it.
    std::string slashed;
    if (rest.find('/') != std::string_view::npos) {
        slashed = rest;
        for (char& c : slashed)
            if (c == '/')
                c = '\\';
        rest = slashed;
    }
    int drive = current_drive();
    if (rest.size() >= 2 && rest[1] == ':') {
        char l = upper_char(rest[0]);
        if (l < 'A' || l > 'Z')
            return DOSERR_INVALID_DRIVE;
        drive = l - 'A';
        rest.remove_prefix(2);
    }
    if (drive_root(drive).empty())
        return DOSERR_INVALID_DRIVE;

    std::vector<std::string> dirs;
    if (rest.empty() || rest[0] != '\\')
        dirs = drive_cwd(drive);

    // Every component but the last is a directory; a last "." or ".." is one too.
    size_t last = rest.rfind('\\');
    std::string_view name = last == std::string_view::npos ? rest : rest.substr(last + 1);
    std::string_view path =
        last == std::string_view::npos ? std::string_view() : rest.substr(0, last + 1);
    if (name == "." || name == "..") {
        path = rest;
        name = std::string_view();
    }
    std::string fixed;
    while (!path.empty()) {
        size_t bs = path.find('\\');
        std::string_view p = path.substr(0, bs);
        path = bs == std::string_view::npos ? std::string_view() : path.substr(bs + 1);
        if (p.empty() || p == ".")
            continue;
        if (p == "..") {
            if (!dirs.empty())
                dirs.pop_back();
            continue;
        }
        if (fix_component(p, false, &fixed) != DOS_OK)
            return DOSERR_PATH_NOT_FOUND;
        dirs.push_back(fixed);
    }
    if (dir_text_size(dirs) > size_t(DOS_MAX_DIR))
        return DOSERR_PATH_NOT_FOUND;
    fixed.clear();
    if (!name.empty()) {
        int rc = fix_component(name, wildcards, &fixed);
        if (rc != DOS_OK)
            return rc;
    }
    out->drive = drive;
    out->dirs = std::move(dirs);
    out->name = std::move(fixed);
    return DOS_OK;
}

int as_path_error(int rc) { return rc == DOSERR_INVALID_DRIVE ? rc : DOSERR_PATH_NOT_FOUND; }

} // namespace dos_detail

using namespace dos_detail;

int dos_parse_file_spec(const char* spec, char* drive, char* dir, char* name, char* ext, char* full)
{
    if (drive)
        drive[0] = 0;
    if (dir)
        dir[0] = 0;
    if (name)
        name[0] = 0;
    if (ext)
        ext[0] = 0;
    if (full)
        full[0] = 0;
    DosPath p;
    int rc = normalize(spec, true, &p);
    if (rc != DOS_OK)
        return rc;
    // A last name that is an existing directory belongs to the directory part.
    if (!p.name.empty() && p.name.find_first_of("*?") == std::string::npos) {
        std::vector<std::string> with = p.dirs;
        with.push_back(p.name);
        std::string host;
        if (dir_text(with).size() <= size_t(DOS_MAX_DIR) &&
            resolve_dir(p.drive, with, &host) == DOS_OK) {
            p.dirs = with;
            p.name.clear();
        }
    }
    std::string d = std::string(1, char('A' + p.drive)) + ":";
    std::string di = dir_text(p.dirs);
    if (di.size() > 1)
        di += "\\";
    size_t dot = p.name.find('.');
    std::string n = dot == std::string::npos ? p.name : p.name.substr(0, dot);
    std::string x = dot == std::string::npos ? std::string() : p.name.substr(dot);
    if (drive)
        std::strcpy(drive, d.c_str());
    if (dir)
        std::strcpy(dir, di.c_str());
    if (name)
        std::strcpy(name, n.c_str());
    if (ext)
        std::strcpy(ext, x.c_str());
    if (full)
        std::strcpy(full, (d + di + n + x).c_str());
    return DOS_OK;
}

std::string dos_join_path(const std::string& dir, const std::string& name)
{
    if (!dir.empty() && (dir.back() == '\\' || dir.back() == ':'))
        return dir + name;
    return dir + "\\" + name;
}
