// The expansion workflow on the headless kit, from start-up on a temporary drive through the
// real PKUNZIP.EXE and COMMAND.COM of the build (and a fake PKUNZIP for exit codes): the
// directory questions, the PKUNZIP runs and their error messages, the space check, demo
// packages, enclosed ZIP files, the log record and the disposal of the ZIP file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "explore/filewin.h"
#include "log/logfile.h"
#include "logscreen/dnlwin.h"
#include "logscreen/expand.h"
#include "services/diskscan.h"
#include "shell/shell.h"
#include "support/dosfixture.h"
#include "support/screenfixtures.h"
#include "support/shellfixture.h"
#include "ui/kit/kit.h"

namespace {

// The screens kept by the shared scripted answers.
auto& screens = answer_screens;

std::vector<int> text_keys(const std::string& s, bool enter = true)
{
    std::vector<int> keys;
    for (char ch : s)
        keys.push_back((unsigned char)ch);
    if (enter)
        keys.push_back(KEY_ENTER);
    return keys;
}

// Clears the prompt's field (the suggested directory) and types a name.
std::vector<int> retype(const std::string& s)
{
    std::vector<int> keys(12, 8);
    std::vector<int> rest = text_keys(s);
    keys.insert(keys.end(), rest.begin(), rest.end());
    return keys;
}

void make_zip(const std::string& host_path,
              const std::vector<std::pair<std::string, std::string>>& files)
{
    int err = 0;
    zip_t* z = zip_open(host_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, data] : files) {
        char* copy = (char*)malloc(data.size() + 1);
        memcpy(copy, data.data(), data.size());
        zip_source_t* src = zip_source_buffer(z, copy, data.size(), 1);
        ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE), 0);
    }
    ASSERT_EQ(zip_close(z), 0);
}

std::string zip_bytes(const TempDrive& d,
                      const std::vector<std::pair<std::string, std::string>>& files)
{
    make_zip(d.host("tmp.zip"), files);
    std::string bytes = d.read("tmp.zip");
    unlink(d.host("tmp.zip").c_str());
    return bytes;
}

bool seen(const std::string& text) { return answer_seen_count(text) > 0; }

int screen_index(const std::string& text)
{
    for (size_t i = 0; i < screens.size(); ++i)
        if (screens[i].find(text) != std::string::npos)
            return (int)i;
    return -1;
}

// The program's own bindings, kept before a test replaces them.
int16_t (*const real_explore)(const DownloadEntry*) = open_explore_hook;
const char* (*const real_move_dialog)(int, int, int, char*, const char*) = zip_move_dialog;

const DownloadEntry* explored = nullptr;
int explore_calls = 0;
int16_t explore_result = 1;
int16_t fake_explore(const DownloadEntry* entry)
{
    explored = entry;
    explore_calls++;
    return explore_result;
}

// A drive of a chosen size for the space check.
uint32_t fake_free = 0, fake_cluster = 4096;
int fake_free_space(int, DosDiskFree* out)
{
    out->bytes_per_sector = 512;
    out->sectors_per_cluster = fake_cluster / 512;
    out->free_clusters = fake_free;
    out->total_clusters = fake_free * 2;
    return 0;
}

const char* moved_to = nullptr;
const char* fake_move_dialog(int, int, int, char* path, const char*)
{
    EXPECT_STREQ(path, "C:\\*.*");
    return moved_to;
}

class ExpandTest : public LogStartFixture {
protected:
    TempDrive c;

    void SetUp() override
    {
        LogStartFixture::SetUp();
        explored = nullptr;
        explore_calls = 0;
        explore_result = 1;
        open_explore_hook = fake_explore;
        zip_move_dialog = nullptr;
        dos_faults.free_space = nullptr;
        c.mkdir("PRODIGY");
    }

    void TearDown() override
    {
        open_explore_hook = real_explore;
        zip_move_dialog = real_move_dialog;
        dos_faults.free_space = nullptr;
        unsetenv("FAKE_TEST");
        unsetenv("FAKE_EXPAND");
        unsetenv("KOR_HOST_PROGRAMS");
    }

    // Start-up over the drive (the title screen answered), then Enter on the first entry with
    // the given answers.
    void start(std::vector<std::pair<char, std::string>> drives = {})
    {
        drives.insert(drives.begin(), {'C', c.path});
        start_log_screen(drives, KEY_ESC);
    }

