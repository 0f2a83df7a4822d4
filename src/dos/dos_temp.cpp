// Host temporary files and directories for the launcher and the tools: the exit-code file,
// pipes, printer output, DOSBox's work folder.
#include "dos/dos.h"

#include <algorithm>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <vector>

#include "dos/dos_internal.h"

namespace {

// The files made here and not yet removed: a request to end the process that comes while a
// child runs removes them before it is acted on.
std::vector<std::string> held_files;

// $TMPDIR (else /tmp), the prefix and the six characters mkstemp and mkdtemp fill in.
std::string temp_pattern(const char* prefix)
{
    const char* dir = getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/" + prefix + "XXXXXX";
}

} // namespace

int dos_temp_file(const char* prefix, std::string* host_path)
{
    std::string path = temp_pattern(prefix);
    int fd = mkstemp(path.data());
    if (fd < 0)
        return -1;
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    *host_path = path;
    held_files.push_back(path);
    return fd;
}

void dos_temp_remove(const std::string& host_path)
{
    unlink(host_path.c_str());
    held_files.erase(std::remove(held_files.begin(), held_files.end(), host_path),
                     held_files.end());
}

namespace dos_detail {

void remove_temp_files()
{
    for (const std::string& path : held_files)
        unlink(path.c_str());
    held_files.clear();
}

} // namespace dos_detail

int dos_temp_dir(const char* prefix, std::string* host_path)
{
    std::string path = temp_pattern(prefix);
    if (!mkdtemp(path.data()))
        return DOSERR_PATH_NOT_FOUND;
    *host_path = path;
    return DOS_OK;
}
