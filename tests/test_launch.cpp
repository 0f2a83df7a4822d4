// run_program and swap_run in-process on the headless kit, with the real command processor
// (build/zdrive/COMMAND.COM) and host scripts as programs and as COMSPEC.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dos/dos.h"
#include "services/launch.h"
#include "services/swap.h"
#include "services/util.h"
#include "ui/kit/kit.h"

namespace {

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_script(const std::string& path, const std::string& body)
{
    std::ofstream(path, std::ios::binary) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
}

std::string build_dir()
{
    const char* dir = getenv("KOR_BUILD_DIR");
    return dir ? dir : KOR_BUILD_DIR;
}

class LaunchTest : public ::testing::Test {
protected:
    std::string root;

    void SetUp() override
    {
        char tmpl[] = "/tmp/kor_launch_XXXXXX";
        root = mkdtemp(tmpl);
        mkdir((root + "/TOOLS").c_str(), 0755);
        setenv("KOR_DRIVES", ("C=" + root).c_str(), 1);
        setenv("KOR_ZDRIVE", (build_dir() + "/zdrive").c_str(), 1);
        setenv("KOR_PATH", "C:\\TOOLS;Z:\\", 1);
        setenv("KOR_HOST_PROGRAMS", "1", 1); // the stand-ins for programs are host scripts
        for (const char* name : {"KOR_DOSENV", "KOR_DOSDIRS", "KOR_EXITFILE", "PROMPT", "COMSPEC"})
            unsetenv(name);
        ASSERT_EQ(chdir(root.c_str()), 0);
        ASSERT_EQ(dos_init((build_dir() + "/test_launch").c_str()), 0);
        kit_init_headless();
        // Records its arguments, talks, and ends with code 3.
        write_script(root + "/TOOLS/REC.COM",
                     "echo \"$@\" > " + root + "/args.txt\necho REC talking\nexit 3\n");
        // The screen the program shows before the child.
        print_at_abs(5, 10, 0x1F, "The KOR screen");
        move_cursor_abs(7, 3);
    }

    void TearDown() override
    {
        std::string cmd = "rm -rf '" + root + "'";
        if (system(cmd.c_str()) != 0)
            ADD_FAILURE() << "cleanup failed";
    }

    void expect_screen_back()
    {
        EXPECT_EQ(headless_text(5, 10, 14), "The KOR screen");
        EXPECT_EQ(headless_attr(5, 10), 0x1F);
        int row = -1, col = -1;
        headless_cursor(&row, &col);
        EXPECT_EQ(row, 7);
        EXPECT_EQ(col, 3);
    }
};

TEST_F(LaunchTest, SilentRunKeepsTheScreenAndAsksNoKey)
{
    headless_push_key('q');
    int16_t code = 0;
    testing::internal::CaptureStdout();
    int16_t status = run_program("REC -T GAMES >NUL:", 0, &code);
    std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(read_text(root + "/args.txt"), "-T GAMES\n");
    EXPECT_EQ(shown, ""); // no command line, no output, no key question
    EXPECT_TRUE(key_waiting());
    expect_screen_back();
}

TEST_F(LaunchTest, OnScreenRunShowsTheLineAndWaitsForOneKey)
{
    headless_push_key('q');
    int16_t code = 0;
    testing::internal::CaptureStdout();
    int16_t status = run_program("REC /M", 1, &code);
    std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(read_text(root + "/args.txt"), "/M\n");
    EXPECT_EQ(shown.rfind("\nREC /M\n", 0), 0u) << shown;
    size_t talk = shown.find("REC talking");
    size_t ask = shown.find("\nPress a key to continue...");
    EXPECT_NE(talk, std::string::npos) << shown;
    EXPECT_NE(ask, std::string::npos) << shown;
    EXPECT_LT(talk, ask);
    EXPECT_FALSE(key_waiting()); // the key was consumed
    expect_screen_back();
}

TEST_F(LaunchTest, InternalCommandGivesMinusOne)
{
    std::ofstream(root + "/A.TXT") << "a";
    int16_t code = 0;
    EXPECT_EQ(run_program("COPY A.TXT B.TXT >NUL:", 0, &code), 0);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(read_text(root + "/B.TXT"), "a");
    EXPECT_EQ(swap_exit_code(), -1);
}

TEST_F(LaunchTest, MissingComspecIsStatusSix)
{
    ASSERT_EQ(dos_putenv("COMSPEC=C:\\NOPE\\COMMAND.COM"), 0);
    headless_push_key('q');
    int16_t code = 77;
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_program("REC", 1, &code), 6);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(key_waiting());
    expect_screen_back();
    EXPECT_EQ(swap_run("DELETE.ME", 0, "REC"), 6);
    std::string missing_shell = root + "/nope.sh";
    ASSERT_EQ(dos_putenv(("COMSPEC=" + missing_shell).c_str()), 0);
    EXPECT_EQ(swap_run("DELETE.ME", 0, missing_shell.c_str()), 6);
    // A real DOS command processor cannot run here: DOS's "invalid format".
    std::ofstream(root + "/DOSCMD.COM") << std::string("MZ\x90\x00", 4);
    ASSERT_EQ(dos_putenv("COMSPEC=C:\\DOSCMD.COM"), 0);
    EXPECT_EQ(swap_run("DELETE.ME", 0, "REC"), 11);
    EXPECT_EQ(swap_exit_code(), -1);
}

