// The directory cache: the names of each host directory the layer has read, kept between
// calls and checked on every use against the directory's identity and change time or, for a
// watched directory, brought up to date by its change events, so that a file made, renamed or
// removed on the host shows at the next call; and the walk of a DOS path's directories
// through it. Sizes, dates and attributes are always read afresh.
#include "dos/dos.h"
#include "dos/dos_internal.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace dos_detail {

namespace {

// The kind a host entry shows as: not at all, a file or a directory.
enum Kind : uint8_t { HIDDEN_KIND, FILE_KIND, DIR_KIND };

Kind kind_of(mode_t mode)
{
    return S_ISDIR(mode) ? DIR_KIND : S_ISREG(mode) ? FILE_KIND : HIDDEN_KIND;
}

// A symbolic link of a directory and the kind it showed as: what it leads to can change
// without the directory changing, so it is looked at again on every use.
struct LinkSeen {
    std::string host;
    Kind kind;
};

// What tells one state of a directory from another. Every change of the directory's entries
// moves its change time (and its modification time) to the present.
struct DirStamp {
    dev_t dev;
    ino_t ino;
    struct timespec mtime, ctime;
    off_t size;
    nlink_t nlink;
};

DirStamp stamp_of(const struct stat& st)
{
    return DirStamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim, st.st_size, st.st_nlink};
}

