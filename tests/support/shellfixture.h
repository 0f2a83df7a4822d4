// Test support for running the program's shell in-process on the headless kit.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Thrown by the test exit hook in place of ending the process.
struct ProgramExit {
    int code;
};

// Starts the headless kit afresh, puts the shell's globals back to their start values and
// makes leave_program throw ProgramExit instead of ending the process.
void shell_test_reset();

// Runs fn and returns the exit code it ended the program with, or -1 when it returned.
int run_to_exit(void (*fn)());

// When the scripted keys run out, the screen at that moment is kept here and the given key is
// pushed (Enter by default), so that a test can look at a modal box and then close it.
void capture_when_waiting(int key_to_push = 13);
const std::string& captured_screen();
int captured_count();

// Scripted answers to a dialogue: each time the program waits for a key, the screen is kept in
// answer_screens and the next group of keys in answer_script is typed; once the script is used
// up, answer_fallback. Install answer_hook with headless_set_starved_hook.
extern std::vector<std::vector<int>> answer_script;
extern size_t answer_pos;
extern std::vector<std::string> answer_screens;
extern int answer_fallback;
void answer_hook();
// How many of the kept screens show the text.
int answer_seen_count(const std::string& text);