    void enter(std::vector<std::vector<int>> keys)
    {
        answers(std::move(keys));
        log_key(KEY_ENTER);
    }

    // PKUNZIP replaced by a host script: the test run ends with $FAKE_TEST, the expansion with
    // $FAKE_EXPAND; it logs its arguments.
    void fake_pkunzip(int test_code, int expand_code)
    {
        c.mkdir("TOOLS");
        c.write("TOOLS/FAKEUNZ.EXE",
                "#!/bin/sh\necho \"$@\" >> " + c.host("args.txt") +
                    "\nif [ \"$1\" = -T ]; then exit $FAKE_TEST; fi\nexit $FAKE_EXPAND\n");
        chmod(c.host("TOOLS/FAKEUNZ.EXE").c_str(), 0755);
        setenv("FAKE_TEST", std::to_string(test_code).c_str(), 1);
        setenv("FAKE_EXPAND", std::to_string(expand_code).c_str(), 1);
        setenv("KOR_HOST_PROGRAMS", "1", 1);
        std::strcpy(pkunzip_path, "C:\\TOOLS\\FAKEUNZ.EXE");
    }

    const DownloadEntry& first() { return download_table.entries[0]; }

    std::string log_bytes() { return c.read("PRODIGY/LOG/KORVENT.LOG"); }
};

TEST_F(ExpandTest, FullExpansionIsRecordedAndTheZipKept)
{
    make_zip(c.host("PRODIGY/GAME.ZIP"),
             {{"README.TXT", "read me\n"}, {"BIN/GAME.EXE", std::string(3000, 'x')}});
    start();
    EXPECT_STREQ(pkunzip_path, "Z:\\PKUNZIP.EXE");
    enter({{KEY_ENTER}, {KEY_ENTER}, {'Y'}});

    // The first question, then the disposal question, then the question to explore.
    ASSERT_GE(screens.size(), 3u);
    EXPECT_NE(screens[0].find("GAME must be expanded before you can use it."), std::string::npos);
    EXPECT_NE(screens[0].find("A new directory will be created in the process."),
              std::string::npos);
    EXPECT_NE(screens[0].find("Do you want to name the new directory C:\\GAME?"),
              std::string::npos);
    EXPECT_NE(screens[0].find(" Yes: Expand Now     No: Change Dir     Cancel "),
              std::string::npos);
    EXPECT_NE(screens[1].find("GAME has been expanded into C:\\GAME."), std::string::npos);
    EXPECT_NE(screens[1].find("The compressed file, GAME.ZIP, is no longer needed."),
              std::string::npos);
    EXPECT_NE(screens[1].find("Do you wish to move or delete it?"), std::string::npos);
    EXPECT_NE(screens[1].find(" Keep     Move     Delete "), std::string::npos);
    EXPECT_NE(screens[1].find("Expanded ->   C:\\GAME"), std::string::npos);
    EXPECT_NE(screens[2].find("Do you want to see the contents of the package GAME now?"),
              std::string::npos);

    EXPECT_EQ(c.read("GAME/README.TXT"), "read me\n");
    EXPECT_EQ(c.read("GAME/BIN/GAME.EXE"), std::string(3000, 'x'));
    EXPECT_TRUE(c.exists("PRODIGY/GAME.ZIP"));
    EXPECT_EQ(+first().state, 2);
    EXPECT_EQ(+first().program_present, 1);
    EXPECT_STREQ(first().program_dir, "C:\\GAME");
    EXPECT_EQ(+first().zip_present, 1);
    // The log file holds the record as it is now.
    std::string log = log_bytes();
    ASSERT_EQ(log.size(), 78u + 176u);
    EXPECT_EQ(std::memcmp(log.data() + 78, &first(), 176), 0);
    // The drive and directory of the start are current again.
    char cwd[66];
    dos_getcwd(0, cwd);
    EXPECT_STREQ(cwd, "");
    EXPECT_EQ(dos_get_drive(), 2);
    // Yes hands the entry to the Explore screen.
    EXPECT_EQ(explore_calls, 1);
    EXPECT_EQ(explored, &first());

    // Enter on the expanded entry explores it at once, without a question.
    show_screen(LOG_SCREEN);
    screens.clear();
    log_key(KEY_ENTER);
    EXPECT_EQ(explore_calls, 2);
    EXPECT_TRUE(screens.empty());
}

