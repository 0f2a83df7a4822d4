// Console input and output of the command processor: standard output and error through the
// host descriptors (so that redirection with dup2 reaches internal commands and programs
// alike), single keys for PAUSE and the Y/N questions, and lines for the interactive shell
// (edited on a terminal by the line editor). What goes to a terminal is DOS console output,
// passed through the console filter; a file or a pipe gets the bytes as they are.
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <termios.h>
#include <unistd.h>

#include "command.h"
#include "command/console.h"
#include "dos/dos.h"

namespace {

void write_all(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// One filter for the terminal, which standard output and error share when both are on it.
ConsoleFilter console;

// own: the command processor's own text, which ends what a program's output left unfinished.
void write_console(int fd, const char* data, size_t size, int own)
{
    if (!isatty(fd)) {
        write_all(fd, data, size);
        return;
    }
    if (own)
        console_end(&console);
    std::string shown;
    console_filter(&console, data, size, &shown);
    write_all(fd, shown.data(), shown.size());
}

} // namespace

void out_bytes(const char* data, size_t size) { write_console(1, data, size, 0); }

void out_end() { console_end(&console); }

void out_terminal(const char* data, size_t size) { write_all(1, data, size); }

void out_at_line_start() { console.column = 0; }

void out(const char* text) { write_console(1, text, strlen(text), 1); }

void out_line(const char* text)
{
    // One write a line: a COPY of thousands of files names each.
    std::string line = text;
    line += "\r\n";
    out(line.c_str());
}

void outf(const char* fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    out(buf);
}

void err_line(const char* text)
{
    std::string line = std::string(text) + "\r\n";
    write_console(2, line.data(), line.size(), 1);
}

void drop_typed_keys()
{
    int tty = isatty(0) ? 0 : isatty(1) ? 1 : isatty(2) ? 2 : -1;
    if (tty < 0)
        return;
    // Allowed from a background group as well, as the terminal's modes are.
    struct sigaction ignore = {}, saved;
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGTTOU, &ignore, &saved);
    tcflush(tty, TCIFLUSH);
    sigaction(SIGTTOU, &saved, nullptr);
}

int read_key()
{
    return dos_read_key([] { return break_pressed ? 1 : 0; });
}

int ask_yes_no_key(const char* question)
{
    for (;;) {
        out(question);
        int key = read_key();
        if (key < 0 || break_pressed) {
            out("\r\n");
            return 0;
        }
        if (key == 'y' || key == 'Y' || key == 'n' || key == 'N') {
            char echo[4] = {static_cast<char>(key), '\r', '\n', 0};
            out(echo);
            return key == 'y' || key == 'Y';
        }
        out("\r\n");
    }
}

int read_line(std::string* line)
{
    line->clear();
    if (isatty(0) && isatty(1)) {
        int status = line_edit_read(line);
        if (status >= 0) {
            out_at_line_start();
            return status;
        }
    }
    for (;;) {
        char ch;
        ssize_t n = read(0, &ch, 1);
        if (n < 0 && errno == EINTR) {
            if (break_pressed) {
                // Ctrl-C at the prompt drops what was typed, as DOS does (the terminal has
                // echoed the ^C already).
                line->clear();
                out("\r\n");
                return 1;
            }
            continue;
        }
        if (n <= 0)
            return !line->empty();
        if (ch == '\n')
            return 1;
        if (ch != '\r')
            line->push_back(ch);
    }
}
