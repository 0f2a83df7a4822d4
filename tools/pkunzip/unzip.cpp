// The extraction core: libzip validates the archive structure, our own walk of the central
// directory (bound to libzip's view entry by entry) finds each entry's data, and workers read
// it with pread into buffers of their own, inflate with libdeflate (zlib streams the entries
// too large for the shared buffer budget) and write in parallel. Memory thus stays bounded
// whatever the archive's size, and an archive that shrinks meanwhile gives an error. Names,
// directories and existing files are settled before the parallel phase, so workers only ever
// create new files inside directories opened without following links.
#include "unzip.h"
#include "decode.h"
#include "dos/dos.h"
#include "progress.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <malloc.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <bzlib.h>
#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// Entries above this size are inflated as a stream instead of into one buffer.
constexpr uint64_t WHOLE_ENTRY_LIMIT = 64ull << 20;
constexpr size_t STREAM_CHUNK = 1u << 20;
constexpr size_t READ_CHUNK = 256u << 10;
// The workers' whole-entry buffers together; an entry that does not fit is streamed.
constexpr uint64_t BUFFER_BUDGET = 64ull << 20;
// What a worker keeps allocated between entries.
constexpr uint64_t KEEP_BUFFERS = 2ull << 20;
// The window over the archive for reading its records in order.
constexpr size_t WINDOW = 256u << 10;
// Small entries are worked in batches of neighbours whose data is read at once.
constexpr uint64_t BATCH_ENTRY = 64u << 10;
constexpr uint64_t BATCH_BYTES = 1u << 20;
constexpr size_t BATCH_ENTRIES = 256;
// Below this average size the threads are limited to TINY_THREADS, in a test to
// TINY_TEST_THREADS.
constexpr uint64_t TINY_AVERAGE = 4u << 10;
constexpr unsigned TINY_THREADS = 4;
constexpr unsigned TINY_TEST_THREADS = 8;
// Compressed entries up to this size are inflated with zlib.
constexpr uint64_t SMALL_INFLATE = 2u << 10;
// Room behind their output: zlib takes its fast path only with room for a longest match.
constexpr uint64_t INFLATE_ROOM = 258;
// The bytes behind a tiny entry's data in memory (usually the next local header) that zlib is
// handed too: its fast loop wants a few bytes in hand and would leave the stream's last ones
// to the slow one. A stream that reaches into them is damage, as it was when it ran out.
constexpr uint64_t INFLATE_LOOKAHEAD = 16;
// libzip's view of an archive takes about this much of the heap per entry, besides the
// directory's own bytes. The heap is grown ahead for it when that comes to at least
// HEAP_AHEAD_LEAST (and by at most HEAP_AHEAD_MOST).
constexpr uint64_t ZIP_VIEW_ENTRY = 224;
constexpr uint64_t HEAP_AHEAD_LEAST = 2u << 20;
constexpr uint64_t HEAP_AHEAD_MOST = 256u << 20;
// glibc's own padding of the heap's growth, put back once libzip has read the archive.
constexpr int DEFAULT_TOP_PAD = 128 << 10;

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

// The methods extracted; the others are skipped with a warning.
int method_supported(uint16_t method)
{
    return method <= METHOD_IMPLODE || method == METHOD_DEFLATE || method == METHOD_DEFLATE64 ||
           method == METHOD_BZIP2;
}

// The most an entry of this method can make of comp compressed bytes; a larger declared size
// is impossible, a damaged (or hostile) header rather than a file to make room for.
uint64_t max_output(uint16_t method, uint64_t comp)
{
    uint64_t ratio;
    switch (method) {
    case METHOD_STORE: return comp;
    case METHOD_SHRINK: // a code of at least 9 bits gives at most 8192 bytes
        ratio = 7300;
        break;
    case 2:
    case 3:
    case 4:
    case 5: // reduce and implode stay well below deflate
    case METHOD_IMPLODE:
    case METHOD_DEFLATE: // 258 bytes for two bits at the best
        ratio = 1032;
        break;
    case METHOD_DEFLATE64: // 65538 bytes for 18 bits
        ratio = 29128;
        break;
    case METHOD_BZIP2: // a block of 45 MB packs into no less than about 22 bytes
        ratio = 1u << 22;
        break;
    default: return UINT64_MAX;
    }
    unsigned __int128 most = (unsigned __int128)(comp + 1) * ratio;
    return most > UINT64_MAX ? UINT64_MAX : uint64_t(most);
}

// bzip2 through libbz2, behind the interface of the project's own decoders: exactly out_size
// bytes or an error, never more.
int unbzip2(const DecodeIo& io, uint64_t out_size)
{
    bz_stream bz;
    memset(&bz, 0, sizeof bz);
    if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK)
        return DECODE_MEMORY;
    std::vector<uint8_t> in(1u << 16), out(1u << 16);
    uint64_t produced = 0;
    int result = DECODE_OK;
    int at_end = 0;
    for (;;) {
        if (bz.avail_in == 0 && !at_end) {
            long n = io.read(io.ctx, in.data(), in.size());
            if (n < 0) {
                result = DECODE_DATA;
                break;
            }
            at_end = n == 0;
            bz.next_in = reinterpret_cast<char*>(in.data());
            bz.avail_in = unsigned(n);
        }
        bz.next_out = reinterpret_cast<char*>(out.data());
        bz.avail_out = unsigned(out.size());
        int ret = BZ2_bzDecompress(&bz);
        size_t got = out.size() - bz.avail_out;
        if (got > out_size - produced) {
            result = DECODE_DATA;
            break;
        }
        if (got && io.write(io.ctx, out.data(), got) != 0) {
            result = DECODE_WRITE;
            break;
        }
        produced += got;
        if (ret == BZ_STREAM_END)
            break;
        if (ret != BZ_OK) {
            result = ret == BZ_MEM_ERROR ? DECODE_MEMORY : DECODE_DATA;
            break;
        }
        if (at_end && bz.avail_in == 0 && got == 0) {
            result = DECODE_DATA; // the data ends inside the stream
            break;
        }
    }
    BZ2_bzDecompressEnd(&bz);
    if (result == DECODE_OK && produced != out_size)
        result = DECODE_DATA;
    return result;
}

// The call of the stream decoder of an entry's method.
int decode_entry(const DecodeIo& io, uint16_t method, uint16_t flags, uint64_t size)
{
    switch (method) {
    case METHOD_SHRINK: return unshrink(io, size);
    case METHOD_IMPLODE: return explode(io, size, flags);
    case METHOD_DEFLATE64: return inflate64(io, size);
    case METHOD_BZIP2: return unbzip2(io, size);
    default:
        if (method >= METHOD_REDUCE1 && method <= METHOD_REDUCE4)
            return unreduce(io, size, method - 1);
        return DECODE_DATA;
    }
}

// The progress verb of a method, as PKUNZIP names them.
const char* method_verb(uint16_t method)
{
    switch (method) {
    case METHOD_STORE: return "Extracting";
    case METHOD_SHRINK: return "Unshrinking";
    case 2:
    case 3:
    case 4:
    case 5: return "Expanding";
    case METHOD_IMPLODE: return "Exploding";
    case METHOD_BZIP2: return "Bunzipping";
    default: return "Inflating";
    }
}

// What few entries need besides their name, kept apart so that the entries of a large
// archive stay small. It is made and written before the work or by the main thread, never by
// a worker.
struct EntryText {
    std::string local_name; // the local header's name when it decodes differently, or ""
    std::string path;       // the output's relative path when it is not the name itself
    std::string plan_note;  // why the entry is skipped (ACT_SKIP)
    int settled = 0;        // a stored entry's declared size was not its data's:
    uint64_t declared = 0;  // this one
    std::string nul_name;   // the whole name when it held a NUL and was cut there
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
    uint8_t replace = 0; // an existing file or link is removed first
    uint8_t discard = 0; // the output is incomplete and is removed again
    // The name is the record's own bytes, printable ASCII, and there are no extra fields.
    uint8_t plain_name = 0;
};

EntryText& text_of(Entry* e)
{
    if (!e->text)
        e->text = std::make_unique<EntryText>();
    return *e->text;
}

const std::string& no_text()
{
    static const std::string empty;
    return empty;
}

const std::string& plan_note_of(const Entry& e) { return e.text ? e.text->plan_note : no_text(); }
void set_plan_note(Entry* e, std::string note) { text_of(e).plan_note = std::move(note); }

const std::string& local_name_of(const Entry& e) { return e.text ? e.text->local_name : no_text(); }

const std::string& out_path(const Entry& e)
{
    return e.text && !e.text->path.empty() ? e.text->path : e.name;
}
std::string out_dir(const Entry& e) { return out_path(e).substr(0, e.dir_len); }
const char* out_leaf(const Entry& e) { return out_path(e).c_str() + e.leaf_at; }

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

// Whether a directory of n records is what the end record counts.
int count_agrees(const Archive& a, uint64_t n)
{
    if (!a.count16)
        return n == a.count;
    return (n & 0xFFFF) == a.count || (a.count == 0xFFFF && n >= 0xFFFF);
}

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) { return uint32_t(get16(p)) | uint32_t(get16(p + 2)) << 16; }
uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32; }

// Reads n bytes at off: 0, or -1 when the archive ends before them (it may have shrunk since
// it was opened) or cannot be read.
int read_at(int fd, uint64_t off, void* buf, size_t n)
{
    uint8_t* p = static_cast<uint8_t*>(buf);
    while (n > 0) {
        ssize_t r = pread(fd, p, n, off_t(off));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return -1;
        p += r;
        off += uint64_t(r);
        n -= size_t(r);
    }
    return 0;
}

// Has the kernel map the whole pages of [p, p + n) at once, without changing what they hold:
// touching fresh pages one by one costs several times more. Nothing happens where the kernel
// cannot.
void prefault(void* p, size_t n)
{
#ifdef MADV_POPULATE_WRITE
    uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    uintptr_t lo = (uintptr_t(p) + page - 1) & ~(page - 1);
    uintptr_t hi = (uintptr_t(p) + n) & ~(page - 1);
    if (hi > lo)
        madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_POPULATE_WRITE);
#endif
}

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

