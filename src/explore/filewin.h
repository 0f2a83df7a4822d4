// FILEWIN: the Explore screen's file list, and running, printing and PKUNZIP options.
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
int run_or_unzip();
void print_current_file();
