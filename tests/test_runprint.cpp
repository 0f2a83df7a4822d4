// Running, unzipping and printing from the Explore screen's file list, headless, with the
// real command processor and PKUNZIP.EXE of the build's Z: drive, host scripts as programs and
// a host file as the printer.
#include <gtest/gtest.h>
#include <zip.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "explore/editwin.h"
#include "explore/filewin.h"
#include "explore/runprint.h"
#include "log/logfile.h"
#include "shell/shell.h"
#include "support/dosfixture.h"
#include "support/screenfixtures.h"
#include "support/shellfixture.h"
#include "ui/fkeybar.h"
#include "ui/kit/kit.h"

namespace {

// The screens kept each time the program waited for a key (answered with Enter).
auto& screens = answer_screens;

bool has(const std::string& screen, const std::string& text)
{
    return screen.find(text) != std::string::npos;
}

// Builds a real archive on the host with libzip. The ASSERT macros return only from this helper,
// so after a failure the calling code goes on and the test is merely marked as failed.
void make_zip(const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& files)
{
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, data] : files) {
        // libzip reads the buffer only in zip_close(), so the data is copied to the heap. The last
        // argument 1 of zip_source_buffer() hands that copy to libzip, which releases it with
        // free(); it must therefore come from malloc. The extra byte keeps the request above zero
        // for an empty file.
        char* copy = static_cast<char*>(std::malloc(data.size() + 1));
        std::memcpy(copy, data.data(), data.size());
        zip_source_t* src = zip_source_buffer(z, copy, data.size(), 1);
        // zip_file_add() returns the index of the entry, so 0 is a success and only a negative
        // value is an error.
        ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE), 0);
    }
    // Nothing is on disk until this call writes the archive.
    ASSERT_EQ(zip_close(z), 0);
}

// Lays out a package folder with a text to print, a program to run and an archive to expand. A
// test queues its keys first and then calls the code that reads them. Once the queue is empty, the
// hook answers and keeps the screen, so the size of `screens` counts the waits a test did not
// queue a key for.
class RunPrint : public ExploreFixture {
protected:
    std::string printer;

    void SetUp() override
    {
        c.mkdir("PRODIGY/GAMES");
        c.write("PRODIGY/GAMES/README.TXT", "A\r\nB\r\nC\r\n");
        // A host program shown as a DOS program: records its arguments, leaves a file, ends
        // with code 3.
        c.write("PRODIGY/GAMES/SETUP.EXE",
                "#!/bin/sh\necho \"$@\" > '" + c.host("ARGS.TXT") +
                    "'\necho hello > NEWFILE.TXT\necho SETUP talking\nexit 3\n");
        // The host starts the script only if it has the execute bit.
        chmod(c.host("PRODIGY/GAMES/SETUP.EXE").c_str(), 0755);
        make_zip(c.host("PRODIGY/GAMES/DATA.ZIP"),
                 {{"INNER.DOC", "inner doc\r\n"}, {"PART.DAT", "x"}});
        printer = c.host("printer.out");
        setenv("KOR_PRN", printer.c_str(), 1);
        setenv("KOR_HOST_PROGRAMS", "1", 1);
        start_explore();
    }

    void TearDown() override
    {
        // The environment belongs to the whole process, so both variables are removed again;
        // otherwise later tests in the same binary would inherit them.
        ExploreFixture::TearDown();
        unsetenv("KOR_PRN");
        unsetenv("KOR_HOST_PROGRAMS");
    }

    // Searches the list in memory, not the disk, so finding a file made during the test proves
    // that the list was read again. The comparison is case-sensitive, and an empty list gives
    // false.
    bool listed(const char* name)
    {
        for (DirEntry* e = explore_files; e; e = e->next)
            if (!std::strcmp(e->name, name))
                return true;
        return false;
    }

    void keys(std::initializer_list<int> list)
    {
        for (int k : list)
            headless_push_key(k);
    }

    // The cast keeps characters above 0x7F from turning into negative key codes where char is
    // signed.
    void type(const char* text)
    {
        for (const char* p = text; *p; p++)
            headless_push_key((unsigned char)*p);
    }
};