int begins_like_zip(Reader* r)
{
    // A spanned archive's marker may stand before the first local header.
    const uint8_t* p = r->at(0, 4);
    if (p && memcmp(p, "PK\3\4", 4) == 0)
        return 1;
    p = r->at(0, 8);
    return p && memcmp(p, "PK\7\x08PK\3\4", 8) == 0;
}

// The end-of-central-directory records, newest first, as (position) candidates.
std::vector<uint64_t> eocd_candidates(const Archive& a, Reader* r)
{
    std::vector<uint64_t> out;
    if (a.size < 22)
        return out;
    uint64_t lowest = a.size > 65557 ? a.size - 65557 : 0;
    const uint8_t* tail = r->at(lowest, size_t(a.size - lowest));
    if (!tail)
        return out;
    for (uint64_t pos = a.size - 22 + 1; pos-- > lowest;) {
        if (memcmp(tail + (pos - lowest), "PK\5\6", 4) == 0)
            out.push_back(pos);
    }
    return out;
}

// Reads the central directory's place and entry count from an end record (with its ZIP64
// record when the 32-bit fields overflow), and how far the directory stands behind the place
// the record gives (data in front of the archive). 0 when the fields hang together.
// Reads the ZIP64 end record that the locator before the end record at pos names: its count,
// directory size and offset, and where it stands. 0, or -1 when there is none.
int read_zip64_eocd(Reader* r, uint64_t pos, uint64_t* count, uint64_t* cd_size,
                    uint64_t* cd_offset, uint64_t* at)
{
    const uint8_t* loc = pos < 20 ? nullptr : r->at(pos - 20, 20);
    if (!loc || memcmp(loc, "PK\6\7", 4) != 0)
        return -1;
    uint64_t z = get64(loc + 8);
    // With data in front, the locator's offset is short by as much: the record (without
    // extensible data) then stands right before the locator.
    const uint8_t* rec = z > pos - 20 || pos - 20 - z < 56 ? nullptr : r->at(z, 56);
    if (!rec || memcmp(rec, "PK\6\6", 4) != 0) {
        rec = pos < 20 + 56 ? nullptr : r->at(pos - 20 - 56, 56);
        if (!rec || memcmp(rec, "PK\6\6", 4) != 0)
            return -1;
        z = pos - 20 - 56;
    }
    *count = get64(rec + 32);
    *cd_size = get64(rec + 40);
    *cd_offset = get64(rec + 48);
    *at = z;
    return 0;
}

// Takes the directory that ends where `end` says (the end record, or the ZIP64 end record in
// front of it), shifted by the data in front of the archive. 0, or -1 when it is not there.
int take_directory(Archive* a, Reader* r, uint64_t count, uint64_t cd_size, uint64_t cd_offset,
                   uint64_t end)
{
    if (cd_offset > end || cd_size > end - cd_offset)
        return -1;
    Archive c = *a;
    c.shift = end - cd_size - cd_offset;
    c.cd_offset = cd_offset + c.shift;
    c.cd_size = cd_size;
    c.count = count;
    // A 16-bit count of 0 may stand for 65,536 entries.
    int any = count > 0 || (c.count16 && cd_size >= 46);
    const uint8_t* first = any ? r->at(c.cd_offset, 4) : nullptr;
    if (any && (!first || memcmp(first, "PK\1\2", 4) != 0))
        return -1;
    *a = c;
    return 0;
}

int read_eocd(Archive* a, Reader* r, uint64_t pos)
{
    const uint8_t* e = r->at(pos, 22);
    if (!e)
        return -1;
    uint64_t count = get16(e + 10);
    uint64_t cd_size = get32(e + 12);
    uint64_t cd_offset = get32(e + 16);
    a->disk = get16(e + 4);
    a->comment_cut = get16(e + 20) > a->size - pos - 22;
    // A count of 0xFFFF without a ZIP64 record: python's zipfile writes that for 65,535
    // entries and more.
    int needs64 = cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF;
    // Info-ZIP's zip writes the ZIP64 records whenever it could not know the sizes in advance
    // (an archive written to a pipe), so they may stand between the directory and the end
    // record of a small archive too.
    uint64_t count64, size64, offset64, at64;
    if (read_zip64_eocd(r, pos, &count64, &size64, &offset64, &at64) == 0 &&
        take_directory(a, r, count64, size64, offset64, at64) == 0) {
        a->count16 = 0;
        return 0;
    }
    if (needs64)
        return -1;
    a->count16 = 1;
    return take_directory(a, r, count, cd_size, cd_offset, pos);
}

// ---- Names ----------------------------------------------------------------------------------

// An entry's name in UTF-8, by the DOS layer's rules for ZIP names. The safety rules apply
// to the result, never to the bytes stored.
std::string decode_name(const uint8_t* name, size_t nlen, uint16_t flags, const uint8_t* extra,
                        size_t elen, int host)
{
    return dos_zip_name(name, nlen, flags, extra, elen, host);
}

// Walks the central directory and fills sizes, offsets and modes. 0, or PK_DAMAGED.
// ZIP64 sizes and offset, in this order, for the fields that overflowed, from the extra
// fields of a central record.
void apply_zip64(const uint8_t* extra, uint16_t elen, uint64_t* size, uint64_t* comp,
                 uint64_t* local)
{
    for (const uint8_t* x = extra; x + 4 <= extra + elen;) {
        uint16_t id = get16(x), len = get16(x + 2);
        const uint8_t* v = x + 4;
        const uint8_t* vend = v + len;
        if (vend > extra + elen)
            break;
        if (id == 0x0001) {
            if (*size == 0xFFFFFFFF && v + 8 <= vend) {
                *size = get64(v);
                v += 8;
            }
            if (*comp == 0xFFFFFFFF && v + 8 <= vend) {
                *comp = get64(v);
                v += 8;
            }
            if (*local == 0xFFFFFFFF && v + 8 <= vend) {
                *local = get64(v);
                v += 8;
            }
        }
        x = vend;
    }
}

// An encrypted entry or one of a method this extractor lacks is skipped with a note.
void plan_skips(Entry* e)
{
    if (e->flags & 1) {
        e->action = ACT_SKIP;
        set_plan_note(e, "is encrypted - skipped");
    } else if (!method_supported(e->method)) {
        e->action = ACT_SKIP;
        set_plan_note(e, "uses an unsupported compression method - skipped");
    }
}

// The entry's kind and permissions from its external attributes: Unix hosts (and macOS) keep
// the file type and permissions in the high half, DOS hosts the attribute byte.
void take_attributes(Entry* e, uint32_t ext_attr)
{
    mode_t unix_mode = ext_attr >> 16;
    if ((e->host == 3 || e->host == 19) && unix_mode != 0) {
        if (S_ISDIR(unix_mode)) {
            e->is_dir = 1;
        } else if (S_ISLNK(unix_mode)) {
            e->action = ACT_SKIP;
            set_plan_note(e, "is a symbolic link - refused");
        }
        // Devices, pipes and sockets are never made: their data becomes a plain file.
        // Set-id, sticky and execute bits are never restored: DOS files have none, and a
        // package's file must not become a host program.
        e->mode = unix_mode & 0666;
        if ((e->mode & 0600) == 0)
            e->mode |= 0600;
    } else {
        if (ext_attr & 0x10)
            e->is_dir = 1;
        e->mode = (ext_attr & 0x01) ? 0444 : 0666;
        // The volume label of a disk, stored by PKZIP's -$ (MS-DOS, OS/2 and Windows NT
        // hosts, as Info-ZIP's unzip tells them): never a file.
        if ((ext_attr & 0x08) && (e->host == 0 || e->host == 6 || e->host == 11))
            e->action = ACT_LABEL;
    }
    if (!e->name.empty() && (e->name.back() == '/' || e->name.back() == '\\'))
        e->is_dir = 1;
}

// Printable ASCII: a name of such bytes decodes to itself whatever its encoding.
bool printable_ascii(const uint8_t* p, size_t n)
{
    return std::all_of(p, p + n, [](uint8_t ch) { return ch >= 32 && ch < 127; });
}

// Reads the directory's records; with a 16-bit count, on to the directory's end, and the
// count becomes the number read.
int read_central_dir(Archive* arch, Reader* r, std::vector<Entry>* entries)
{
    const Archive& a = *arch;
    uint64_t p = a.cd_offset;
    uint64_t end = a.cd_offset + a.cd_size;
    // Each record takes 46 bytes at the least: a count the directory cannot hold is damage,
    // and is never allocated.
    if (a.count > a.cd_size / 46)
        return PK_DAMAGED;
    entries->reserve(a.count);
    prefault(entries->data(), a.count * sizeof(Entry));
    entries->resize(a.count);
    for (uint64_t i = 0;; i++) {
        const uint8_t* c = end - p < 46 ? nullptr : r->at(p, 46);
        if (i >= a.count) {
            // More records than a 16-bit count tells: read while they go on.
            if (!a.count16 || !c || memcmp(c, "PK\1\2", 4) != 0)
                break;
            entries->emplace_back();
        }
        if (!c || memcmp(c, "PK\1\2", 4) != 0)
            return PK_DAMAGED;
        uint16_t made_by = get16(c + 4);
        uint16_t flags = get16(c + 8);
        uint16_t method = get16(c + 10);
        uint64_t comp = get32(c + 20);
        uint64_t size = get32(c + 24);
        uint16_t nlen = get16(c + 28), elen = get16(c + 30), clen = get16(c + 32);
        uint32_t ext_attr = get32(c + 38);
        uint64_t local = get32(c + 42);
        if (end - p - 46 < uint64_t(nlen) + elen + clen)
            return PK_DAMAGED;
        c = r->at(p, 46 + size_t(nlen) + elen);
        if (!c)
            return PK_DAMAGED;
        const uint8_t* name = c + 46;
        apply_zip64(name + nlen, elen, &size, &comp, &local);
        Entry& e = (*entries)[i];
        e.host = made_by >> 8;
        e.flags = flags;
        e.name = decode_name(name, nlen, flags, name + nlen, elen, e.host);
        // A name is taken up to a NUL in it, as Info-ZIP's unzip takes it; the rest is
        // shown in a warning.
        size_t nul = e.name.find('\0');
        if (nul != std::string::npos) {
            text_of(&e).nul_name = e.name;
            dos_blank_controls(&e.text->nul_name);
            e.name.resize(nul);
        }
        e.plain_name = elen == 0 && printable_ascii(name, nlen);
        e.cd_len = uint32_t(46 + nlen + elen + clen);
        e.size = size;
        e.comp_size = comp;
        e.local_offset = local;
        e.crc = get32(c + 16);
        e.method = method;
        plan_skips(&e);
        take_attributes(&e, ext_attr);
        dos_blank_controls(&e.name);
        // A stored entry is its data: one whose declared size differs from its compressed
        // size (a ZIP64 field 4 GiB too large, as some tools wrote) is extracted by its
        // compressed size, with a warning, as Info-ZIP's unzip does; its CRC still checks it.
        if (method == METHOD_STORE && size != comp && e.action == ACT_WORK && !e.is_dir) {
            text_of(&e).settled = 1;
            e.text->declared = size;
            e.size = comp;
        }
        p += 46 + uint64_t(nlen) + elen + clen;
    }
    if (!count_agrees(a, entries->size()))
        return PK_DAMAGED;
    arch->count = entries->size();
    return 0;
}

