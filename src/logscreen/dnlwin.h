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

// The Add-to-Log dialog behind F5: given the file specification field (101 bytes, "C:\*.ZIP"
// at first), it lets the user pick a ZIP file and writes its full DOS path into chosen_path
// (128 bytes); 1 when one was chosen, 0 on cancel. shell_bind_panels binds it; unbound, F5
// does nothing.
extern int16_t (*log_add_dialog)(char* file_spec, char* chosen_path);
