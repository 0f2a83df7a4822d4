// DEL/ERASE: deletes the files matching a specification; "*.*" (or a directory) asks first.
#include "command.h"
#include "dos/dos.h"

int cmd_del(const char* args)
{
    std::string switches;
    std::vector<std::string> words;
    take_switches(split_args(args), &switches, &words);
    if (words.empty()) {
        err_line("Required parameter missing");
        return 1;
    }
    if (words.size() > 1) {
        err_line("Too many parameters");
        return 1;
    }
    int ask_each = switches.find('P') != std::string::npos;
    std::string spec = words[0];
    std::string name_part = upper(spec.substr(spec.find_last_of("\\:") + 1));
    int everything = dos_is_directory(spec.c_str()) || name_part == "*.*" || name_part == "*";
    std::string dir;
    std::vector<FileMatch> matches;
    // The names alone: each file's read-only mark is looked at afresh as it is deleted.
    int error =
        find_matches(spec, DOS_ATTR_READONLY | DOS_ATTR_ARCHIVE | DOS_FIND_NAMES, &dir, &matches);
    if (error == DOSERR_PATH_NOT_FOUND || error == DOSERR_INVALID_DRIVE) {
        err_line(error == DOSERR_INVALID_DRIVE ? "Invalid drive specification" : "Path not found");
        return 1;
    }
    if (error != DOS_OK) {
        err_line("File not found");
        return 1;
    }
    if (everything && !ask_each &&
        !ask_yes_no_key("All files in directory will be deleted!\r\nAre you sure (Y/N)?"))
        return 0;
    int failed = 0;
    for (const FileMatch& match : matches) {
        std::string path = dir + match.name;
        if (ask_each && !ask_yes_no_key((path + ",    Delete (Y/N)?").c_str()))
            continue;
        int rc = (match.attributes & DOS_ATTR_READONLY) ? DOSERR_ACCESS_DENIED
                                                        : dos_delete(path.c_str());
        // A file removed by another program since it was found is gone as asked.
        if (rc != DOS_OK && rc != DOSERR_FILE_NOT_FOUND) {
            err_line("Access denied");
            failed = 1;
        }
    }
    return failed;
}
