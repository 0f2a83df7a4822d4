// ZIPREAD: the ZIP contents reader. It walks the local file headers from the archive's first
// byte (the central directory is not used), counts the files, sums their uncompressed sizes
// and writes the listing that the viewer shows.
#include "services/zipread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dos/dos.h"

namespace {

const char* const OPEN_FAILURE =
    "\n\rThere is a problem analyzing the contents of this zip\n\rfile.\n\r\n\r";

// A DOS file read through a small buffer, so that an archive of many small files costs a
// read per buffer rather than several calls per file. Skips only move the position.
struct FileSource {
    int handle;
    uint64_t size;
    uint64_t pos;
    uint64_t buf_pos;
    uint32_t buf_len;
    uint8_t buf[16384];
};

uint32_t file_read(void* context, void* buffer, uint32_t count)
{
    FileSource* f = static_cast<FileSource*>(context);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count && f->pos < f->size) {
        if (f->pos < f->buf_pos || f->pos >= f->buf_pos + f->buf_len) {
            uint32_t got = 0;
            uint32_t where = 0;
            f->buf_pos = f->pos;
            f->buf_len = 0;
            if (f->pos > 0x7FFFFFFF ||
                dos_seek(f->handle, static_cast<int32_t>(f->pos), DOS_SEEK_SET, &where) != 0 ||
                dos_read(f->handle, f->buf, sizeof f->buf, &got) != 0 || got == 0)
                break;
            f->buf_len = got;
        }
        uint64_t at = f->pos - f->buf_pos;
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count - done, f->buf_len - at));
        std::memcpy(out + done, f->buf + at, n);
        done += n;
        f->pos += n;
    }
    return done;
}

uint32_t file_read_at(void* context, uint64_t pos, void* buffer, uint32_t count)
{
    FileSource* f = static_cast<FileSource*>(context);
    uint32_t where = 0, got = 0;
    if (pos > 0x7FFFFFFF ||
        dos_seek(f->handle, static_cast<int32_t>(pos), DOS_SEEK_SET, &where) != 0 ||
        dos_read(f->handle, buffer, count, &got) != 0)
        return 0;
    return got;
}

int file_skip(void* context, uint32_t count)
{
    FileSource* f = static_cast<FileSource*>(context);
    if (count > f->size - f->pos) {
        f->pos = f->size;
        return 1;
    }
    f->pos += count;
    return 0;
}

} // namespace

int zip_scan(const char* path, char* text)
{
    zip_file_count = 0;
    zip_total_size = 0;
    int handle = -1;
    if (dos_open(path, DOS_READ, &handle) != 0) {
        if (text)
            std::strcpy(text, OPEN_FAILURE);
        return 1;
    }
    zip_scan_start(text);
    static FileSource file;
    uint32_t size = 0;
    if (dos_seek(handle, 0, DOS_SEEK_END, &size) != 0)
        size = 0;
    file.handle = handle;
    file.size = size;
    ZipWalkPlan plan;
    zip_walk_plan(file_read_at, &file, size, text != nullptr, &plan);
    file.pos = plan.start;
    file.buf_pos = 0;
    file.buf_len = 0;
    ZipSource source{&file, file_read, file_skip};
    zip_scan_entries(&source, text, &plan);
    dos_close(handle);
    return 0;
}
