// Waiting for a child program: the signals this process holds meanwhile, the requests to end
// that it passes on, and the wait with its time-out and its stop. dos_exec and the command
// processor's DOSBox runs share it, so both treat Ctrl-C, Ctrl-Z and a request to end alike.
#include "dos/dos.h"

#include <cerrno>
#include <csignal>
#include <ctime>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const int STOP_SIGNALS[] = {SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU};
const int ENDING_SIGNALS[] = {SIGTERM, SIGHUP};
constexpr int STOPS = 4, ENDINGS = 2;

// The handlers from before the hold.
struct Held {
    int flags = 0;
    struct sigaction interrupt, stops[STOPS], endings[ENDINGS];
};
Held held;

volatile sig_atomic_t end_request = 0;
volatile pid_t signal_target = 0;

void pass_on(int sig)
{
    end_request = sig;
    pid_t target = signal_target;
    if (target != 0)
        kill(target, sig);
}

long now_ms()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Asks the child to end (through its stop target), then forces it after the grace.
void stop_child(const DosChildWait& w, int* status)
{
    kill(w.stop_target ? w.stop_target : w.pid, SIGTERM);
    for (long waited = 0; waited < w.grace_ms && waitpid(w.pid, status, WNOHANG) == 0; waited += 10)
        usleep(10000);
    if (waitpid(w.pid, status, WNOHANG) == 0) {
        kill(w.pid, SIGKILL);
        while (waitpid(w.pid, status, 0) < 0 && errno == EINTR) {
        }
    }
}

} // namespace

void dos_hold_signals(int flags)
{
    struct sigaction ignore = {}, forward = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    forward.sa_handler = pass_on;
    sigemptyset(&forward.sa_mask);
    held.flags = flags;
    if (flags & DOS_HOLD_BREAK)
        sigaction(SIGINT, &ignore, &held.interrupt);
    for (int i = 0; i < STOPS; i++)
        sigaction(STOP_SIGNALS[i], &ignore, &held.stops[i]);
    end_request = 0;
    signal_target = 0;
    for (int i = 0; i < ENDINGS; i++)
        sigaction(ENDING_SIGNALS[i], &forward, &held.endings[i]);
}

void dos_release_signals()
{
    signal_target = 0;
    if (held.flags & DOS_HOLD_BREAK)
        sigaction(SIGINT, &held.interrupt, nullptr);
    for (int i = 0; i < STOPS; i++)
        sigaction(STOP_SIGNALS[i], &held.stops[i], nullptr);
    for (int i = 0; i < ENDINGS; i++)
        sigaction(ENDING_SIGNALS[i], &held.endings[i], nullptr);
    held.flags = 0;
}

void dos_signal_child(pid_t target)
{
    signal_target = target;
    int sig = end_request;
    if (sig && target != 0)
        kill(target, sig);
}

int dos_end_requested() { return end_request; }

int dos_child_begin(pid_t parent, int death_signal)
{
    for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGTERM, SIGHUP, SIGPIPE})
        signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    prctl(PR_SET_PDEATHSIG, death_signal);
    // A parent that was gone before the request is seen in getppid.
    return getppid() != parent;
}

int dos_wait_child(const DosChildWait& w, int* status)
{
    // Without a step or a time-out there is nothing to do meanwhile: waitpid itself waits.
    const bool blocking = !w.step && w.timeout_ms <= 0;
    const int untraced = w.continue_stopped ? WUNTRACED : 0;
    int pidfd = blocking ? -1 : static_cast<int>(syscall(SYS_pidfd_open, w.pid, 0));
    const long start = now_ms();
    int result = DOS_CHILD_ENDED;
    for (;;) {
        pid_t got = waitpid(w.pid, status, untraced | (blocking ? 0 : WNOHANG));
        if (got < 0 && errno == EINTR)
            continue;
        if (got == w.pid && WIFSTOPPED(*status)) {
            // A child stopped by Ctrl-Z would leave this process waiting for ever.
            kill(w.stop_target ? w.stop_target : w.pid, SIGCONT);
            continue;
        }
        if (got != 0)
            break;
        long passed = now_ms() - start;
        if (w.timeout_ms > 0 && passed >= w.timeout_ms) {
            stop_child(w, status);
            result = DOS_CHILD_TIMED_OUT;
            break;
        }
        int wait_ms = w.timeout_ms > 0 ? static_cast<int>(w.timeout_ms - passed) : -1;
        // Without a descriptor for the child's end, and for a stop (which wakes no poll), the
        // child is looked at again before long.
        int cap = pidfd < 0 ? 20 : w.continue_stopped ? 100 : -1;
        if (cap >= 0 && (wait_ms < 0 || wait_ms > cap))
            wait_ms = cap;
        if (w.step) {
            if (w.step(w.data, pidfd, wait_ms) == DOS_STEP_STOP) {
                stop_child(w, status);
                result = DOS_CHILD_STOPPED;
                break;
            }
        } else if (pidfd >= 0) {
            struct pollfd p = {pidfd, POLLIN, 0};
            poll(&p, 1, wait_ms);
        } else {
            usleep(static_cast<useconds_t>(wait_ms) * 1000);
        }
    }
    if (pidfd >= 0)
        close(pidfd);
    return result;
}
