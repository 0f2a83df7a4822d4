// DISKSCAN: reads a directory into a list in documentation-first order, the path helpers, and
// the start-up search for the PRODIGY directory and for PKUNZIP.EXE.
#include "services/diskscan.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "dos/dos.h"
#include "ui/kit/kit.h"

// Empty when the search found no directory: locate_prodigy_dir clears its output first and writes
// at most 80 characters and the terminator.
char prodigy_dir[81];
char pkunzip_path[80];

namespace {

// The casts pass characters above 127 as 128 to 255, not as negative numbers. When one string is
// the start of the other, the shorter sorts first, because its terminator is the lower value.
int compare_nocase(const char* a, const char* b)
{
    for (;; a++, b++) {
        int ca = dos_upper((unsigned char)*a), cb = dos_upper((unsigned char)*b);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!ca)
            return 0;
    }
}

// A name shorter than the prefix fails at its own terminator, so nothing is read beyond its end.
bool starts_nocase(const char* s, const char* prefix)
{
    for (; *prefix; s++, prefix++)
        if (dos_upper(*s) != dos_upper(*prefix))
            return false;
    return true;
}

// The first matching test wins, so their order matters: README.DOC gets A from its extension
// before the READ test is reached, while READ.COM gets C and never reaches the .COM test.
char class_letter(const char* name, const char* ext)
{
    if (!compare_nocase(ext, ".DOC"))
        return 'A';
    if (!compare_nocase(ext, ".INF"))
        return 'B';
    if (starts_nocase(name, "READ"))
        return 'C';
    if (!compare_nocase(ext, ".NOT"))
        return 'D';
    if (!compare_nocase(ext, ".TXT"))
        return 'E';
    if (!compare_nocase(ext, ".WRI"))
        return 'F';
    if (!compare_nocase(ext, ".") || !compare_nocase(ext, ".   "))
        return 'G';
    if (!compare_nocase(ext, ".BAT"))
        return 'H';
    if (!compare_nocase(ext, ".COM"))
        return 'I';
    if (!compare_nocase(ext, ".EXE"))
        return 'J';
    // A bracketed directory gets this far even with a listed extension, since the closing bracket
    // stays part of it: "[OLD.DOC]" has the extension ".DOC]". Directories therefore sort last.
    if (name[0] == '[')
        return 'Z';
    return 'K';
}

// Class letter, extension (from the first dot, or "[" without one), then the whole name.
void sort_key(const DirEntry* e, char* key)
{
    // README.TXT gives "C.TXTREADME.TXT" and MAKEFILE gives "K[MAKEFILE". With names of at most 14
    // characters the key needs at most 30 bytes, so the 40-byte buffers hold it uncut.
    const char* dot = std::strchr(e->name, '.');
    const char* ext = dot ? dot : "[";
    std::snprintf(key, 40, "%c%s%s", class_letter(e->name, ext), ext, e->name);
}

DirEntry* new_entry()
{
    // Out of memory ends the program through the new-handler.
    DirEntry* e = new DirEntry;
    // Zeroing sets both links to null, so a new entry already is a complete one-element list and
    // the insertion code sets only the links it changes.
    std::memset(e, 0, sizeof *e);
    return e;
}

// Copies at most width characters and always terminates, so out must hold width + 1 bytes.
void copy_cut(char* out, const char* in, size_t width)
{
    size_t n = 0;
    while (n < width && in[n]) {
        out[n] = in[n];
        n++;
    }
    out[n] = 0;
}

// The path as a directory (with its backslash) in upper case; copy holds DOS_MAX_PATH + 2.
void upper_dir_copy(char* copy, const char* path)
{
    // Cutting one character short of DOS_MAX_PATH leaves room for the backslash and the
    // terminator.
    copy_cut(copy, path, DOS_MAX_PATH - 1);
    add_backslash(copy);
    dos_upper_text(copy);
}

// Normalised drive and directory of a PATH element, or false.
bool element_dir(const std::string& element, char* drive, char* dir)
{
    char name[9], ext[5];
    const char* full = parse_file_spec(element.c_str(), drive, dir, name, ext);
    return full[0] != 0;
}

// An unset PATH becomes an empty string, since a std::string must not be built from a null
// pointer.
std::string path_value()
{
    const char* p = dos_getenv("PATH");
    return p ? p : "";
}

// Any file, hidden ones too, at the exact path: what a search for a tool finds.
bool tool_file_at(const char* path)
{
    int attrib;
    return dos_get_attributes(path, &attrib) == DOS_OK && !(attrib & DOS_ATTR_DIRECTORY);
}

} // namespace

