// The lock a running copy of the program holds on its download directory, so that a second
// copy started elsewhere (another terminal) does not undo the first one's log.
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "dos/dos.h"

namespace {

int lock_fd = -1;

} // namespace

int dos_lock_dir(const char* path)
{
    // One lock per process: taking another gives the previous one up.
    if (lock_fd >= 0) {
        close(lock_fd);
        lock_fd = -1;
    }
    std::string host;
    int rc = dos_host_path(path, &host);
    if (rc != DOS_OK)
        return rc;
    // Not inherited: a child that outlives the program must not keep the directory locked.
    int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return DOSERR_PATH_NOT_FOUND;
    // An advisory lock, dropped by the kernel however the process ends (kill -9 included).
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        close(fd);
        return err == EWOULDBLOCK ? DOSERR_ACCESS_DENIED : DOSERR_INVALID_FUNCTION;
    }
    lock_fd = fd;
    return DOS_OK;
}