TEST_F(ExpandTest, YesShowsThePackageOnTheExploreScreen)
{
    make_zip(c.host("PRODIGY/GAME.ZIP"), {{"README.TXT", "read me\n"}, {"GAME.EXE", "x"}});
    open_explore_hook = real_explore;
    start();
    enter({{KEY_ENTER}, {KEY_ENTER}, {'Y'}});
    EXPECT_EQ(screen_mode, EXPLORE_SCREEN);
    EXPECT_STREQ(explore_entry.program_dir, "C:\\GAME");
    EXPECT_EQ(explore_list.count, 2);
    EXPECT_NE(headless_screen().find("README.TXT"), std::string::npos);
}

TEST_F(ExpandTest, DeleteOfTheZipAfterTheExpansion)
{
    make_zip(c.host("PRODIGY/GAME.ZIP"), {{"README.TXT", "hi"}});
    start();
    enter({{KEY_ENTER}, {'D'}, {'N'}});
    EXPECT_FALSE(c.exists("PRODIGY/GAME.ZIP"));
    EXPECT_EQ(+first().zip_present, 0);
    EXPECT_STREQ(first().zip_dir, "");
    EXPECT_EQ(std::memcmp(log_bytes().data() + 78, &first(), 176), 0);
    EXPECT_NE(headless_row_text(4).find("The ZIP file is not present for this download."),
              std::string::npos);
    EXPECT_EQ(explore_calls, 0);
}

// A ZIP that cannot be deleted (read-only) is said so, and its entry keeps it.
TEST_F(ExpandTest, DeleteOfAReadOnlyZipAfterTheExpansionIsReported)
{
    make_zip(c.host("PRODIGY/GAME.ZIP"), {{"README.TXT", "hi"}});
    chmod(c.host("PRODIGY/GAME.ZIP").c_str(), 0444);
    start();
    enter({{KEY_ENTER}, {'D'}, {KEY_ENTER}, {'N'}});
    EXPECT_TRUE(c.exists("PRODIGY/GAME.ZIP"));
    int at = screen_index("ZIP file could not be deleted.");
    ASSERT_GE(at, 0);
    EXPECT_GT(at, screen_index(" Keep     Move     Delete "));
    EXPECT_EQ(+first().zip_present, 1);
    EXPECT_STREQ(first().zip_dir, "*");
    EXPECT_EQ(+first().state, 2);
}

TEST_F(ExpandTest, MoveOfTheZipWithTheMoveDialog)
{
    make_zip(c.host("PRODIGY/TOOLS.ZIP"), {{"A.TXT", "a"}});
    c.mkdir("ARCHIVE");
    moved_to = "C:\\ARCHIVE\\*";
    start();
    zip_move_dialog = fake_move_dialog;
    enter({{KEY_ENTER}, {'M'}, {'N'}});
    EXPECT_TRUE(seen(" Keep     Move     Delete "));
    EXPECT_TRUE(c.exists("ARCHIVE/TOOLS.ZIP"));
    EXPECT_FALSE(c.exists("PRODIGY/TOOLS.ZIP"));
    EXPECT_STREQ(first().zip_dir, "C:\\ARCHIVE");
    EXPECT_EQ(+first().zip_present, 1);
    EXPECT_EQ(std::memcmp(log_bytes().data() + 78, &first(), 176), 0);
    EXPECT_NE(headless_row_text(4).find("ZIP File Location--> C:\\ARCHIVE"), std::string::npos);
}

// D: is the PRODIGY folder itself: moving the ZIP there keeps it and records D:.
TEST_F(ExpandTest, MoveOfTheZipOntoItselfKeepsItAndRecordsTheChosenDirectory)
{
    make_zip(c.host("PRODIGY/GAME.ZIP"), {{"A.TXT", "a"}});
    std::string zip = c.read("PRODIGY/GAME.ZIP");
    moved_to = "D:\\*";
    start({{'D', c.host("PRODIGY")}});
    zip_move_dialog = fake_move_dialog;
    enter({{KEY_ENTER}, {'M'}, {'Y'}, {'N'}});
    EXPECT_FALSE(seen("already exists"));
    EXPECT_EQ(c.read("PRODIGY/GAME.ZIP"), zip);
    EXPECT_STREQ(first().zip_dir, "D:");
    EXPECT_EQ(+first().zip_present, 1);
    EXPECT_EQ(std::memcmp(log_bytes().data() + 78, &first(), 176), 0);
}