TEST_F(RunPrint, PrintSendsTheLinesAndAFormFeed)
{
    open_package();
    goto_name("README.TXT");
    keys({KEY_ENTER, KEY_ENTER}); // Yes, the printer is ready
    print_current_file();
    // Still empty: the two queued keys were enough, and no further question or error box waited.
    EXPECT_TRUE(screens.empty());
    EXPECT_EQ(c.read("printer.out"), "A\r\nB\r\nC\r\n\f");
}

TEST_F(RunPrint, F4PrintsFromTheListAndFromTheViewer)
{
    open_package();
    goto_name("README.TXT");
    // F4 reaches the bar through the key reader, as in the main loop.
    for (int key : {KEY_F4, KEY_ENTER, KEY_ENTER})
        headless_push_key(key);
    // A marker key: get_key() deals with F4 and its two answers itself and returns the first key
    // left over, so getting '!' back means the printing is finished.
    headless_push_key('!');
    EXPECT_EQ(get_key(), '!');
    EXPECT_EQ(c.read("printer.out"), "A\r\nB\r\nC\r\n\f");
    explore_key(KEY_TAB);
    ASSERT_EQ(focus_window, viewer_win);
    for (int key : {KEY_F4, KEY_ENTER, KEY_ENTER})
        headless_push_key(key);
    headless_push_key('!');
    EXPECT_EQ(get_key(), '!');
    // The second print is added behind the first instead of replacing it: the same 10 bytes twice,
    // each copy closed by its own form feed.
    EXPECT_EQ(c.read("printer.out"), "A\r\nB\r\nC\r\n\fA\r\nB\r\nC\r\n\f");
    EXPECT_TRUE(screens.empty());
}

// Tests the copying alone, on two open DOS handles; the form feed is not part of it, so the empty
// input gives an empty output.
TEST_F(RunPrint, PrintTranslatesAsTextMode)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"one\ntwo\n", "one\r\ntwo\r\n"},     // bare line feeds reach the printer as CR LF
        {"a\rb\r\n", "a\rb\r\n"},             // a lone CR stays
        {"kept\r\n\x1Alost\r\n", "kept\r\n"}, // Ctrl-Z ends the input
        {"end\r", "end\r"},
        {std::string(5000, 'x') + "\r\n", std::string(5000, 'x') + "\r\n"},
        {"", ""},
    };
    int n = 0;
    for (const Case& k : cases) {
        std::string in = "IN" + std::to_string(n) + ".TXT",
                    out = "OUT" + std::to_string(n) + ".TXT";
        n++;
        c.write(in, k.in);
        int a = -1, b = -1;
        ASSERT_EQ(dos_open(("C:\\" + in).c_str(), DOS_READ, &a), 0);
        ASSERT_EQ(dos_create(("C:\\" + out).c_str(), 0x20, &b), 0);
        // The result counts bytes after translation: "one\ntwo\n" is 8 bytes long but counts as
        // 10, and the Ctrl-Z case counts only the 6 bytes before the mark.
        EXPECT_EQ(print_copy_text(a, b), k.out.size());
        dos_close(a);
        dos_close(b);
        EXPECT_EQ(c.read(out), k.out) << k.in;
    }
}

// Covers leaving at either question: N at the first, then Enter at the first and Esc at the
// second. The printer file must not even be created.
TEST_F(RunPrint, PrintAnsweredNoOrEscSendsNothing)
{
    open_package();
    goto_name("README.TXT");
    keys({'N'});
    print_current_file();
    keys({KEY_ENTER, KEY_ESC});
    print_current_file();
    EXPECT_FALSE(c.exists("printer.out"));
}

TEST_F(RunPrint, PrintOfAVanishedFile)
{
    open_package();
    goto_name("README.TXT");
    // Removed only after the list was read, so the entry is still highlighted and the failure
    // comes up when printing opens it.
    std::remove(c.host("PRODIGY/GAMES/README.TXT").c_str());
    keys({KEY_ENTER, KEY_ENTER});
    print_current_file();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_TRUE(has(screens[0], "Error printing file C:\\PRODIGY\\GAMES\\README.TXT"));
    EXPECT_TRUE(has(screens[0], "Error accessing input file"));
    EXPECT_TRUE(has(screens[0], "No such file or directory"));
    EXPECT_FALSE(c.exists("printer.out"));
}

