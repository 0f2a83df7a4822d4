// The program launcher: every child program runs through run_program.
#pragma once

#include <cstdint>

// Runs a command line as a child program (the DOS shell for "command.com"); returns the
// launcher status (0 = the child ran) and the child's exit code in *exit_code.
int16_t run_program(const char* command_line, int16_t on_screen, int16_t* exit_code);