// Returns a sorted, doubly linked list that the caller releases with free_dir_list. The result is
// null with a count of 0 both when nothing matches and when the combined path exceeds 79
// characters.
DirEntry* scan_dir(const char* dir, const char* pattern, int16_t* count, int16_t limit,
                   int16_t* truncated)
{
    *count = 0;
    *truncated = 0;
    DirEntry* head = nullptr;
    char spec[DOS_MAX_PATH + 2];
    std::string s = path_in_dir(dir ? dir : "", pattern ? pattern : "*.*");
    if (s.size() > 79)
        return nullptr;
    std::strcpy(spec, s.c_str());

    DosFindRecord rec;
    for (int found = find_file(1, spec, 0x37, &rec); found;
         found = find_file(0, nullptr, 0x37, &rec)) {
        // Tested before the entry is added, so exactly limit matches leave truncated at 0 and one
        // more sets it. The entries kept are the first ones found, not the first in sort order.
        // Leaving early means the search must be closed here.
        if (*count >= limit) {
            *truncated = 1;
            dos_find_close(&rec);
            return head;
        }
        ++*count;
        DirEntry* e = new_entry();
        e->spare = rec.reserved[20];
        e->attrib = rec.attrib;
        e->file_time = rec.file_time;
        e->file_date = rec.file_date;
        e->file_size = int32_t(rec.file_size);
        // A 12-character name plus its brackets makes 14 characters, which with the terminator
        // just fills the 15-byte field.
        if (rec.attrib == DOS_ATTR_DIRECTORY)
            std::snprintf(e->name, sizeof e->name, "[%s]", rec.name);
        else
            copy_cut(e->name, rec.name, 12);

        if (!head) {
            head = e;
            continue;
        }
        DirEntry* at = head;
        while (true) {
            // Insertion sort: walk on until the new entry sorts before the current one. The strict
            // test puts an entry with an equal key after those already there.
            if (compare_dir_entries(e, at) < 0) {
                e->next = at;
                e->prev = at->prev;
                if (at->prev)
                    at->prev->next = e;
                else
                    head = e;
                at->prev = e;
                break;
            }
            if (!at->next) {
                at->next = e;
                e->prev = at;
                break;
            }
            at = at->next;
        }
    }
    return head;
}

int16_t compare_dir_entries(const DirEntry* a, const DirEntry* b)
{
    char ka[40], kb[40];
    sort_key(a, ka);
    sort_key(b, kb);
    return int16_t(compare_nocase(ka, kb));
}

// Goes straight to the front, because its bracketed name would sort among the directories at the
// end. The count from scan_dir does not include it.
void add_parent_entry(DirEntry** head)
{
    DirEntry* e = new_entry();
    std::strcpy(e->name, "[.Previous.]");
    e->attrib = DOS_ATTR_DIRECTORY;
    e->next = *head;
    if (*head)
        (*head)->prev = e;
    *head = e;
}

void free_dir_list(DirEntry* head)
{
    while (head) {
        // The link must be read before the entry that holds it is deleted.
        DirEntry* next = head->next;
        delete head;
        head = next;
    }
}

// The buffer needs one spare byte beyond the terminator. An empty path becomes "\", the root.
void add_backslash(char* path)
{
    size_t n = std::strlen(path);
    if (n == 0 || path[n - 1] != '\\') {
        path[n] = '\\';
        path[n + 1] = 0;
    }
}

std::string path_in_dir(const std::string& dir, const std::string& name)
{
    if (!dir.empty() && dir.back() == '\\')
        return dir + name;
    return dir + '\\' + name;
}

// A root such as "C:\" shrinks to "C:", the form path_in_dir turns back into a root.
void strip_backslash(char* path)
{
    size_t n = std::strlen(path);
    if (n > 0 && path[n - 1] == '\\')
        path[n - 1] = 0;
}

int file_exists(const char* pattern)
{
    DosFindRecord rec{};
    if (!find_file(1, pattern, DOS_ATTR_READONLY | DOS_ATTR_ARCHIVE, &rec))
        return 0;
    dos_find_close(&rec);
    return 1;
}

// Any output pointer may be null to skip that part. The pieces are parsed into full-size locals
// and then cut to 2, 65, 8 and 4 characters to fit the caller's buffers; the returned path is not
// cut here.
const char* split_path(const char* path, char* drive, char* dir, char* name, char* ext)
{
    char d[DOS_MAX_PATH], di[DOS_MAX_PATH], n[DOS_MAX_PATH], x[DOS_MAX_PATH];
    const char* full = parse_file_spec(path, d, di, n, x);
    if (drive)
        copy_cut(drive, d, 2);
    if (dir)
        copy_cut(dir, di, 65);
    if (name)
        copy_cut(name, n, 8);
    if (ext)
        copy_cut(ext, x, 4);
    return full;
}

int on_floppy(const char* path)
{
    if (!std::strcmp(path, "*"))
        return 0;
    char copy[DOS_MAX_PATH + 2];
    upper_dir_copy(copy, path);
    char drive[3];
    split_path(copy, drive, nullptr, nullptr, nullptr);
    // An unmapped A: or B: is a floppy drive without its disk; the text still names it.
    char letter = drive[0] ? drive[0] : (copy[0] && copy[1] == ':' ? copy[0] : 0);
    return letter == 'A' || letter == 'B' ? 1 : 0;
}

