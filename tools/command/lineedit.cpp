// The interactive shell's line editor on the terminal: raw mode while a line is typed (signals
// stay on, so Ctrl-C still raises SIGINT), the echo and redraw of the line after the prompt, and
// the terminal mode put back before the command runs and on the signals that stop or end us.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "command.h"
#include "lineedit.h"

namespace {

const int ESCAPE_WAIT_MS = 50;    // a lone Esc: no more bytes within this time
const int POSITION_WAIT_MS = 300; // the terminal's answer to the cursor position request

EditHistory history;
std::string leftover;      // bytes read past an Enter while waiting for the position answer
int position_answered = 1; // cleared when a terminal does not answer the request

struct termios saved_mode;
struct termios raw_mode;
volatile sig_atomic_t raw_active = 0;
volatile sig_atomic_t resumed = 0;

const int ENDING_SIGNALS[] = {SIGTERM, SIGHUP, SIGQUIT};
struct sigaction old_ending[3];
int ending_installed[3];
struct sigaction old_stop;
int stop_installed = 0;

void on_ending(int sig)
{
    if (raw_active)
        tcsetattr(0, TCSANOW, &saved_mode);
    for (int i = 0; i < 3; ++i)
        if (ENDING_SIGNALS[i] == sig)
            sigaction(sig, &old_ending[i], nullptr);
    raise(sig); // delivered with the old action once this handler returns
}

void install_stop_handler();

// Ctrl-Z: the terminal goes back to its mode while we are stopped, and raw again after.
void on_stop(int)
{
    int saved_errno = errno;
    if (raw_active)
        tcsetattr(0, TCSANOW, &saved_mode);
    signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(SIGTSTP);
    // Continued.
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    install_stop_handler();
    if (raw_active) {
        tcsetattr(0, TCSANOW, &raw_mode);
        resumed = 1;
    }
    errno = saved_errno;
}

void install_stop_handler()
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTSTP, &action, nullptr);
}

void install_handlers()
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_ending;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i) {
        sigaction(ENDING_SIGNALS[i], nullptr, &old_ending[i]);
        ending_installed[i] = old_ending[i].sa_handler != SIG_IGN; // an ignored signal stays so
        if (ending_installed[i])
            sigaction(ENDING_SIGNALS[i], &action, nullptr);
    }
    sigaction(SIGTSTP, nullptr, &old_stop);
    stop_installed = old_stop.sa_handler != SIG_IGN;
    if (stop_installed)
        install_stop_handler();
}

void remove_handlers()
{
    for (int i = 0; i < 3; ++i)
        if (ending_installed[i])
            sigaction(ENDING_SIGNALS[i], &old_ending[i], nullptr);
    if (stop_installed)
        sigaction(SIGTSTP, &old_stop, nullptr);
}

