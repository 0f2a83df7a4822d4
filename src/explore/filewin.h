// FILEWIN: the Explore screen's file list.
#pragma once

#include <cstdint>

#include "log/logfile.h"
#include "services/diskscan.h"
#include "ui/fkeybar.h"
#include "ui/listview.h"

extern DownloadEntry explore_entry;
extern DirEntry* explore_files;
extern ListView explore_list;
extern char explore_path[80];
extern FKeySlot explore_bar[8];

extern int16_t load_failed;  // the last load left nothing to show
extern int16_t demo_pending; // the directory holds DEMOBILD.BAT; the notice is still due

// The Explore screen's help, shown by the file list's and the viewer's F1.
extern const char* const explore_help_lines[];

// The current entry of the file list, or null.
DirEntry* explore_current();
// Splits an entry's name into its base name (up to 8 characters, 9 bytes) and its extension
// from the last dot (up to 4 characters with the dot, 5 bytes).
void split_entry_name(const char* name, char* base, char* ext);

// What a file list entry is, from its name alone: the scanner brackets directories ("[NAME]",
// "[.Previous.]" for the way up), and a file's extension, in either case, names the rest.
struct FileKind {
    int16_t is_dir;
    int16_t is_parent;
    int16_t is_program; // EXE, COM or BAT: run on Enter
    int16_t is_zip;
    int16_t is_binary; // EXE, COM or ARC: the viewer shows a note in place of the bytes
};
FileKind file_kind(const char* name);
// What the current entry is, set by explore_after_move.
extern FileKind explore_kind;

void explore_load(const DownloadEntry* entry, int16_t discard);
void explore_after_move();
void explore_draw_line(int16_t row, void* entry, int16_t highlight);
int explore_accepts_focus();
void explore_gain_focus();
void explore_lose_focus();
void explore_key(int key);
void explore_title(int16_t focused);
void explore_help();
void explore_to_log();
void explore_use_dos();