// Whether libzip's raw name of an entry is its record's: the name as read (a plain one), or
// the record's bytes, or the Unicode path field that libzip took instead.
int same_raw_name(const Entry& e, const char* zname, Reader* r, uint64_t p)
{
    if (e.plain_name)
        return e.name == zname;

    const uint8_t* c = r->at(p, 46);
    if (!c)
        return 0;
    uint16_t nlen = get16(c + 28), elen = get16(c + 30);
    c = r->at(p, 46 + size_t(nlen) + elen);
    if (!c)
        return 0;
    const uint8_t* name = c + 46;
    std::string raw(reinterpret_cast<const char*>(name), nlen), unicode;
    // libzip shows a NUL in a name as a blank.
    std::string blanked = raw;
    std::replace(blanked.begin(), blanked.end(), '\0', ' ');
    return zname == raw || zname == blanked ||
           (dos_zip_unicode_path(name + nlen, elen, raw, &unicode) && zname == unicode);
}

// Binds the walk of the central directory to libzip's view, entry by entry: the same names
// (or the Unicode path field that libzip took instead) and sizes. libzip gives the date and
// what it knows of encryption (its names are not needed as text: taken raw, never converted).
// 0, or PK_DAMAGED.
int check_central_dir(const Archive& a, Reader* r, zip_t* za, std::vector<Entry>* entries)
{
    uint64_t p = a.cd_offset;
    if (uint64_t(zip_get_num_entries(za, 0)) != entries->size())
        return PK_DAMAGED;
    for (uint64_t i = 0; i < a.count; i++) {
        // The stat's name is the one zip_get_name gives.
        zip_stat_t st;
        Entry& e = (*entries)[i];
        if (zip_stat_index(za, i, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
            !st.name || !same_raw_name(e, st.name, r, p) || st.comp_size != e.comp_size ||
            st.size != (e.text && e.text->settled ? e.text->declared : e.size) || st.crc != e.crc)
            return PK_DAMAGED;
        e.mtime = st.mtime;
        if (!(e.flags & 1) && st.encryption_method != ZIP_EM_NONE) {
            e.action = ACT_SKIP;
            set_plan_note(&e, "is encrypted - skipped");
        }
        p += e.cd_len;
    }
    return 0;
}

// The entries' dates from their records' DOS times, in local time (as libzip gives them),
// for an archive read without libzip's view. 0, or PK_DAMAGED.
int take_dos_times(const Archive& a, Reader* r, std::vector<Entry>* entries)
{
    uint64_t p = a.cd_offset;
    for (Entry& e : *entries) {
        const uint8_t* c = r->at(p, 46);
        if (!c)
            return PK_DAMAGED;
        uint16_t time = get16(c + 12), date = get16(c + 14);
        struct tm tm = {};
        tm.tm_isdst = -1;
        tm.tm_year = ((date >> 9) & 127) + 1980 - 1900;
        tm.tm_mon = ((date >> 5) & 15) - 1;
        tm.tm_mday = date & 31;
        tm.tm_hour = (time >> 11) & 31;
        tm.tm_min = (time >> 5) & 63;
        tm.tm_sec = (time << 1) & 62;
        e.mtime = mktime(&tm);
        p += e.cd_len;
    }
    return 0;
}

// Finds each entry's data behind its local header, whose method must be the central
// directory's, and refuses data that overlaps another entry's (the overlapping-entry zip
// bomb) or the central directory. A local name that decodes to another name than the
// directory's is noted (the directory's is used, as Info-ZIP's unzip does). 0, or PK_DAMAGED.
int locate_data(const Archive& a, Reader* r, std::vector<Entry>* entries)
{
    std::vector<Entry*> order;
    order.reserve(entries->size());
    for (Entry& e : *entries)
        order.push_back(&e);
    // In the order of the archive, so that the headers are read in one sweep (the directory
    // is mostly in that order already).
    auto by_offset = [](const Entry* x, const Entry* y) {
        return x->local_offset < y->local_offset;
    };
    if (!std::is_sorted(order.begin(), order.end(), by_offset))
        std::sort(order.begin(), order.end(), by_offset);
    for (Entry* ep : order) {
        Entry& e = *ep;
        if (e.local_offset > a.cd_offset - a.base)
            return PK_DAMAGED;
        uint64_t lo = e.local_offset + a.base;
        const uint8_t* h = a.cd_offset - lo < 30 ? nullptr : r->at(lo, 30);
        if (!h || memcmp(h, "PK\3\4", 4) != 0)
            return PK_DAMAGED;
        uint16_t nlen = get16(h + 26), elen = get16(h + 28);
        uint64_t data = lo + 30 + nlen + elen;
        if (data > a.cd_offset || a.cd_offset - data < e.comp_size || get16(h + 8) != e.method)
            return PK_DAMAGED;
        h = r->at(lo, 30 + size_t(nlen) + elen);
        if (!h)
            return PK_DAMAGED;
        e.data_offset = data;
        // Printable ASCII without extra fields decodes to itself: most local names are the
        // directory's very bytes and need no decoding.
        const uint8_t* lname = h + 30;
        bool same = elen == 0 && nlen == e.name.size() && memcmp(lname, e.name.data(), nlen) == 0 &&
                    printable_ascii(lname, nlen);
        std::string local;
        if (!same) {
            local = decode_name(lname, nlen, get16(h + 6), lname + nlen, elen, e.host);
            local.resize(std::min(local.size(), local.find('\0')));
            dos_blank_controls(&local);
            same = local == e.name;
        }
        if (!same)
            text_of(&e).local_name = std::move(local);
        else if (e.text)
            e.text->local_name.clear();
    }
    for (size_t i = 1; i < order.size(); i++) {
        if (order[i]->local_offset + a.base < order[i - 1]->data_offset + order[i - 1]->comp_size)
            return PK_DAMAGED;
    }
    return 0;
}

// Splits a stored name into safe relative components. Backslashes separate like slashes;
// names with a drive, a leading separator or any ".." are refused (empty result, note set).
std::vector<std::string> safe_components(const std::string& name, std::string* note)
{
    std::vector<std::string> parts;
    std::string n = name;
    std::replace(n.begin(), n.end(), '\\', '/');
    if (n.empty()) {
        *note = "has an empty name - refused";
        return parts;
    }
    // Longer than any host path: the directory walk would go deeper than is sensible.
    if (n.size() >= PATH_MAX) {
        *note = "has too long a name - refused";
        return parts;
    }
    if (n[0] == '/' || (n.size() >= 2 && n[1] == ':')) {
        *note = "has an absolute path - refused";
        return parts;
    }
    size_t start = 0;
    while (start <= n.size()) {
        size_t slash = n.find('/', start);
        if (slash == std::string::npos)
            slash = n.size();
        std::string c = n.substr(start, slash - start);
        if (c == "..") {
            *note = "leaves the target directory - refused";
            parts.clear();
            return parts;
        }
        if (!c.empty() && c != ".")
            parts.push_back(c);
        start = slash + 1;
    }
    return parts;
}

// Opens an existing directory below `base` one component at a time, never following a link.
int walk_dir(int base, const std::string& rel)
{
    int fd = dup(base);
    size_t start = 0;
    while (fd >= 0 && start < rel.size()) {
        size_t slash = rel.find('/', start);
        if (slash == std::string::npos)
            slash = rel.size();
        std::string c = rel.substr(start, slash - start);
        int next = openat(fd, c.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(fd);
        fd = next;
        start = slash + 1;
    }
    return fd;
}

// The directories of one run: opened (and with `create`, made) below the target without
// following links, cached by relative path while descriptors last.
constexpr int DIR_MISSING = -1;  // missing, or could not be made
constexpr int DIR_UNCACHED = -2; // exists, but not kept open: opened again when needed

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

// Raises the descriptor limit as far as allowed and returns how many directories may be kept
// open, leaving room for the workers' files.
size_t raise_fd_limit()
{
    rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0)
        return 64;
    if (rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = std::min<rlim_t>(rl.rlim_max, 65536);
        setrlimit(RLIMIT_NOFILE, &rl);
        getrlimit(RLIMIT_NOFILE, &rl);
    }
    return rl.rlim_cur > 512 ? size_t(rl.rlim_cur) - 256 : 64;
}

int ask_overwrite(const std::string& name)
{
    printf("Overwrite %s (y/n)?", name.c_str());
    fflush(stdout);
    // One key answers, as on DOS.
    for (;;) {
        int key = dos_read_key(nullptr);
        if (key < 0) {
            printf("\n");
            return 0;
        }
        if (key == 'y' || key == 'Y' || key == 'n' || key == 'N') {
            printf("%c\n", key);
            fflush(stdout);
            return key == 'y' || key == 'Y';
        }
    }
}

// ---- The workers ----------------------------------------------------------------------------

// One of a worker's two buffers: the compressed data read, and what it inflates to.
struct Buffer {
    uint8_t* data = nullptr;
    uint64_t cap = 0;
};

struct Worker {
    libdeflate_decompressor* inflater = nullptr;
    z_stream zs = {};
    int zlib_ready = 0;
    Buffer in, out;
    std::atomic<uint64_t>* held = nullptr; // all workers' buffer bytes

    ~Worker()
    {
        if (inflater)
            libdeflate_free_decompressor(inflater);
        if (zlib_ready)
            inflateEnd(&zs);
        release(&in);
        release(&out);
    }

    // A buffer of at least n bytes, or null when memory is short or, with `budgeted`, when
    // the workers' shared budget cannot take it (the entry is then streamed). The small
    // buffers of streaming are always granted.
    uint8_t* reserve(Buffer* b, uint64_t n, int budgeted)
    {
        // An empty entry still gets a buffer: null means only that memory is short.
        if (b->data && n <= b->cap)
            return b->data;
        uint64_t more = n - b->cap;
        uint64_t used = held->load();
        do {
            if (budgeted && used + more > BUFFER_BUDGET)
                return nullptr;
        } while (!held->compare_exchange_weak(used, used + more));
        free(b->data);
        b->data = static_cast<uint8_t*>(malloc(n ? n : 1));
        if (!b->data) {
            held->fetch_sub(n);
            b->cap = 0;
            return nullptr;
        }
        b->cap = n;
        return b->data;
    }

    void release(Buffer* b)
    {
        free(b->data);
        if (held)
            held->fetch_sub(b->cap);
        *b = Buffer{};
    }

    // Large buffers go back after their entry, so that the budget stays free for the others.
    void trim()
    {
        if (in.cap + out.cap > KEEP_BUFFERS) {
            release(&in);
            release(&out);
        }
    }
};

struct Job {
    std::atomic<uint64_t> held{0};
    const Archive* archive;
    const UnzipOptions* options;
    std::vector<Entry>* entries;
    // Indexes of ACT_WORK entries: the large ones, largest first, then the small ones in the
    // order of the archive, in batches whose data is read at once.
    std::vector<size_t> order;
    std::vector<size_t> tasks; // where each task starts in `order`, and the end
    std::atomic<size_t> next{0};
    std::vector<std::atomic<int>> done; // by entry index
    std::mutex lock;
    std::condition_variable finished;

    explicit Job(size_t n) : done(n) {}
};

int write_all(int fd, const uint8_t* p, uint64_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, std::min<uint64_t>(n, 1u << 30));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += w;
        n -= uint64_t(w);
    }
    return 0;
}

