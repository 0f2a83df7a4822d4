// The plan before the parallel phase (the target, existing files, free space, the
// directories) and the report after it, one line per entry in archive order.
#include "dos/dos.h"
#include "progress.h"
#include "work.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pkunzip {

// Opens the directory rel below base one component at a time and returns a descriptor the caller
// must close, or -1. O_NOFOLLOW makes a symbolic link fail at every level, where a single openat
// of the whole path would refuse only one in the last component. With "a/b", a is opened first and
// then b inside it. An empty rel gives a duplicate of base, and an empty component, as in "a//b",
// fails.
int walk_dir(int base, const std::string& rel)
{
    // A duplicate, so that the loop can close each level it leaves while base stays open for the
    // caller.
    int fd = dup(base);
    size_t start = 0;
    while (fd >= 0 && start < rel.size()) {
        size_t slash = rel.find('/', start);
        if (slash == std::string::npos)
            slash = rel.size();
        std::string c = rel.substr(start, slash - start);
        int next = openat(fd, c.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(fd);
        // A failed open puts -1 here, which ends the loop and becomes the result.
        fd = next;
        start = slash + 1;
    }
    return fd;
}

// Raises the soft limit on open files and returns how many descriptors the caller may plan with:
// the limit less a reserve of 256. A limit of 1024 gives 768; one of 512 or less, or one that
// cannot be read, gives 64.
size_t raise_fd_limit()
{
    rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0)
        return 64;
    if (rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = std::min<rlim_t>(rl.rlim_max, 65536);
        setrlimit(RLIMIT_NOFILE, &rl);
        // Read back because setrlimit may have failed: the result has to rest on the limit in
        // force.
        getrlimit(RLIMIT_NOFILE, &rl);
    }
    return rl.rlim_cur > 512 ? size_t(rl.rlim_cur) - 256 : 64;
}

namespace {

// Returns 1 for yes and 0 for no. Other keys are passed over without a new prompt, and a failed
// read counts as no, so the existing file is kept.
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

// Returns the entry's own result, so that report_work can print the note and raise its exit code
// in one step.
int print_note(const Entry& e)
{
    printf("PKUNZIP: Warning! %s %s\n", e.name.c_str(), e.note.c_str());
    return e.result;
}

} // namespace

// Walks the entries while the workers may still be running, waiting for each in turn, so the lines
// keep archive order whatever order the work ends in. Entries settled by the plan are handled
// before the wait, and only the others need their done flag. Returns the numerically highest code
// met.
int report_work(Run* run, const UnzipOptions& opt)
{
    Job& job = run->job;
    std::vector<Entry>* entries = run->entries;
    int worst = PK_OK;
    std::string line;
    for (size_t i = 0; i < entries->size(); i++) {
        Entry& e = (*entries)[i];
        // Among these are earlier copies of a duplicate, which plan_outputs silenced in favour of
        // the later one.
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
            // Shows the lines printed so far before this thread may sleep.
            fflush(stdout);
            std::unique_lock<std::mutex> g(job.lock);
            // The flag is tested again under the lock, so an entry finished since the first test
            // is not waited for.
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
        if (e.text && e.text->zip64_short) {
            printf("PKUNZIP: Warning! %s has a ZIP64 extra field too short for its sizes - "
                   "read on into the extra fields behind it\n",
                   e.name.c_str());
            worst = std::max(worst, int(PK_WARNING));
        }
        if (e.text && !e.text->header_note.empty()) {
            printf("PKUNZIP: Warning! %s %s\n", e.name.c_str(), e.text->header_note.c_str());
            worst = std::max(worst, int(PK_WARNING));
        }
        if (!local_name_of(e).empty()) {
            printf("PKUNZIP: Warning! %s has the local name %s - the central name is used\n",
                   e.name.c_str(), local_name_of(e).c_str());
            worst = std::max(worst, int(PK_WARNING));
        }
        // One line per entry, many thousands of them: put together without printf and
        // handed to stdio at once.
        if (opt.test) {
            line.assign("  Testing: ").append(e.name).append(e.result == PK_OK ? "   OK\n" : "\n");
        } else {
            line.assign("  ").append(method_verb(e.method)).append(": ").append(e.name);
            line.push_back('\n');
        }
        // This takes no lock on stdout, so no other thread may write there at the same time.
        fwrite_unlocked(line.data(), 1, line.size(), stdout);
        if (e.result != PK_OK)
            worst = std::max(worst, print_note(e));
    }
    // The workers are joined first, so that none of them can still add to the count once
    // progress_end has sent the total.
    for (auto& t : run->threads)
        t.join();
    progress_end();
    return worst;
}

