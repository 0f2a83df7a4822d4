// The program's spine on the headless kit: start-up and the title screen, the screen modes with
// their windows, colours and focus frames, the exit question, fatal errors, the second-copy
// guard, the PATH rule and the double-click rule.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>

#include "dos/dos.h"
#include "log/logfile.h"
#include "services/diskscan.h"
#include "services/util.h"
#include "shell/shell.h"
#include "support/dosfixture.h"
#include "support/shellfixture.h"
#include "ui/kit/kit.h"
#include "ui/mouse.h"

namespace {

// The drive of the test that runs: made afresh for each, removed with the next one or at exit.
std::unique_ptr<TempDrive> test_drive;

std::string make_temp_dir()
{
    test_drive = std::make_unique<TempDrive>();
    return test_drive->path;
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A drive C: with a PRODIGY directory holding `zips` ZIP files, mapped and made current.
std::string set_up_drive(int zips)
{
    std::string root = make_temp_dir();
    mkdir((root + "/PRODIGY").c_str(), 0755);
    for (int i = 0; i < zips; i++)
        write_file(root + "/PRODIGY/GAME" + std::to_string(i) + ".ZIP",
                   "PK\x05\x06" + std::string(18, '\0'));
    setenv("KOR_DRIVES", ("C=" + root).c_str(), 1);
    setenv("KOR_ZDRIVE", KOR_BUILD_DIR "/zdrive", 1);
    unsetenv("KOR");
    unsetenv("KOR_DOSENV");
    unsetenv("KOR_DOSDIRS");
    unsetenv("KOR_PATH");
    if (chdir(root.c_str()) != 0)
        ADD_FAILURE() << "cannot enter " << root;
    EXPECT_EQ(dos_init(KOR_BUILD_DIR "/kor"), DOS_OK);
    return root;
}

std::string row(int r) { return headless_row_text(r); }

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        shell_test_reset();
        free_table();
        prodigy_dir[0] = pkunzip_path[0] = '\0';
    }
};

// Runs start-up on a drive with ZIP files, answering the title screen, and keeps the title
// screen as it was while it waited.
void start_with_title_captured()
{
    capture_when_waiting(KEY_ENTER);
    start_up();
}

TEST_F(ShellTest, TitleScreenThenTheLogScreenWithItsWindowsAndColours)
{
    set_up_drive(2);
    ASSERT_EQ(run_to_exit(start_with_title_captured), -1);
    const std::string& title = captured_screen();
    EXPECT_NE(title.find("Korvent Download Manager"), std::string::npos);
    EXPECT_NE(title.find("Version 2.0"), std::string::npos);
    EXPECT_NE(title.find("The easy way to manage the software"), std::string::npos);
    EXPECT_NE(title.find("* PRESS ANY KEY TO CONTINUE *"), std::string::npos);
    EXPECT_NE(title.find("Press Enter to continue"), std::string::npos);
    EXPECT_NE(title.find("2.04G"), std::string::npos);

    EXPECT_EQ(screen_mode, LOG_SCREEN);
    EXPECT_EQ(focus_window, log_list_win);
    // Title row: product name at the left, the screen's name ending in column 78.
    EXPECT_EQ(row(0).substr(0, 25), " Korvent Download Manager");
    EXPECT_EQ(row(0).substr(57, 22), "Downloaded Program Log");
    EXPECT_EQ(headless_attr(0, 0), 0x47);
    EXPECT_EQ(headless_attr(0, 79), 0x47);
    EXPECT_EQ(row(2).substr(1, 52), "Here are the files you have downloaded from Korvent.");
    EXPECT_EQ(row(3).substr(1, 56), "Highlight the program you want to use, then press Enter.");
    EXPECT_EQ(row(1), std::string(80, ' ')) << "the header window's frame is erased";
    // The focused Log list has the double frame in bright white.
    EXPECT_EQ(headless_char(5, 0), 0xC9);
    EXPECT_EQ(headless_char(23, 79), 0xBC);
    EXPECT_EQ(headless_attr(5, 0), 0x0F);
    EXPECT_EQ(headless_attr(24, 0), 0x74) << "the bar's F1 prefix";
    EXPECT_EQ(row(24).substr(0, 7), "F1 Help");
    EXPECT_EQ(row(24).substr(72, 8), "F10 Quit");
}

