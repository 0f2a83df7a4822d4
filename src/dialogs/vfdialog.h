// VFDIALOG: the two directory browsers, Add to Log and Move.
#pragma once

// Both return the chosen path in a static buffer, or null when the user cancels.
const char* add_to_log_dialog(int row, int col, int height, char* path, const char* title);
const char* move_dialog(int row, int col, int height, char* path, const char* title);
