// VQUIKMSG: a one-line notice that stays on screen until the caller closes it.
#pragma once

int show_quick_message(int row, int col, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int close_quick_message(int handle);