void set_write_error(Entry* e, int err)
{
    e->discard = 1;
    if (err == ENOSPC || err == EDQUOT) {
        e->result = PK_DISK_FULL;
        e->note = "disk full";
    } else {
        e->result = PK_WARNING;
        e->note = std::string("cannot write: ") + strerror(err);
    }
}

// Creates the output file of an entry: an existing one (checked in the plan) is removed
// first; the new one is made exclusively, so a link planted meanwhile is never followed.
int open_output(Entry* e, int target)
{
    int dfd = e->dir_fd >= 0 ? e->dir_fd : walk_dir(target, out_dir(*e));
    if (dfd < 0) {
        e->result = PK_WARNING;
        e->note = std::string("cannot open its directory: ") + strerror(errno);
        return -1;
    }
    if (e->replace)
        unlinkat(dfd, out_leaf(*e), 0);
    int fd =
        openat(dfd, out_leaf(*e), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, e->mode);
    int err = errno;
    if (e->dir_fd < 0)
        close(dfd);
    if (fd < 0) {
        if (err == ENOSPC || err == EDQUOT)
            set_write_error(e, err);
        else {
            e->result = PK_WARNING;
            e->note = std::string("cannot create: ") + strerror(err);
        }
    }
    return fd;
}

void remove_output(Entry* e, int target)
{
    int dfd = e->dir_fd >= 0 ? e->dir_fd : walk_dir(target, out_dir(*e));
    if (dfd < 0)
        return;
    unlinkat(dfd, out_leaf(*e), 0);
    if (e->dir_fd < 0)
        close(dfd);
}

// Closes an output with the entry's date; a file cut short (disk full, damaged data) is
// removed rather than left looking complete.
void finish_output(Entry* e, int fd, int target)
{
    timespec times[2] = {{e->mtime, 0}, {e->mtime, 0}};
    futimens(fd, times);
    if (close(fd) != 0 && e->note.empty())
        set_write_error(e, errno);
    if (e->discard)
        remove_output(e, target);
}

void data_error(Entry* e, const char* what)
{
    e->result = PK_WARNING;
    e->note = what;
}

void out_of_memory(Entry* e)
{
    e->result = PK_NO_MEMORY;
    e->note = "out of memory";
}

// The archive ended before the entry's data did: it was cut short since it was opened.
void archive_ended(Entry* e)
{
    e->result = PK_EOF;
    e->note = "cannot be read: the ZIP file has become shorter";
    e->discard = 1;
}

// Inflates an entry as a stream (entries too large for one buffer), writing to fd when it is
// open. Never produces more than the declared size.
void stream_entry(Entry* e, int archive, uint8_t* in, int fd, uint8_t* chunk)
{
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
        out_of_memory(e);
        return;
    }
    uint64_t left_in = e->comp_size;
    uint64_t in_pos = e->data_offset;
    uint64_t out_total = 0;
    uint32_t crc = 0;
    int ret = Z_OK;
    while (ret != Z_STREAM_END) {
        if (zs.avail_in == 0) {
            if (left_in == 0)
                break;
            uInt n = uInt(std::min<uint64_t>(left_in, READ_CHUNK));
            if (read_at(archive, in_pos, in, n) != 0) {
                inflateEnd(&zs);
                archive_ended(e);
                return;
            }
            zs.next_in = in;
            zs.avail_in = n;
            in_pos += n;
            left_in -= n;
        }
        uint64_t room = e->size - out_total;
        uint8_t spare;
        // With the declared size reached, one more byte shows whether the data goes on.
        zs.next_out = room ? chunk : &spare;
        zs.avail_out = room ? uInt(std::min<uint64_t>(room, STREAM_CHUNK)) : 1;
        uInt before = zs.avail_out;
        ret = inflate(&zs, Z_NO_FLUSH);
        if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR)
            break;
        uint64_t got = before - zs.avail_out;
        if (!room && got) {
            ret = Z_DATA_ERROR;
            break;
        }
        if (got) {
            crc = libdeflate_crc32(crc, chunk, got);
            if (fd >= 0) {
                int err = write_all(fd, chunk, got);
                if (err) {
                    inflateEnd(&zs);
                    set_write_error(e, err);
                    return;
                }
            }
            out_total += got;
            progress_add(got);
        } else if (ret == Z_BUF_ERROR && zs.avail_in != 0) {
            break;
        }
    }
    inflateEnd(&zs);
    if (ret != Z_STREAM_END || out_total != e->size) {
        data_error(e, "has damaged data");
        e->discard = 1;
    } else if (crc != e->crc)
        data_error(e, "fails CRC check");
}

// A stream decoder's two ends: the entry's compressed bytes (read from the archive, or in
// memory from a batch read), and the CRC and the output file, written in large pieces.
struct DecodeSink {
    int archive;
    const uint8_t* data; // the compressed bytes in memory, or null
    uint64_t start;      // where they begin in the archive
    uint64_t pos;        // bytes taken so far
    uint64_t in_size;
    int fd;
    uint32_t crc;
    uint64_t produced;
    uint64_t limit;
    uint8_t* buf;
    size_t used;
    int over;          // the decoder offered more than the declared size
    int ended;         // the archive ended before the data did
    int err;           // errno of a failed write
    uint64_t reported; // bytes counted in the progress, over every attempt
};

long sink_read(void* ctx, uint8_t* buf, size_t n)
{
    DecodeSink* s = static_cast<DecodeSink*>(ctx);
    size_t k = size_t(std::min<uint64_t>(std::min<uint64_t>(n, READ_CHUNK), s->in_size - s->pos));
    if (s->data) {
        memcpy(buf, s->data + s->pos, k);
    } else if (k > 0 && read_at(s->archive, s->start + s->pos, buf, k) != 0) {
        s->ended = 1;
        return -1;
    }
    s->pos += k;
    return long(k);
}

int sink_flush(DecodeSink* s)
{
    if (s->fd >= 0 && s->used > 0 && !s->err)
        s->err = write_all(s->fd, s->buf, s->used);
    s->used = 0;
    return s->err;
}

int sink_write(void* ctx, const uint8_t* p, size_t n)
{
    DecodeSink* s = static_cast<DecodeSink*>(ctx);
    if (n > s->limit - s->produced) {
        s->over = 1;
        return 1;
    }
    s->crc = libdeflate_crc32(s->crc, p, n);
    s->produced += n;
    if (s->produced > s->reported) {
        progress_add(s->produced - s->reported);
        s->reported = s->produced;
    }
    if (s->fd < 0)
        return 0;
    while (n > 0) {
        size_t k = std::min(n, STREAM_CHUNK - s->used);
        memcpy(s->buf + s->used, p, k);
        s->used += k;
        p += k;
        n -= k;
        if (s->used == STREAM_CHUNK && sink_flush(s) != 0)
            return 1;
    }
    return 0;
}

// Starts a sink over again for another attempt at the same entry: 0, or -1 with err set.
int sink_rewind(DecodeSink* s)
{
    s->pos = 0;
    s->crc = 0;
    s->produced = 0;
    s->used = 0;
    s->over = 0;
    if (s->fd >= 0 && (lseek(s->fd, 0, SEEK_SET) != 0 || ftruncate(s->fd, 0) != 0))
        s->err = errno;
    return s->err ? -1 : 0;
}

