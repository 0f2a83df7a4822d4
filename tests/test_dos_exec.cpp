// Running host programs: arguments, exit codes, the environment handed down, and a second DOS
// layer continuing where the first one stands.
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "dos/dos.h"
#include "support/dosfixture.h"

namespace {

// Lines NAME=value of a dump file written by the scripts below.
std::map<std::string, std::string> read_dump(const std::string& text)
{
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line, key;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos && line.compare(0, 1, "@") == 0) {
            key = line.substr(1, eq - 1);
            out[key] = line.substr(eq + 1);
        } else if (!key.empty()) {
            out[key] += "\n" + line;
        }
    }
    return out;
}

class DosExec : public ::testing::Test {
protected:
    TempDrive c, d;
    void SetUp() override
    {
        c.mkdir("WORK/DEEP");
        d.mkdir("DATA");
        c.write(
            "BIN/DUMP.EXE",
            "#!/bin/sh\n"
            "out=\"$1\"; shift\n"
            "{ echo \"@PWD=$(pwd)\"; echo \"@ARGS=$*\"; echo \"@PATH=$PATH\"; echo \"@KOR=$KOR\";\n"
            "  echo \"@KOR_DRIVES=$KOR_DRIVES\"; echo \"@KOR_ZDRIVE=$KOR_ZDRIVE\";\n"
            "  echo \"@KOR_DOSDIRS=$KOR_DOSDIRS\"; echo \"@KOR_DOSENV=$KOR_DOSENV\"; } > \"$out\"\n"
            "exit 7\n");
        chmod(c.host("BIN/DUMP.EXE").c_str(), 0755);
        dos_test_init({{'C', c.path}, {'D', d.path}});
    }
};

TEST_F(DosExec, RunsAScriptWithArgumentsAndHandsDownTheDosState)
{
    ASSERT_EQ(dos_chdir("D:\\DATA"), DOS_OK);
    ASSERT_EQ(dos_chdir("C:\\WORK\\DEEP"), DOS_OK);
    ASSERT_EQ(dos_putenv("KOR=TRUE"), DOS_OK);
    ASSERT_EQ(dos_putenv("PATH=C:\\BIN;Z:\\"), DOS_OK);
    ASSERT_EQ(dos_putenv("MYVAR=a b"), DOS_OK);
    int code = -1;
    std::string dump = c.host("dump.txt");
    ASSERT_EQ(dos_exec("C:\\BIN\\DUMP.EXE", {dump, "one", "two words", ";&|$x"}, nullptr, &code),
              DOS_OK);
    EXPECT_EQ(code, 7);
    auto v = read_dump(c.read("dump.txt"));
    EXPECT_EQ(v["PWD"], c.host("WORK/DEEP"));
    EXPECT_EQ(v["ARGS"], "one two words ;&|$x");
    EXPECT_EQ(v["PATH"], getenv("PATH")); // the host PATH, not the DOS one
    EXPECT_EQ(v["KOR"], "TRUE");
    EXPECT_EQ(v["KOR_DRIVES"], "C=" + c.path + ";D=" + d.path);
    EXPECT_EQ(v["KOR_DOSDIRS"].substr(0, 16), "C:\\WORK\\DEEP;D:\\");
    EXPECT_EQ(v["KOR_DOSENV"],
              "PATH=C:\\BIN;Z:\\\nCOMSPEC=Z:\\COMMAND.COM\nPROMPT=$P$G\nKOR=TRUE\nMYVAR=a b");

    // A second layer started with what the child got continues where the first one stood.
    ASSERT_EQ(dos_chdir("C:\\"), DOS_OK);
    ASSERT_EQ(dos_set_drive(3), DOS_OK);
    setenv("KOR_DRIVES", v["KOR_DRIVES"].c_str(), 1);
    setenv("KOR_DOSDIRS", v["KOR_DOSDIRS"].c_str(), 1);
    setenv("KOR_DOSENV", v["KOR_DOSENV"].c_str(), 1);
    if (!v["KOR_ZDRIVE"].empty())
        setenv("KOR_ZDRIVE", v["KOR_ZDRIVE"].c_str(), 1);
    ASSERT_EQ(chdir("/"), 0);
    ASSERT_EQ(dos_init(""), DOS_OK);
    char buf[65];
    EXPECT_EQ(dos_get_drive(), 2);
    dos_getcwd(0, buf);
    EXPECT_STREQ(buf, "WORK\\DEEP");
    dos_getcwd(4, buf);
    EXPECT_STREQ(buf, "DATA");
    EXPECT_STREQ(dos_getenv("MYVAR"), "a b");
    EXPECT_STREQ(dos_getenv("PATH"), "C:\\BIN;Z:\\");
    EXPECT_EQ(dos_drive_valid(25), v["KOR_ZDRIVE"].empty() ? 0 : 1);
    unsetenv("KOR_DOSDIRS");
    unsetenv("KOR_DOSENV");
}

