// Batch files: a stack of running batch files (CALL pushes, a plain run from a batch file
// replaces the running one), their parameters %0-%9 with SHIFT, %NAME% and %%, labels for
// GOTO, and the echo of each line. DOS's limits hold: each line is read from the file when it
// runs (so a batch file costs its position, not its size), lines and expanded lines are cut
// at 127 characters, and CALLs nest at most MAX_CALL_DEPTH deep.
#include <cctype>
#include <strings.h>

#include "command.h"
#include "dos/dos.h"

namespace {

constexpr size_t MAX_LINE = 127; // DOS's longest command line
constexpr size_t MAX_CALL_DEPTH = 32;
constexpr uint32_t AT_END = 0xFFFFFFFF; // the position after a Ctrl-Z

struct BatchContext {
    std::string path;                // the batch file's full DOS path
    uint32_t next = 0;               // where its next line starts
    std::vector<std::string> params; // %0 first
    size_t shift = 0;
    int saved_echo = 1;
};

std::vector<BatchContext> stack;

// Sequential reading of a batch file's lines from a position.
struct LineReader {
    int handle = -1;
    uint32_t pos = 0; // the file position of the next line
    char buf[512];
    uint32_t size = 0, at = 0;
    int at_end = 0;
};

int reader_open(LineReader* r, const std::string& path, uint32_t pos)
{
    if (dos_open(path.c_str(), DOS_READ, &r->handle) != DOS_OK)
        return 1;
    r->pos = pos;
    r->at_end = pos == AT_END || pos > 0x7FFFFFFF;
    uint32_t got = 0;
    if (!r->at_end && dos_seek(r->handle, static_cast<int32_t>(pos), DOS_SEEK_SET, &got) != DOS_OK)
        r->at_end = 1;
    return 0;
}

void reader_close(LineReader* r)
{
    if (r->handle >= 0)
        dos_close(r->handle);
    r->handle = -1;
}

// The next line, without its line end and cut at DOS's length; a Ctrl-Z ends the file. 1 for
// a line, 0 at the end of the file.
int reader_next(LineReader* r, std::string* line)
{
    line->clear();
    uint32_t used = 0;
    int any = 0;
    while (!r->at_end) {
        if (r->at == r->size) {
            r->at = 0;
            if (dos_read(r->handle, r->buf, sizeof r->buf, &r->size) != DOS_OK || r->size == 0) {
                r->size = 0;
                r->at_end = 1;
                break;
            }
        }
        char ch = r->buf[r->at++];
        any = 1;
        if (ch == '\x1a') { // DOS text ends at Ctrl-Z
            r->at_end = 1;
            break;
        }
        ++used;
        if (ch == '\n')
            break;
        if (line->size() < MAX_LINE)
            line->push_back(ch);
    }
    r->pos = r->at_end ? AT_END : r->pos + used;
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    return any && (used > 0 || !line->empty());
}

std::string label_of(const std::string& text)
{
    size_t start = text.find_first_not_of(" \t:");
    if (start == std::string::npos)
        return std::string();
    size_t end = text.find_first_of(" \t", start);
    std::string label = upper(text.substr(start, end == std::string::npos ? end : end - start));
    if (label.size() > 8) // DOS compares the first eight characters of a label
        label.resize(8);
    return label;
}

void pop_context()
{
    echo_on = stack.back().saved_echo;
    stack.pop_back();
}

// The next line of the innermost batch file: 1 for a line, 0 when the file has ended, -1 when
// it cannot be read any more (a removed file, a disk taken out).
int next_line(BatchContext* top, std::string* line)
{
    LineReader reader;
    if (reader_open(&reader, top->path, top->next) != 0)
        return -1;
    int got = reader_next(&reader, line);
    top->next = reader.pos;
    reader_close(&reader);
    return got;
}

// Runs batch lines until every batch file started from here has ended.
void run_batches()
{
    while (!stack.empty() && !exit_requested) {
        if (break_pressed) {
            break_pressed = 0;
            if (ask_yes_no_key("Terminate batch job (Y/N)? ")) {
                batch_stop_all();
                break;
            }
        }
        BatchContext& top = stack.back();
        std::string line;
        int got = next_line(&top, &line);
        if (got <= 0) {
            if (got < 0)
                err_line("Batch file missing");
            pop_context();
            continue;
        }
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == ':')
            continue;
        std::string expanded = batch_expand(line.substr(start));
        if (expanded.size() > MAX_LINE)
            expanded.resize(MAX_LINE);
        int silent = 0;
        size_t at = expanded.find_first_not_of(" \t");
        if (at != std::string::npos && expanded[at] == '@') {
            silent = 1;
            expanded.erase(0, at + 1);
        }
        if (expanded.find_first_not_of(" \t") == std::string::npos)
            continue;
        if (echo_on && !silent) {
            out("\r\n");
            show_prompt();
            out_line(expanded.c_str());
        }
        execute_line(expanded.c_str());
    }
}

} // namespace

