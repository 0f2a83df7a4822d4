// The extraction core of PKUNZIP: one archive, given by its host path, tested or extracted
// into a host directory. The DOS front-end (pkunzip.cpp) turns DOS names into host paths and
// calls this once per archive.
#pragma once

#include <string>
#include <vector>

// PKUNZIP 2.04G's exit codes; a run over several archives returns the worst (highest).
enum {
    PK_OK = 0,
    PK_WARNING = 1, // failed CRC, skipped or refused entry, file not overwritten
    PK_ERROR = 2,   // damaged entry structure
    PK_DAMAGED = 3, // damaged archive structure
    PK_NO_MEMORY = 4,
    PK_NOT_FOUND = 9, // ZIP file not found
    PK_BAD_OPTIONS = 10,
    PK_NO_FILES = 11, // nothing in the archive (or nothing matched the file names)
    PK_DISK_FULL = 50,
    PK_EOF = 51, // begins like a ZIP file but its end is missing
};

struct UnzipOptions {
    int test = 0;         // -T: verify every entry, write nothing
    int restore_dirs = 0; // -d: keep stored directories; otherwise names are flattened
    int overwrite = 0;    // -O: replace existing files without asking
    int ask = 0;          // without -O: ask on the terminal (else skip and warn)
    int threads = 0;      // 0: one per core, at most 16
    int exiting = 0;      // the process ends after this archive: its records go with it
    // File names to extract (DOS wildcards, compared without regard to case); empty = all.
    std::vector<std::string> file_specs;
};

// Tests or extracts the archive at host path `archive` into the host directory `target`
// (which must exist), printing PKUNZIP-style lines on stdout under the name `shown`.
// Returns one of the PK_ codes.
int unzip_archive(const char* archive, const char* shown, const char* target,
                  const UnzipOptions& options);

// Makes SIGINT, SIGTERM and SIGHUP (unless they are ignored) remove the files still being
// written before the process ends by them, so that a stopped run leaves no output cut short
// and no temporary file; what was finished stays. For the program, not for its tests.
void remove_unfinished_on_signals();