TEST_F(DosExec, ExplicitEnvironmentAndExitCodes)
{
    std::vector<std::string> env = {"PATH=Z:\\", "PROMPT=$P$G"};
    int code = -1;
    ASSERT_EQ(dos_exec("C:\\BIN\\DUMP.EXE", {c.host("e.txt")}, &env, &code), DOS_OK);
    auto v = read_dump(c.read("e.txt"));
    EXPECT_EQ(v["KOR_DOSENV"], "PATH=Z:\\\nPROMPT=$P$G");
    EXPECT_EQ(v["KOR"], "");

    c.write("BIN/KILLED.EXE", "#!/bin/sh\nkill -9 $$\n");
    chmod(c.host("BIN/KILLED.EXE").c_str(), 0755);
    ASSERT_EQ(dos_exec("C:\\BIN\\KILLED.EXE", {}, nullptr, &code), DOS_OK);
    EXPECT_EQ(code, 255);

    ASSERT_EQ(dos_exec("/bin/sh", {"-c", "exit 3"}, nullptr, &code), DOS_OK);
    EXPECT_EQ(code, 3);

    EXPECT_EQ(dos_exec("C:\\BIN\\NONE.EXE", {}, nullptr, &code), DOSERR_FILE_NOT_FOUND);
    EXPECT_EQ(dos_exec("C:\\BIN", {}, nullptr, &code), DOSERR_FILE_NOT_FOUND);
    EXPECT_EQ(dos_exec("/no/such/program", {}, nullptr, &code), DOSERR_FILE_NOT_FOUND);
    c.write("BIN/PLAIN.EXE", "MZ\x90");
    EXPECT_EQ(dos_exec("C:\\BIN\\PLAIN.EXE", {}, nullptr, &code), DOSERR_ACCESS_DENIED);
}

TEST_F(DosExec, StoppedChildIsContinuedAndEndRequestsReachTheChildFirst)
{
    int code = -1;
    // Ctrl-Z stops the child; the wait must not hang on it.
    ASSERT_EQ(dos_exec("/bin/sh", {"-c", "kill -STOP $$; exit 7"}, nullptr, &code), DOS_OK);
    EXPECT_EQ(code, 7);

    // A SIGTERM to the parent while a child runs ends the child, then the parent.
    std::string pid_file = c.host("child.pid");
    pid_t parent = fork();
    if (parent == 0) {
        int ignored = 0;
        dos_exec("/bin/sh", {"-c", "echo $$ > " + pid_file + "; exec sleep 30"}, nullptr, &ignored);
        _exit(0);
    }
    std::string child;
    for (int i = 0; i < 200 && child.empty(); i++) {
        usleep(10000);
        child = c.read("child.pid");
    }
    ASSERT_FALSE(child.empty());
    kill(parent, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(parent, &status, 0), parent);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    pid_t grandchild = std::stoi(child);
    bool gone = false;
    for (int i = 0; i < 200 && !gone; i++) {
        gone = kill(grandchild, 0) != 0;
        if (!gone)
            usleep(10000);
    }
    EXPECT_TRUE(gone) << "the child was left running";
}

// A process is alive when it exists and is no zombie waiting to be reaped.
bool alive(pid_t pid)
{
    std::string stat;
    FILE* f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f)
        return false;
    char buf[512] = "";
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    stat.assign(buf, n);
    size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

