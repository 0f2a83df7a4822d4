// Running host programs in place of DOS EXEC. The child is started directly (never through a
// host shell) and inherits what a DOS layer in it needs to go on where this one stands.
#include "dos/dos.h"
#include "dos/dos_internal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

using namespace dos_detail;

namespace {

bool starts_with_name(const char* entry, const char* name)
{
    size_t n = std::strlen(name);
    return std::strncmp(entry, name, n) == 0 && entry[n] == '=';
}

// The child's host environment: the host's own, with PATH back to the host PATH and the
// KOR_* variables that carry the DOS layer's state; `progress` is the child's own progress
// channel entry, or empty to pass on an inherited one.
std::vector<std::string> child_environment(const std::vector<std::string>& dos_env,
                                           const std::string& progress)
{
    static const char* const replaced[] = {"PATH",       "KOR",         "KOR_DRIVES",
                                           "KOR_ZDRIVE", "KOR_DOSDIRS", "KOR_DOSENV"};
    std::vector<std::string> env;
    for (char** e = environ; e && *e; e++) {
        bool skip = !progress.empty() && starts_with_name(*e, "KOR_PROGRESS");
        for (const char* r : replaced)
            if (starts_with_name(*e, r))
                skip = true;
        if (!skip)
            env.push_back(*e);
    }
    if (!progress.empty())
        env.push_back(progress);
    if (const std::string* hp = host_path_kept())
        env.push_back("PATH=" + *hp);
    std::string dos_list;
    for (const std::string& d : dos_env) {
        if (d.compare(0, 4, "KOR=") == 0)
            env.push_back(d);
        if (!dos_list.empty())
            dos_list += '\n';
        dos_list += d;
    }
    std::string drives_list, dirs_list;
    for (int d = 0; d < 26; d++) {
        if (drive_root(d).empty() || d == ZDRIVE)
            continue;
        if (!drives_list.empty())
            drives_list += ';';
        drives_list += std::string(1, char('A' + d)) + "=" + drive_root(d);
    }
    env.push_back("KOR_DRIVES=" + drives_list);
    if (!drive_root(ZDRIVE).empty())
        env.push_back("KOR_ZDRIVE=" + drive_root(ZDRIVE));
    int cur = current_drive();
    dirs_list = std::string(1, char('A' + cur)) + ":" + dir_text(drive_cwd(cur));
    for (int d = 0; d < 26; d++) {
        if (drive_root(d).empty() || d == cur)
            continue;
        dirs_list += ";" + std::string(1, char('A' + d)) + ":" + dir_text(drive_cwd(d));
    }
    env.push_back("KOR_DOSDIRS=" + dirs_list);
    env.push_back("KOR_DOSENV=" + dos_list);
    return env;
}

int program_host_path(const char* program, std::string* out)
{
    if (!program || !*program)
        return DOSERR_FILE_NOT_FOUND;
    if (program[0] == '/') {
        struct stat st;
        if (stat(program, &st) != 0 || !S_ISREG(st.st_mode))
            return DOSERR_FILE_NOT_FOUND;
        *out = program;
        return DOS_OK;
    }
    int attrib;
    int rc = dos_get_attributes(program, &attrib);
    if (rc != DOS_OK)
        return rc;
    if (attrib & DOS_ATTR_DIRECTORY)
        return DOSERR_FILE_NOT_FOUND;
    return dos_host_path(program, out);
}

} // namespace