TEST_F(LaunchTest, ShellRunChangesPromptForItsTimeOnly)
{
    // A host shell as COMSPEC that records the PROMPT handed down and its arguments.
    std::string shell = root + "/shell.sh";
    write_script(shell, "echo \"$KOR_DOSENV\" | grep '^PROMPT=' > " + root +
                            "/prompt.txt\necho \"$@\" > " + root + "/args.txt\nexit 0\n");
    ASSERT_EQ(dos_putenv(("COMSPEC=" + shell).c_str()), 0);
    ASSERT_EQ(dos_putenv("PROMPT=$P$G"), 0);
    headless_push_key('q');
    int16_t code = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_program("command.com", 1, &code), 0);
    std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_text(root + "/prompt.txt"), "PROMPT=Type Exit to return to KOR$_$P$G\n");
    EXPECT_EQ(read_text(root + "/args.txt"), "\n") << "a host shell runs interactively";
    ASSERT_NE(dos_getenv("PROMPT"), nullptr);
    EXPECT_STREQ(dos_getenv("PROMPT"), "$P$G");
    EXPECT_EQ(shown.find("Press a key"), std::string::npos);
    EXPECT_TRUE(key_waiting()); // no key asked after the shell
    expect_screen_back();

    // Without PROMPT the shell gets no reminder and PROMPT stays unset.
    ASSERT_EQ(dos_putenv("PROMPT="), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_program("command.com", 1, &code), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_text(root + "/prompt.txt"), "");
    EXPECT_EQ(dos_getenv("PROMPT"), nullptr);
}

TEST_F(LaunchTest, DosLinesNeverGoToAHostShell)
{
    // With a host shell as COMSPEC, a DOS command line still runs through COMMAND.COM.
    std::string shell = root + "/shell.sh";
    write_script(shell, "echo ran > " + root + "/shell-ran.txt\nexit 0\n");
    ASSERT_EQ(dos_putenv(("COMSPEC=" + shell).c_str()), 0);
    std::ofstream(root + "/A.TXT") << "a";
    int16_t code = 0;
    EXPECT_EQ(run_program("COPY A.TXT C.TXT >NUL:", 0, &code), 0);
    EXPECT_EQ(read_text(root + "/C.TXT"), "a");
    EXPECT_EQ(read_text(root + "/shell-ran.txt"), "");
    EXPECT_EQ(code, -1);
}

TEST_F(LaunchTest, RealShellSeesTheReminderPrompt)
{
    ASSERT_EQ(dos_putenv("COMSPEC=Z:\\COMMAND.COM"), 0);
    ASSERT_EQ(dos_putenv("PROMPT=$P$G"), 0);
    // The shell reads its lines from standard input: "exit" at once.
    std::string input = root + "/in.txt";
    std::ofstream(input) << "exit\n";
    int saved_in = dup(0);
    ASSERT_EQ(freopen(input.c_str(), "r", stdin) != nullptr, true);
    int16_t code = 0;
    testing::internal::CaptureStdout();
    int16_t status = run_program("command.com", 1, &code);
    std::string shown = testing::internal::GetCapturedStdout();
    dup2(saved_in, 0);
    close(saved_in);
    EXPECT_EQ(status, 0);
    EXPECT_NE(shown.find("Type Exit to return to KOR\r\nC:\\>"), std::string::npos) << shown;
    EXPECT_STREQ(dos_getenv("PROMPT"), "$P$G");
    expect_screen_back();
}

