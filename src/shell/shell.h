// MAIN: start-up, the screen modes and their windows, the focus between panels, the main
// key loop with its idle work, fatal errors, the exit question and the orderly exit.
#pragma once

#include <cstdint>
#include <string>

enum { LOG_SCREEN = 1, EXPLORE_SCREEN = 2, CONTENTS_SCREEN = 4 };

extern int16_t screen_mode;
extern int16_t focus_window;
extern int16_t exit_requested;
extern int16_t first_log_show;
extern int16_t dialog_idle;
extern void (*repeat_hook)(int16_t code);
extern int16_t saved_drive;
extern char saved_dir[66];
extern char path_setting[256];
extern uint32_t cluster_bytes;

extern int16_t title_win, info_win, log_list_win, file_list_win, viewer_win, fkey_bar_win;

// The viewer's screen cells: below the info window on the Explore and Contents screens, or
// zoomed over every row between the title and the bar.
struct ScreenRect {
    int top, left, bottom, right;
};
ScreenRect viewer_rect(int16_t zoomed);

const char* const OUT_OF_MEMORY = "Out of memory, consult DOS manuals for additional help.";

int kor_main(int argc, char** argv); // the whole program; returns the exit code
// The build's version for --version ("unknown" unless the executable's entry sets it).
extern const char* kor_build_version;
void start_up();
void main_loop();
void show_screen(int16_t mode);
void set_focus(int16_t window);
void drop_focus();
void dispatch_key(int key);
int idle_work();
int key_filter(int key);
int on_panel_click(int window);
int popup_open();
int is_double_click();
void beep();
[[noreturn]] void leave_program(int code);
// Lines that leave_program writes on standard error once the terminal is restored.
extern std::string exit_note;
[[noreturn]] void fatal_error(const char* message);
int confirm_exit();
int critical_error_handler(int device_error, int error_code);

// The screen as start-up makes it: cursor hidden, screen cleared, the window options, the
// pop-up and full-screen colours, and the Log list, file list, bar and title windows.
void make_screen_windows();

// Makes the standard library's out-of-memory end the program through fatal_error.
void install_memory_handler();

// Builds the PATH entry of start-up in `out` (256 bytes): the tool's drive and directory in
// front of the old PATH; an entry that would pass 253 characters is cut to 250.
void make_path_setting(const char* tool_path, const char* old_path, char* out);

// The panels' operations, bound at start-up, so that the screen switching knows the panels
// only through these records. A null accepts_focus means the panel always takes the focus.
struct PanelOps {
    int (*accepts_focus)();
    void (*gain_focus)();
    void (*lose_focus)();
    void (*key)(int key);
    void (*closed)(); // the panel's window is about to be deleted
};
enum { PANEL_LOG, PANEL_FILES, PANEL_VIEWER, PANEL_COUNT };
void shell_set_panel(int panel, PanelOps ops);
// Builds the Log list when the Log screen is shown (first_time as first_log_show).
extern void (*log_screen_build)(int16_t first_time);
// Binds the program's panels (the Log list, the file list, the viewer) to the shell, and the
// Add-to-Log and Move dialogs to the Log screen.
void shell_bind_panels();

// The critical-error answers: what the failing DOS call is told.
enum { CRITICAL_RETURN_ACCESS_DENIED = -1, CRITICAL_FAIL = 3 };

// How start-up takes the screen: the terminal by default; tests keep their headless kit.
extern int (*shell_screen_init)();

// How the process ends: std::exit by default; tests put in a hook that unwinds to them.
extern void (*shell_exit_hook)(int code);