// Decodes an entry of a method that has no whole-buffer decoder, as a stream.
void decode_stream(Worker* w, Entry* e, int archive, const uint8_t* data, int test, int target)
{
    DecodeSink s = {
        archive, data, e->data_offset, 0, e->comp_size, -1, 0, 0, e->size, nullptr, 0, 0, 0, 0, 0};
    if (!test) {
        s.buf = w->reserve(&w->out, STREAM_CHUNK, 0);
        if (!s.buf) {
            out_of_memory(e);
            return;
        }
        s.fd = open_output(e, target);
        if (s.fd < 0)
            return;
    }
    DecodeIo io = {sink_read, sink_write, &s};
    int r = decode_entry(io, e->method, e->flags, e->size);
    if (r == DECODE_OK)
        sink_flush(&s);
    // PKZIP 1.01 and 1.02 imploded with other minimum copy lengths when only one of the
    // dictionary and tree bits is set, and nothing in the archive tells: such an entry that
    // fails is decoded once more their way. When that fails too, the first way's result
    // stands (made again).
    auto failed = [&](int code) {
        return code != DECODE_OK || s.over || s.produced != e->size || s.crc != e->crc;
    };
    int one_bit = (e->flags & 6) == 2 || (e->flags & 6) == 4;
    if (e->method == METHOD_IMPLODE && one_bit && r != DECODE_MEMORY && failed(r) && !s.err &&
        !s.ended && sink_rewind(&s) == 0) {
        int again = decode_entry(io, e->method, e->flags | EXPLODE_PKZIP101, e->size);
        if (again == DECODE_OK)
            sink_flush(&s);
        if (!failed(again) || s.err || s.ended || sink_rewind(&s) != 0) {
            r = again;
        } else {
            r = decode_entry(io, e->method, e->flags, e->size);
            if (r == DECODE_OK)
                sink_flush(&s);
        }
    }
    if (s.err) {
        set_write_error(e, s.err);
    } else if (s.ended) {
        archive_ended(e);
    } else if (r == DECODE_MEMORY) {
        out_of_memory(e);
        e->discard = 1;
    } else if (r != DECODE_OK || s.over || s.produced != e->size) {
        data_error(e, "has damaged data");
        e->discard = 1;
    } else if (s.crc != e->crc) {
        data_error(e, "fails CRC check");
    }
    if (s.fd >= 0)
        finish_output(e, s.fd, target);
}

// A stored entry, copied in chunks with its CRC checked; data is the entry's bytes when they
// are already in memory.
void copy_stored(Worker* w, Entry* e, int archive, const uint8_t* data, int test, int target)
{
    if (e->comp_size != e->size) {
        e->result = PK_ERROR;
        e->note = "has a damaged header";
        return;
    }
    uint8_t* in = data ? nullptr : w->reserve(&w->in, std::min<uint64_t>(e->size, STREAM_CHUNK), 0);
    if (!data && !in) {
        out_of_memory(e);
        return;
    }
    int fd = test ? -1 : open_output(e, target);
    if (!test && fd < 0)
        return;
    uint32_t crc = 0;
    for (uint64_t done = 0; done < e->size;) {
        uint64_t n = std::min<uint64_t>(e->size - done, STREAM_CHUNK);
        const uint8_t* chunk = data ? data + done : in;
        if (!data && read_at(archive, e->data_offset + done, in, n) != 0) {
            archive_ended(e);
            break;
        }
        crc = libdeflate_crc32(crc, chunk, n);
        if (fd >= 0) {
            int err = write_all(fd, chunk, n);
            if (err) {
                set_write_error(e, err);
                break;
            }
        }
        done += n;
        progress_add(n);
    }
    if (e->result == PK_OK && crc != e->crc)
        data_error(e, "fails CRC check");
    if (fd >= 0)
        finish_output(e, fd, target);
}

// A deflated entry too large to hold whole, inflated through two chunk buffers.
void stream_deflated(Worker* w, Entry* e, int archive, int test, int target)
{
    uint8_t* chunk = w->reserve(&w->out, STREAM_CHUNK, 0);
    uint8_t* in = w->reserve(&w->in, READ_CHUNK, 0);
    if (!chunk || !in) {
        out_of_memory(e);
        return;
    }
    int fd = test ? -1 : open_output(e, target);
    if (!test && fd < 0)
        return;
    stream_entry(e, archive, in, fd, chunk);
    if (fd >= 0)
        finish_output(e, fd, target);
}

// Inflates a whole deflated entry from src (src_len bytes in memory there, at least the
// entry's data) into out (with INFLATE_ROOM bytes to spare behind a tiny entry's size);
// returns 1 when the stream was sound, 0 when it was damaged, -1 without memory for the
// inflater. *out_len is what came out.
int inflate_whole(Worker* w, Entry* e, const uint8_t* src, uint64_t src_len, uint8_t* out,
                  size_t* out_len)
{
    if (e->comp_size <= SMALL_INFLATE) {
        // Tiny streams: zlib's fixed tables beat libdeflate's set-up for every entry.
        if (!w->zlib_ready && inflateInit2(&w->zs, -MAX_WBITS) == Z_OK)
            w->zlib_ready = 1;
        if (!w->zlib_ready || inflateReset(&w->zs) != Z_OK)
            return -1;
        w->zs.next_in = const_cast<Bytef*>(src);
        w->zs.avail_in = uInt(std::min(src_len, e->comp_size + INFLATE_LOOKAHEAD));
        w->zs.next_out = out;
        // What decodes into the room is more than the declared size: damage, found after.
        w->zs.avail_out = uInt(e->size + INFLATE_ROOM);
        int ret = inflate(&w->zs, Z_FINISH);
        *out_len = w->zs.total_out;
        return ret == Z_STREAM_END && w->zs.total_in <= e->comp_size;
    }
    if (!w->inflater)
        w->inflater = libdeflate_alloc_decompressor();
    if (!w->inflater)
        return -1;
    size_t in_used = 0;
    return libdeflate_deflate_decompress_ex(w->inflater, src, e->comp_size, out, e->size, &in_used,
                                            out_len) == LIBDEFLATE_SUCCESS;
}

// A deflated entry held whole in memory when both buffers fit in the budget; otherwise
// streamed. data_len is what lies in memory at data.
void inflate_deflated(Worker* w, Entry* e, int archive, const uint8_t* data, uint64_t data_len,
                      int test, int target)
{
    uint64_t room = e->comp_size <= SMALL_INFLATE ? INFLATE_ROOM : 0;
    uint8_t* out = e->size <= WHOLE_ENTRY_LIMIT ? w->reserve(&w->out, e->size + room, 1) : nullptr;
    const uint8_t* src = !out ? nullptr : data ? data : w->reserve(&w->in, e->comp_size, 1);
    if (!src) {
        if (out)
            w->release(&w->out);
        stream_deflated(w, e, archive, test, target);
        return;
    }
    if (!data && read_at(archive, e->data_offset, w->in.data, e->comp_size) != 0) {
        archive_ended(e);
        return;
    }
    size_t out_len = 0;
    int sound = inflate_whole(w, e, src, data ? data_len : e->comp_size, out, &out_len);
    if (sound < 0) {
        out_of_memory(e);
        return;
    }
    // Damaged data is not written; data that decodes but fails its CRC is, as PKUNZIP did.
    if (!sound || out_len != e->size) {
        data_error(e, "has damaged data");
        return;
    }
    if (libdeflate_crc32(0, out, out_len) != e->crc)
        data_error(e, "fails CRC check");
    if (test)
        return;
    int fd = open_output(e, target);
    if (fd < 0)
        return;
    int err = write_all(fd, out, out_len);
    if (err)
        set_write_error(e, err);
    finish_output(e, fd, target);
}

// Tests or extracts one entry. `data`, when a batch read brought it in already, holds data_len
// bytes from the entry's data on; else it is null and the entry reads its own.
void work_entry(Worker* w, Job* job, Entry* e, int target, const uint8_t* data, uint64_t data_len)
{
    int archive = job->archive->fd;
    int test = job->options->test;
    if (e->method == METHOD_STORE)
        copy_stored(w, e, archive, data, test, target);
    else if (e->method == METHOD_DEFLATE)
        inflate_deflated(w, e, archive, data, data_len, test, target);
    else
        decode_stream(w, e, archive, data, test, target);
}

void worker_main(Job* job, int target)
{
    Worker w;
    w.held = &job->held;
    Buffer batch;
    for (;;) {
        size_t t = job->next.fetch_add(1);
        if (t + 1 >= job->tasks.size())
            break;
        size_t first = job->tasks[t], last = job->tasks[t + 1];
        std::vector<Entry>& entries = *job->entries;
        // A batch of small entries: their data in one read. When it cannot be read (the
        // archive shrank), each entry reads its own and reports what is missing.
        // The read goes a little past the last entry's data, for the inflater's look ahead.
        const uint8_t* data = nullptr;
        uint64_t base = 0, span = 0;
        if (last - first > 1) {
            base = entries[job->order[first]].data_offset;
            const Entry& end = entries[job->order[last - 1]];
            span = end.data_offset + end.comp_size - base;
            span += std::min(INFLATE_LOOKAHEAD, job->archive->size - (base + span));
            uint8_t* buf = w.reserve(&batch, span, 0);
            if (buf && read_at(job->archive->fd, base, buf, span) == 0)
                data = buf;
        }
        for (size_t k = first; k < last; k++) {
            Entry* e = &entries[job->order[k]];
            uint64_t at = e->data_offset - base;
            work_entry(&w, job, e, target, data ? data + at : nullptr, data ? span - at : 0);
            progress_entry_done(e->size);
        }
        w.trim();
        {
            std::lock_guard<std::mutex> g(job->lock);
            for (size_t k = first; k < last; k++)
                job->done[job->order[k]].store(1);
        }
        job->finished.notify_all();
    }
    w.release(&batch);
}

