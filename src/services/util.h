// UTIL: the message-box helpers every screen asks and reports through, and the DOS shell.
#pragma once

#include <cstdint>

int ask_yes_no_lines(const char* const* lines, int default_button);
int ask_yes_no(const char* text, int default_button);
int show_message(const char* text);
int show_lines(const char* const* lines);
// A screen's help: the lines in a box titled Help, framed with a single line where other
// pop-ups have the solid one; rows is the box's height.
void show_help(int rows, const char* const* lines);
void flash_message(const char* text);
const char* error_text(int error);

// Opens the DOS shell (F9) and tells the user when it could not be started.
void run_dos_shell();
