// Makes the demo drive: DIR/PRODIGY holding a few real ZIP packages with documentation, a
// program, a batch file, a demo package and an enclosed archive, dated apart so that the log
// shows them newest first.
#include <sys/stat.h>
#include <utime.h>

#include <zip.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

std::string lines(const char* prefix, int count)
{
    std::string text;
    for (int i = 1; i <= count; i++)
        text += std::string(prefix) + ", line " + std::to_string(i) +
                ": the quick brown fox jumps over the lazy dog.\r\n";
    return text;
}

bool make_zip(const std::string& path, const Files& files)
{
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        return false;
    for (const auto& [name, data] : files) {
        zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
        if (zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE) < 0) {
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;
}

// SETUP.EXE: a real DOS program (an MZ executable of one segment without relocations) that
// says what it does and shows its command tail. Its code:
//     push cs / pop ds / mov dx,msg / mov ah,9 / int 21h
//     mov cl,[es:80h] / xor ch,ch / mov si,81h / jcxz done
//     next: mov dl,[es:si] / inc si / mov ah,2 / int 21h / loop next
//     done: mov dx,crlf / mov ah,9 / int 21h / mov ax,4C00h / int 21h
std::string setup_exe()
{
    static const unsigned char code[] = {
        0x0e, 0x1f, 0xba, 0x2b, 0x00, 0xb4, 0x09, 0xcd, 0x21, 0x26, 0x8a, 0x0e, 0x80, 0x00, 0x30,
        0xed, 0xbe, 0x81, 0x00, 0xe3, 0x0a, 0x26, 0x8a, 0x14, 0x46, 0xb4, 0x02, 0xcd, 0x21, 0xe2,
        0xf6, 0xba, 0x51, 0x00, 0xb4, 0x09, 0xcd, 0x21, 0xb8, 0x00, 0x4c, 0xcd, 0x21};
    std::string body(reinterpret_cast<const char*>(code), sizeof code);
    body += "Setting up the game pack...\r\nOptions:$\r\n$";
    size_t total = 32 + body.size();
    std::string header(32, '\0');
    auto put = [&header](size_t at, unsigned value) {
        header[at] = static_cast<char>(value & 0xFF);
        header[at + 1] = static_cast<char>(value >> 8);
    };
    header[0] = 'M';
    header[1] = 'Z';
    put(2, total % 512);
    put(4, (total + 511) / 512);
    put(8, 2);     // header paragraphs
    put(10, 0x10); // minimum extra paragraphs
    put(12, 0xFFFF);
    put(16, 0x100); // SP
    put(24, 0x1C);  // relocation table offset
    return header + body;
}

void set_date(const std::string& path, int year, int month, int day)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    utimbuf times{std::mktime(&tm), std::mktime(&tm)};
    utime(path.c_str(), &times);
}

std::string read_file(const std::string& path)
{
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            bytes.append(buf, n);
        std::fclose(f);
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkdemo DIR\n");
        return 2;
    }
    std::string root = argv[1];
    std::string prodigy = root + "/PRODIGY";
    mkdir(root.c_str(), 0755);
    mkdir(prodigy.c_str(), 0755);
    // The packages are made only when missing, so that a user's expansions and log survive
    // a rebuild.
    struct stat st;
    if (stat((prodigy + "/GAMEPACK.ZIP").c_str(), &st) == 0)
        return 0;

    bool ok = make_zip(prodigy + "/GAMEPACK.ZIP",
                       {{"SETUP.EXE", setup_exe()},
                        {"README", lines("Readme", 40)},
                        {"GAME.DOC", lines("Game manual", 120)},
                        {"INSTALL.BAT", "@ECHO OFF\r\nECHO Installing the game pack\r\n"},
                        {"DATA.DAT", std::string(3000, '\x01')},
                        {"LEVELS/LEVEL1.TXT", lines("Level one", 10)}});
    ok = ok && make_zip(prodigy + "/NEWS.ZIP", {{"NEWS.TXT", lines("News", 300)}});
    ok = ok &&
         make_zip(prodigy + "/KORDEMO.ZIP",
                  {{"DEMOBILD.BAT", "@ECHO OFF\r\nECHO Building the demo disks for %1 on %2\r\n"},
                   {"DEMO.INF", lines("Demo information", 25)}});
    std::string inner = root + "/INNER.TMP";
    ok = ok && make_zip(inner, {{"INNER.TXT", lines("Inner archive", 5)}});
    std::string inner_bytes = read_file(inner);
    std::remove(inner.c_str());
    ok = ok && make_zip(prodigy + "/TOOLS.ZIP",
                        {{"TOOLS.TXT", lines("Tools", 15)}, {"EXTRA.ZIP", inner_bytes}});
    if (!ok) {
        std::fprintf(stderr, "mkdemo: could not make the demo packages in %s\n", prodigy.c_str());
        return 1;
    }
    set_date(prodigy + "/GAMEPACK.ZIP", 1994, 3, 15);
    set_date(prodigy + "/NEWS.ZIP", 1994, 4, 1);
    set_date(prodigy + "/KORDEMO.ZIP", 1994, 3, 15);
    set_date(prodigy + "/TOOLS.ZIP", 1993, 11, 30);
    return 0;
}
