// File handles, the devices NUL and PRN, and the DOS error texts.
#include "dos/dos.h"
#include "dos/dos_internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dos_detail {

int errno_to_dos(int err, int fallback)
{
    switch (err) {
    case ENOENT: return fallback;
    case ENOTDIR: return DOSERR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
    case ENOTEMPTY:
    case EBUSY: return DOSERR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE: return DOSERR_TOO_MANY_FILES;
    case ENOMEM: return DOSERR_NO_MEMORY;
    case ENOSPC:
    case EDQUOT: return DOSERR_DISK_FULL;
    case EXDEV: return DOSERR_NOT_SAME_DEVICE;
    case EBADF: return DOSERR_INVALID_HANDLE;
    case EPIPE:
    case EIO: return DOSERR_NOT_READY;
    case ENAMETOOLONG: return DOSERR_PATH_NOT_FOUND;
    default: return fallback;
    }
}

} // namespace dos_detail

using namespace dos_detail;

namespace {

constexpr int MAX_HANDLES = 64;

struct Handle {
    bool used = false;
    int fd = -1;
    pid_t spooler = -1;   // PRN piped into a spooler: its process, reaped at close
    int tty = -1;         // 1 when an opened file is a terminal; -1 until the first read asks
    bool regular = false; // a regular file, known at the first read: a short read is its end
};

Handle handles[MAX_HANDLES] = {
    {true, 0, -1, -1},
    {true, 1, -1, -1},
    {true, 2, -1, -1},
};

Handle* get(int h)
{
    if (h < 0 || h >= MAX_HANDLES || !handles[h].used)
        return nullptr;
    return &handles[h];
}

int new_handle(int fd, pid_t spooler, int* out)
{
    for (int h = 3; h < MAX_HANDLES; h++) {
        if (!handles[h].used) {
            handles[h] = Handle{true, fd, spooler, -1, false};
            *out = h;
            return DOS_OK;
        }
    }
    close(fd);
    return DOSERR_TOO_MANY_FILES;
}

// Finds a program on the host PATH kept aside at start.
std::string find_on_host_path(const std::string& prog)
{
    const char* path = std::getenv("PATH");
    for (const std::string& dir : dos_split_list(path ? path : "", ':')) {
        if (dir.empty())
            continue;
        std::string cand = join_host(dir, prog);
        struct stat st;
        if (stat(cand.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(cand.c_str(), X_OK) == 0)
            return cand;
    }
    return std::string();
}

// Starts a spooler that reads the printed text on its standard input. The command is split
// into words and run directly: no shell sees it.
int open_spooler(const std::string& command, int* handle)
{
    std::vector<std::string> words;
    size_t pos = 0;
    while (pos < command.size()) {
        size_t b = command.find_first_not_of(" \t", pos);
        if (b == std::string::npos)
            break;
        size_t e = command.find_first_of(" \t", b);
        words.push_back(command.substr(b, e == std::string::npos ? std::string::npos : e - b));
        pos = e == std::string::npos ? command.size() : e;
    }
    if (words.empty())
        return DOSERR_NO_DEVICE;
    std::string prog =
        words[0].find('/') != std::string::npos ? words[0] : find_on_host_path(words[0]);
    if (prog.empty())
        return DOSERR_NO_DEVICE;
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return errno_to_dos(errno, DOSERR_TOO_MANY_FILES);
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return DOSERR_NO_MEMORY;
    }
    if (pid == 0) {
        // The spooler's own messages would land on the program's screen.
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(fds[0], 0);
        if (null_fd >= 0) {
            dup2(null_fd, 1);
            dup2(null_fd, 2);
        }
        signal(SIGPIPE, SIG_DFL);
        execv(prog.c_str(), argv.data());
        _exit(127);
    }
    close(fds[0]);
    return new_handle(fds[1], pid, handle);
}

int open_device(const std::string& dev, int mode, int* handle)
{
    if (dev == "NUL") {
        int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return DOSERR_NO_DEVICE;
        return new_handle(fd, -1, handle);
    }
    if (dev == "PRN" || dev == "LPT1") {
        const char* kp = std::getenv("KOR_PRN");
        if (kp && *kp == '|')
            return open_spooler(kp + 1, handle);
        if (kp && *kp) {
            int fd = open(kp, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
            if (fd < 0)
                return DOSERR_NO_DEVICE;
            return new_handle(fd, -1, handle);
        }
        if (find_on_host_path("lp").empty())
            return DOSERR_NO_DEVICE;
        return open_spooler("lp", handle);
    }
    if (dev == "CON") {
        int fd = dup(mode == DOS_READ ? 0 : 1);
        if (fd < 0)
            return DOSERR_TOO_MANY_FILES;
        return new_handle(fd, -1, handle);
    }
    return DOSERR_NO_DEVICE;
}

// Where a DOS file path lies on the host: the directory, the entry if it exists.
struct Located {
    DosPath path;
    std::string host_dir;
    bool exists = false;
    HostEntry entry;
    std::string host_path() const { return join_host(host_dir, exists ? entry.host : path.name); }
};

int locate(const char* dos_path, Located* out)
{
    int rc = normalize(dos_path, false, &out->path);
    if (rc != DOS_OK)
        return rc;
    if (out->path.name.empty())
        return DOSERR_FILE_NOT_FOUND;
    ListingRef listing;
    rc = resolve_dir(out->path.drive, out->path.dirs, &out->host_dir, &listing);
    if (rc != DOS_OK)
        return as_path_error(rc);
    const HostEntry* e = find_dos(*listing, out->path.name);
    out->exists = e != nullptr;
    if (e)
        out->entry = *e;
    return DOS_OK;
}

// A new name is made upper case on the host; a host entry under that name that shows as
// something else (a case twin) must not be overwritten by accident.
bool host_name_taken(const Located& l)
{
    struct stat st;
    return lstat(join_host(l.host_dir, l.path.name).c_str(), &st) == 0;
}

// Learns from a stat of an open handle whether it is a regular file or a terminal, once: a
// read asks when nobody has.
void learn_kind(Handle* h, const struct stat& st)
{
    h->regular = S_ISREG(st.st_mode);
    h->tty = S_ISCHR(st.st_mode) && isatty(h->fd) ? 1 : 0;
}

// A device name opens the device (*device set); any other path is located on its drive.
// The status of either.
int open_device_or_locate(const char* path, int mode, int* handle, Located* l, bool* device)
{
    std::string dev = path ? device_of(path) : std::string();
    *device = !dev.empty();
    return *device ? open_device(dev, mode, handle) : locate(path, l);
}

// Whether the existing file at l shows DOS's read-only attribute; *seen is false when its
// host file cannot be seen at all.
bool shows_read_only(const Located& l, bool* seen)
{
    struct stat st;
    std::string hp = l.host_path();
    *seen = visible_stat(hp, &st);
    return *seen && (host_attributes(l.path.drive, l.entry.host, hp, st) & DOS_ATTR_READONLY);
}

int create_file(const char* path, int attributes, bool must_be_new, int* handle)
{
    *handle = -1;
    Located l;
    bool device = false;
    int rc = open_device_or_locate(path, DOS_WRITE, handle, &l, &device);
    if (device || rc != DOS_OK)
        return rc;
    if (l.path.drive == ZDRIVE)
        return DOSERR_ACCESS_DENIED;
    bool seen = false;
    if (l.exists) {
        if (must_be_new)
            return DOSERR_FILE_EXISTS;
        if (l.entry.dir || shows_read_only(l, &seen))
            return DOSERR_ACCESS_DENIED;
    }
    mode_t mode = (attributes & DOS_ATTR_READONLY) ? 0444 : 0666;
    // A new name is made only where nothing of that name is (O_EXCL: not even a broken link
    // or a pipe, which DOS does not see), so a host entry that shows as something else (a
    // case twin) is never overwritten.
    int flags = O_RDWR | O_CREAT | O_CLOEXEC | (must_be_new || !l.exists ? O_EXCL : O_TRUNC);
    if (!l.exists)
        before_change(l.host_dir);
    int fd = open(l.host_path().c_str(), flags, mode);
    if (fd < 0)
        return errno_to_dos(errno, DOSERR_PATH_NOT_FOUND);
    if (!l.exists)
        made_file(l.host_dir, l.path.name);
    rc = new_handle(fd, -1, handle);
    // Made here: a regular file, and not a terminal.
    if (rc == DOS_OK && !l.exists) {
        handles[*handle].regular = true;
        handles[*handle].tty = 0;
    }
    return rc;
}

} // namespace

std::string dos_find_host_program(const char* name)
{
    return name && *name ? find_on_host_path(name) : std::string();
}

int dos_open(const char* path, int mode, int* handle)
{
    *handle = -1;
    if (mode < DOS_READ || mode > DOS_READWRITE)
        return DOSERR_INVALID_ACCESS;
    Located l;
    bool device = false;
    int rc = open_device_or_locate(path, mode, handle, &l, &device);
    if (device || rc != DOS_OK)
        return rc;
    if (!l.exists)
        return DOSERR_FILE_NOT_FOUND;
    if (l.entry.dir)
        return DOSERR_ACCESS_DENIED;
    bool seen = false;
    if (mode != DOS_READ && (l.path.drive == ZDRIVE || shows_read_only(l, &seen) || !seen))
        return DOSERR_ACCESS_DENIED;
    int flags = (mode == DOS_READ ? O_RDONLY : mode == DOS_WRITE ? O_WRONLY : O_RDWR) | O_CLOEXEC;
    int fd = open(l.host_path().c_str(), flags);
    if (fd < 0)
        return errno_to_dos(errno, DOSERR_FILE_NOT_FOUND);
    return new_handle(fd, -1, handle);
}

int dos_create(const char* path, int attributes, int* handle)
{
    return create_file(path, attributes, false, handle);
}

int dos_create_new(const char* path, int attributes, int* handle)
{
    return create_file(path, attributes, true, handle);
}

int dos_read(int handle, void* buf, uint32_t count, uint32_t* got)
{
    *got = 0;
    Handle* h = get(handle);
    if (!h)
        return DOSERR_INVALID_HANDLE;
    char* p = static_cast<char*>(buf);
    while (*got < count) {
        ssize_t n = read(h->fd, p + *got, count - *got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return *got ? DOS_OK : errno_to_dos(errno, DOSERR_ACCESS_DENIED);
        if (n == 0)
            break;
        *got += uint32_t(n);
        // A terminal gives what it has; DOS reads from a device line by line too.
        // The standard handles can be redirected underneath (dup2): they are asked each time.
        if (h->tty < 0 || handle < 3) {
            struct stat st;
            if (fstat(h->fd, &st) == 0) {
                learn_kind(h, st);
            } else {
                h->regular = false;
                h->tty = 0;
            }
        }
        if (h->tty || (h->regular && *got < count))
            break;
    }
    return DOS_OK;
}

int dos_write(int handle, const void* buf, uint32_t count, uint32_t* written)
{
    if (dos_faults.write)
        return dos_faults.write(handle, buf, count, written);
    return dos_disk_write(handle, buf, count, written);
}

int dos_disk_write(int handle, const void* buf, uint32_t count, uint32_t* written)
{
    *written = 0;
    Handle* h = get(handle);
    if (!h)
        return DOSERR_INVALID_HANDLE;
    if (count == 0) {
        // DOS sets the file's size to the current position on a write of zero bytes.
        struct stat st;
        if (fstat(h->fd, &st) == 0 && S_ISREG(st.st_mode)) {
            off_t pos = lseek(h->fd, 0, SEEK_CUR);
            if (pos >= 0 && ftruncate(h->fd, pos) != 0)
                return errno_to_dos(errno, DOSERR_ACCESS_DENIED);
        }
        return DOS_OK;
    }
    const char* p = static_cast<const char*>(buf);
    while (*written < count) {
        ssize_t n = write(h->fd, p + *written, count - *written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return *written ? DOS_OK : errno_to_dos(errno, DOSERR_ACCESS_DENIED);
        *written += uint32_t(n);
    }
    return DOS_OK;
}

int dos_seek(int handle, int32_t offset, int origin, uint32_t* new_pos)
{
    Handle* h = get(handle);
    if (!h)
        return DOSERR_INVALID_HANDLE;
    int whence = origin == DOS_SEEK_SET   ? SEEK_SET
                 : origin == DOS_SEEK_CUR ? SEEK_CUR
                 : origin == DOS_SEEK_END ? SEEK_END
                                          : -1;
    if (whence < 0)
        return DOSERR_INVALID_FUNCTION;
    // DOS takes the offset from the start as an unsigned 32-bit position.
    off_t off = origin == DOS_SEEK_SET ? off_t(uint32_t(offset)) : off_t(offset);
    off_t r = lseek(h->fd, off, whence);
    if (r < 0)
        return errno == ESPIPE ? DOSERR_INVALID_FUNCTION
                               : errno_to_dos(errno, DOSERR_INVALID_FUNCTION);
    if (new_pos)
        *new_pos = uint32_t(r);
    return DOS_OK;
}

int dos_commit(int handle)
{
    Handle* h = get(handle);
    if (!h)
        return DOSERR_INVALID_HANDLE;
    if (fsync(h->fd) != 0 && errno != EINVAL && errno != EROFS)
        return errno_to_dos(errno, DOSERR_ACCESS_DENIED);
    return DOS_OK;
}

int dos_close(int handle)
{
    Handle* h = get(handle);
    if (!h)
        return DOSERR_INVALID_HANDLE;
    int rc = DOS_OK;
    if (close(h->fd) != 0 && errno != EINTR)
        rc = errno_to_dos(errno, DOSERR_ACCESS_DENIED);
    if (h->spooler > 0) {
        int status;
        while (waitpid(h->spooler, &status, 0) < 0 && errno == EINTR) {
        }
    }
    *h = Handle{};
    // The standard handles can be closed; their slots stay free like any other.
    return rc;
}

int dos_delete(const char* path)
{
    if (path && !device_of(path).empty())
        return DOSERR_ACCESS_DENIED;
    Located l;
    int rc = locate(path, &l);
    if (rc != DOS_OK)
        return rc;
    if (!l.exists)
        return DOSERR_FILE_NOT_FOUND;
    if (l.entry.dir || l.path.drive == ZDRIVE)
        return DOSERR_ACCESS_DENIED;
    std::string hp = l.host_path();
    // DOS refuses to delete a read-only file.
    struct stat st;
    if (!visible_stat(hp, &st))
        return DOSERR_FILE_NOT_FOUND;
    if (host_attributes(l.path.drive, l.entry.host, hp, st) & DOS_ATTR_READONLY)
        return DOSERR_ACCESS_DENIED;
    before_change(l.host_dir);
    if (unlink(hp.c_str()) != 0)
        return errno_to_dos(errno, DOSERR_FILE_NOT_FOUND);
    return DOS_OK;
}

namespace {

int rename_common(const char* from, const char* to, bool replace)
{
    if ((from && !device_of(from).empty()) || (to && !device_of(to).empty()))
        return DOSERR_ACCESS_DENIED;
    Located a, b;
    int rc = locate(from, &a);
    if (rc != DOS_OK)
        return rc;
    if (!a.exists)
        return DOSERR_FILE_NOT_FOUND;
    rc = locate(to, &b);
    if (rc != DOS_OK)
        return rc;
    if (a.path.drive != b.path.drive)
        return DOSERR_NOT_SAME_DEVICE;
    if (a.path.drive == ZDRIVE)
        return DOSERR_ACCESS_DENIED;
    if (b.exists && (!replace || b.entry.dir || a.entry.dir))
        return DOSERR_ACCESS_DENIED;
    if (!b.exists && host_name_taken(b))
        return DOSERR_ACCESS_DENIED;
    std::string src = a.host_path(), dst = b.host_path();
    before_change(a.host_dir);
    before_change(b.host_dir);
    if (replace) {
        if (::rename(src.c_str(), dst.c_str()) != 0)
            return errno_to_dos(errno, DOSERR_PATH_NOT_FOUND);
        return DOS_OK;
    }
    if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0)
        return DOS_OK;
    if (errno != EINVAL && errno != ENOSYS)
        return errno_to_dos(errno, DOSERR_PATH_NOT_FOUND);
    // A file system without RENAME_NOREPLACE: a hard link refuses an existing target too.
    if (!a.entry.dir && link(src.c_str(), dst.c_str()) == 0) {
        unlink(src.c_str());
        return DOS_OK;
    }
    struct stat st;
    if (lstat(dst.c_str(), &st) == 0)
        return DOSERR_ACCESS_DENIED;
    if (::rename(src.c_str(), dst.c_str()) != 0)
        return errno_to_dos(errno, DOSERR_PATH_NOT_FOUND);
    return DOS_OK;
}

} // namespace

int dos_rename(const char* from, const char* to) { return rename_common(from, to, false); }

int dos_replace(const char* from, const char* to) { return rename_common(from, to, true); }

int dos_get_ftime(int handle, uint16_t* time, uint16_t* date)
{
    Handle* h = get(handle);
    if (!h)
        return DOSERR_INVALID_HANDLE;
    struct stat st;
    if (fstat(h->fd, &st) != 0)
        return DOSERR_INVALID_HANDLE;
    if (h->tty < 0 && handle >= 3)
        learn_kind(h, st);
    pack_time(st.st_mtime, time, date);
    return DOS_OK;
}

int dos_device_info(int handle, uint16_t* info)
{
    *info = 0;
    Handle* h = get(handle);
    if (!h)
        return DOSERR_INVALID_HANDLE;
    // The standard handles can be redirected underneath (dup2): they are asked each time.
    if (h->tty < 0 || handle < 3) {
        struct stat st;
        if (fstat(h->fd, &st) != 0)
            return DOSERR_INVALID_HANDLE;
        learn_kind(h, st);
    }
    *info = h->regular ? 0 : 0x80;
    return DOS_OK;
}

namespace {

// The last DOS date and time converted: a COPY of many files gives them mostly the same one.
struct UnpackedTime {
    bool known = false;
    uint16_t date = 0, time = 0;
    time_t t = 0;
};
UnpackedTime last_unpacked;

// The moment a local DOS date and time stand for, or -1.
time_t unpacked_time(uint16_t date, uint16_t time)
{
    if (last_unpacked.known && last_unpacked.date == date && last_unpacked.time == time)
        return last_unpacked.t;
    DosDateTime when = dos_unpack_date(date, time);
    struct tm tm = {};
    tm.tm_year = when.year - 1900;
    tm.tm_mon = when.month - 1;
    tm.tm_mday = when.day;
    tm.tm_hour = when.hour;
    tm.tm_min = when.minute;
    tm.tm_sec = when.second;
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    last_unpacked = UnpackedTime{true, date, time, t};
    return t;
}

} // namespace

namespace dos_detail {

void forget_unpacked_time() { last_unpacked = UnpackedTime{}; }

} // namespace dos_detail

int dos_set_ftime(int handle, uint16_t time, uint16_t date)
{
    Handle* h = get(handle);
    if (!h)
        return DOSERR_INVALID_HANDLE;
    time_t t = unpacked_time(date, time);
    if (t == time_t(-1))
        return DOSERR_INVALID_FUNCTION;
    struct timespec ts[2];
    ts[0].tv_sec = 0;
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_sec = t;
    ts[1].tv_nsec = 0;
    if (futimens(h->fd, ts) != 0)
        return errno_to_dos(errno, DOSERR_ACCESS_DENIED);
    return DOS_OK;
}

int dos_get_attributes(const char* path, int* attributes)
{
    *attributes = 0;
    DosPath p;
    int rc = normalize(path, false, &p);
    if (rc != DOS_OK)
        return rc;
    if (p.name.empty()) {
        std::string host;
        if (resolve_dir(p.drive, p.dirs, &host) != DOS_OK)
            return DOSERR_PATH_NOT_FOUND;
        *attributes = DOS_ATTR_DIRECTORY;
        return DOS_OK;
    }
    Located l;
    rc = locate(path, &l);
    if (rc != DOS_OK)
        return rc;
    if (!l.exists)
        return DOSERR_FILE_NOT_FOUND;
    struct stat st;
    std::string hp = l.host_path();
    if (!visible_stat(hp, &st))
        return DOSERR_FILE_NOT_FOUND;
    *attributes = host_attributes(l.path.drive, l.entry.host, hp, st);
    return DOS_OK;
}

int dos_is_directory(const char* path)
{
    char full[DOS_MAX_PATH + 1];
    if (dos_parse_file_spec(path, nullptr, nullptr, nullptr, nullptr, full) != DOS_OK)
        return 0;
    std::string text = full;
    if (text.size() == 3 && text[1] == ':')
        return dos_drive_valid(dos_upper(static_cast<unsigned char>(text[0])) - 'A');
    while (text.size() > 3 && text.back() == '\\')
        text.pop_back();
    int attributes = 0;
    return dos_get_attributes(text.c_str(), &attributes) == DOS_OK &&
           (attributes & DOS_ATTR_DIRECTORY);
}

int dos_isatty(int handle)
{
    Handle* h = get(handle);
    return h && isatty(h->fd) ? 1 : 0;
}

const char* dos_error_text(int error)
{
    switch (error) {
    case DOS_OK: return "No error";
    case DOSERR_INVALID_FUNCTION: return "Invalid function";
    case DOSERR_FILE_NOT_FOUND: return "No such file or directory";
    case DOSERR_PATH_NOT_FOUND: return "Path not found";
    case DOSERR_TOO_MANY_FILES: return "Too many open files";
    case DOSERR_ACCESS_DENIED: return "Permission denied";
    case DOSERR_INVALID_HANDLE: return "Bad file number";
    case DOSERR_NO_MEMORY: return "Not enough memory";
    case DOSERR_INVALID_ACCESS: return "Invalid access code";
    case DOSERR_INVALID_DRIVE: return "Invalid drive specified";
    case DOSERR_CURRENT_DIR: return "Attempt to remove the current directory";
    case DOSERR_NOT_SAME_DEVICE: return "Not same device";
    case DOSERR_NO_MORE_FILES: return "No more files";
    case DOSERR_WRITE_PROTECT: return "Write protect error";
    case DOSERR_NOT_READY: return "Drive not ready";
    case DOSERR_DISK_FULL: return "No space left on device";
    case DOSERR_NO_DEVICE: return "No such device";
    case DOSERR_FILE_EXISTS: return "File exists";
    case DOSERR_CANNOT_MAKE: return "Cannot make directory entry";
    case DOSERR_INVALID_NAME: return "Invalid file name";
    default: return "Unknown error";
    }
}
