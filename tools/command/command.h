// COMMAND.COM on the DOS layer: the command table, the shared state of the command processor
// and the operations its modules offer one another.
//
// Exit-code report to the launcher: when the DOS environment (or the host environment) holds
// KOR_EXITFILE=<host file>, the command processor removes the variable (so that nothing below
// it sees it) and, when it ends, writes the decimal exit code of the last external program it
// ran, followed by a line end, into that file, which the launcher has created empty. When no
// external program ran the file stays empty. The `/c` form exits with the last program's code,
// or 1 when no program ran and the last command failed, else 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Flags of a command table entry.
enum {
    CMD_BATCH_ONLY = 0x01, // does nothing outside a batch file (GOTO, SHIFT)
    CMD_NAME_JOINS = 0x02, // may be followed directly by '.', '\' or '/' ("CD\", "ECHO.")
};

typedef int (*CommandRun)(const char* args); // 0 done, nonzero failed

struct CommandEntry {
    const char* name;
    CommandRun run;
    int flags;
};

// ---- cmdtable -----------------------------------------------------------------------------
const CommandEntry* command_find(const char* name); // name compared without regard to case

// ---- state (main) -------------------------------------------------------------------------
extern int error_level; // the last external program's exit code (IF ERRORLEVEL)
extern int program_ran; // 1 once an external program has run
extern int last_program_code;
extern int last_failed;    // the last command failed
extern int exit_requested; // EXIT was given
extern int echo_on;
extern volatile int break_pressed; // Ctrl-C arrived
extern int output_redirected;      // standard output is redirected by a command line or a pipe

// ---- output -------------------------------------------------------------------------------
// Everything below that reaches a terminal is DOS console output (console.h); to a file or a
// pipe the bytes go as they are.
void out(const char* text); // to standard output
// A piece of a program's or a file's output: an escape sequence cut at its end goes on in the
// next piece. (The command processor's own texts end such a sequence first.)
void out_bytes(const char* data, size_t size);
void out_end();                  // that output has ended: a sequence it left unfinished is dropped
void out_line(const char* text); // text and CR LF
void outf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void err_line(const char* text); // a message, to standard error, with CR LF
// Terminal bytes of the line editor, which makes its own cursor moves; never DOS output.
void out_terminal(const char* data, size_t size);
void out_at_line_start();       // the terminal's cursor was put at the start of a row
void out_at_column(int column); // ... or at that column (a DOS program's screen left it there)
// Drops the keys typed on the terminal so far: they belonged to a run that had no keyboard.
void drop_typed_keys();
int read_key();                           // one key from standard input; -1 at its end
int ask_yes_no_key(const char* question); // 1 for Y, 0 for N (or the end of input)
int read_line(std::string* line);         // 0 at the end of input

// ---- line editor (lineedit) ---------------------------------------------------------------
// Reads a line from the terminal with editing keys and the session's history; the terminal is
// raw only while the line is typed. Returns 1 for a line, 0 at the end of input, -1 when the
// terminal's mode cannot be changed.
int line_edit_read(std::string* line);

// ---- prompt -------------------------------------------------------------------------------
std::string prompt_expand(const char* spec);
void show_prompt();
extern int prompt_end_column; // the width of the last line of the prompt shown last
const char* version_text();

// ---- parse --------------------------------------------------------------------------------
// Splits a command line into its command word and the rest (arguments start right after the
// word, their delimiter included).
void split_command(const char* line, std::string* word, std::string* rest);
// The one tokenizer: blanks and tabs separate words, and quotes keep separators inside a word
// (the quote characters themselves are dropped); the flags add to that.
enum {
    WORDS_DOS_SEPARATORS = 1, // ',' ';' '=' separate too
    WORDS_SWITCHES = 2,       // a '/' starts a new word ("*.*/W" is two)
    WORDS_KEEP_QUOTES = 4,    // the quote characters stay in the words
};
std::vector<std::string> split_words(const char* text, int flags);
// Words of an internal command's arguments: DOS separators, switches.
std::vector<std::string> split_args(const char* args);
// Host argument list of an external program: blanks and tabs separate, quotes group.
std::vector<std::string> split_program_args(const char* args);
int has_wildcards(const char* text);
// The name that a wildcard pattern (NAME.EXT, '?' and '*') makes from a source name.
std::string apply_wildcards(const char* pattern, const char* source);
// The switches ("/W") and the other words of an argument list.
void take_switches(const std::vector<std::string>& words, std::string* switches,
                   std::vector<std::string>* rest);
