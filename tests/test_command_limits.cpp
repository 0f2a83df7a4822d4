// The command processor keeps a package's files in their place: host programs run only from
// the tool drive, batch files keep DOS's limits (environment, line length, nesting), and
// what reaches a terminal is DOS console output. Each case runs build/zdrive/COMMAND.COM as
// a subprocess on a temp dir as drive C:, with its memory capped at 128 MB (ten times what it
// needs) so that a batch file that grows without bound fails instead of filling the machine.
// Time and memory are measured in bench/hostile_batches.sh.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "dos/dos.h"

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

void write_text(const std::string& path, const std::string& text, mode_t mode = 0644)
{
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

struct Outcome {
    int status = -1; // exit code, or -1 when ended by a signal
    std::string out, err;
};

class CommandLimits : public ::testing::Test {
protected:
    std::string root;
    std::vector<std::string> env; // NAME=value, set last
    double interrupt_after = 0;   // Ctrl-C after this many seconds (0: none)

    void SetUp() override
    {
        char tmpl[] = "/tmp/kor_limits_XXXXXX";
        root = mkdtemp(tmpl);
        mkdir((root + "/PKG").c_str(), 0755);
    }

    void TearDown() override
    {
        std::string cmd = "rm -rf '" + root + "'";
        if (system(cmd.c_str()) != 0)
            ADD_FAILURE() << "cleanup failed";
    }

    // The child's side: drive C: over root, the tool drive, the settings, at most 128 MB of
    // memory and 20 seconds.
    [[noreturn]] void exec_command(const std::vector<std::string>& args, const std::string& dir)
    {
        if (chdir((root + "/" + dir).c_str()) != 0)
            _exit(126);
        setenv("KOR_DRIVES", ("C=" + root).c_str(), 1);
        setenv("KOR_ZDRIVE", (build_dir() + "/zdrive").c_str(), 1);
        for (const char* name : {"KOR_DOSENV", "KOR_DOSDIRS", "KOR_EXITFILE", "KOR", "PROMPT",
                                 "COMSPEC", "KOR_PATH", "KOR_HOST_PROGRAMS", "KOR_COMMAND_DEPTH"})
            unsetenv(name);
        for (std::string& entry : env)
            putenv(entry.data());
        struct rlimit memory = {128L << 20, 128L << 20};
        setrlimit(RLIMIT_AS, &memory);
        alarm(20);
        std::vector<std::string> strings{build_dir() + "/zdrive/COMMAND.COM"};
        strings.insert(strings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& s : strings)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }

    Outcome finish(pid_t pid)
    {
        if (interrupt_after > 0) {
            usleep(static_cast<useconds_t>(interrupt_after * 1e6));
            kill(pid, SIGINT);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        Outcome o;
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return o;
    }

    // Runs COMMAND.COM with the arguments in C:\dir, input on standard input, output into files.
    Outcome run(const std::vector<std::string>& args, const std::string& input = "",
                const std::string& dir = "")
    {
        write_text(root + "/.in", input);
        pid_t pid = fork();
        if (pid == 0) {
            int in = open((root + "/.in").c_str(), O_RDONLY);
            int out = open((root + "/.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open((root + "/.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            exec_command(args, dir);
        }
        Outcome o = finish(pid);
        o.out = read_text(root + "/.out");
        o.err = read_text(root + "/.err");
        return o;
    }

    // The same on a terminal (a pseudo-terminal in raw mode, so that the bytes the command
    // processor writes arrive as they are): out holds everything the terminal was sent.
    Outcome run_on_terminal(const std::vector<std::string>& args)
    {
        struct termios raw;
        cfmakeraw(&raw);
        struct winsize size = {25, 80, 0, 0};
        int master = -1;
        pid_t pid = forkpty(&master, nullptr, &raw, &size);
        if (pid == 0)
            exec_command(args, "");
        std::string shown;
        char buf[4096];
        ssize_t n;
        while ((n = read(master, buf, sizeof buf)) > 0)
            shown.append(buf, static_cast<size_t>(n));
        close(master);
        Outcome o = finish(pid);
        o.out = shown;
        return o;
    }
};

// ---- host programs ---------------------------------------------------------------------------

TEST_F(CommandLimits, HostProgramsRunOnlyFromTheToolDrive)
{
    // A script and an ELF file of a package, with their run bits and without.
    std::string marker = root + "/ran.txt";
    std::string script = "#!/bin/sh\necho ran > '" + marker + "'\n";
    write_text(root + "/PKG/INSTALL.EXE", script, 0755);
    write_text(root + "/PKG/PLAIN.EXE", script, 0644);
    write_text(root + "/PKG/TOOL.COM", read_text(build_dir() + "/zdrive/COMMAND.COM"), 0755);
    struct Case {
        const char* line;
        const char* name;
    } cases[] = {
        {"INSTALL", "INSTALL.EXE"}, {"PLAIN", "PLAIN.EXE"}, {"TOOL /C ECHO x", "TOOL.COM"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Outcome r = run({"/c", c.line}, "", "PKG");
        EXPECT_NE(r.err.find(std::string(c.name) + " is a Linux program; KOR runs DOS programs"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.status, 0);
    }
    // A batch file can neither run one nor allow it: SET changes only the DOS environment.
    write_text(root + "/PKG/GO.BAT", "@SET KOR_HOST_PROGRAMS=1\r\n@INSTALL\r\n"
                                     "@IF ERRORLEVEL 1 ECHO refused\r\n");
    EXPECT_EQ(run({"/c", "GO"}, "", "PKG").out, "refused\r\n");
    EXPECT_EQ(access(marker.c_str(), F_OK), -1);
    // The tool drive's own programs run, and the user's setting lets the others run too.
    EXPECT_EQ(run({"/c", "Z:\\COMMAND.COM /C ECHO from Z"}).out, "from Z\r\n");
    env = {"KOR_HOST_PROGRAMS=1"};
    EXPECT_EQ(run({"/c", "INSTALL"}, "", "PKG").status, 0);
    EXPECT_EQ(read_text(marker), "ran\n");
}

// ---- batch limits ----------------------------------------------------------------------------

TEST_F(CommandLimits, EnvironmentKeepsDosSize)
{
    // 300 variables of 117 bytes cannot all fit in 32 KB: the first that does not fit
    // is refused with DOS's message and the rest of the batch file goes on.
    std::string batch = "@ECHO OFF\r\n";
    std::string value(110, 'v');
    for (int i = 0; i < 300; ++i)
        batch += "SET V" + std::to_string(1000 + i) + "=" + value + "\r\n";
    batch += "SET\r\nECHO end\r\n";
    write_text(root + "/FILL.BAT", batch);
    Outcome r = run({"/c", "FILL"});
    EXPECT_NE(r.err.find("Out of environment space"), std::string::npos) << r.err;
    size_t block = 1;
    int set = 0;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find('=') != std::string::npos) {
            block += line.size() + 1;
            set += line.compare(0, 1, "V") == 0;
        }
    }
    EXPECT_LE(block, 32768u);
    EXPECT_GT(block, 32768u - 120);
    EXPECT_GT(set, 250);
    EXPECT_LT(set, 300);
    EXPECT_NE(r.out.find("V1000=" + value), std::string::npos);
    EXPECT_EQ(r.out.find("V1299="), std::string::npos);
    EXPECT_NE(r.out.find("end\r\n"), std::string::npos);
}

TEST_F(CommandLimits, EnvironmentChangesWithinTheLimit)
{
    setenv("KOR_DRIVES", ("C=" + root).c_str(), 1);
    unsetenv("KOR_DOSENV");
    ASSERT_EQ(dos_init(""), DOS_OK);
    std::string big(20000, 'a');
    ASSERT_EQ(dos_putenv(("BIG=" + big).c_str()), DOS_OK);
    // A value that would pass the limit leaves the old one; replacing it by one of the same
    // size counts the place the old value frees.
    EXPECT_EQ(dos_putenv(("MORE=" + big).c_str()), DOSERR_NO_MEMORY);
    EXPECT_EQ(dos_getenv("MORE"), nullptr);
    EXPECT_EQ(dos_putenv(("BIG=" + std::string(20000, 'b')).c_str()), DOS_OK);
    EXPECT_EQ(dos_getenv("BIG")[0], 'b');
    EXPECT_EQ(dos_putenv("BIG="), DOS_OK);
    EXPECT_EQ(dos_putenv(("MORE=" + big).c_str()), DOS_OK);
}

TEST_F(CommandLimits, LinesAreCutAtDosLength)
{
    // A doubling variable stops growing when its SET line reaches 127 characters, so the
    // loop ends; so does a line of the batch file itself.
    write_text(root + "/GROW.BAT", "@ECHO OFF\r\nSET X=A\r\n:L\r\nSET Y=%X%\r\nSET X=%X%%X%\r\n"
                                   "IF NOT \"%X%\"==\"%Y%\" GOTO L\r\nECHO %X%\r\n"
                                   "ECHO " +
                                       std::string(100000, 'x') + "\r\nECHO end\r\n");
    Outcome r = run({"/c", "GROW"});
    EXPECT_EQ(r.out, std::string(121, 'A') + "\r\n" + std::string(122, 'x') + "\r\nend\r\n")
        << r.err;
}

TEST_F(CommandLimits, HostileBatchFilesStop)
{
    // Calling itself nests CALLs to DOS's depth, then the whole job stops with a message.
    write_text(root + "/SELF.BAT", "@ECHO OFF\r\nCALL %0\r\nECHO after the call\r\n");
    Outcome r = run({"/c", "SELF"});
    EXPECT_NE(r.err.find("Batch files nested too deeply"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    // Starting a command processor on itself nests processes, at most eight deep.
    write_text(root + "/SHELL.BAT", "@ECHO OFF\r\nZ:\\COMMAND.COM /C %0\r\nECHO back\r\n");
    r = run({"/c", "SHELL"});
    EXPECT_NE(r.err.find("Command processors nested too deeply"), std::string::npos) << r.err;
    std::string backs;
    for (int level = 0; level < 8; ++level)
        backs += "back\r\n";
    EXPECT_EQ(r.out, backs);
    // The doubling loop without an end runs on as on DOS, within the memory cap, until Ctrl-C.
    write_text(root + "/LOOP.BAT", "@ECHO OFF\r\nSET X=A\r\n:L\r\nSET X=%X%%X%\r\nGOTO L\r\n");
    interrupt_after = 0.5;
    r = run({"/c", "LOOP"}, "Y");
    EXPECT_NE(r.out.find("Terminate batch job (Y/N)? Y"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0);
}

// ---- console output --------------------------------------------------------------------------

TEST_F(CommandLimits, TerminalGetsDosConsoleOutputAndFilesTheBytes)
{
    std::string text = "\xC9\xCD\xBB box\r\n\x1b[6n\x1b]0;owned\a\x1b[1;31mred\x1b[m\r\n";
    write_text(root + "/BOX.TXT", text + "\x1a"
                                         "after the end");
    write_text(root + "/SHOW.BAT", "@ECHO OFF\r\nTYPE BOX.TXT\r\nECHO \x1b]2;title\a\xB0\r\n");
    Outcome r = run_on_terminal({"/c", "SHOW"});
    EXPECT_EQ(r.out, "╔═╗ box\r\n\x1b[0;91mred\x1b[0m\r\n░\r\n");
    // Redirected, the bytes stay as they are.
    r = run({"/c", "TYPE BOX.TXT > OUT.TXT"});
    EXPECT_EQ(read_text(root + "/OUT.TXT"), text);
}

} // namespace
