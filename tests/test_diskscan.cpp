// The directory scanner's order, limit and parent entry, the path helpers, and the start-up
// search for the PRODIGY directory and PKUNZIP.EXE.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "dos/dos.h"
#include "dos/dos_internal.h"
#include "services/diskscan.h"
#include "support/dosfixture.h"

namespace {

// Copies the names out in list order and checks the back links on the way: the first entry must
// have a null prev and each later one must point at the entry before it. An empty list gives an
// empty vector.
std::vector<std::string> list_names(DirEntry* head)
{
    std::vector<std::string> out;
    const DirEntry* prev = nullptr;
    for (DirEntry* e = head; e; e = e->next) {
        EXPECT_EQ(e->prev, prev);
        out.push_back(e->name);
        prev = e;
    }
    return out;
}

// The names are copied before the list is freed, so a test can compare them without owning any
// entry. What scan_dir stores in count and truncated is left for the caller to check.
std::vector<std::string> scan(const char* dir, int16_t limit, int16_t* count, int16_t* truncated,
                              const char* pattern = nullptr)
{
    DirEntry* head = scan_dir(dir, pattern, count, limit, truncated);
    auto names = list_names(head);
    free_dir_list(head);
    return names;
}

TEST(DiskScan, DocumentationFirstOrder)
{
    TempDrive c;
    for (const char* n :
         {"README", "SETUP.EXE", "GAME.DOC", "INSTALL.BAT", "DATA.DAT", "PIC.GIF", "NOTES"})
        c.write(n, "x");
    c.mkdir("SUB");
    c.write(".hidden");
    dos_test_init({{'C', c.path}});
    int16_t count, truncated;
    // A hidden host dot-file is listed under its mangled name, as mask 0x37 asks for hidden ones.
    std::string hidden = dos_detail::mangle_name(".hidden", 0);
    // The order goes by kind before name: GAME.DOC and README lead, then the batch file and the
    // program, then the other files. NOTES has no extension and follows the files that have one,
    // and the directory comes last, in brackets.
    EXPECT_EQ(scan("C:\\", 350, &count, &truncated),
              (std::vector<std::string>{"GAME.DOC", "README", "INSTALL.BAT", "SETUP.EXE",
                                        "DATA.DAT", "PIC.GIF", hidden, "NOTES", "[SUB]"}));
    // Seven plain files, the dot-file and SUB make nine, so directories and hidden files count
    // too.
    EXPECT_EQ(count, 9);
    EXPECT_EQ(truncated, 0);
}

// A directory is no file and a hidden file is no file either; patterns match as DOS's do. A
// hidden directory is still a directory, and a pattern never names one.
TEST(DiskScan, DirectoryAndFileExists)
{
    TempDrive c;
    c.mkdir("PKG/SUB");
    c.write("PKG/DEMOBILD.BAT", "x");
    c.write("PKG/GAME.ZIP", "x");
    c.write("PKG/.hidden");
    c.mkdir("PKG/.hiddir");
    dos_test_init({{'C', c.path}});
    struct Case {
        const char* path;
        int dir, file;
    };
    // A pattern counts as a file when something matches it: *.ZIP finds GAME.ZIP, while *.EXE
    // finds nothing. A missing name, or one below a missing directory, gives 0 from both
    // functions.
    const Case cases[] = {
        {"C:\\PKG", 1, 0},        {"C:\\PKG\\SUB", 1, 0},   {"C:\\PKG\\DEMOBILD.BAT", 0, 1},
        {"C:\\PKG\\*.ZIP", 0, 1}, {"C:\\PKG\\*.EXE", 0, 0}, {"C:\\PKG\\NONE", 0, 0},
        {"C:\\NOWHERE\\X", 0, 0},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(dos_is_directory(k.path), k.dir) << k.path;
        EXPECT_EQ(file_exists(k.path), k.file) << k.path;
    }
    std::string hidden = "C:\\PKG\\" + dos_detail::mangle_name(".hidden", 0);
    EXPECT_EQ(file_exists(hidden.c_str()), 0);
    std::string hidden_dir = "C:\\PKG\\" + dos_detail::mangle_name(".hiddir", 0);
    EXPECT_EQ(dos_is_directory(hidden_dir.c_str()), 1);
    // S* would match SUB if the directory test searched by pattern.
    EXPECT_EQ(dos_is_directory("C:\\PKG\\S*"), 0);
}

// README.TXT ranks ahead of C.NOT and A.TXT, so its name counts for more than its extension. Y,
// without an extension, follows Z.ZIP. A directory's extension gives it no place among the files:
// [LONGNAME.EXT] stays in the last group.
TEST(DiskScan, SortKeyClasses)
{
    TempDrive c;
    for (const char* n :
         {"README.TXT", "README.DOC", "A.TXT", "B.INF", "C.NOT", "D.WRI", "E.COM", "Z.ZIP", "Y"})
        c.write(n);
    c.mkdir("LONGNAME.EXT");
    c.mkdir("PLAIN");
    dos_test_init({{'C', c.path}});
    int16_t count, truncated;
    EXPECT_EQ(
        scan("C:", 350, &count, &truncated),
        (std::vector<std::string>{"README.DOC", "B.INF", "README.TXT", "C.NOT", "A.TXT", "D.WRI",
                                  "E.COM", "Z.ZIP", "Y", "[LONGNAME.EXT]", "[PLAIN]"}));
}

TEST(DiskScan, CompareIgnoresCase)
{
    // Both entries start zeroed, so the names are the only thing that differs between them.
    DirEntry a = {}, b = {};
    std::snprintf(a.name, sizeof a.name, "read.me");
    std::snprintf(b.name, sizeof b.name, "GAME.DOC");
    EXPECT_GT(compare_dir_entries(&a, &b), 0);
    std::snprintf(b.name, sizeof b.name, "READ.ME");
    EXPECT_EQ(compare_dir_entries(&a, &b), 0);
}

// The limit cuts the search before the sort. Of five files the first three found are kept and only
// then ordered, so D.DOC is missing although a document would sort to the front.
TEST(DiskScan, LimitAndTruncatedFlag)
{
    TempDrive c;
    for (const char* n : {"E.TXT", "D.DOC", "C.EXE", "B.BAT", "A.DAT"})
        c.write(n);
    dos_test_init({{'C', c.path}});
    int16_t count, truncated;
    // The layer returns entries in host name order: A.DAT, B.BAT, C.EXE come first.
    EXPECT_EQ(scan("C:\\", 3, &count, &truncated),
              (std::vector<std::string>{"B.BAT", "C.EXE", "A.DAT"}));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(truncated, 1);
    // With D.DOC and E.TXT gone exactly three files remain. Reaching the limit is not enough to
    // set the flag; an entry must have been left out.
    unlink(c.host("D.DOC").c_str());
    unlink(c.host("E.TXT").c_str());
    scan("C:\\", 3, &count, &truncated);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(truncated, 0);
    // A directory that does not exist gives an empty list and sets count back to 0 from the 3 of
    // the call before.
    EXPECT_TRUE(scan("C:\\NOSUCH", 3, &count, &truncated).empty());
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(scan("C:\\", 3, &count, &truncated, "*.ZIP").empty());
}

TEST(DiskScan, ParentEntry)
{
    DirEntry* head = nullptr;
    // The head is passed by address because the new entry becomes the head, also when the list was
    // empty.
    add_parent_entry(&head);
    ASSERT_NE(head, nullptr);
    EXPECT_STREQ(head->name, "[.Previous.]");
    EXPECT_EQ(head->attrib, 0x10);
    EXPECT_EQ(head->next, nullptr);
    TempDrive c;
    c.write("A.TXT");
    dos_test_init({{'C', c.path}});
    int16_t count, truncated;
    DirEntry* list = scan_dir("C:\\", nullptr, &count, 10, &truncated);
    add_parent_entry(&list);
    // The parent entry is put in front after the scan, so the sort never moves it. list_names also
    // checks that A.TXT now points back to it.
    EXPECT_EQ(list_names(list), (std::vector<std::string>{"[.Previous.]", "A.TXT"}));
    free_dir_list(list);
    free_dir_list(head);
}

TEST(DiskScan, BackslashHelpers)
{
    struct Case {
        const char* in;
        const char* added;
        const char* stripped;
    };
    const Case cases[] = {
        {"C:", "C:\\", "C:"},
        {"C:\\", "C:\\", "C:"},
        {"", "\\", ""},
        {"C:\\DIR\\", "C:\\DIR\\", "C:\\DIR"},
    };
    for (const Case& k : cases) {
        // The helpers change the string in place, so the buffer needs room for one more character
        // than the input.
        char buf[100];
        std::strcpy(buf, k.in);
        add_backslash(buf);
        EXPECT_STREQ(buf, k.added);
        // Filled again, as add_backslash may have changed it.
        std::strcpy(buf, k.in);
        strip_backslash(buf);
        EXPECT_STREQ(buf, k.stripped);
    }
}

// Directories as the log and the screens keep them: a drive alone is its root, where DOS
// (dos_join_path) would take the drive's current directory.
TEST(DiskScan, PathInDirectory)
{
    struct Case {
        const char* dir;
        const char* name;
        const char* path;
    };
    // One backslash joins the two parts whether or not the directory ends in one. An empty
    // directory gives a path from the root, and an empty name leaves the directory with its
    // closing backslash.
    const Case cases[] = {
        {"C:\\PRODIGY", "GAME.ZIP", "C:\\PRODIGY\\GAME.ZIP"},
        {"C:\\PRODIGY\\", "GAME.ZIP", "C:\\PRODIGY\\GAME.ZIP"},
        {"C:", "GAME.ZIP", "C:\\GAME.ZIP"},
        {"C:\\", "GAME.ZIP", "C:\\GAME.ZIP"},
        {"", "GAME.ZIP", "\\GAME.ZIP"},
        {"\\", "GAME.ZIP", "\\GAME.ZIP"},
        {"C:\\PKG", "*.*", "C:\\PKG\\*.*"},
        {"C:\\PKG", "", "C:\\PKG\\"},
        {"C:", "", "C:\\"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(path_in_dir(k.dir, k.name), k.path) << k.dir << " + " << k.name;
    EXPECT_EQ(dos_join_path("C:", "GAME.ZIP"), "C:GAME.ZIP");
}

TEST(DiskScan, SplitPathFloppyAndRoot)
{
    TempDrive c, a;
    c.mkdir("GAMES");
    dos_test_init({{'C', c.path}, {'A', a.path}});
    // Each size includes the terminating null: two characters for the drive, eight for the name,
    // and a dot with three for the extension.
    char drive[3], dir[66], name[9], ext[5];
    // The whole path is returned in upper case, and the directory part keeps the backslash at both
    // ends.
    EXPECT_STREQ(split_path("c:\\games\\x.zip", drive, dir, name, ext), "C:\\GAMES\\X.ZIP");
    EXPECT_STREQ(drive, "C:");
    EXPECT_STREQ(dir, "\\GAMES\\");
    EXPECT_STREQ(name, "X");
    EXPECT_STREQ(ext, ".ZIP");
    struct Case {
        const char* path;
        int floppy;
        int root;
    };
    // B: is not among the drives set up here. It still counts as a floppy, which goes by the
    // letter, but not as a root, while A: and C: alone do.
    const Case cases[] = {
        {"a:\\games", 1, 0}, {"A:", 1, 1},        {"B:", 1, 0}, {"C:\\PRODIGY", 0, 0},
        {"C:\\", 0, 1},      {"C:\\GAMES", 0, 0}, {"C:", 0, 1},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(on_floppy(k.path), k.floppy) << k.path;
        EXPECT_EQ(is_root_dir(k.path), k.root) << k.path;
    }
    EXPECT_EQ(on_floppy("*"), 0);
}

class Locate : public ::testing::Test {
protected:
    TempDrive c, d;
    // Empties PATH so that the value one test sets does not reach the next.
    void TearDown() override { dos_putenv("PATH="); }
};

// Both places qualify here: the current directory holds the program and PATH names D:\PRODIGY. The
// current directory is taken first, and its result has no closing backslash, unlike those of the
// other searches.
TEST_F(Locate, CurrentDirectoryWithProdigyExeWins)
{
    c.write("prodigy/Prodigy.exe");
    d.mkdir("PRODIGY");
    dos_test_init({{'C', c.path}, {'D', d.path}}, c.host("prodigy").c_str());
    dos_putenv("PATH=D:\\PRODIGY");
    char out[81];
    locate_prodigy_dir(out);
    EXPECT_STREQ(out, "C:\\PRODIGY");
}

TEST_F(Locate, PathElementDirectlyBelowARoot)
{
    c.mkdir("DOS");
    c.mkdir("APPS/PRODIGY");
    c.mkdir("WORK");
    dos_test_init({{'C', c.path}, {'D', d.path}}, c.host("WORK").c_str());
    char out[81];
    // C:\PRODIGY does not exist yet, only APPS\PRODIGY does: an element that ends in a backslash
    // is taken without a look at the disk.
    dos_putenv("PATH=C:\\DOS;C:\\PRODIGY\\");
    locate_prodigy_dir(out);
    EXPECT_STREQ(out, "C:\\PRODIGY\\");
    // Without the backslash the element qualifies only when the directory exists.
    dos_putenv("PATH=C:\\DOS;C:\\PRODIGY");
    locate_prodigy_dir(out);
    EXPECT_STREQ(out, "");
    // This directory exists, but it lies one level below APPS and not directly below the root, so
    // it is passed over.
    dos_putenv("PATH=C:\\APPS\\PRODIGY");
    locate_prodigy_dir(out);
    EXPECT_STREQ(out, "");
    c.mkdir("PRODIGY");
    // Now that the directory exists, the element without a backslash qualifies too. Case does not
    // matter, and the result comes back in upper case with a backslash added.
    dos_putenv("PATH=c:\\dos;c:\\prodigy");
    locate_prodigy_dir(out);
    EXPECT_STREQ(out, "C:\\PRODIGY\\");
}

TEST_F(Locate, ProdigyInTheRootOfTheCurrentDrive)
{
    d.mkdir("WORK");
    d.mkdir("Prodigy");
    // The current directory is on D:, so the root searched is that of D: and not of C:. PATH names
    // no PRODIGY directory that could be taken before it.
    dos_test_init({{'C', c.path}, {'D', d.path}}, d.host("WORK").c_str());
    dos_putenv("PATH=C:\\DOS");
    char out[81];
    locate_prodigy_dir(out);
    EXPECT_STREQ(out, "D:\\PRODIGY\\");
    // A file named PRODIGY is no directory.
    rmdir(d.host("Prodigy").c_str());
    d.write("PRODIGY");
    locate_prodigy_dir(out);
    EXPECT_STREQ(out, "");
}

TEST_F(Locate, ToolInTheGivenDirectoryThenAlongPath)
{
    c.write("PRODIGY/pkunzip.exe");
    c.write("UTIL/PKUNZIP.EXE");
    dos_test_init({{'C', c.path}});
    dos_putenv("PATH=C:\\DOS;C:\\UTIL");
    char out[80];
    locate_tool("C:\\PRODIGY", "PKUNZIP.EXE", out);
    EXPECT_STREQ(out, "C:\\PRODIGY\\PKUNZIP.EXE");
    // With the copy in the given directory gone, the search goes on along PATH, past C:\DOS, which
    // does not exist, to C:\UTIL.
    unlink(c.host("PRODIGY/pkunzip.exe").c_str());
    locate_tool("C:\\PRODIGY", "PKUNZIP.EXE", out);
    EXPECT_STREQ(out, "C:\\UTIL\\PKUNZIP.EXE");
    // The copy in UTIL is still there but no longer reachable through PATH, so the result is an
    // empty string.
    dos_putenv("PATH=");
    locate_tool("C:\\PRODIGY", "PKUNZIP.EXE", out);
    EXPECT_STREQ(out, "");
}

} // namespace
