// COPY with DOS's rules: a wildcard destination (such as "*.*") takes each source's name, a
// directory destination receives the files under their own names, a single destination file
// with several sources ("A+B C", "*.TXT ALL.TXT") joins them, a device receives the data, and a
// file is never copied onto itself. A plain copy keeps the source's date and time; a copy that
// fails part-way (a full disk) removes its partial target.
#include <cctype>

#include "command.h"
#include "dos/dos.h"

namespace {

enum { DEST_DIR, DEST_PATTERN, DEST_FILE, DEST_DEVICE };

struct Source {
    std::string path;
    std::string name;
};

std::string full_path(const std::string& spec)
{
    char full[DOS_MAX_PATH + 1];
    if (dos_parse_file_spec(spec.c_str(), nullptr, nullptr, nullptr, nullptr, full) != DOS_OK)
        return std::string();
    return full;
}

// Blanks around '+' do not separate the parts of a join.
std::string join_plus(const char* args)
{
    std::string text = args;
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ' || text[i] == '\t') {
            size_t next = text.find_first_not_of(" \t", i);
            if (next != std::string::npos && text[next] == '+') {
                i = next - 1;
                continue;
            }
            if (!result.empty() && result.back() == '+')
                continue;
        }
        result += text[i];
    }
    return result;
}

void report(int error)
{
    if (error == DOSERR_DISK_FULL)
        err_line("Insufficient disk space");
    else if (error == DOSERR_ACCESS_DENIED)
        err_line("Access denied");
    else
        err_line(dos_error_text(error));
}

int copy_data(const std::string& from, const std::string& to, int append, int keep_time)
{
    int in;
    int error = dos_open(from.c_str(), DOS_READ, &in);
    if (error != DOS_OK)
        return error;
    uint16_t time = 0, date = 0;
    dos_get_ftime(in, &time, &date);
    int output;
    if (append) {
        error = dos_open(to.c_str(), DOS_WRITE, &output);
        uint32_t end;
        if (error == DOS_OK)
            dos_seek(output, 0, DOS_SEEK_END, &end);
    } else {
        error = dos_create(to.c_str(), 0, &output);
    }
    if (error != DOS_OK) {
        dos_close(in);
        return error;
    }
    // A short read of a disk file is its end, as DOS's COPY takes it; a device (CON) is read
    // until it has no more.
    uint16_t info = 0x80;
    dos_device_info(in, &info);
    int disk_file = !(info & 0x80);
    static char buf[65536];
    uint32_t got = 0;
    while ((error = dos_read(in, buf, sizeof buf, &got)) == DOS_OK && got > 0) {
        uint32_t written = 0;
        error = dos_write(output, buf, got, &written);
        if (error == DOS_OK && written < got)
            error = DOSERR_DISK_FULL;
        if (error != DOS_OK || (disk_file && got < sizeof buf))
            break;
    }
    if (error == DOS_OK && keep_time)
        dos_set_ftime(output, time, date);
    dos_close(output);
    dos_close(in);
    if (error != DOS_OK && !append)
        dos_delete(to.c_str());
    return error;
}

int copy_to_device(const Source& source, const std::string& device)
{
    int in;
    int error = dos_open(source.path.c_str(), DOS_READ, &in);
    if (error != DOS_OK)
        return error;
    std::string name = upper(device);
    while (!name.empty() && name.back() == ':')
        name.pop_back();
    int to_console = name == "CON";
    int output = -1;
    if (!to_console && (error = dos_open(name.c_str(), DOS_WRITE, &output)) != DOS_OK) {
        dos_close(in);
        return error;
    }
    char buf[16384];
    uint32_t got = 0;
    while ((error = dos_read(in, buf, sizeof buf, &got)) == DOS_OK && got > 0) {
        uint32_t written = 0;
        if (to_console)
            out_bytes(buf, got);
        else if ((error = dos_write(output, buf, got, &written)) != DOS_OK)
            break;
    }
    if (to_console)
        out_end();
    if (output >= 0)
        dos_close(output);
    dos_close(in);
    return error;
}

// The parts of a join ("A+B+C"), the empty ones left out.
std::vector<std::string> source_specs(const std::string& word)
{
    std::vector<std::string> specs;
    for (const std::string& part : dos_split_list(word, '+'))
        if (!part.empty())
            specs.push_back(part);
    return specs;
}

// The files the specifications name; many is set when more than one file is meant (a join,
// a wildcard, a directory). A specification that finds nothing is reported and sets failed.
std::vector<Source> find_sources(const std::vector<std::string>& specs, int* many, int* failed)
{
    *many = specs.size() > 1;
    std::vector<Source> sources;
    for (const std::string& spec : specs) {
        std::string dir;
        std::vector<FileMatch> matches;
        // The names alone: each file is looked at as it is opened.
        if (find_matches(spec, DOS_ATTR_READONLY | DOS_ATTR_ARCHIVE | DOS_FIND_NAMES, &dir,
                         &matches) != DOS_OK) {
            err_line(("File not found - " + upper(spec)).c_str());
            *failed = 1;
            continue;
        }
        if (has_wildcards(spec.c_str()) || dos_is_directory(spec.c_str()) || matches.size() > 1)
            *many = 1;
        for (const FileMatch& match : matches)
            if (!(match.attributes & DOS_ATTR_DIRECTORY))
                sources.push_back({dir + match.name, match.name});
    }
    return sources;
}

