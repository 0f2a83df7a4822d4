// Whether a DOS path is a host symbolic link, for the callers that must not follow one (the
// removal of a directory tree), although every other call of the layer follows links.
#include <sys/stat.h>

#include <string>

#include "dos/dos.h"

int dos_is_link(const char* path)
{
    std::string host;
    if (dos_host_path(path, &host) != DOS_OK)
        return 0;
    while (host.size() > 1 && host.back() == '/')
        host.pop_back();
    struct stat st;
    return lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode) ? 1 : 0;
}
