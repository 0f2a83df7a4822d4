// The delete dialog behind F2 (delete_dialog in dnlwin.h) and the removal of a ZIP file and of
// a log entry.
#pragma once

#include <cstdint>

#include "log/logfile.h"

// The Program Files choice: removes the entry's program tree and settles the entry.
void remove_program_tree(DownloadEntry* entry);
void remove_zip_file(DownloadEntry* entry);
void remove_log_entry(DownloadEntry* entry, int16_t ask);

// Repaints the Log list from its first entry, current and highlighted, with its scroll bar.
void log_show_from_top();
// After a removal: an entry with neither its ZIP file nor its program files left leaves the
// log; any other is saved and the list shown from the top.
void settle_entry(DownloadEntry* entry);
