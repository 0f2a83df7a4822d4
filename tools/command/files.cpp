// File matching for the file commands, and the check that two DOS paths are one host file.
#include "command.h"
#include "dos/dos.h"

int find_matches(const std::string& spec, int attributes, std::string* dir,
                 std::vector<FileMatch>* matches)
{
    matches->clear();
    std::string pattern = spec;
    if (pattern.empty() || dos_is_directory(pattern.c_str()))
        pattern = dos_join_path(pattern.empty() ? "." : pattern, "*.*");
    char full[DOS_MAX_PATH + 1];
    int error = dos_parse_file_spec(pattern.c_str(), nullptr, nullptr, nullptr, nullptr, full);
    if (error != DOS_OK)
        return error;
    *dir = dir_part(full);
    DosFindRecord rec;
    error = dos_find_first(full, attributes, &rec);
    while (error == DOS_OK) {
        FileMatch match;
        match.name = rec.name;
        match.attributes = rec.attrib;
        match.time = rec.file_time;
        match.date = rec.file_date;
        match.size = rec.file_size;
        matches->push_back(match);
        error = dos_find_next(&rec);
    }
    dos_find_close(&rec);
    if (matches->empty())
        return error == DOSERR_NO_MORE_FILES ? DOSERR_FILE_NOT_FOUND : error;
    return DOS_OK;
}

int same_file(const std::string& a, const std::string& b)
{
    // The host file decides: two spellings of one path, two drives over one host folder or a
    // link to it all lead there; a target not made yet is no file at all.
    return dos_same_file(a.c_str(), b.c_str());
}