TEST_F(ShellTest, ExploreAndContentsScreensAndFocusFrames)
{
    set_up_drive(1);
    ASSERT_EQ(run_to_exit(start_with_title_captured), -1);

    show_screen(EXPLORE_SCREEN);
    EXPECT_EQ(row(0).substr(53, 26), "Exploring Expanded Program");
    EXPECT_EQ(focus_window, file_list_win);
    EXPECT_EQ(headless_char(1, 0), 0xC9) << "the focused file list: double frame";
    EXPECT_EQ(headless_attr(1, 0), 0x0F);
    EXPECT_EQ(headless_char(10, 0), 0xDA) << "the viewer: single frame";
    EXPECT_EQ(headless_attr(10, 0), 0x07);
    EXPECT_EQ(row(2).substr(41, 29), " Highlight the file you want,");
    EXPECT_EQ(row(6).substr(41, 30), " or .BAT files as instructed.)");
    EXPECT_EQ(headless_char(1, 40), ' ') << "the info window's frame is erased";
    EXPECT_GT(viewer_win, 0);

    show_screen(LOG_SCREEN);
    EXPECT_EQ(viewer_win, -1) << "leaving Explore deletes the viewer";
    EXPECT_EQ(focus_window, log_list_win);
    EXPECT_EQ(headless_char(10, 0), 0xBA) << "the Log list's double frame runs down column 0";

    show_screen(CONTENTS_SCREEN);
    EXPECT_EQ(row(0).substr(0, 25), " Korvent Download Manager");
    EXPECT_EQ(row(0).substr(25), std::string(55, ' ')) << "no screen name on the Contents screen";
    EXPECT_GT(viewer_win, 0);
    ColorSet info = get_colors(info_win);
    EXPECT_EQ(info.normal, 0x07);
    EXPECT_EQ(info.reverse, 0x4F);
    EXPECT_EQ(info.bright, 0x74);
}

void quit_with_f10()
{
    start_up();
    main_loop();
    leave_program(0);
}

TEST_F(ShellTest, F10AnsweredYesEndsWithExitCodeZeroAndAClearedScreen)
{
    set_up_drive(1);
    int keys[] = {KEY_ENTER, KEY_F10, KEY_ENTER};
    headless_push_keys(keys, 3);
    EXPECT_EQ(run_to_exit(quit_with_f10), 0);
    for (int r = 0; r < 25; r++)
        EXPECT_EQ(row(r), std::string(80, ' ')) << r;
    int cr, cc;
    headless_cursor(&cr, &cc);
    EXPECT_EQ(cr, 0);
    EXPECT_EQ(cc, 0);
    EXPECT_TRUE(headless_cursor_visible());
}

TEST_F(ShellTest, F10AnsweredNoOrEscKeepsTheScreenAndFocus)
{
    set_up_drive(1);
    ASSERT_EQ(run_to_exit(start_with_title_captured), -1);
    headless_set_starved_hook(nullptr);
    std::string before = headless_screen();
    for (int answer : {(int)'N', (int)KEY_ESC}) {
        int keys[] = {KEY_F10, answer, 'q'};
        headless_push_keys(keys, 3);
        int key = get_key();
        EXPECT_EQ(key, 'q');
        EXPECT_EQ(exit_requested, 0);
        EXPECT_EQ(focus_window, log_list_win);
        EXPECT_EQ(headless_screen(), before);
    }
}

void no_downloads_start() { start_up(); }

TEST_F(ShellTest, EmptyProdigyDirectoryShowsTheFourLinesAndEndsWithZero)
{
    std::string root = set_up_drive(0);
    dos_chdir("C:\\PRODIGY");
    capture_when_waiting(KEY_ENTER);
    headless_push_key(KEY_ENTER); // the title screen
    EXPECT_EQ(run_to_exit(no_downloads_start), 0);
    EXPECT_NE(
        captured_screen().find("This utility works with files that you download from PRODIGY."),
        std::string::npos);
    EXPECT_NE(captured_screen().find("Then run this program to expand and use the software."),
              std::string::npos);
    char cwd[66];
    dos_getcwd(0, cwd);
    EXPECT_STREQ(cwd, "PRODIGY") << "the directory of the start is current again";
}

