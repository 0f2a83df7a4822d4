// The one place that knows host names: which host entries DOS can see, the 8.3 name each one
// shows under, and the lookup of a DOS name in a host directory. Nothing is cached: every call
// reads the host directory afresh, so files made on the host show at once.
#include "dos/dos.h"
#include "dos/dos_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace dos_detail {

namespace {

const char* const DEVICE_NAMES[] = {"CON", "AUX", "NUL", "PRN", "COM1", "COM2", "COM3", "COM4",
                                    "LPT1", "LPT2", "LPT3"};

constexpr char HASH_DIGITS[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

uint32_t fnv1a(const std::string& s, uint32_t h = 2166136261u)
{
    for (unsigned char c : s) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// A host name that can show as itself: a valid 8.3 name that is no device name.
bool shows_as_itself(const std::string& host)
{
    return dos_valid_name(host.c_str()) && !is_device_base(host);
}

}  // namespace

std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

bool is_dos_char(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return c != 0 && std::strchr("!#$%&'()-@^_{}~`", c) != nullptr;
}

std::string device_of(const std::string& path)
{
    std::string base = path;
    if (!base.empty() && base.back() == ':') base.pop_back();
    size_t sep = base.find_last_of("\\/:");
    if (sep != std::string::npos) base = base.substr(sep + 1);
    size_t dot = base.find('.');
    if (dot != std::string::npos) base = base.substr(0, dot);
    base = upper(base);
    for (const char* d : DEVICE_NAMES)
        if (base == d) return base;
    return std::string();
}

bool is_device_base(const std::string& name) { return !device_of(name).empty(); }

std::string mangle_name(const std::string& host, unsigned salt)
{
    size_t start = host.find_first_not_of('.');
    std::string s = start == std::string::npos ? std::string() : host.substr(start);
    size_t dot = s.rfind('.');
    std::string base = dot == std::string::npos ? s : s.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : s.substr(dot + 1);

    std::string out;
    for (unsigned char c : base) {
        if (out.size() == 3) break;
        if (is_dos_char(c)) out += char(c);
    }
    uint32_t h = fnv1a(host);
    if (salt != 0) h = fnv1a(std::to_string(salt), h ^ 0x9E3779B9u);
    out += '~';
    for (int i = 0; i < 4; i++) {
        out += HASH_DIGITS[h % 36];
        h /= 36;
    }
    std::string e;
    for (unsigned char c : ext) {
        if (e.size() == 3) break;
        if (is_dos_char(c)) e += char(c);
    }
    if (!e.empty()) out += "." + e;
    return upper(out);
}

std::string join_host(const std::string& dir, const std::string& name)
{
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

bool visible_stat(const std::string& host_path, struct stat* st)
{
    if (stat(host_path.c_str(), st) != 0) return false;
    return S_ISREG(st->st_mode) || S_ISDIR(st->st_mode);
}

int list_host_dir(const std::string& host_dir, std::vector<HostEntry>* out)
{
    out->clear();
    DIR* d = opendir(host_dir.c_str());
    if (!d) return DOSERR_PATH_NOT_FOUND;
    int dfd = dirfd(d);
    std::vector<HostEntry> entries;
    while (dirent* de = readdir(d)) {
        if (!std::strcmp(de->d_name, ".") || !std::strcmp(de->d_name, "..")) continue;
        struct stat st;
        if (fstatat(dfd, de->d_name, &st, 0) != 0) continue;
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
        HostEntry e;
        e.host = de->d_name;
        e.dir = S_ISDIR(st.st_mode);
        entries.push_back(std::move(e));
    }
    closedir(d);
    std::sort(entries.begin(), entries.end(),
              [](const HostEntry& a, const HostEntry& b) { return a.host < b.host; });

    // Case twins both show mangled: neither may claim the plain name.
    std::unordered_map<std::string, int> plain_count;
    for (const HostEntry& e : entries)
        if (shows_as_itself(e.host)) plain_count[upper(e.host)]++;
    std::unordered_set<std::string> taken;
    std::vector<bool> plain(entries.size(), false);
    for (size_t i = 0; i < entries.size(); i++) {
        if (shows_as_itself(entries[i].host) && plain_count[upper(entries[i].host)] == 1) {
            entries[i].dos = upper(entries[i].host);
            taken.insert(entries[i].dos);
            plain[i] = true;
        }
    }
    // Mangled names in host byte order; a collision re-salts the later name only.
    for (size_t i = 0; i < entries.size(); i++) {
        if (plain[i]) continue;
        for (unsigned salt = 0;; salt++) {
            std::string m = mangle_name(entries[i].host, salt);
            if (taken.insert(m).second) {
                entries[i].dos = m;
                break;
            }
        }
    }
    *out = std::move(entries);
    return DOS_OK;
}

int lookup(const std::string& host_dir, const std::string& dos_name, HostEntry* out)
{
    std::vector<HostEntry> entries;
    if (list_host_dir(host_dir, &entries) != DOS_OK) return DOSERR_PATH_NOT_FOUND;
    std::string want = upper(dos_name);
    for (HostEntry& e : entries) {
        if (e.dos == want) {
            *out = std::move(e);
            return DOS_OK;
        }
    }
    return DOSERR_FILE_NOT_FOUND;
}

int resolve_dir(int drive, const std::vector<std::string>& dirs, std::string* host_dir)
{
    const std::string& root = drive_root(drive);
    if (root.empty()) return DOSERR_INVALID_DRIVE;
    std::string path = root;
    for (const std::string& comp : dirs) {
        HostEntry e;
        if (lookup(path, comp, &e) != DOS_OK || !e.dir) return DOSERR_PATH_NOT_FOUND;
        path = join_host(path, e.host);
    }
    struct stat st;
    if (!visible_stat(path, &st) || !S_ISDIR(st.st_mode)) return DOSERR_PATH_NOT_FOUND;
    *host_dir = path;
    return DOS_OK;
}

void pack_time(time_t t, uint16_t* time_out, uint16_t* date_out)
{
    struct tm tm;
    if (!localtime_r(&t, &tm) || tm.tm_year < 80) {
        *time_out = 0;
        *date_out = uint16_t((0 << 9) | (1 << 5) | 1);
        return;
    }
    if (tm.tm_year > 207) {
        *time_out = uint16_t((23 << 11) | (59 << 5) | 29);
        *date_out = uint16_t((127 << 9) | (12 << 5) | 31);
        return;
    }
    *time_out = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    *date_out = uint16_t(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

int host_attributes(int drive, const std::string& host_name, const std::string& host_path,
                    const struct stat& st)
{
    int a;
    if (S_ISDIR(st.st_mode)) {
        a = DOS_ATTR_DIRECTORY;
    } else {
        a = DOS_ATTR_ARCHIVE;
        // A file without any write bit counts as read-only even for a user who could write it
        // anyway (root), as the DOS attribute is a mark on the file.
        if (drive == ZDRIVE || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
            faccessat(AT_FDCWD, host_path.c_str(), W_OK, AT_EACCESS) != 0)
            a |= DOS_ATTR_READONLY;
    }
    if (!host_name.empty() && host_name[0] == '.') a |= DOS_ATTR_HIDDEN;
    return a;
}

int errno_to_dos(int err, int fallback)
{
    switch (err) {
    case ENOENT: return fallback;
    case ENOTDIR: return DOSERR_PATH_NOT_FOUND;
    case EACCES: case EPERM: case EROFS: case EISDIR: case ETXTBSY: case EEXIST:
    case ENOTEMPTY: case EBUSY:
        return DOSERR_ACCESS_DENIED;
    case EMFILE: case ENFILE: return DOSERR_TOO_MANY_FILES;
    case ENOMEM: return DOSERR_NO_MEMORY;
    case ENOSPC: case EDQUOT: return DOSERR_DISK_FULL;
    case EXDEV: return DOSERR_NOT_SAME_DEVICE;
    case EBADF: return DOSERR_INVALID_HANDLE;
    case EPIPE: case EIO: return DOSERR_NOT_READY;
    case ENAMETOOLONG: return DOSERR_PATH_NOT_FOUND;
    default: return fallback;
    }
}

}  // namespace dos_detail

using namespace dos_detail;

int dos_valid_name(const char* name)
{
    if (!name) return 0;
    const char* dot = std::strchr(name, '.');
    size_t base_len = dot ? size_t(dot - name) : std::strlen(name);
    if (base_len < 1 || base_len > 8) return 0;
    for (size_t i = 0; i < base_len; i++)
        if (!is_dos_char((unsigned char)name[i])) return 0;
    if (!dot) return 1;
    size_t ext_len = std::strlen(dot + 1);
    if (ext_len < 1 || ext_len > 3) return 0;
    for (size_t i = 0; i < ext_len; i++)
        if (!is_dos_char((unsigned char)dot[1 + i])) return 0;
    return 1;
}

int dos_is_device(const char* name)
{
    return name && is_device_base(name) ? 1 : 0;
}

namespace {

// The 11-character blank-padded form DOS compares patterns in; '*' fills its field with '?'.
void fcb_form(const char* s, char out[11], bool pattern)
{
    std::memset(out, ' ', 11);
    const char* dot = std::strchr(s, '.');
    size_t base_len = dot ? size_t(dot - s) : std::strlen(s);
    const char* ext = dot ? dot + 1 : "";
    auto fill = [&](const char* from, size_t len, char* to, size_t width) {
        for (size_t i = 0, j = 0; i < len && j < width; i++) {
            char c = from[i];
            if (pattern && c == '*') {
                while (j < width) to[j++] = '?';
                return;
            }
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            to[j++] = c;
        }
    };
    fill(s, base_len, out, 8);
    fill(ext, std::strlen(ext), out + 8, 3);
}

}  // namespace

int dos_match_pattern(const char* pattern, const char* name)
{
    if (!pattern || !name) return 0;
    char p[11], n[11];
    fcb_form(pattern, p, true);
    fcb_form(name, n, false);
    for (int i = 0; i < 11; i++)
        if (p[i] != '?' && p[i] != n[i]) return 0;
    return 1;
}