bool same_time(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool same_stamp(const DirStamp& a, const DirStamp& b)
{
    return a.dev == b.dev && a.ino == b.ino && same_time(a.mtime, b.mtime) &&
           same_time(a.ctime, b.ctime) && a.size == b.size && a.nlink == b.nlink;
}

int64_t nanos(const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// A directory's times come in steps of the file system's granularity, so two changes within
// one step leave the same times. A listing read while the last change is less than a step
// (with margin) in the past may miss a change made in that same step: it is used for the
// call that read it and read again at the next use. Times without nanoseconds come from a
// file system that keeps whole (or even two) seconds; the others keep the kernel's clock
// tick, at most 10 ms.
bool settled(const DirStamp& s, const struct timespec& read_at)
{
    bool coarse = s.mtime.tv_nsec == 0 && s.ctime.tv_nsec == 0;
    int64_t margin = coarse ? int64_t(2100) * 1000000 : int64_t(50) * 1000000;
    int64_t last = std::max(nanos(s.mtime), nanos(s.ctime));
    return nanos(read_at) - last > margin;
}

struct CachedDir {
    DirStamp stamp;
    bool trusted = false; // false: read again at the next use
    uint64_t last_use = 0;
    std::shared_ptr<Listing> listing;
    std::vector<LinkSeen> links;
    int watch = -1; // the inotify watch that reports each change of its entries, or -1
    // A watched directory's path was last found to lead to the watched directory, and nothing
    // above it has changed since: its events alone then say whether the listing is current.
    bool reached = false;
    bool unwatchable = false; // a watch was refused (not a local file system): not asked again
    size_t uses = 0;          // of the kept listing, looked at by its stamp
};

// Memory bound: least recently used directories go first past either limit; the one just
// read always stays.
constexpr size_t MAX_DIRS = 256;
constexpr size_t MAX_NAMES = 100000;

std::unordered_map<std::string, CachedDir> dir_cache;
size_t cached_names = 0;
uint64_t use_clock = 0;

// Directories that change while they are used (a DEL *.* in a directory of thousands of
// files, a tree removed, a COPY into one) would be read again after every change: on a local
// file system they are watched instead, from the layer's own first change of them (or from a
// reading while it changes), and each change arrives as an event that keeps the listing
// exact: a removal marks its entry gone, an entry made is added, anything else drops the
// listing. Every change of a local directory's entries is
// reported, whoever makes it, so a watched listing needs no settling time. Changes made
// elsewhere on a network file system are not reported: those directories are never watched.
constexpr size_t MAX_WATCHES = 64;
constexpr uint32_t WATCH_EVENTS = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                  IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

int notify_fd = -1; // -1 before the first watch, -2 when inotify cannot be had
int mounts_fd = -1; // the mount table, polled with the events; -2 when it cannot be read
bool mounts_seen_changed = false; // the read-only marks of file systems are asked again

// What lies above the drives' roots: each directory on the way to a root (by its name and by
// its real path) is watched on a separate inotify descriptor for the removal or renaming of
// the next directory on the way, or of itself. Any of these leads the roots' paths elsewhere.
int above_fd = -1;                                       // -1 not watched yet, -2 cannot be
std::unordered_map<int, std::vector<std::string>> above; // watch -> the names on the way
constexpr uint32_t ABOVE_EVENTS =
    IN_MOVED_FROM | IN_DELETE | IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;
std::unordered_map<int, std::string> watched; // watch -> host directory

// A process that ends holding watches waits in the kernel for their teardown, a grace period
// for each inotify descriptor (the second a slow one, some milliseconds): its parent waits
// through that. Watches removed beforehand are torn down without the wait, so they are
// removed at exit, by the process that made them only (a forked child shares the
// descriptors, and its removal would end the parent's watches).
pid_t watches_owner = 0;

void remove_watches_at_exit()
{
    if (getpid() != watches_owner)
        return;
    for (const auto& w : watched)
        inotify_rm_watch(notify_fd, w.first);
    for (const auto& a : above)
        inotify_rm_watch(above_fd, a.first);
}

// A new inotify descriptor, or -2.
int new_notify_fd()
{
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return -2;
    if (watches_owner != getpid()) {
        watches_owner = getpid();
        std::atexit(remove_watches_at_exit);
    }
    return fd;
}

// A mount or an unmount anywhere may lead a path elsewhere without an event on its watched
// directory, or make a file system read-only: the mount table is polled beside the events.
bool mounts_polled()
{
    if (mounts_fd == -1) {
        int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        mounts_fd = fd >= 0 ? fd : -2;
    }
    return mounts_fd >= 0;
}

void unwatch(CachedDir* c)
{
    if (c->watch < 0)
        return;
    inotify_rm_watch(notify_fd, c->watch);
    watched.erase(c->watch);
    c->watch = -1;
}

// A change of a directory may change where the paths below it lead (it was replaced, a link
// in it retargeted): the watched directories below are checked by their stamps once more.
void unreach_below(const std::string& host_dir)
{
    for (auto& [path, c] : dir_cache)
        if (c.reached && path.size() > host_dir.size() && path[host_dir.size()] == '/' &&
            path.compare(0, host_dir.size(), host_dir) == 0)
            c.reached = false;
}

void drop_cached(std::unordered_map<std::string, CachedDir>::iterator it)
{
    unreach_below(it->first);
    unwatch(&it->second);
    cached_names -= it->second.listing->entries.size();
    dir_cache.erase(it);
}

bool local_file_system(const std::string& host_dir)
{
    struct statfs fs;
    if (statfs(host_dir.c_str(), &fs) != 0)
        return false;
    switch (fs.f_type) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case F2FS_SUPER_MAGIC: return true;
    default: return false;
    }
}

// A new watch on a directory, or -1, and in *now the directory as it stands once watched:
// every change after that is queued.
int add_watch(const std::string& host_dir, struct stat* now)
{
    if (watched.size() >= MAX_WATCHES || !local_file_system(host_dir))
        return -1;
    // Polled from before the directory is looked at, so that no mount slips in between.
    mounts_polled();
    // Without inotify (the user's limit reached) directories are read again instead.
    if (notify_fd == -1)
        notify_fd = new_notify_fd();
    if (notify_fd < 0)
        return -1;
    int wd = inotify_add_watch(notify_fd, host_dir.c_str(), WATCH_EVENTS);
    // The same directory already watched under another path keeps its watch to itself.
    if (wd < 0 || watched.count(wd))
        return -1;
    if (stat(host_dir.c_str(), now) != 0) {
        inotify_rm_watch(notify_fd, wd);
        return -1;
    }
    return wd;
}

void take_watch(CachedDir* c, const std::string& host_dir, int wd)
{
    c->watch = wd;
    watched[wd] = host_dir;
}

// The position of the entry of a listing with a host name that is not gone, or -1.
ptrdiff_t live_at(const Listing& l, const std::string& host_name)
{
    auto before = [](const HostEntry& e, const std::string& h) { return e.host < h; };
    auto end = l.entries.begin() + ptrdiff_t(l.sorted);
    auto it = std::lower_bound(l.entries.begin(), end, host_name, before);
    if (it != end && it->host == host_name && !it->gone)
        return it - l.entries.begin();
    auto at = l.added.find(host_name);
    return at != l.added.end() && !l.entries[at->second].gone ? ptrdiff_t(at->second) : -1;
}

bool is_link(const CachedDir& c, const char* host_name)
{
    for (const LinkSeen& l : c.links)
        if (l.host == host_name)
            return true;
    return false;
}

// Marks the entry host_name gone from a kept listing. False when that would leave a name
// wrong (a case twin's, a link's): the listing must be read again. The other names stay as
// they are while the listing is kept, also a mangled name that a collision with the removed
// entry's name had moved on, so that names found before a removal still lead to their files.
bool mark_gone(CachedDir* c, const char* host_name)
{
    if (is_link(*c, host_name))
        return false;
    Listing& l = *c->listing;
    ptrdiff_t at = live_at(l, host_name);
    // Not listed: an entry DOS does not see (a pipe, a socket), or one already marked.
    if (at < 0)
        return true;
    HostEntry& e = l.entries[size_t(at)];
    if (l.twins.count(e.dos))
        return false;
    e.gone = true;
    index_erase(&l, e.dos);
    return true;
}

// Files the layer itself has just made in watched directories (by watch and host name): a
// new name made with O_EXCL is a regular file, so its creation event needs no look at it.
// Kept only until the events are next taken, by when those events are queued; any later
// change of the name comes as events of its own after them.
std::vector<std::pair<int, std::string>> made_here;

bool made_by_layer(int wd, const char* host_name)
{
    for (size_t i = 0; i < made_here.size(); i++)
        if (made_here[i].first == wd && made_here[i].second == host_name) {
            made_here.erase(made_here.begin() + ptrdiff_t(i));
            return true;
        }
    return false;
}

// Adds the entry host_name, made in the directory, to a kept listing, after the others (as DOS
// lists a new file) until the directory is read again. False when the listing must be read
// again instead: the new entry is a link, or the name it would show under, as a reading would
// give it, is taken or would make a case twin. known_file: the layer made it as a file.
bool add_made(CachedDir* c, const std::string& host_dir, const char* host_name, bool known_file)
{
    Listing& l = *c->listing;
    if (is_link(*c, host_name))
        return false;
    Kind kind = FILE_KIND;
    if (!known_file) {
        struct stat st;
        // Gone again already: the event of that follows.
        if (fstatat(AT_FDCWD, join_host(host_dir, host_name).c_str(), &st, AT_SYMLINK_NOFOLLOW) !=
            0)
            return true;
        if (S_ISLNK(st.st_mode))
            return false;
        kind = kind_of(st.st_mode);
    }
    if (kind == HIDDEN_KIND || live_at(l, host_name) >= 0)
        return true;
    std::string dos = shows_as_itself(host_name) ? upper(host_name) : mangle_name(host_name, 0);
    if (index_find(l, dos) >= 0 || l.twins.count(dos))
        return false;
    uint32_t at = uint32_t(l.entries.size());
    l.entries.push_back(HostEntry{host_name, std::move(dos), kind == DIR_KIND});
    index_add(&l, at);
    // A name made again after its removal: the index leads to the new entry.
    l.added.insert_or_assign(host_name, at);
    cached_names++;
    return true;
}

void apply_event(const inotify_event* ev)
{
    if (ev->mask & IN_Q_OVERFLOW) {
        std::vector<std::string> all;
        for (const auto& w : watched)
            all.push_back(w.second);
        for (const std::string& dir : all)
            drop_cached(dir_cache.find(dir));
        return;
    }
    auto w = watched.find(ev->wd);
    if (w == watched.end())
        return;
    auto it = dir_cache.find(w->second);
    if (it == dir_cache.end()) {
        watched.erase(w);
        return;
    }
    if (ev->mask & IN_IGNORED) {
        // The kernel has ended the watch itself (the directory was removed or unmounted).
        watched.erase(w);
        it->second.watch = -1;
        drop_cached(it);
        return;
    }
    bool self = ev->len == 0 || ev->name[0] == '\0';
    // The attributes of an entry are read afresh anyway; those of the directory itself
    // decide whether its entries can be reached.
    if (!self && (ev->mask & IN_ATTRIB))
        return;
    if (!self && (ev->mask & (IN_DELETE | IN_MOVED_FROM)) && mark_gone(&it->second, ev->name))
        return;
    bool ours = !self && (ev->mask & IN_CREATE) && !(ev->mask & IN_ISDIR) &&
                made_by_layer(ev->wd, ev->name);
    if (!self && (ev->mask & (IN_CREATE | IN_MOVED_TO)) &&
        add_made(&it->second, it->first, ev->name, ours))
        return;
    drop_cached(it);
}

void take_above_events();

void take_queued_events();

// Applies the changes of the watched directories queued since the last call.
void take_events()
{
    take_queued_events();
    made_here.clear();
}

void take_queued_events()
{
    if (notify_fd < 0 && mounts_fd < 0)
        return;
    struct pollfd ready[3] = {
        {notify_fd, POLLIN, 0}, {mounts_fd, POLLPRI, 0}, {above_fd, POLLIN, 0}};
    if (poll(ready, 3, 0) <= 0)
        return;
    if (ready[1].revents & (POLLPRI | POLLERR)) {
        for (auto& entry : dir_cache)
            entry.second.reached = false;
        mounts_seen_changed = true;
    }
    if (ready[2].revents & POLLIN)
        take_above_events();
    if (!(ready[0].revents & POLLIN))
        return;
    alignas(inotify_event) char buf[16384];
    for (;;) {
        ssize_t n = read(notify_fd, buf, sizeof buf);
        if (n <= 0)
            return;
        for (ssize_t at = 0; at < n;) {
            const inotify_event* ev = reinterpret_cast<const inotify_event*>(buf + at);
            apply_event(ev);
            at += ssize_t(sizeof *ev + ev->len);
        }
        // A read that left room for another event took all that was queued.
        if (size_t(n) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buf)
            return;
    }
}

void keep_within_bounds(const std::string& keep)
{
    while (dir_cache.size() > MAX_DIRS || (cached_names > MAX_NAMES && dir_cache.size() > 1)) {
        auto oldest = dir_cache.end();
        for (auto it = dir_cache.begin(); it != dir_cache.end(); ++it)
            if (it->first != keep &&
                (oldest == dir_cache.end() || it->second.last_use < oldest->second.last_use))
                oldest = it;
        if (oldest == dir_cache.end())
            return;
        drop_cached(oldest);
    }
}

bool links_unchanged(const std::string& host_dir, const std::vector<LinkSeen>& links)
{
    for (const LinkSeen& l : links) {
        struct stat st;
        Kind now =
            stat(join_host(host_dir, l.host).c_str(), &st) == 0 ? kind_of(st.st_mode) : HIDDEN_KIND;
        if (now != l.kind)
            return false;
    }
    return true;
}

// Eight bytes of a name from position at, big-endian and zero past its end: these keys order
// as the names' bytes do, and host names hold no zero byte.
uint64_t key_at(const std::string& name, size_t at)
{
    unsigned char bytes[8] = {};
    if (at < name.size())
        std::memcpy(bytes, name.data() + at, std::min<size_t>(8, name.size() - at));
    uint64_t key = 0;
    for (unsigned char b : bytes)
        key = key << 8 | b;
    return key;
}

struct SortKey {
    uint64_t key;
    uint32_t at;
};

// Sorts keys[from, to) by their keys: a radix sort of the bytes in which they differ, least
// significant first, for many keys (most of a directory's names share most of their bytes);
// std::sort for few.
void sort_by_key(std::vector<SortKey>* keys, size_t from, size_t to)
{
    auto first = keys->begin() + ptrdiff_t(from), last = keys->begin() + ptrdiff_t(to);
    if (to - from < 256) {
        std::sort(first, last, [](const SortKey& a, const SortKey& b) { return a.key < b.key; });
        return;
    }
    std::vector<SortKey> spare(to - from);
    SortKey* in = &(*keys)[from];
    SortKey* out = spare.data();
    size_t n = to - from;
    // The counts of every byte position in one pass: a pass moves keys but leaves the
    // counts of each position as they were.
    std::vector<uint32_t> counts(8 * 256);
    for (size_t i = 0; i < n; i++)
        for (int b = 0; b < 8; b++)
            counts[size_t(b) * 256 + ((in[i].key >> (8 * b)) & 0xFF)]++;
    for (int b = 0; b < 8; b++) {
        int shift = 8 * b;
        uint32_t* count = &counts[size_t(b) * 256];
        // A byte that all keys share orders nothing.
        if (count[(in[0].key >> shift) & 0xFF] == n)
            continue;
        uint32_t at = 0;
        for (int c = 0; c < 256; c++) {
            uint32_t here = count[c];
            count[c] = at;
            at += here;
        }
        for (size_t i = 0; i < n; i++)
            out[count[(in[i].key >> shift) & 0xFF]++] = in[i];
        std::swap(in, out);
    }
    if (in != &(*keys)[from])
        std::copy(in, in + n, first);
}

// Sorts keys[from, to) by the names' bytes from depth on; the names agree before depth.
void sort_keys(const std::vector<HostEntry>& entries, std::vector<SortKey>* keys, size_t from,
               size_t to, size_t depth)
{
    for (size_t i = from; i < to; i++)
        (*keys)[i].key = key_at(entries[(*keys)[i].at].host, depth);
    sort_by_key(keys, from, to);
    // Names that agree in these eight bytes as well are ordered by the next eight, unless
    // they end within them (and so are the same name).
    for (size_t i = from; i < to;) {
        size_t j = i + 1;
        while (j < to && (*keys)[j].key == (*keys)[i].key)
            j++;
        if (j - i > 1 && ((*keys)[i].key & 0xFF) != 0)
            sort_keys(entries, keys, i, j, depth + 8);
        i = j;
    }
}

// Host byte order, as std::sort by name gives it: the big directories of downloads share
// long prefixes, which whole-name comparisons go over again and again.
void sort_by_host(std::vector<HostEntry>* entries)
{
    std::vector<SortKey> keys(entries->size());
    for (size_t i = 0; i < keys.size(); i++)
        keys[i].at = uint32_t(i);
    sort_keys(*entries, &keys, 0, keys.size(), 0);
    std::vector<HostEntry> sorted;
    sorted.reserve(entries->size());
    for (const SortKey& k : keys)
        sorted.push_back(std::move((*entries)[k.at]));
    entries->swap(sorted);
}

int read_listing(const std::string& host_dir, Listing* out, std::vector<LinkSeen>* links)
{
    DIR* d = opendir(host_dir.c_str());
    if (!d)
        return DOSERR_PATH_NOT_FOUND;
    // Without search permission nothing in it can be reached.
    if (access(host_dir.c_str(), X_OK) != 0) {
        closedir(d);
        return DOS_OK;
    }
    int dfd = dirfd(d);
    std::vector<HostEntry>& entries = out->entries;
    while (dirent* de = readdir(d)) {
        if (!std::strcmp(de->d_name, ".") || !std::strcmp(de->d_name, ".."))
            continue;
        Kind kind = HIDDEN_KIND;
        bool link = false;
        struct stat st;
        switch (de->d_type) {
        case DT_REG: kind = FILE_KIND; break;
        case DT_DIR: kind = DIR_KIND; break;
        case DT_LNK: link = true; break;
        case DT_UNKNOWN:
            if (fstatat(dfd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISLNK(st.st_mode))
                link = true;
            else
                kind = kind_of(st.st_mode);
            break;
        default: continue;
        }
        if (link) {
            kind = fstatat(dfd, de->d_name, &st, 0) == 0 ? kind_of(st.st_mode) : HIDDEN_KIND;
            links->push_back(LinkSeen{de->d_name, kind});
        }
        if (kind == HIDDEN_KIND)
            continue;
        HostEntry e;
        e.host = de->d_name;
        e.dir = kind == DIR_KIND;
        entries.push_back(std::move(e));
    }
    closedir(d);
    sort_by_host(&entries);
    name_entries(out);
    out->sorted = entries.size();
    return DOS_OK;
}

bool same_dir(const DirStamp& a, const struct stat& st)
{
    return a.dev == st.st_dev && a.ino == st.st_ino;
}

// A watch for a directory about to be read while it is still changing, or -1; *stamp is
// brought up to the moment the watch began. Without it the listing would be read again at
// every use until the change is a time step old: a directory made or filled just before (a
// COPY's target made in the drive's root, a DEL's directory just filled) would be read
// again by each call for the first tens of milliseconds.
int watch_before_reading(const std::string& host_dir, DirStamp* stamp, const struct timespec& now)
{
    if (settled(*stamp, now))
        return -1;
    struct stat st;
    int wd = add_watch(host_dir, &st);
    if (wd < 0)
        return -1;
    if (!same_dir(*stamp, st)) {
        inotify_rm_watch(notify_fd, wd);
        return -1;
    }
    *stamp = stamp_of(st);
    return wd;
}

} // namespace

namespace {

bool is_drive_root(const std::string& host_dir)
{
    for (int drive = 0; drive < 26; drive++)
        if (drive_root(drive) == host_dir)
            return true;
    return false;
}

void watch_way_to(const std::string& path)
{
    std::string dir = path;
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    while (dir.size() > 1) {
        size_t slash = dir.rfind('/');
        if (slash == std::string::npos)
            return;
        std::string name = dir.substr(slash + 1);
        dir = slash == 0 ? std::string("/") : dir.substr(0, slash);
        int wd = inotify_add_watch(above_fd, dir.c_str(), ABOVE_EVENTS);
        if (wd < 0) {
            close(above_fd);
            above_fd = -2;
            return;
        }
        above[wd].push_back(name);
    }
}

// Whether the way to every drive's root is watched (set up at the first need).
bool way_to_roots_watched()
{
    if (above_fd == -1) {
        above_fd = new_notify_fd();
        if (above_fd < 0)
            return false;
        for (int drive = 0; drive < 26 && above_fd >= 0; drive++) {
            const std::string& root = drive_root(drive);
            if (root.empty())
                continue;
            watch_way_to(root);
            char* real = realpath(root.c_str(), nullptr);
            if (real && above_fd >= 0)
                watch_way_to(real);
            free(real);
        }
    }
    return above_fd >= 0;
}

// A change on the way to a root: every path is checked again, and the way watched anew.
void take_above_events()
{
    alignas(inotify_event) char buf[4096];
    bool moved = false;
    ssize_t n;
    while ((n = read(above_fd, buf, sizeof buf)) > 0)
        for (ssize_t at = 0; at < n;) {
            const inotify_event* ev = reinterpret_cast<const inotify_event*>(buf + at);
            at += ssize_t(sizeof *ev + ev->len);
            auto it = above.find(ev->wd);
            if (ev->len == 0 || ev->name[0] == '\0' || (ev->mask & IN_Q_OVERFLOW) ||
                it == above.end()) {
                moved = true;
                continue;
            }
            for (const std::string& name : it->second)
                if (name == ev->name)
                    moved = true;
        }
    if (!moved)
        return;
    for (auto& entry : dir_cache)
        entry.second.reached = false;
    close(above_fd);
    above_fd = -1;
    above.clear();
}

// Whether a watched directory just found current may skip its stat from now on.
bool may_reach(const CachedDir& c, const std::string& host_dir)
{
    if (c.watch < 0 || !mounts_polled())
        return false;
    return !is_drive_root(host_dir) || way_to_roots_watched();
}

// A directory whose kept listing is used again (the source of a COPY, the path to a file
// opened many times) is watched from then on, so that its uses need no stat. It is watched
// first and its stamp checked once more, so that no change slips in between.
void watch_used(CachedDir* c, const std::string& host_dir)
{
    // The kernel marks each known entry of a directory it starts to watch: a big directory is
    // watched once its uses have paid for that.
    if (c->unwatchable || watched.size() >= MAX_WATCHES ||
        ++c->uses * 4 < c->listing->entries.size())
        return;
    struct stat st;
    int wd = add_watch(host_dir, &st);
    if (wd < 0) {
        c->unwatchable = notify_fd != -2 && !local_file_system(host_dir);
        return;
    }
    if (!same_stamp(c->stamp, stamp_of(st))) {
        inotify_rm_watch(notify_fd, wd);
        return;
    }
    take_watch(c, host_dir, wd);
}

// The listing of a directory as it stands, once the queued events are taken. A watched
// directory that its path was found to reach needs no stat: every change of it, and every
// change above it that could lead the path elsewhere, arrives first. A drive's root is always
// looked at, since what lies above it (a disk mounted there) is not watched.
int current_listing(const std::string& host_dir, ListingRef* out)
{
    auto found = dir_cache.find(host_dir);
    if (found != dir_cache.end() && found->second.watch >= 0 && found->second.reached &&
        links_unchanged(host_dir, found->second.links)) {
        found->second.last_use = ++use_clock;
        *out = found->second.listing;
        return DOS_OK;
    }
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct stat st;
    auto it = found;
    if (stat(host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (it != dir_cache.end())
            drop_cached(it);
        return DOSERR_PATH_NOT_FOUND;
    }
    DirStamp stamp = stamp_of(st);
    if (it != dir_cache.end()) {
        CachedDir& c = it->second;
        bool current =
            c.watch >= 0 ? same_dir(c.stamp, st) : c.trusted && same_stamp(c.stamp, stamp);
        if (current && links_unchanged(host_dir, c.links)) {
            c.stamp = stamp;
            if (c.watch < 0 && c.trusted)
                watch_used(&c, host_dir);
            c.reached = may_reach(c, host_dir);
            c.last_use = ++use_clock;
            *out = c.listing;
            return DOS_OK;
        }
        drop_cached(it);
    }
    int wd = watch_before_reading(host_dir, &stamp, now);
    auto fresh = std::make_shared<Listing>();
    std::vector<LinkSeen> links;
    if (read_listing(host_dir, fresh.get(), &links) != DOS_OK) {
        if (wd >= 0)
            inotify_rm_watch(notify_fd, wd);
        return DOSERR_PATH_NOT_FOUND;
    }
    CachedDir& c = dir_cache[host_dir];
    c.stamp = stamp;
    if (wd >= 0)
        take_watch(&c, host_dir, wd);
    c.reached = may_reach(c, host_dir);
    c.trusted = wd >= 0 || settled(stamp, now);
    c.last_use = ++use_clock;
    c.listing = fresh;
    c.links = std::move(links);
    cached_names += fresh->entries.size();
    keep_within_bounds(host_dir);
    *out = std::move(fresh);
    return DOS_OK;
}

} // namespace

int dir_listing(const std::string& host_dir, ListingRef* out)
{
    take_events();
    return current_listing(host_dir, out);
}

const HostEntry* find_dos(const Listing& l, const std::string& dos_name)
{
    int64_t at = index_find(l, dos_name);
    return at < 0 ? nullptr : &l.entries[size_t(at)];
}

const HostEntry* find_host(const Listing& l, const std::string& host_name)
{
    ptrdiff_t at = live_at(l, host_name);
    return at < 0 ? nullptr : &l.entries[size_t(at)];
}

void forget_dir(const std::string& host_dir)
{
    // Kept, but read again at the next use, which knows how big the directory was.
    auto it = dir_cache.find(host_dir);
    if (it != dir_cache.end()) {
        unwatch(&it->second);
        it->second.trusted = false;
    }
}

namespace {

// Whether the kept listing of a directory is exact now and stays exact through the changes
// that follow: it is (or from here on is) watched. A listing that is current is watched
// first and then checked once more, so that no change slips in between.
bool keep_exact(const std::string& host_dir)
{
    auto it = dir_cache.find(host_dir);
    if (it == dir_cache.end())
        return false;
    CachedDir& c = it->second;
    if (c.watch >= 0)
        return true;
    if (!c.trusted)
        return false;
    struct stat st;
    int wd = add_watch(host_dir, &st);
    if (wd < 0)
        return false;
    if (!same_stamp(c.stamp, stamp_of(st)) || !links_unchanged(host_dir, c.links)) {
        inotify_rm_watch(notify_fd, wd);
        return false;
    }
    take_watch(&c, host_dir, wd);
    return true;
}

} // namespace

void made_file(const std::string& host_dir, const std::string& host_name)
{
    auto it = dir_cache.find(host_dir);
    if (it != dir_cache.end() && it->second.watch >= 0)
        made_here.emplace_back(it->second.watch, host_name);
}

void before_change(const std::string& host_dir)
{
    // A watched listing learns of the change from its event at the next use.
    if (!keep_exact(host_dir))
        forget_dir(host_dir);
}

bool listing_kept(const std::string& host_dir)
{
    auto it = dir_cache.find(host_dir);
    return it != dir_cache.end() && it->second.trusted;
}

bool listing_reached(const std::string& host_dir)
{
    auto it = dir_cache.find(host_dir);
    return it != dir_cache.end() && it->second.reached;
}

void forget_all_dirs()
{
    while (!dir_cache.empty())
        drop_cached(dir_cache.begin());
    cached_names = 0;
    // The drives may be mapped anew: their ways are watched again at the next need.
    if (above_fd >= 0)
        close(above_fd);
    above_fd = -1;
    above.clear();
}

int lookup(const std::string& host_dir, const std::string& dos_name, HostEntry* out)
{
    ListingRef l;
    if (dir_listing(host_dir, &l) != DOS_OK)
        return DOSERR_PATH_NOT_FOUND;
    const HostEntry* e = find_dos(*l, upper(dos_name));
    if (!e)
        return DOSERR_FILE_NOT_FOUND;
    *out = *e;
    return DOS_OK;
}

int resolve_dir(int drive, const std::vector<std::string>& dirs, std::string* host_dir,
                ListingRef* listing)
{
    const std::string& root = drive_root(drive);
    if (root.empty())
        return DOSERR_INVALID_DRIVE;
    std::string path = root;
    take_events();
    for (const std::string& comp : dirs) {
        ListingRef l;
        if (current_listing(path, &l) != DOS_OK)
            return DOSERR_PATH_NOT_FOUND;
        const HostEntry* e = find_dos(*l, upper(comp));
        if (!e || !e->dir)
            return DOSERR_PATH_NOT_FOUND;
        path = join_host(path, e->host);
    }
    if (listing) {
        if (current_listing(path, listing) != DOS_OK)
            return DOSERR_PATH_NOT_FOUND;
    } else {
        struct stat st;
        if (!visible_stat(path, &st) || !S_ISDIR(st.st_mode))
            return DOSERR_PATH_NOT_FOUND;
    }
    *host_dir = path;
    return DOS_OK;
}

namespace {

// The local file systems met, by device: whether each is mounted read-only. Kept while the
// mount table stays as it is.
std::unordered_map<dev_t, bool> local_read_only;

} // namespace

// Whether the user may write the file. For its owner (and root) the owner's bits decide on a
// local file system, as the kernel's own check does (access lists never narrow the owner's
// rights), unless the file system is read-only; anyone else asks the kernel (groups, lists).
bool may_write(const std::string& host_path, const struct stat& st)
{
    static const uid_t me = geteuid();
    if ((me == 0 || st.st_uid == me) && mounts_polled()) {
        if (mounts_seen_changed) {
            local_read_only.clear();
            mounts_seen_changed = false;
        }
        auto it = local_read_only.find(st.st_dev);
        if (it == local_read_only.end()) {
            struct statvfs vfs;
            if (local_file_system(host_path) && statvfs(host_path.c_str(), &vfs) == 0)
                it = local_read_only.emplace(st.st_dev, (vfs.f_flag & ST_RDONLY) != 0).first;
        }
        if (it != local_read_only.end())
            return !it->second && (me == 0 || (st.st_mode & S_IWUSR));
    }
    return faccessat(AT_FDCWD, host_path.c_str(), W_OK, AT_EACCESS) == 0;
}

} // namespace dos_detail

void dos_watch_nothing()
{
    // As where inotify cannot be had: every listing is checked by its stamp at each use.
    if (dos_detail::notify_fd == -1)
        dos_detail::notify_fd = -2;
    if (dos_detail::above_fd == -1)
        dos_detail::above_fd = -2;
}