TEST_F(ExpandTest, PkunzipExitCodesGiveTheirMessages)
{
    struct Case {
        int test_code, expand_code;
        const char* line1;
        const char* line2;
        bool recorded;
    };
    // clang-format off
    const Case cases[] = {
        {3, 0, "The compressed file appears to be damaged. It could not be expanded.", nullptr,
         false},
        {2, 0, "The compressed file appears to be damaged. It could not be expanded.", nullptr,
         false},
        {4, 0, "An error occurred while attempting to expand the program GAME:",
         "Insufficient memory to expand ZIP file.", false},
        {0, 50, "An error occurred while attempting to expand the program GAME:",
         "Disk is full.", false},
        {0, 3, "An error occurred while attempting to expand the program GAME:",
         "ZIP file is corrupted.", false},
        {0, 9, "An error occurred while attempting to expand the program GAME:",
         "ZIP file could not be found.", false},
        {0, 77, "An error occurred while attempting to expand the program GAME:",
         "Unknown error code returned from PKUNZIP.", false},
        // A warning that left the directory empty: nothing is recorded.
        {0, 1, "There was a warning detected in expanding the ZIP file.",
         "None of the files in GAME.ZIP was expanded.", false},
    };
    // clang-format on
    make_zip(c.host("PRODIGY/GAME.ZIP"), {{"README.TXT", "hi"}});
    start();
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.test_code) + "/" + std::to_string(k.expand_code));
        fake_pkunzip(k.test_code, k.expand_code);
        unlink(c.host("args.txt").c_str());
        DownloadEntry& e = download_table.entries[0];
        e.state = 1;
        e.program_present = 0;
        e.program_dir[0] = '\0';
        rmdir(c.host("GAME").c_str());
        enter({{KEY_ENTER}, {KEY_ENTER}, {'N'}});
        int at = screen_index(k.line1);
        ASSERT_GE(at, 0) << screens.back();
        if (k.line2) {
            EXPECT_NE(screens[at].find(k.line2), std::string::npos);
        }
        EXPECT_EQ(+e.state, k.recorded ? 2 : 1);
        EXPECT_EQ(+e.program_present, k.recorded ? 1 : 0);
        // The command lines as PKUNZIP receives them.
        std::string args = c.read("args.txt");
        EXPECT_EQ(args.substr(0, 8), "-T GAME\n");
        if (k.test_code == 0) {
            EXPECT_EQ(args.substr(8), "-d -O GAME C:\\GAME\n");
        }
    }
}

// Marks the named entry of an archive (stored, so its data can be found) as encrypted in its
// local and central headers, or changes a byte of its data so that it fails its CRC check.
std::string spoil_entry(std::string zip, const std::string& name, bool encrypt)
{
    for (const char* sig : {"PK\x03\x04", "PK\x01\x02"}) {
        size_t name_at = std::string::npos;
        for (size_t at = zip.find(sig); at != std::string::npos; at = zip.find(sig, at + 4)) {
            bool local = sig[2] == 3;
            name_at = at + (local ? 30 : 46);
            if (zip.compare(name_at, name.size(), name) != 0)
                continue;
            if (encrypt)
                zip[at + (local ? 6 : 8)] |= 1;
            else if (local)
                zip[name_at + name.size() + uint8_t(zip[at + 28])] ^= 0x20;
            break;
        }
    }
    return zip;
}

