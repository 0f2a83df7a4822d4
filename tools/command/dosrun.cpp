// One DOSBox run with the hook: its frames read back into DosFrames (drawn on the terminal when
// the run has one, else only the last kept for its text), and the terminal's keys sent in.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "command/dosrun.h"
#include "dos/dos.h"
#include "dosboxhook/wire.h"

namespace {

constexpr int IDLE_MS = 100;  // the terminal side wants a call this often
constexpr int ESCAPE_MS = 50; // a lone Esc with nothing after it for this long is the Esc key
constexpr size_t READ_CAP = 8u << 20; // frames read at once before one is drawn

long now_ms()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// DOSBox's first frames, before its BIOS sets up the display (its second video mode), are no
// screen of DOS, and its BIOS forgets keys that come before then: until then, or for a while
// at most, frames are not shown and keys wait here.
constexpr int START_MS = 1500;

int dos_ready(const DosRun* run)
{
    return run->surface.modes >= 2 || now_ms() - run->started_ms >= START_MS;
}

void send_keys(DosRun* run, const std::vector<DosKeyEvent>& events)
{
    run->held.insert(run->held.end(), events.begin(), events.end());
    if (!dos_ready(run))
        return;
    std::vector<DosKeyEvent> ready;
    ready.swap(run->held);
    for (const DosKeyEvent& e : ready) {
        HookKey key;
        key.scancode = e.scancode;
        key.extended = e.extended;
        key.pressed = e.pressed;
        // DOSBox takes the keys once a millisecond; the socket's buffer holds thousands.
        if (send(run->fd, &key, sizeof key, MSG_NOSIGNAL | MSG_DONTWAIT) != sizeof key)
            break;
    }
}

// Reads what the hook sent; 0 at its end (DOSBox closed its side).
int read_frames(DosRun* run)
{
    size_t got = 0;
    int open = 1;
    char chunk[1 << 16];
    while (got < READ_CAP) {
        ssize_t n = recv(run->fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            open = 0;
        if (n <= 0)
            break;
        run->buffer.append(chunk, size_t(n));
        got += size_t(n);
    }
    int frames = bridge_feed(&run->surface, &run->buffer);
    if (frames < 0) {
        // A broken stream cannot be put back in step: no more frames.
        run->buffer.clear();
        return 0;
    }
    if (frames > 0 && dos_ready(run)) {
        cells_from_surface(run->surface, run->font, &run->cell_height, &run->last);
        cells_track_cursor(&run->cursor, &run->last, now_ms());
        run->have_frame = 1;
        if (run->show)
            dosscreen_draw(run->last);
    }
    return open;
}

} // namespace

std::string dosrun_config()
{
    // Frames as DOSBox draws them, without scaling, each one.
    return "[sdl]\noutput=surface\nusescancodes=false\n[render]\nscaler=none\nframeskip=0\n";
}

std::string dosrun_frame_program()
{
    //   mov ah,3 / xor bh,bh / int 10h / mov [pos],dx / mov [pos+2],cx    the cursor
    //   mov si,81h / skip: lodsb / cmp al,' ' / je skip / dec si / mov dx,si
    //   find: lodsb / cmp al,13 / jne find / mov byte [si-1],0          the file named
    //   mov ah,3Ch / xor cx,cx / int 21h / jc frames / mov bx,ax
    //   mov ah,40h / mov cx,4 / mov dx,pos / int 21h / mov ah,3Eh / int 21h
    //   frames: mov dx,3DAh / mov cx,2                                 two vertical retraces
    //   a: in al,dx / test al,8 / jnz a / b: in al,dx / test al,8 / jz b / loop a
    //   int 20h / pos: dw 0,0
    static const unsigned char code[] = {
        0xb4, 0x03, 0x30, 0xff, 0xcd, 0x10, 0x89, 0x16, 0x4e, 0x01, 0x89, 0x0e, 0x50, 0x01,
        0xbe, 0x81, 0x00, 0xac, 0x3c, 0x20, 0x74, 0xfb, 0x4e, 0x89, 0xf2, 0xac, 0x3c, 0x0d,
        0x75, 0xfb, 0xc6, 0x44, 0xff, 0x00, 0xb4, 0x3c, 0x31, 0xc9, 0xcd, 0x21, 0x72, 0x10,
        0x89, 0xc3, 0xb4, 0x40, 0xb9, 0x04, 0x00, 0xba, 0x4e, 0x01, 0xcd, 0x21, 0xb4, 0x3e,
        0xcd, 0x21, 0xba, 0xda, 0x03, 0xb9, 0x02, 0x00, 0xec, 0xa8, 0x08, 0x75, 0xfb, 0xec,
        0xa8, 0x08, 0x74, 0xfb, 0xe2, 0xf4, 0xcd, 0x20, 0x00, 0x00, 0x00, 0x00};
    return std::string(reinterpret_cast<const char*>(code), sizeof code);
}

void dosrun_take_cursor(DosRun* run, const std::string& file)
{
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    unsigned char pos[4];
    ssize_t n = read(fd, pos, sizeof pos);
    close(fd);
    DosFrame& f = run->last;
    if (n != 4 || !run->have_frame || f.graphics)
        return;
    // DL column, DH row, then the cursor's shape: CH bit 5 hides it.
    f.cursor_col = pos[0];
    f.cursor_row = pos[1];
    f.cursor_visible = !(pos[3] & 0x20) && pos[0] < f.cols && pos[1] < f.rows;
    if (run->show)
        dosscreen_draw(f);
}

std::string dosrun_mapper_text()
{
    // DOSBox's key events bound to their SDL keys (usescancodes off), and nothing else: no
    // hot key of DOSBox's own (Ctrl-F9 quits it, Ctrl-F1 opens its key mapper, Alt-Enter ...)
    // can take a key meant for the program.
    struct Bind {
        const char* name;
        int key;
    };
    static const Bind binds[] = {
        {"esc", 27},          {"grave", 96},       {"minus", 45},      {"equals", 61},
        {"bspace", 8},        {"tab", 9},          {"lbracket", 91},   {"rbracket", 93},
        {"enter", 13},        {"capslock", 301},   {"semicolon", 59},  {"quote", 39},
        {"backslash", 92},    {"lshift", 304},     {"lessthan", 60},   {"comma", 44},
        {"period", 46},       {"slash", 47},       {"rshift", 303},    {"lctrl", 306},
        {"lalt", 308},        {"space", 32},       {"ralt", 307},      {"rctrl", 305},
        {"printscreen", 316}, {"scrolllock", 302}, {"pause", 19},      {"insert", 277},
        {"home", 278},        {"pageup", 280},     {"delete", 127},    {"end", 279},
        {"pagedown", 281},    {"left", 276},       {"up", 273},        {"down", 274},
        {"right", 275},       {"numlock", 300},    {"kp_divide", 267}, {"kp_multiply", 268},
        {"kp_minus", 269},    {"kp_plus", 270},    {"kp_enter", 271},  {"kp_period", 266},
    };
    std::string text;
    for (const Bind& b : binds)
        text += "key_" + std::string(b.name) + " \"key " + std::to_string(b.key) + "\"\n";
    for (int i = 1; i <= 12; ++i)
        text += "key_f" + std::to_string(i) + " \"key " + std::to_string(281 + i) + "\"\n";
    for (char c = '0'; c <= '9'; ++c) {
        text += "key_" + std::string(1, c) + " \"key " + std::to_string(int(c)) + "\"\n";
        text += "key_kp_" + std::string(1, c) + " \"key " + std::to_string(256 + c - '0') + "\"\n";
    }
    for (char c = 'a'; c <= 'z'; ++c)
        text += "key_" + std::string(1, c) + " \"key " + std::to_string(int(c)) + "\"\n";
    return text;
}

int dosrun_prepare(DosRun* run, const std::string& hook, const std::string& font_file)
{
    if (access(hook.c_str(), R_OK) != 0 || font_load(font_file, &run->font) != 0)
        return 1;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 1;
    // Frames of a whole screen at once keep DOSBox from waiting on the socket.
    int size = 1 << 20;
    setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    run->fd = fds[0];
    run->child_fd = fds[1];
    run->env = {"LD_PRELOAD=" + hook,
                std::string(DOSBOX_HOOK_FD_ENV) + "=" + std::to_string(fds[1])};
    return 0;
}

void dosrun_child(DosRun* run)
{
    // DOSBox keeps its end of the socket across exec; the other end is not its business.
    if (run->child_fd >= 0)
        fcntl(run->child_fd, F_SETFD, 0);
    if (run->fd >= 0)
        close(run->fd);
}

void dosrun_started(DosRun* run)
{
    if (run->child_fd >= 0)
        close(run->child_fd);
    run->child_fd = -1;
}

void dosrun_close(DosRun* run)
{
    if (run->fd >= 0)
        close(run->fd);
    if (run->child_fd >= 0)
        close(run->child_fd);
    run->fd = run->child_fd = -1;
}

namespace {

// What the wait for DOSBox keeps between its steps.
struct RunWait {
    DosRun* run;
    int hook_open;
    long last_key, last_idle;
};

// One step of the wait: the hook's frames drawn, the terminal's keys sent, the idle work of
// the terminal side done. DOS_STEP_STOP when the user ended the run with KOR's own key.
int run_step(void* data, int child_fd, int wait_ms)
{
    RunWait* w = static_cast<RunWait*>(data);
    DosRun* run = w->run;
    struct pollfd p[3];
    nfds_t count = 0;
    int at_hook = -1, at_keys = -1;
    if (child_fd >= 0)
        p[count++] = {child_fd, POLLIN, 0};
    if (w->hook_open) {
        at_hook = int(count);
        p[count++] = {run->fd, POLLIN, 0};
    }
    if (run->keys) {
        at_keys = int(count);
        p[count++] = {0, POLLIN, 0};
    }
    int wait = wait_ms >= 0 && wait_ms < IDLE_MS ? wait_ms : IDLE_MS;
    int ready = poll(p, count, wait);
    long now = now_ms();
    if (ready > 0 && at_hook >= 0 && (p[at_hook].revents & (POLLIN | POLLHUP | POLLERR)))
        w->hook_open = read_frames(run);
    if (ready > 0 && at_keys >= 0 && (p[at_keys].revents & (POLLIN | POLLHUP | POLLERR))) {
        char bytes[256];
        ssize_t n = read(0, bytes, sizeof bytes);
        if (n > 0) {
            std::vector<DosKeyEvent> events;
            int end = dosscreen_keys(bytes, size_t(n), &events);
            send_keys(run, events);
            w->last_key = now;
            if (end == DOSKEYS_END) {
                run->ended_by_key = 1;
                return DOS_STEP_STOP;
            }
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            run->keys = 0; // the terminal went away
        }
    }
    if (run->keys && now - w->last_key >= ESCAPE_MS) {
        std::vector<DosKeyEvent> events;
        dosscreen_keys_idle(&events);
        send_keys(run, events);
        w->last_key = now;
    } else if (!run->held.empty()) {
        send_keys(run, {});
    }
    if (run->show && now - w->last_idle >= IDLE_MS / 2) {
        dosscreen_idle();
        w->last_idle = now;
    }
    return DOS_STEP_GOING;
}

} // namespace

int dosrun_wait(DosRun* run, pid_t pid, long timeout_ms, int* status)
{
    long start = now_ms();
    run->started_ms = start;
    RunWait w = {run, run->fd >= 0, start, start};
    // A stop asks DOSBox itself to end (it then leaves cleanly, its files written); the
    // sandbox around it ends with it.
    DosChildWait wait;
    wait.pid = pid;
    wait.stop_target = run->inner > 0 ? run->inner : 0;
    wait.timeout_ms = timeout_ms;
    wait.grace_ms = 1000;
    wait.step = run_step;
    wait.data = &w;
    int timed_out = dos_wait_child(wait, status) == DOS_CHILD_TIMED_OUT;
    // What DOSBox drew before it ended is still in the socket.
    while (w.hook_open && !run->ended_by_key) {
        struct pollfd p = {run->fd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            break;
        w.hook_open = read_frames(run);
    }
    return timed_out;
}
