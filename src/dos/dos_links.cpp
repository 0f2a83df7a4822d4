// Whether a DOS path is a host symbolic link, for the callers that must not follow one (the
// removal of a directory tree), although every other call of the layer follows links; and
// whether two DOS paths lead to one host file, whatever names and links lie between.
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

int dos_same_file(const char* a, const char* b)
{
    // The second is most often a target not made yet (a COPY's): it is looked at first.
    std::string host_a, host_b;
    struct stat sa, sb;
    if (!a || !b || dos_host_path(b, &host_b) != DOS_OK || stat(host_b.c_str(), &sb) != 0 ||
        dos_host_path(a, &host_a) != DOS_OK || stat(host_a.c_str(), &sa) != 0)
        return 0;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino ? 1 : 0;
}
