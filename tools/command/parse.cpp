// Splitting command lines into words, DOS wildcard names and small path helpers.
#include <cctype>
#include <cstring>

#include "command.h"
#include "dos/dos.h"

namespace {

int is_blank(char ch) { return ch == ' ' || ch == '\t'; }

// Separators of DOS command arguments.
int is_separator(char ch) { return is_blank(ch) || ch == ',' || ch == ';' || ch == '='; }

int ends_word(char ch) { return is_separator(ch) || ch == '/' || ch == '+' || ch == '"'; }

void split_name(const std::string& text, std::string* name, std::string* ext)
{
    size_t dot = text.rfind('.');
    if (dot == std::string::npos) {
        *name = text;
        ext->clear();
    } else {
        *name = text.substr(0, dot);
        *ext = text.substr(dot + 1);
    }
}

std::string apply_part(const std::string& pattern, const std::string& source)
{
    std::string result;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '*') {
            if (i < source.size())
                result += source.substr(i);
            break;
        }
        if (pattern[i] == '?') {
            if (i < source.size())
                result += source[i];
        } else {
            result += pattern[i];
        }
    }
    return result;
}

} // namespace

void split_command(const char* line, std::string* word, std::string* rest)
{
    const char* p = line;
    while (*p && is_separator(*p))
        ++p;
    const char* start = p;
    while (*p && !ends_word(*p))
        ++p;
    *word = std::string(start, p);
    *rest = p;
    if (word->empty() || command_find(word->c_str()) || word->find(':') != std::string::npos)
        return;
    // DOS lets some commands run straight into their argument: "CD\", "CD..", "ECHO.".
    size_t cut = word->find_first_of(".\\");
    if (cut == std::string::npos || cut == 0)
        return;
    const CommandEntry* entry = command_find(word->substr(0, cut).c_str());
    if (entry && (entry->flags & CMD_NAME_JOINS)) {
        *rest = word->substr(cut) + *rest;
        word->resize(cut);
    }
}

std::vector<std::string> split_words(const char* text, int flags)
{
    auto separates = [flags](char ch) {
        return (flags & WORDS_DOS_SEPARATORS) ? is_separator(ch) : is_blank(ch);
    };
    bool switches = (flags & WORDS_SWITCHES) != 0;
    std::vector<std::string> words;
    const char* p = text;
    for (;;) {
        while (*p && separates(*p))
            ++p;
        if (!*p)
            break;
        std::string word;
        if (switches && *p == '/')
            word += *p++;
        int quoted = 0;
        while (*p && (quoted || (!separates(*p) && !(switches && *p == '/')))) {
            if (*p == '"') {
                quoted = !quoted;
                if (flags & WORDS_KEEP_QUOTES)
                    word += *p;
            } else {
                word += *p;
            }
            ++p;
        }
        words.push_back(word);
    }
    return words;
}

std::vector<std::string> split_args(const char* args)
{
    return split_words(args, WORDS_DOS_SEPARATORS | WORDS_SWITCHES);
}

std::vector<std::string> split_program_args(const char* args) { return split_words(args, 0); }

int has_wildcards(const char* text) { return strpbrk(text, "*?") != nullptr; }

std::string apply_wildcards(const char* pattern, const char* source)
{
    std::string pname, pext, sname, sext;
    split_name(pattern, &pname, &pext);
    split_name(source, &sname, &sext);
    std::string name = apply_part(pname, sname);
    std::string ext = apply_part(pext, sext);
    return ext.empty() ? name : name + "." + ext;
}

void take_switches(const std::vector<std::string>& words, std::string* switches,
                   std::vector<std::string>* rest)
{
    switches->clear();
    rest->clear();
    for (const std::string& word : words) {
        if (!word.empty() && word[0] == '/')
            *switches += upper(word.substr(1));
        else
            rest->push_back(word);
    }
}

std::string upper(const std::string& text)
{
    std::string result = text;
    for (char& ch : result)
        ch = static_cast<char>(dos_upper(static_cast<unsigned char>(ch)));
    return result;
}

int file_exists(const char* path)
{
    int attributes = 0;
    return dos_get_attributes(path, &attributes) == DOS_OK && !(attributes & DOS_ATTR_DIRECTORY);
}

std::string dir_part(const std::string& full)
{
    size_t slash = full.rfind('\\');
    if (slash == std::string::npos) {
        size_t colon = full.find(':');
        return colon == std::string::npos ? std::string() : full.substr(0, colon + 1);
    }
    return full.substr(0, slash + 1);
}
