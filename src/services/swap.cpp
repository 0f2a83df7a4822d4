// The swap launcher. A child here is a real process, so no memory is swapped and the memory
// file is never written: memory_file and kilobytes are accepted and ignored, and the XMS, EMS
// and overwrite options are kept only for their callers. The command processor (COMSPEC from
// the environment given, a DOS path or an absolute host path; else Z:\COMMAND.COM) runs in the
// "/c" form, or interactively for an empty line, in the foreground of the terminal with that
// environment and the current drive and directories.
//
// Exit code: the launcher creates an empty host temp file and hands its path to the command
// processor as KOR_EXITFILE in the child's environment. The command processor removes the
// variable from its own environment and, when it ends, writes the decimal exit code of the
// last program it ran there. An empty file means that only the command processor ran: -1;
// unless the command processor itself was ended by a signal (255), which is a failed run.
#include "services/swap.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include "dos/dos.h"
#include "ui/kit/kit.h"

namespace {

constexpr size_t MAX_ENV_STRING = 4096;
constexpr size_t MAX_LINE = 123;
const char* const DEFAULT_COMSPEC = "Z:\\COMMAND.COM";

enum {
    SWAP_OK = 0,
    SWAP_NO_COMSPEC = 6,
    SWAP_NO_MEMORY = 19,
};

const char* const* given_environment = nullptr;
int16_t xms_allowed = 1;
int16_t ems_allowed = 1;
int16_t overwrite_allowed = 0;
int16_t restore_after = 0;
int16_t keep_terminal = 0;
int16_t last_exit_code = -1;
void (*progress_receiver)(uint64_t done, uint64_t total) = nullptr;

// The strings of the environment option, or the program's own environment when the option is
// unset or holds a string longer than DOS allows.
std::vector<std::string> child_environment()
{
    if (given_environment) {
        std::vector<std::string> strings;
        int valid = 1;
        for (const char* const* p = given_environment; *p; ++p) {
            if (strnlen(*p, MAX_ENV_STRING) >= MAX_ENV_STRING) {
                valid = 0;
                break;
            }
            strings.push_back(*p);
        }
        if (valid)
            return strings;
    }
    return dos_environment();
}

std::string env_value(const std::vector<std::string>& environment, const char* name)
{
    size_t length = strlen(name);
    for (const std::string& entry : environment)
        if (entry.size() > length && entry[length] == '=' &&
            strncasecmp(entry.c_str(), name, length) == 0)
            return entry.substr(length + 1);
    return std::string();
}

// The command line as DOS's command tail carries it: up to its NUL or carriage return, line
// feeds dropped, at most 123 characters.
std::string tail_text(const char* command_line)
{
    std::string text;
    for (const char* p = command_line; p && *p && *p != '\r' && text.size() < MAX_LINE; ++p)
        if (*p != '\n')
            text += *p;
    return text;
}

// An empty host file for the command processor's answer; "" when none can be made.
std::string make_exit_file()
{
    std::string path;
    int fd = dos_temp_file("korexit", &path);
    if (fd < 0)
        return std::string();
    close(fd);
    return path;
}

int16_t read_exit_file(const std::string& path)
{
    FILE* file = fopen(path.c_str(), "r");
    if (!file)
        return -1;
    int code = 0;
    int found = fscanf(file, "%d", &code) == 1;
    fclose(file);
    return found ? static_cast<int16_t>(code) : -1;
}

int16_t exec_status(int error)
{
    if (error == DOSERR_FILE_NOT_FOUND || error == DOSERR_PATH_NOT_FOUND)
        return SWAP_NO_COMSPEC;
    if (error == DOSERR_NO_MEMORY)
        return SWAP_NO_MEMORY;
    if ((error >= 1 && error <= 5) || error == 10 || error == 11)
        return static_cast<int16_t>(error);
    return DOSERR_INVALID_FUNCTION;
}

} // namespace

void swap_set_environment(const char* const* environment) { given_environment = environment; }

void swap_allow_xms(int16_t on) { xms_allowed = on != 0; }

void swap_allow_ems(int16_t on) { ems_allowed = on != 0; }

void swap_allow_overwrite(int16_t on) { overwrite_allowed = on != 0; }

void swap_restore_dir(int16_t on) { restore_after = on != 0; }

void swap_keep_terminal(int16_t on) { keep_terminal = on != 0; }

void swap_set_progress(void (*receiver)(uint64_t done, uint64_t total))
{
    progress_receiver = receiver;
}

int16_t swap_exit_code() { return last_exit_code; }

int16_t swap_run(const char* memory_file, uint16_t kilobytes, const char* command_line)
{
    last_exit_code = -1;
    std::vector<std::string> environment = child_environment();
    std::string comspec = env_value(environment, "COMSPEC");
    if (comspec.empty())
        comspec = DEFAULT_COMSPEC;
    std::string tail = tail_text(command_line);
    // A host shell named by COMSPEC serves as the interactive DOS shell (F9 asks the command
    // processor to run itself). DOS command lines never go to a host shell: they are run by
    // the tool drive's command processor.
    if (comspec[0] == '/' && !tail.empty() && tail != comspec)
        comspec = DEFAULT_COMSPEC;
    int host_shell = comspec[0] == '/';
    if (host_shell && tail == comspec)
        tail.clear();
    if (!host_shell) {
        int attributes = 0;
        if (dos_get_attributes(comspec.c_str(), &attributes) != DOS_OK ||
            (attributes & DOS_ATTR_DIRECTORY))
            return SWAP_NO_COMSPEC;
        if (!dos_is_host_executable(comspec.c_str()))
            return 11; // DOS's "invalid format": a command processor that cannot run here
    }

    std::vector<std::string> args;
    if (!tail.empty()) {
        args.push_back("/c");
        args.push_back(tail);
    }
    std::string exit_file = make_exit_file();
    if (!exit_file.empty())
        environment.push_back("KOR_EXITFILE=" + exit_file);

    int drive = dos_get_drive();
    char dir[66] = "";
    dos_getcwd(0, dir);

    if (!keep_terminal)
        kit_suspend();
    int code = 0;
    dos_exec_set_progress(progress_receiver);
    int error = dos_exec(comspec.c_str(), args, &environment, &code);
    dos_exec_set_progress(nullptr);
    if (!keep_terminal)
        kit_resume();

    if (restore_after) {
        dos_set_drive(drive);
        std::string path = std::string(1, static_cast<char>('A' + drive)) + ":\\" + dir;
        dos_chdir(path.c_str());
    }
    if (!exit_file.empty()) {
        if (error == DOS_OK)
            last_exit_code = read_exit_file(exit_file);
        // A command processor ended by a signal wrote nothing: the run failed; it is not the
        // case of the command processor running alone.
        if (error == DOS_OK && last_exit_code == -1 && code == 255)
            last_exit_code = 255;
        dos_temp_remove(exit_file);
    }
    return error == DOS_OK ? static_cast<int16_t>(SWAP_OK) : exec_status(error);
}

int swap_wait_key()
{
    if (kit_is_headless())
        return get_key();
    int key = dos_read_key(nullptr);
    return key < 0 ? static_cast<int>(KEY_ENTER) : key;
}
