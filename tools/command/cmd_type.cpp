// TYPE: a text file to standard output, up to its Ctrl-Z, shown as the DOS console shows it.
#include <cstring>

#include "command.h"
#include "dos/dos.h"

int cmd_type(const char* args)
{
    std::vector<std::string> words = split_args(args);
    if (words.empty()) {
        err_line("Required parameter missing");
        return 1;
    }
    int failed = 0;
    for (const std::string& word : words) {
        int handle;
        if (has_wildcards(word.c_str()) || dos_is_directory(word.c_str()) ||
            dos_open(word.c_str(), DOS_READ, &handle) != DOS_OK) {
            std::string message = "File not found - " + upper(word);
            err_line(message.c_str());
            failed = 1;
            continue;
        }
        char buf[8192];
        uint32_t got = 0;
        int done = 0;
        while (!done && dos_read(handle, buf, sizeof buf, &got) == DOS_OK && got > 0) {
            const char* eof = static_cast<const char*>(memchr(buf, 0x1a, got));
            if (eof) {
                got = static_cast<uint32_t>(eof - buf);
                done = 1;
            }
            out_bytes(buf, got);
        }
        out_end();
        dos_close(handle);
    }
    return failed;
}