// The CPUs this process may run on.
unsigned usable_cpus()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return unsigned(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

int print_note(const Entry& e)
{
    printf("PKUNZIP: Warning! %s %s\n", e.name.c_str(), e.note.c_str());
    return e.result;
}

// The workers of one archive while they run. Ending it early stops them after the tasks
// they are on.
struct Run {
    Job job;
    std::vector<Entry>* entries;
    std::vector<std::thread> threads;

    explicit Run(std::vector<Entry>* list) : job(list->size()), entries(list) {}
    ~Run()
    {
        job.next.store(job.tasks.size());
        for (auto& t : threads)
            if (t.joinable())
                t.join();
    }
};

// Starts the workers on the entries to work on.
// Neighbours in the archive and in one output directory share a batch while their data (with
// the headers between) stays within a read of BATCH_BYTES. The batches of different
// directories take turns, so that the workers seldom make files in the same directory at once
// (the kernel makes them one at a time there). Adds a task for each batch to the job.
void add_small_batches(Job* job, std::vector<Entry>* entries, std::vector<size_t> small)
{
    auto by_data = [&](size_t x, size_t y) {
        return (*entries)[x].data_offset < (*entries)[y].data_offset;
    };
    if (!std::is_sorted(small.begin(), small.end(), by_data))
        std::sort(small.begin(), small.end(), by_data);
    auto dir_of = [&](size_t i) {
        const Entry& e = (*entries)[i];
        return std::string_view(out_path(e)).substr(0, e.dir_len);
    };
    std::vector<std::pair<size_t, size_t>> batches; // ranges of `small`
    uint64_t batch_start = 0;
    for (size_t k = 0; k < small.size(); k++) {
        const Entry& e = (*entries)[small[k]];
        if (k == 0 || e.data_offset + e.comp_size - batch_start > BATCH_BYTES ||
            k - batches.back().first >= BATCH_ENTRIES ||
            dir_of(small[k]) != dir_of(small[batches.back().first])) {
            batches.push_back({k, k});
            batch_start = e.data_offset;
        }
        batches.back().second = k + 1;
    }
    std::vector<std::vector<size_t>> by_dir; // batch numbers, per directory
    std::unordered_map<std::string_view, size_t> dir_index;
    for (size_t b = 0; b < batches.size(); b++) {
        auto [it, fresh] = dir_index.emplace(dir_of(small[batches[b].first]), by_dir.size());
        if (fresh)
            by_dir.emplace_back();
        by_dir[it->second].push_back(b);
    }
    for (size_t turn = 0, left = batches.size(); left > 0; turn++) {
        for (const std::vector<size_t>& list : by_dir) {
            if (turn >= list.size())
                continue;
            job->tasks.push_back(job->order.size());
            for (size_t k = batches[list[turn]].first; k < batches[list[turn]].second; k++)
                job->order.push_back(small[k]);
            left--;
        }
    }
}

// A thread per usable CPU. Tiny entries take fewer: making their files costs the kernel more
// in locks (of the directories they are made in) than more threads win; testing them, where
// inflating is all the work, more than eight win less than starting them and the memory they
// touch at once cost.
unsigned worker_count(const Job& job, const UnzipOptions& opt, uint64_t total)
{
    unsigned n = opt.threads > 0 ? unsigned(opt.threads) : usable_cpus();
    n = std::clamp(n, 1u, 16u);
    if (!job.order.empty() && total / job.order.size() < TINY_AVERAGE)
        n = std::min(n, opt.test ? TINY_TEST_THREADS : TINY_THREADS);
    n = unsigned(std::min<size_t>(n, job.tasks.size() - 1));
    if (total < (256u << 10))
        n = std::min(n, 1u);
    return n;
}

std::unique_ptr<Run> start_work(const Archive& a, std::vector<Entry>* entries,
                                const UnzipOptions& opt, int target)
{
    auto run = std::make_unique<Run>(entries);
    Job& job = run->job;
    job.archive = &a;
    job.options = &opt;
    job.entries = entries;
    // Large entries go first, largest first, a task each; small ones in batches after them.
    uint64_t total = 0;
    std::vector<size_t> small;
    for (size_t i = 0; i < entries->size(); i++) {
        const Entry& e = (*entries)[i];
        if (e.action != ACT_WORK)
            continue;
        total += e.size;
        if (e.comp_size <= BATCH_ENTRY && e.size <= BATCH_ENTRY * 16)
            small.push_back(i);
        else
            job.order.push_back(i);
    }
    progress_begin(total);
    std::stable_sort(job.order.begin(), job.order.end(), [&](size_t x, size_t y) {
        return (*entries)[x].comp_size > (*entries)[y].comp_size;
    });
    for (size_t k = 0; k < job.order.size(); k++)
        job.tasks.push_back(k);
    add_small_batches(&job, entries, std::move(small));
    job.tasks.push_back(job.order.size());
    unsigned n = worker_count(job, opt, total);
    for (unsigned t = 0; t < n; t++)
        run->threads.emplace_back(worker_main, &job, target);
    return run;
}

// Prints each entry's line in archive order as its result arrives, and waits for the
// workers. Entries that were started but are no longer to be worked on are not reported.
int report_work(Run* run, const UnzipOptions& opt)
{
    Job& job = run->job;
    std::vector<Entry>* entries = run->entries;
    int worst = PK_OK;
    for (size_t i = 0; i < entries->size(); i++) {
        Entry& e = (*entries)[i];
        if (e.action == ACT_SILENT)
            continue;
        if (e.action == ACT_SKIP) {
            const std::string& shown_name =
                e.text && !e.text->nul_name.empty() ? e.text->nul_name : e.name;
            printf("PKUNZIP: Warning! %s %s\n", shown_name.c_str(), plan_note_of(e).c_str());
            worst = std::max(worst, int(PK_WARNING));
            continue;
        }
        if (e.action == ACT_DECLINED) {
            printf("  Skipping: %s\n", e.name.c_str());
            continue;
        }
        if (e.action == ACT_LABEL) {
            printf("  Skipping: %s (a volume label)\n", e.name.c_str());
            continue;
        }
        if (!job.done[i].load()) {
            fflush(stdout);
            std::unique_lock<std::mutex> g(job.lock);
            job.finished.wait(g, [&] { return job.done[i].load() != 0; });
        }
        if (e.text && !e.text->nul_name.empty()) {
            printf("PKUNZIP: Warning! %s has a NUL in its name - extracted as %s\n",
                   e.text->nul_name.c_str(), e.name.c_str());
            worst = std::max(worst, int(PK_WARNING));
        }
        if (e.text && e.text->settled) {
            printf("PKUNZIP: Warning! %s declares %llu bytes but stores %llu - the stored bytes "
                   "are used\n",
                   e.name.c_str(), (unsigned long long)e.text->declared,
                   (unsigned long long)e.size);
            worst = std::max(worst, int(PK_WARNING));
        }
        if (!local_name_of(e).empty()) {
            printf("PKUNZIP: Warning! %s has the local name %s - the central name is used\n",
                   e.name.c_str(), local_name_of(e).c_str());
            worst = std::max(worst, int(PK_WARNING));
        }
        // One line per entry, many thousands of them: put together without printf.
        if (opt.test) {
            fputs_unlocked("  Testing: ", stdout);
            fputs_unlocked(e.name.c_str(), stdout);
            fputs_unlocked(e.result == PK_OK ? "   OK\n" : "\n", stdout);
        } else {
            fputs_unlocked("  ", stdout);
            fputs_unlocked(method_verb(e.method), stdout);
            fputs_unlocked(": ", stdout);
            fputs_unlocked(e.name.c_str(), stdout);
            fputc_unlocked('\n', stdout);
        }
        if (e.result != PK_OK)
            worst = std::max(worst, print_note(e));
    }
    for (auto& t : run->threads)
        t.join();
    progress_end();
    return worst;
}

// ---- The plan -------------------------------------------------------------------------------

// DOS wildcard match ('*', '?'; "*.*" matches every name) without regard to case.
int unzip_match(const char* pattern, const char* name)
{
    if (strcmp(pattern, "*.*") == 0)
        return 1;
    return fnmatch(pattern, name, FNM_CASEFOLD) == 0;
}

// Whether a name is already what safe_components makes of it, joined again: relative, with
// slashes only, and no empty, "." or ".." component.
int clean_name(const std::string& n)
{
    if (n.empty() || n.size() >= PATH_MAX || n[0] == '/' || (n.size() >= 2 && n[1] == ':') ||
        n.find('\\') != std::string::npos)
        return 0;
    for (size_t start = 0;;) {
        size_t slash = n.find('/', start);
        size_t len = (slash == std::string::npos ? n.size() : slash) - start;
        if (len == 0 || (n[start] == '.' && (len == 1 || (len == 2 && n[start + 1] == '.'))))
            return 0;
        if (slash == std::string::npos)
            return 1;
        start = slash + 1;
    }
}

// Decides each entry's output name, refuses the unsafe ones and applies the file names given.
// Returns the number of entries left to work on.
size_t plan_names(std::vector<Entry>* entries, const UnzipOptions& opt)
{
    size_t wanted = 0;
    for (Entry& e : *entries) {
        // Most names are clean: their output path is the name itself, split at its last slash.
        if (opt.file_specs.empty() && clean_name(e.name)) {
            wanted++;
            if (e.action != ACT_WORK)
                continue;
            uint32_t size = uint32_t(e.name.size());
            size_t slash = e.name.rfind('/');
            if (e.is_dir) {
                e.action = ACT_SILENT;
                e.dir_len = opt.restore_dirs ? size : 0;
                e.leaf_at = size;
                continue;
            }
            e.leaf_at = slash == std::string::npos ? 0 : uint32_t(slash + 1);
            e.dir_len = opt.restore_dirs && e.leaf_at > 0 ? e.leaf_at - 1 : 0;
            continue;
        }
        std::string note;
        std::vector<std::string> parts = safe_components(e.name, &note);
        if (!opt.file_specs.empty()) {
            std::string full, last = parts.empty() ? e.name : parts.back();
            for (size_t k = 0; k < parts.size(); k++)
                full += (k ? "/" : "") + parts[k];
            int match = 0;
            for (const std::string& spec : opt.file_specs) {
                std::string s = spec;
                std::replace(s.begin(), s.end(), '\\', '/');
                if (unzip_match(s.c_str(),
                                s.find('/') != std::string::npos ? full.c_str() : last.c_str()))
                    match = 1;
            }
            if (!match || (e.is_dir && opt.restore_dirs == 0)) {
                e.action = ACT_SILENT;
                continue;
            }
        }
        if (parts.empty()) {
            if (e.is_dir && note.empty()) {
                e.action = ACT_SILENT; // "./" and the like
                continue;
            }
            e.action = ACT_SKIP;
            set_plan_note(&e, note);
            wanted++;
            continue;
        }
        wanted++;
        if (e.action != ACT_WORK)
            continue;
        std::string joined;
        for (size_t k = 0; k < parts.size(); k++)
            joined += (k ? "/" : "") + parts[k];
        if (joined != e.name)
            text_of(&e).path = joined;
        if (e.is_dir) {
            // Directories are made in the plan; in a test or without -d there is nothing to do.
            e.action = ACT_SILENT;
            e.dir_len = opt.restore_dirs ? uint32_t(joined.size()) : 0;
            e.leaf_at = uint32_t(joined.size());
            continue;
        }
        e.leaf_at = uint32_t(joined.size() - parts.back().size());
        e.dir_len = opt.restore_dirs && e.leaf_at > 0 ? e.leaf_at - 1 : 0;
    }
    return wanted;
}

// Settles what happens to files that exist already (and to duplicates within the archive),
// sums what will be written, and returns PK_DISK_FULL when the target cannot hold it.
int plan_outputs(std::vector<Entry>* entries, const UnzipOptions& opt, DirCache* dirs,
                 const char* target)
{
    // By the output's path below the target (a view into the entry's own text).
    std::unordered_map<std::string_view, Entry*> seen;
    uint64_t need = 0, freed = 0;
    struct statvfs vfs;
    uint64_t frag = 4096;
    int have_vfs = fstatvfs(dirs->target, &vfs) == 0;
    if (have_vfs && vfs.f_frsize)
        frag = vfs.f_frsize;
    for (Entry& e : *entries) {
        if (e.action != ACT_WORK)
            continue;
        std::string_view key(out_path(e));
        key.remove_prefix(e.dir_len == 0 ? e.leaf_at : 0);
        auto it = seen.find(key);
        int exists = 0;
        struct stat st;
        if (it != seen.end()) {
            exists = 1;
            st.st_mode = S_IFREG | 0600;
        } else {
            int temp = 0;
            int dfd = dirs->open(out_dir(e), 0, &temp);
            exists = dfd >= 0 && fstatat(dfd, out_leaf(e), &st, AT_SYMLINK_NOFOLLOW) == 0;
            // Read-only as DOS sees it: no write bit, or not writable by this user.
            if (exists && S_ISREG(st.st_mode) && faccessat(dfd, out_leaf(e), W_OK, AT_EACCESS) != 0)
                st.st_mode &= ~mode_t(S_IWUSR);
            dirs->done(dfd, temp);
        }
        if (exists) {
            if (S_ISDIR(st.st_mode)) {
                e.action = ACT_SKIP;
                set_plan_note(&e, "is in the way of a directory - skipped");
                continue;
            }
            if (!opt.overwrite && !opt.ask) {
                e.action = ACT_SKIP;
                set_plan_note(&e, "already exists - skipped");
                continue;
            }
            if (!opt.overwrite && !ask_overwrite(e.name)) {
                e.action = ACT_DECLINED;
                continue;
            }
            if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
                e.action = ACT_SKIP;
                set_plan_note(&e, "is read-only - skipped");
                continue;
            }
            if (it != seen.end()) {
                it->second->action = ACT_SILENT; // the later copy wins, as it would have
                need -= std::min(need, (it->second->size + frag - 1) / frag * frag);
            } else if (S_ISREG(st.st_mode)) {
                freed += uint64_t(st.st_blocks) * 512;
            }
            e.replace = 1;
        }
        seen[key] = &e;
        need += (e.size + frag - 1) / frag * frag;
    }
    if (have_vfs) {
        uint64_t avail = uint64_t(vfs.f_bavail) * vfs.f_frsize + freed;
        if (need > avail) {
            printf("PKUNZIP: (E50) Disk full - %s needs %llu bytes, %llu free\n", target,
                   (unsigned long long)need, (unsigned long long)(avail - freed));
            return PK_DISK_FULL;
        }
    }
    return 0;
}

