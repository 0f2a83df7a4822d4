// MAIN: the program's last-resort behaviour and its small shared services: the orderly exit,
// fatal errors, the exit question, the critical-error answer, the beep and the double click.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos/dos.h"
#include "services/util.h"
#include "shell/shell.h"
#include "ui/kit/kit.h"
#include "ui/mouse.h"

int16_t screen_mode = 0;
int16_t focus_window = -1;
int16_t exit_requested = 0;
int16_t first_log_show = 1;
int16_t dialog_idle = 0;
void (*repeat_hook)(int16_t code) = nullptr;
int16_t saved_drive = 0;
char saved_dir[66] = "\\";
char path_setting[256];
uint32_t cluster_bytes = 0;

int16_t title_win = -1, info_win = -1, log_list_win = -1, file_list_win = -1, viewer_win = -1,
        fkey_bar_win = -1;

void (*shell_exit_hook)(int code) = nullptr;
std::string exit_note;

namespace {

int32_t last_click_seconds = 0;
int last_click_millis = 0;
int last_click_x = -1, last_click_y = -1;

} // namespace

void leave_program(int code)
{
    remove_mouse(); // hides the pointer too
    set_colors(0, ColorSet{0x07, 0x70, 0x0F, 0x07});
    select_window(0);
    clear_window();
    move_cursor_abs(0, 0);
    show_cursor();
    dos_set_drive(saved_drive);
    dos_chdir(saved_dir);
    kit_shutdown();
    if (!exit_note.empty()) {
        std::fputs(exit_note.c_str(), stderr);
        exit_note.clear();
    }
    if (shell_exit_hook)
        shell_exit_hook(code);
    std::exit(code);
}

void fatal_error(const char* message)
{
    const char* lines[] = {"The following problem was encountered while running KOR:", " ", " ",
                           message, nullptr};
    show_lines(lines);
    leave_program(255);
}

int confirm_exit()
{
    if (ask_yes_no("Exit Korvent Download Manager?", 1) == 1)
        exit_requested = 1;
    return 0;
}

int critical_error_handler(int device_error, int error_code)
{
    // Never ask abort, retry or fail: a character device's error comes back to the caller as
    // access denied, a disk error as a failed call.
    if (device_error & 0x8000)
        return CRITICAL_RETURN_ACCESS_DENIED;
    return CRITICAL_FAIL;
}

void beep()
{
    int silent = kit_get_option(OPT_SILENT);
    kit_set_option(OPT_SILENT, 0);
    kit_bell();
    kit_set_option(OPT_SILENT, silent);
}

int popup_open()
{
    int w = current_window();
    return w != log_list_win && w != file_list_win && w != viewer_win;
}

int is_double_click()
{
    int buttons = 0, x = -1, y = -1;
    mouse_read(&buttons, &x, &y);
    int32_t seconds;
    int millis;
    kit_time_of_day(&seconds, &millis);
    int32_t elapsed =
        (int32_t)((seconds - last_click_seconds) * 1000 + (millis - last_click_millis));
    int dbl = x == last_click_x && y == last_click_y && elapsed < 700 &&
              (last_click_seconds != 0 || last_click_millis != 0);
    last_click_seconds = seconds;
    last_click_millis = millis;
    last_click_x = x;
    last_click_y = y;
    return dbl;
}
