// Real DOS programs run in DOSBox. Each run gets a fresh temp directory holding DOSBox's own
// configuration (the user's ~/.dosbox is never read) and a small extra drive with the batch file
// that DOSBox runs: every mapped drive except Z: mounted at its own letter (read-only drives as
// CD-ROM, which DOSBox cannot write), the current directories, the program with its arguments,
// and a chain of IF ERRORLEVEL lines that writes the exit code into a file, since DOSBox does not
// return it. DOSBox has no window (unless KOR_DOSBOX_WINDOW asks for one): its screen comes
// through the hook (dosrun.cpp) and is drawn in the terminal, which sends the keys. Without a
// terminal the program's output is redirected into a file on the extra drive and written out
// when it ends, with its last screen, and a time-out stops a program that waits for keys.
// DOSBox is started with an argument vector, never through a host shell, and runs confined in
// a sandbox that shows it only the drives and its work folder (sandbox.cpp).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "command.h"
#include "command/dosrun.h"
#include "dos/dos.h"
#include "sandbox.h"

extern char** environ;

namespace {

constexpr int DEFAULT_TIMEOUT = 60;
constexpr int STOPPED_CODE = 255; // the error level of a program that was stopped

const char* setting(const char* name)
{
    const char* value = dos_getenv(name);
    return value ? value : getenv(name);
}

int has_display()
{
    const char* x = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

int timeout_seconds()
{
    const char* text = setting("KOR_DOSBOX_TIMEOUT");
    if (!text || !*text)
        return DEFAULT_TIMEOUT;
    char* end = nullptr;
    long value = strtol(text, &end, 10);
    if (*end || value < 1 || value > 86400)
        return DEFAULT_TIMEOUT;
    return static_cast<int>(value);
}

// Text for a line of DOSBox's batch file: '%' doubled, since DOSBox expands batch variables.
// Refused (0) when it holds a control character other than a tab: a line end would start a
// new command.
int batch_text(const std::string& text, std::string* out)
{
    out->clear();
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if ((c < 32 && c != '\t') || c == 127)
            return 0;
        if (ch == '%')
            out->push_back('%');
        out->push_back(ch);
    }
    return 1;
}

// A host directory in double quotes for DOSBox's MOUNT; refused when a quote would end it early.
int quoted_host_path(const std::string& path, std::string* out)
{
    std::string text;
    if (path.find('"') != std::string::npos || !batch_text(path, &text))
        return 0;
    *out = "\"" + text + "\"";
    return 1;
}

// 1 when DOSBox shows every component of a DOS path (a directory, or a file in one) under the
// name the DOS layer shows. In the sandbox the views see to that for the directories the run
// needs; unconfined, the host names must already be DOS names, as DOSBox makes its own short
// names for the others.
int reachable(const Sandbox& box, const std::string& dos_path, const DosDriveMapping& drive)
{
    if (box.confined) {
        size_t slash = dos_path.rfind('\\');
        return sandbox_reaches(box, dos_path) ||
               (slash != std::string::npos &&
                sandbox_reaches(box, dos_path.substr(0, slash == 2 ? 3 : slash)));
    }
    std::string host;
    if (dos_host_path(dos_path.c_str(), &host) != DOS_OK ||
        host.compare(0, drive.host_root.size(), drive.host_root) != 0)
        return 0;
    std::string rest = host.substr(drive.host_root.size());
    std::vector<std::string> host_parts, dos_parts;
    for (size_t start = 0; start <= rest.size();) {
        size_t end = rest.find('/', start);
        if (end == std::string::npos)
            end = rest.size();
        if (end > start)
            host_parts.push_back(upper(rest.substr(start, end - start)));
        start = end + 1;
    }
    for (size_t start = 3; start <= dos_path.size();) {
        size_t end = dos_path.find('\\', start);
        if (end == std::string::npos)
            end = dos_path.size();
        if (end > start)
            dos_parts.push_back(dos_path.substr(start, end - start));
        start = end + 1;
    }
    return host_parts == dos_parts;
}

int write_host_file(const std::string& path, const std::string& text)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return 1;
    ssize_t n = write(fd, text.data(), text.size());
    close(fd);
    return n != static_cast<ssize_t>(text.size());
}

std::string read_host_file(const std::string& path)
{
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buf[16384];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    close(fd);
    return text;
}

