// DNLWIN: the Log screen's list of downloads, its status line, keys and function-key bar.
#pragma once

#include <cstdint>

#include "ui/fkeybar.h"
#include "ui/listview.h"

extern ListView log_list;
extern FKeySlot log_bar[8];

void log_build_list(int16_t rebuild);
void log_activate();
void log_deactivate();
void log_key(int key);
void log_status_update();
void log_draw_line(int16_t row, void* entry, int16_t highlight);
void log_help();
void log_add();
void log_dos();
void open_entry();        // Enter on an entry; expansion and exploring come later
void delete_dialog();     // F2; comes later
