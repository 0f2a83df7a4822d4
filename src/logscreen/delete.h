// The delete dialog behind F2 and the removals it offers: the log entry, the ZIP file, the
// program files.
#pragma once

#include <cstdint>

#include "log/logfile.h"

// F2 on a Log entry: asks what to remove and removes it.
void delete_dialog();
// The Program Files choice: removes the entry's program tree and settles the entry.
void remove_program_tree(DownloadEntry* entry);
void remove_zip_file(DownloadEntry* entry);
void remove_log_entry(DownloadEntry* entry, int16_t ask);

// Repaints the Log list from its first entry, current and highlighted, with its scroll bar.
void log_show_from_top();
// After a removal: an entry with neither its ZIP file nor its program files left leaves the
// log; any other is saved and the list shown from the top.
void settle_entry(DownloadEntry* entry);
