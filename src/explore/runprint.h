// RUNPRINT: Enter on a program or a ZIP file in the Explore screen's file list, and F4 Print.
#pragma once

#include <cstdint>

int run_or_unzip();
void print_current_file();
// Copies DOS text from one open file to another as a text-mode copy does: CR LF is read as
// LF, a Ctrl-Z ends the input, and every LF is written as CR LF. Returns the bytes written.
uint32_t print_copy_text(int in_handle, int out_handle);