TEST_F(RunPrint, PrinterThatCannotBeOpened)
{
    // Replaces the path set in SetUp() with one whose directory does not exist, so the file cannot
    // be created.
    setenv("KOR_PRN", c.host("no/such/dir/prn").c_str(), 1);
    open_package();
    goto_name("README.TXT");
    keys({KEY_ENTER, KEY_ENTER});
    print_current_file();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_TRUE(has(screens[0], "Error printing file C:\\PRODIGY\\GAMES\\README.TXT"));
    EXPECT_TRUE(has(screens[0], "Error (#-2) accessing printer PRN"));
}

TEST_F(RunPrint, RunWithOptions)
{
    open_package();
    goto_name("SETUP.EXE");
    // Set Options, type the options, Enter; then a key after the program.
    keys({'S'});
    type(" /M");
    keys({KEY_ENTER, 'q'});
    // The echoed command and the program's output go to standard output, not to the headless
    // screen, so they are captured separately.
    testing::internal::CaptureStdout();
    explore_key(KEY_ENTER);
    std::string shown = testing::internal::GetCapturedStdout();
    // The script ends with code 3, yet no error box waited: a program's own exit code is not taken
    // for a failed launch. screens.front() is evaluated only when the check fails, so it is not
    // called on an empty vector.
    EXPECT_TRUE(screens.empty()) << screens.front();
    EXPECT_EQ(c.read("ARGS.TXT"), "/M\n");
    // rfind() with position 0 tests for a prefix: the command line has to be shown before anything
    // the program prints.
    EXPECT_EQ(shown.rfind("\nSETUP /M\n", 0), 0u) << shown;
    EXPECT_TRUE(has(shown, "SETUP talking"));
    EXPECT_TRUE(has(shown, "\nPress a key to continue..."));
    // The list was read again, highlight on its first entry, focus on the list.
    EXPECT_TRUE(listed("NEWFILE.TXT"));
    EXPECT_EQ(explore_list.cur_index, 0);
    EXPECT_EQ(focus_window, file_list_win);
    EXPECT_EQ(headless_text(1, 1, 17), "C:\\PRODIGY\\GAMES\\");
}

TEST_F(RunPrint, RunQuestionAndCancel)
{
    open_package();
    goto_name("SETUP.EXE");
    // The question as it stands; then Cancel: nothing runs and nothing is reloaded.
    keys({KEY_ESC});
    // With the hook gone, an unexpected wait is not answered with Enter, which would choose Yes
    // and run the program.
    headless_set_starved_hook(nullptr);
    EXPECT_EQ(run_or_unzip(), 0);
    keys({'C'});
    EXPECT_EQ(run_or_unzip(), 0);
    headless_set_starved_hook([] {
        screens.push_back(headless_screen());
        headless_push_key('C');
    });
    explore_key(KEY_ENTER);
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_TRUE(has(screens[0], "Do you want to run SETUP now?"));
    EXPECT_TRUE(has(screens[0], " Yes "));
    EXPECT_TRUE(has(screens[0], " Set Options "));
    EXPECT_TRUE(has(screens[0], " Cancel "));
    EXPECT_FALSE(c.exists("ARGS.TXT"));
    // A reload would have moved the highlight to the first entry, so its staying here shows that
    // the list was left alone.
    EXPECT_STREQ(explore_current()->name, "SETUP.EXE");
}

TEST_F(RunPrint, RunYesAndALaunchThatFails)
{
    open_package();
    goto_name("SETUP.EXE");
    keys({KEY_ENTER, 'q'}); // Yes; a key after the program
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_or_unzip(), 1);
    std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.read("ARGS.TXT"), "\n");
    EXPECT_EQ(shown.rfind("\nSETUP\n", 0), 0u) << shown;

    // Points COMSPEC at a missing command processor, so the launch itself fails. The result is
    // still 1, as after a successful run.
    dos_putenv("COMSPEC=C:\\NOPE\\COMMAND.COM");
    keys({KEY_ENTER, 'q'});
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_or_unzip(), 1);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_TRUE(has(screens[0], "There was an error in launching this program"));
}

