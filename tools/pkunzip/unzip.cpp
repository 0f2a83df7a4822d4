// The extraction core: libzip validates the archive structure, our own walk of the central
// directory (bound to libzip's view entry by entry) finds each entry's data, and workers read
// it with pread into buffers of their own, inflate with libdeflate (small entries with our own
// in-memory inflater, and zlib streams the entries too large for the shared buffer budget)
// and write in parallel. Memory thus stays bounded
// whatever the archive's size, and an archive that shrinks meanwhile gives an error. Names,
// directories and existing files are settled before the parallel phase, so workers only ever
// create new files inside directories opened without following links.
#include "unzip.h"
#include "work.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace pkunzip {

namespace {

// libzip's view of an archive takes about this much of the heap per entry, besides the
// directory's own bytes. The heap is grown ahead for it when that comes to at least
// HEAP_AHEAD_LEAST (and by at most HEAP_AHEAD_MOST).
constexpr uint64_t ZIP_VIEW_ENTRY = 224;
constexpr uint64_t HEAP_AHEAD_LEAST = 2u << 20;
constexpr uint64_t HEAP_AHEAD_MOST = 256u << 20;
// glibc's own padding of the heap's growth, put back once libzip has read the archive.
constexpr int DEFAULT_TOP_PAD = 128 << 10;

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

} // namespace pkunzip

using namespace pkunzip;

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
