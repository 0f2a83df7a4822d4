// LOGFILE: the download table and KORVENT.LOG, the discovery of new downloads and their order.
#include "log/logfile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "log/logentry.h"
#include "services/diskscan.h"
#include "services/util.h"
#include "ui/kit/kit.h"

DownloadTable download_table;

namespace {

constexpr int VERSION1_RECORD = 158;
constexpr uint8_t MAGIC[4] = {0xAA, 0x00, 0x11, 0xFF};
const char* const REMOVAL_MARK = "*****"; // with its NUL, fills the six date bytes

LogHeader log_header;
int16_t header_made = 0;
// A scan of a big download directory meets the full table once per ZIP file left out: the
// message comes once per start. Add to Log, which the user asks for, is answered every time.
int16_t full_message_shown = 0;
int16_t scanning = 0;

// Length of a text field that may lack its NUL.
size_t field_len(const char* field, size_t width) { return strnlen(field, width); }

void upcase_field(char* field, size_t width)
{
    size_t n = field_len(field, width);
    for (size_t i = 0; i < n; i++)
        field[i] = char(dos_upper(field[i]));
}

// A record from the file may lack a NUL in a text field; every later reader of the table
// treats the fields as strings, so the last byte of such a field is made the NUL.
void terminate_fields(DownloadEntry* e)
{
    if (field_len(e->base_name, sizeof e->base_name) == sizeof e->base_name)
        e->base_name[sizeof e->base_name - 1] = 0;
    if (field_len(e->program_dir, sizeof e->program_dir) == sizeof e->program_dir)
        e->program_dir[sizeof e->program_dir - 1] = 0;
    if (field_len(e->zip_dir, sizeof e->zip_dir) == sizeof e->zip_dir)
        e->zip_dir[sizeof e->zip_dir - 1] = 0;
}

std::string log_dir() { return path_in_dir(prodigy_dir, "LOG"); }

void make_header()
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::memset(&log_header, 0, sizeof log_header);
    std::memcpy(log_header.bytes, MAGIC, 4);
    std::memcpy(log_header.bytes + 4, "1.1", 4);
    std::memcpy(log_header.bytes + 8, "KOR Log File Version 2.0", 25);
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char date[30];
    std::snprintf(date, sizeof date, "%s %s %02d %02d:%02d:%02d %4d", days[tm.tm_wday % 7],
                  months[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  tm.tm_year + 1900);
    std::string text = std::string(date) + "\n";
    std::memcpy(log_header.bytes + 48, text.c_str(), std::min<size_t>(text.size() + 1, 30));
    header_made = 1;
}

void show_full_message()
{
    const char* lines[] = {"There are more downloads than I can display.",
                           "Only 250 downloaded packages will be shown.", nullptr};
    show_lines(lines);
}

// Makes room for one more entry; false (after the message) when the table is full.
bool make_room()
{
    DownloadTable& t = download_table;
    if (t.count >= MAX_ENTRIES) {
        if (!scanning || !full_message_shown)
            show_full_message();
        full_message_shown = 1;
        t.table_full = 1;
        return false;
    }
    if (!t.entries || t.count >= t.capacity) {
        // Out of memory ends the program through the new-handler.
        int16_t capacity = int16_t(t.entries ? t.capacity + TABLE_STEP : TABLE_STEP);
        DownloadEntry* grown = new DownloadEntry[capacity];
        if (t.entries)
            std::memcpy(grown, t.entries, sizeof(DownloadEntry) * size_t(t.count));
        delete[] t.entries;
        t.entries = grown;
        t.capacity = capacity;
    }
    return true;
}

// 1 when find_file finds something for the pattern; the search is closed again.
bool found(const std::string& pattern, int attributes, int need_attrib, bool skip_dot_names)
{
    DosFindRecord rec;
    for (int f = find_file(1, pattern.c_str(), attributes, &rec); f;
         f = find_file(0, nullptr, attributes, &rec)) {
        if (need_attrib && !(rec.attrib & need_attrib))
            continue;
        if (skip_dot_names && rec.name[0] == '.')
            continue;
        dos_find_close(&rec);
        return true;
    }
    return false;
}

// The name, date and size of a new entry, from the find record of its ZIP file.
void add_entry_fields(DownloadEntry* e, const DosFindRecord& record)
{
    size_t n = field_len(record.name, sizeof record.name);
    n = n >= 4 ? n - 4 : 0;
    std::memcpy(e->base_name, record.name, std::min(n, sizeof e->base_name - 1));
    DosDateTime when = dos_unpack_date(record.file_date, record.file_time);
    char date[16];
    std::snprintf(date, sizeof date, "%02d%02d%02d", when.month, when.day, when.year % 100);
    std::memcpy(e->file_date, date, sizeof e->file_date);
    e->zip_size = int32_t(record.file_size);
}

// Entries on a floppy drive, on a drive not mapped today or on a disk not mounted are not
// checked: their stored flags stand, so nothing is lost because a disk was away for one run.
bool unchecked(const char* path) { return on_floppy(path) || on_absent_drive(path); }

// A DOS name changes when a case twin comes or goes beside it (GAME.ZIP beside game.zip
// shows shortened, and alone again as GAME.ZIP). These are the entries of a directory (dir
// with its backslash) that do not show under `want` now but can, as found records.
std::vector<DosFindRecord> renamed_candidates(const std::string& dir, int mask,
                                              const std::string& want)
{
    std::vector<DosFindRecord> out;
    std::vector<std::string> names;
    if (dos_renamed_entries(dir.c_str(), want.c_str(), &names) != DOS_OK)
        return out;
    for (const std::string& name : names) {
        DosFindRecord rec;
        if (!find_file(1, (dir + name).c_str(), mask, &rec))
            continue;
        dos_find_close(&rec);
        if (!(mask & DOS_ATTR_DIRECTORY) || (rec.attrib & DOS_ATTR_DIRECTORY))
            out.push_back(rec);
    }
    return out;
}

// The entry follows its ZIP file to the name it shows under now: of the candidates, the one
// of the entry's size and date first. False when there is none.
bool follow_zip(DownloadEntry* e)
{
    std::string dir = path_in_dir(zip_directory(e), "");
    std::string best;
    int best_score = -1;
    for (const DosFindRecord& rec : renamed_candidates(dir, 0x21, entry_name(e) + ".ZIP")) {
        std::string name = field_text(rec.name, sizeof rec.name);
        if (name.size() < 5)
            continue;
        DownloadEntry as_found;
        add_entry_fields(&as_found, rec);
        int score = (int32_t(rec.file_size) == e->zip_size ? 2 : 0) +
                    (std::memcmp(as_found.file_date, e->file_date, 6) == 0 ? 1 : 0);
        if (score > best_score) {
            best = name.substr(0, name.size() - 4);
            best_score = score;
        }
    }
    if (best.empty())
        return false;
    std::memset(e->base_name, 0, sizeof e->base_name);
    std::memcpy(e->base_name, best.data(), std::min(best.size(), sizeof e->base_name - 1));
    return true;
}

// The entry follows its program directory the same way, when one directory alone can show
// under its name (two new twins of it could both: neither is taken).
bool follow_program_dir(DownloadEntry* e)
{
    std::string path = entry_program_dir(e);
    size_t cut = path.rfind('\\');
    if (cut == std::string::npos || cut + 1 >= path.size())
        return false;
    std::string parent = path.substr(0, cut + 1);
    std::vector<DosFindRecord> found_dirs =
        renamed_candidates(parent, DOS_ATTR_DIRECTORY, path.substr(cut + 1));
    if (found_dirs.size() != 1)
        return false;
    std::string moved = parent + field_text(found_dirs[0].name, sizeof found_dirs[0].name);
    if (moved.size() >= sizeof e->program_dir)
        return false;
    std::memset(e->program_dir, 0, sizeof e->program_dir);
    std::memcpy(e->program_dir, moved.data(), moved.size());
    return true;
}

void check_zip(DownloadEntry* e)
{
    if (!e->zip_present)
        return;
    upcase_field(e->zip_dir, sizeof e->zip_dir);
    std::string path = zip_path_of(e);
    if (unchecked(path.c_str()))
        return;
    e->zip_present = found(path, 0x21, 0, false) || follow_zip(e) ? 1 : 0;
}

void check_program(DownloadEntry* e)
{
    strip_backslash(e->program_dir);
    e->program_present = e->state == 2 ? 1 : 0;
    if (!e->program_present)
        return;
    upcase_field(e->program_dir, sizeof e->program_dir);
    if (unchecked(e->program_dir))
        return;
    std::string dir = e->program_dir;
    // A root directory is no entry of a parent: its drive answers for it.
    bool root = is_root_dir(e->program_dir) && dir.size() >= 2 && dir[1] == ':';
    bool exists = root || found(dir, 0x10, DOS_ATTR_DIRECTORY, false);
    if (!exists && follow_program_dir(e)) {
        exists = true;
        dir = e->program_dir;
    }
    e->program_present = exists && found(path_in_dir(dir, "*.*"), 0x37, 0, true) ? 1 : 0;
}

// Builds the 18-byte sort key with its NUL.
void sort_key(const DownloadEntry* e, uint8_t* key)
{
    key[0] = uint8_t(e->file_date[4]);
    key[1] = uint8_t(e->file_date[5]);
    // Two-digit years read in a window, 80-99 as 19xx and 00-79 as 20xx: shifted by 20 they
    // compare in that order and stay two digits. A damaged year (and the removal mark) stays.
    if (std::isdigit(key[0]) && std::isdigit(key[1])) {
        int year = ((key[0] - '0') * 10 + (key[1] - '0') + 20) % 100;
        key[0] = uint8_t('0' + year / 10);
        key[1] = uint8_t('0' + year % 10);
    }
    key[2] = uint8_t(e->file_date[0]);
    key[3] = uint8_t(e->file_date[1]);
    key[4] = uint8_t(e->file_date[2]);
    key[5] = uint8_t(e->file_date[3]);
    // Inverting the name puts shorter names first within a date.
    for (int i = 0; i < 12; i++)
        key[6 + i] = uint8_t(0x7A - uint8_t(e->base_name[i]));
    key[18] = 0;
}

bool write_all(int handle, const void* buf, uint32_t count)
{
    uint32_t written = 0;
    return dos_write(handle, buf, count, &written) == DOS_OK && written == count;
}

} // namespace