std::vector<std::string> batch_split_params(const std::string& word, const std::string& args)
{
    std::vector<std::string> params{word};
    for (std::string& param : split_words(args.c_str(), WORDS_DOS_SEPARATORS | WORDS_KEEP_QUOTES))
        params.push_back(std::move(param));
    return params;
}

int batch_active() { return !stack.empty(); }

int batch_start(const std::string& word, const std::string& path, const std::string& args, int call)
{
    int handle;
    if (dos_open(path.c_str(), DOS_READ, &handle) != DOS_OK) {
        err_line("Batch file missing");
        last_failed = 1;
        return 1;
    }
    dos_close(handle);
    if (call && stack.size() >= MAX_CALL_DEPTH) {
        // Each CALL keeps its caller waiting: a batch file that calls itself would nest
        // without end. The whole job stops, as nothing after the CALL can run as meant.
        err_line("Batch files nested too deeply");
        batch_stop_all();
        last_failed = 1;
        return 1;
    }
    BatchContext context;
    context.path = path;
    context.params = batch_split_params(word, args);
    if (!call && !stack.empty()) {
        context.saved_echo = stack.back().saved_echo;
        stack.back() = context;
        return 0;
    }
    context.saved_echo = echo_on;
    int outermost = stack.empty();
    stack.push_back(context);
    if (outermost) {
        echo_on = 1;
        run_batches();
    }
    return 0;
}

std::string batch_expand(const std::string& line)
{
    if (stack.empty())
        return line;
    return batch_expand_params(line, stack.back().params, stack.back().shift);
}

std::string batch_expand_params(const std::string& line, const std::vector<std::string>& params,
                                size_t shift)
{
    std::string result;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '%') {
            result += line[i];
            continue;
        }
        if (i + 1 >= line.size())
            break;
        char next = line[i + 1];
        if (next == '%') {
            result += '%';
            ++i;
        } else if (isdigit(static_cast<unsigned char>(next))) {
            size_t index = shift + static_cast<size_t>(next - '0');
            if (index < params.size())
                result += params[index];
            ++i;
        } else {
            size_t close = line.find('%', i + 1);
            if (close == std::string::npos)
                continue; // a lone percent sign is dropped
            const char* value = dos_getenv(line.substr(i + 1, close - i - 1).c_str());
            if (value)
                result += value;
            i = close;
        }
    }
    return result;
}

void batch_goto(const std::string& label)
{
    if (stack.empty())
        return;
    std::string wanted = label_of(label);
    BatchContext& top = stack.back();
    LineReader reader;
    if (!wanted.empty() && reader_open(&reader, top.path, 0) == 0) {
        std::string line;
        while (reader_next(&reader, &line)) {
            size_t start = line.find_first_not_of(" \t");
            if (start != std::string::npos && line[start] == ':' &&
                label_of(line.substr(start)) == wanted) {
                top.next = reader.pos;
                reader_close(&reader);
                return;
            }
        }
        reader_close(&reader);
    }
    err_line("Label not found");
    pop_context();
}

void batch_shift()
{
    if (!stack.empty())
        ++stack.back().shift;
}

void batch_stop_all()
{
    while (!stack.empty())
        pop_context();
}

int cmd_goto(const char* args)
{
    batch_goto(args);
    return 0;
}

int cmd_shift(const char* args)
{
    batch_shift();
    return 0;
}

int cmd_call(const char* args)
{
    std::string word, rest;
    split_command(args, &word, &rest);
    return execute_command(word, rest, 1);
}
