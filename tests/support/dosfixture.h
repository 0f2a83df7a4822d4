// Test help for mapping temporary host directories as DOS drives.
//
//   TempDrive c;                       // a fresh host directory, removed with everything in it
//   c.mkdir("PRODIGY");                // host-relative paths, '/' separated
//   c.write("PRODIGY/GAME.ZIP", "PK..."); // a file with the given bytes
//   dos_test_init({{'C', c.path}});    // C: = c.path, host cwd unchanged, Z: = the build's zdrive
//   dos_test_init({{'C', c.path}, {'D', d.path}}, (c.path + "/PRODIGY").c_str());
//                                      // also makes the host cwd C:\PRODIGY (the current drive)
//
// dos_test_init sets KOR_DRIVES (and KOR_ZDRIVE to the build's zdrive folder when the test knows
// KOR_BUILD_DIR), clears what a parent DOS layer hands down (KOR_DOSDIRS, KOR_DOSENV) and
// KOR_PATH, KOR, COMSPEC and PROMPT, changes the host working directory (to cwd_host, else to "/"
// so that every drive starts at its root), and calls dos_init. It fails the
// test (ADD_FAILURE) when dos_init fails. The DOS environment then holds PATH=Z:\ and
// PROMPT=$P$G only; use dos_putenv for more.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct TempDrive {
    std::string path; // the host directory, absolute, without a trailing slash

    TempDrive();
    ~TempDrive();
    TempDrive(const TempDrive&) = delete;
    TempDrive& operator=(const TempDrive&) = delete;

    std::string host(const std::string& rel) const;                          // path + "/" + rel
    void mkdir(const std::string& rel) const;                                // with missing parents
    void write(const std::string& rel, const std::string& bytes = "") const; // parents made
    bool exists(const std::string& rel) const;
    std::string read(const std::string& rel) const;
};

void dos_test_init(const std::vector<std::pair<char, std::string>>& drives,
                   const char* cwd_host = nullptr);