void create_table()
{
    free_table();
    download_table.entries = new DownloadEntry[TABLE_STEP];
    download_table.capacity = TABLE_STEP;
    full_message_shown = 0;
}

void free_table()
{
    delete[] download_table.entries;
    download_table = DownloadTable{};
    header_made = 0;
}

void add_entry(DosFindRecord record, const char* zip_dir)
{
    if (!make_room())
        return;
    DownloadEntry e;
    std::memset(&e, 0, sizeof e);
    add_entry_fields(&e, record);
    e.state = 1;
    e.zip_present = 1;
    e.program_present = 0;
    if (zip_dir)
        std::memcpy(e.zip_dir, zip_dir, field_len(zip_dir, sizeof e.zip_dir - 1));
    download_table.entries[download_table.count++] = e;
}

void load_log()
{
    if (download_table.table_full)
        return;
    std::string path = path_in_dir(log_dir(), "KORVENT.LOG");
    int handle;
    if (dos_open(path.c_str(), DOS_READ, &handle) != DOS_OK) {
        make_header();
        return;
    }
    LogHeader read_header;
    std::memset(&read_header, 0, sizeof read_header);
    uint32_t got = 0;
    int rc = dos_read(handle, read_header.bytes, sizeof read_header.bytes, &got);
    bool version2 = rc == DOS_OK && got >= 4 && !std::memcmp(read_header.bytes, MAGIC, 4);
    if (version2 && got == sizeof read_header.bytes) {
        log_header = read_header;
        header_made = 1;
    } else {
        // A version-1 log, or a header cut short: a new header, and version 1 starts over.
        make_header();
        if (!version2)
            dos_seek(handle, 0, DOS_SEEK_SET, nullptr);
    }
    bool more = !version2 || got == sizeof read_header.bytes;
    while (more) {
        DownloadEntry e;
        std::memset(&e, 0, sizeof e);
        uint32_t want = version2 ? sizeof e : VERSION1_RECORD;
        if (dos_read(handle, &e, want, &got) != DOS_OK || got != want)
            break;
        if (!version2) {
            // Version 1 kept every ZIP in the PRODIGY directory.
            std::memset(e.zip_dir, 0, sizeof e.zip_dir);
            e.zip_dir[0] = '*';
        }
        if (!make_room())
            break;
        terminate_fields(&e);
        check_zip(&e);
        check_program(&e);
        if (!e.program_present)
            e.state = 1;
        if (e.program_present || e.zip_present)
            download_table.entries[download_table.count++] = e;
    }
    dos_close(handle);
    sort_entries();
}