// Makes the directories (stored ones and those of files) before any file is written.
void make_dirs(std::vector<Entry>* entries, DirCache* dirs)
{
    for (Entry& e : *entries) {
        int temp = 0;
        if (e.is_dir && e.dir_len > 0 && e.action == ACT_SILENT)
            dirs->done(dirs->open(out_dir(e), 1, &temp), temp);
        if (e.action != ACT_WORK)
            continue;
        int fd = dirs->open(out_dir(e), 1, &temp);
        if (fd < 0) {
            e.action = ACT_SKIP;
            set_plan_note(&e, std::string("cannot be made in its directory: ") + strerror(errno));
            continue;
        }
        // A directory the cache could not keep open is walked again by the worker.
        e.dir_fd = temp ? -1 : fd;
        dirs->done(fd, temp);
    }
}

// Finds the data of every entry: the extra bytes in front of the archive may stand between
// the entries and the directory instead, as Info-ZIP's unzip also tries.
int locate_all(Archive* arch, Reader* r, std::vector<Entry>* entries)
{
    arch->base = arch->shift;
    if (locate_data(*arch, r, entries) == 0)
        return 1;
    if (arch->shift == 0)
        return 0;
    arch->base = 0;
    return locate_data(*arch, r, entries) == 0;
}

// libzip reads through our own reader and never opens the file: whatever it refuses is
// damage, unless memory ran out.
int zip_error_code(int zerr) { return zerr == ZIP_ER_MEMORY ? PK_NO_MEMORY : PK_DAMAGED; }

// What libzip reads the archive through: pread behind a window, so that its checks of every
// local header cost no system call of their own.
struct ZipFeed {
    int fd = -1;
    uint64_t start = 0, len = 0; // the part of the file that libzip sees
    uint64_t pos = 0;
    std::vector<uint8_t> buf;
    uint64_t buf_at = 0;
    size_t buf_len = 0;
    zip_error_t error;
};

zip_int64_t feed_read(ZipFeed* f, uint8_t* out, uint64_t n)
{
    n = std::min(n, f->pos < f->len ? f->len - f->pos : 0);
    for (uint64_t done = 0; done < n;) {
        uint64_t p = f->pos;
        if (p >= f->buf_at && p - f->buf_at < f->buf_len) {
            size_t k = size_t(std::min<uint64_t>(n - done, f->buf_at + f->buf_len - p));
            memcpy(out + done, f->buf.data() + (p - f->buf_at), k);
            done += k;
            f->pos += k;
            continue;
        }
        uint64_t want = n - done >= WINDOW ? n - done : std::min<uint64_t>(WINDOW, f->len - p);
        uint8_t* into = n - done >= WINDOW ? out + done : nullptr;
        if (!into) {
            f->buf.resize(WINDOW);
            f->buf_len = 0;
            into = f->buf.data();
        }
        if (read_at(f->fd, f->start + p, into, size_t(want)) != 0) {
            zip_error_set(&f->error, ZIP_ER_READ, EIO);
            return -1;
        }
        if (into == out + done) {
            done += want;
            f->pos += want;
        } else {
            f->buf_at = p;
            f->buf_len = size_t(want);
        }
    }
    return zip_int64_t(n);
}

zip_int64_t feed_callback(void* state, void* data, zip_uint64_t n, zip_source_cmd_t cmd)
{
    ZipFeed* f = static_cast<ZipFeed*>(state);
    switch (cmd) {
    case ZIP_SOURCE_OPEN: f->pos = 0; return 0;
    case ZIP_SOURCE_READ: return feed_read(f, static_cast<uint8_t*>(data), n);
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
        zip_stat_t* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = f->len;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof *st;
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&f->error, data, n);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&f->error);
        delete f;
        return 0;
    case ZIP_SOURCE_SEEK: {
        zip_int64_t to = zip_source_seek_compute_offset(f->pos, f->len, data, n, &f->error);
        if (to < 0)
            return -1;
        f->pos = uint64_t(to);
        return 0;
    }
    case ZIP_SOURCE_TELL: return zip_int64_t(f->pos);
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
            ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
    default: zip_error_set(&f->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

// libzip over the archive without the data in front of it. Its consistency checks of the
// local headers are not asked for: they refuse Info-ZIP's data-descriptor archives (whose
// local headers keep no sizes) and local names that differ from the directory's, which are
// then read without them anyway, and our own checks of every local header follow either way.
zip_t* open_zip(const Archive& a, uint64_t shift, zip_error_t* zerr)
{
    zip_error_fini(zerr);
    zip_error_init(zerr);
    ZipFeed* feed = new ZipFeed;
    feed->fd = a.fd;
    feed->start = shift;
    feed->len = a.size - shift;
    zip_error_init(&feed->error);
    // The source owns the feed from here on.
    zip_source_t* src = zip_source_function_create(feed_callback, feed, zerr);
    if (!src) {
        zip_error_fini(&feed->error);
        delete feed;
        return nullptr;
    }
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY, zerr);
    if (!za)
        zip_source_free(src);
    return za;
}

// Whether what an archive's run has read may be left to the end of the process instead of
// being freed: the archive's libzip view and the entries, tens of thousands of small blocks
// whose freeing takes longer than the rest of the run's end. Never under the leak checker.
int leave_to_exit(const UnzipOptions& opt)
{
#if defined(__SANITIZE_ADDRESS__)
    return 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return 0;
#else
    return opt.exiting;
#endif
#else
    return opt.exiting;
#endif
}

// A thread that is waited for when the scope ends.
struct JoinAtEnd {
    std::thread thread;
    ~JoinAtEnd()
    {
        if (thread.joinable())
            thread.join();
    }
};

// An input that holds no end record: cut short when it begins like a ZIP file, else no ZIP
// file at all. Returns the exit code, or 0 when there are end records to try.
int reject_non_zip(const Archive& a, Reader* reader, const char* shown)
{
    if (a.size != 0 && !eocd_candidates(a, reader).empty())
        return 0;
    if (begins_like_zip(reader)) {
        printf("PKUNZIP: (E51) Unexpected end of ZIP file %s\n", shown);
        return PK_EOF;
    }
    printf("PKUNZIP: (E3) %s is not a ZIP file\n", shown);
    return PK_DAMAGED;
}

// The archive as opened: the end record that libzip reads with the same number of entries
// (found), libzip's view, whether the directory was walked, and a test's work started early.
// The walk of the directory and the mapping of the heap run on threads of their own; the
// walk's end is waited for as soon as libzip is done, the threads' own ends (which take a
// while) only when the archive's run ends.
struct Opened {
    Archive arch;
    zip_t* za = nullptr;
    int found = 0, walked = 0;
    int own = 0; // libzip refused what the walk reads: read without its view
    std::unique_ptr<Run> early;
    std::atomic<int> walk_done{0};
    JoinAtEnd walker, ahead;
};