// A command processor killed from outside wrote no exit code: the run failed (255), which is
// not "only the command processor ran" and not a missing command processor.
TEST_F(LaunchTest, KilledCommandProcessorIsAFailedRun)
{
    write_script(root + "/KILLED.COM", "kill -9 $$\n");
    ASSERT_EQ(dos_putenv("COMSPEC=C:\\KILLED.COM"), 0);
    int16_t code = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_program("command.com", 1, &code), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 255);
    EXPECT_EQ(swap_run("DELETE.ME", 0, "REC"), 0);
    EXPECT_EQ(swap_exit_code(), 255);
}

// A request to end KOR (SIGTERM, SIGHUP) while the DOS shell runs ends the shell, then KOR,
// and leaves none of the launcher's temporary files behind.
TEST_F(LaunchTest, EndedDuringTheShellLeavesNoTemporaryFile)
{
    mkdir((root + "/tmp").c_str(), 0755);
    write_script(root + "/WAITS.COM", "echo $$ > " + root + "/shell.pid\nexec sleep 30\n");
    ASSERT_EQ(dos_putenv("COMSPEC=C:\\WAITS.COM"), 0);
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        unlink((root + "/shell.pid").c_str());
        pid_t kor = fork();
        if (kor == 0) {
            setenv("TMPDIR", (root + "/tmp").c_str(), 1);
            swap_run("DELETE.ME", 0, "");
            _exit(0);
        }
        for (int i = 0; i < 300 && read_text(root + "/shell.pid").empty(); i++)
            usleep(10000);
        ASSERT_FALSE(read_text(root + "/shell.pid").empty());
        kill(kor, sig);
        int status = 0;
        ASSERT_EQ(waitpid(kor, &status, 0), kor);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig);
        std::string left;
        if (DIR* dir = opendir((root + "/tmp").c_str())) {
            while (dirent* e = readdir(dir))
                if (e->d_name[0] != '.')
                    left += std::string(e->d_name) + " ";
            closedir(dir);
        }
        EXPECT_EQ(left, "");
    }
}

TEST_F(LaunchTest, CommandTailIsCutAsDos)
{
    // A command processor on drive C: that records the tail it is given.
    write_script(root + "/SHELL.COM",
                 "for a in \"$@\"; do printf '%s|' \"$a\"; done > " + root + "/args.txt\nexit 0\n");
    ASSERT_EQ(dos_putenv("COMSPEC=C:\\SHELL.COM"), 0);
    struct Case {
        std::string line;
        std::string args;
    } cases[] = {
        {"DIR\r>NUL", "/c|DIR|"},
        {"ECHO a\nb", "/c|ECHO ab|"},
        {std::string(130, 'x'), "/c|" + std::string(123, 'x') + "|"},
        {"", ""}, // interactive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(swap_run("DELETE.ME", 0, c.line.c_str()), 0);
        EXPECT_EQ(read_text(root + "/args.txt"), c.args);
    }
    EXPECT_EQ(swap_run("DELETE.ME", 0, nullptr), 0);
    EXPECT_EQ(read_text(root + "/args.txt"), "");
    // The memory file is never written.
    struct stat st;
    EXPECT_NE(stat((root + "/DELETE.ME").c_str(), &st), 0);
}

TEST_F(LaunchTest, RestoresDriveAndDirectory)
{
    mkdir((root + "/SUB").c_str(), 0755);
    ASSERT_EQ(dos_chdir("C:\\SUB"), 0);
    int16_t code = 0;
    EXPECT_EQ(run_program("CD \\", 0, &code), 0);
    char dir[66];
    dos_getcwd(0, dir);
    EXPECT_STREQ(dir, "SUB");
    EXPECT_EQ(dos_get_drive(), 2);
}

} // namespace