void save_log()
{
    std::string dir = log_dir();
    if (!found(dir, 0x10, DOS_ATTR_DIRECTORY, false))
        dos_mkdir(dir.c_str());
    if (!header_made)
        make_header();

    // The new log is written beside the old one and takes its place only when complete, so a
    // failure at any point leaves the previous log as it was.
    std::string temp = dir + "\\KORVENT.NEW";
    std::string path = dir + "\\KORVENT.LOG";
    // A read-only log stays as it is, as creating over it would be refused.
    int attributes;
    if (dos_get_attributes(path.c_str(), &attributes) == DOS_OK && (attributes & DOS_ATTR_READONLY))
        return;
    int handle;
    if (dos_create(temp.c_str(), 0, &handle) != DOS_OK)
        return;
    uint32_t body = uint32_t(download_table.count) * sizeof(DownloadEntry);
    bool ok = write_all(handle, log_header.bytes, sizeof log_header.bytes) &&
              (body == 0 || write_all(handle, download_table.entries, body)) &&
              dos_commit(handle) == DOS_OK;
    ok = dos_close(handle) == DOS_OK && ok;
    if (!ok || dos_replace(temp.c_str(), path.c_str()) != DOS_OK)
        dos_delete(temp.c_str());
}

const char* zip_dir_of(const DownloadEntry* entry)
{
    static char buf[81];
    const char* source = entry->zip_dir;
    size_t width = sizeof entry->zip_dir;
    if (field_len(entry->zip_dir, width) == 1 && entry->zip_dir[0] == '*') {
        source = prodigy_dir;
        width = sizeof prodigy_dir;
    }
    size_t n = std::min(field_len(source, width), sizeof buf - 1);
    for (size_t i = 0; i < n; i++)
        buf[i] = char(dos_upper(source[i]));
    buf[n] = 0;
    strip_backslash(buf);
    return buf;
}

