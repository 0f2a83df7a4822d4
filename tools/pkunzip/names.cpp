// DOS names over the DOS layer: drives and current directories come from the parent KOR.
#include "names.h"

#include "dos/dos.h"

#include <algorithm>
#include <cstring>

int names_init(const char* argv0)
{
    // A few names are asked once each: watching their directories would only delay the end.
    dos_watch_nothing();
    return dos_init(argv0);
}

int names_make_dir(const char* dos_path)
{
    char full[DOS_MAX_PATH + 1];
    if (dos_parse_file_spec(dos_path, nullptr, nullptr, nullptr, nullptr, full) != 0)
        return -1;
    // Each missing level in turn, as MD would be typed for each.
    std::string p = full;
    while (!p.empty() && p.back() == '\\')
        p.pop_back();
    for (size_t i = 3; i <= p.size(); i++) {
        if (i == p.size() || p[i] == '\\') {
            std::string part = p.substr(0, i);
            if (!dos_is_directory(part.c_str()) && dos_mkdir(part.c_str()) != 0)
                return -1;
        }
    }
    return 0;
}

int names_host_path(const char* dos_path, std::string* host)
{
    char full[DOS_MAX_PATH + 1];
    if (dos_parse_file_spec(dos_path, nullptr, nullptr, nullptr, nullptr, full) != 0)
        return -1;
    return dos_host_path(full, host) == 0 ? 0 : -1;
}

int names_find_archives(const char* spec, std::vector<NamedFile>* out)
{
    char drive[3], dir[DOS_MAX_DIR + 2], name[9], ext[5], full[DOS_MAX_PATH + 1];
    if (dos_parse_file_spec(spec, drive, dir, name, ext, full) != 0)
        return -1;
    std::string base = std::string(drive) + dir;
    std::string pattern = base + name + ext;
    DosFindRecord rec;
    std::vector<std::string> found;
    int err = dos_find_first(pattern.c_str(), DOS_ATTR_READONLY | DOS_ATTR_ARCHIVE, &rec);
    while (err == 0) {
        if (!(rec.attrib & DOS_ATTR_DIRECTORY))
            found.push_back(rec.name);
        err = dos_find_next(&rec);
    }
    dos_find_close(&rec);
    std::sort(found.begin(), found.end());
    for (const std::string& f : found) {
        NamedFile nf;
        nf.shown = f;
        if (dos_host_path((base + f).c_str(), &nf.host) == 0)
            out->push_back(nf);
    }
    return 0;
}