// Entries that PKUNZIP skips (encrypted) or that fail their CRC check: one box that says how
// many files are missing, the ZIP kept without the question, and the entry recorded only when
// its directory holds files.
TEST_F(ExpandTest, PartialExpansionKeepsTheZipAndSaysWhatIsMissing)
{
    struct Case {
        const char* spoiled; // the entry made encrypted, or "" for none
        bool crc;            // the CRC of README.TXT fails instead
        bool only_spoiled;   // the archive holds the spoiled entry alone
        const char* line;
        bool recorded;
    };
    // clang-format off
    const Case cases[] = {
        {"SECRET.TXT", false, false, "1 of the 3 files in GAME.ZIP was not expanded.", true},
        {"", true, false, "This could indicate a corrupted file.", true},
        {"SECRET.TXT", false, true, "None of the files in GAME.ZIP was expanded.", false},
    };
    // clang-format on
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        std::vector<std::pair<std::string, std::string>> files = {{"SECRET.TXT", "secret"}};
        if (!k.only_spoiled)
            files = {{"README.TXT", "read me"},
                     {"SECRET.TXT", "secret"},
                     {"BIN/", ""},
                     {"BIN/GAME.EXE", "game"}};
        std::string zip = zip_bytes(c, files);
        zip = k.crc ? spoil_entry(zip, "README.TXT", false) : spoil_entry(zip, k.spoiled, true);
        c.write("PRODIGY/GAME.ZIP", zip);
        LogStartFixture::SetUp(); // a fresh start of the program for each case
        start();
        enter({{KEY_ENTER}, {KEY_ENTER}, {'N'}});
        EXPECT_EQ(answer_seen_count("There was a warning detected in expanding the ZIP file."), 1);
        int at = screen_index("There was a warning detected in expanding the ZIP file.");
        ASSERT_GE(at, 0) << screens.back();
        EXPECT_NE(screens[at].find(k.line), std::string::npos) << screens[at];
        EXPECT_NE(screens[at].find("The ZIP file, GAME.ZIP, has been kept."), std::string::npos);
        EXPECT_FALSE(seen("Do you wish to move or delete it?"));
        EXPECT_TRUE(c.exists("PRODIGY/GAME.ZIP"));
        EXPECT_EQ(+first().zip_present, 1);
        EXPECT_EQ(+first().state, k.recorded ? 2 : 1);
        EXPECT_EQ(+first().program_present, k.recorded ? 1 : 0);
        EXPECT_EQ(seen("Do you want to see the contents of the package GAME now?"), k.recorded);
        // Clean up for the next case: the directory and the log.
        std::string rm = "rm -rf " + c.host("GAME") + " " + c.host("PRODIGY/LOG");
        ASSERT_EQ(std::system(rm.c_str()), 0);
    }
}

TEST_F(ExpandTest, DamagedZipAndAFailedLaunchAreNotRecorded)
{
    std::string good = zip_bytes(c, {{"README.TXT", std::string(5000, 'r')}, {"B.TXT", "b"}});
    // The real PKUNZIP on an archive cut in the middle.
    c.write("PRODIGY/GAME.ZIP", good.substr(0, good.size() / 2));
    start();
    enter({{KEY_ENTER}});
    // It has lost its end: PKUNZIP's code 51 from the test run.
    int at = screen_index("An error occurred while attempting to expand the program GAME:");
    ASSERT_GE(at, 0) << screens.back();
    EXPECT_NE(screens[at].find("Unexpected EOF in ZIP file."), std::string::npos);
    EXPECT_EQ(+first().state, 1);
    EXPECT_FALSE(c.exists("GAME/README.TXT"));

    // A command processor that does not exist: the launcher fails.
    dos_putenv("COMSPEC=C:\\NONE\\COMMAND.COM");
    enter({{KEY_ENTER}, {'Y'}, {KEY_ENTER}});
    EXPECT_TRUE(seen("There was an error executing the PKUNZIP (expand) command"));
    EXPECT_EQ(+first().state, 1);
    dos_putenv("COMSPEC=");
}

TEST_F(ExpandTest, SpaceEstimateRefusesAtTheBoundary)
{
    // 10 files of 10000 bytes: (10 * 4096 + 100000 + 123) / 4096 = 34 clusters.
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 10; ++i)
        files.push_back({"F" + std::to_string(i) + ".TXT", std::string(10000, 'a' + i)});
    make_zip(c.host("PRODIGY/GAME.ZIP"), files);
    start();
    dos_faults.free_space = fake_free_space;
    fake_cluster = 4096;
    fake_free = 34;
    enter({{KEY_ENTER}});
    EXPECT_TRUE(seen("There is not enough disk space to expand this package."));
    EXPECT_EQ(+first().state, 1);
    EXPECT_EQ(cluster_bytes, 4096u);

    fake_free = 35;
    rmdir(c.host("GAME").c_str());
    enter({{KEY_ENTER}, {KEY_ENTER}, {'N'}});
    EXPECT_FALSE(seen("There is not enough disk space"));
    EXPECT_EQ(+first().state, 2);
    EXPECT_TRUE(c.exists("GAME/F9.TXT"));
}

TEST_F(ExpandTest, ClusterSizeOfZeroSkipsTheEstimate)
{
    make_zip(c.host("PRODIGY/GAME.ZIP"), {{"README.TXT", "hi"}});
    start();
    dos_faults.free_space = fake_free_space;
    fake_cluster = 0;
    fake_free = 0;
    enter({{KEY_ENTER}, {KEY_ENTER}, {'N'}});
    EXPECT_EQ(cluster_bytes, 0u);
    EXPECT_EQ(+first().state, 2);
    EXPECT_TRUE(c.exists("GAME/README.TXT"));
}

