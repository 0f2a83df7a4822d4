// The delete dialog on the headless kit after start-up on a temporary drive: its lines, its
// four button rows, the removal of the ZIP file and of the log entry, and "All".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "log/logfile.h"
#include "logscreen/delete.h"
#include "logscreen/dnlwin.h"
#include "services/diskscan.h"
#include "shell/shell.h"
#include "support/dosfixture.h"
#include "support/screenfixtures.h"
#include "support/shellfixture.h"
#include "ui/kit/kit.h"

namespace {

// The screens kept by the shared scripted answers.
auto& screens = answer_screens;

bool seen(const std::string& text) { return answer_seen_count(text) > 0; }

// Row r (0-24) of a kept screen.
std::string screen_row(const std::string& screen, int r)
{
    return screen.substr((size_t)r * 81, 80);
}

class DeleteTest : public LogStartFixture {
protected:
    TempDrive c;

    void SetUp() override
    {
        LogStartFixture::SetUp();
        c.mkdir("PRODIGY");
    }

    void start() { start_log_screen({{'C', c.path}}, KEY_ESC); }

    void f2(std::vector<std::vector<int>> keys)
    {
        answers(std::move(keys));
        delete_dialog();
    }

    DownloadEntry& entry(int i) { return download_table.entries[i]; }

    // Makes the entry expanded into dir (a host directory of the drive is made for it).
    void expand(DownloadEntry& e, const char* dir, const char* host_dir)
    {
        e.state = 2;
        e.program_present = 1;
        std::strcpy(e.program_dir, dir);
        if (host_dir) {
            c.write(std::string(host_dir) + "/README.TXT", "r");
            c.write(std::string(host_dir) + "/SUB/A.TXT", "a");
        }
        save_log();
    }