std::string upper(const std::string& text);
int file_exists(const char* path); // a file, not a directory
// The directory part of a full path, with its trailing backslash ("C:\GAMES\").
std::string dir_part(const std::string& full);

// ---- files ------------------------------------------------------------------------------
struct DosFindRecord;
struct FileMatch {
    std::string name; // NAME.EXT
    int attributes = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t size = 0;
};
// The entries matching a file specification; a directory stands for all its files. dir gets
// the full directory of the matches with its trailing backslash. Returns 0 or a DOS error
// (DOSERR_FILE_NOT_FOUND when nothing matches).
int find_matches(const std::string& spec, int attributes, std::string* dir,
                 std::vector<FileMatch>* matches);
// 1 when two DOS paths name the same host file.
int same_file(const std::string& a, const std::string& b);

// ---- execute ------------------------------------------------------------------------------
// Runs one command line (variables already replaced): redirection, internal command, batch
// file or external program.
int execute_line(const char* line);
// Runs an internal command or a program with its argument text; `call` for CALL.
int execute_command(const std::string& word, const std::string& rest, int call);

// ---- redirection --------------------------------------------------------------------------
struct Redirection {
    std::string input;  // "<" target
    std::string output; // ">" or ">>" target
    int append = 0;
};
// Takes the redirections out of a line; 0, or nonzero with a message for a line that is bad.
int redirect_parse(const char* line, std::string* rest, Redirection* redir);
// Applies them to standard input and output; the saved state goes back with redirect_undo.
struct RedirectState {
    int saved_in = -1;
    int saved_out = -1;
    std::string printer_file; // host temp file gathering output for PRN
    int printer_handle = -1;  // DOS handle of PRN
};
int redirect_apply(const Redirection& redir, RedirectState* state);
// Puts host descriptors (a pipe's temp file; -1 for none) on standard input and output.
int redirect_pipe(int in_fd, int out_fd, RedirectState* state);
void redirect_undo(RedirectState* state);

// ---- external programs --------------------------------------------------------------------
// Finds a program (current directory, then PATH; .COM, .EXE, .BAT) as a full DOS path.
int find_program(const std::string& word, std::string* path);
// Runs a found program: a batch file, a host executable, or a real DOS program (in DOSBox).
int run_program_file(const std::string& word, const std::string& path, const std::string& args,
                     int call);

// ---- DOSBox -------------------------------------------------------------------------------
// 0 when KOR_DOSBOX=off: real DOS programs are refused, as without an emulator.
int dosbox_enabled();
// Runs a real DOS program (full DOS path) with its argument text in DOSBox and sets the error
// level from its exit code; a failure is reported. Returns 0 for exit code 0.
int dosbox_run(const std::string& path, const std::string& args);

// ---- batch --------------------------------------------------------------------------------
int batch_active();
// Starts a batch file (%0 is the word it was called by). Without CALL, a batch file started
// from a batch file replaces it, as in DOS.
int batch_start(const std::string& word, const std::string& path, const std::string& args,
                int call);
// Replaces %0-%9, %NAME% and %% (batch lines only).
std::string batch_expand(const std::string& line);
// The same with the given parameters (%0 first) after `shift` SHIFTs.
std::string batch_expand_params(const std::string& line, const std::vector<std::string>& params,
                                size_t shift);
// A batch file's parameters: %0 is word; blanks, ',', ';' and '=' separate the arguments;
// quotes stay part of the parameter.
std::vector<std::string> batch_split_params(const std::string& word, const std::string& args);
void batch_goto(const std::string& label);
void batch_shift();
void batch_stop_all();

// ---- internal commands ----------------------------------------------------------------------
int cmd_cd(const char* args);
int cmd_md(const char* args);
int cmd_rd(const char* args);
int cmd_cls(const char* args);
int cmd_copy(const char* args);
int cmd_del(const char* args);
int cmd_dir(const char* args);
int cmd_echo(const char* args);
int cmd_exit(const char* args);
int cmd_path(const char* args);
int cmd_pause(const char* args);
int cmd_prompt(const char* args);
int cmd_rem(const char* args);
int cmd_ren(const char* args);
int cmd_set(const char* args);
int cmd_type(const char* args);
int cmd_ver(const char* args);
int cmd_if(const char* args);
int cmd_goto(const char* args);
int cmd_shift(const char* args);
int cmd_call(const char* args);
int change_drive(const char* word);
