// IF [NOT] ERRORLEVEL n / EXIST file / string1==string2, then a command.
#include <cctype>
#include <cstdlib>
#include <strings.h>

#include "command.h"
#include "dos/dos.h"

namespace {

const char* skip_blanks(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// The next word, ending at a blank; it must be followed by a blank or the end.
std::string next_word(const char** p)
{
    const char* start = *p;
    while (**p && **p != ' ' && **p != '\t')
        ++*p;
    return std::string(start, *p);
}

int exists(const std::string& name)
{
    // "IF EXIST DIR\NUL" is DOS's test for a directory.
    if (dos_is_device(name.c_str())) {
        size_t slash = name.find_last_of("\\:");
        return slash == std::string::npos || dos_is_directory(name.substr(0, slash + 1).c_str());
    }
    DosFindRecord rec;
    int found =
        dos_find_first(name.c_str(),
                       DOS_ATTR_READONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE,
                       &rec) == DOS_OK;
    dos_find_close(&rec);
    return found;
}

} // namespace

int cmd_if(const char* args)
{
    const char* p = skip_blanks(args);
    int negate = 0;
    const char* save = p;
    if (strcasecmp(next_word(&p).c_str(), "NOT") == 0)
        negate = 1;
    else
        p = save;
    p = skip_blanks(p);
    save = p;
    std::string keyword = next_word(&p);
    int condition;
    if (strcasecmp(keyword.c_str(), "ERRORLEVEL") == 0) {
        p = skip_blanks(p);
        std::string number = next_word(&p);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
            err_line("Syntax error");
            return 1;
        }
        condition = error_level >= atoi(number.c_str());
    } else if (strcasecmp(keyword.c_str(), "EXIST") == 0) {
        p = skip_blanks(p);
        std::string name = next_word(&p);
        if (name.empty()) {
            err_line("Syntax error");
            return 1;
        }
        condition = exists(name);
    } else {
        p = save;
        std::string left;
        int quoted = 0;
        while (*p && (quoted || (*p != ' ' && *p != '\t' && !(p[0] == '=' && p[1] == '=')))) {
            if (*p == '"')
                quoted = !quoted;
            left += *p++;
        }
        p = skip_blanks(p);
        if (p[0] != '=' || p[1] != '=') {
            err_line("Syntax error");
            return 1;
        }
        p = skip_blanks(p + 2);
        std::string right;
        quoted = 0;
        while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '"')
                quoted = !quoted;
            right += *p++;
        }
        condition = left == right;
    }
    p = skip_blanks(p);
    if (!*p) {
        err_line("Syntax error");
        return 1;
    }
    if (condition == negate)
        return 0;
    std::string word, rest;
    split_command(p, &word, &rest);
    return execute_command(word, rest, 0);
}
