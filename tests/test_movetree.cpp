// move_file and the removal of program trees on temporary drives, with the messages they show
// on the headless kit.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "log/logfile.h"
#include "logscreen/delete.h"
#include "services/diskscan.h"
#include "services/movetree.h"
#include "shell/shell.h"
#include "support/dosfixture.h"
#include "support/screenfixtures.h"
#include "support/shellfixture.h"
#include "ui/kit/kit.h"

namespace {

// The shared scripted answers, under this file's short names.
auto& script = answer_script;
auto& script_pos = answer_pos;
auto& screens = answer_screens;

int count_seen(const std::string& text) { return answer_seen_count(text); }

// Writes the first block and then reports a full disk.
int writes = 0;
int failing_write(int handle, const void* buf, uint32_t count, uint32_t* written)
{
    if (writes++ == 0)
        return dos_disk_write(handle, buf, count, written);
    return dos_disk_write(handle, buf, count / 2, written);
}

uint16_t stamp_of(const char* path, uint16_t* date)
{
    int h = -1;
    uint16_t time = 0;
    EXPECT_EQ(dos_open(path, DOS_READ, &h), 0);
    dos_get_ftime(h, &time, date);
    dos_close(h);
    return time;
}

class MoveTreeTest : public LogStartFixture {
protected:
    TempDrive c, d;

    void SetUp() override
    {
        LogStartFixture::SetUp();
        writes = 0;
        dos_faults.write = nullptr;
        c.mkdir("PRODIGY");
        c.write("PRODIGY/GAME.ZIP", "PK\x05\x06" + std::string(18, '\0'));
    }

    void TearDown() override { dos_faults.write = nullptr; }

    void start()
    {
        start_log_screen({{'C', c.path}, {'D', d.path}}, KEY_ENTER);
        screens.clear();
    }

    DownloadEntry& entry() { return download_table.entries[0]; }

