// The records that the parts of the extraction core share: the archive being read, its
// entries, the window through which its records are read, and the directories of a run.
// Internal to the extractor; unzip.h is its face to the front-end.
#pragma once

#include "decode.h"
#include "unzip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pkunzip {

// The window over the archive for reading its records in order.
constexpr size_t WINDOW = 256u << 10;

enum Action {
    ACT_SKIP,     // reported in the plan, nothing to do
    ACT_DECLINED, // the user chose not to overwrite it: reported, not a warning
    ACT_SILENT,   // not extracted and not reported (a directory entry, a superseded duplicate)
    ACT_WORK,     // tested or extracted by a worker
    ACT_LABEL,    // a DOS volume label: reported as skipped, not a warning
};

enum Method {
    METHOD_STORE = 0,
    METHOD_SHRINK = 1,
    METHOD_REDUCE1 = 2, // to METHOD_REDUCE4 = 5
    METHOD_REDUCE4 = 5,
    METHOD_IMPLODE = 6,
    METHOD_DEFLATE = 8,
    METHOD_DEFLATE64 = 9,
    METHOD_BZIP2 = 12,
};

// What few entries need besides their name, kept apart so that the entries of a large
// archive stay small. It is made before the work and written by the main thread; a worker
// writes only the temporary name of its own entry's output.
struct EntryText {
    std::string local_name; // the local header's name when it decodes differently, or ""
    std::string path;       // the output's relative path when it is not the name itself
    std::string plan_note;  // why the entry is skipped (ACT_SKIP)
    int settled = 0;        // a stored entry's declared size was not its data's:
    uint64_t declared = 0;  // this one (also with `reread`)
    std::string nul_name;   // the whole name when it held a NUL and was cut there
    std::string temp_leaf;  // the name a replacing output is written under until it stands
    int zip64_short = 0;    // its ZIP64 field was read on past its own length
    // The local header tells the data otherwise than the directory: how, and which was read.
    std::string header_note;
    int reread = 0; // read by the local header: the directory's sizes and CRC were these
    uint64_t dir_comp = 0;
    uint32_t dir_crc = 0;
};

struct Entry {
    std::string name; // decoded to UTF-8, shown in messages and used for the output
    std::unique_ptr<EntryText> text;
    // The output path's directory (its first dir_len bytes, "" for the target itself) and its
    // file name (from leaf_at to the end). Names are mostly clean: the path is the name.
    uint32_t dir_len = 0;
    uint32_t leaf_at = 0;
    uint64_t size = 0; // declared uncompressed size
    uint64_t comp_size = 0;
    uint64_t local_offset = 0;
    uint64_t data_offset = 0;
    uint32_t crc = 0;
    uint16_t method = 0;
    uint16_t flags = 0;
    time_t mtime = 0;
    mode_t mode = 0644;
    int dir_fd = -1;     // cached directory, or -1: the worker walks the directory
    uint32_t cd_len = 0; // its record's length in the central directory
    // Filled by the worker.
    int result = PK_OK;
    std::string note;
    uint8_t host = 0; // the system that made the entry
    uint8_t is_dir = 0;
    uint8_t action = ACT_WORK;
    uint8_t replace = 0; // an existing file or link is replaced when the new one stands
    uint8_t discard = 0; // the output is incomplete and is removed again
    // The name is the record's own bytes, printable ASCII, and there are no extra fields.
    uint8_t plain_name = 0;
};

inline EntryText& text_of(Entry* e)
{
    if (!e->text)
        e->text = std::make_unique<EntryText>();
    return *e->text;
}

inline const std::string& no_text()
{
    static const std::string empty;
    return empty;
}

inline const std::string& plan_note_of(const Entry& e)
{
    return e.text ? e.text->plan_note : no_text();
}
inline void set_plan_note(Entry* e, std::string note) { text_of(e).plan_note = std::move(note); }

inline const std::string& local_name_of(const Entry& e)
{
    return e.text ? e.text->local_name : no_text();
}

inline const std::string& out_path(const Entry& e)
{
    return e.text && !e.text->path.empty() ? e.text->path : e.name;
}
inline std::string out_dir(const Entry& e) { return out_path(e).substr(0, e.dir_len); }
inline const char* out_leaf(const Entry& e) { return out_path(e).c_str() + e.leaf_at; }