TEST_F(ExpandTest, ClustersNeeded)
{
    struct Case {
        uint32_t files, bytes, cluster, needed;
    };
    const Case cases[] = {
        {10, 100000, 4096, 34},
        {0, 0, 512, 1},                   // ceil(500000 / 512) = 977 bytes
        {0, 0, 0, 0},                     // no division by zero
        {10, 0xFFFFFFF0u, 4096, 1048586}, // past 4 GB the total does not wrap
        {32767, 0xFFFFFFFFu, 65536, 98303},
    };
    for (const Case& k : cases)
        EXPECT_EQ(clusters_needed(k.files, k.bytes, k.cluster), k.needed)
            << k.files << " " << k.bytes << " " << k.cluster;
}

TEST_F(ExpandTest, ExistingDirectoryQuestionsAndTheWarning)
{
    make_zip(c.host("PRODIGY/GAME.ZIP"), {{"README.TXT", "new"}});
    c.write("GAME/OLD.TXT", "old");
    start();
    // Exists: "No" shows the first question again; Esc there ends.
    enter({{KEY_ENTER}, {'N'}, {KEY_ESC}});
    EXPECT_TRUE(seen("That directory already exists. Expand there anyway?"));
    EXPECT_EQ(screen_index("That directory already exists"), 1);
    EXPECT_NE(screens[2].find("Do you want to name the new directory C:\\GAME?"),
              std::string::npos);
    EXPECT_EQ(+first().state, 1);

    // Yes, then the warning for a directory with files; "No: Expand Anyway" expands there.
    enter({{KEY_ENTER}, {'Y'}, {'N'}, {KEY_ENTER}, {'N'}});
    int warn = screen_index("Warning: The directory C:\\GAME already exists.");
    ASSERT_GE(warn, 0);
    EXPECT_NE(screens[warn].find("Expanding GAME in this directory may overwrite existing files."),
              std::string::npos);
    EXPECT_NE(screens[warn].find("Do you want to change the directory before expanding?"),
              std::string::npos);
    EXPECT_NE(screens[warn].find(" Yes: Change Directory     No: Expand Anyway     Cancel "),
              std::string::npos);
    EXPECT_EQ(+first().state, 2);
    EXPECT_EQ(c.read("GAME/README.TXT"), "new");
    EXPECT_EQ(c.read("GAME/OLD.TXT"), "old");
}

TEST_F(ExpandTest, NamePromptChecksWhatIsTyped)
{
    make_zip(c.host("PRODIGY/GAME.ZIP"), {{"README.TXT", "hi"}});
    start();
    enter({{'N'},
           retype("C:\\NEW DIR"),
           {KEY_ENTER},
           retype("C:\\ABCDEFGHI"),
           {KEY_ENTER},
           retype("C:\\"),
           {KEY_ENTER},
           retype("C:\\ABCDEFGH"),
           {KEY_ENTER},
           {'N'}});
    EXPECT_TRUE(seen("Please name the new directory for GAME, then press Enter."));
    EXPECT_TRUE(seen("The path name entered is invalid."));
    int no_stop = -1;
    for (size_t i = 0; i < screens.size(); ++i)
        if (screens[i].find("The path name entered is invalid ") != std::string::npos)
            no_stop = (int)i;
    EXPECT_GE(no_stop, 0);
    EXPECT_TRUE(seen("KOR can not expand to a root directory."));
    EXPECT_EQ(+first().state, 2);
    EXPECT_STREQ(first().program_dir, "C:\\ABCDEFGH");
    EXPECT_TRUE(c.exists("ABCDEFGH/README.TXT"));

    // An empty field cancels; a name without a drive is made absolute when it is typed.
    DownloadEntry& e = download_table.entries[0];
    e.state = 1;
    e.program_present = 0;
    enter({{'N'}, retype("")});
    EXPECT_EQ(+e.state, 1);
    dos_chdir("C:\\PRODIGY");
    enter({{'N'}, retype("REL"), {KEY_ENTER}, {'N'}});
    EXPECT_STREQ(e.program_dir, "C:\\PRODIGY\\REL");
    EXPECT_TRUE(c.exists("PRODIGY/REL/README.TXT"));
}