// Grows the heap at once by about what libzip's view of an archive of many entries takes,
// and has a thread map the new pages while libzip fills them: libzip's open is the longest
// wait of such a run, and its first touch of each fresh page costs more than the rest of its
// use. The growth stays while libzip reads (frees in between would give it back); the
// padding is put back once libzip is done. Returns no thread for a small archive.
std::thread heap_ahead(const Archive& a)
{
    // A count the directory cannot hold (a record takes 46 bytes at the least) is no reason
    // to take more: what is mapped stays in proportion to the archive itself.
    uint64_t want = std::min(a.count, a.cd_size / 46) * ZIP_VIEW_ENTRY + a.cd_size;
    if (want < HEAP_AHEAD_LEAST)
        return {};
    want = std::min(want, HEAP_AHEAD_MOST);
    char* from = static_cast<char*>(sbrk(0));
    if (from == reinterpret_cast<char*>(-1) || mallopt(M_TOP_PAD, int(want)) == 0)
        return {};
    // Blocks below the mapping threshold until the heap grows, given back in reverse so
    // that they join its top again.
    std::vector<void*> blocks;
    while (sbrk(0) == from && blocks.size() < 64) {
        void* p = malloc(32u << 10);
        if (!p)
            break;
        blocks.push_back(p);
    }
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
        free(*it);
    char* to = static_cast<char*>(sbrk(0));
    if (to <= from) {
        mallopt(M_TOP_PAD, DEFAULT_TOP_PAD);
        return {};
    }
    return std::thread([from, to] { prefault(from, size_t(to - from)); });
}

// The newest end record whose directory is where it says (or stands behind data in front of
// the archive) and that libzip reads with the same number of entries. That is nearly always
// the first one that reads: libzip opens it here while the directory and the local headers
// are read on a thread of their own. (libzip makes many small allocations: on this thread
// they grow the heap in big steps, on any other a page at a time.)
void open_first(const Archive& a, Reader* reader, const UnzipOptions& opt,
                std::vector<Entry>* entries, Opened* o)
{
    o->arch = a;
    for (uint64_t pos : eocd_candidates(a, reader)) {
        if (read_eocd(&o->arch, reader, pos) != 0)
            continue;
        zip_error_t early_error;
        zip_error_init(&early_error);
        uint64_t shift = o->arch.shift;
        o->ahead.thread = heap_ahead(o->arch);
        o->walker.thread = std::thread([reader, &opt, entries, o] {
            o->walked = read_central_dir(&o->arch, reader, entries) == 0 &&
                        locate_all(&o->arch, reader, entries);
            // A test writes nothing: its work starts while libzip is still reading the
            // archive, and it is reported only once libzip's view agrees.
            if (o->walked && opt.test)
                o->early = start_work(o->arch, entries, opt, -1);
            o->walk_done.store(1);
            o->walk_done.notify_one();
        });
        zip_t* za = open_zip(a, shift, &early_error);
        if (o->ahead.thread.joinable())
            mallopt(M_TOP_PAD, DEFAULT_TOP_PAD);
        o->walk_done.wait(0);
        o->za = za;
        if (za && o->arch.count == uint64_t(zip_get_num_entries(za, 0)))
            o->found = 1;
        // What libzip's consistency checks refuse and Info-ZIP's unzip reads (a ZIP64
        // locator's bytes ending the last name, extra fields padded with 0xFF, a comment
        // running past the end, a disk number on a complete archive) is read as unzip reads
        // it, when the walk of the directory and of every local header holds.
        if (!za && o->walked && zip_error_code_zip(&early_error) != ZIP_ER_MEMORY) {
            o->found = 1;
            o->own = 1;
        }
        zip_error_fini(&early_error);
        break;
    }
}

// When the first end record did not agree: the others, each opened by libzip, until one
// does. Returns libzip's first error in opening, 0 when there was none.
int open_others(const Archive& a, Reader* reader, std::vector<Entry>* entries, Opened* o,
                zip_error_t* zerr)
{
    if (o->found)
        return 0;
    o->early.reset();
    o->walked = 0;
    entries->clear();
    o->arch = a;
    int open_error = 0;
    uint64_t opened = UINT64_MAX;
    for (uint64_t pos : eocd_candidates(a, reader)) {
        Archive c = a;
        if (read_eocd(&c, reader, pos) != 0)
            continue;
        if (c.shift != opened) {
            if (o->za)
                zip_discard(o->za);
            opened = c.shift;
            o->za = open_zip(a, c.shift, zerr);
            if (!o->za && !open_error)
                open_error = zip_error_code_zip(zerr);
        }
        if (o->za && count_agrees(c, uint64_t(zip_get_num_entries(o->za, 0)))) {
            o->arch = c;
            o->found = 1;
            break;
        }
    }
    return open_error;
}

int report_open_error(int open_error, const char* shown)
{
    int code = zip_error_code(open_error);
    zip_error_t shown_error;
    zip_error_init_with_code(&shown_error, open_error);
    printf("PKUNZIP: (E%d) %s is damaged: %s\n", code, shown, zip_error_strerror(&shown_error));
    zip_error_fini(&shown_error);
    return code;
}

// An entry to work on that declares more bytes than its method can make from its data is
// damage; 0 when there is none.
int check_declared_sizes(const std::vector<Entry>& entries, const char* shown)
{
    for (const Entry& e : entries) {
        if (e.action == ACT_WORK && !e.is_dir && e.size > max_output(e.method, e.comp_size)) {
            printf("PKUNZIP: (E3) %s is damaged: %s declares %llu bytes from %llu\n", shown,
                   e.name.c_str(), (unsigned long long)e.size, (unsigned long long)e.comp_size);
            return PK_DAMAGED;
        }
    }
    return 0;
}

// Opens the target directory and, unless testing, settles the output names and makes the
// directories. Returns 0 with dirs->target open, else the exit code.
int prepare_target(std::vector<Entry>* entries, const UnzipOptions& opt, const char* target,
                   size_t dir_cap, DirCache* dirs)
{
    dirs->cap = dir_cap;
    dirs->target = open(target, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirs->target < 0) {
        printf("PKUNZIP: (E9) Cannot open the target directory: %s\n", strerror(errno));
        return PK_NOT_FOUND;
    }
    if (opt.test)
        return 0;
    if (plan_outputs(entries, opt, dirs, target) != 0) {
        close(dirs->target);
        return PK_DISK_FULL;
    }
    make_dirs(entries, dirs);
    return 0;
}

int process(const Archive& a, const UnzipOptions& opt, const char* shown, const char* target,
            size_t dir_cap)
{
    Reader reader;
    reader.fd = a.fd;
    reader.size = a.size;
    if (int code = reject_non_zip(a, &reader, shown))
        return code;
    std::vector<Entry> own_entries;
    std::vector<Entry>& entries = leave_to_exit(opt) ? *new std::vector<Entry> : own_entries;
    Opened o;
    open_first(a, &reader, opt, &entries, &o);
    zip_error_t zerr;
    zip_error_init(&zerr);
    int open_error = open_others(a, &reader, &entries, &o, &zerr);
    zip_error_fini(&zerr);
    if (!o.za && open_error)
        return report_open_error(open_error, shown);
    std::unique_ptr<zip_t, void (*)(zip_t*)> hold(o.za, [](zip_t* z) {
        if (z)
            zip_discard(z);
    });
    int sound = o.found &&
                (o.walked || (read_central_dir(&o.arch, &reader, &entries) == 0 &&
                              locate_all(&o.arch, &reader, &entries))) &&
                (o.own ? take_dos_times(o.arch, &reader, &entries)
                       : check_central_dir(o.arch, &reader, o.za, &entries)) == 0;
    // libzip's view has been compared entry by entry: its memory goes before the work, on a
    // thread of its own, as freeing many entries takes a while.
    JoinAtEnd releaser;
    if (leave_to_exit(opt))
        hold.release();
    else
        releaser.thread = std::thread([z = hold.release()] {
            if (z)
                zip_discard(z);
        });
    if (!sound) {
        printf("PKUNZIP: (E3) %s is damaged: its directory does not match its entries\n", shown);
        return PK_DAMAGED;
    }
    if (int code = check_declared_sizes(entries, shown))
        return code;
    int worst = PK_OK;
    if (o.arch.disk != 0) {
        printf("PKUNZIP: Warning! [%s]: the ZIP file claims to be the last part of a multi-part "
               "archive - read as a whole\n",
               shown);
        worst = PK_WARNING;
    }
    if (o.arch.comment_cut) {
        printf("PKUNZIP: Warning! [%s]: the ZIP file's comment is cut short\n", shown);
        worst = PK_WARNING;
    }
    if (o.arch.shift > 0) {
        printf("PKUNZIP: Warning! [%s]: %llu extra bytes at beginning or within zipfile\n", shown,
               (unsigned long long)o.arch.shift);
        worst = PK_WARNING;
    }
    if (plan_names(&entries, opt) == 0) {
        printf("PKUNZIP: (W11) No file(s) found in %s\n", shown);
        return PK_NO_FILES;
    }
    DirCache dirs;
    if (int code = prepare_target(&entries, opt, target, dir_cap, &dirs))
        return code;
    if (!o.early)
        o.early = start_work(o.arch, &entries, opt, dirs.target);
    worst = std::max(worst, report_work(o.early.get(), opt));
    close(dirs.target);
    return worst;
}

} // namespace

int unzip_archive(const char* archive, const char* shown, const char* target,
                  const UnzipOptions& options)
{
    size_t dir_cap = raise_fd_limit();
    printf("Searching ZIP: %s\n", shown);
    int fd = open(archive, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            close(fd);
        printf("PKUNZIP: (E9) ZIP file not found: %s\n", shown);
        return PK_NOT_FOUND;
    }
    Archive a;
    a.fd = fd;
    a.size = uint64_t(st.st_size);
    int code = process(a, options, shown, target, dir_cap);
    close(fd);
    fflush(stdout);
    return code;
}