struct Archive {
    int fd = -1;
    uint64_t size = 0;
    uint64_t cd_offset = 0; // where the central directory is
    uint64_t cd_size = 0;
    uint64_t count = 0;
    // Bytes in front of the archive (a self-extractor's program, padding) that its own offsets
    // do not count: the directory stands this much later than its end record says.
    uint64_t shift = 0;
    // Added to each local header offset the directory gives: the shift, or 0 when the extra
    // bytes stand between the entries and the directory instead.
    uint64_t base = 0;
    // The count is the end record's 16-bit one, which wraps (or stays at 0xFFFF) past 65,534
    // entries when no ZIP64 record was written: the directory is read to its end, as
    // Info-ZIP's unzip reads it, and the count is what it holds.
    int count16 = 0;
    uint16_t disk = 0;   // the end record's number of this disk
    int comment_cut = 0; // the end record's comment runs past the end of the file
};

inline uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t get32(const uint8_t* p)
{
    return uint32_t(get16(p)) | uint32_t(get16(p + 2)) << 16;
}
inline uint64_t get64(const uint8_t* p)
{
    return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32;
}

// Reads n bytes at off: 0, or -1 when the archive ends before them (it may have shrunk since
// it was opened) or cannot be read.
int read_at(int fd, uint64_t off, void* buf, size_t n);

// A window over the archive for its records, read mostly in increasing order of position.
struct Reader {
    int fd = -1;
    uint64_t size = 0;
    std::vector<uint8_t> buf;
    uint64_t start = 0; // the archive position of buf[0]
    size_t len = 0;

    // The n bytes at off, valid until the next call; null when they lie beyond the archive or
    // cannot be read.
    const uint8_t* at(uint64_t off, size_t n)
    {
        if (off >= start && n <= len && off - start <= len - n)
            return buf.data() + (off - start);
        if (off > size || n > size - off)
            return nullptr;
        size_t want = size_t(std::min<uint64_t>(std::max(n, WINDOW), size - off));
        if (buf.size() < want)
            buf.resize(want);
        len = 0;
        if (read_at(fd, off, buf.data(), want) != 0)
            return nullptr;
        start = off;
        len = want;
        return buf.data();
    }
};

// What DirCache keeps for a directory it holds no descriptor of.
constexpr int DIR_MISSING = -1;  // missing, or could not be made
constexpr int DIR_UNCACHED = -2; // exists, but not kept open: opened again when needed

// The directories of one run: opened (and with `create`, made) below the target without
// following links, cached by relative path while descriptors last.
struct DirCache {
    int target = -1;
    std::map<std::string, int> fds;
    size_t kept = 0;
    size_t cap = 1024;

    ~DirCache()
    {
        for (auto& [path, fd] : fds)
            if (fd >= 0)
                close(fd);
    }