    size_t log_records() { return (c.read("PRODIGY/LOG/KORVENT.LOG").size() - 78) / 176; }
};

TEST_F(DeleteTest, LinesAndTheFourButtonRows)
{
    c.write("PRODIGY/GAME.ZIP", "PK\x05\x06" + std::string(18, '\0'));
    start();
    const std::vector<std::string> fixed = {
        "                       DELETE DIALOG BOX   ",
        " Log Entry        Removes access to the program from KOR.",
        "                  Program Files remain on your drive.",
        " ",
        " ZIP File         The ZIP File is deleted from your computer.",
        "                  Expanded Program Files are not affected.",
        " ",
        " Program File(s)  The expanded directory and files are deleted.",
        "                  The ZIP File and KOR Entry are not affected.",
        "",
        " All              All of the above.",
        " Cancel           To quit with no changes to the above.",
        "",
    };
    struct Case {
        int16_t zip_present, program_present;
        const char* zip_dir;
        const char* program_dir;
        const char* zip_line;
        const char* program_line;
        const char* buttons;
    };
    const Case cases[] = {
        {1, 0, "*", "", "ZIP FILE DIRECTORY--> PRODIGY ", "This package is not currently expanded.",
         " Log Entry     ZIP File     Cancel "},
        {1, 1, "C:\\DOWN\\", "C:\\GAMES\\PAK", "ZIP FILE DIRECTORY--> C:\\DOWN\\ ",
         "PROGRAM FILES DIRECTORY--> C:\\GAMES\\PAK",
         " Log Entry     ZIP File     Program Files     All     Cancel "},
        {0, 1, "", "C:\\GAMES", "The Zip file was not found for this entry.",
         "PROGRAM FILES DIRECTORY--> C:\\GAMES", " Log Entry     Program Files     Cancel "},
        {1, 1, "*", "C:\\", "ZIP FILE DIRECTORY--> PRODIGY ",
         "This package was expanded to a root directory and can not be removed by KOR",
         " Log Entry     ZIP File     Cancel "},
        {0, 0, "", "", "The Zip file was not found for this entry.",
         "This package is not currently expanded.", " Log Entry     Cancel "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.buttons);
        DownloadEntry& e = entry(0);
        e.zip_present = k.zip_present;
        e.program_present = k.program_present;
        e.state = k.program_present ? 2 : 1;
        std::strcpy(e.zip_dir, k.zip_dir);
        std::strcpy(e.program_dir, k.program_dir);
        f2({{KEY_ESC}});
        ASSERT_EQ(screens.size(), 1u);
        const std::string& s = screens[0];
        int first_row = 0;
        while (first_row < 25 &&
               screen_row(s, first_row).find("DELETE DIALOG BOX") == std::string::npos)
            first_row++;
        ASSERT_LT(first_row, 25);
        size_t col = screen_row(s, first_row).find("DELETE DIALOG BOX");
        col -= 23;
        std::vector<std::string> want = fixed;
        want.push_back(k.zip_line);
        want.push_back("");
        want.push_back(k.program_line);
        want.push_back("Make your selection here:");
        for (size_t i = 0; i < want.size(); ++i) {
            std::string got = screen_row(s, first_row + (int)i).substr(col, want[i].size() + 1);
            EXPECT_EQ(got, want[i] + " ") << "line " << i + 1;
        }
        EXPECT_NE(screen_row(s, first_row + 18).find(k.buttons), std::string::npos)
            << screen_row(s, first_row + 18);
        EXPECT_EQ(+entry(0).zip_present, k.zip_present);
    }
    EXPECT_EQ(download_table.count, 1);
}

TEST_F(DeleteTest, ZipFileOfACompressedPackageTakesItsEntryWithIt)
{
    c.write("PRODIGY/GAME.ZIP", "PK\x05\x06" + std::string(18, '\0'));
    c.write("PRODIGY/NEWS.ZIP", "PK\x05\x06" + std::string(18, '\0'));
    start();
    ASSERT_EQ(download_table.count, 2);
    list_goto(&log_list, 1);
    std::string other = entry(0).base_name;
    std::string gone = entry(1).base_name;
    // No keeps everything.
    f2({{'Z'}, {'N'}});
    EXPECT_TRUE(seen("Remove the ZIP File?"));
    EXPECT_TRUE(c.exists("PRODIGY/" + gone + ".ZIP"));
    EXPECT_EQ(download_table.count, 2);

    f2({{'Z'}, {'Y'}});
    EXPECT_FALSE(c.exists("PRODIGY/" + gone + ".ZIP"));
    EXPECT_EQ(download_table.count, 1);
    EXPECT_EQ(entry(0).base_name, other);
    EXPECT_EQ(log_records(), 1u);
    // No third question; the list shows its first entry at the top, highlighted.
    EXPECT_EQ(screens.size(), 2u);
    EXPECT_EQ(log_list.cur_index, 0);
    EXPECT_EQ(log_list.cur_item, &entry(0));
    EXPECT_EQ(headless_attr(6, 3), 0x70);
    EXPECT_EQ(headless_text(7, 1, 20), std::string(20, ' '));
}

// tetris.zip and TETRIS.ZIP show shortened; deleting one gives the other its plain name
// TETRIS.ZIP. Its entry follows the file, at once and after a restart, and stays the same
// entry (expanded, in its directory), not a new one.
TEST_F(DeleteTest, CaseTwinsEntryFollowsItsFileWhenTheOtherIsDeleted)
{
    c.write("PRODIGY/tetris.zip", std::string(100, 'l'));
    c.write("PRODIGY/TETRIS.ZIP", std::string(200, 'u'));
    start();
    ASSERT_EQ(download_table.count, 2);
    int lower = entry(0).zip_size == 100 ? 0 : 1;
    int upper = 1 - lower;
    ASSERT_NE(std::string(entry(upper).base_name).find('~'), std::string::npos);
    expand(entry(upper), "C:\\TET", "TET");
    list_goto(&log_list, lower);
    f2({{'Z'}, {'Y'}});
    ASSERT_FALSE(c.exists("PRODIGY/tetris.zip"));
    ASSERT_EQ(download_table.count, 1);
    EXPECT_STREQ(entry(0).base_name, "TETRIS");
    EXPECT_EQ(+entry(0).zip_present, 1);
    EXPECT_EQ(+entry(0).state, 2);
    std::string log = c.read("PRODIGY/LOG/KORVENT.LOG");
    ASSERT_EQ(log.size(), 78u + 176u);
    EXPECT_EQ(std::memcmp(log.data() + 78, &entry(0), 176), 0);

    // Across restarts, with the files changed while KOR was not running: a new twin makes
    // the file show shortened again, and the entry follows it there (by its size, as both
    // could show under TETRIS.ZIP); with the twin gone, back to TETRIS.
    c.write("PRODIGY/tetris.zip", std::string(100, 'l'));
    for (int twin = 1; twin >= 0; twin--) {
        SCOPED_TRACE(twin);
        LogStartFixture::SetUp(); // the program started again
        start();
        ASSERT_EQ(download_table.count, 1 + twin);
        const DownloadEntry* kept = nullptr;
        for (int i = 0; i < download_table.count; i++)
            if (entry(i).zip_size == 200)
                kept = &entry(i);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(std::string(kept->base_name).find('~') != std::string::npos, twin == 1)
            << kept->base_name;
        EXPECT_EQ(+kept->zip_present, 1);
        EXPECT_EQ(+kept->state, 2);
        EXPECT_STREQ(kept->program_dir, "C:\\TET");
        unlink(c.host("PRODIGY/tetris.zip").c_str());
    }
}

TEST_F(DeleteTest, ZipFileThatCannotBeDeletedAndTheLogEntryQuestion)
{
    c.write("PRODIGY/GAME.ZIP", "PK\x05\x06" + std::string(18, '\0'));
    chmod(c.host("PRODIGY/GAME.ZIP").c_str(), 0444);
    start();
    f2({{'Z'}, {'Y'}, {KEY_ENTER}});
    EXPECT_TRUE(seen("ZIP file could not be deleted."));
    EXPECT_EQ(+entry(0).zip_present, 1);
    EXPECT_EQ(download_table.count, 1);

    f2({{'L'}, {KEY_ESC}});
    EXPECT_TRUE(seen("Remove the Log Entry ?"));
    EXPECT_EQ(download_table.count, 1);
    f2({{'L'}, {'Y'}});
    EXPECT_EQ(download_table.count, 0);
    EXPECT_EQ(log_records(), 0u);
    EXPECT_TRUE(c.exists("PRODIGY/GAME.ZIP"));
    EXPECT_EQ(log_list.cur_item, nullptr);
    // An empty list: no status text, F2 and F3 hidden.
    EXPECT_EQ(headless_text(4, 1, 47), std::string(47, ' '));
    EXPECT_EQ(headless_row_text(24).find("Delete"), std::string::npos);
}

TEST_F(DeleteTest, AllRemovesTreeZipAndEntry)
{
    c.write("PRODIGY/GAME.ZIP", "PK\x05\x06" + std::string(18, '\0'));
    c.write("PRODIGY/NEWS.ZIP", "PK\x05\x06" + std::string(18, '\0'));
    start();
    DownloadEntry& e = entry(0);
    std::string name = e.base_name;
    expand(e, "C:\\PKG", "PKG");
    f2({{'A'}, {'Y'}, {'Y'}});
    EXPECT_TRUE(seen("Remove the Program Files and Directory C:\\PKG ?"));
    EXPECT_TRUE(seen("Remove the ZIP File?"));
    EXPECT_FALSE(c.exists("PKG"));
    EXPECT_FALSE(c.exists("PRODIGY/" + name + ".ZIP"));
    EXPECT_EQ(download_table.count, 1);
    EXPECT_NE(std::string(entry(0).base_name), name);
    // The dialog and the two questions; the entry goes without a third.
    EXPECT_EQ(screens.size(), 3u);
    EXPECT_EQ(log_records(), 1u);
}

TEST_F(DeleteTest, AllWithTheTreeDeclinedStillAsksForTheZip)
{
    c.write("PRODIGY/GAME.ZIP", "PK\x05\x06" + std::string(18, '\0'));
    start();
    expand(entry(0), "C:\\PKG", "PKG");
    f2({{'A'}, {'N'}, {'Y'}});
    EXPECT_TRUE(c.exists("PKG/README.TXT"));
    EXPECT_FALSE(c.exists("PRODIGY/GAME.ZIP"));
    // The package is still expanded: the entry stays, saved without its ZIP file.
    ASSERT_EQ(download_table.count, 1);
    EXPECT_EQ(+entry(0).zip_present, 0);
    EXPECT_EQ(+entry(0).state, 2);
    EXPECT_EQ(std::memcmp(c.read("PRODIGY/LOG/KORVENT.LOG").data() + 78, &entry(0), 176), 0);
}

} // namespace
