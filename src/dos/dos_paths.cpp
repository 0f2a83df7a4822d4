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

// Truncates one component to 8.3 as DOS does and checks its characters.
int fix_component(std::string* comp, bool wildcards)
{
    std::string s = upper(*comp);
    size_t dot = s.find('.');
    std::string base = dot == std::string::npos ? s : s.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : s.substr(dot + 1);
    if (ext.find('.') != std::string::npos)
        return DOSERR_FILE_NOT_FOUND;
    auto ok = [&](const std::string& part) {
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
    if (base.size() > 8)
        base.resize(8);
    if (ext.size() > 3)
        ext.resize(3);
    *comp = ext.empty() ? base : base + "." + ext;
    return DOS_OK;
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
    std::string spec = spec_in ? spec_in : "";
    size_t b = spec.find_first_not_of(' ');
    size_t e = spec.find_last_not_of(' ');
    spec = b == std::string::npos ? std::string() : spec.substr(b, e - b + 1);
    for (char& c : spec)
        if (c == '/')
            c = '\\';

    int drive = current_drive();
    if (spec.size() >= 2 && spec[1] == ':') {
        char l = char(dos_upper(spec[0]));
        if (l < 'A' || l > 'Z')
            return DOSERR_INVALID_DRIVE;
        drive = l - 'A';
        spec = spec.substr(2);
    }
    if (drive_root(drive).empty())
        return DOSERR_INVALID_DRIVE;

    std::vector<std::string> dirs;
    if (spec.empty() || spec[0] != '\\')
        dirs = drive_cwd(drive);

    std::vector<std::string> parts;
    size_t pos = 0;
    while (true) {
        size_t bs = spec.find('\\', pos);
        parts.push_back(spec.substr(pos, bs == std::string::npos ? std::string::npos : bs - pos));
        if (bs == std::string::npos)
            break;
        pos = bs + 1;
    }
    std::string name = parts.back();
    parts.pop_back();
    if (name == "." || name == "..") {
        parts.push_back(name);
        name.clear();
    }
    for (std::string& p : parts) {
        if (p.empty() || p == ".")
            continue;
        if (p == "..") {
            if (!dirs.empty())
                dirs.pop_back();
            continue;
        }
        if (fix_component(&p, false) != DOS_OK)
            return DOSERR_PATH_NOT_FOUND;
        dirs.push_back(p);
    }
    if (dir_text(dirs).size() > size_t(DOS_MAX_DIR))
        return DOSERR_PATH_NOT_FOUND;
    if (!name.empty()) {
        int rc = fix_component(&name, wildcards);
        if (rc != DOS_OK)
            return rc;
    }
    out->drive = drive;
    out->dirs = std::move(dirs);
    out->name = std::move(name);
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
