// The entries a record that keeps DOS names (the program's log) may have lost sight of: a
// file's DOS name changes when a case twin comes or goes in its directory, between its own
// upper-case name and its stable shortened name.
#include "dos/dos.h"
#include "dos/dos_internal.h"

using namespace dos_detail;

int dos_renamed_entries(const char* dir, const char* name, std::vector<std::string>* out)
{
    out->clear();
    std::string spec = dir;
    if (spec.empty() || spec.back() != '\\')
        spec += '\\';
    spec += '*';
    DosPath p;
    int rc = normalize(spec.c_str(), true, &p);
    if (rc != DOS_OK)
        return rc;
    std::string host_dir;
    ListingRef listing;
    rc = resolve_dir(p.drive, p.dirs, &host_dir, &listing);
    if (rc != DOS_OK)
        return rc;
    std::string want = upper(name);
    size_t tilde = want.find('~');
    auto is_want = [&](const std::string& host) {
        if (host.size() != want.size())
            return false;
        for (size_t k = 0; k < host.size(); k++)
            if (dos_upper((unsigned char)host[k]) != (unsigned char)want[k])
                return false;
        return true;
    };
    for (const HostEntry& e : listing->entries) {
        if (e.gone || e.dos == want)
            continue;
        // Its shortened name begins with its first characters: the hash is only worked out
        // for names that could give it.
        bool candidate = is_want(e.host) || (tilde != std::string::npos && tilde > 0 &&
                                             e.dos.compare(0, tilde, want, 0, tilde) == 0 &&
                                             mangle_name(e.host, 0) == want);
        // Only a host name that is a DOS name itself changes its DOS name with its twins.
        if (candidate && dos_valid_name(e.host.c_str()) && !is_device_base(e.host))
            out->push_back(e.dos);
    }
    return DOS_OK;
}
