// Shared inside the DOS layer only: the drive table, the host-name to DOS-name mapping and the
// path normaliser that every call of the layer goes through.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>

namespace dos_detail {

// One visible host directory entry with the DOS name it shows under.
struct HostEntry {
    std::string host; // the host name
    std::string dos;  // NAME.EXT, upper case
    bool dir = false;
    bool gone = false; // removed from the host since the listing was read
};

// An index of a listing's entries by DOS name, open addressing: the slots hold positions in
// the listing's entries, whose own names are the keys, so it is one array however many names
// there are.
struct DosIndex {
    std::vector<uint64_t> slots; // the name's hash << 32 | a position, EMPTY_SLOT or ERASED_SLOT
    size_t filled = 0;           // slots that are not empty (erased ones count)
    size_t live = 0;             // positions held
};
constexpr uint32_t EMPTY_SLOT = UINT32_MAX;
constexpr uint32_t ERASED_SLOT = UINT32_MAX - 1;

// The visible entries of one host directory, in host byte order, with their DOS names and
// an index by DOS name. A kept listing changes only where that leaves every other name as
// it is: an entry removed is marked gone (it leaves the index), one made is added at the end;
// entries never move, so positions in the listing stay valid.
struct Listing {
    std::vector<HostEntry> entries;
    size_t sorted = 0; // entries[0, sorted) are in host byte order, the rest were added
    DosIndex by_dos;   // DOS name -> index in entries
    std::unordered_map<std::string, uint32_t> added; // host name -> index, of those added
    // The names of case twins, as each shows and as upper case: a twin's removal changes the
    // name the other shows under, and a name made in that form would be another twin.
    std::unordered_set<std::string> twins;
};
using ListingRef = std::shared_ptr<const Listing>;

// A DOS path taken apart and normalised: drive, directory components, last name.
struct DosPath {
    int drive = 0;                 // 0 = A:
    std::vector<std::string> dirs; // directory components below the root, upper case
    std::string name;              // the last component (may hold wildcards), "" when none
};

constexpr int ZDRIVE = 25;

// ---- drives (dos_drives.cpp) ----
const std::string& drive_root(int drive); // "" when unmapped
int current_drive();
const std::vector<std::string>& drive_cwd(int drive);
const std::string* host_path_kept(); // the host PATH at start, null when unset
// true when a parent DOS layer started this process (it handed down KOR_DOSDIRS).
bool started_by_parent_layer();

// ---- paths (dos_paths.cpp) ----
// Splits spec into drive, directory and last name with the current directory filled in,
// "." and ".." resolved and names truncated to 8.3 as DOS does. wildcards: '*' and '?' allowed
// in the last name. Returns 0 or a DOS error.
int normalize(const char* spec, bool wildcards, DosPath* out);
// "\A\B" form of a directory list ("\" for the root).
std::string dir_text(const std::vector<std::string>& dirs);
// A normalising or directory error as a call on a directory reports it: an invalid drive
// stays, anything else is path not found.
int as_path_error(int rc);

// ---- environment (dos_env.cpp) ----
// Makes the DOS environment at start-up.
void env_init();

// ---- names (dos_names.cpp) ----
bool is_dos_char(unsigned char c);
// The 8.3 name a host name shows under when it cannot show as itself (salt 0 first).
std::string mangle_name(const std::string& host, unsigned salt);
// A host name that can show as itself: a valid 8.3 name that is no device name.
bool shows_as_itself(const std::string& host);
// Gives each entry of a listing read in host byte order its DOS name and fills the index.
void name_entries(Listing* l);
bool is_device_base(std::string_view name); // "NUL", "PRN.TXT", "COM1:" ...
// The index by DOS name: the position of the entry that shows under dos, or -1; entries[at]
// added under its DOS name (which the index must not hold yet); the entry under dos taken out
// (its position stays in entries).
int64_t index_find(const Listing& l, std::string_view dos);
void index_add(Listing* l, uint32_t at);
void index_erase(Listing* l, std::string_view dos);
// The 11-character blank-padded form DOS compares names and patterns in ('*' fills its field
// with '?' in a pattern); a name matches where the pattern is '?' or the same.
void fcb_form(const char* s, char out[11], bool pattern);
// The device a path names ("NUL" for "C:\\X\\NUL.TXT"), or "".
std::string device_of(std::string_view path);
std::string upper(std::string s);
// DOS upper case of one character (ASCII letters only), for the loops over every name.
inline char upper_char(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
std::string join_host(const std::string& dir, const std::string& name);
// stat of a host path following links; false for what DOS cannot see.
bool visible_stat(const std::string& host_path, struct stat* st);

// ---- the directory cache (dos_cache.cpp) ----
// The listing of a host directory: kept from an earlier call while the directory is
// unchanged, else read afresh. 0 or DOSERR_PATH_NOT_FOUND.
int dir_listing(const std::string& host_dir, ListingRef* out);
// The entry that shows under an upper-case DOS name, or that has a host name; null when none.
const HostEntry* find_dos(const Listing& l, const std::string& dos_name);
const HostEntry* find_host(const Listing& l, const std::string& host_name);
// Its listing is read afresh at the next use.
void forget_dir(const std::string& host_dir);
// Called before the layer itself changes a host directory (an entry made, renamed or
// removed): where the directory is watched its listing follows the change, else it is read
// afresh at the next use.
void before_change(const std::string& host_dir);
// Called after the layer made host_name in host_dir as a new regular file (O_EXCL), before
// the next events are taken.
void made_file(const std::string& host_dir, const std::string& host_name);
// Forgets every listing (a new drive mapping; tests).
void forget_all_dirs();
// True when a listing of the directory is kept that the next use may take without reading.
bool listing_kept(const std::string& host_dir);
// Whether a directory's kept names are used without a look at the directory (for tests).
bool listing_reached(const std::string& host_dir);
// Host path of a directory given as DOS components of a drive; DOSERR_PATH_NOT_FOUND when a
// component does not resolve to a directory. With listing, also the directory's listing
// (which fails for a directory that cannot be read).
int resolve_dir(int drive, const std::vector<std::string>& dirs, std::string* host_dir,
                ListingRef* listing = nullptr);
// Looks up one DOS name in a host directory: 0 and the entry, DOSERR_FILE_NOT_FOUND, or
// DOSERR_PATH_NOT_FOUND when the directory cannot be read.
int lookup(const std::string& host_dir, const std::string& dos_name, HostEntry* out);
// Whether the user may write the host file (the mode bits where they decide, else the kernel).
bool may_write(const std::string& host_path, const struct stat& st);

// ---- find (dos_find.cpp) ----
// DOS attribute, packed time and date of a host entry.
int host_attributes(int drive, const std::string& host_name, const std::string& host_path,
                    const struct stat& st);
void pack_time(time_t t, uint16_t* time, uint16_t* date);
void pack_time_afresh(time_t t, uint16_t* time, uint16_t* date); // without the kept last one
void forget_packed_time();   // the zone may have changed (start-up)
void forget_unpacked_time(); // the same, for the conversions the other way (dos_files.cpp)

// ---- files (dos_files.cpp) ----
int errno_to_dos(int err, int fallback);

// ---- temporary files ----
void remove_temp_files(); // every file dos_temp_file made that is still there

} // namespace dos_detail