bool ends_soon(pid_t pid)
{
    for (int i = 0; i < 300 && alive(pid); i++)
        usleep(10000);
    return !alive(pid);
}

// A parent killed with SIGKILL (no handler runs) takes its child with it.
TEST_F(DosExec, ChildEndsWhenItsParentIsKilled)
{
    std::string pid_file = c.host("child.pid");
    pid_t parent = fork();
    if (parent == 0) {
        int ignored = 0;
        dos_exec("/bin/sh", {"-c", "echo $$ > " + pid_file + "; exec sleep 30"}, nullptr, &ignored);
        _exit(0);
    }
    std::string child;
    for (int i = 0; i < 200 && child.empty(); i++) {
        usleep(10000);
        child = c.read("child.pid");
    }
    ASSERT_FALSE(child.empty());
    kill(parent, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(parent, &status, 0), parent);
    pid_t orphan = std::stoi(child);
    EXPECT_TRUE(ends_soon(orphan)) << "the child outlived its parent";
    if (alive(orphan))
        kill(orphan, SIGKILL);
}

// A child killed from outside leaves nothing of what it started running.
TEST_F(DosExec, WhatTheChildStartedEndsWithIt)
{
    c.write("BIN/FORKS.EXE", "#!/bin/sh\nsleep 1000 &\necho $! > \"$1\"\nkill -9 $$\n");
    chmod(c.host("BIN/FORKS.EXE").c_str(), 0755);
    int code = 0;
    ASSERT_EQ(dos_exec("C:\\BIN\\FORKS.EXE", {c.host("bg.pid")}, nullptr, &code), DOS_OK);
    EXPECT_EQ(code, 255);
    pid_t sleeper = std::stoi(c.read("bg.pid"));
    EXPECT_TRUE(ends_soon(sleeper)) << "the background sleep was left running";
    if (alive(sleeper))
        kill(sleeper, SIGKILL);
}