// Copies what is left of standard input (a file given with "<", or a pipe's temp file) for the
// program; 1 when it was copied, 0 when standard input is no file.
int copy_input(const std::string& path)
{
    struct stat st;
    if (fstat(0, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    off_t pos = lseek(0, 0, SEEK_CUR);
    if (pos < 0)
        pos = 0;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    char buf[16384];
    ssize_t n;
    while ((n = pread(0, buf, sizeof buf, pos)) > 0) {
        if (write(fd, buf, static_cast<size_t>(n)) != n)
            break;
        pos += n;
    }
    close(fd);
    return 1;
}

int input_is_null()
{
    struct stat in, null;
    return fstat(0, &in) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(in.st_mode) &&
           in.st_rdev == null.st_rdev;
}

std::string drive_name(int drive) { return std::string(1, static_cast<char>('A' + drive)) + ":"; }

// The configuration: no sound device and no window without a display; captures and the key
// mapper file kept inside the temp directory (temp as DOSBox sees it); no serial ports, modem
// or IPX network.
std::string config_text(const std::string& temp, const std::string& work_drive,
                        const std::string& mount_path, int headless)
{
    std::string text =
        "[sdl]\nfullscreen=false\nmapperfile=" + temp +
        "/mapper.map\n"
        "[dosbox]\ncaptures=" +
        temp +
        "/capture\n"
        "[dos]\nkeyboardlayout=none\n"
        "[serial]\nserial1=disabled\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
        "[ipx]\nipx=false\n";
    if (headless)
        text += "[mixer]\nnosound=true\n[sblaster]\nsbtype=none\noplmode=none\n[gus]\ngus=false\n"
                "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
                "[midi]\nmpu401=none\nmididevice=none\n[joystick]\njoysticktype=none\n";
    text += "[autoexec]\n@ECHO OFF\nMOUNT " + work_drive.substr(0, 1) + " " + mount_path +
            " > NUL\n" + work_drive + "\\RUN.BAT\nEXIT\n";
    return text;
}

// DOSBox's environment: this process's, with SDL's dummy drivers when there is no display.
std::vector<std::string> dosbox_environment(int headless)
{
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        if (headless &&
            (strncmp(*e, "SDL_VIDEODRIVER=", 16) == 0 || strncmp(*e, "SDL_AUDIODRIVER=", 16) == 0))
            continue;
        env.push_back(*e);
    }
    if (headless) {
        env.push_back("SDL_VIDEODRIVER=dummy");
        env.push_back("SDL_AUDIODRIVER=dummy");
    }
    return env;
}

// The child's side of the fork: DOSBox with the default signals, reading nothing and writing
// into the log. A failed exec is reported through report_fd.
[[noreturn]] void become_dosbox(const std::string& exe, std::vector<char*>& argv,
                                std::vector<char*>& envp, pid_t parent, int null_fd, int log_fd,
                                int report_fd, DosRun* run)
{
    if (run)
        dosrun_child(run);
    // DOSBox must not outlive the command processor, however that ends.
    if (dos_child_begin(parent, SIGKILL))
        _exit(127);
    dup2(null_fd, 0);
    dup2(log_fd, 1);
    dup2(log_fd, 2);
    execve(exe.c_str(), argv.data(), envp.data());
    int error = errno;
    ssize_t ignored_size = write(report_fd, &error, sizeof error);
    (void)ignored_size;
    _exit(127);
}

// Starts DOSBox with the configuration, its output into a log file and no terminal, and waits
// for it. Returns 0 when it ran (*timed_out set), else the errno of the failed start.
int spawn_dosbox(const Sandbox& box, const std::string& exe, const std::string& conf,
                 const std::string& log, int headless, long timeout_ms, int* status, int* timed_out,
                 DosRun* run)
{
    // bwrap tells DOSBox's own process id on this pipe, so that a request to end reaches DOSBox
    // (which then leaves cleanly, its files written) and not only bwrap.
    int info[2] = {-1, -1};
    if (box.confined && pipe2(info, O_CLOEXEC) != 0)
        info[0] = info[1] = -1;
    std::vector<std::string> args, env, wanted = dosbox_environment(headless);
    if (run)
        wanted.insert(wanted.end(), run->env.begin(), run->env.end());
    sandbox_command(box, exe, {"-conf", sandbox_work_path(box, conf)}, wanted, info[1], &args,
                    &env);
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int fds[2];
    if (null_fd < 0 || log_fd < 0 || pipe2(fds, O_CLOEXEC) != 0) {
        int error = errno;
        if (null_fd >= 0)
            close(null_fd);
        if (log_fd >= 0)
            close(log_fd);
        return error ? error : EMFILE;
    }
    // Ctrl-C reaches DOSBox (it shares this process group, which has the terminal) and only
    // sets the break flag here.
    dos_hold_signals(0);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        if (info[1] >= 0)
            fcntl(info[1], F_SETFD, 0);
        become_dosbox(args[0], argv, envp, parent, null_fd, log_fd, fds[1], run);
    }
    if (run)
        dosrun_started(run);
    int start_error = pid < 0 ? errno : 0;
    if (pid > 0)
        dos_signal_child(pid);
    close(fds[1]);
    close(null_fd);
    close(log_fd);
    if (info[1] >= 0)
        close(info[1]);
    *timed_out = 0;
    if (pid > 0) {
        int error = 0;
        ssize_t n;
        while ((n = read(fds[0], &error, sizeof error)) < 0 && errno == EINTR) {
        }
        pid_t inner = info[0] >= 0 && n != ssize_t(sizeof error) ? sandbox_child_pid(info[0]) : 0;
        if (inner > 0)
            dos_signal_child(inner);
        if (run)
            run->inner = inner;
        long limit = n == ssize_t(sizeof error) ? 0 : timeout_ms;
        if (run && n != ssize_t(sizeof error)) {
            *timed_out = dosrun_wait(run, pid, limit, status);
        } else {
            // A stop asks DOSBox itself to end (inside its sandbox), so that it leaves cleanly.
            DosChildWait wait;
            wait.pid = pid;
            wait.stop_target = inner > 0 ? inner : 0;
            wait.timeout_ms = limit;
            *timed_out = dos_wait_child(wait, status) == DOS_CHILD_TIMED_OUT;
        }
        if (n == ssize_t(sizeof error))
            start_error = error ? error : ENOEXEC;
    }
    close(fds[0]);
    if (info[0] >= 0)
        close(info[0]);
    dos_release_signals();
    return start_error;
}