namespace {

DosProgressReceiver progress_receiver = nullptr;

// Hands the complete "DONE TOTAL" lines in text to the receiver and keeps an unfinished rest.
void pass_records(std::string* text)
{
    size_t start = 0;
    for (size_t end; (end = text->find('\n', start)) != std::string::npos; start = end + 1) {
        unsigned long long done = 0, total = 0;
        char extra = 0;
        std::string line = text->substr(start, end - start);
        int fields = std::sscanf(line.c_str(), "%llu %llu %c", &done, &total, &extra);
        if (fields == 2 && progress_receiver)
            progress_receiver(done, total);
    }
    text->erase(0, start);
    // A writer that never ends its line cannot make this grow without bound.
    if (text->size() > 256)
        text->clear();
}

// The progress channel while the child runs, its records passed on. It reaches its end when
// the child and everything it started have closed it; from then on only the child is waited for.
struct ProgressWait {
    int channel;
    std::string pending;
};

int read_progress(void* data, int child_fd, int wait_ms)
{
    ProgressWait* w = static_cast<ProgressWait*>(data);
    struct pollfd p[2];
    nfds_t count = 0;
    if (w->channel >= 0)
        p[count++] = {w->channel, POLLIN, 0};
    if (child_fd >= 0)
        p[count++] = {child_fd, POLLIN, 0};
    int ready = poll(p, count, wait_ms);
    if (ready > 0 && w->channel >= 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        char buf[512];
        ssize_t n = read(w->channel, buf, sizeof buf);
        if (n > 0) {
            w->pending.append(buf, size_t(n));
            pass_records(&w->pending);
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            w->channel = -1;
        }
    }
    return DOS_STEP_GOING;
}

// The terminal this process holds in the foreground (standard input, output or error), or -1.
int foreground_terminal()
{
    for (int fd = 0; fd <= 2; fd++)
        if (isatty(fd) && tcgetpgrp(fd) == getpgrp())
            return fd;
    return -1;
}

// Ends what is left of a child's process group: a hangup and a request to end (continued, in
// case it is stopped), then, for whatever outlives a short grace, SIGKILL.
void end_group(pid_t pgid)
{
    if (kill(-pgid, 0) != 0)
        return;
    kill(-pgid, SIGHUP);
    kill(-pgid, SIGTERM);
    kill(-pgid, SIGCONT);
    for (int i = 0; i < 50; i++) {
        if (kill(-pgid, 0) != 0)
            return;
        usleep(10000);
    }
    kill(-pgid, SIGKILL);
}

// The progress channel: channel[0] stays here, channel[1] goes to the child only, named in
// the child's environment by the returned entry ("" without a channel).
std::string open_progress_channel(int channel[2])
{
    if (!progress_receiver || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
        return std::string();
    struct stat st;
    fstat(channel[1], &st);
    return "KOR_PROGRESS=" + std::to_string(channel[1]) + " " +
           std::to_string((unsigned long long)st.st_ino);
}

void close_pair(int fds[2])
{
    for (int i = 0; i < 2; i++)
        if (fds[i] >= 0)
            close(fds[i]);
}

// The argument and environment strings of the child, and the pointer lists execve takes.
struct ChildArgs {
    std::vector<std::string> args, env;
    std::vector<char*> argv, envp;
};

void make_child_args(const std::string& path, const std::vector<std::string>& args,
                     const std::vector<std::string>* environment, const std::string& progress_entry,
                     ChildArgs* out)
{
    out->env = child_environment(environment ? *environment : dos_environment(), progress_entry);
    out->args.push_back(path);
    for (const std::string& a : args)
        out->args.push_back(a);
    for (std::string& a : out->args)
        out->argv.push_back(a.data());
    out->argv.push_back(nullptr);
    for (std::string& e : out->env)
        out->envp.push_back(e.data());
    out->envp.push_back(nullptr);
}

// The host directory of the current drive's current directory, else the drive's root.
std::string child_cwd()
{
    std::string cwd;
    int cur = current_drive();
    if (resolve_dir(cur, drive_cwd(cur), &cwd) != DOS_OK)
        cwd = drive_root(cur);
    return cwd;
}

// The child's side of the fork: its own group and the terminal when asked for, the default
// signals, the progress channel kept open, then the program. A failed exec is reported
// through report_fd.
[[noreturn]] void become_child(const std::string& path, ChildArgs& child, const std::string& cwd,
                               pid_t parent, bool own_group, int tty, int report_fd, int channel_fd)
{
    // SIGTTOU is still ignored here: a background group may take the terminal.
    if (own_group)
        setpgid(0, 0);
    if (tty >= 0)
        tcsetpgrp(tty, getpid());
    // The child ends with this process, even one killed with SIGKILL, as it would end with
    // the terminal: by a hang-up, which the command processor passes on to what it runs.
    if (dos_child_begin(parent, SIGHUP))
        _exit(128 + SIGHUP);
    if (channel_fd >= 0)
        fcntl(channel_fd, F_SETFD, 0);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
    }
    execve(path.c_str(), child.argv.data(), child.envp.data());
    int err = errno;
    ssize_t ignored = write(report_fd, &err, sizeof err);
    (void)ignored;
    _exit(127);
}

// Waits for the child: a failed exec comes back as a DOS error, a signal as exit code 255.
int collect_child(pid_t pid, bool own_group, int report_fd, int channel_fd, int* exit_code)
{
    int err = 0;
    ssize_t n;
    while ((n = read(report_fd, &err, sizeof err)) < 0 && errno == EINTR) {
    }
    int status = 0;
    bool exec_failed = n == ssize_t(sizeof err);
    ProgressWait progress = {exec_failed ? -1 : channel_fd, std::string()};
    DosChildWait wait;
    wait.pid = pid;
    wait.stop_target = own_group ? -pid : pid;
    wait.continue_stopped = 1;
    if (progress.channel >= 0) {
        wait.step = read_progress;
        wait.data = &progress;
    }
    dos_wait_child(wait, &status);
    if (exec_failed)
        return err == ENOENT   ? DOSERR_FILE_NOT_FOUND
               : err == ENOMEM ? DOSERR_NO_MEMORY
                               : DOSERR_ACCESS_DENIED;
    // A child ended by a signal (Ctrl-C among them) counts as a failed run.
    *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 255;
    return DOS_OK;
}

} // namespace