    void expand_into(const char* dir)
    {
        entry().state = 2;
        entry().program_present = 1;
        std::strcpy(entry().program_dir, dir);
        save_log();
    }
};

TEST_F(MoveTreeTest, MoveToAnotherDriveKeepsDateAndTime)
{
    std::string data(10000, 'z');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (char)(i * 7);
    c.write("PRODIGY/BIG.ZIP", data);
    struct utimbuf when = {0, 763000000}; // March 1994
    utime(c.host("PRODIGY/BIG.ZIP").c_str(), &when);
    start();
    uint16_t date0 = 0, date1 = 0;
    uint16_t time0 = stamp_of("C:\\PRODIGY\\BIG.ZIP", &date0);
    d.mkdir("KEEP");
    EXPECT_EQ(move_file("C:\\PRODIGY\\BIG.ZIP", "D:\\KEEP\\BIG.ZIP"), 0);
    EXPECT_FALSE(c.exists("PRODIGY/BIG.ZIP"));
    EXPECT_EQ(d.read("KEEP/BIG.ZIP"), data);
    uint16_t time1 = stamp_of("D:\\KEEP\\BIG.ZIP", &date1);
    EXPECT_EQ(time1, time0);
    EXPECT_EQ(date1, date0);
    EXPECT_EQ(date1 >> 9, 14); // 1994
    EXPECT_TRUE(screens.empty());
}

// A copy that takes `block_ms` of the virtual clock per block, with the box rows it showed.
int block_ms = 0;
std::vector<std::string> rows_seen;
int slow_write(int handle, const void* buf, uint32_t count, uint32_t* written)
{
    headless_advance_ms(block_ms);
    rows_seen.push_back(headless_row_text(12) + "|" + headless_row_text(13));
    return dos_disk_write(handle, buf, count, written);
}

TEST_F(MoveTreeTest, SlowMoveShowsItsProgressAndAQuickOneNothing)
{
    c.write("PRODIGY/BIG.ZIP", std::string(100 * 4096, 'b')); // 100 blocks
    start();
    std::string before = headless_screen();
    dos_faults.write = slow_write;
    d.mkdir("KEEP");
    for (int ms : {0, 10}) {
        block_ms = ms;
        rows_seen.clear();
        const char* to = ms ? "D:\\KEEP\\BIG.ZIP" : "D:\\BIG.ZIP";
        const char* from = ms ? "D:\\BIG.ZIP" : "C:\\PRODIGY\\BIG.ZIP";
        EXPECT_EQ(move_file(from, to), 0) << (screens.empty() ? "" : screens.back());
        ASSERT_EQ(rows_seen.size(), 100u);
        int shown = 0;
        for (const std::string& rows : rows_seen)
            shown += rows.find(" Moving BIG.ZIP ") != std::string::npos;
        if (ms == 0) {
            EXPECT_EQ(shown, 0);
        } else {
            // From about half a second on (each block takes 10 ms, and every reading of the
            // virtual clock one more): only the second half of the blocks saw the box.
            EXPECT_GT(shown, 40);
            EXPECT_LT(shown, 56);
            EXPECT_NE(rows_seen[99].find("\xDB\xB0"), std::string::npos) << rows_seen[99];
            EXPECT_NE(rows_seen[99].find("  9"), std::string::npos) << rows_seen[99]; // 9x%
        }
        EXPECT_EQ(headless_screen(), before);
    }
    EXPECT_EQ(d.read("KEEP/BIG.ZIP").size(), 100u * 4096);
    EXPECT_TRUE(screens.empty());
}

TEST_F(MoveTreeTest, FailedMoveLeavesNoPartialFile)
{
    c.write("PRODIGY/BIG.ZIP", std::string(10000, 'q'));
    start();
    dos_faults.write = failing_write;
    EXPECT_EQ(move_file("C:\\PRODIGY\\BIG.ZIP", "D:\\BIG.ZIP"), -1);
    EXPECT_EQ(count_seen("Problem moving the ZIP file - Zip file not moved."), 1);
    EXPECT_FALSE(d.exists("BIG.ZIP"));
    EXPECT_EQ(c.read("PRODIGY/BIG.ZIP"), std::string(10000, 'q'));

    // A missing source does not cost an existing destination; a move onto itself keeps it.
    dos_faults.write = nullptr;
    d.write("OLD.ZIP", "old");
    screens.clear();
    EXPECT_EQ(move_file("C:\\PRODIGY\\NONE.ZIP", "D:\\OLD.ZIP"), -1);
    EXPECT_EQ(count_seen("Problem moving the ZIP file"), 1);
    EXPECT_EQ(d.read("OLD.ZIP"), "old");
    EXPECT_EQ(move_file("C:\\PRODIGY\\BIG.ZIP", "c:\\prodigy\\big.zip"), 0);
    EXPECT_EQ(c.read("PRODIGY/BIG.ZIP"), std::string(10000, 'q'));
}

// The names in a drive's root, sorted.
std::vector<std::string> host_names(const TempDrive& drive)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(drive.path.c_str())) {
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What the destination's directory holds while the copy runs, block by block.
TempDrive* watched = nullptr;
std::vector<std::string> during_copy;
int watching_write(int handle, const void* buf, uint32_t count, uint32_t* written)
{
    std::string seen = watched->exists("BIG.ZIP") ? watched->read("BIG.ZIP") : "none";
    during_copy.push_back(seen);
    return dos_disk_write(handle, buf, count, written);
}

// The copy runs under a name of its own and takes the real name only when it is complete:
// a move cut short at any block leaves the real name as it was (absent, or the file the
// user agreed to replace), and what it leaves behind is no ZIP file.
TEST_F(MoveTreeTest, CopyTakesTheRealNameOnlyWhenComplete)
{
    std::string data(3 * 4096 + 100, 'm');
    c.write("PRODIGY/BIG.ZIP", data);
    start();
    watched = &d;
    for (bool replace : {false, true}) {
        SCOPED_TRACE(replace);
        if (replace) {
            d.write("BIG.ZIP", "old");
            c.write("PRODIGY/BIG.ZIP", data);
            script = {{'Y'}};
            script_pos = 0;
        }
        during_copy.clear();
        dos_faults.write = watching_write;
        EXPECT_EQ(move_file("C:\\PRODIGY\\BIG.ZIP", "D:\\BIG.ZIP"), 0);
        dos_faults.write = nullptr;
        EXPECT_EQ(during_copy, std::vector<std::string>(4, replace ? "old" : "none"));
        EXPECT_EQ(d.read("BIG.ZIP"), data);
        EXPECT_EQ(host_names(d), std::vector<std::string>{"BIG.ZIP"});
    }

    // A failed copy leaves neither the real name nor its temporary copy.
    unlink(d.host("BIG.ZIP").c_str());
    c.write("PRODIGY/BIG.ZIP", data);
    dos_faults.write = failing_write;
    writes = 0;
    EXPECT_EQ(move_file("C:\\PRODIGY\\BIG.ZIP", "D:\\BIG.ZIP"), -1);
    EXPECT_TRUE(host_names(d).empty());

    // A copy left by a killed move is never taken for a download.
    dos_faults.write = nullptr;
    c.write("PRODIGY/KORMOV00.$$$", data.substr(0, 4096));
    scan_downloads();
    EXPECT_EQ(download_table.count, 2); // GAME and BIG
}

TEST_F(MoveTreeTest, AnotherFileAtTheDestinationIsReplacedOnlyWhenConfirmed)
{
    c.write("PRODIGY/GAME.ZIP", "package");
    d.write("GAME.ZIP", "the user's own file");
    start();
    script = {{KEY_ENTER}}; // No is preselected
    EXPECT_EQ(move_file("C:\\PRODIGY\\GAME.ZIP", "D:\\GAME.ZIP"), -1);
    EXPECT_EQ(count_seen("D:\\GAME.ZIP already exists. Replace it?"), 1);
    EXPECT_EQ(d.read("GAME.ZIP"), "the user's own file");
    EXPECT_EQ(c.read("PRODIGY/GAME.ZIP"), "package");

    script = {{'Y'}};
    script_pos = 0;
    EXPECT_EQ(move_file("C:\\PRODIGY\\GAME.ZIP", "D:\\GAME.ZIP"), 0);
    EXPECT_EQ(d.read("GAME.ZIP"), "package");
    EXPECT_FALSE(c.exists("PRODIGY/GAME.ZIP"));
}

// Two drive letters over one folder, or a link to it, give one file several DOS names: a
// move onto any of them keeps the file and asks nothing.
TEST_F(MoveTreeTest, MoveOntoTheSameFileByAnotherNameKeepsIt)
{
    c.write("PRODIGY/GAME.ZIP", "the only copy");
    ASSERT_EQ(symlink("PRODIGY", c.host("LINK").c_str()), 0);
    start();
    dos_test_init({{'C', c.path}, {'D', c.host("PRODIGY")}});
    for (const char* to : {"D:\\GAME.ZIP", "C:\\LINK\\GAME.ZIP", "d:\\game.zip"}) {
        script = {{'Y'}};
        script_pos = 0;
        screens.clear();
        EXPECT_EQ(move_file("C:\\PRODIGY\\GAME.ZIP", to), 0) << to;
        EXPECT_EQ(c.read("PRODIGY/GAME.ZIP"), "the only copy") << to;
        EXPECT_TRUE(screens.empty()) << to << screens[0];
    }
    EXPECT_EQ(dos_same_file("C:\\PRODIGY\\GAME.ZIP", "D:\\GAME.ZIP"), 1);
    EXPECT_EQ(dos_same_file("C:\\LINK\\GAME.ZIP", "D:\\GAME.ZIP"), 1);
    c.write("PRODIGY/OTHER.ZIP", "x");
    EXPECT_EQ(dos_same_file("C:\\PRODIGY\\OTHER.ZIP", "D:\\GAME.ZIP"), 0);
    EXPECT_EQ(dos_same_file("C:\\PRODIGY\\NONE.ZIP", "D:\\NONE.ZIP"), 0);
    EXPECT_EQ(dos_same_file("C:\\PRODIGY", "D:\\"), 1);
}

TEST_F(MoveTreeTest, SourceThatCannotBeDeletedIsCopied)
{
    c.write("PRODIGY/RO.ZIP", "ro");
    chmod(c.host("PRODIGY/RO.ZIP").c_str(), 0444);
    start();
    EXPECT_EQ(move_file("C:\\PRODIGY\\RO.ZIP", "D:\\RO.ZIP"), -2);
    EXPECT_EQ(d.read("RO.ZIP"), "ro");
    EXPECT_TRUE(c.exists("PRODIGY/RO.ZIP"));
    EXPECT_TRUE(screens.empty());
}

TEST_F(MoveTreeTest, ReadOnlyFileKeepsTheTreeAndTheEntry)
{
    c.write("PKG/README.TXT", "r");
    c.write("PKG/LOCKED.TXT", "l");
    c.write("PKG/SUB/A.TXT", "a");
    c.write("PKG/SUB/DEEP/B.TXT", "b");
    chmod(c.host("PKG/LOCKED.TXT").c_str(), 0444);
    start();
    expand_into("C:\\PKG");
    answers({{'Y'}});
    EXPECT_EQ(remove_program_files(entry().program_dir, &entry()), 0);
    EXPECT_EQ(count_seen("Remove the Program Files and Directory C:\\PKG ?"), 1);
    EXPECT_EQ(count_seen("Could not delete C:\\PKG\\LOCKED.TXT"), 1);
    EXPECT_EQ(count_seen("Could not remove directory C:\\PKG "), 1);
    EXPECT_FALSE(c.exists("PKG/README.TXT"));
    EXPECT_FALSE(c.exists("PKG/SUB"));
    EXPECT_TRUE(c.exists("PKG/LOCKED.TXT"));
    EXPECT_EQ(+entry().state, 2);
    EXPECT_EQ(+entry().program_present, 1);
    EXPECT_STREQ(entry().program_dir, "C:\\PKG");
}

TEST_F(MoveTreeTest, SubdirectoryThatCannotBeRemovedIsReportedOnce)
{
    c.write("PKG/A/KEEP.TXT", "k");
    c.write("PKG/B/X.TXT", "x");
    c.write("PKG/C/Y.TXT", "y");
    chmod(c.host("PKG/A/KEEP.TXT").c_str(), 0444);
    start();
    char dir[82] = "C:\\PKG";
    delete_tree_contents(dir);
    EXPECT_STREQ(dir, "C:\\PKG\\");
    EXPECT_EQ(count_seen("Could not delete C:\\PKG\\A\\KEEP.TXT"), 1);
    EXPECT_EQ(count_seen("Could not remove directory C:\\PKG\\A "), 1);
    EXPECT_TRUE(c.exists("PKG/A/KEEP.TXT"));
    EXPECT_FALSE(c.exists("PKG/B"));
    EXPECT_FALSE(c.exists("PKG/C"));
    EXPECT_TRUE(c.exists("PKG"));
}

TEST_F(MoveTreeTest, LinksOutOfTheTreeAreNotFollowed)
{
    c.write("OUTSIDE/KEEP.TXT", "k");
    c.write("OUTSIDE/FILE.TXT", "f");
    c.write("PKG/A.TXT", "a");
    ASSERT_EQ(symlink(c.host("OUTSIDE").c_str(), c.host("PKG/LINK").c_str()), 0);
    ASSERT_EQ(symlink(c.host("OUTSIDE/FILE.TXT").c_str(), c.host("PKG/F.TXT").c_str()), 0);
    ASSERT_EQ(symlink(c.host("OUTSIDE").c_str(), c.host("LINKPKG").c_str()), 0);
    start();
    char dir[82] = "C:\\PKG";
    delete_tree_contents(dir);
    EXPECT_EQ(count_seen("Could not remove directory C:\\PKG\\LINK "), 1);
    EXPECT_EQ(c.read("OUTSIDE/KEEP.TXT"), "k");
    EXPECT_EQ(c.read("OUTSIDE/FILE.TXT"), "f");
    EXPECT_FALSE(c.exists("PKG/A.TXT"));

    // A package directory that is itself a link is left alone before any question.
    expand_into("C:\\LINKPKG");
    answers({{KEY_ENTER}, {'Y'}});
    EXPECT_EQ(remove_program_files(entry().program_dir, &entry()), 0);
    EXPECT_EQ(count_seen("Could not remove directory C:\\LINKPKG "), 1);
    EXPECT_EQ(count_seen("Remove the Program Files"), 0);
    EXPECT_EQ(c.read("OUTSIDE/KEEP.TXT"), "k");
    EXPECT_EQ(+entry().state, 2);
}

TEST_F(MoveTreeTest, RemovalUpdatesOrDropsTheEntry)
{
    c.write("PKG/README.TXT", "r");
    c.write("PKG/SUB/A.TXT", "a");
    start();
    expand_into("C:\\PKG");
    // No leaves everything.
    answers({{'N'}});
    EXPECT_EQ(remove_program_files(entry().program_dir, &entry()), 0);
    EXPECT_TRUE(c.exists("PKG/SUB/A.TXT"));
    EXPECT_EQ(+entry().state, 2);

    answers({{'Y'}});
    remove_program_tree(&entry());
    EXPECT_FALSE(c.exists("PKG"));
    EXPECT_EQ(+entry().state, 1);
    EXPECT_EQ(+entry().program_present, 0);
    EXPECT_STREQ(entry().program_dir, "");
    std::string log = c.read("PRODIGY/LOG/KORVENT.LOG");
    ASSERT_EQ(log.size(), 78u + 176u);
    EXPECT_EQ(std::memcmp(log.data() + 78, &entry(), 176), 0);
    char cwd[66];
    dos_getcwd(0, cwd);
    EXPECT_STREQ(cwd, "");

    // With its ZIP file gone too, the entry goes without a question.
    c.write("PKG/README.TXT", "r");
    expand_into("C:\\PKG");
    entry().zip_present = 0;
    answers({{'Y'}});
    remove_program_tree(&entry());
    EXPECT_FALSE(c.exists("PKG"));
    EXPECT_EQ(download_table.count, 0);
    EXPECT_EQ(c.read("PRODIGY/LOG/KORVENT.LOG").size(), 78u);
    EXPECT_EQ(screens.size(), 1u);
}

TEST_F(MoveTreeTest, RootProdigyAndMissingDirectoriesAreRefused)
{
    c.write("PRODIGY/README.TXT", "r");
    start();
    struct Case {
        const char* dir;
        const char* message;
    };
    const Case cases[] = {
        {"C:\\", "This package was expanded to a root directory and can not be removed by KO"},
        {"C:\\PRODIGY", "KOR can not remove C:\\PRODIGY: it holds the PRODIGY directory."},
        {"C:\\NOWHERE", "The directory C:\\NOWHERE could not be found"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.dir);
        expand_into(k.dir);
        answers({{KEY_ENTER}, {'Y'}});
        EXPECT_EQ(remove_program_files(entry().program_dir, &entry()), 0);
        EXPECT_EQ(count_seen(k.message), 1);
        EXPECT_EQ(count_seen("Remove the Program Files"), 0);
        EXPECT_EQ(+entry().state, 2);
    }
    EXPECT_TRUE(c.exists("PRODIGY/README.TXT"));
    EXPECT_TRUE(c.exists("PRODIGY/GAME.ZIP"));
}

} // namespace
