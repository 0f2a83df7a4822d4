// PKUNZIP.EXE of the tool drive: PKUNZIP 2.04G's command lines and exit codes over the
// extraction core. This front-end reads the options, turns the DOS names of the archives and
// of the target into host paths, and returns the worst code of all archives processed.
#include "dos/dos.h"
#include "names.h"
#include "unzip.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

void out_of_memory()
{
    printf("PKUNZIP: (E4) Insufficient memory\n");
    fflush(stdout);
    _exit(PK_NO_MEMORY);
}

void usage()
{
    printf("Usage: PKUNZIP [-t] [-d] [-o] zipfile [target\\] [file...]\n"
           "  -t  test the ZIP file\n"
           "  -d  restore the stored directories\n"
           "  -o  overwrite existing files without asking\n");
}

int has_wildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// The last component of a DOS name, after its drive and directories.
std::string last_component(const std::string& s)
{
    size_t cut = s.find_last_of("\\/:");
    return cut == std::string::npos ? s : s.substr(cut + 1);
}

// The options (-t -d -o, also with '/') into opt and the other words into args. Returns 0, or
// PK_BAD_OPTIONS after the usage.
int read_options(int argc, char** argv, UnzipOptions* opt, std::vector<std::string>* args)
{
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a.empty() || (a[0] != '-' && a[0] != '/')) {
            args->push_back(a);
            continue;
        }
        if (a.size() == 1) {
            usage();
            return PK_BAD_OPTIONS;
        }
        for (size_t k = 1; k < a.size(); k++) {
            switch (tolower(static_cast<unsigned char>(a[k]))) {
            case 't': opt->test = 1; break;
            case 'd': opt->restore_dirs = 1; break;
            case 'o': opt->overwrite = 1; break;
            default:
                printf("PKUNZIP: (E10) Bad option: %s\n", a.c_str());
                usage();
                return PK_BAD_OPTIONS;
            }
        }
    }
    if (args->empty()) {
        usage();
        return PK_BAD_OPTIONS;
    }
    return 0;
}

// The second name is the target when it looks like a directory (a trailing backslash, a
// drive, a path, an existing directory); otherwise it is a file to extract, as with PKUNZIP.
// Sets the target's host path (made when missing, unless testing) and the index of the first
// file name. Returns 0 or the exit code.
int take_target(const std::vector<std::string>& args, const UnzipOptions& opt,
                std::string* target_host, size_t* first_file)
{
    *first_file = 1;
    if (args.size() >= 2 && !has_wildcard(args[1])) {
        const std::string& t = args[1];
        int is_dir = dos_is_directory(t.c_str());
        if (is_dir || t.find_first_of("\\/:") != std::string::npos) {
            *first_file = 2;
            if (!opt.test) {
                if (!is_dir && names_make_dir(t.c_str()) != 0) {
                    printf("PKUNZIP: (E9) Cannot create the directory %s\n", t.c_str());
                    return PK_NOT_FOUND;
                }
                if (names_host_path(t.c_str(), target_host) != 0) {
                    printf("PKUNZIP: (E9) Invalid target %s\n", t.c_str());
                    return PK_NOT_FOUND;
                }
            }
        }
    }
    if (target_host->empty() && names_host_path(".", target_host) != 0) {
        printf("PKUNZIP: (E9) The current directory is not available\n");
        return PK_NOT_FOUND;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::set_new_handler(out_of_memory);
    remove_unfinished_on_signals();
    if (names_init(argv[0]) != 0) {
        printf("PKUNZIP: (E9) No drive is available\n");
        return PK_NOT_FOUND;
    }
    UnzipOptions opt;
    std::vector<std::string> args;
    if (int code = read_options(argc, argv, &opt, &args))
        return code;
    // A question sent to NUL would wait unseen for an answer: ask only on a terminal.
    opt.ask = !opt.overwrite && isatty(0) && isatty(1);

    std::string spec = args[0];
    if (last_component(spec).find('.') == std::string::npos)
        spec += ".ZIP";
    std::string target_host;
    size_t first_file = 1;
    if (int code = take_target(args, opt, &target_host, &first_file))
        return code;
    for (size_t i = first_file; i < args.size(); i++)
        opt.file_specs.push_back(args[i]);

    std::vector<NamedFile> archives;
    if (names_find_archives(spec.c_str(), &archives) != 0 || archives.empty()) {
        printf("PKUNZIP: (E9) ZIP file not found: %s\n", spec.c_str());
        return PK_NOT_FOUND;
    }
    int worst = PK_OK;
    for (const NamedFile& a : archives) {
        opt.exiting = &a == &archives.back();
        int code = unzip_archive(a.host.c_str(), a.shown.c_str(), target_host.c_str(), opt);
        worst = std::max(worst, code);
    }
    fflush(stdout);
    return worst;
}
