// One DOSBox run through the hook (Z:\DOSHOOK.SO): a socket whose other end DOSBox inherits,
// the frames it sends turned into DosFrames and drawn on the terminal when the run has one,
// and the terminal's keys decoded and sent to DOSBox. dosbox.cpp starts and ends DOSBox.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

#include "command/dosengine.h"
#include "command/dosscreen.h"

struct DosRun {
    int fd = -1, child_fd = -1;   // this end of the socket, and DOSBox's
    std::vector<std::string> env; // what DOSBox's environment needs for the hook
    int show = 0;                 // frames are drawn on the terminal (dosscreen_begin was done)
    int keys = 0;                 // keys are read from standard input
    int ended_by_key = 0;         // the user ended the run with KOR's own key
    pid_t inner = 0; // DOSBox itself inside the sandbox (a stop goes to it), 0: the child is DOSBox
    std::vector<DosKeyEvent> held; // keys typed before DOSBox can take them
    long started_ms = 0;
    DosFont font;
    DosSurface surface;
    std::string buffer; // hook bytes not yet a whole message
    int cell_height = 0;
    CursorTrack cursor;
    DosFrame last; // the last frame the hook sent
    int have_frame = 0;
};

// Loads the font and makes the socket; 1 when the hook or the font file is missing (the run
// then goes without the hook).
int dosrun_prepare(DosRun* run, const std::string& hook, const std::string& font_file);
// The configuration lines a hooked run needs (put before the others).
std::string dosrun_config();
// DOSBox's key mapper file for a hooked run: every key, no hot keys of DOSBox's own.
std::string dosrun_mapper_text();
// A tiny DOS program run after the program: it writes the BIOS cursor (column, row, shape) into
// the file its argument names, and waits for two frames of DOSBox's screen, so that the hook
// sees the screen the program left. The cursor is drawn blinking, so the last frame may lack it:
// dosrun_take_cursor puts the file's cursor into the last frame (and draws it again).
std::string dosrun_frame_program();
void dosrun_take_cursor(DosRun* run, const std::string& file);
// In the child before exec: DOSBox's end of the socket stays open across exec.
void dosrun_child(DosRun* run);
// In the parent after fork: DOSBox's end is closed here.
void dosrun_started(DosRun* run);
void dosrun_close(DosRun* run);
// Waits for DOSBox while drawing its frames and passing keys; timeout_ms (0: none) stops it.
// Returns 1 when the time-out ran out.
int dosrun_wait(DosRun* run, pid_t pid, long timeout_ms, int* status);
