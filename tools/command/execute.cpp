// One command line: redirection, then an internal command, a drive change, a batch file or
// an external program.
#include <cctype>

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

}  // namespace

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
    if (word.empty() && redir.input.empty() && redir.output.empty())
        return 0;
    RedirectState state;
    if (redirect_apply(redir, &state) != 0) {
        last_failed = 1;
        return 1;
    }
    int result = execute_command(word, args, 0);
    redirect_undo(&state);
    return result;
}
