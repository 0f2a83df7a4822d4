// VFDIALOG: the two directory browsers, Add to Log and Move.
#pragma once

// Both return the chosen path in a static buffer, or null when the user cancels.
const char* add_to_log_dialog(int row, int col, int height, char* path, const char* title);
const char* move_dialog(int row, int col, int height, char* path, const char* title);

#include <cstdint>

// The Log screen's Add to Log seam: the dialog centred with the file specification; the chosen
// ZIP file's path goes to chosen_path (128 bytes). 1 when one was chosen, 0 on cancel.
int16_t add_to_log_pick(char* file_spec, char* chosen_path);
