// The terminal backend on ncursesw.
#include "ui/kit/kit_internal.h"

int kit_init_terminal() { return -1; }