void no_prodigy_start() { start_up(); }

TEST_F(ShellTest, MissingProdigyDirectoryIsFatalWith255)
{
    std::string root = set_up_drive(0);
    rmdir((root + "/PRODIGY").c_str());
    headless_push_key(KEY_ENTER);
    capture_when_waiting(KEY_ENTER);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_to_exit(no_prodigy_start), 255);
    std::string note = testing::internal::GetCapturedStderr();
    EXPECT_NE(captured_screen().find("The following problem was encountered while running KOR:"),
              std::string::npos);
    EXPECT_NE(captured_screen().find("PRODIGY directory not found."), std::string::npos);
    for (int r = 0; r < 25; r++)
        EXPECT_EQ(row(r), std::string(80, ' ')) << r;
    // After the screen, standard error says where KOR looked, with the host paths, and how
    // to point it at the downloads.
    EXPECT_EQ(note.rfind("KOR found no PRODIGY directory", 0), 0u) << note;
    for (const std::string& part :
         {"prodigy.exe in the current directory, C:\\ (" + root + ")",
          std::string("named on KOR_PATH (the DOS PATH is Z:\\)"),
          "the directory C:\\PRODIGY (" + root + "/PRODIGY)", std::string("KOR_DRIVES=")})
        EXPECT_NE(note.find(part), std::string::npos) << part << "\n" << note;
}

TEST_F(ShellTest, SecondCopyIsRefusedWithExitCodeOneAndTheScreenUntouched)
{
    set_up_drive(1);
    dos_putenv("KOR=TRUE");
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_to_exit(no_prodigy_start), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "KOR is already running. Type exit to return to KOR.");
    EXPECT_EQ(title_win, -1) << "no window was made";
}

// A copy started from another terminal finds the running one's lock on the PRODIGY directory
// (the same folder by any drive letter): it says so and ends with 1, the screen untouched.
// The kernel drops the lock with the process that held it.
TEST_F(ShellTest, SecondCopyOnTheSamePRODIGYDirectoryIsRefused)
{
    std::string root = set_up_drive(1);
    int other = open((root + "/PRODIGY").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_to_exit(start_with_title_captured), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "KOR is already running. Type exit to return to KOR.");
    EXPECT_EQ(title_win, -1) << "no window was made";
    EXPECT_EQ(dos_getenv("KOR"), nullptr);
    close(other); // the other copy has ended

    shell_test_reset();
    ASSERT_EQ(run_to_exit(start_with_title_captured), -1);
    EXPECT_EQ(screen_mode, LOG_SCREEN);
    // Now this copy holds the lock, also against the folder named through another drive.
    other = open((root + "/PRODIGY").c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
}

TEST(PathSetting, ToolDirectoryGoesInFrontAndTheEntryStaysWithin250Characters)
{
    struct Case {
        const char* tool;
        std::string old_path;
        std::string expected;
    } cases[] = {
        {"C:\\UTIL\\PKUNZIP.EXE", "C:\\DOS", "PATH=C:\\UTIL\\;C:\\DOS"},
        {"", "C:\\DOS", "PATH=;C:\\DOS"},
        {"C:\\PRODIGY\\PKUNZIP.EXE", std::string(240, 'A'),
         "PATH=C:\\PRODIGY\\;" + std::string(233, 'A')},
        {"C:\\PRODIGY\\PKUNZIP.EXE", std::string(236, 'B'),
         "PATH=C:\\PRODIGY\\;" + std::string(236, 'B')},
        // The tool's directory is not named twice (DOS's own Z:\ is on every PATH).
        {"Z:\\PKUNZIP.EXE", "Z:\\", "PATH=Z:\\"},
        {"Z:\\PKUNZIP.EXE", "C:\\UTIL;z:;C:\\PRODIGY;Z:\\", "PATH=Z:\\;C:\\UTIL;C:\\PRODIGY"},
        {"C:\\UTIL\\PKUNZIP.EXE", "c:\\util\\;C:\\UTILS;Z:\\", "PATH=C:\\UTIL\\;C:\\UTILS;Z:\\"},
    };
    for (const Case& c : cases) {
        char out[256];
        make_path_setting(c.tool, c.old_path.c_str(), out);
        EXPECT_EQ(std::string(out), c.expected);
    }
    char out[256];
    make_path_setting("C:\\PRODIGY\\PKUNZIP.EXE", std::string(240, 'A').c_str(), out);
    EXPECT_EQ(std::strlen(out), 250u);
    make_path_setting("C:\\PRODIGY\\PKUNZIP.EXE", std::string(236, 'A').c_str(), out);
    EXPECT_EQ(std::strlen(out), 253u);
    make_path_setting("Z:\\PKUNZIP.EXE", nullptr, out);
    EXPECT_STREQ(out, "PATH=Z:\\");
}

TEST(CriticalError, NeverPromptsAndAnswersByKind)
{
    EXPECT_EQ(critical_error_handler(0x8000, 2), CRITICAL_RETURN_ACCESS_DENIED);
    EXPECT_EQ(critical_error_handler(0x0000, 2), CRITICAL_FAIL);
    EXPECT_EQ(critical_error_handler(0x0001, 0), CRITICAL_FAIL);
}

// Puts the pointer on a cell with the button down, as the terminal reports it.
void pointer_at(int row, int col)
{
    headless_push_mouse(0, 1, row, col);
    headless_push_key('x');
    ASSERT_EQ(get_key(), 'x');
}

TEST(DoubleClick, SevenHundredMillisecondsAndTheSameCell)
{
    kit_init_headless();
    ASSERT_EQ(install_mouse(), 1);
    pointer_at(5, 10);
    headless_advance_ms(5000);
    EXPECT_FALSE(is_double_click()) << "the first click is never a double click";
    headless_advance_ms(699);
    EXPECT_TRUE(is_double_click());
    headless_advance_ms(700);
    EXPECT_FALSE(is_double_click());
    headless_advance_ms(100);
    pointer_at(5, 11);
    EXPECT_FALSE(is_double_click()) << "one cell apart";
    headless_advance_ms(100);
    EXPECT_TRUE(is_double_click());
    remove_mouse();
}

} // namespace

