// DOS programs of the tests' own (tests/dos/*.asm, assembled by the build) run by the command
// processor in DOSBox through the screen hook, without a terminal: what they drew through the
// BIOS or into video memory is written out as their last screen; output the command line
// redirects keeps the captured path. (The terminal side is driven in tmux by tests/e2e.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string build_dir()
{
    const char* dir = getenv("KOR_BUILD_DIR");
    return dir ? dir : KOR_BUILD_DIR;
}

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Ran {
    int status = -1;
    std::string out, err;
};

class DosboxScreen : public ::testing::Test {
protected:
    std::string root;

    void SetUp() override
    {
        if (system("command -v dosbox >/dev/null") != 0)
            GTEST_SKIP() << "dosbox is not installed (scripts/deps.sh installs it)";
        if (access((build_dir() + "/zdrive/DOSFONT.BIN").c_str(), R_OK) != 0)
            GTEST_SKIP() << "DOSBox's fonts were not learned at build time";
        char tmpl[] = "/tmp/kor_dosscreen_XXXXXX";
        root = mkdtemp(tmpl);
        mkdir((root + "/tmp").c_str(), 0700);
        for (const char* name : {"SCREEN.COM", "DONE.COM", "BARS.COM"}) {
            std::string copy = "cp " + build_dir() + "/dosprogs/" + name + " " + root;
            ASSERT_EQ(system(copy.c_str()), 0);
        }
    }

    void TearDown() override
    {
        if (!root.empty() && system(("rm -rf '" + root + "'").c_str()) != 0)
            ADD_FAILURE() << "cleanup failed";
    }

    // COMMAND.COM /c line, with standard output and error in files (no terminal).
    Ran run(const std::string& line)
    {
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(root.c_str()) != 0)
                _exit(126);
            setenv("KOR_DRIVES", ("C=" + root).c_str(), 1);
            setenv("TMPDIR", (root + "/tmp").c_str(), 1);
            setenv("KOR_DOSBOX_TIMEOUT", "20", 1);
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "KOR_DOSBOX", "KOR_EXITFILE",
                                     "KOR_DOSENV", "KOR_DOSDIRS", "KOR"})
                unsetenv(name);
            int in = open("/dev/null", O_RDONLY);
            int out = open((root + "/.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open((root + "/.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            std::string command = build_dir() + "/zdrive/COMMAND.COM";
            execl(command.c_str(), command.c_str(), "/c", line.c_str(), (char*)nullptr);
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        Ran r;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = read_text(root + "/.out");
        r.err = read_text(root + "/.err");
        return r;
    }
};

TEST_F(DosboxScreen, WhatAProgramDrewIsItsLastScreenAsText)
{
    Ran r = run("SCREEN now");
    EXPECT_EQ(r.out, "BIOS\n"
                     "\n"
                     "          \u2554\u2550\u2550\u2557\n"
                     "          \u2551OK\u2551\n"
                     "          \u255a\u2550\u2550\u255d\n"
                     "\n"
                     "GREEN\n")
        << r.err;
    EXPECT_EQ(r.status, 0);
}

TEST_F(DosboxScreen, OutputThroughDosIsWrittenOnceAndRedirectionKeepsItsFile)
{
    // The program ends at once: its line is captured, and its screen holds nothing more.
    Ran r = run("DONE");
    EXPECT_EQ(r.out, "Written and done.\r\n") << r.err;
    // Redirected by the command line: the file gets the output, and no screen is written.
    r = run("SCREEN now > SHOT.TXT");
    EXPECT_EQ(r.out, "") << r.err;
    EXPECT_EQ(read_text(root + "/SHOT.TXT"), "");
    // A graphics screen has no text to write.
    r = run("BARS now");
    EXPECT_EQ(r.out, "") << r.err;
    EXPECT_EQ(r.status, 0);
}

} // namespace