int on_absent_drive(const char* path)
{
    if (!path[0] || path[1] != ':')
        return 0;
    // Drive numbers start at 0 here but at 1 for dos_free_space: C: is 2 for the validity check
    // and 3 for the free space call.
    int drive = dos_upper((unsigned char)path[0]) - 'A';
    if (drive < 0 || drive > 25 || !dos_drive_valid(drive))
        return 1;
    // A drive whose host directory is missing (a disk not mounted) answers no free space.
    DosDiskFree space;
    return dos_free_space(drive + 1, &space) == DOS_OK ? 0 : 1;
}

int is_root_dir(const char* path)
{
    char copy[DOS_MAX_PATH + 2];
    // The added backslash makes "C:" read as the root instead of the drive's current directory.
    upper_dir_copy(copy, path);
    char dir[66];
    split_path(copy, nullptr, dir, nullptr, nullptr);
    return !std::strcmp(dir, "\\") ? 1 : 0;
}

// Tries three places in order and stops at the first hit; out needs 81 bytes and stays empty when
// all fail. prodigy_search_note describes the same places, so change both together.
void locate_prodigy_dir(char* out)
{
    out[0] = 0;
    DosFindRecord rec;

    // The current directory holds prodigy.exe.
    if (find_file(1, "prodigy.exe", 0x21, &rec)) {
        dos_find_close(&rec);
        char cwd[65];
        dos_getcwd(0, cwd);
        std::snprintf(out, 81, "%c:\\%s", char('A' + dos_get_drive()), cwd);
        return;
    }

    // A PATH element naming \PRODIGY directly below a root.
    for (std::string element : dos_split_list(path_value(), ';')) {
        if (element.size() > 79)
            element.resize(79);
        char drive[3], dir[67];
        if (element.empty() || !element_dir(element, drive, dir))
            continue;
        add_backslash(dir);
        // Comparing the whole directory rejects deeper ones: C:\GAMES\PRODIGY yields
        // "\GAMES\PRODIGY\". The match is on the text of the element alone.
        if (!compare_nocase(dir, "\\PRODIGY\\")) {
            std::snprintf(out, 81, "%s%s", drive, dir);
            return;
        }
    }

    // A \PRODIGY directory in the root of the current drive.
    for (int found = find_file(1, "\\PRODIGY", 0x10, &rec); found;
         found = find_file(0, nullptr, 0x10, &rec)) {
        // A DOS search for directories also returns ordinary files, so a plain file named PRODIGY
        // is passed over.
        if (rec.attrib & DOS_ATTR_DIRECTORY) {
            dos_find_close(&rec);
            std::snprintf(out, 81, "%c:\\PRODIGY\\", char('A' + dos_get_drive()));
            return;
        }
    }
}

namespace {

// A DOS path with the host path it shows, "C:\\PRODIGY (/home/me/PRODIGY)".
std::string with_host_path(const std::string& dos_path)
{
    std::string host = dos_host_path_text(dos_path.c_str());
    return host.empty() ? dos_path : dos_path + " (" + host + ")";
}

} // namespace

std::string prodigy_search_note()
{
    char drive = char('A' + dos_get_drive());
    char cwd[66] = "";
    dos_getcwd(0, cwd);
    std::string here = std::string(1, drive) + ":\\" + cwd;
    std::string root_dir = std::string(1, drive) + ":\\PRODIGY";
    std::string path = path_value();
    std::string host_dir = dos_host_path_text(root_dir.c_str());
    std::string note =
        "KOR found no PRODIGY directory, where your downloads arrive. It looked for:\n";
    note += "  prodigy.exe in the current directory, " + with_host_path(here) + "\n";
    note += "  a directory PRODIGY below a root named on KOR_PATH (the DOS PATH is " +
            (path.empty() ? std::string("empty") : path) + ")\n";
    note += "  the directory " + with_host_path(root_dir) + "\n";
    note += "Make the directory " + (host_dir.empty() ? root_dir : host_dir) +
            " and put your downloads into it,\n"
            "or map the drive that holds your PRODIGY directory with KOR_DRIVES, for example\n"
            "KOR_DRIVES=\"C=$HOME/dos\" for $HOME/dos/PRODIGY (kor --help names the settings).\n";
    return note;
}

// Tries dir first, then the PATH elements in order; out needs 80 bytes and stays empty when
// nothing is found. A null or empty dir means the root of the current drive, as add_backslash
// turns it into "\".
void locate_tool(const char* dir, const char* file_name, char* out)
{
    out[0] = 0;
    auto try_in = [&](const std::string& d) {
        char p[DOS_MAX_PATH * 2];
        copy_cut(p, d.c_str(), DOS_MAX_PATH);
        add_backslash(p);
        std::string cand = std::string(p) + file_name;
        if (cand.size() > 79 || !tool_file_at(cand.c_str()))
            return false;
        const char* full = parse_file_spec(cand.c_str(), nullptr, nullptr, nullptr, nullptr);
        // When the candidate cannot be normalised, the path as it was put together is stored
        // instead.
        copy_cut(out, full[0] ? full : cand.c_str(), 79);
        return true;
    };
    if (try_in(dir ? dir : ""))
        return;
    for (const std::string& element : dos_split_list(path_value(), ';'))
        if (try_in(element))
            return;
}
