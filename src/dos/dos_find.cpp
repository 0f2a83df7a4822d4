// Find first / find next. The search state lives in a small table of the layer; the record's
// reserved bytes hold the slot and a generation number, so a record of a search that was
// given up and whose slot was reused simply finds no more files.
#include "dos/dos.h"
#include "dos/dos_internal.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include <sys/stat.h>

namespace dos_detail {

namespace {

// The last time converted: the files of a directory were mostly made within the same few
// seconds, and the local time of a moment is the same at every call (the zone is set once,
// at start-up).
struct PackedTime {
    bool known = false;
    time_t t = 0;
    uint16_t time = 0, date = 0;
};
PackedTime last_packed;

} // namespace

void pack_time(time_t t, uint16_t* time_out, uint16_t* date_out)
{
    if (last_packed.known && last_packed.t == t) {
        *time_out = last_packed.time;
        *date_out = last_packed.date;
        return;
    }
    pack_time_afresh(t, time_out, date_out);
    last_packed = PackedTime{true, t, *time_out, *date_out};
}

void forget_packed_time() { last_packed = PackedTime{}; }

void pack_time_afresh(time_t t, uint16_t* time_out, uint16_t* date_out)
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

namespace {

// The attributes an entry's name and kind give: all but a file's read-only mark off Z:.
int listed_attributes(int drive, const std::string& host_name, bool dir)
{
    int a = dir ? DOS_ATTR_DIRECTORY : DOS_ATTR_ARCHIVE | (drive == ZDRIVE ? DOS_ATTR_READONLY : 0);
    if (!host_name.empty() && host_name[0] == '.')
        a |= DOS_ATTR_HIDDEN;
    return a;
}

} // namespace

int host_attributes(int drive, const std::string& host_name, const std::string& host_path,
                    const struct stat& st)
{
    int a = listed_attributes(drive, host_name, S_ISDIR(st.st_mode));
    // A file without any write bit counts as read-only even for a user who could write it
    // anyway (root), as the DOS attribute is a mark on the file.
    if (!S_ISDIR(st.st_mode) &&
        ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || !may_write(host_path, st)))
        a |= DOS_ATTR_READONLY;
    return a;
}

} // namespace dos_detail

using namespace dos_detail;

namespace {

constexpr int MAX_SEARCHES = 64;
constexpr uint8_t MAGIC0 = 'K', MAGIC1 = 'F';

struct Search {
    bool used = false;
    uint32_t generation = 0;
    uint64_t last_use = 0;
    int drive = 0;
    int attributes = 0;
    std::string host_dir;
    std::string pattern;
    char pattern_fcb[11];     // the pattern's FCB form
    bool matches_all = false; // it is all '?' ("*.*")
    int dots = 0;             // "." and ".." still to give
    ListingRef listing;       // the names as they were at find first
    size_t next = 0, end = 0; // the part of the listing still to look at
};

Search searches[MAX_SEARCHES];
uint32_t generation_counter = 0;
uint64_t use_counter = 0;

Search* slot_of(const DosFindRecord* rec, int* index)
{
    if (!rec)
        return nullptr;
    if (rec->reserved[1] != MAGIC0 || rec->reserved[2] != MAGIC1)
        return nullptr;
    int i = rec->reserved[3];
    uint32_t gen;
    std::memcpy(&gen, rec->reserved + 4, 4);
    if (i >= MAX_SEARCHES || !searches[i].used || searches[i].generation != gen)
        return nullptr;
    if (index)
        *index = i;
    return &searches[i];
}

void release(Search* s) { *s = Search{}; }

// The hidden, system and directory bits of an entry must all be asked for.
bool attr_matches(int attrib, int mask)
{
    return (attrib & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY) & ~mask) == 0;
}

// Whether name matches as its fcb_form would, compared field by field in place: every name
// of a directory passes here, and most fail on their first characters or their extension.
bool matches(const char pattern_fcb[11], const std::string& name)
{
    auto fits = [&](size_t at, char c) { return pattern_fcb[at] == '?' || pattern_fcb[at] == c; };
    const char* s = name.c_str();
    size_t at = 0;
    // The base: what comes before the first dot, its first eight characters counting.
    for (; *s && *s != '.'; s++)
        if (at < 8 && !fits(at++, upper_char(*s)))
            return false;
    for (; at < 8; at++)
        if (!fits(at, ' '))
            return false;
    // The extension: the first three characters after that dot.
    if (*s == '.')
        s++;
    for (; *s && at < 11; s++)
        if (!fits(at++, upper_char(*s)))
            return false;
    for (; at < 11; at++)
        if (!fits(at, ' '))
            return false;
    return true;
}

// The next entry to give: a dot entry, or one of the listing that matches the pattern.
const HostEntry* next_entry(Search* s)
{
    static const HostEntry DOT{".", ".", true}, DOTDOT{"..", "..", true};
    if (s->dots > 0)
        return s->dots-- == 2 ? &DOT : &DOTDOT;
    while (s->next < s->end) {
        const HostEntry& e = s->listing->entries[s->next++];
        if (!e.gone && (s->matches_all || matches(s->pattern_fcb, e.dos)))
            return &e;
    }
    return nullptr;
}

