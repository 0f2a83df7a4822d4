// Waiting for a child: how it ends (by itself, by the time-out, asked by the step), where a stop
// goes, and the signals held meanwhile.
#include <gtest/gtest.h>

#include <csignal>
#include <ctime>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dos/dos.h"

namespace {

long now_ms()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// The children of the table. Each waits at most 10 s, so a wait that goes wrong ends anyway.
enum Kind {
    EXITS_3,      // exits with 3 at once
    SLEEPS,       // sleeps until a signal ends it
    DEAF,         // ignores SIGTERM
    STOPS_ITSELF, // stops itself (as Ctrl-Z would), then exits with 5 when continued
    WRAPPER,      // ignores SIGTERM and runs a sleeping child of its own, exiting with 7 after it
                  // (as bwrap runs DOSBox)
};

void sleep_for_a_while()
{
    for (int i = 0; i < 1000; i++)
        usleep(10000);
}

// Starts the child; *inner is the wrapper's own child.
pid_t start(Kind kind, pid_t* inner)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        pid_t own = 0;
        if (kind == DEAF || kind == WRAPPER)
            signal(SIGTERM, SIG_IGN);
        if (kind == WRAPPER && (own = fork()) == 0) {
            signal(SIGTERM, SIG_DFL);
            sleep_for_a_while();
            _exit(0);
        }
        ssize_t n = write(fds[1], &own, sizeof own);
        (void)n;
        close(fds[1]);
        switch (kind) {
        case EXITS_3: _exit(3);
        case STOPS_ITSELF: raise(SIGSTOP); _exit(5);
        case WRAPPER: waitpid(own, nullptr, 0); _exit(7);
        default: sleep_for_a_while(); _exit(0);
        }
    }
    close(fds[1]);
    *inner = 0;
    ssize_t n = read(fds[0], inner, sizeof *inner);
    (void)n;
    close(fds[0]);
    return pid;
}

TEST(DosWaitChild, HowTheChildEndsTable)
{
    struct Case {
        const char* what;
        Kind kind;
        long timeout_ms, grace_ms;
        int continue_stopped, stop_inner;
        int result;
        int exit_code; // -1: ended by the signal below
        int signal;
        long at_most_ms;
    };
    const Case cases[] = {
        {"ends by itself", EXITS_3, 0, 2000, 0, 0, DOS_CHILD_ENDED, 3, 0, 1000},
        {"ends by itself before the time-out", EXITS_3, 5000, 2000, 0, 0, DOS_CHILD_ENDED, 3, 0,
         1000},
        {"asked to end at the time-out", SLEEPS, 200, 2000, 0, 0, DOS_CHILD_TIMED_OUT, -1, SIGTERM,
         1500},
        {"forced after the grace", DEAF, 200, 300, 0, 0, DOS_CHILD_TIMED_OUT, -1, SIGKILL, 1500},
        // The stop reaches the process inside the wrapper, which then ends by itself; sent to
        // the wrapper, it would be ignored until SIGKILL.
        {"stop goes to the inner process", WRAPPER, 200, 3000, 0, 1, DOS_CHILD_TIMED_OUT, 7, 0,
         1500},
        {"stopped child is continued", STOPS_ITSELF, 3000, 2000, 1, 0, DOS_CHILD_ENDED, 5, 0, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pid_t inner = 0;
        pid_t pid = start(c.kind, &inner);
        ASSERT_GT(pid, 0);
        DosChildWait w;
        w.pid = pid;
        w.stop_target = c.stop_inner ? inner : 0;
        w.timeout_ms = c.timeout_ms;
        w.grace_ms = c.grace_ms;
        w.continue_stopped = c.continue_stopped;
        int status = 0;
        long begun = now_ms();
        EXPECT_EQ(dos_wait_child(w, &status), c.result);
        EXPECT_LE(now_ms() - begun, c.at_most_ms);
        if (c.exit_code >= 0) {
            EXPECT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), c.exit_code);
        } else {
            EXPECT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), c.signal);
        }
        if (inner > 0)
            kill(inner, SIGKILL);
    }
}

struct StepLog {
    int calls = 0;
    int stop_at = 0; // the call that asks for a stop, 0: none
    int saw_child_fd = 0;
    int widest_wait = 0;
};

