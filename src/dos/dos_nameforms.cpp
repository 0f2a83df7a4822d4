// The two names a host file can show under: a file's DOS name changes when a case twin comes
// or goes in its directory, and a record that keeps the DOS name (the program's log) follows
// the file through these.
#include "dos/dos.h"
#include "dos/dos_internal.h"

using namespace dos_detail;

int dos_name_forms(const char* path, std::string* plain, std::string* twin)
{
    DosPath p;
    int rc = normalize(path, false, &p);
    if (rc != DOS_OK)
        return rc;
    std::string host_dir;
    rc = resolve_dir(p.drive, p.dirs, &host_dir);
    if (rc != DOS_OK)
        return rc;
    HostEntry e;
    rc = lookup(host_dir, p.name, &e);
    if (rc != DOS_OK)
        return rc;
    bool can_be_plain = dos_valid_name(e.host.c_str()) && !is_device_base(e.host);
    *plain = can_be_plain ? upper(e.host) : std::string();
    *twin = mangle_name(e.host, 0);
    return DOS_OK;
}
