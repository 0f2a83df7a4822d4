// Entry names: decoded to UTF-8, made safe relative paths below the target, and matched
// against the file names given.
#include "dos/dos.h"
#include "extract.h"

#include <fnmatch.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace pkunzip {

std::string decode_name(const uint8_t* name, size_t nlen, uint16_t flags, const uint8_t* extra,
                        size_t elen, int host)
{
    return dos_zip_name(name, nlen, flags, extra, elen, host);
}

namespace {

// Splits a stored name into safe relative components. Backslashes separate like slashes;
// names with a drive, a leading separator or any ".." are refused (empty result, note set).
std::vector<std::string> safe_components(const std::string& name, std::string* note)
{
    std::vector<std::string> parts;
    std::string n = name;
    std::replace(n.begin(), n.end(), '\\', '/');
    if (n.empty()) {
        *note = "has an empty name - refused";
        return parts;
    }
    // Longer than any host path: the directory walk would go deeper than is sensible.
    if (n.size() >= PATH_MAX) {
        *note = "has too long a name - refused";
        return parts;
    }
    if (n[0] == '/' || (n.size() >= 2 && n[1] == ':')) {
        *note = "has an absolute path - refused";
        return parts;
    }
    size_t start = 0;
    while (start <= n.size()) {
        size_t slash = n.find('/', start);
        if (slash == std::string::npos)
            slash = n.size();
        std::string c = n.substr(start, slash - start);
        if (c == "..") {
            *note = "leaves the target directory - refused";
            parts.clear();
            return parts;
        }
        if (!c.empty() && c != ".")
            parts.push_back(c);
        start = slash + 1;
    }
    return parts;
}

// DOS wildcard match ('*', '?'; "*.*" matches every name) without regard to case.
int unzip_match(const char* pattern, const char* name)
{
    if (strcmp(pattern, "*.*") == 0)
        return 1;
    return fnmatch(pattern, name, FNM_CASEFOLD) == 0;
}

// Whether a name is already what safe_components makes of it, joined again: relative, with
// slashes only, and no empty, "." or ".." component.
int clean_name(const std::string& n)
{
    if (n.empty() || n.size() >= PATH_MAX || n[0] == '/' || (n.size() >= 2 && n[1] == ':') ||
        n.find('\\') != std::string::npos)
        return 0;
    for (size_t start = 0;;) {
        size_t slash = n.find('/', start);
        size_t len = (slash == std::string::npos ? n.size() : slash) - start;
        if (len == 0 || (n[start] == '.' && (len == 1 || (len == 2 && n[start + 1] == '.'))))
            return 0;
        if (slash == std::string::npos)
            return 1;
        start = slash + 1;
    }
}

} // namespace

size_t plan_names(std::vector<Entry>* entries, const UnzipOptions& opt)
{
    size_t wanted = 0;
    for (Entry& e : *entries) {
        // Most names are clean: their output path is the name itself, split at its last slash.
        if (opt.file_specs.empty() && clean_name(e.name)) {
            wanted++;
            if (e.action != ACT_WORK)
                continue;
            uint32_t size = uint32_t(e.name.size());
            size_t slash = e.name.rfind('/');
            if (e.is_dir) {
                e.action = ACT_SILENT;
                e.dir_len = opt.restore_dirs ? size : 0;
                e.leaf_at = size;
                continue;
            }
            e.leaf_at = slash == std::string::npos ? 0 : uint32_t(slash + 1);
            e.dir_len = opt.restore_dirs && e.leaf_at > 0 ? e.leaf_at - 1 : 0;
            continue;
        }
        std::string note;
        std::vector<std::string> parts = safe_components(e.name, &note);
        if (!opt.file_specs.empty()) {
            std::string full, last = parts.empty() ? e.name : parts.back();
            for (size_t k = 0; k < parts.size(); k++)
                full += (k ? "/" : "") + parts[k];
            int match = 0;
            for (const std::string& spec : opt.file_specs) {
                std::string s = spec;
                std::replace(s.begin(), s.end(), '\\', '/');
                if (unzip_match(s.c_str(),
                                s.find('/') != std::string::npos ? full.c_str() : last.c_str()))
                    match = 1;
            }
            if (!match || (e.is_dir && opt.restore_dirs == 0)) {
                e.action = ACT_SILENT;
                continue;
            }
        }
        if (parts.empty()) {
            if (e.is_dir && note.empty()) {
                e.action = ACT_SILENT; // "./" and the like
                continue;
            }
            e.action = ACT_SKIP;
            set_plan_note(&e, note);
            wanted++;
            continue;
        }
        wanted++;
        if (e.action != ACT_WORK)
            continue;
        std::string joined;
        for (size_t k = 0; k < parts.size(); k++)
            joined += (k ? "/" : "") + parts[k];
        if (joined != e.name)
            text_of(&e).path = joined;
        if (e.is_dir) {
            // Directories are made in the plan; in a test or without -d there is nothing to do.
            e.action = ACT_SILENT;
            e.dir_len = opt.restore_dirs ? uint32_t(joined.size()) : 0;
            e.leaf_at = uint32_t(joined.size());
            continue;
        }
        e.leaf_at = uint32_t(joined.size() - parts.back().size());
        e.dir_len = opt.restore_dirs && e.leaf_at > 0 ? e.leaf_at - 1 : 0;
    }
    return wanted;
}

} // namespace pkunzip
