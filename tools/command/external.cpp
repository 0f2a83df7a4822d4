// External programs: the search through the current directory and PATH (.COM, .EXE, .BAT in
// that order), and their runs: batch files here, host executables natively, real DOS programs
// (an "MZ" .EXE, a .COM that is no host executable) in DOSBox. No line is ever handed to a
// host shell. Host executables run only from the tool drive Z: unless the user allows host
// programs (KOR_HOST_PROGRAMS=1 in the host environment): a downloaded file must never run on
// the host.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "command.h"
#include "dos/dos.h"

namespace {

const char* const EXTENSIONS[] = {".COM", ".EXE", ".BAT"};

std::string extension_of(const std::string& path)
{
    size_t slash = path.find_last_of("\\:");
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    return upper(path.substr(dot));
}

// The normalised full path of a candidate that exists as a file.
int try_candidate(const std::string& candidate, std::string* path)
{
    char full[DOS_MAX_PATH + 1];
    if (dos_parse_file_spec(candidate.c_str(), nullptr, nullptr, nullptr, nullptr, full) != DOS_OK)
        return 0;
    if (!file_exists(full))
        return 0;
    *path = full;
    return 1;
}

int try_in_dir(const std::string& dir, const std::string& name, std::string* path)
{
    std::string base = dir.empty() ? name : dos_join_path(dir, name);
    std::string ext = extension_of(name);
    if (!ext.empty()) {
        for (const char* known : EXTENSIONS)
            if (ext == known)
                return try_candidate(base, path);
        return 0;
    }
    for (const char* known : EXTENSIONS)
        if (try_candidate(base + known, path))
            return 1;
    return 0;
}

// 1 for a real DOS program: an .EXE with the "MZ" (or "ZM") signature, or any .COM.
int is_dos_program(const std::string& path)
{
    std::string ext = extension_of(path);
    return ext == ".COM" || (ext == ".EXE" && dos_file_kind(path.c_str()) == DOS_KIND_MZ);
}

// 1 for a file that the host would run (an ELF file, or a "#!" script, with its run bit or
// without): a package's file that must not run natively.
int looks_like_host_program(const std::string& path)
{
    int kind = dos_file_kind(path.c_str());
    return kind == DOS_KIND_ELF || kind == DOS_KIND_SCRIPT;
}

// The user's own setting, read from the host environment only: a batch file's SET cannot give
// a package's file the right to run on the host.
int host_programs_allowed()
{
    const char* value = getenv("KOR_HOST_PROGRAMS");
    return value && strcmp(value, "1") == 0;
}

int refuse_host_program(const std::string& path)
{
    size_t name = path.find_last_of("\\:");
    std::string message = path.substr(name == std::string::npos ? 0 : name + 1) +
                          " is a Linux program; KOR runs DOS programs "
                          "(KOR_HOST_PROGRAMS=1 allows Linux programs outside Z:).";
    err_line(message.c_str());
    error_level = 1;
    last_failed = 1;
    return 1;
}

} // namespace

int find_program(const std::string& word, std::string* path)
{
    if (has_wildcards(word.c_str()) || word.empty())
        return 1;
    if (word.find_first_of("\\:/") != std::string::npos)
        return try_in_dir("", word, path) ? 0 : 1;
    if (try_in_dir("", word, path))
        return 0;
    const char* search = dos_getenv("PATH");
    for (std::string dir : dos_split_list(search ? search : "", ';')) {
        while (!dir.empty() && (dir.back() == ' ' || dir.back() == '\t'))
            dir.pop_back();
        if (!dir.empty() && try_in_dir(dir, word, path))
            return 0;
    }
    return 1;
}

int run_program_file(const std::string& word, const std::string& path, const std::string& args,
                     int call)
{
    if (extension_of(path) == ".BAT")
        return batch_start(word, path, args, call);
    // Z: holds the tools; a host program anywhere else came from outside.
    int host = looks_like_host_program(path);
    if (host && upper(path).compare(0, 2, "Z:") != 0 && !host_programs_allowed())
        return refuse_host_program(path);
    if (!host) {
        if (is_dos_program(path) && dosbox_enabled())
            return dosbox_run(path, args);
        err_line("This program is a DOS program and cannot run here.");
        error_level = 1;
        last_failed = 1;
        return 1;
    }
    std::vector<std::string> argv = split_program_args(args.c_str());
    std::vector<std::string> environment = dos_environment();
    int code = 0;
    int error = dos_exec(path.c_str(), argv, &environment, &code);
    if (error != DOS_OK) {
        err_line(dos_error_text(error));
        last_failed = 1;
        return 1;
    }
    error_level = code;
    program_ran = 1;
    last_program_code = code;
    last_failed = code != 0;
    return code != 0;
}