TEST_F(ExpandTest, SuggestedDirectoryThatCannotBeCreatedLeadsToTheNamePrompt)
{
    make_zip(c.host("PRODIGY/GAME.ZIP"), {{"README.TXT", "hi"}});
    c.write("GAME", "a file where the directory would go");
    start();
    enter({{KEY_ENTER},
           {KEY_ENTER},
           retype("C:\\NOPE\\GAME"),
           {KEY_ENTER},
           retype("C:\\GAMES"),
           {KEY_ENTER},
           {'N'}});
    int made = screen_index("The specified directory could not be created.");
    ASSERT_GE(made, 0);
    EXPECT_NE(screens[made].find("Check to make sure you entered a valid directory."),
              std::string::npos);
    // The suggested name is not tried again: the name prompt follows, and after a name that
    // cannot be made either, the prompt once more.
    EXPECT_NE(screens[made + 1].find("Please name the new directory for GAME, then press Enter."),
              std::string::npos);
    EXPECT_NE(screens[made + 2].find("The specified directory could not be created."),
              std::string::npos);
    EXPECT_NE(screens[made + 3].find("Please name the new directory for GAME"), std::string::npos);
    EXPECT_STREQ(first().program_dir, "C:\\GAMES");
    EXPECT_EQ(c.read("GAMES/README.TXT"), "hi");
}

TEST_F(ExpandTest, DemoPackageKeepsItsZipAndEnclosedZipsAreExpanded)
{
    std::string inner = zip_bytes(c, {{"INSIDE.TXT", "inside"}});
    make_zip(c.host("PRODIGY/DEMO.ZIP"), {{"DEMOBILD.BAT", "@echo demo\r\n"}, {"PART.ZIP", inner}});
    make_zip(c.host("PRODIGY/GAME.ZIP"), {{"README.TXT", "hi"}, {"PART.ZIP", inner}});
    start();
    int demo = download_table.entries[0].base_name[0] == 'D' ? 0 : 1;
    list_goto(&log_list, (int16_t)demo);
    enter({{KEY_ENTER}, {KEY_ENTER}, {'N'}});
    EXPECT_TRUE(c.exists("DEMO/DEMOBILD.BAT"));
    EXPECT_EQ(c.read("DEMO/DEMO.ZIP"), c.read("PRODIGY/DEMO.ZIP"));
    EXPECT_FALSE(c.exists("DEMO/INSIDE.TXT"));

    list_goto(&log_list, (int16_t)(1 - demo));
    enter({{KEY_ENTER}, {KEY_ENTER}, {'N'}});
    EXPECT_EQ(c.read("GAME/INSIDE.TXT"), "inside");
    EXPECT_TRUE(c.exists("GAME/PART.ZIP"));
    EXPECT_EQ(+static_cast<DownloadEntry*>(log_list.cur_item)->state, 2);
}

TEST_F(ExpandTest, EmptyPackageDirectoryAndMissingPkunzip)
{
    make_zip(c.host("PRODIGY/GAME.ZIP"), {{"README.TXT", "hi"}});
    start();
    explore_result = 0;
    enter({{KEY_ENTER}, {KEY_ENTER}, {'Y'}});
    EXPECT_TRUE(seen("Directory is empty."));
    EXPECT_EQ(explore_calls, 1);
    EXPECT_EQ(screen_mode, LOG_SCREEN);

    DownloadEntry& e = download_table.entries[0];
    e.state = 1;
    e.program_present = 0;
    pkunzip_path[0] = '\0';
    enter({{KEY_ENTER}, {'Y'}, {'N'}, {KEY_ENTER}});
    EXPECT_TRUE(seen("PKUNZIP.EXE not found in PRODIGY directory."));
    EXPECT_EQ(+e.state, 1);
}

// Without PKUNZIP nothing can be expanded: the user is told before a directory is made for it.
TEST_F(ExpandTest, MissingPkunzipMakesNoDirectory)
{
    make_zip(c.host("PRODIGY/GAME.ZIP"), {{"README.TXT", "hi"}});
    start();
    pkunzip_path[0] = '\0';
    enter({{KEY_ENTER}, {KEY_ENTER}});
    EXPECT_TRUE(seen("PKUNZIP.EXE not found in PRODIGY directory."));
    EXPECT_FALSE(c.exists("GAME"));
    EXPECT_EQ(+first().state, 1);
    EXPECT_EQ(+first().program_present, 0);
}

} // namespace
