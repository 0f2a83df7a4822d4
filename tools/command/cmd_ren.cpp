// REN/RENAME: renames files in their directory; the new name may hold wildcards, which take the
// characters of each old name.
#include "command.h"
#include "dos/dos.h"

int cmd_ren(const char* args)
{
    std::vector<std::string> words = split_args(args);
    if (words.size() < 2) {
        err_line("Required parameter missing");
        return 1;
    }
    if (words.size() > 2) {
        err_line("Too many parameters");
        return 1;
    }
    const std::string& target = words[1];
    if (target.find_first_of("\\:/") != std::string::npos) {
        err_line("Invalid parameter");
        return 1;
    }
    std::string dir;
    std::vector<FileMatch> matches;
    if (dos_is_directory(words[0].c_str()) ||
        find_matches(words[0], DOS_ATTR_READONLY | DOS_ATTR_ARCHIVE, &dir, &matches) != DOS_OK) {
        err_line("Duplicate file name or file not found");
        return 1;
    }
    int failed = 0;
    for (const FileMatch& match : matches) {
        std::string name = has_wildcards(target.c_str())
                               ? apply_wildcards(target.c_str(), match.name.c_str())
                               : target;
        if (upper(name) == match.name)
            continue;
        if (!dos_valid_name(name.c_str()) ||
            dos_rename((dir + match.name).c_str(), (dir + name).c_str()) != DOS_OK) {
            err_line("Duplicate file name or file not found");
            failed = 1;
        }
    }
    return failed;
}
