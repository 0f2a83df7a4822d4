// The archive's structure as found from its end: the end records (and ZIP64 end records),
// the directory they point to, and libzip's view of the archive read through our own feed.
#include "extract.h"

#include <sys/mman.h>
#include <unistd.h>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace pkunzip {

int count_agrees(const Archive& a, uint64_t n)
{
    if (!a.count16)
        return n == a.count;
    return (n & 0xFFFF) == a.count || (a.count == 0xFFFF && n >= 0xFFFF);
}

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

int begins_like_zip(Reader* r)
{
    // A spanned archive's marker may stand before the first local header.
    const uint8_t* p = r->at(0, 4);
    if (p && memcmp(p, "PK\3\4", 4) == 0)
        return 1;
    p = r->at(0, 8);
    return p && memcmp(p, "PK\7\x08PK\3\4", 8) == 0;
}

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

namespace {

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

} // namespace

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

int zip_error_code(int zerr) { return zerr == ZIP_ER_MEMORY ? PK_NO_MEMORY : PK_DAMAGED; }

namespace {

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

} // namespace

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

} // namespace pkunzip