int logged_step(void* data, int child_fd, int wait_ms)
{
    StepLog* log = static_cast<StepLog*>(data);
    ++log->calls;
    log->saw_child_fd |= child_fd >= 0;
    if (wait_ms < 0 || wait_ms > log->widest_wait)
        log->widest_wait = wait_ms < 0 ? 1 << 30 : wait_ms;
    if (log->calls == log->stop_at)
        return DOS_STEP_STOP;
    // Waits on the child's end as a step that has its own descriptors does: 5 s at most, so that
    // a descriptor that never wakes shows as a slow wait rather than a hang; a step that will
    // ask for a stop wakes often, as one reading keys does.
    int cap = log->stop_at ? 50 : 5000;
    struct pollfd p = {child_fd, POLLIN, 0};
    poll(&p, child_fd >= 0 ? 1 : 0, wait_ms >= 0 && wait_ms < cap ? wait_ms : cap);
    return DOS_STEP_GOING;
}

TEST(DosWaitChild, StepWaitsOnTheChildAndCanStopIt)
{
    // The child's end wakes a step that waits on child_fd: the wait ends at once.
    pid_t inner = 0;
    pid_t pid = fork();
    if (pid == 0) {
        usleep(100000);
        _exit(4);
    }
    StepLog log;
    DosChildWait w;
    w.pid = pid;
    w.step = logged_step;
    w.data = &log;
    int status = 0;
    long begun = now_ms();
    EXPECT_EQ(dos_wait_child(w, &status), DOS_CHILD_ENDED);
    EXPECT_LT(now_ms() - begun, 1000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4);
    EXPECT_TRUE(log.saw_child_fd);

    // A time-out bounds each step's wait; the step's stop request ends the child.
    pid = start(SLEEPS, &inner);
    log = StepLog();
    log.stop_at = 3;
    w.pid = pid;
    w.timeout_ms = 10000;
    begun = now_ms();
    EXPECT_EQ(dos_wait_child(w, &status), DOS_CHILD_STOPPED);
    EXPECT_LT(now_ms() - begun, 1000);
    EXPECT_EQ(log.calls, 3);
    EXPECT_LE(log.widest_wait, 10000);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

volatile sig_atomic_t own_handler_ran = 0;
void own_handler(int) { own_handler_ran = 1; }

sighandler_t disposition(int sig)
{
    struct sigaction now;
    sigaction(sig, nullptr, &now);
    return now.sa_handler;
}

TEST(DosHoldSignals, HeldWhileTheChildRunsAndPassedOn)
{
    signal(SIGINT, own_handler);
    signal(SIGTERM, own_handler);
    for (int flags : {0, int(DOS_HOLD_BREAK)}) {
        SCOPED_TRACE(flags);
        dos_hold_signals(flags);
        EXPECT_EQ(disposition(SIGTSTP), SIG_IGN);
        EXPECT_EQ(disposition(SIGQUIT), SIG_IGN);
        EXPECT_EQ(disposition(SIGINT), flags ? SIG_IGN : own_handler);
        // A request to end before the child is known is kept, then sent to it at once.
        own_handler_ran = 0;
        raise(SIGTERM);
        EXPECT_EQ(dos_end_requested(), SIGTERM);
        EXPECT_FALSE(own_handler_ran);
        int pipe_fds[2];
        ASSERT_EQ(pipe(pipe_fds), 0);
        pid_t parent = getpid();
        pid_t pid = fork();
        if (pid == 0) {
            // What the hold ignores is inherited across fork, and undone before exec.
            int inherited = disposition(SIGTSTP) == SIG_IGN;
            if (dos_child_begin(parent, SIGKILL))
                _exit(1);
            int undone = disposition(SIGTSTP) == SIG_DFL && disposition(SIGTERM) == SIG_DFL;
            char ready = inherited && undone ? 'r' : 'x';
            ssize_t n = write(pipe_fds[1], &ready, 1);
            (void)n;
            sleep_for_a_while();
            _exit(0);
        }
        char ready = 0;
        ASSERT_EQ(read(pipe_fds[0], &ready, 1), 1);
        EXPECT_EQ(ready, 'r');
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        dos_signal_child(pid);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
        dos_release_signals();
        EXPECT_EQ(disposition(SIGINT), own_handler);
        EXPECT_EQ(disposition(SIGTERM), own_handler);
        EXPECT_EQ(disposition(SIGTSTP), SIG_DFL);
        EXPECT_EQ(dos_end_requested(), SIGTERM); // readable after the release
    }
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    dos_hold_signals(0);
    EXPECT_EQ(dos_end_requested(), 0); // a new hold starts without one
    dos_release_signals();
}

} // namespace
