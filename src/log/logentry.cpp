// LOGFILE: a log entry's text fields, and the path of its ZIP file.
#include "log/logentry.h"

#include <cstring>

#include "services/diskscan.h"

std::string field_text(const char* field, size_t width)
{
    return std::string(field, strnlen(field, width));
}

std::string entry_name(const DownloadEntry* entry)
{
    return field_text(entry->base_name, sizeof entry->base_name);
}

std::string entry_program_dir(const DownloadEntry* entry)
{
    return field_text(entry->program_dir, sizeof entry->program_dir);
}

std::string zip_directory(const DownloadEntry* entry)
{
    std::string dir = zip_dir_of(entry);
    while (dir.size() > 1 && dir.back() == '\\')
        dir.pop_back();
    return dir;
}

std::string zip_path_of(const DownloadEntry* entry)
{
    return path_in_dir(zip_directory(entry), entry_name(entry) + ".ZIP");
}