int terminal_width()
{
    struct winsize size;
    if (ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

long now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

enum { FILL_GOT = 1, FILL_TIMEOUT = 0, FILL_SIGNAL = -1, FILL_END = -2 };

// Reads one byte (so that keys typed after the Enter stay for whoever reads next), waiting at
// most timeout_ms (-1: no limit). Signals are blocked but for the wait itself.
int fill(std::string* pending, int timeout_ms, const sigset_t* wait_mask)
{
    struct pollfd fd = {0, POLLIN, 0};
    struct timespec limit = {timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    int ready = ppoll(&fd, 1, timeout_ms < 0 ? nullptr : &limit, wait_mask);
    if (ready < 0)
        return errno == EINTR ? FILL_SIGNAL : FILL_END;
    if (ready == 0)
        return FILL_TIMEOUT;
    char ch;
    ssize_t n = read(0, &ch, 1);
    if (n == 1) {
        pending->push_back(ch);
        return FILL_GOT;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return FILL_SIGNAL;
    return FILL_END;
}

// The 0-based column where the line starts: asked of the terminal, else the prompt's width.
int start_column(std::string* pending, const sigset_t* wait_mask)
{
    int fallback = echo_on ? prompt_end_column % terminal_width() : 0;
    if (!position_answered)
        return fallback;
    out_terminal("\x1b[6n", 4);
    long deadline = now_ms() + POSITION_WAIT_MS;
    for (;;) {
        int column;
        if (edit_take_position_report(pending, &column))
            return column < 1 ? 0 : std::min(column, terminal_width()) - 1;
        long left = deadline - now_ms();
        if (left <= 0) {
            position_answered = 0;
            return fallback;
        }
        if (fill(pending, static_cast<int>(left), wait_mask) == FILL_END)
            return fallback;
    }
}

// What the terminal shows of the line: it starts at start_col of the first row and wraps at
// the terminal's width; row is where the terminal's cursor stands, counted from that first row.
struct Display {
    int start_col = 0;
    int row = 0;
};

void append_move(std::string* seq, int count, char direction)
{
    if (count > 0) {
        char buf[16];
        snprintf(buf, sizeof buf, "\x1b[%d%c", count, direction);
        *seq += buf;
    }
}

// Moves the terminal cursor from row from_row to cell at, both counted from the start of the
// line's first row.
void append_goto(std::string* seq, int from_row, int at, int cols)
{
    append_move(seq, at / cols - from_row, 'B');
    append_move(seq, from_row - at / cols, 'A');
    *seq += '\r';
    append_move(seq, at % cols, 'C');
}

void redraw(Display* display, const EditLine& line)
{
    int cols = terminal_width();
    std::string seq;
    append_goto(&seq, display->row, display->start_col, cols);
    seq += edit_display_text(line.text);
    int end = display->start_col + static_cast<int>(line.text.size());
    // A line that ends at the right margin leaves the cursor there with its wrap still to come;
    // moving to the next row makes the position definite.
    if (!line.text.empty() && end % cols == 0)
        seq += "\r\n";
    seq += "\x1b[J";
    int at = display->start_col + static_cast<int>(line.cursor);
    append_goto(&seq, end / cols, at, cols);
    display->row = at / cols;
    out_terminal(seq.data(), seq.size());
}

// The text as shown: only the cursor moves.
void move_cursor(Display* display, const EditLine& line)
{
    int cols = terminal_width();
    int at = display->start_col + static_cast<int>(line.cursor);
    std::string seq;
    append_goto(&seq, display->row, at, cols);
    display->row = at / cols;
    out_terminal(seq.data(), seq.size());
}

// Typing at the end of the line needs only the new character.
void echo_appended(Display* display, const EditLine& line)
{
    int cols = terminal_width();
    std::string seq = edit_display_text(line.text.substr(line.text.size() - 1));
    int end = display->start_col + static_cast<int>(line.text.size());
    if (end % cols == 0)
        seq += "\r\n";
    display->row = end / cols;
    out_terminal(seq.data(), seq.size());
}

// Leaves the cursor after the end of the line, at the start of the next row.
void finish_display(Display* display, const EditLine& line, const char* mark)
{
    int cols = terminal_width();
    int end = display->start_col + static_cast<int>(line.text.size());
    std::string seq;
    if (line.cursor < line.text.size())
        append_goto(&seq, display->row, end, cols);
    seq += mark;
    // A line that filled its last row has put the cursor on a fresh row already.
    if (*mark || line.text.empty() || end % cols != 0)
        seq += "\r\n";
    display->row = 0;
    out_terminal(seq.data(), seq.size());
}

// Puts the terminal in raw mode with SIGINT and SIGTSTP held back except while waiting for
// input (wait_mask). False when the terminal refuses, with everything put back.
bool enter_raw_mode(sigset_t* old_mask, sigset_t* wait_mask)
{
    if (tcgetattr(0, &saved_mode) != 0)
        return false;
    raw_mode = saved_mode;
    raw_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw_mode.c_cc[VMIN] = 1;
    raw_mode.c_cc[VTIME] = 0;

    // SIGINT and SIGTSTP come only while waiting for a key, so none slips in between the
    // check of break_pressed and the wait.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTSTP);
    sigprocmask(SIG_BLOCK, &blocked, old_mask);
    *wait_mask = *old_mask;
    sigdelset(wait_mask, SIGINT);
    sigdelset(wait_mask, SIGTSTP);
    install_handlers();
    // TCSANOW keeps what was typed ahead.
    if (tcsetattr(0, TCSANOW, &raw_mode) != 0) {
        remove_handlers();
        sigprocmask(SIG_SETMASK, old_mask, nullptr);
        return false;
    }
    raw_active = 1;
    break_pressed = 0;
    return true;
}

void leave_raw_mode(const sigset_t* old_mask)
{
    raw_active = 0;
    tcsetattr(0, TCSANOW, &saved_mode);
    remove_handlers();
    sigprocmask(SIG_SETMASK, old_mask, nullptr);
}

// Shows what a key changed: the cursor's move alone, the one character typed at the end, or
// the whole line again.
void show_change(Display* display, const EditLine& line, const std::string& before,
                 size_t before_cursor)
{
    if (line.text == before && line.cursor == before_cursor)
        return;
    if (line.text == before)
        move_cursor(display, line);
    else if (before_cursor == before.size() && line.cursor == line.text.size() &&
             line.text.size() == before.size() + 1 &&
             line.text.compare(0, before.size(), before) == 0)
        echo_appended(display, line);
    else
        redraw(display, line);
}

// Applies the whole keys of the pending bytes to the line; returns the edit's status.
// at_end: the bytes have stopped coming, so a lone ESC is the Esc key.
int apply_pending(std::string* pending, int* at_end, EditLine* line, Display* display)
{
    while (!pending->empty()) {
        EditKey key;
        size_t used = edit_decode_key(pending->data(), pending->size(), *at_end, &key);
        if (used == 0)
            break;
        pending->erase(0, used);
        *at_end = 0;
        std::string before = line->text;
        size_t before_cursor = line->cursor;
        int result = edit_apply(line, key);
        if (result == EDIT_FULL) {
            out("\a");
            continue;
        }
        if (result != EDIT_GOING)
            return result;
        show_change(display, *line, before, before_cursor);
    }
    return EDIT_GOING;
}

// After a suspension the prompt and the line are shown again on a fresh row.
void show_again(std::string* pending, sigset_t* wait_mask, Display* display, const EditLine& line)
{
    out("\r\n");
    if (echo_on)
        show_prompt();
    display->row = 0;
    display->start_col = start_column(pending, wait_mask);
    redraw(display, line);
}

// Ends the display as the status says and gives the text; returns 1 when a line was entered.
int finish_line(int status, Display* display, const EditLine& line, std::string* result)
{
    if (status == EDIT_DONE) {
        finish_display(display, line, "");
        *result = line.text;
        edit_remember(&history, line.text);
        return 1;
    }
    if (status == EDIT_ABANDON) {
        // Ctrl-C drops what was typed, as DOS does.
        finish_display(display, line, "^C");
        result->clear();
        return 1;
    }
    // The end of the input (Ctrl-D on an empty line, or the terminal gone).
    *result = line.text;
    return !line.text.empty();
}

} // namespace

int line_edit_read(std::string* result)
{
    sigset_t old_mask, wait_mask;
    if (!enter_raw_mode(&old_mask, &wait_mask))
        return -1;

    EditLine line;
    edit_begin(&line, &history);
    std::string pending;
    pending.swap(leftover);
    Display display;
    display.start_col = start_column(&pending, &wait_mask);

    int status = EDIT_GOING;
    int at_end = 0;
    while (status == EDIT_GOING) {
        if (break_pressed) {
            status = EDIT_ABANDON;
            break;
        }
        if (resumed) {
            resumed = 0;
            show_again(&pending, &wait_mask, &display, line);
        }
        status = apply_pending(&pending, &at_end, &line, &display);
        if (status != EDIT_GOING)
            break;
        int got = fill(&pending, pending.empty() ? -1 : ESCAPE_WAIT_MS, &wait_mask);
        if (got == FILL_TIMEOUT)
            at_end = 1;
        else if (got == FILL_END)
            status = EDIT_END_OF_INPUT;
    }
    leftover = pending;

    int entered = finish_line(status, &display, line, result);
    leave_raw_mode(&old_mask);
    return entered;
}