// The line of DOSBox's log that says why it stopped, "" when there is none.
std::string dosbox_complaint(const std::string& log)
{
    std::string text = read_host_file(log);
    size_t at = text.rfind("Exit to error:");
    if (at == std::string::npos)
        return std::string();
    size_t end = text.find('\n', at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

int refuse(const std::string& message)
{
    err_line(message.c_str());
    error_level = 1;
    last_failed = 1;
    return 1;
}

int stopped(const char* message)
{
    err_line(message);
    error_level = STOPPED_CODE;
    program_ran = 1;
    last_program_code = STOPPED_CODE;
    last_failed = 1;
    return 1;
}

struct TempDir {
    std::string path;
    ~TempDir()
    {
        if (!path.empty())
            sandbox_remove_tree(path);
    }
};

// The DOSBox program to run: KOR_DOSBOX (a path, or a name on the host PATH), else "dosbox";
// "" when there is none. name is what was looked for.
std::string find_dosbox(const char** name)
{
    // Read from the host environment, never the DOS one, which a package's batch file can
    // SET: the emulator runs on the host.
    *name = getenv("KOR_DOSBOX");
    if (!*name || !**name)
        *name = "dosbox";
    std::string exe = strchr(*name, '/') ? std::string(*name) : dos_find_host_program(*name);
    if (exe.empty() || access(exe.c_str(), X_OK) != 0)
        return std::string();
    return exe;
}

// The letter of DOSBox's work drive: a free one, else the last drive that the program neither
// runs from nor stands on gives up its letter (and leaves the list). -1 when there is none.
int pick_work_drive(std::vector<DosDriveMapping>* drives, int program_drive, int current)
{
    int used[26] = {};
    for (const DosDriveMapping& d : *drives)
        used[d.drive] = 1;
    for (int d = 24; d >= 0; --d)
        if (!used[d])
            return d;
    for (int i = static_cast<int>(drives->size()) - 1; i >= 0; --i) {
        int d = (*drives)[i].drive;
        if (d != 25 && d != program_drive && d != current) {
            drives->erase(drives->begin() + i);
            return d;
        }
    }
    return -1;
}

// The DOS directories the run needs DOSBox to reach: each drive's current directory and the
// program's directory.
std::vector<std::string> needed_dirs(const std::vector<DosDriveMapping>& drives,
                                     const std::string& path)
{
    std::vector<std::string> dirs;
    for (const DosDriveMapping& d : drives) {
        char cwd[DOS_MAX_DIR + 1];
        if (d.drive != 25 && dos_getcwd(d.drive + 1, cwd) == DOS_OK)
            dirs.push_back(drive_name(d.drive) + "\\" + cwd);
    }
    size_t slash = path.rfind('\\');
    if (slash != std::string::npos)
        dirs.push_back(path.substr(0, slash == 2 ? 3 : slash));
    return dirs;
}

// The MOUNT lines of the drives (into batch) and the CD lines of their current directories
// (into cds). Returns "" or why the program cannot run.
std::string mount_drives(const Sandbox& box, const std::vector<DosDriveMapping>& drives,
                         const std::string& path, int program_drive, int current,
                         std::string* batch, std::string* cds)
{
    int program_mounted = 0, current_mounted = 0;
    for (const DosDriveMapping& d : drives) {
        if (d.drive == 25)
            continue; // DOSBox has its own Z:
        std::string letter = drive_name(d.drive);
        std::string quoted;
        if (!quoted_host_path(box.drive_path[d.drive], &quoted)) {
            std::string note = "Drive " + letter +
                               " is left out of DOSBox: its host directory "
                               "name holds a quote or a control character.";
            err_line(note.c_str());
            continue;
        }
        *batch += "MOUNT " + std::string(1, letter[0]) + " " + quoted +
                  (d.read_only ? " -t cdrom" : "") + " > NUL\r\n";
        program_mounted |= d.drive == program_drive;
        current_mounted |= d.drive == current;
        char cwd[DOS_MAX_DIR + 1];
        if (dos_getcwd(d.drive + 1, cwd) != DOS_OK || !cwd[0])
            continue;
        std::string dir = letter + "\\" + cwd;
        std::string text;
        if (reachable(box, dir, d) && batch_text(dir, &text))
            *cds += "CD " + text + "\r\n";
        else if (d.drive == current)
            return "DOSBox cannot reach the current directory " + dir +
                   (box.confined ? ": a directory on the way cannot be read."
                                 : ": a host name on the way is not a DOS name.");
    }
    if (!program_mounted)
        return "DOSBox cannot reach " + path + ": its drive cannot be mounted.";
    if (!current_mounted)
        return "DOSBox cannot reach the current drive: it cannot be mounted.";
    return std::string();
}

// The rest of the batch file: the program's line with its input and output, then the error
// level written to RC.TXT of the work drive, or MISSING.TXT when the program is not there.
std::string run_lines(const std::string& program, const std::string& line, int current,
                      const std::string& work_letter, const std::string& last)
{
    std::string batch = drive_name(current) + "\r\n";
    batch += "IF NOT EXIST " + program + " GOTO MISSING\r\n";
    // DOSBox's own greeting is not the program's screen.
    batch += "CLS\r\n" + line + "\r\n";
    std::string code_file = work_letter + "\\RC.TXT";
    for (int n = 0; n < 255; ++n)
        batch += "IF ERRORLEVEL " + std::to_string(n) + " IF NOT ERRORLEVEL " +
                 std::to_string(n + 1) + " ECHO " + std::to_string(n) + ">>" + code_file + "\r\n";
    batch += "IF ERRORLEVEL 255 ECHO 255>>" + code_file + "\r\n";
    batch += last + "EXIT\r\n";
    batch += ":MISSING\r\nECHO.>" + work_letter + "\\MISSING.TXT\r\nEXIT\r\n";
    return batch;
}

// The host directory of the tool drive Z:, "" when there is none.
std::string tool_drive_root()
{
    for (const DosDriveMapping& d : dos_drive_mappings())
        if (d.drive == 25)
            return d.host_root;
    return std::string();
}

// What became of the run: the program's error level, a stop, or why DOSBox gave up.
int run_outcome(const std::string& work, const std::string& log, const std::string& path,
                int timed_out, int timeout, int status)
{
    std::string code_text = read_host_file(work + "/RC.TXT");
    if (timed_out) {
        std::string message = "The DOS program did not end within " + std::to_string(timeout) +
                              " seconds and was stopped: without a display it has no screen "
                              "and no keyboard (KOR_DOSBOX_TIMEOUT sets the time).";
        return stopped(message.c_str());
    }
    if (!code_text.empty() && code_text[0] >= '0' && code_text[0] <= '9') {
        int code = atoi(code_text.c_str());
        error_level = code;
        program_ran = 1;
        last_program_code = code;
        last_failed = code != 0;
        return code != 0;
    }
    if (dos_end_requested() || break_pressed)
        return stopped("The DOS program was stopped.");
    if (WIFSIGNALED(status)) {
        std::string message =
            std::string("DOSBox was ended by a signal (") + strsignal(WTERMSIG(status)) + ").";
        return stopped(message.c_str());
    }
    if (access((work + "/MISSING.TXT").c_str(), F_OK) == 0)
        return refuse("DOSBox cannot find " + path + ".");
    std::string why = dosbox_complaint(log);
    return refuse("DOSBox ended before the DOS program did" +
                  (why.empty() ? std::string(".") : ": " + why));
}

// DOSBox may leave the terminal in its own modes: the saved ones come back.
void restore_terminal(int tty, const struct termios& saved)
{
    if (!tty)
        return;
    struct termios now;
    if (tcgetattr(0, &now) == 0 && memcmp(&now, &saved, sizeof now) != 0) {
        signal(SIGTTOU, SIG_IGN);
        tcsetattr(0, TCSANOW, &saved);
        signal(SIGTTOU, SIG_DFL);
    }
}

} // namespace

int dosbox_enabled()
{
    const char* name = setting("KOR_DOSBOX");
    return !(name && strcasecmp(name, "off") == 0);
}

int dosbox_run(const std::string& path, const std::string& args)
{
    const char* name = nullptr;
    std::string exe = find_dosbox(&name);
    if (exe.empty())
        return refuse(std::string("DOSBox is needed to run this DOS program, but \"") + name +
                      "\" was not found. Install the Debian package dosbox, or set KOR_DOSBOX.");
    std::string program_args;
    if (!batch_text(args, &program_args))
        return refuse("The arguments hold a control character, which cannot be passed to a "
                      "DOS program.");

    std::vector<DosDriveMapping> drives = dos_drive_mappings();
    int program_drive = upper(path).c_str()[0] - 'A';
    int current = dos_get_drive();
    int work_drive = pick_work_drive(&drives, program_drive, current);
    if (work_drive < 0)
        return refuse("No drive letter is free for DOSBox's work drive.");
    std::string work_letter = drive_name(work_drive);
    TempDir temp;
    if (dos_temp_dir("kordosbox.", &temp.path) != DOS_OK)
        return refuse("DOSBox cannot be prepared: no temp directory can be made.");
    Sandbox box;
    std::string why = sandbox_prepare(&box, drives, needed_dirs(drives, upper(path)), temp.path);
    if (!why.empty())
        return refuse(why);
    std::string batch = "@ECHO OFF\r\n";
    std::string cds;
    why = mount_drives(box, drives, path, program_drive, current, &batch, &cds);
    if (!why.empty())
        return refuse(why);
    std::string program;
    for (const DosDriveMapping& d : drives)
        if (d.drive == program_drive &&
            (!reachable(box, upper(path), d) || !batch_text(path, &program)))
            return refuse("DOSBox cannot reach " + path +
                          (box.confined ? ": a directory on the way cannot be read."
                                        : ": a host name on the way is not a DOS name."));
    why = sandbox_missing(box);
    if (!why.empty())
        return refuse(sandbox_refusal(why));

    std::string work = temp.path + "/drive";
    std::string mount_path;
    if (mkdir(work.c_str(), 0700) != 0 ||
        !quoted_host_path(sandbox_work_path(box, work), &mount_path))
        return refuse("DOSBox cannot be prepared: the temp directory " + temp.path +
                      " cannot be mounted.");

    // DOSBox's window only on request; otherwise it runs without one, its screen shown in the
    // terminal through the hook (or, without a terminal, its last screen written as text).
    const char* window_setting = setting("KOR_DOSBOX_WINDOW");
    int window = has_display() && window_setting && strcmp(window_setting, "1") == 0;
    int headless = !window;
    DosRun hooked;
    DosRun* run = nullptr;
    std::string zdrive = tool_drive_root();
    if (!window && !zdrive.empty() &&
        dosrun_prepare(&hooked, zdrive + "/DOSHOOK.SO", zdrive + "/DOSFONT.BIN") == 0)
        run = &hooked;
    int terminal = run && isatty(0) && isatty(1);
    int capture = !terminal && !(window && isatty(1));
    std::string line = program + program_args;
    if (copy_input(work + "/IN.TXT"))
        line += " < " + work_letter + "\\IN.TXT";
    else if (input_is_null())
        line += " < NUL";
    if (capture)
        line += " > " + work_letter + "\\OUT.TXT";
    // In DOSBox's window the last screen stays until a key is pressed there; through the hook,
    // DOSBox draws a few more frames before it ends, so the last one holds what the program left.
    std::string last;
    if (window)
        last = "PAUSE\r\n";
    else if (run && write_host_file(work + "/FRAME.COM", dosrun_frame_program()) == 0)
        last = work_letter + "\\FRAME.COM " + work_letter + "\\CURSOR.DAT\r\n";
    batch += cds + run_lines(program, line, current, work_letter, last);

    std::string conf = temp.path + "/dosbox.conf";
    std::string config =
        config_text(sandbox_work_path(box, temp.path), work_letter, mount_path, headless);
    if (run)
        config = dosrun_config() + config;
    if (write_host_file(work + "/RUN.BAT", batch) != 0 || write_host_file(conf, config) != 0 ||
        (run && write_host_file(temp.path + "/mapper.map", dosrun_mapper_text()) != 0))
        return refuse("DOSBox cannot be prepared: its files cannot be written in " + temp.path +
                      ".");

    struct termios saved_tty;
    int tty = isatty(0) && tcgetattr(0, &saved_tty) == 0;
    int status = 0, timed_out = 0;
    int timeout = timeout_seconds();
    std::string log = temp.path + "/dosbox.log";
    if (terminal && dosscreen_begin() == 0)
        run->show = run->keys = 1;
    long limit = !terminal && !window ? timeout * 1000L : 0;
    int error = spawn_dosbox(box, exe, conf, log, headless, limit, &status, &timed_out, run);
    if (run)
        dosrun_take_cursor(run, work + "/CURSOR.DAT");
    if (run && run->show) {
        dosscreen_end();
        // The terminal's cursor is where the program left its own (under a picture: a row's
        // start), and what the console writes next counts its columns from there.
        out_at_column(run->have_frame && !run->last.graphics ? run->last.cursor_col : 0);
    }
    if (run)
        dosrun_close(run);
    restore_terminal(tty, saved_tty);
    drop_typed_keys();
    if (error != 0)
        return refuse("DOSBox (" + exe + ") cannot be started: " + strerror(error) +
                      ". Install the Debian package dosbox, or set KOR_DOSBOX.");
    status = sandbox_status(box, status);
    sandbox_finish(box);
    std::string failure = box.confined ? sandbox_failure(read_host_file(log)) : std::string();
    if (!failure.empty() && !timed_out && read_host_file(work + "/RC.TXT").empty())
        return refuse(sandbox_refusal(failure));
    // What was written last ends without a line end (a shown screen: its cursor is mid-line).
    int line_open =
        run && run->show && run->have_frame && !run->last.graphics && run->last.cursor_col != 0;
    if (capture) {
        std::string output = read_host_file(work + "/OUT.TXT");
        out_bytes(output.data(), output.size());
        out_end();
        line_open = !output.empty() && output.back() != '\n';
    }
    // Without a terminal, what the program drew through the BIOS or into video memory is
    // written out as its last screen (not into a file the command line redirected to).
    if (run && !terminal && !output_redirected && run->have_frame) {
        std::string text = dosscreen_text(run->last);
        if (!text.empty()) {
            if (line_open)
                out("\r\n");
            out_bytes(text.data(), text.size());
            line_open = 0;
        }
    }
    // A message about the run stands on a line of its own.
    std::string code_text = read_host_file(work + "/RC.TXT");
    int reported = (run && run->ended_by_key) || timed_out || code_text.empty() ||
                   code_text[0] < '0' || code_text[0] > '9';
    if (reported && line_open)
        out("\r\n");
    if (run && run->ended_by_key)
        return stopped("The DOS program was stopped.");
    int result = run_outcome(work, log, path, timed_out, timeout, status);
    if (int sig = dos_end_requested()) {
        sandbox_remove_tree(temp.path);
        temp.path.clear();
        raise(sig);
    }
    return result;
}