namespace {

void run_out_of_memory()
{
    install_memory_handler();
    std::new_handler handler = std::get_new_handler();
    std::set_new_handler(nullptr);
    handler();
}

TEST_F(ShellTest, OutOfMemoryEndsThroughTheFatalMessageWith255)
{
    kit_init_headless();
    set_colors(SCHEME_POPUP, ColorSet{0x70, 0x07, 0x74, 0x70});
    capture_when_waiting(KEY_ENTER);
    EXPECT_EQ(run_to_exit(run_out_of_memory), 255);
    EXPECT_NE(captured_screen().find("Out of memory, consult DOS manuals for additional help."),
              std::string::npos);
}

} // namespace

namespace {

TEST_F(ShellTest, DosShellThatCannotStartIsReported)
{
    set_up_drive(1);
    set_colors(SCHEME_POPUP, ColorSet{0x70, 0x07, 0x74, 0x70});
    ASSERT_EQ(dos_putenv("COMSPEC=C:\\NOPE\\COMMAND.COM"), 0);
    capture_when_waiting(KEY_ENTER);
    testing::internal::CaptureStdout();
    run_dos_shell();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(captured_count(), 1);
    EXPECT_NE(captured_screen().find("The command processor named by COMSPEC was not found."),
              std::string::npos);
}

// Without COMSPEC, "command.com" is looked for along a PATH that may not hold it: F9 then says
// so instead of coming back at once.
TEST_F(ShellTest, DosShellNotFoundAlongThePathIsReported)
{
    set_up_drive(1);
    set_colors(SCHEME_POPUP, ColorSet{0x70, 0x07, 0x74, 0x70});
    ASSERT_EQ(dos_putenv("COMSPEC="), 0);
    ASSERT_EQ(dos_putenv("PATH=C:\\PRODIGY"), 0);
    capture_when_waiting(KEY_ENTER);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run_dos_shell();
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(captured_count(), 1);
    EXPECT_NE(captured_screen().find("The command processor COMMAND.COM was not found."),
              std::string::npos);
}

} // namespace
