// Whether a DOS path is a host symbolic link, for the callers that must not follow one (the
// removal of a directory tree), although every other call of the layer follows links; and
// whether two DOS paths lead to one host file, whatever names and links lie between.
#include <sys/stat.h>

#include <string>

#include "dos/dos.h"
#include "dos/dos_internal.h"

using namespace dos_detail;

namespace {

// The host path of a DOS file path, looked up in its directory's names; false when no entry
// shows under it. Names without a last component (a root) and devices take the long way.
bool host_of_existing(const char* path, std::string* host)
{
    DosPath p;
    if (!device_of(path).empty() || normalize(path, true, &p) != DOS_OK || p.name.empty())
        return dos_host_path(path, host) == DOS_OK;
    std::string dir;
    ListingRef listing;
    if (resolve_dir(p.drive, p.dirs, &dir, &listing) != DOS_OK)
        return false;
    const HostEntry* e = find_dos(*listing, p.name);
    if (!e)
        return false;
    *host = join_host(dir, e->host);
    return true;
}

} // namespace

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
    if (!a || !b || !host_of_existing(b, &host_b) || stat(host_b.c_str(), &sb) != 0 ||
        dos_host_path(a, &host_a) != DOS_OK || stat(host_a.c_str(), &sa) != 0)
        return 0;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino ? 1 : 0;
}
