// Drives, current directories, path normalisation, files, devices and errors of the DOS layer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "dos/dos.h"
#include "support/dosfixture.h"
#include "ui/kit/kit.h"

namespace {

// Returns the normalised path alone and drops the four parts. The text is copied into the
// std::string, so it outlives the buffers. An empty result means the spec was refused.
std::string full_of(const char* spec)
{
    // Each size counts the closing NUL: "C:" takes 3, a name of 8 characters 9, and a dot with 3
    // characters 5. A directory of 64 characters plus its trailing backslash needs 66.
    char drive[3], dir[66], name[9], ext[5];
    return parse_file_spec(spec, drive, dir, name, ext);
}

// Maps two temporary host directories as C: and D:. Each test gets a new fixture object, so files
// never carry over, but environment variables belong to the process and last until a test unsets
// them.
class DosPaths : public ::testing::Test {
protected:
    TempDrive c, d;
    void SetUp() override
    {
        c.mkdir("GAMES/DOOM");
        c.mkdir("PRODIGY");
        c.write("GAMES/README.TXT", "hello");
        d.mkdir("WORK");
        // Mapping the drives again for every test also puts the current drive back to C: and the
        // directories back to the roots, which the tests rely on.
        dos_test_init({{'C', c.path}, {'D', d.path}});
    }
};

TEST_F(DosPaths, ParseFileSpecTable)
{
    // The relative specs below resolve against this directory, so ".." gives the root and
    // "readme.txt" is found in GAMES.
    ASSERT_EQ(dos_chdir("C:\\GAMES"), DOS_OK);
    struct Case {
        const char* spec;
        const char* full;
    };
    // A trailing backslash in the result marks a directory. "doom" gets one because GAMES\DOOM
    // exists, while "C:\NOSUCH" stays a file name because nothing is there. Names are cut to 8 and
    // 3 characters. An unmapped drive, a second dot, a '+' or a wildcard before the last component
    // gives the empty string.
    const Case cases[] = {
        {"C:", "C:\\GAMES\\"},
        {"C:\\", "C:\\"},
        {"..", "C:\\"},
        {"..\\..\\..", "C:\\"},
        {"C:\\..\\GAMES", "C:\\GAMES\\"},
        {"doom", "C:\\GAMES\\DOOM\\"},
        {"doom\\", "C:\\GAMES\\DOOM\\"},
        {"readme.txt", "C:\\GAMES\\README.TXT"},
        {"C:\\NOSUCH", "C:\\NOSUCH"},
        {"C:\\NOSUCH\\", "C:\\NOSUCH\\"},
        {"d:*.zip", "D:\\*.ZIP"},
        {"D:WORK", "D:\\WORK\\"},
        {"c:/games/./doom/../readme.txt", "C:\\GAMES\\README.TXT"},
        {"C:\\LONGFILENAME.EXTENSION", "C:\\LONGFILE.EXT"},
        {"", "C:\\GAMES\\"},
        {"E:\\", ""},
        {"C:\\A.B.C", ""},
        {"C:\\A+B", ""},
        {"C:\\*\\X", ""},
    };
    for (const Case& k : cases)
        EXPECT_EQ(full_of(k.spec), k.full) << "spec " << k.spec;
}

// What the tools take for a directory: roots and current directories, a trailing backslash, a
// name in any case; never a file, a pattern, a missing name or an unmapped drive.
TEST_F(DosPaths, IsDirectoryTable)
{
    // README.TXT exists in this directory, so its 0 in the table means "not a directory" and not
    // "not found".
    ASSERT_EQ(dos_chdir("C:\\GAMES"), DOS_OK);
    struct Case {
        const char* path;
        int dir;
    };
    const Case cases[] = {
        {"C:\\", 1},
        {"C:", 1},
        {"D:\\", 1},
        {"E:\\", 0},
        {"doom", 1},
        {"C:\\GAMES\\", 1},
        {"c:\\games\\doom", 1},
        {"..", 1},
        {"README.TXT", 0},
        {"README.TXT\\", 0},
        {"D:\\WORK", 1},
        {"D:\\W*", 0},
        {"C:\\NOSUCH", 0},
        {"C:\\NOSUCH\\", 0},
        {"", 1},
        {"C:\\A+B", 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(dos_is_directory(k.path), k.dir) << k.path;
}

// A directory and a name joined as DOS reads them: one backslash between, none after a drive
// alone (its current directory), the root for an empty directory.
TEST(DosJoinPath, Table)
{
    struct Case {
        const char* dir;
        const char* name;
        const char* path;
    };
    // The join works on the text alone, so no drives are set up here. An empty name still gets the
    // separator, which turns "GAMES" into "GAMES\".
    const Case cases[] = {
        {"C:\\GAMES", "DOOM.EXE", "C:\\GAMES\\DOOM.EXE"},
        {"C:\\GAMES\\", "*.*", "C:\\GAMES\\*.*"},
        {"C:\\", "A.TXT", "C:\\A.TXT"},
        {"C:", "A.TXT", "C:A.TXT"},
        {"", "A.TXT", "\\A.TXT"},
        {"GAMES", "", "GAMES\\"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(dos_join_path(k.dir, k.name), k.path) << k.dir << " + " << k.name;
}

// The parts put together give the full path again: the drive keeps its colon, the directory both
// its backslashes and the extension its dot.
TEST_F(DosPaths, ParseFileSpecParts)
{
    char drive[3], dir[66], name[9], ext[5];
    EXPECT_STREQ(parse_file_spec("c:\\games\\game.zip", drive, dir, name, ext),
                 "C:\\GAMES\\GAME.ZIP");
    EXPECT_STREQ(drive, "C:");
    EXPECT_STREQ(dir, "\\GAMES\\");
    EXPECT_STREQ(name, "GAME");
    EXPECT_STREQ(ext, ".ZIP");
    // The buffers still hold the parts of the previous call, so the empty drive afterwards shows
    // that a refused spec clears it.
    EXPECT_STREQ(parse_file_spec("Q:\\X", drive, dir, name, ext), "");
    EXPECT_STREQ(drive, "");
}

TEST_F(DosPaths, DirectoryPathsKeepTheSixtyFourCharacterLimit)
{
    // Five components of 9 characters, then 12 and 7: a directory path of exactly 64.
    std::string dir = "C:";
    // Each round adds 9 characters, such as "\DIR0XXXX", 45 in all. Every level is created at once
    // because dos_mkdir needs an existing parent.
    for (int i = 0; i < 5; i++) {
        dir += "\\DIR" + std::to_string(i) + "XXXX";
        ASSERT_EQ(dos_mkdir(dir.c_str()), DOS_OK);
    }
    dir += "\\ABCDEFGH.IJ";
    ASSERT_EQ(dos_mkdir(dir.c_str()), DOS_OK);
    dir += "\\ABCDEF";
    // 45 + 12 + 7 makes 64, counting the leading backslash; the other 2 are the "C:".
    ASSERT_EQ(dir.size(), 2u + 64u);
    ASSERT_EQ(dos_mkdir(dir.c_str()), DOS_OK);
    EXPECT_EQ(dos_chdir(dir.c_str()), DOS_OK);
    int h;
    // The limit applies to the directory and not to the whole path, so a file in the deepest
    // directory can still be created.
    ASSERT_EQ(dos_create((dir + "\\F.TXT").c_str(), 0, &h), DOS_OK);
    dos_close(h);
    EXPECT_EQ(full_of((dir + "\\F.TXT").c_str()), dir + "\\F.TXT");
    // One more component makes 66 characters. The calls answer with "path not found", while
    // parse_file_spec returns an empty string.
    EXPECT_EQ(dos_mkdir((dir + "\\X").c_str()), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(full_of((dir + "\\X\\F.TXT").c_str()), "");
    EXPECT_EQ(dos_create((dir + "\\X\\F.TXT").c_str(), 0, &h), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(dos_chdir((dir + "\\X").c_str()), DOSERR_PATH_NOT_FOUND);
}

TEST_F(DosPaths, CurrentDirectoriesPerDrive)
{
    char buf[65];
    // Two drive numberings are in use. dos_get_drive, dos_set_drive and dos_drive_valid count from
    // 0 for A:, so C: is 2 and Z: is 25. dos_getcwd takes 0 for the current drive and counts from
    // 1 for A:, so D: is 4 there and 3 here.
    EXPECT_EQ(dos_get_drive(), 2);
    ASSERT_EQ(dos_chdir("C:\\GAMES\\DOOM"), DOS_OK);
    ASSERT_EQ(dos_chdir("D:\\WORK"), DOS_OK);
    EXPECT_EQ(dos_get_drive(), 2); // a chdir on D: leaves the drive alone
    ASSERT_EQ(dos_getcwd(0, buf), DOS_OK);
    // The directory comes back without drive or leading backslash, so a root reads as an empty
    // string.
    EXPECT_STREQ(buf, "GAMES\\DOOM");
    ASSERT_EQ(dos_getcwd(4, buf), DOS_OK);
    EXPECT_STREQ(buf, "WORK");
    ASSERT_EQ(dos_set_drive(3), DOS_OK);
    EXPECT_EQ(full_of("X.TXT"), "D:\\WORK\\X.TXT");
    EXPECT_EQ(dos_set_drive(4), DOSERR_INVALID_DRIVE);
    EXPECT_EQ(dos_drive_valid(25), 1);
    EXPECT_EQ(dos_drive_valid(0), 0);
    EXPECT_EQ(dos_chdir("C:\\NOSUCH"), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(dos_chdir("Q:\\"), DOSERR_INVALID_DRIVE);
    EXPECT_EQ(dos_getcwd(17, buf), DOSERR_INVALID_DRIVE);
}

TEST_F(DosPaths, StartsInTheDriveHoldingTheHostDirectory)
{
    // The second argument is a host directory; the drive whose root contains it becomes current,
    // and the rest of the path becomes that drive's directory.
    dos_test_init({{'C', c.path}, {'D', d.path}}, d.host("WORK").c_str());
    char buf[65];
    EXPECT_EQ(dos_get_drive(), 3);
    dos_getcwd(0, buf);
    EXPECT_STREQ(buf, "WORK");
    // D: now lies inside C:, so both roots contain GAMES/DOOM. With C: the directory would read
    // "GAMES\DOOM"; with D: it is just "DOOM".
    dos_test_init({{'C', c.path}, {'D', c.host("GAMES")}}, c.host("GAMES/DOOM").c_str());
    EXPECT_EQ(dos_get_drive(), 3); // the longest root wins
    dos_getcwd(0, buf);
    EXPECT_STREQ(buf, "DOOM");
}

TEST_F(DosPaths, NothingLeavesTheDriveRoot)
{
    // The file lies next to the root of C: on the host, where a ".." that got past the root would
    // lead. The process id keeps parallel runs apart.
    c.write("../outside_" + std::to_string(getpid()), "secret");
    // Going above the root is no error: the surplus ".." components are dropped and the root
    // remains.
    ASSERT_EQ(dos_chdir("C:\\..\\..\\.."), DOS_OK);
    char buf[65];
    dos_getcwd(0, buf);
    EXPECT_STREQ(buf, "");
    std::string host;
    ASSERT_EQ(dos_host_path("C:\\..\\..\\X.TXT", &host), DOS_OK);
    EXPECT_EQ(host, c.host("X.TXT"));
    int h;
    EXPECT_NE(dos_open(("..\\OUTSIDE_" + std::to_string(getpid())).c_str(), DOS_READ, &h), DOS_OK);
    // The file is outside the drive's directory, so the test removes it itself.
    unlink(c.host("../outside_" + std::to_string(getpid())).c_str());
}

TEST_F(DosPaths, FilesReadWriteSeekAndTimes)
{
    int h;
    ASSERT_EQ(dos_create("C:\\GAMES\\NEW.DAT", 0, &h), DOS_OK);
    uint32_t n;
    ASSERT_EQ(dos_write(h, "abcdef", 6, &n), DOS_OK);
    EXPECT_EQ(n, 6u);
    uint32_t pos;
    ASSERT_EQ(dos_seek(h, 2, DOS_SEEK_SET, &pos), DOS_OK);
    EXPECT_EQ(pos, 2u);
    char buf[8] = {};
    ASSERT_EQ(dos_read(h, buf, 3, &n), DOS_OK);
    EXPECT_EQ(std::string(buf, n), "cde");
    // One byte before the end of 6 is position 5, where the empty write below cuts off the "f".
    ASSERT_EQ(dos_seek(h, -1, DOS_SEEK_END, &pos), DOS_OK);
    EXPECT_EQ(pos, 5u);
    // A write of zero bytes cuts the file at the position, as in DOS.
    ASSERT_EQ(dos_write(h, "", 0, &n), DOS_OK);
    // The packed DOS time holds hours, minutes and seconds halved, so this is 10:30:10. The date
    // counts years from 1980 and gives 15 June 1995.
    ASSERT_EQ(dos_set_ftime(h, (10 << 11) | (30 << 5) | 5, ((1995 - 1980) << 9) | (6 << 5) | 15),
              DOS_OK);
    uint16_t t, dt;
    ASSERT_EQ(dos_get_ftime(h, &t, &dt), DOS_OK);
    EXPECT_EQ(t, (10 << 11) | (30 << 5) | 5);
    EXPECT_EQ(dt, ((1995 - 1980) << 9) | (6 << 5) | 15);
    EXPECT_EQ(dos_commit(h), DOS_OK);
    EXPECT_EQ(dos_close(h), DOS_OK);
    EXPECT_EQ(c.read("GAMES/NEW.DAT"), "abcde");
    // A closed handle is no longer valid, so a second close is reported and does not pass
    // silently.
    EXPECT_EQ(dos_close(h), DOSERR_INVALID_HANDLE);
    EXPECT_EQ(dos_read(99, buf, 1, &n), DOSERR_INVALID_HANDLE);
    EXPECT_EQ(dos_create_new("C:\\GAMES\\NEW.DAT", 0, &h), DOSERR_FILE_EXISTS);
}

TEST_F(DosPaths, ErrorsOfFileCalls)
{
    int h;
    // A missing last component is "file not found"; a missing directory before it, as in the next
    // line, is "path not found".
    EXPECT_EQ(dos_open("C:\\NOSUCH.TXT", DOS_READ, &h), DOSERR_FILE_NOT_FOUND);
    EXPECT_EQ(dos_open("C:\\NODIR\\X.TXT", DOS_READ, &h), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(dos_open("Q:\\X.TXT", DOS_READ, &h), DOSERR_INVALID_DRIVE);
    EXPECT_EQ(dos_open("C:\\GAMES", DOS_READ, &h), DOSERR_ACCESS_DENIED);
    EXPECT_EQ(dos_create("C:\\GAMES", 0, &h), DOSERR_ACCESS_DENIED);
    EXPECT_EQ(dos_delete("C:\\NOSUCH.TXT"), DOSERR_FILE_NOT_FOUND);
    EXPECT_EQ(dos_mkdir("C:\\GAMES"), DOSERR_ACCESS_DENIED);
    EXPECT_EQ(dos_mkdir("C:\\NODIR\\SUB"), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(dos_rmdir("C:\\GAMES"), DOSERR_ACCESS_DENIED); // not empty
    EXPECT_EQ(dos_rmdir("C:\\"), DOSERR_ACCESS_DENIED);
    ASSERT_EQ(dos_chdir("C:\\GAMES\\DOOM"), DOS_OK);
    // DOOM is empty, so only its being the current directory stops the removal. After the change
    // to the root the same call succeeds.
    EXPECT_EQ(dos_rmdir("C:\\GAMES\\DOOM"), DOSERR_CURRENT_DIR);
    ASSERT_EQ(dos_chdir("C:\\"), DOS_OK);
    EXPECT_EQ(dos_rmdir("C:\\GAMES\\DOOM"), DOS_OK);
    EXPECT_FALSE(c.exists("GAMES/DOOM"));
    EXPECT_EQ(dos_rename("C:\\GAMES\\README.TXT", "D:\\README.TXT"), DOSERR_NOT_SAME_DEVICE);
    // Without write permission on the host the file counts as read-only in DOS. Deleting must then
    // fail too, although a POSIX host looks only at the directory's permissions for that.
    chmod(c.host("GAMES/README.TXT").c_str(), 0444);
    EXPECT_EQ(dos_open("C:\\GAMES\\README.TXT", DOS_WRITE, &h), DOSERR_ACCESS_DENIED);
    EXPECT_EQ(dos_delete("C:\\GAMES\\README.TXT"), DOSERR_ACCESS_DENIED); // read-only
    EXPECT_EQ(dos_create("C:\\GAMES\\README.TXT", 0, &h), DOSERR_ACCESS_DENIED);
    EXPECT_TRUE(c.exists("GAMES/README.TXT"));
    // 9999 stands for a code without a text of its own: it must still give a non-empty string. No
    // text ends in a newline.
    for (int e : {2, 3, 4, 5, 6, 8, 15, 18, 50, 9999}) {
        const char* t = dos_error_text(e);
        ASSERT_TRUE(t && *t);
        EXPECT_NE(t[std::strlen(t) - 1], '\n');
    }
    EXPECT_STREQ(dos_error_text(2), "No such file or directory");
    EXPECT_STREQ(dos_error_text(5), "Permission denied");
    EXPECT_STREQ(dos_error_text(50), "No such device");
}

TEST_F(DosPaths, RenameAndReplace)
{
    c.write("A.TXT", "a");
    c.write("B.TXT", "b");
    EXPECT_EQ(dos_rename("C:\\A.TXT", "C:\\B.TXT"), DOSERR_ACCESS_DENIED); // target exists
    EXPECT_EQ(c.read("B.TXT"), "b");
    // A rename may move a file to another directory of the same drive. The new name is stored in
    // capitals, so "c.txt" becomes C.TXT on the host.
    ASSERT_EQ(dos_rename("C:\\A.TXT", "C:\\GAMES\\c.txt"), DOS_OK);
    EXPECT_EQ(c.read("GAMES/C.TXT"), "a");
    // Unlike dos_rename, dos_replace overwrites an existing target. The source comes first and is
    // gone afterwards.
    ASSERT_EQ(dos_replace("C:\\GAMES\\C.TXT", "C:\\B.TXT"), DOS_OK);
    EXPECT_EQ(c.read("B.TXT"), "a");
    EXPECT_FALSE(c.exists("GAMES/C.TXT"));
    EXPECT_EQ(dos_delete("C:\\B.TXT"), DOS_OK);
    EXPECT_FALSE(c.exists("B.TXT"));
}

TEST_F(DosPaths, ToolDriveIsReadOnly)
{
    TempDrive z;
    z.write("TOOL.EXE", "x");
    setenv("KOR_ZDRIVE", z.path.c_str(), 1);
    // KOR_DRIVES cannot take Z: away from the tools.
    setenv("KOR_DRIVES", ("C=" + c.path + ";Z=" + d.path).c_str(), 1);
    // dos_init reads the drives from the environment, so the variables have to be set before it;
    // it replaces the fixture's mapping.
    ASSERT_EQ(dos_init(""), DOS_OK);
    std::string host;
    ASSERT_EQ(dos_host_path("Z:\\TOOL.EXE", &host), DOS_OK);
    EXPECT_EQ(host, z.host("TOOL.EXE"));
    int h;
    EXPECT_EQ(dos_open("Z:\\TOOL.EXE", DOS_READ, &h), DOS_OK);
    dos_close(h);
    EXPECT_EQ(dos_open("Z:\\TOOL.EXE", DOS_READWRITE, &h), DOSERR_ACCESS_DENIED);
    EXPECT_EQ(dos_create("Z:\\NEW.TXT", 0, &h), DOSERR_ACCESS_DENIED);
    EXPECT_EQ(dos_delete("Z:\\TOOL.EXE"), DOSERR_ACCESS_DENIED);
    EXPECT_EQ(dos_mkdir("Z:\\SUB"), DOSERR_ACCESS_DENIED);
    EXPECT_EQ(dos_rename("Z:\\TOOL.EXE", "Z:\\T.EXE"), DOSERR_ACCESS_DENIED);
    int attrib;
    ASSERT_EQ(dos_get_attributes("Z:\\TOOL.EXE", &attrib), DOS_OK);
    // 0x21 is the archive bit 0x20 together with the read-only bit 0x01.
    EXPECT_EQ(attrib, 0x21);
    EXPECT_TRUE(z.exists("TOOL.EXE"));
    EXPECT_FALSE(z.exists("NEW.TXT"));
    unsetenv("KOR_ZDRIVE");
}

TEST_F(DosPaths, DefaultDriveIsHome)
{
    // With KOR_DRIVES unset, C: falls back to the HOME directory and no D: is mapped, although the
    // fixture had set one up.
    unsetenv("KOR_DRIVES");
    // Copied into a string because the pointer from getenv may not survive the setenv that
    // follows.
    std::string old_home = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", c.path.c_str(), 1);
    ASSERT_EQ(dos_init(""), DOS_OK);
    std::string host;
    ASSERT_EQ(dos_host_path("C:\\GAMES", &host), DOS_OK);
    EXPECT_EQ(host, c.host("GAMES"));
    EXPECT_EQ(dos_drive_valid(3), 0);
    setenv("HOME", old_home.c_str(), 1);
}

TEST_F(DosPaths, NulDeviceAnywhere)
{
    // The device is recognised by its base name, so a colon, a directory or an extension makes no
    // difference.
    for (const char* n : {"NUL", "NUL:", "C:\\GAMES\\NUL", "nul.txt"}) {
        int h;
        ASSERT_EQ(dos_open(n, DOS_WRITE, &h), DOS_OK) << n;
        uint32_t w;
        EXPECT_EQ(dos_write(h, "xyz", 3, &w), DOS_OK);
        // The full count is reported though nothing is stored; a smaller one would look like a
        // full disk to the caller.
        EXPECT_EQ(w, 3u);
        dos_close(h);
    }
    EXPECT_FALSE(c.exists("GAMES/NUL"));
    EXPECT_EQ(dos_is_device("LPT1"), 1);
    // The directory X does not exist, which does not matter for a device name.
    EXPECT_EQ(dos_is_device("C:\\X\\COM2.TXT"), 1);
    EXPECT_EQ(dos_is_device("COM5"), 0);
}

TEST_F(DosPaths, PrinterToFileOrSpoolerOrNone)
{
    int h;
    uint32_t w;
    // KOR_PRN takes effect without another dos_init, because it is looked up when the printer is
    // opened. A plain value names the file that gets the output.
    setenv("KOR_PRN", c.host("printed.txt").c_str(), 1);
    ASSERT_EQ(dos_open("PRN", DOS_WRITE, &h), DOS_OK);
    dos_write(h, "page\r\n", 6, &w);
    dos_close(h);
    EXPECT_EQ(c.read("printed.txt"), "page\r\n");

    // "|command" is split into words and run without a shell.
    c.write("spool.sh", "#!/bin/sh\ncat > \"$1\"\n");
    chmod(c.host("spool.sh").c_str(), 0755);
    setenv("KOR_PRN", ("|" + c.host("spool.sh") + " " + c.host("spooled.txt")).c_str(), 1);
    ASSERT_EQ(dos_create("PRN", 0, &h), DOS_OK);
    dos_write(h, "line", 4, &w);
    // The close has to wait for the command to finish, since its output file is read right after.
    dos_close(h);
    EXPECT_EQ(c.read("spooled.txt"), "line");

    // By default PRN is a pipe into lp, when the host has it.
    unsetenv("KOR_PRN");
    std::string old_path = getenv("PATH") ? getenv("PATH") : "";
    c.write("bin/lp", "#!/bin/sh\necho 'request id is lp-1'\ncat > \"" + c.host("lp.out") + "\"\n");
    chmod(c.host("bin/lp").c_str(), 0755);
    // The system directories stay on the PATH so that the script finds cat.
    setenv("PATH", (c.host("bin") + ":/bin:/usr/bin").c_str(), 1);
    ASSERT_EQ(dos_open("LPT1", DOS_WRITE, &h), DOS_OK);
    dos_write(h, "to lp", 5, &w);
    dos_close(h);
    EXPECT_EQ(c.read("lp.out"), "to lp");
    // GAMES holds no lp, so with this PATH there is no printer and the open fails.
    setenv("PATH", c.host("GAMES").c_str(), 1);
    EXPECT_EQ(dos_open("PRN", DOS_WRITE, &h), DOSERR_NO_DEVICE);
    setenv("PATH", old_path.c_str(), 1);
}

TEST_F(DosPaths, FreeSpace)
{
    DosDiskFree f;
    // 0 is the current drive and letters count from 1, which makes 17 below Q:. The sizes depend
    // on the host, so mostly bounds are checked.
    ASSERT_EQ(dos_free_space(0, &f), DOS_OK);
    EXPECT_EQ(f.bytes_per_sector, 512u);
    EXPECT_GE(f.sectors_per_cluster, 1u);
    EXPECT_GT(f.total_clusters, 0u);
    EXPECT_LE(f.free_clusters, f.total_clusters);
    EXPECT_EQ(dos_free_space(17, &f), DOSERR_INVALID_DRIVE);
}

TEST_F(DosPaths, EnvironmentFromTheHost)
{
    setenv("KOR_PATH", "C:\\UTIL;C:\\PRODIGY", 1);
    setenv("PROMPT", "$P$G", 1);
    setenv("KOR", "TRUE", 1);
    ASSERT_EQ(dos_init(""), DOS_OK);
    // The tool drive stays on the PATH after the user's entries; COMSPEC names its shell.
    EXPECT_STREQ(dos_getenv("path"), "C:\\UTIL;C:\\PRODIGY;Z:\\");
    EXPECT_STREQ(dos_getenv("COMSPEC"), "Z:\\COMMAND.COM");
    EXPECT_STREQ(dos_getenv("PROMPT"), "$P$G");
    EXPECT_STREQ(dos_getenv("KOR"), "TRUE");
    // The host's environment is not passed on as a whole: HOME is set on hosts but stays hidden
    // here.
    EXPECT_EQ(dos_getenv("HOME"), nullptr);
    // Names are stored in capitals and looked up in any case. "NAME=" removes the variable, and an
    // empty name is refused.
    ASSERT_EQ(dos_putenv("myvar=1"), DOS_OK);
    EXPECT_STREQ(dos_getenv("MYVAR"), "1");
    ASSERT_EQ(dos_putenv("MYVAR="), DOS_OK);
    EXPECT_EQ(dos_getenv("MYVAR"), nullptr);
    EXPECT_NE(dos_putenv("=x"), DOS_OK);
    unsetenv("KOR_PATH");
    unsetenv("PROMPT");
    unsetenv("KOR");
    // dos_init builds the environment anew, so variables unset on the host disappear from it.
    ASSERT_EQ(dos_init(""), DOS_OK);
    EXPECT_STREQ(dos_getenv("PATH"), "Z:\\");
    EXPECT_EQ(dos_getenv("KOR"), nullptr);
    // A host without PROMPT gets DOS's usual one, so the DOS shell's reminder shows.
    EXPECT_STREQ(dos_getenv("PROMPT"), "$P$G");
    const char* const kept[][2] = {{"C:\\TOOLS;z:\\;C:\\UTIL", "C:\\TOOLS;z:\\;C:\\UTIL"},
                                   {"C:\\TOOLS;", "C:\\TOOLS;Z:\\"},
                                   {"", "Z:\\"}};
    for (const auto& k : kept) {
        setenv("KOR_PATH", k[0], 1);
        ASSERT_EQ(dos_init(""), DOS_OK);
        EXPECT_STREQ(dos_getenv("PATH"), k[1]) << k[0];
    }
    unsetenv("KOR_PATH");
    // A COMSPEC from the host takes precedence over the shell on the tool drive.
    setenv("COMSPEC", "C:\\DOS\\COMMAND.COM", 1);
    ASSERT_EQ(dos_init(""), DOS_OK);
    EXPECT_STREQ(dos_getenv("COMSPEC"), "C:\\DOS\\COMMAND.COM");
    unsetenv("COMSPEC");
}

TEST_F(DosPaths, HostPathsBothWays)
{
    std::string host, dos;
    ASSERT_EQ(dos_host_path("c:\\games\\readme.txt", &host), DOS_OK);
    EXPECT_EQ(host, c.host("GAMES/README.TXT"));
    // NEWDIR does not exist; components that are missing are passed on as written, so a path can
    // be translated before it is created.
    ASSERT_EQ(dos_host_path("C:\\GAMES\\NEWDIR\\NEW.TXT", &host), DOS_OK);
    EXPECT_EQ(host, c.host("GAMES/NEWDIR/NEW.TXT"));
    EXPECT_EQ(dos_host_path("Q:\\X", &host), DOSERR_INVALID_DRIVE);
    c.write("GAMES/Long Name.text");
    ASSERT_EQ(dos_from_host_path(c.host("GAMES/Long Name.text").c_str(), &dos), DOS_OK);
    // The name does not fit 8.3, so it gets a short alias. Only the first 13 characters are
    // compared, "C:\GAMES\" and "LON~"; the rest is left open, but the alias must lead back to the
    // same file.
    EXPECT_EQ(dos.substr(0, 13), "C:\\GAMES\\LON~");
    ASSERT_EQ(dos_host_path(dos.c_str(), &host), DOS_OK);
    EXPECT_EQ(host, c.host("GAMES/Long Name.text"));
    // The host's root lies in none of the mapped drives, so it has no DOS path.
    EXPECT_EQ(dos_from_host_path("/", &dos), DOSERR_PATH_NOT_FOUND);
    ASSERT_EQ(dos_from_host_path(d.path.c_str(), &dos), DOS_OK);
    EXPECT_EQ(dos, "D:\\");
}

} // namespace
