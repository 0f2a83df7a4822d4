// Moving ZIP files by copying them, and removing expanded program trees.
#pragma once

#include <cstdint>

#include "log/logfile.h"

int move_file(const char* source, const char* destination);
// Asks, then removes the program tree in dir (the entry's program_dir) and clears the entry's
// program fields; 1 when the tree is gone, 0 when it stays (refused, answered No, or a part
// of it could not be removed). The caller settles the entry in the log.
int16_t remove_program_files(char* dir, DownloadEntry* entry);
void delete_tree_contents(char* dir);
