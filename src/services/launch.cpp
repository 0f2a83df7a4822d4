// run_program: every child program runs through here. The screen is saved, handed to the
// child (cleared, with the command line shown, when the on-screen flag is set), the command
// line goes through the swap launcher, and screen, mouse and PROMPT come back afterwards.
// While the child owns the terminal the kit is suspended, so the "DOS screen" is written
// through DOS's standard output.
#include "services/launch.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "services/swap.h"
#include "ui/kit/kit.h"
#include "ui/mouse.h"
#include "ui/quikprog.h"

namespace {

const char* const SHELL_LINE = "command.com";
const char* const REMINDER = "Type Exit to return to KOR$_";
constexpr size_t MAX_PROMPT = 100;
constexpr int16_t NO_COMMAND_PROCESSOR = 6; // the launcher's status for it

char saved_prompt[MAX_PROMPT + 1];
// The PROMPT entry set while the shell runs and the one that restores it.
char prompt_setting[160];

// The mouse seam: the terminal keeps no driver state to save; the mouse layer's handler is off
// while the child runs.
void mouse_save_state() {}
void mouse_restore_state() {}
void mouse_handler_off() { suspend_mouse(); }
void mouse_handler_on() { resume_mouse(); }

void dos_screen_write(const char* text)
{
    uint32_t written = 0;
    dos_write(DOS_STDOUT, text, static_cast<uint32_t>(strlen(text)), &written);
}

void clear_screen_model()
{
    uint8_t attr = win_colors().normal;
    char blanks[SCREEN_COLS + 1];
    memset(blanks, ' ', SCREEN_COLS);
    blanks[SCREEN_COLS] = 0;
    for (int row = 0; row < SCREEN_ROWS; ++row)
        print_at_abs(row, 0, attr, blanks);
    move_cursor_abs(1, 1);
    show_cursor();
}

// The DOS shell runs as COMSPEC names it, with a PROMPT that reminds of the way back; returns
// 1 when PROMPT was changed.
int prepare_shell(std::string* line)
{
    if (const char* comspec = dos_getenv("COMSPEC")) {
        char copy[100];
        snprintf(copy, sizeof copy, "%s", comspec);
        *line = copy;
    }
    const char* prompt = dos_getenv("PROMPT");
    if (!prompt || strlen(prompt) > MAX_PROMPT)
        return 0;
    snprintf(saved_prompt, sizeof saved_prompt, "%s", prompt);
    snprintf(prompt_setting, sizeof prompt_setting, "PROMPT=%s%s", REMINDER, saved_prompt);
    dos_putenv(prompt_setting);
    return 1;
}

void restore_prompt()
{
    snprintf(prompt_setting, sizeof prompt_setting, "PROMPT=%s", saved_prompt);
    dos_putenv(prompt_setting);
}

// Runs the line through the swap launcher with the program's DOS environment; returns the
// launcher's status and the child's exit code in *code.
int16_t launch(const std::string& line, int16_t on_screen, int shell, int16_t* code)
{
    std::vector<std::string> environment = dos_environment();
    std::vector<const char*> strings;
    for (const std::string& entry : environment)
        strings.push_back(entry.c_str());
    strings.push_back(nullptr);
    swap_allow_xms(1);
    swap_allow_ems(0);
    swap_allow_overwrite(1);
    swap_restore_dir(1);
    swap_set_environment(strings.data());
    // A silent run (its output goes to NUL) leaves the terminal as it is: handing it over would
    // clear it, and the program's screen, with its quick message, stays up while the child runs.
    swap_keep_terminal(1);
    // So the screen also shows how far a silent child (PKUNZIP) has got, under its message.
    swap_set_progress(on_screen ? nullptr : quick_progress);
    mouse_handler_off();
    hide_mouse_pointer();

    int16_t status = swap_run("DELETE.ME", 0, line.c_str());
    swap_set_progress(nullptr);
    *code = status == 0 ? swap_exit_code() : 0;
    // The command processor asked to start the shell ran no program at all: the shell named
    // was not found along the PATH. A host shell (an absolute host path) reports no code.
    if (shell && status == 0 && *code == -1 && line[0] != '/') {
        status = NO_COMMAND_PROCESSOR;
        *code = 0;
    }
    // The strings die with this call; the launcher must not keep pointing at them.
    swap_set_environment(nullptr);
    return status;
}

// After a silent run: the saved screen back, painted over whatever the child still wrote to
// the terminal (messages on its error output), as taking the terminal back repaints it all.
void take_back_silent_screen(int saved_screen)
{
    swap_keep_terminal(0);
    restore_window_area(saved_screen);
    kit_suspend();
    kit_resume();
}

// After a run on the DOS screen: a key to go on (not after the shell), then the saved area
// (cursor included) goes back into the model while the kit is still suspended, so that
// resuming paints the program's screen at once, not the cleared one.
void take_back_dos_screen(int saved_screen, int shell)
{
    if (!shell) {
        dos_screen_write("\nPress a key to continue...");
        swap_wait_key();
    }
    restore_window_area(saved_screen);
    swap_keep_terminal(0);
    kit_resume();
    mouse_restore_state();
    show_mouse_pointer();
}

} // namespace

int16_t run_program(const char* command_line, int16_t on_screen, int16_t* exit_code)
{
    mouse_save_state();
    hide_mouse_pointer();
    int saved_screen = save_window_area(0);
    show_mouse_pointer();

    std::string line = command_line ? command_line : "";
    int shell = 0;
    int prompt_changed = 0;
    if (on_screen) {
        clear_screen_model();
        if (line == SHELL_LINE) {
            shell = 1;
            prompt_changed = prepare_shell(&line);
        }
        kit_suspend();
        if (!shell) {
            std::string shown = "\n" + line + "\n";
            dos_screen_write(shown.c_str());
        }
    }

    int16_t code = 0;
    int16_t status = launch(line, on_screen, shell, &code);
    if (exit_code)
        *exit_code = code;
    if (prompt_changed)
        restore_prompt();
    if (on_screen)
        hide_mouse_pointer();
    mouse_handler_on();
    show_mouse_pointer();

    if (on_screen)
        take_back_dos_screen(saved_screen, shell);
    else
        take_back_silent_screen(saved_screen);
    return status;
}
