// Testing or extracting one entry on a worker: its data read by position, decoded by its
// method (whole in memory or as a stream), checked by size and CRC and written to a file
// made without following links.
#include "progress.h"
#include "work.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace pkunzip {

namespace {

// Entries above this size are inflated as a stream instead of into one buffer.
constexpr uint64_t WHOLE_ENTRY_LIMIT = 64ull << 20;
constexpr size_t STREAM_CHUNK = 1u << 20;
constexpr size_t READ_CHUNK = 256u << 10;
// Compressed entries up to this size are inflated by our own small inflater.
constexpr uint64_t SMALL_INFLATE = 2u << 10;
// Room behind their output: a stream that goes on past the declared size is seen to, and
// copies write a word at a time up to the end of their data.
constexpr uint64_t INFLATE_ROOM = 258;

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

// The outputs being written, one slot per worker at a time, for the signal handler: the
// directory it is in (-1: free, -2: being filled) and the name it is written under.
struct Unfinished {
    std::atomic<int> dfd{-1};
    char name[NAME_MAX + 1];
};
Unfinished unfinished[64];

// The output this worker writes: its directory (closed with it when it was opened for it)
// and its slot on the handler's list, when it got one.
struct Output {
    int dfd = -1;
    bool own_dfd = false;
    Unfinished* listed = nullptr;
};
thread_local Output my_output;

Unfinished* list_unfinished(int dfd, const char* name)
{
    size_t len = strlen(name);
    for (Unfinished& u : unfinished) {
        int expected = -1;
        if (len < sizeof u.name && u.dfd.compare_exchange_strong(expected, -2)) {
            memcpy(u.name, name, len + 1);
            u.dfd.store(dfd, std::memory_order_release);
            return &u;
        }
    }
    return nullptr;
}

// Ends this worker's output: off the handler's list (it is finished or gone), its
// directory closed when it was opened for it.
void end_output()
{
    if (my_output.listed)
        my_output.listed->dfd.store(-1, std::memory_order_release);
    if (my_output.own_dfd)
        close(my_output.dfd);
    my_output = Output{};
}

// A file made and not yet listed would escape the handler: while a worker is between the two,
// a stop waits for it (or, caught by that worker itself, is acted on once it is through).
std::atomic<int> creating{0};
std::atomic<int> stopping{0};
thread_local volatile sig_atomic_t in_creation = 0;
thread_local volatile sig_atomic_t stop_caught = 0;

void stop_now(int sig)
{
    stopping.store(1);
    while (creating.load() > 0)
        sched_yield();
    for (Unfinished& u : unfinished) {
        int dfd = u.dfd.load(std::memory_order_acquire);
        if (dfd >= 0)
            unlinkat(dfd, u.name, 0);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

void remove_unfinished(int sig)
{
    if (in_creation)
        stop_caught = sig;
    else
        stop_now(sig);
}

// Makes a file with openat(dfd, name, flags, mode) and lists it for the handler in *listed;
// -1 with errno when it cannot be made (or the process is being stopped).
int create_listed(int dfd, const char* name, int flags, mode_t mode, Unfinished** listed)
{
    in_creation = 1;
    creating.fetch_add(1);
    int fd = -1;
    if (stopping.load())
        errno = EINTR;
    else if ((fd = openat(dfd, name, flags, mode)) >= 0)
        *listed = list_unfinished(dfd, name);
    int err = errno;
    creating.fetch_sub(1);
    in_creation = 0;
    if (stop_caught)
        stop_now(stop_caught);
    errno = err;
    return fd;
}

// Creates the output file of an entry, made exclusively so that a link planted meanwhile is
// never followed. An output that replaces an existing file (checked in the plan) is written
// under a temporary name beside it, so damaged data or a failed write never costs the old
// file; it takes the real name when it stands.
int open_output(Entry* e, int target)
{
    static std::atomic<unsigned> next_temp{0};
    int dfd = e->dir_fd >= 0 ? e->dir_fd : walk_dir(target, out_dir(*e));
    if (dfd < 0) {
        e->result = PK_WARNING;
        e->note = std::string("cannot open its directory: ") + strerror(errno);
        return -1;
    }
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = -1;
    Unfinished* listed = nullptr;
    if (!e->replace) {
        fd = create_listed(dfd, out_leaf(*e), flags, e->mode, &listed);
    } else {
        // A DOS name, so that one left by a killed run can be deleted from DOS.
        std::string& temp = text_of(e).temp_leaf;
        for (int tries = 0; fd < 0 && tries < 100; tries++) {
            char made[16];
            snprintf(made, sizeof made, "PK%06X.$$$",
                     (unsigned(getpid()) * 40503u + next_temp.fetch_add(1)) & 0xFFFFFFu);
            temp = made;
            fd = create_listed(dfd, temp.c_str(), flags, e->mode, &listed);
            if (fd < 0 && errno != EEXIST)
                break;
        }
    }
    int err = errno;
    if (fd >= 0)
        my_output = Output{dfd, e->dir_fd < 0, listed};
    else if (e->dir_fd < 0)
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

// Closes an output with the entry's date. An output that does not stand (cut short by a full
// disk, damaged data) is removed rather than left looking complete; one that replaces a file
// takes its name now.
void finish_output(Entry* e, int fd)
{
    timespec times[2] = {{e->mtime, 0}, {e->mtime, 0}};
    futimens(fd, times);
    // A close that fails (a delayed write error) loses data even after a CRC warning.
    if (close(fd) != 0 && !e->discard)
        set_write_error(e, errno);
    // A new file that stands is whole from here on. A replacing one stays listed until it
    // has its name, so that a stop in between still removes it (the old file then stays).
    if (!e->replace && !e->discard) {
        end_output();
        return;
    }
    const char* written = e->replace ? text_of(e).temp_leaf.c_str() : out_leaf(*e);
    if (e->discard) {
        unlinkat(my_output.dfd, written, 0);
    } else if (renameat(my_output.dfd, written, my_output.dfd, out_leaf(*e)) != 0) {
        e->result = PK_WARNING;
        e->note = std::string("cannot replace the existing file: ") + strerror(errno);
        unlinkat(my_output.dfd, written, 0);
    }
    end_output();
}

// Memory ran short before the entry's data was touched: nothing of it is made.
void out_of_memory(Entry* e)
{
    e->result = PK_NO_MEMORY;
    e->note = "out of memory";
}

// How the decoding of an entry's data ended.
enum DataEnd {
    DATA_DECODED,   // the stream ended (its size and CRC are still to be checked)
    DATA_DAMAGED,   // undecodable
    DATA_TOO_LONG,  // it goes on past the declared size
    DATA_CUT,       // the archive ended before the data: it shrank since it was opened
    DATA_NO_MEMORY, // the decoder ran out of memory part of the way
};

// The verdict on an entry's data, the same whether it was decoded whole in memory or as a
// stream, tested or extracted. Data that does not decode to its declared size (or was cut
// short, or left half decoded, or goes on past it) is discarded: nothing of it is left, and a
// file it was to replace stays as it was. Data that decodes but fails its CRC is a warning and
// is written as it came, as PKUNZIP did. A stream that ends before its declared size and passes
// its CRC check proves itself: it stands, with a warning, as Info-ZIP's unzip reads it (a
// header's size was wrong). Returns whether the output stands.
int judge_entry(Entry* e, int end, uint64_t produced, uint32_t crc)
{
    if (end == DATA_DECODED && produced == e->size) {
        if (crc != e->crc) {
            e->result = PK_WARNING;
            e->note = "fails CRC check";
        }
        return 1;
    }
    if (end == DATA_DECODED && produced < e->size && crc == e->crc) {
        e->result = PK_WARNING;
        e->note = "declares " + std::to_string(e->size) + " bytes but its data ends after " +
                  std::to_string(produced) + ", which pass the CRC check - those are used";
        return 1;
    }
    if (end == DATA_CUT) {
        e->result = PK_EOF;
        e->note = "cannot be read: the ZIP file has become shorter";
    } else if (end == DATA_NO_MEMORY) {
        out_of_memory(e);
    } else if (end == DATA_TOO_LONG) {
        e->result = PK_WARNING;
        e->note = "has damaged data: it decodes to more than its declared " +
                  std::to_string(e->size) + " bytes";
    } else {
        e->result = PK_WARNING;
        e->note = "has damaged data";
    }
    e->discard = 1;
    return 0;
}

// Inflates an entry as a stream (entries too large for one buffer) with zs, set up for raw
// deflate, writing to fd when it is open. Never produces more than the declared size.
void stream_entry(Entry* e, z_stream& zs, int archive, uint8_t* in, int fd, uint8_t* chunk)
{
    uint64_t left_in = e->comp_size;
    uint64_t in_pos = e->data_offset;
    uint64_t out_total = 0;
    uint32_t crc = 0;
    int ret = Z_OK;
    int cut = 0, err = 0, over = 0;
    while (ret != Z_STREAM_END) {
        if (zs.avail_in == 0) {
            if (left_in == 0)
                break;
            uInt n = uInt(std::min<uint64_t>(left_in, READ_CHUNK));
            if (read_at(archive, in_pos, in, n) != 0) {
                cut = 1;
                break;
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
            over = 1;
            break;
        }
        if (got) {
            crc = libdeflate_crc32(crc, chunk, got);
            if (fd >= 0 && (err = write_all(fd, chunk, got)) != 0)
                break;
            out_total += got;
            progress_add(got);
        } else if (ret == Z_BUF_ERROR && zs.avail_in != 0) {
            break;
        }
    }
    if (err)
        set_write_error(e, err);
    else
        judge_entry(e,
                    cut                   ? DATA_CUT
                    : over                ? DATA_TOO_LONG
                    : ret == Z_STREAM_END ? DATA_DECODED
                                          : DATA_DAMAGED,
                    out_total, crc);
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
    if (s.err)
        set_write_error(e, s.err);
    else
        judge_entry(e,
                    s.ended              ? DATA_CUT
                    : r == DECODE_MEMORY ? DATA_NO_MEMORY
                    : s.over             ? DATA_TOO_LONG
                    : r != DECODE_OK     ? DATA_DAMAGED
                                         : DATA_DECODED,
                    s.produced, s.crc);
    if (s.fd >= 0)
        finish_output(e, s.fd);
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
    uint64_t done = 0;
    int cut = 0, err = 0;
    while (done < e->size) {
        uint64_t n = std::min<uint64_t>(e->size - done, STREAM_CHUNK);
        const uint8_t* chunk = data ? data + done : in;
        if (!data && read_at(archive, e->data_offset + done, in, n) != 0) {
            cut = 1;
            break;
        }
        crc = libdeflate_crc32(crc, chunk, n);
        if (fd >= 0 && (err = write_all(fd, chunk, n)) != 0)
            break;
        done += n;
        progress_add(n);
    }
    if (err)
        set_write_error(e, err);
    else
        judge_entry(e, cut ? DATA_CUT : DATA_DECODED, done, crc);
    if (fd >= 0)
        finish_output(e, fd);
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
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
        out_of_memory(e);
        return;
    }
    int fd = test ? -1 : open_output(e, target);
    if (test || fd >= 0)
        stream_entry(e, zs, archive, in, fd, chunk);
    inflateEnd(&zs);
    if (fd >= 0)
        finish_output(e, fd);
}

// Inflates a whole deflated entry from src (its data in memory) into out (with INFLATE_ROOM
// bytes to spare behind a small entry's size);
// returns 1 when the stream was sound, 0 when it was damaged, 2 when it goes on past the
// declared size, -1 without memory for the inflater. *out_len is what came out.
int inflate_whole(Worker* w, Entry* e, const uint8_t* src, uint8_t* out, size_t* out_len)
{
    if (e->comp_size <= SMALL_INFLATE) {
        // Small streams: libdeflate's set-up of its big tables costs more than they decode.
        // What decodes into the room is more than the declared size: damage, found after.
        size_t in_used = 0;
        int r = inflate_memory(&w->tables, src, size_t(e->comp_size), out,
                               size_t(e->size + INFLATE_ROOM), &in_used, out_len);
        if (*out_len > e->size)
            return 2;
        return r == INFLATE_MEM_OK;
    }
    if (!w->inflater)
        w->inflater = libdeflate_alloc_decompressor();
    if (!w->inflater)
        return -1;
    size_t in_used = 0;
    libdeflate_result r = libdeflate_deflate_decompress_ex(w->inflater, src, e->comp_size, out,
                                                           e->size, &in_used, out_len);
    return r == LIBDEFLATE_SUCCESS ? 1 : r == LIBDEFLATE_INSUFFICIENT_SPACE ? 2 : 0;
}

// A deflated entry held whole in memory when both buffers fit in the budget; otherwise
// streamed.
void inflate_deflated(Worker* w, Entry* e, int archive, const uint8_t* data, int test, int target)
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
        judge_entry(e, DATA_CUT, 0, 0);
        return;
    }
    size_t out_len = 0;
    int sound = inflate_whole(w, e, src, out, &out_len);
    if (sound < 0) {
        out_of_memory(e);
        return;
    }
    // The whole output is judged before its file is made.
    uint32_t crc = sound == 1 ? libdeflate_crc32(0, out, out_len) : 0;
    int end = sound == 1 ? DATA_DECODED : sound == 2 ? DATA_TOO_LONG : DATA_DAMAGED;
    if (!judge_entry(e, end, out_len, crc) || test)
        return;
    int fd = open_output(e, target);
    if (fd < 0)
        return;
    int err = write_all(fd, out, out_len);
    if (err)
        set_write_error(e, err);
    finish_output(e, fd);
}

} // namespace

void work_entry(Worker* w, Job* job, Entry* e, int target, const uint8_t* data)
{
    int archive = job->archive->fd;
    int test = job->options->test;
    if (e->method == METHOD_STORE)
        copy_stored(w, e, archive, data, test, target);
    else if (e->method == METHOD_DEFLATE)
        inflate_deflated(w, e, archive, data, test, target);
    else
        decode_stream(w, e, archive, data, test, target);
}

} // namespace pkunzip

void remove_unfinished_on_signals()
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        struct sigaction act = {};
        act.sa_handler = pkunzip::remove_unfinished;
        sigemptyset(&act.sa_mask);
        sigaction(sig, &act, nullptr);
    }
}
