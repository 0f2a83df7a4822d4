// DOS names for the extractor: the archives and the target named on the command line, turned
// into host paths that the extraction core opens itself.
#pragma once

#include <string>
#include <vector>

struct NamedFile {
    std::string host;  // host path to open
    std::string shown; // the DOS name shown in the progress lines
};

// Takes over the drives and current directories a parent hands down. 0 on success.
int names_init(const char* argv0);
// Makes a DOS directory (and missing parents). 0 on success.
int names_make_dir(const char* dos_path);
// The host path of a DOS path. 0 on success.
int names_host_path(const char* dos_path, std::string* host);
// The archives a DOS file specification names: one file, or every file a wildcard matches
// without regard to case, in name order. 0 on success (the list may be empty).
int names_find_archives(const char* spec, std::vector<NamedFile>* out);