    // The descriptor of `rel`, or -1 with errno set. *temp is set when the descriptor is not
    // the cache's and the caller closes it (see done()).
    int open(const std::string& rel, int create, int* temp)
    {
        *temp = 0;
        if (rel.empty())
            return target;
        auto it = fds.find(rel);
        if (it != fds.end() && (it->second >= 0 || (it->second == DIR_MISSING && !create))) {
            errno = ENOENT;
            return it->second;
        }
        size_t slash = rel.rfind('/');
        std::string parent = slash == std::string::npos ? "" : rel.substr(0, slash);
        std::string leaf = slash == std::string::npos ? rel : rel.substr(slash + 1);
        int parent_temp = 0;
        int pfd = open(parent, create, &parent_temp);
        int fd = -1;
        if (pfd >= 0) {
            fd = openat(pfd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT && create && mkdirat(pfd, leaf.c_str(), 0777) == 0)
                fd = openat(pfd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        int saved = errno;
        done(pfd, parent_temp);
        if (fd >= 0 && kept >= cap) {
            fds[rel] = DIR_UNCACHED;
            *temp = 1;
        } else {
            fds[rel] = fd < 0 ? DIR_MISSING : fd;
            kept += fd >= 0;
        }
        errno = saved;
        return fd;
    }

    void done(int fd, int temp)
    {
        if (temp && fd >= 0)
            close(fd);
    }
};

// ---- Methods (methods.cpp) ----
// The methods extracted; the others are skipped with a warning.
int method_supported(uint16_t method);
// The most an entry of this method can make of comp compressed bytes; a larger declared size
// is impossible, a damaged (or hostile) header rather than a file to make room for.
uint64_t max_output(uint16_t method, uint64_t comp);
// The call of the stream decoder of an entry's method.
int decode_entry(const DecodeIo& io, uint16_t method, uint16_t flags, uint64_t size);
// The progress verb of a method, as PKUNZIP names them.
const char* method_verb(uint16_t method);

// ---- The end records and libzip's view (archive.cpp) ----
// Whether a directory of n records is what the end record counts.
int count_agrees(const Archive& a, uint64_t n);
// Has the kernel map the whole pages of [p, p + n) at once, without changing what they hold:
// touching fresh pages one by one costs several times more. Nothing happens where the kernel
// cannot.
void prefault(void* p, size_t n);
int begins_like_zip(Reader* r);
// The end-of-central-directory records, newest first, as (position) candidates.
std::vector<uint64_t> eocd_candidates(const Archive& a, Reader* r);
// Reads the central directory's place and entry count from an end record (with its ZIP64
// record when the 32-bit fields overflow), and how far the directory stands behind the place
// the record gives (data in front of the archive). 0 when the fields hang together.
int read_eocd(Archive* a, Reader* r, uint64_t pos);
// libzip reads through our own reader and never opens the file: whatever it refuses is
// damage, unless memory ran out.
int zip_error_code(int zerr);
// libzip over the archive without the data in front of it. Its consistency checks of the
// local headers are not asked for: they refuse Info-ZIP's data-descriptor archives (whose
// local headers keep no sizes) and local names that differ from the directory's, which are
// then read without them anyway, and our own checks of every local header follow either way.
zip_t* open_zip(const Archive& a, uint64_t shift, zip_error_t* zerr);

// ---- The own walk of the central directory and the local headers (directory.cpp) ----
// Walks the central directory and fills sizes, offsets and modes: the directory's records
// are read; with a 16-bit count, on to the directory's end, and the count becomes the number
// read. 0, or PK_DAMAGED.
int read_central_dir(Archive* arch, Reader* r, std::vector<Entry>* entries);
// Binds the walk of the central directory to libzip's view, entry by entry: the same names
// (or the Unicode path field that libzip took instead) and sizes. libzip gives the date and
// what it knows of encryption (its names are not needed as text: taken raw, never converted).
// 0, or PK_DAMAGED.
int check_central_dir(const Archive& a, Reader* r, zip_t* za, std::vector<Entry>* entries);
// The entries' dates from their records' DOS times, in local time (as libzip gives them),
// for an archive read without libzip's view. 0, or PK_DAMAGED.
int take_dos_times(const Archive& a, Reader* r, std::vector<Entry>* entries);
// Finds the data of every entry: the extra bytes in front of the archive may stand between
// the entries and the directory instead, as Info-ZIP's unzip also tries. An entry whose local
// header disagrees with the directory is read as the one its data proves says.
int locate_all(Archive* arch, Reader* r, std::vector<Entry>* entries);

// ---- Entry names (entrynames.cpp) ----
// An entry's name in UTF-8, by the DOS layer's rules for ZIP names. The safety rules apply
// to the result, never to the bytes stored.
std::string decode_name(const uint8_t* name, size_t nlen, uint16_t flags, const uint8_t* extra,
                        size_t elen, int host);
// Decides each entry's output name, refuses the unsafe ones and applies the file names given.
// Returns the number of entries left to work on.
size_t plan_names(std::vector<Entry>* entries, const UnzipOptions& opt);

// ---- The plan of the outputs (plan.cpp) ----
// Opens an existing directory below `base` one component at a time, never following a link.
int walk_dir(int base, const std::string& rel);
// Raises the descriptor limit as far as allowed and returns how many directories may be kept
// open, leaving room for the workers' files.
size_t raise_fd_limit();
// An entry to work on that declares more bytes than its method can make from its data is
// damage; 0 when there is none.
int check_declared_sizes(const std::vector<Entry>& entries, const char* shown);
// Opens the target directory and, unless testing, settles the output names and makes the
// directories. Returns 0 with dirs->target open, else the exit code.
int prepare_target(std::vector<Entry>* entries, const UnzipOptions& opt, const char* target,
                   size_t dir_cap, DirCache* dirs);

} // namespace pkunzip
