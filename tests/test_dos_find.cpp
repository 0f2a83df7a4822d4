// Find first / find next over changing host directories, the record's fields, and the kit's
// find_file on top of it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dos/dos.h"
#include "support/dosfixture.h"
#include "ui/kit/kit.h"

namespace {

void set_mtime(const std::string& path, time_t t)
{
    struct timeval tv[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimes(path.c_str(), tv), 0);
}

TEST(DosFindRecord, FieldsAndClamping)
{
    TempDrive c;
    c.write("A.TXT", "12345");
    c.write("OLD.TXT");
    c.write("FUTURE.TXT");
    c.write("HUGE.BIN");
    ASSERT_EQ(truncate(c.host("HUGE.BIN").c_str(), off_t(3) << 30), 0); // sparse, 3 GiB
    struct tm tm = {};
    tm.tm_year = 1996 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 14;
    tm.tm_hour = 13;
    tm.tm_min = 45;
    tm.tm_sec = 31;
    tm.tm_isdst = -1;
    set_mtime(c.host("A.TXT"), mktime(&tm));
    set_mtime(c.host("OLD.TXT"), 86400);
    set_mtime(c.host("FUTURE.TXT"), time_t(4200000000LL) * 2);
    dos_test_init({{'C', c.path}});
    DosFindRecord rec;
    ASSERT_EQ(dos_find_first("C:\\A.TXT", 0, &rec), DOS_OK);
    EXPECT_STREQ(rec.name, "A.TXT");
    EXPECT_EQ(rec.attrib, 0x20);
    EXPECT_EQ(+rec.file_size, 5u);
    EXPECT_EQ(+rec.file_date, ((1996 - 1980) << 9) | (3 << 5) | 14);
    EXPECT_EQ(+rec.file_time, (13 << 11) | (45 << 5) | 15);
    ASSERT_EQ(dos_find_first("C:\\OLD.TXT", 0, &rec), DOS_OK);
    EXPECT_EQ(+rec.file_date, (0 << 9) | (1 << 5) | 1);
    ASSERT_EQ(dos_find_first("C:\\FUTURE.TXT", 0, &rec), DOS_OK);
    EXPECT_EQ(+rec.file_date >> 9, 127);
    ASSERT_EQ(dos_find_first("C:\\HUGE.BIN", 0, &rec), DOS_OK);
    EXPECT_EQ(+rec.file_size, 0x7FFFFFFFu);
    EXPECT_EQ(dos_find_first("C:\\NONE.*", 0, &rec), DOSERR_FILE_NOT_FOUND);
    EXPECT_EQ(dos_find_first("C:\\NODIR\\*.*", 0, &rec), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(dos_find_first("Q:\\*.*", 0, &rec), DOSERR_INVALID_DRIVE);
}

// A find of names alone gives the entries the full find gives, with the same directory and
// hidden bits, over entries of every kind: a read-only file, a hidden one, a directory, links
// to a file and to a directory, a broken link and a pipe (neither shown). Only what needs a
// look at each file is left out: the read-only mark, the date, time and size.
TEST(DosFindRecord, NamesAloneGiveTheEntriesOfTheFullFind)
{
    TempDrive c;
    c.write("PLAIN.TXT", "12345");
    c.write("LOCKED.TXT", "l");
    ASSERT_EQ(chmod(c.host("LOCKED.TXT").c_str(), 0444), 0);
    c.write(".hidden", "h");
    c.mkdir("SUB");
    c.write("a long host name.text", "m");
    ASSERT_EQ(symlink(c.host("PLAIN.TXT").c_str(), c.host("TOFILE.TXT").c_str()), 0);
    ASSERT_EQ(symlink(c.host("SUB").c_str(), c.host("TODIR").c_str()), 0);
    ASSERT_EQ(symlink(c.host("NOWHERE").c_str(), c.host("BROKEN.TXT").c_str()), 0);
    ASSERT_EQ(mkfifo(c.host("PIPE.TXT").c_str(), 0644), 0);
    dos_test_init({{'C', c.path}});
    for (int mask : {0x00, 0x21, 0x02, 0x10, 0x37}) {
        SCOPED_TRACE(mask);
        std::vector<std::pair<std::string, int>> full, names;
        DosFindRecord rec;
        for (int rc = dos_find_first("C:\\*.*", mask, &rec); rc == DOS_OK; rc = dos_find_next(&rec))
            full.emplace_back(rec.name, rec.attrib & ~DOS_ATTR_READONLY);
        for (int rc = dos_find_first("C:\\*.*", mask | DOS_FIND_NAMES, &rec); rc == DOS_OK;
             rc = dos_find_next(&rec)) {
            names.emplace_back(rec.name, +rec.attrib);
            EXPECT_EQ(rec.file_size + rec.file_date + rec.file_time, 0u) << rec.name;
        }
        EXPECT_EQ(names, full);
        EXPECT_FALSE(full.empty());
    }
}

// The packed date and time in their parts, at both ends of DOS's range and with every field
// at once; seconds come in twos.
// Find gives exactly the names that match its pattern as DOS compares them (the padded
// 8.3 form), over names of every shape: short fields, full ones, no extension, mangled.
TEST(DosFindPattern, FindGivesTheNamesThatMatch)
{
    TempDrive c;
    const char* const files[] = {"A",
                                 "AB.C",
                                 "ABCDEFGH.TXT",
                                 "ABC.ZIP",
                                 "X.Z",
                                 "README",
                                 "R.ZI",
                                 "ZIP.ZIP",
                                 "A~B.TX",
                                 "12345678",
                                 "Some Notes 7.txt",
                                 "a long name.zip"};
    for (const char* f : files)
        c.write(f);
    dos_test_init({{'C', c.path}});
    std::vector<std::string> all;
    DosFindRecord rec;
    for (int rc = dos_find_first("C:\\*.*", 0, &rec); rc == DOS_OK; rc = dos_find_next(&rec))
        all.push_back(rec.name);
    ASSERT_EQ(all.size(), std::size(files));
    const char* const patterns[] = {"*",     "*.*",      "*.ZIP",  "*.Z*",       "A*",     "A?.*",
                                    "?",     "????????", "*.",     "AB",         "AB.C",   "AB.?",
                                    "A*B.C", "*.TX?",    "???.ZI", "ABCDEFGH.*", "SOM*.*", "*.?"};
    for (const char* p : patterns) {
        std::string pattern = std::string("C:\\") + p;
        std::vector<std::string> want, got;
        for (const std::string& n : all)
            if (dos_match_pattern(p, n.c_str()))
                want.push_back(n);
        for (int rc = dos_find_first(pattern.c_str(), 0, &rec); rc == DOS_OK;
             rc = dos_find_next(&rec))
            got.push_back(rec.name);
        EXPECT_EQ(got, want) << p;
    }
}

TEST(DosDateTime, UnpackTable)
{
    struct Case {
        uint16_t date, time;
        DosDateTime when;
    };
    const Case cases[] = {
        {(0 << 9) | (1 << 5) | 1, 0, {1980, 1, 1, 0, 0, 0}},
        {(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29, {2107, 12, 31, 23, 59, 58}},
        {(46 << 9) | (7 << 5) | 4, (13 << 11) | (5 << 5) | 1, {2026, 7, 4, 13, 5, 2}},
        {(19 << 9) | (2 << 5) | 29, (9 << 11) | (30 << 5) | 15, {1999, 2, 29, 9, 30, 30}},
    };
    for (const Case& k : cases) {
        DosDateTime got = dos_unpack_date(k.date, k.time);
        EXPECT_EQ(got.year, k.when.year);
        EXPECT_EQ(got.month, k.when.month);
        EXPECT_EQ(got.day, k.when.day);
        EXPECT_EQ(got.hour, k.when.hour);
        EXPECT_EQ(got.minute, k.when.minute);
        EXPECT_EQ(got.second, k.when.second) << k.date << " " << k.time;
    }
}

TEST(DosFindChanges, FileVanishedBetweenFirstAndNextIsSkipped)
{
    TempDrive c;
    for (const char* n : {"A.TXT", "B.TXT", "C.TXT"})
        c.write(n);
    dos_test_init({{'C', c.path}});
    DosFindRecord rec;
    ASSERT_EQ(dos_find_first("C:\\*.TXT", 0, &rec), DOS_OK);
    EXPECT_STREQ(rec.name, "A.TXT");
    unlink(c.host("B.TXT").c_str());
    c.write("D.TXT"); // made after find first: not part of this search
    ASSERT_EQ(dos_find_next(&rec), DOS_OK);
    EXPECT_STREQ(rec.name, "C.TXT");
    EXPECT_EQ(dos_find_next(&rec), DOSERR_NO_MORE_FILES);
    EXPECT_EQ(dos_find_next(&rec), DOSERR_NO_MORE_FILES);
    // A new search sees the host afresh.
    std::vector<std::string> names;
    for (int rc = dos_find_first("C:\\*.TXT", 0, &rec); rc == DOS_OK; rc = dos_find_next(&rec))
        names.push_back(rec.name);
    EXPECT_EQ(names, (std::vector<std::string>{"A.TXT", "C.TXT", "D.TXT"}));
}

// Runs body in a child process without the right to read C:\LOCKED; root drops to nobody
// there, since root reads every directory. The child's exit code is the test's answer.
int run_unprivileged(int (*body)())
{
    pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(100);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

TEST(DosFindChanges, UnreadableDirectory)
{
    TempDrive c;
    c.write("LOCKED/F.TXT");
    c.write("OPEN/G.TXT");
    chmod(c.path.c_str(), 0755);
    chmod(c.host("OPEN").c_str(), 0755);
    chmod(c.host("LOCKED").c_str(), 0311);
    dos_test_init({{'C', c.path}});
    int code = run_unprivileged([]() {
        DosFindRecord rec;
        if (dos_find_first("C:\\OPEN\\*.*", 0x37, &rec) != DOS_OK)
            return 1;
        if (dos_find_first("C:\\LOCKED\\*.*", 0x37, &rec) != DOSERR_PATH_NOT_FOUND)
            return 2;
        if (find_file(1, "C:\\LOCKED\\*.*", 0x37, &rec) != 0)
            return 3;
        // It is still listed in its parent.
        if (dos_find_first("C:\\L*.*", 0x10, &rec) != DOS_OK ||
            std::strcmp(rec.name, "LOCKED") != 0)
            return 4;
        return 0;
    });
    EXPECT_EQ(code, 0);
    chmod(c.host("LOCKED").c_str(), 0700);
}

TEST(DosFindChanges, AbandonedSearchesDoNotRunOut)
{
    TempDrive c;
    c.write("A.TXT");
    c.write("B.TXT");
    dos_test_init({{'C', c.path}});
    DosFindRecord old_rec, rec;
    ASSERT_EQ(dos_find_first("C:\\*.*", 0, &old_rec), DOS_OK);
    for (int i = 0; i < 500; i++)
        ASSERT_EQ(dos_find_first("C:\\*.*", 0, &rec), DOS_OK);
    ASSERT_EQ(dos_find_next(&rec), DOS_OK);
    EXPECT_STREQ(rec.name, "B.TXT");
    // The slot of the oldest one was reused: its record ends instead of reading another search.
    EXPECT_EQ(dos_find_next(&old_rec), DOSERR_NO_MORE_FILES);
    DosFindRecord junk = {};
    EXPECT_EQ(dos_find_next(&junk), DOSERR_NO_MORE_FILES);
}

TEST(KitFindFile, DotEntriesOnlyWhenAskedFor)
{
    TempDrive c;
    c.write("SUB/.secret");
    c.write("SUB/FILE.TXT");
    c.mkdir("SUB/INNER");
    dos_test_init({{'C', c.path}});
    auto list = [](const char* pattern, int mask) {
        std::vector<std::string> out;
        DosFindRecord rec;
        for (int f = find_file(1, pattern, mask, &rec); f; f = find_file(0, nullptr, mask, &rec))
            out.push_back(rec.name);
        return out;
    };
    EXPECT_EQ(list("C:\\SUB\\*.*", 0x37).size(), 3u); // FILE.TXT, INNER and the hidden .secret
    EXPECT_EQ(list("C:\\SUB\\*.*", 0x37 | DOS_FIND_DOTS).size(), 5u);
    EXPECT_EQ(list("C:\\SUB\\*.*", 0x10), (std::vector<std::string>{"FILE.TXT", "INNER"}));
    EXPECT_EQ(list("C:\\SUB\\*.*", 0x10 | DOS_FIND_DOTS),
              (std::vector<std::string>{".", "..", "FILE.TXT", "INNER"}));
    // The root has no parent entries, as in DOS.
    EXPECT_EQ(list("C:\\*.*", 0x10 | DOS_FIND_DOTS), (std::vector<std::string>{"SUB"}));
    EXPECT_EQ(list("C:\\SUB\\*.TXT", 0x10 | DOS_FIND_DOTS), (std::vector<std::string>{"FILE.TXT"}));
    EXPECT_EQ(list("C:\\SUB\\NONE.*", 0x37), (std::vector<std::string>{}));
}

} // namespace