namespace {

// Settles what happens to files that exist already (and to duplicates within the archive),
// sums what will be written, and returns PK_DISK_FULL when the target cannot hold it.
int plan_outputs(std::vector<Entry>* entries, const UnzipOptions& opt, DirCache* dirs,
                 const char* target)
{
    // By the output's path below the target (a view into the entry's own text).
    std::unordered_map<std::string_view, Entry*> seen;
    uint64_t need = 0, freed = 0;
    struct statvfs vfs;
    // Used for rounding when fstatvfs fails; the space check itself is then left out.
    uint64_t frag = 4096;
    int have_vfs = fstatvfs(dirs->target, &vfs) == 0;
    if (have_vfs && vfs.f_frsize)
        frag = vfs.f_frsize;
    for (Entry& e : *entries) {
        if (e.action != ACT_WORK)
            continue;
        // An entry without a directory part is keyed by its leaf alone, dropping what stands
        // before it in the path.
        std::string_view key(out_path(e));
        key.remove_prefix(e.dir_len == 0 ? e.leaf_at : 0);
        auto it = seen.find(key);
        int exists = 0;
        struct stat st;
        if (it != seen.end()) {
            exists = 1;
            // The earlier copy is not on disk yet, so it is given the mode of a writable regular
            // file, which passes the directory and read-only tests below.
            st.st_mode = S_IFREG | 0600;
        } else {
            int temp = 0;
            // The 0 asks for no directory to be made; if it is missing, the file cannot exist
            // either.
            int dfd = dirs->open(out_dir(e), 0, &temp);
            exists = dfd >= 0 && fstatat(dfd, out_leaf(e), &st, AT_SYMLINK_NOFOLLOW) == 0;
            // Read-only as DOS sees it: no write bit, or not writable by this user.
            if (exists && S_ISREG(st.st_mode) && faccessat(dfd, out_leaf(e), W_OK, AT_EACCESS) != 0)
                st.st_mode &= ~mode_t(S_IWUSR);
            dirs->done(dfd, temp);
        }
        if (exists) {
            // Tested ahead of the overwrite options, so neither -o nor a yes can replace a
            // directory.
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
            // Holds with -o as well: a read-only file is kept.
            if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
                e.action = ACT_SKIP;
                set_plan_note(&e, "is read-only - skipped");
                continue;
            }
            if (it != seen.end()) {
                it->second->action = ACT_SILENT; // the later copy wins, as it would have
                // Takes back what the earlier copy added; the min keeps the unsigned sum from
                // wrapping below zero.
                need -= std::min(need, (it->second->size + frag - 1) / frag * frag);
            } else if (S_ISREG(st.st_mode)) {
                // st_blocks counts units of 512 bytes, whatever the file system's block size.
                freed += uint64_t(st.st_blocks) * 512;
            }
            e.replace = 1;
            text_of(&e); // the worker names its temporary file there
        }
        // Points at the newest copy, so a third one silences the second.
        seen[key] = &e;
        // Rounded up to whole blocks: with 4096, a size of 5000 counts as 8192 and an empty file
        // as 0.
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
        // Stored directories get no report line, and a failure to make one is not noted here.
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

} // namespace

// Refuses the archive at the first entry that declares more than its method could make of its
// packed bytes. Deflate with 100 packed bytes may declare up to 101 * 1032 = 104232; a method
// unknown to max_output is never refused here.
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

// Opens the target and, unless testing, plans the outputs before making directories, so a full
// disk is reported with nothing created. On success dirs->target stays open for the caller; on a
// full disk it is closed here.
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

} // namespace pkunzip