struct Destination {
    int kind = DEST_FILE;
    std::string word; // as typed ("" for the current directory)
    std::string dir, pattern, file;
};

// What the destination word names: a directory, a wildcard pattern in a directory, a device
// or one file. False (reported) when it names nothing valid.
bool parse_destination(const std::string& word, Destination* dest)
{
    dest->word = word;
    if (word.empty()) {
        dest->kind = DEST_DIR;
        dest->dir = full_path(".");
    } else if (dos_is_device(word.c_str())) {
        dest->kind = DEST_DEVICE;
    } else if (dos_is_directory(word.c_str()) || word.back() == '\\' ||
               (word.size() == 2 && word[1] == ':')) {
        dest->kind = DEST_DIR;
        dest->dir = full_path(word);
    } else {
        std::string full = full_path(word);
        if (full.empty()) {
            err_line("Invalid destination");
            return false;
        }
        std::string base = full.substr(dir_part(full).size());
        if (has_wildcards(base.c_str())) {
            dest->kind = DEST_PATTERN;
            dest->dir = dir_part(full);
            dest->pattern = base;
        } else {
            dest->file = full;
        }
    }
    if ((dest->kind == DEST_DIR || dest->kind == DEST_PATTERN) && dest->dir.empty()) {
        err_line("Invalid destination");
        return false;
    }
    return true;
}

std::string target_of(const Destination& dest, const Source& source)
{
    if (dest.kind == DEST_DIR)
        return dos_join_path(dest.dir, source.name);
    if (dest.kind == DEST_PATTERN)
        return dest.dir + upper(apply_wildcards(dest.pattern.c_str(), source.name.c_str()));
    return dest.file;
}

// Each source to the device; returns the files copied.
int copy_all_to_device(const std::vector<Source>& sources, const Destination& dest, int many,
                       int* failed)
{
    int copied = 0;
    for (const Source& source : sources) {
        if (many)
            out_line(source.name.c_str());
        int error = copy_to_device(source, dest.word);
        if (error != DOS_OK) {
            report(error);
            *failed = 1;
            continue;
        }
        ++copied;
    }
    return copied;
}

// The sources one after another into one target ("A+B" alone joins into A); returns 1 when
// the target was written.
int join_sources(const std::vector<Source>& sources, const Destination& dest, int* failed)
{
    std::string target = dest.word.empty() ? sources[0].path : target_of(dest, sources[0]);
    int written = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
        const Source& source = sources[i];
        out_line(source.name.c_str());
        if (same_file(source.path, target)) {
            if (i == 0 && !written) {
                written = 1; // the first part is the target: the rest is appended
                continue;
            }
            err_line("Content of destination lost before copy");
            *failed = 1;
            continue;
        }
        int error = copy_data(source.path, target, written, 0);
        if (error != DOS_OK) {
            report(error);
            *failed = 1;
            continue;
        }
        written = 1;
    }
    return written;
}

// Each source to its own target, its date and time kept; returns the files copied.
int copy_each(const std::vector<Source>& sources, const Destination& dest, int many, int* failed)
{
    int copied = 0;
    for (const Source& source : sources) {
        std::string target = target_of(dest, source);
        if (same_file(source.path, target)) {
            err_line("File cannot be copied onto itself");
            *failed = 1;
            continue;
        }
        if (many)
            out_line(source.name.c_str());
        int error = copy_data(source.path, target, 0, 1);
        if (error != DOS_OK) {
            report(error);
            *failed = 1;
            continue;
        }
        ++copied;
    }
    return copied;
}

} // namespace

int cmd_copy(const char* args)
{
    std::string switches;
    std::vector<std::string> words;
    take_switches(split_args(join_plus(args).c_str()), &switches, &words);
    if (words.empty()) {
        err_line("Required parameter missing");
        return 1;
    }
    if (words.size() > 2) {
        err_line("Too many parameters");
        return 1;
    }
    std::vector<std::string> specs = source_specs(words[0]);
    int failed = 0, many = 0;
    std::vector<Source> sources = find_sources(specs, &many, &failed);
    if (sources.empty()) {
        outf("%9d file(s) copied\r\n", 0);
        return 1;
    }
    Destination dest;
    if (!parse_destination(words.size() > 1 ? words[1] : std::string(), &dest))
        return 1;
    int copied = 0;
    if (dest.kind == DEST_DEVICE)
        copied = copy_all_to_device(sources, dest, many, &failed);
    else if (specs.size() > 1 || (dest.kind == DEST_FILE && sources.size() > 1))
        copied = join_sources(sources, dest, &failed);
    else
        copied = copy_each(sources, dest, many, &failed);
    outf("%9d file(s) copied\r\n", copied);
    return failed;
}
