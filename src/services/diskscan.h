// DISKSCAN: the directory scanner with its documentation-first order, the path helpers, and
// the start-up search for the PRODIGY directory and for tools such as PKUNZIP.EXE.
#pragma once

#include <cstdint>
#include <string>

struct DirEntry {
    uint8_t spare;
    uint8_t attrib;
    uint16_t file_time;
    uint16_t file_date;
    int32_t file_size;
    char name[15];
    DirEntry* next;
    DirEntry* prev;
};

DirEntry* scan_dir(const char* dir, const char* pattern, int16_t* count, int16_t limit,
                   int16_t* truncated);
int16_t compare_dir_entries(const DirEntry* a, const DirEntry* b);
void add_parent_entry(DirEntry** head);
void free_dir_list(DirEntry* head);

void add_backslash(char* path);
void strip_backslash(char* path);
// The path of name in dir, for directories as the program keeps them (the log's fields, the
// package's directories): a backslash goes between unless dir ends in one, and a drive alone
// ("C:", as the log keeps a root) stands for its root, "C:\NAME". With an empty name, dir
// with its trailing backslash. (dos_join_path reads "C:" as DOS does, the drive's current
// directory.)
std::string path_in_dir(const std::string& dir, const std::string& name);
// Returns the normalised full path (a static buffer); drive 3, dir 66, name 9, ext 5 bytes.
const char* split_path(const char* path, char* drive, char* dir, char* name, char* ext);
int on_floppy(const char* path);
// 1 when the path names a drive that is not mapped, or whose host directory is missing.
int on_absent_drive(const char* path);
int is_root_dir(const char* path);
// 1 when a file that is neither a directory nor hidden or system matches the pattern.
int file_exists(const char* pattern);

extern char prodigy_dir[81];
extern char pkunzip_path[80];

void locate_prodigy_dir(char* out);
// Where locate_prodigy_dir looked, with the host paths, and how to give KOR its PRODIGY
// directory: lines for the user when none was found.
std::string prodigy_search_note();
void locate_tool(const char* dir, const char* file_name, char* out);
