// One command line: its pipes and redirections, then an internal command, a drive change, a batch
// file or an external program.
#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "command.h"
#include "dos/dos.h"

namespace {

int is_drive_word(const std::string& word)
{
    return word.size() == 2 && word[1] == ':' && isalpha(static_cast<unsigned char>(word[0]));
}

int is_blank_text(const std::string& text)
{
    return text.find_first_not_of(" \t") == std::string::npos;
}

// The parts of a line between unquoted '|'.
std::vector<std::string> split_pipes(const char* line)
{
    std::vector<std::string> parts(1);
    int quoted = 0;
    for (const char* p = line; *p; ++p) {
        if (*p == '"')
            quoted = !quoted;
        if (*p == '|' && !quoted)
            parts.emplace_back();
        else
            parts.back() += *p;
    }
    return parts;
}

// A host temp file that carries one part's output to the next, as DOS's pipes do; it is
// unlinked at once and lives as long as its descriptor.
int pipe_file()
{
    std::string name;
    int fd = dos_temp_file("korpipe", &name);
    if (fd >= 0)
        dos_temp_remove(name);
    return fd;
}

int execute_part(const char* line, int in_fd, int out_fd)
{
    std::string rest;
    Redirection redir;
    if (redirect_parse(line, &rest, &redir) != 0) {
        last_failed = 1;
        return 1;
    }
    // "@" (which hides a batch line's echo) is allowed before any command.
    size_t start = rest.find_first_not_of(" \t");
    if (start != std::string::npos && rest[start] == '@')
        rest.erase(0, start + 1);
    std::string word, args;
    split_command(rest.c_str(), &word, &args);
    if (word.empty() && redir.input.empty() && redir.output.empty() && in_fd < 0 && out_fd < 0)
        return 0;
    RedirectState state;
    // The line's own redirections win over the pipe, as in DOS.
    if (redirect_pipe(in_fd, out_fd, &state) != 0 || redirect_apply(redir, &state) != 0) {
        redirect_undo(&state);
        last_failed = 1;
        return 1;
    }
    int result = execute_command(word, args, 0);
    redirect_undo(&state);
    return result;
}

} // namespace

int execute_command(const std::string& word, const std::string& rest, int call)
{
    if (word.empty())
        return 0;
    if (is_drive_word(word) && is_blank_text(rest)) {
        last_failed = change_drive(word.c_str()) != 0;
        return last_failed;
    }
    if (const CommandEntry* entry = command_find(word.c_str())) {
        if ((entry->flags & CMD_BATCH_ONLY) && !batch_active())
            return 0;
        int result = entry->run(rest.c_str());
        last_failed = result != 0;
        return result;
    }
    std::string path;
    if (find_program(word, &path) != 0) {
        err_line("Bad command or file name");
        last_failed = 1;
        return 1;
    }
    return run_program_file(word, path, rest, call);
}

int execute_line(const char* line)
{
    std::vector<std::string> parts = split_pipes(line);
    if (parts.size() == 1)
        return execute_part(line, -1, -1);
    for (const std::string& part : parts) {
        if (part.find_first_not_of(" \t") == std::string::npos) {
            err_line("Syntax error");
            last_failed = 1;
            return 1;
        }
    }
    int in_fd = -1;
    int result = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        int out_fd = -1;
        if (i + 1 < parts.size() && (out_fd = pipe_file()) < 0) {
            err_line("Intermediate file error during pipe");
            result = 1;
            break;
        }
        result = execute_part(parts[i].c_str(), in_fd, out_fd);
        if (in_fd >= 0)
            close(in_fd);
        in_fd = out_fd;
        if (in_fd >= 0)
            lseek(in_fd, 0, SEEK_SET);
    }
    if (in_fd >= 0)
        close(in_fd);
    return result;
}
