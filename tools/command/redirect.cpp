// Redirection of standard input and output: "<", ">" and ">>" to files and to the devices NUL, CON
// and PRN (LPT1-LPT3), with or without their colon, and the two ends of a pipe. Standard output is
// moved with dup2, so that internal commands and programs alike write to the new place. PRN output
// is gathered in a host temp file and handed to the DOS printer device when the command has ended.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "command.h"
#include "dos/dos.h"

namespace {

enum { TARGET_FILE, TARGET_NUL, TARGET_CON, TARGET_PRN, TARGET_OTHER_DEVICE };

int target_kind(const std::string& target)
{
    if (!dos_is_device(target.c_str()))
        return TARGET_FILE;
    std::string name = upper(target);
    while (!name.empty() && name.back() == ':')
        name.pop_back();
    size_t slash = name.find_last_of("\\:");
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    size_t dot = name.find('.');
    if (dot != std::string::npos)
        name.resize(dot);
    if (name == "NUL")
        return TARGET_NUL;
    if (name == "CON")
        return TARGET_CON;
    if (name == "PRN" || name == "LPT1" || name == "LPT2" || name == "LPT3")
        return TARGET_PRN;
    return TARGET_OTHER_DEVICE;
}

int open_host(const std::string& dos_path, int flags)
{
    std::string host;
    if (dos_host_path(dos_path.c_str(), &host) != DOS_OK)
        return -1;
    return open(host.c_str(), flags | O_CLOEXEC);
}

// Opens (creating through the DOS layer, so the name is made as DOS makes it) the file that
// standard output goes to.
int open_output_file(const std::string& path, int append)
{
    if (!(append && file_exists(path.c_str()))) {
        int handle;
        if (dos_create(path.c_str(), 0, &handle) != DOS_OK)
            return -1;
        dos_close(handle);
    }
    return open_host(path, O_WRONLY | (append ? O_APPEND : O_TRUNC));
}

// Puts fd on target (closing fd); the first move keeps the original for redirect_undo.
void move_fd(int fd, int target, int* saved)
{
    if (*saved < 0) {
        *saved = dup(target);
        fcntl(*saved, F_SETFD, FD_CLOEXEC);
        output_redirected += target == 1;
    }
    dup2(fd, target);
    close(fd);
}

} // namespace

int redirect_parse(const char* line, std::string* rest, Redirection* redir)
{
    rest->clear();
    int quoted = 0;
    for (const char* p = line; *p;) {
        if (*p == '"')
            quoted = !quoted;
        if (quoted || (*p != '<' && *p != '>')) {
            rest->push_back(*p++);
            continue;
        }
        int input = *p == '<';
        int append = 0;
        ++p;
        if (!input && *p == '>') {
            append = 1;
            ++p;
        }
        while (*p == ' ' || *p == '\t')
            ++p;
        std::string target;
        while (*p && *p != ' ' && *p != '\t' && *p != '<' && *p != '>' && *p != '|')
            target.push_back(*p++);
        if (target.empty()) {
            err_line("Syntax error");
            return 1;
        }
        if (input) {
            redir->input = target;
        } else {
            redir->output = target;
            redir->append = append;
        }
    }
    return 0;
}

int redirect_pipe(int in_fd, int out_fd, RedirectState* state)
{
    if (in_fd >= 0)
        move_fd(dup(in_fd), 0, &state->saved_in);
    if (out_fd >= 0)
        move_fd(dup(out_fd), 1, &state->saved_out);
    return 0;
}

int redirect_apply(const Redirection& redir, RedirectState* state)
{
    if (!redir.input.empty()) {
        int kind = target_kind(redir.input);
        int fd = -2;
        if (kind == TARGET_NUL)
            fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        else if (kind == TARGET_FILE)
            fd = file_exists(redir.input.c_str()) ? open_host(redir.input, O_RDONLY) : -1;
        else if (kind != TARGET_CON)
            fd = -1;
        if (fd == -1) {
            err_line("File not found");
            return 1;
        }
        if (fd >= 0)
            move_fd(fd, 0, &state->saved_in);
    }
    if (!redir.output.empty()) {
        int kind = target_kind(redir.output);
        int fd = -2;
        if (kind == TARGET_NUL) {
            fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        } else if (kind == TARGET_PRN) {
            int error = dos_open("PRN", DOS_WRITE, &state->printer_handle);
            if (error != DOS_OK) {
                state->printer_handle = -1;
                err_line(dos_error_text(error));
                redirect_undo(state);
                return 1;
            }
            std::string name;
            fd = dos_temp_file("korprn", &name);
            if (fd >= 0)
                state->printer_file = name;
        } else if (kind == TARGET_FILE) {
            fd = open_output_file(redir.output, redir.append);
        } else if (kind == TARGET_OTHER_DEVICE) {
            err_line("Device not ready");
            redirect_undo(state);
            return 1;
        }
        if (fd == -1) {
            err_line("File creation error");
            redirect_undo(state);
            return 1;
        }
        if (fd >= 0)
            move_fd(fd, 1, &state->saved_out);
    }
    return 0;
}

void redirect_undo(RedirectState* state)
{
    if (state->saved_in >= 0) {
        dup2(state->saved_in, 0);
        close(state->saved_in);
        state->saved_in = -1;
    }
    if (state->saved_out >= 0) {
        dup2(state->saved_out, 1);
        close(state->saved_out);
        state->saved_out = -1;
        --output_redirected;
    }
    if (!state->printer_file.empty()) {
        int fd = open(state->printer_file.c_str(), O_RDONLY | O_CLOEXEC);
        char buf[16384];
        ssize_t n;
        while (fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0) {
            uint32_t written = 0;
            if (dos_write(state->printer_handle, buf, static_cast<uint32_t>(n), &written) !=
                DOS_OK) {
                err_line("Error writing to device PRN");
                break;
            }
        }
        if (fd >= 0)
            close(fd);
        dos_temp_remove(state->printer_file);
        state->printer_file.clear();
    }
    if (state->printer_handle >= 0) {
        dos_close(state->printer_handle);
        state->printer_handle = -1;
    }
}