void scan_downloads()
{
    if (download_table.table_full)
        return;
    std::string pattern = path_in_dir(prodigy_dir, "*.ZIP");
    DosFindRecord rec;
    for (int f = find_file(1, pattern.c_str(), 0x21, &rec); f;
         f = find_file(0, nullptr, 0x21, &rec)) {
        std::string name = field_text(rec.name, sizeof rec.name);
        if (name.size() < 4)
            continue;
        name.resize(name.size() - 4);
        bool known = false;
        for (int16_t i = 0; i < download_table.count && !known; i++) {
            const DownloadEntry& e = download_table.entries[i];
            size_t n = field_len(e.base_name, sizeof e.base_name);
            known = n == name.size() &&
                    std::equal(name.begin(), name.end(), e.base_name,
                               [](char a, char b) { return dos_upper(a) == dos_upper(b); });
        }
        if (!known) {
            scanning = 1;
            add_entry(rec, "*");
            scanning = 0;
        }
    }
    sort_entries();
}

void sort_entries()
{
    DownloadEntry* first = download_table.entries;
    if (!first || download_table.count < 2)
        return;
    std::sort(
        first, first + download_table.count,
        [](const DownloadEntry& a, const DownloadEntry& b) { return compare_entries(&a, &b) < 0; });
}

int16_t compare_entries(const DownloadEntry* a, const DownloadEntry* b)
{
    uint8_t ka[19], kb[19];
    sort_key(a, ka);
    sort_key(b, kb);
    for (int i = 0;; i++) {
        uint8_t ca = uint8_t(dos_upper(ka[i])), cb = uint8_t(dos_upper(kb[i]));
        if (ca != cb)
            return ca > cb ? -1 : 1; // the greater key comes first
        if (!ca)
            return 0;
    }
}

void follow_renamed_files()
{
    DownloadTable& t = download_table;
    for (int16_t i = 0; i < t.count; i++) {
        DownloadEntry* e = &t.entries[i];
        std::string path = zip_path_of(e);
        if (e->zip_present && !unchecked(path.c_str()) && !found(path, 0x21, 0, false))
            follow_zip(e);
        const char* dir = e->program_dir;
        if (e->program_present && !is_root_dir(dir) && !unchecked(dir) &&
            !found(dir, 0x10, DOS_ATTR_DIRECTORY, false))
            follow_program_dir(e);
    }
}

void mark_and_drop_entry(DownloadEntry* entry)
{
    DownloadTable& t = download_table;
    if (!entry || t.count <= 0 || entry < t.entries || entry >= t.entries + t.count)
        return;
    std::memcpy(entry->file_date, REMOVAL_MARK, sizeof entry->file_date);
    sort_entries();
    // The mark sorts after every real date; a damaged date can still sort below it, so the
    // marked record itself is the one taken out.
    int16_t at = int16_t(t.count - 1);
    while (at > 0 && std::memcmp(t.entries[at].file_date, REMOVAL_MARK, sizeof entry->file_date))
        at--;
    std::memmove(t.entries + at, t.entries + at + 1,
                 sizeof(DownloadEntry) * size_t(t.count - 1 - at));
    t.count--;
    save_log();
}