// In a terminal, the child runs in its own process group in the terminal's foreground; when it
// ends the terminal's foreground is the parent's again, with the parent's modes, and nothing of
// the child's group is left. The parent here is a job of a shell, not the session leader.
TEST_F(DosExec, ChildHasTheTerminalInItsOwnGroupAndGivesItBack)
{
    c.write("BIN/TTY.EXE", "#!/bin/sh\n"
                           "cut -d' ' -f5,8 /proc/$$/stat > \"$1\"\n"
                           "stty echo icanon\n"
                           "sleep 1000 &\n"
                           "echo $! > \"$2\"\n"
                           "kill -9 $$\n");
    chmod(c.host("BIN/TTY.EXE").c_str(), 0755);
    struct winsize ws {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int master = -1;
    pid_t session = forkpty(&master, nullptr, nullptr, &ws);
    ASSERT_GE(session, 0);
    if (session == 0) {
        alarm(20);
        pid_t job = fork();
        if (job == 0) {
            // What a job-control shell does for the program it starts.
            signal(SIGTTOU, SIG_IGN);
            setpgid(0, 0);
            tcsetpgrp(0, getpgrp());
            signal(SIGTTOU, SIG_DFL);
            c.write("job.pid", std::to_string(getpid()));
            struct termios t {};
            tcgetattr(0, &t);
            t.c_lflag &= ~(ECHO | ICANON);
            tcsetattr(0, TCSANOW, &t);
            int code = 0;
            int rc = dos_exec("C:\\BIN\\TTY.EXE", {c.host("groups.txt"), c.host("tty.pid")},
                              nullptr, &code);
            tcgetattr(0, &t);
            int ok = rc == DOS_OK && code == 255 && tcgetpgrp(0) == getpgrp() &&
                     !(t.c_lflag & (ECHO | ICANON));
            _exit(ok ? 0 : 3);
        }
        int status = 0;
        waitpid(job, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 4);
    }
    char buf[256];
    pid_t done = 0;
    int status = 0;
    for (int i = 0; i < 2000 && done == 0; i++) {
        // The pty's output is drained so that nothing blocks on it.
        int flags = fcntl(master, F_GETFL);
        fcntl(master, F_SETFL, flags | O_NONBLOCK);
        while (read(master, buf, sizeof buf) > 0) {
        }
        done = waitpid(session, &status, WNOHANG);
        if (done == 0)
            usleep(10000);
    }
    close(master);
    ASSERT_EQ(done, session);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::istringstream groups(c.read("groups.txt"));
    pid_t pgid = 0, foreground = 0;
    groups >> pgid >> foreground;
    pid_t sleeper = std::stoi(c.read("tty.pid"));
    EXPECT_GT(pgid, 0);
    EXPECT_EQ(foreground, pgid) << "the child had the terminal";
    EXPECT_NE(pgid, std::stoi(c.read("job.pid"))) << "the child has a group of its own";
    EXPECT_TRUE(ends_soon(sleeper)) << "the background sleep was left running";
    if (alive(sleeper))
        kill(sleeper, SIGKILL);
}

TEST_F(DosExec, HostExecutableTable)
{
    c.write("T/ELF.EXE", std::string("\x7f"
                                     "ELF\x02\x01\x01",
                                     7));
    c.write("T/SCRIPT.BAT", "#!/bin/sh\necho\n");
    chmod(c.host("T/SCRIPT.BAT").c_str(), 0755);
    c.write("T/NOEXEC.COM", "#!/bin/sh\necho\n");
    c.write("T/DOS.EXE", "MZ\x90\x00");
    c.write("T/TINY.COM", "#");
    struct Case {
        const char* path;
        int exec;
    };
    const Case cases[] = {{"C:\\T\\ELF.EXE", 1}, {"C:\\T\\SCRIPT.BAT", 1}, {"C:\\T\\NOEXEC.COM", 0},
                          {"C:\\T\\DOS.EXE", 0}, {"C:\\T\\TINY.COM", 0},   {"C:\\T\\NONE.EXE", 0},
                          {"C:\\T", 0}};
    for (const Case& k : cases)
        EXPECT_EQ(dos_is_host_executable(k.path), k.exec) << k.path;
}

// A program's kind from its first bytes: too short a head is none, and "MZ" in a file's middle
// or a "#" alone says nothing.
TEST(DosProgramKind, Table)
{
    struct Case {
        std::string head;
        int kind;
    };
    const Case cases[] = {
        {"MZ", DOS_KIND_MZ},        {"ZM\x90", DOS_KIND_MZ},        {"\177ELF", DOS_KIND_ELF},
        {"\177EL", DOS_KIND_OTHER}, {"#!/bin/sh", DOS_KIND_SCRIPT}, {"#", DOS_KIND_OTHER},
        {"M", DOS_KIND_OTHER},      {"", DOS_KIND_OTHER},           {"mz", DOS_KIND_OTHER},
        {" MZ", DOS_KIND_OTHER},    {"!#", DOS_KIND_OTHER},
    };
    for (const Case& k : cases)
        EXPECT_EQ(dos_program_kind(k.head.data(), k.head.size()), k.kind) << k.head;
}

// The kind of a file on a drive, as the command processor asks for it: from its bytes, whatever
// its name; a directory, a missing file and a path outside every drive have none.
TEST_F(DosExec, FileKindTable)
{
    c.write("T/DOS.EXE", "MZ\x90\x00");
    c.write("T/SCRIPT.BAT", "#!/bin/sh\necho\n");
    c.write("T/ELF.COM", "\177ELF\002");
    c.write("T/TEXT.TXT", "MZ is a name");
    struct Case {
        const char* path;
        int kind;
    };
    const Case cases[] = {
        {"C:\\T\\DOS.EXE", DOS_KIND_MZ},     {"C:\\T\\SCRIPT.BAT", DOS_KIND_SCRIPT},
        {"C:\\T\\ELF.COM", DOS_KIND_ELF},    {"C:\\T\\TEXT.TXT", DOS_KIND_MZ},
        {"C:\\T\\NONE.EXE", DOS_KIND_OTHER}, {"C:\\T", DOS_KIND_OTHER},
        {"Q:\\X.EXE", DOS_KIND_OTHER}};
    for (const Case& k : cases)
        EXPECT_EQ(dos_file_kind(k.path), k.kind) << k.path;
}

} // namespace
