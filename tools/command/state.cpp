// The command processor's shared state (command.h), apart from its entry point, so that the
// rest of the command processor is a library that the fuzz target links as well.
#include "command.h"

int error_level = 0;
int program_ran = 0;
int last_program_code = 0;
int last_failed = 0;
int exit_requested = 0;
int echo_on = 1;
volatile int break_pressed = 0;
int output_redirected = 0;