int dos_exec(const char* program, const std::vector<std::string>& args,
             const std::vector<std::string>* environment, int* exit_code)
{
    *exit_code = 0;
    std::string path;
    int rc = program_host_path(program, &path);
    if (rc != DOS_OK)
        return rc;

    int channel[2] = {-1, -1};
    std::string progress_entry = open_progress_channel(channel);
    ChildArgs child;
    make_child_args(path, args, environment, progress_entry, &child);
    std::string cwd = child_cwd();

    // The child reports a failed exec through this pipe; a successful exec closes it.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        close_pair(channel);
        return DOSERR_TOO_MANY_FILES;
    }
    // Ctrl-C and Ctrl-\ reach only the child, which has the terminal.
    dos_hold_signals(DOS_HOLD_BREAK);

    // The child gets a process group of its own and the terminal's foreground, so that
    // whatever it starts can be ended with it and nothing of it keeps reading the terminal.
    // A DOS layer that a parent layer started keeps its children in the group it was given,
    // which the top-level layer ends as a whole.
    const bool own_group = !started_by_parent_layer();
    const int tty = own_group ? foreground_terminal() : -1;
    struct termios modes;
    const bool have_modes = tty >= 0 && tcgetattr(tty, &modes) == 0;

    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        become_child(path, child, cwd, parent, own_group, tty, fds[1], channel[1]);
    }
    if (pid > 0 && own_group) {
        // Both sides make the group, whichever runs first.
        setpgid(pid, pid);
        if (tty >= 0)
            tcsetpgrp(tty, pid);
    }
    if (pid > 0)
        dos_signal_child(own_group ? -pid : pid);
    close(fds[1]);
    if (channel[1] >= 0)
        close(channel[1]);
    int result =
        pid < 0 ? DOSERR_NO_MEMORY : collect_child(pid, own_group, fds[0], channel[0], exit_code);
    dos_signal_child(0);
    if (pid > 0 && own_group) {
        // The terminal comes back with this process's modes (SIGTTOU is still ignored), and
        // what the child left running of its group is ended.
        if (tty >= 0) {
            tcsetpgrp(tty, getpgrp());
            if (have_modes)
                tcsetattr(tty, TCSADRAIN, &modes);
        }
        end_group(pid);
    }
    close(fds[0]);
    if (channel[0] >= 0)
        close(channel[0]);
    dos_release_signals();
    // The request to end came while the child ran: act on it now, with the handlers this
    // process had before (the kit's give the terminal back first), leaving no temporary file.
    if (int sig = dos_end_requested()) {
        remove_temp_files();
        raise(sig);
    }
    return result;
}

namespace {

int host_file_kind(const std::string& host)
{
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return DOS_KIND_OTHER;
    unsigned char head[4] = {};
    ssize_t n = read(fd, head, sizeof head);
    close(fd);
    return dos_program_kind(head, n < 0 ? 0 : size_t(n));
}

} // namespace

int dos_program_kind(const void* head, size_t bytes)
{
    const unsigned char* b = static_cast<const unsigned char*>(head);
    if (bytes >= 4 && b[0] == 0x7F && b[1] == 'E' && b[2] == 'L' && b[3] == 'F')
        return DOS_KIND_ELF;
    if (bytes < 2)
        return DOS_KIND_OTHER;
    if ((b[0] == 'M' && b[1] == 'Z') || (b[0] == 'Z' && b[1] == 'M'))
        return DOS_KIND_MZ;
    return b[0] == '#' && b[1] == '!' ? DOS_KIND_SCRIPT : DOS_KIND_OTHER;
}

int dos_file_kind(const char* path)
{
    std::string host;
    if (!path || dos_host_path(path, &host) != DOS_OK)
        return DOS_KIND_OTHER;
    return host_file_kind(host);
}

int dos_is_host_executable(const char* path)
{
    std::string host;
    if (!path || dos_host_path(path, &host) != DOS_OK)
        return 0;
    struct stat st;
    if (!visible_stat(host, &st) || !S_ISREG(st.st_mode))
        return 0;
    int kind = host_file_kind(host);
    return kind == DOS_KIND_ELF || (kind == DOS_KIND_SCRIPT && access(host.c_str(), X_OK) == 0);
}

void dos_exec_set_progress(DosProgressReceiver receiver) { progress_receiver = receiver; }

int dos_progress_channel()
{
    const char* value = std::getenv("KOR_PROGRESS");
    unsigned long long inode = 0;
    int fd = -1;
    char extra = 0;
    if (!value || std::sscanf(value, "%d %llu %c", &fd, &inode, &extra) != 2 || fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode) || (unsigned long long)st.st_ino != inode)
        return -1;
    return fd;
}
