// COMMAND.COM: the command processor of the DOS layer. "COMMAND /C line" runs one command line
// and ends; without /C it is the interactive shell, reading lines from standard input after the
// PROMPT until EXIT or the end of the input.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "command.h"
#include "dos/dos.h"

namespace {

std::string exit_file;

// How deep command processors may nest (a batch file that starts COMMAND /C on itself would
// otherwise pile up processes without end). Each one tells its children its depth.
constexpr int MAX_NESTING = 8;

int enter_nesting()
{
    const char* value = getenv("KOR_COMMAND_DEPTH");
    int depth = value ? atoi(value) : 0;
    if (depth < 0)
        depth = 0;
    if (depth >= MAX_NESTING)
        return 1;
    setenv("KOR_COMMAND_DEPTH", std::to_string(depth + 1).c_str(), 1);
    return 0;
}

void on_break(int) { break_pressed = 1; }

// Takes the launcher's exit-code file out of the environment, so that no program below sees
// it (a nested command processor must not answer in this one's place).
void take_exit_file()
{
    const char* value = dos_getenv("KOR_EXITFILE");
    if (!value)
        value = getenv("KOR_EXITFILE");
    if (value)
        exit_file = value;
    dos_putenv("KOR_EXITFILE=");
    unsetenv("KOR_EXITFILE");
}

// Only an empty regular file of this user is written: the launcher made it for this answer.
void report_exit_code()
{
    if (exit_file.empty() || !program_ran)
        return;
    int fd = open(exit_file.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 && st.st_uid == geteuid()) {
        char text[16];
        int size = snprintf(text, sizeof text, "%d\n", last_program_code);
        if (write(fd, text, static_cast<size_t>(size)) != size)
            perror("COMMAND");
    }
    close(fd);
}

int finish(int status)
{
    report_exit_code();
    return status;
}

void interactive()
{
    if (isatty(0))
        outf("\r\n%s\r\n", version_text());
    std::string line;
    while (!exit_requested) {
        if (echo_on) {
            out("\r\n");
            show_prompt();
        }
        if (!read_line(&line)) {
            out("\r\n");
            break;
        }
        break_pressed = 0;
        execute_line(line.c_str());
    }
}

} // namespace

int main(int argc, char** argv)
{
    int error = dos_init(argv[0]);
    if (error != DOS_OK) {
        fprintf(stderr, "COMMAND: the DOS drives cannot be set up: %s\n", dos_error_text(error));
        return 1;
    }
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_break;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr); // no SA_RESTART: Ctrl-C ends a pending read
    take_exit_file();
    if (enter_nesting() != 0) {
        err_line("Command processors nested too deeply");
        return finish(1);
    }

    std::string line;
    int once = 0, stay = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if ((arg[0] == '/' || arg[0] == '-') &&
            (arg[1] == 'c' || arg[1] == 'C' || arg[1] == 'k' || arg[1] == 'K')) {
            once = arg[1] == 'c' || arg[1] == 'C';
            stay = !once;
            line = arg + 2;
            for (int j = i + 1; j < argc; ++j) {
                if (!line.empty())
                    line += ' ';
                line += argv[j];
            }
            break;
        }
        // Other switches (/P, /E:n) and a start directory mean nothing here.
    }
    if (once || stay) {
        // The launcher cuts a line at its carriage return; a line end is never part of a command.
        size_t cut = line.find_first_of("\r\n");
        if (cut != std::string::npos)
            line.resize(cut);
        execute_line(line.c_str());
        if (once)
            return finish(program_ran ? last_program_code : last_failed);
    }
    if (!exit_requested)
        interactive();
    return finish(program_ran ? last_program_code : 0);
}
