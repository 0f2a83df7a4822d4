// The one place that knows host names: which host entries DOS can see, the 8.3 name each one
// shows under (a name that depends on the host name alone), DOS devices, valid names and
// patterns. The names of a directory are kept by the directory cache (dos_cache.cpp).
#include "dos/dos.h"
#include "dos/dos_internal.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

namespace dos_detail {

namespace {

const char* const DEVICE_NAMES[] = {"CON",  "AUX",  "NUL",  "PRN",  "COM1", "COM2",
                                    "COM3", "COM4", "LPT1", "LPT2", "LPT3"};

constexpr char HASH_DIGITS[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

uint32_t fnv1a(const std::string& s, uint32_t h = 2166136261u)
{
    for (unsigned char c : s) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

} // namespace

bool shows_as_itself(const std::string& host)
{
    return dos_valid_name(host.c_str()) && !is_device_base(host);
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = upper_char(c);
    return s;
}

namespace {

struct DosChars {
    bool allowed[256] = {};
    constexpr DosChars()
    {
        for (int c = 0; c < 256; c++)
            allowed[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        for (const char* p = "!#$%&'()-@^_{}~`"; *p; p++)
            allowed[static_cast<unsigned char>(*p)] = true;
    }
};
constexpr DosChars DOS_CHARS;

} // namespace

bool is_dos_char(unsigned char c) { return DOS_CHARS.allowed[c]; }

namespace {

// The device a last name is, without its extension and without regard to case; null when
// none. Every name of a directory read passes here, so nothing is allocated.
const char* device_named(std::string_view path)
{
    if (!path.empty() && path.back() == ':')
        path.remove_suffix(1);
    size_t start = path.size();
    while (start > 0 && path[start - 1] != '\\' && path[start - 1] != '/' && path[start - 1] != ':')
        start--;
    path.remove_prefix(start);
    size_t end = 0;
    while (end < path.size() && path[end] != '.')
        end++;
    path = path.substr(0, end);
    if (path.size() != 3 && path.size() != 4)
        return nullptr;
    for (const char* d : DEVICE_NAMES) {
        size_t i = 0;
        while (i < path.size() && d[i] && upper_char(path[i]) == d[i])
            i++;
        if (i == path.size() && !d[i])
            return d;
    }
    return nullptr;
}

} // namespace

std::string device_of(std::string_view path)
{
    const char* d = device_named(path);
    return d ? std::string(d) : std::string();
}

bool is_device_base(std::string_view name) { return device_named(name) != nullptr; }

std::string mangle_name(const std::string& host, unsigned salt)
{
    // The base runs from the first character that is not a dot to the last dot after it.
    size_t start = host.find_first_not_of('.');
    if (start == std::string::npos)
        start = host.size();
    size_t dot = host.rfind('.');
    if (dot == std::string::npos || dot < start)
        dot = host.size();

    char out[16];
    size_t n = 0;
    for (size_t i = start; i < dot && n < 3; i++)
        if (is_dos_char((unsigned char)host[i]))
            out[n++] = host[i];
    uint32_t h = fnv1a(host);
    if (salt != 0)
        h = fnv1a(std::to_string(salt), h ^ 0x9E3779B9u);
    out[n++] = '~';
    for (int i = 0; i < 4; i++) {
        out[n++] = HASH_DIGITS[h % 36];
        h /= 36;
    }
    size_t ext_start = n;
    out[n++] = '.';
    for (size_t i = dot + 1; i < host.size() && n < ext_start + 4; i++)
        if (is_dos_char((unsigned char)host[i]))
            out[n++] = host[i];
    if (n == ext_start + 1)
        n = ext_start;
    for (size_t i = 0; i < n; i++)
        out[i] = upper_char(out[i]);
    return std::string(out, n);
}

std::string join_host(const std::string& dir, const std::string& name)
{
    std::string path;
    path.reserve(dir.size() + 1 + name.size());
    path += dir;
    if (dir.empty() || dir.back() != '/')
        path += '/';
    path += name;
    return path;
}

bool visible_stat(const std::string& host_path, struct stat* st)
{
    if (stat(host_path.c_str(), st) != 0)
        return false;
    return S_ISREG(st->st_mode) || S_ISDIR(st->st_mode);
}

// Gives each entry its DOS name and fills the index. The result depends only on the set of
// host names: case twins both show mangled, and a collision of mangled names re-salts the
// later one in host byte order.
void name_entries(Listing* l)
{
    std::vector<HostEntry>& entries = l->entries;
    std::unordered_map<std::string, uint32_t>& by_dos = l->by_dos;
    by_dos.reserve(entries.size() + entries.size() / 4);
    constexpr uint32_t TWIN = UINT32_MAX;
    std::vector<bool> plain(entries.size(), false), showable(entries.size(), false);
    std::vector<std::string> twins;
    // Names that can show as themselves claim their name; a case twin gives the claim up.
    for (size_t i = 0; i < entries.size(); i++) {
        if (!shows_as_itself(entries[i].host))
            continue;
        showable[i] = true;
        auto [at, fresh] = by_dos.emplace(upper(entries[i].host), uint32_t(i));
        if (fresh) {
            plain[i] = true;
            entries[i].dos = at->first;
        } else if (at->second != TWIN) {
            plain[at->second] = false;
            at->second = TWIN;
            twins.push_back(at->first);
        }
    }
    for (const std::string& t : twins) {
        by_dos.erase(t);
        l->twins.insert(t);
    }
    for (size_t i = 0; i < entries.size(); i++) {
        if (plain[i])
            continue;
        for (unsigned salt = 0;; salt++) {
            std::string m = mangle_name(entries[i].host, salt);
            if (by_dos.emplace(m, uint32_t(i)).second) {
                entries[i].dos = std::move(m);
                break;
            }
        }
        if (showable[i])
            l->twins.insert(entries[i].dos);
    }
}

// Reads a host directory. The entry types come from the directory itself where the file
// system gives them; links and unknown types are looked up.

} // namespace dos_detail

using namespace dos_detail;

int dos_valid_name(const char* name)
{
    if (!name)
        return 0;
    const char* dot = std::strchr(name, '.');
    size_t base_len = dot ? size_t(dot - name) : std::strlen(name);
    if (base_len < 1 || base_len > 8)
        return 0;
    for (size_t i = 0; i < base_len; i++)
        if (!is_dos_char((unsigned char)name[i]))
            return 0;
    if (!dot)
        return 1;
    size_t ext_len = std::strlen(dot + 1);
    if (ext_len < 1 || ext_len > 3)
        return 0;
    for (size_t i = 0; i < ext_len; i++)
        if (!is_dos_char((unsigned char)dot[1 + i]))
            return 0;
    return 1;
}

int dos_is_device(const char* name) { return name && is_device_base(name) ? 1 : 0; }

namespace dos_detail {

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
                while (j < width)
                    to[j++] = '?';
                return;
            }
            to[j++] = upper_char(c);
        }
    };
    fill(s, base_len, out, 8);
    fill(ext, std::strlen(ext), out + 8, 3);
}

} // namespace dos_detail

int dos_match_pattern(const char* pattern, const char* name)
{
    if (!pattern || !name)
        return 0;
    char p[11], n[11];
    fcb_form(pattern, p, true);
    fcb_form(name, n, false);
    for (int i = 0; i < 11; i++)
        if (p[i] != '?' && p[i] != n[i])
            return 0;
    return 1;
}