// The record of an entry: its attributes, date, time and size from a look at it on the host,
// or (DOS_FIND_NAMES) what its name and kind give. False when it is gone or not asked for.
bool fill_record(const Search& s, const HostEntry& e, DosFindRecord* rec)
{
    static const std::string none;
    bool dot = e.host == "." || e.host == "..";
    const std::string& name = dot ? none : e.host; // the dot entries are never hidden
    int attrib;
    uint16_t t = 0, d = 0; // the record is packed: no pointers into it
    uint32_t size = 0;
    if (s.attributes & DOS_FIND_NAMES) {
        attrib = listed_attributes(s.drive, name, e.dir);
    } else {
        std::string hp = e.host == "."    ? s.host_dir
                         : e.host == ".." ? join_host(s.host_dir, "..")
                                          : join_host(s.host_dir, e.host);
        struct stat st;
        if (!visible_stat(hp, &st))
            return false; // gone since find first
        attrib = host_attributes(s.drive, name, hp, st);
        pack_time(st.st_mtime, &t, &d);
        if (!S_ISDIR(st.st_mode))
            size = st.st_size >= 0x7FFFFFFF ? 0x7FFFFFFFu : uint32_t(st.st_size);
    }
    if (!attr_matches(attrib, s.attributes))
        return false;
    rec->attrib = uint8_t(attrib);
    rec->file_time = t;
    rec->file_date = d;
    rec->file_size = size;
    std::memset(rec->name, 0, sizeof rec->name);
    std::strncpy(rec->name, e.dos.c_str(), 12);
    return true;
}

int deliver(Search* s, DosFindRecord* rec)
{
    while (const HostEntry* found = next_entry(s))
        if (fill_record(*s, *found, rec))
            return DOS_OK;
    return DOSERR_NO_MORE_FILES;
}

bool all_wild(const std::string& pattern)
{
    for (char c : pattern)
        if (c != '*' && c != '?' && c != '.')
            return false;
    return true;
}

} // namespace

DosDateTime dos_unpack_date(uint16_t date, uint16_t time)
{
    return DosDateTime{1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F,
                       time >> 11,         (time >> 5) & 0x3F, (time & 0x1F) * 2};
}

int dos_find_first(const char* pattern, int attributes, DosFindRecord* rec)
{
    if (!rec)
        return DOSERR_INVALID_FUNCTION;
    std::memset(rec, 0, sizeof *rec);
    DosPath p;
    int rc = normalize(pattern, true, &p);
    if (rc != DOS_OK)
        return rc == DOSERR_INVALID_DRIVE    ? rc
               : rc == DOSERR_PATH_NOT_FOUND ? rc
                                             : DOSERR_FILE_NOT_FOUND;
    if (p.name.empty())
        return DOSERR_FILE_NOT_FOUND;
    // Only the volume label was asked for; the drives have none.
    if ((attributes & 0xFF) == DOS_ATTR_VOLUME)
        return DOSERR_FILE_NOT_FOUND;
    std::string host;
    ListingRef listing;
    rc = resolve_dir(p.drive, p.dirs, &host, &listing);
    if (rc != DOS_OK)
        return as_path_error(rc);

    // Reuse the least recently used slot when every slot is taken by an abandoned search.
    int idx = 0;
    for (int i = 0; i < MAX_SEARCHES; i++) {
        if (!searches[i].used) {
            idx = i;
            break;
        }
        if (searches[i].last_use < searches[idx].last_use)
            idx = i;
    }
    Search& s = searches[idx];
    s = Search{};
    s.used = true;
    s.generation = ++generation_counter;
    s.last_use = ++use_counter;
    s.drive = p.drive;
    s.attributes = attributes;
    s.host_dir = host;
    s.pattern = p.name;
    fcb_form(s.pattern.c_str(), s.pattern_fcb, true);
    s.matches_all = std::all_of(s.pattern_fcb, s.pattern_fcb + 11, [](char c) { return c == '?'; });
    if ((attributes & DOS_FIND_DOTS) && (attributes & DOS_ATTR_DIRECTORY) && !p.dirs.empty() &&
        all_wild(p.name))
        s.dots = 2;
    s.listing = std::move(listing);
    if (p.name.find_first_of("*?") == std::string::npos) {
        // One name: its entry alone, found by name.
        int64_t at = index_find(*s.listing, p.name);
        if (at >= 0) {
            s.next = size_t(at);
            s.end = size_t(at) + 1;
        }
    } else {
        s.end = s.listing->entries.size();
    }

    rec->reserved[0] = uint8_t(p.drive + 1);
    rec->reserved[1] = MAGIC0;
    rec->reserved[2] = MAGIC1;
    rec->reserved[3] = uint8_t(idx);
    std::memcpy(rec->reserved + 4, &s.generation, 4);
    rc = deliver(&s, rec);
    if (rc != DOS_OK) {
        release(&s);
        return DOSERR_FILE_NOT_FOUND;
    }
    return DOS_OK;
}

int dos_find_next(DosFindRecord* rec)
{
    Search* s = slot_of(rec, nullptr);
    if (!s)
        return DOSERR_NO_MORE_FILES;
    s->last_use = ++use_counter;
    int rc = deliver(s, rec);
    if (rc != DOS_OK)
        release(s);
    return rc;
}

void dos_find_close(DosFindRecord* rec)
{
    if (Search* s = slot_of(rec, nullptr))
        release(s);
}