TEST_F(RunPrint, UnzipWithTheOptionsPrompt)
{
    open_package();
    goto_name("DATA.ZIP");
    testing::internal::CaptureStdout();
    explore_key(KEY_ENTER); // the prompt waits: Enter from the hook; then a key after PKUNZIP
    std::string shown = testing::internal::GetCapturedStdout();
    // Later waits are recorded as well, so only the minimum is checked; the prompt is the first
    // screen.
    ASSERT_GE(screens.size(), 1u);
    const std::string& prompt = screens[0];
    for (const char* line :
         {"Specify the options for PKUNZIP by modifying the", "command line below.",
          "Press Enter to start the UNZIP operation.",
          "Note:During unzipping you will see messages from PKUNZIP.",
          "When the Unzip is complete, press any key to return to KOR.", "PKUNZIP DATA "})
        EXPECT_TRUE(has(prompt, line)) << line << "\n" << prompt;
    EXPECT_EQ(shown.rfind("\nPKUNZIP DATA\n", 0), 0u) << shown; // trailing blank trimmed
    EXPECT_TRUE(has(shown, "Press a key to continue..."));
    EXPECT_TRUE(c.exists("PRODIGY/GAMES/INNER.DOC"));
    EXPECT_TRUE(listed("INNER.DOC"));
    EXPECT_STREQ(explore_current()->name, "INNER.DOC"); // documentation first, highlighted
}

TEST_F(RunPrint, UnzipEscRunsNothingAndAFailureIsReported)
{
    open_package();
    goto_name("DATA.ZIP");
    keys({KEY_ESC});
    EXPECT_EQ(run_or_unzip(), 0);
    EXPECT_FALSE(c.exists("PRODIGY/GAMES/INNER.DOC"));

    // Starts with the signature of a ZIP entry but has no valid contents, so PKUNZIP starts and
    // then fails.
    c.write("PRODIGY/GAMES/BAD.ZIP", "PK\x03\x04 this is no archive");
    open_package();
    goto_name("BAD.ZIP");
    testing::internal::CaptureStdout();
    explore_key(KEY_ENTER);
    testing::internal::GetCapturedStdout();
    ASSERT_GE(screens.size(), 3u); // the prompt, the key after PKUNZIP, the report
    EXPECT_TRUE(
        has(screens.back(), "An error occurred while attempting to expand the program BAD:"))
        << screens.back();
    EXPECT_TRUE(has(screens.back(), "Unexpected EOF in ZIP file.")) << screens.back();
}

TEST_F(RunPrint, DemobildCommandLine)
{
    c.write("PRODIGY/GAMES/DEMOBILD.BAT", "@ECHO %1 %2 > C:\\DEMO.OUT\r\n");
    open_package();
    // Emptied so that the counts below cover only the waits after opening.
    screens.clear(); // the demo notice
    goto_name("DEMOBILD.BAT");
    // Esc in the prompt still reloads the list.
    keys({KEY_ESC});
    EXPECT_EQ(run_or_unzip(), 1);
    EXPECT_FALSE(c.exists("DEMO.OUT"));
    // a: changed to b: before Enter.
    keys({KEY_BACKSPACE, KEY_BACKSPACE});
    type("b:");
    keys({KEY_ENTER, 'q'});
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_or_unzip(), 1);
    std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(shown.rfind("\nDEMOBILD GAMES b:\n", 0), 0u) << shown;
    EXPECT_EQ(c.read("DEMO.OUT"), "GAMES b: \r\n"); // ECHO keeps the blank before >
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_TRUE(has(screens[0], "You have finished the demobild process."));
    // The prompt as it first stands.
    screens.clear();
    headless_set_starved_hook([] {
        screens.push_back(headless_screen());
        headless_push_key(KEY_ESC);
    });
    run_or_unzip();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_TRUE(has(screens[0], "The DEMOBILD batch file creates the demo installation disks."));
    EXPECT_TRUE(has(screens[0], "DEMOBILD GAMES a:"));
}

// A name that merely begins like DEMOBILD gets the ordinary question, and Cancel returns 0,
// whereas Esc at the DEMOBILD prompt returns 1. `screens` is not emptied after open_package()
// here, so the count of one also shows that no demo notice appeared.
TEST_F(RunPrint, DemoLookalikesRunLikeOtherPrograms)
{
    c.write("PRODIGY/GAMES/DEMO.BAT", "@ECHO demo\r\n");
    open_package();
    goto_name("DEMO.BAT");
    headless_set_starved_hook([] {
        screens.push_back(headless_screen());
        headless_push_key('C');
    });
    EXPECT_EQ(run_or_unzip(), 0);
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_TRUE(has(screens[0], "Do you want to run DEMO now?"));
}

} // namespace
