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

uint32_t fnv1a(std::string_view s, uint32_t h = 2166136261u)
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
    // No valid name is longer than NAME8.EXT: most long host names go without a look.
    return host.size() <= 12 && dos_valid_name(host.c_str()) && !is_device_base(host);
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

namespace {

uint32_t position_of(uint64_t slot) { return uint32_t(slot); }
uint32_t hash_of(uint64_t slot) { return uint32_t(slot >> 32); }

// Puts a position with its name's hash into the first free slot of its probe.
void index_put(DosIndex* ix, uint32_t hash, uint32_t at)
{
    size_t mask = ix->slots.size() - 1;
    // The first erased slot on the way is as good as the empty one at its end.
    size_t i = hash & mask;
    while (position_of(ix->slots[i]) != EMPTY_SLOT && position_of(ix->slots[i]) != ERASED_SLOT)
        i = (i + 1) & mask;
    if (position_of(ix->slots[i]) == EMPTY_SLOT)
        ix->filled++;
    ix->slots[i] = uint64_t(hash) << 32 | at;
    ix->live++;
}

// Sizes the slots for `names` positions at most half full and puts the positions held back
// in (erased slots go).
void index_rebuild(DosIndex* ix, size_t names)
{
    size_t size = 16;
    while (size < names * 2)
        size *= 2;
    std::vector<uint64_t> old(size, EMPTY_SLOT);
    old.swap(ix->slots);
    ix->filled = ix->live = 0;
    for (uint64_t slot : old)
        if (position_of(slot) != EMPTY_SLOT && position_of(slot) != ERASED_SLOT)
            index_put(ix, hash_of(slot), position_of(slot));
}

void index_add(DosIndex* ix, uint32_t hash, uint32_t at)
{
    if ((ix->filled + 1) * 2 > ix->slots.size())
        index_rebuild(ix, ix->live + 1);
    index_put(ix, hash, at);
}

// The slot of the entry under dos, or of the empty slot that ends its probe. The hashes in
// the slots spare a look at the entries' names for all but the one that is found.
size_t index_slot(const Listing& l, std::string_view dos, uint32_t hash)
{
    const std::vector<uint64_t>& slots = l.by_dos.slots;
    size_t mask = slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        uint32_t at = position_of(slots[i]);
        if (at == EMPTY_SLOT ||
            (at != ERASED_SLOT && hash_of(slots[i]) == hash && l.entries[at].dos == dos))
            return i;
    }
}

// Adds entries[at] under dos unless the index holds that name already; whether it did.
bool index_claim(Listing* l, std::string_view dos, uint32_t at)
{
    uint32_t hash = fnv1a(dos);
    if (l->by_dos.live > 0 && position_of(l->by_dos.slots[index_slot(*l, dos, hash)]) != EMPTY_SLOT)
        return false;
    index_add(&l->by_dos, hash, at);
    return true;
}

} // namespace

int64_t index_find(const Listing& l, std::string_view dos)
{
    if (l.by_dos.live == 0)
        return -1;
    uint32_t at = position_of(l.by_dos.slots[index_slot(l, dos, fnv1a(dos))]);
    return at == EMPTY_SLOT ? -1 : int64_t(at);
}

void index_add(Listing* l, uint32_t at) { index_add(&l->by_dos, fnv1a(l->entries[at].dos), at); }

void index_erase(Listing* l, std::string_view dos)
{
    DosIndex& ix = l->by_dos;
    if (ix.live == 0)
        return;
    size_t i = index_slot(*l, dos, fnv1a(dos));
    if (position_of(ix.slots[i]) == EMPTY_SLOT)
        return;
    ix.slots[i] = ERASED_SLOT;
    ix.live--;
}

// Gives each entry its DOS name and fills the index. The result depends only on the set of
// host names: case twins both show mangled, and a collision of mangled names re-salts the
// later one in host byte order.
void name_entries(Listing* l)
{
    std::vector<HostEntry>& entries = l->entries;
    index_rebuild(&l->by_dos, entries.size() + 1);
    std::vector<char> plain(entries.size(), 0), showable(entries.size(), 0);
    std::vector<uint32_t> twins; // the first of each set of case twins
    // Names that can show as themselves claim their name; a case twin gives the claim up.
    for (size_t i = 0; i < entries.size(); i++) {
        if (!shows_as_itself(entries[i].host))
            continue;
        showable[i] = 1;
        entries[i].dos = upper(entries[i].host);
        int64_t at = index_find(*l, entries[i].dos);
        if (at < 0) {
            plain[i] = 1;
            index_add(l, uint32_t(i));
        } else if (plain[size_t(at)]) {
            plain[size_t(at)] = 0;
            twins.push_back(uint32_t(at));
        }
    }
    for (uint32_t t : twins) {
        index_erase(l, entries[t].dos);
        l->twins.insert(entries[t].dos);
    }
    for (size_t i = 0; i < entries.size(); i++) {
        if (plain[i])
            continue;
        for (unsigned salt = 0;; salt++) {
            std::string m = mangle_name(entries[i].host, salt);
            if (index_claim(l, m, uint32_t(i))) {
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
