// The command processor (build/zdrive/COMMAND.COM) run as a subprocess on a temp dir as
// drive C:, with the command lines the program gives it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

namespace {

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_text(const std::string& path, const std::string& text, int executable = 0)
{
    std::ofstream(path, std::ios::binary) << text;
    if (executable)
        chmod(path.c_str(), 0755);
}

std::string command_binary()
{
    const char* dir = getenv("KOR_BUILD_DIR");
    return std::string(dir ? dir : KOR_BUILD_DIR) + "/zdrive/COMMAND.COM";
}

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

class CommandTest : public ::testing::Test {
protected:
    std::string root;
    std::string drives;                 // KOR_DRIVES when set, else C: alone
    std::vector<std::string> extra_env; // NAME=value, set last for every run

    void SetUp() override
    {
        char tmpl[] = "/tmp/kor_command_XXXXXX";
        root = mkdtemp(tmpl);
        mkdir((root + "/TOOLS").c_str(), 0755);
        mkdir((root + "/PRODIGY").c_str(), 0755);
        mkdir((root + "/GAMES").c_str(), 0755);
        // A stand-in for PKUNZIP: records its arguments and where it ran, talks on stdout.
        write_text(root + "/TOOLS/PKUNZIP.EXE",
                   "#!/bin/sh\necho \"$@\" > " + root + "/args.txt\npwd > " + root +
                       "/cwd.txt\necho PKUNZIP talking\nexit 0\n",
                   1);
    }

    void TearDown() override
    {
        std::string cmd = "rm -rf '" + root + "'";
        if (system(cmd.c_str()) != 0)
            ADD_FAILURE() << "cleanup failed";
    }

    // Runs COMMAND.COM with args, input on stdin, in the host directory `dir` under root.
    Result run(const std::vector<std::string>& args, const std::string& input = "",
               const std::string& dir = "", const std::string& exit_file = "")
    {
        write_text(root + "/.in", input);
        pid_t pid = fork();
        if (pid == 0) {
            std::string cwd = root + (dir.empty() ? "" : "/" + dir);
            if (chdir(cwd.c_str()) != 0)
                _exit(126);
            setenv("KOR_DRIVES", (drives.empty() ? "C=" + root : drives).c_str(), 1);
            setenv("KOR_PATH", "C:\\TOOLS", 1);
            for (const char* name :
                 {"KOR_DOSENV", "KOR_DOSDIRS", "KOR_EXITFILE", "KOR", "PROMPT", "COMSPEC"})
                unsetenv(name);
            std::string zdrive = command_binary();
            setenv("KOR_ZDRIVE", zdrive.substr(0, zdrive.rfind('/')).c_str(), 1);
            setenv("KOR_PRN", (root + "/printer.txt").c_str(), 1);
            // The stand-ins for programs are host scripts on drive C:.
            setenv("KOR_HOST_PROGRAMS", "1", 1);
            if (!exit_file.empty())
                setenv("KOR_EXITFILE", exit_file.c_str(), 1);
            for (std::string& entry : extra_env)
                putenv(entry.data());
            int in = open((root + "/.in").c_str(), O_RDONLY);
            int out = open((root + "/.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open((root + "/.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<std::string> strings{command_binary()};
            strings.insert(strings.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& s : strings)
                argv.push_back(s.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        Result result;
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = read_text(root + "/.out");
        result.err = read_text(root + "/.err");
        return result;
    }

    Result run_c(const std::string& line, const std::string& dir = "")
    {
        return run({"/c", line}, "", dir);
    }
};

TEST_F(CommandTest, PkunzipLinesReachTheProgramWithOutputToNul)
{
    struct Case {
        const char* line;
        const char* args;
    } cases[] = {
        {"C:\\TOOLS\\PKUNZIP.EXE -T GAMES >NUL:", "-T GAMES"},
        {"C:\\TOOLS\\PKUNZIP.EXE -d -O GAMES C:\\GAMES >NUL:", "-d -O GAMES C:\\GAMES"},
        {"C:\\TOOLS\\PKUNZIP.EXE -d -O *.ZIP >NUL:", "-d -O *.ZIP"},
        {"PKUNZIP GAMES.ZIP ", "GAMES.ZIP"},
        {"pkunzip -t games >nul", "-t games"},
        {"SETUP /M", "/M"}, // a program of the package, in the current directory
        {"setup/M >NUL", "/M"},
    };
    std::string pkunzip = read_text(root + "/TOOLS/PKUNZIP.EXE");
    write_text(root + "/PRODIGY/SETUP.EXE", pkunzip, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        unlink((root + "/args.txt").c_str());
        Result r = run_c(c.line, "PRODIGY");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_text(root + "/args.txt"), std::string(c.args) + "\n");
        EXPECT_EQ(read_text(root + "/cwd.txt"), root + "/PRODIGY\n");
        if (std::string(c.line).find(">") != std::string::npos)
            EXPECT_EQ(r.out.find("PKUNZIP talking"), std::string::npos) << r.out;
        else
            EXPECT_NE(r.out.find("PKUNZIP talking"), std::string::npos) << r.out;
    }
}

TEST_F(CommandTest, CopyIntoStarDotStarKeepsNameAndDate)
{
    write_text(root + "/PRODIGY/GAMES.ZIP", "PK zip bytes");
    struct utimbuf times = {1000000000, 1000000000}; // 2001-09-09
    utime((root + "/PRODIGY/GAMES.ZIP").c_str(), &times);
    Result r = run_c("Copy C:\\PRODIGY\\GAMES.zip *.* >NUL:", "GAMES");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_text(root + "/GAMES/GAMES.ZIP"), "PK zip bytes");
    struct stat st;
    ASSERT_EQ(stat((root + "/GAMES/GAMES.ZIP").c_str(), &st), 0);
    EXPECT_NEAR(static_cast<double>(st.st_mtime), 1000000000.0, 2.0);

    // In its own directory "*.*" names the source itself: never copied onto itself.
    r = run_c("COPY GAMES.ZIP *.*", "GAMES");
    EXPECT_NE(r.err.find("File cannot be copied onto itself"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("0 file(s) copied"), std::string::npos) << r.out;
    EXPECT_EQ(read_text(root + "/GAMES/GAMES.ZIP"), "PK zip bytes");
}

// Another drive letter over the same folder, or a link to it, names the same file.
TEST_F(CommandTest, CopyOntoTheSameFileByAnotherNameKeepsIt)
{
    write_text(root + "/PRODIGY/GAME.ZIP", "the only copy");
    ASSERT_EQ(symlink("PRODIGY", (root + "/LINK").c_str()), 0);
    drives = "C=" + root + ";D=" + root + "/PRODIGY";
    for (const char* line :
         {"COPY C:\\PRODIGY\\GAME.ZIP D:\\", "COPY D:\\GAME.ZIP C:\\LINK",
          "COPY C:\\LINK\\GAME.ZIP D:\\*.*", "COPY D:GAME.ZIP C:\\PRODIGY\\GAME.ZIP"}) {
        Result r = run_c(line);
        EXPECT_NE(r.err.find("File cannot be copied onto itself"), std::string::npos) << line;
        EXPECT_EQ(read_text(root + "/PRODIGY/GAME.ZIP"), "the only copy") << line;
    }
    Result r = run_c("COPY D:\\GAME.ZIP+C:\\PRODIGY\\GAME.ZIP C:\\LINK\\GAME.ZIP");
    EXPECT_NE(r.err.find("Content of destination lost before copy"), std::string::npos);
    EXPECT_EQ(read_text(root + "/PRODIGY/GAME.ZIP"), "the only copy");
}

TEST_F(CommandTest, CopyWildcardsJoinsAndDirectories)
{
    write_text(root + "/A.TXT", "aaa");
    write_text(root + "/B.TXT", "bbb");
    Result r = run_c("COPY *.TXT GAMES");
    EXPECT_NE(r.out.find("2 file(s) copied"), std::string::npos) << r.out;
    EXPECT_EQ(read_text(root + "/GAMES/A.TXT"), "aaa");
    EXPECT_EQ(read_text(root + "/GAMES/B.TXT"), "bbb");
    r = run_c("COPY A.TXT *.BAK");
    EXPECT_EQ(read_text(root + "/A.BAK"), "aaa");
    r = run_c("COPY A.TXT + B.TXT AB.TXT");
    EXPECT_EQ(read_text(root + "/AB.TXT"), "aaabbb");
    r = run_c("COPY NOPE.TXT X.TXT");
    EXPECT_NE(r.err.find("File not found"), std::string::npos);
    EXPECT_NE(r.status, 0);
}

// COPY *.* and DEL *.* take the files of a directory: not its hidden files or directories. A
// read-only file is copied, but not deleted: DEL says so and goes on with the others.
TEST_F(CommandTest, CopyAndDelOfEveryFileLeaveHiddenFilesAndDirectories)
{
    mkdir((root + "/PKG").c_str(), 0755);
    mkdir((root + "/PKG/SUB").c_str(), 0755);
    write_text(root + "/PKG/A.TXT", "a");
    write_text(root + "/PKG/LOCKED.TXT", "l");
    chmod((root + "/PKG/LOCKED.TXT").c_str(), 0444);
    write_text(root + "/PKG/.hidden", "h");
    write_text(root + "/PKG/Z.TXT", "z");
    Result r = run_c("COPY C:\\PKG\\*.* C:\\GAMES");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("3 file(s) copied"), std::string::npos) << r.out;
    EXPECT_EQ(read_text(root + "/GAMES/LOCKED.TXT"), "l");
    struct stat st;
    EXPECT_NE(stat((root + "/GAMES/.hidden").c_str(), &st), 0);
    EXPECT_NE(stat((root + "/GAMES/SUB").c_str(), &st), 0);

    r = run({"/c", "DEL C:\\PKG\\*.*"}, "Y");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("Access denied"), std::string::npos) << r.err;
    EXPECT_NE(stat((root + "/PKG/A.TXT").c_str(), &st), 0);
    EXPECT_NE(stat((root + "/PKG/Z.TXT").c_str(), &st), 0);
    EXPECT_EQ(read_text(root + "/PKG/LOCKED.TXT"), "l");
    EXPECT_EQ(read_text(root + "/PKG/.hidden"), "h");
    EXPECT_EQ(stat((root + "/PKG/SUB").c_str(), &st), 0);
}

// DEL *.* asks before it deletes what it found: a file another program removes meanwhile is
// gone as asked (no error), one made meanwhile was not found and stays, and one made
// read-only meanwhile is refused.
TEST_F(CommandTest, DelOfEveryFileTakesChangesMadeWhileItAsks)
{
    mkdir((root + "/PKG").c_str(), 0755);
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT"})
        write_text(root + "/PKG/" + name, "x");
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    pid_t pid = fork();
    if (pid == 0) {
        setenv("KOR_DRIVES", ("C=" + root).c_str(), 1);
        int out = open((root + "/.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open((root + "/.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(keys[0], 0);
        dup2(out, 1);
        dup2(err, 2);
        close(keys[1]);
        execl(command_binary().c_str(), command_binary().c_str(), "/c", "DEL C:\\PKG\\*.*",
              nullptr);
        _exit(127);
    }
    close(keys[0]);
    for (int i = 0; i < 500 && read_text(root + "/.out").find("(Y/N)") == std::string::npos; i++)
        usleep(10 * 1000);
    ASSERT_NE(read_text(root + "/.out").find("(Y/N)"), std::string::npos);
    unlink((root + "/PKG/B.TXT").c_str());
    chmod((root + "/PKG/C.TXT").c_str(), 0444);
    write_text(root + "/PKG/NEW.TXT", "n");
    ASSERT_EQ(write(keys[1], "Y", 1), 1);
    close(keys[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::string err = read_text(root + "/.err");
    EXPECT_EQ(err, "Access denied\r\n");
    struct stat st;
    EXPECT_NE(stat((root + "/PKG/A.TXT").c_str(), &st), 0);
    EXPECT_NE(stat((root + "/PKG/D.TXT").c_str(), &st), 0);
    EXPECT_EQ(read_text(root + "/PKG/C.TXT"), "x");
    EXPECT_EQ(read_text(root + "/PKG/NEW.TXT"), "n");
}

// A copy stops at the first short read of a disk file: sizes about the copy's 64 KB reads.
TEST_F(CommandTest, CopyKeepsEveryByteOfFilesAboutItsBufferSize)
{
    for (size_t size : {size_t(0), size_t(1), size_t(65535), size_t(65536), size_t(65537),
                        size_t(3 * 65536), size_t(200001)}) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; i++)
            bytes[i] = char('a' + (i * 7 + i / 251) % 26);
        write_text(root + "/SRC.DAT", bytes);
        ::unlink((root + "/GAMES/SRC.DAT").c_str());
        Result r = run_c("COPY SRC.DAT GAMES");
        EXPECT_EQ(r.status, 0) << size << r.err;
        EXPECT_EQ(read_text(root + "/GAMES/SRC.DAT"), bytes) << size;
    }
}

TEST_F(CommandTest, RedirectionToNulFilesAndFromFiles)
{
    // As in DOS, the blank before ">" is part of the echoed text.
    Result r = run_c("ECHO hello > OUT.TXT");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_text(root + "/OUT.TXT"), "hello \r\n");
    run_c("ECHO more>>out.txt");
    EXPECT_EQ(read_text(root + "/OUT.TXT"), "hello \r\nmore\r\n");
    EXPECT_EQ(run_c("TYPE OUT.TXT").out, "hello \r\nmore\r\n");
    EXPECT_EQ(run_c("TYPE OUT.TXT >NUL").out, "");
    EXPECT_EQ(run_c("DIR > NUL:").out, "");

    // PRN (and LPT1) with or without the colon reach the printer, here a file.
    run_c("ECHO printed>PRN:");
    run_c("TYPE OUT.TXT > LPT1");
    run_c("COPY OUT.TXT PRN");
    EXPECT_EQ(read_text(root + "/printer.txt"), "printed\r\nhello \r\nmore\r\nhello \r\nmore\r\n");

    write_text(root + "/TOOLS/READER.COM", "#!/bin/sh\ncat > " + root + "/got.txt\n", 1);
    write_text(root + "/IN.TXT", "typed input\n");
    r = run_c("READER < IN.TXT");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_text(root + "/got.txt"), "typed input\n");

    // Pipes carry one part's output into the next.
    write_text(root + "/TOOLS/UPPER.COM", "#!/bin/sh\ntr a-z A-Z\n", 1);
    EXPECT_EQ(run_c("ECHO piped|UPPER").out, "PIPED\r\n");
    EXPECT_EQ(run_c("TYPE IN.TXT | UPPER | UPPER > UP.TXT").out, "");
    EXPECT_EQ(read_text(root + "/UP.TXT"), "TYPED INPUT\n");
    EXPECT_NE(run_c("ECHO x |").err.find("Syntax error"), std::string::npos);
}

TEST_F(CommandTest, BatchFileWithParametersErrorlevelGotoAndCall)
{
    write_text(root + "/TOOLS/THREE.COM", "#!/bin/sh\nexit 3\n", 1);
    write_text(root + "/DEMOBILD.BAT", "@echo off\r\n"
                                       "call sub %1 %2\r\n"
                                       "three\r\n"
                                       "if errorlevel 4 goto four\r\n"
                                       "if errorlevel 3 goto three\r\n"
                                       "echo not reached\r\n"
                                       ":four\r\n"
                                       "echo four\r\n"
                                       "goto end\r\n"
                                       ":three\r\n"
                                       "echo three %1\r\n"
                                       "if not \"%2\"==\"\" echo second %2\r\n"
                                       "if exist DEMOBILD.BAT echo found %0\r\n"
                                       "shift\r\n"
                                       "echo shifted %1\r\n"
                                       ":end\r\n");
    write_text(root + "/SUB.BAT", "@echo sub %1 %PATH%\r\n");
    Result r = run_c("DEMOBILD GAMES a:");
    EXPECT_EQ(r.out, "sub GAMES C:\\TOOLS;Z:\\\r\nthree GAMES\r\nsecond a:\r\nfound DEMOBILD\r\n"
                     "shifted a:\r\n")
        << r.err;
    // Only internal commands and a batch file ran from the top: the last program's code.
    EXPECT_EQ(r.status, 3);
}

TEST_F(CommandTest, BatchEchoesLinesWhileEchoIsOn)
{
    write_text(root + "/SHOW.BAT", "echo one\r\n@echo two\r\n");
    Result r = run_c("SHOW");
    EXPECT_EQ(r.out, "\r\nC:\\>echo one\r\none\r\ntwo\r\n");
}

TEST_F(CommandTest, PromptCodesInTheInteractiveShell)
{
    Result r = run({}, "PROMPT $P$G$_[$N$Q$L$B$$]\r\ncd games\r\nexit\r\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("\r\nC:\\>\r\n", 0), 0u) << r.out; // the default $P$G first
    EXPECT_NE(r.out.find("C:\\>\r\n[C=<|$]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("C:\\GAMES>\r\n[C=<|$]"), std::string::npos) << r.out;

    r = run({}, "PROMPT [$V$E$H$x]\r\nPROMPT $T$D\r\nEXIT\r\n");
    EXPECT_NE(r.out.find("[KOR-DOS Version 2.00\x1b\b \b]"), std::string::npos) << r.out;
    std::regex time_date(
        "[ 0-9][0-9]:[0-9]{2}:[0-9]{2}\\.[0-9]{2}[A-Z][a-z]{2} [0-9]{2}-[0-9]{2}-[0-9]{4}");
    EXPECT_TRUE(std::regex_search(r.out, time_date)) << r.out;
}

TEST_F(CommandTest, ExitCodeReportFollowsTheLastProgram)
{
    write_text(root + "/TOOLS/THREE.COM", "#!/bin/sh\nexit 3\n", 1);
    write_text(root + "/A.TXT", "a");
    std::string file = root + "/exit.txt";
    struct Case {
        std::vector<std::string> args;
        const char* input;
        int status;
        const char* report;
    } cases[] = {
        {{"/c", "COPY A.TXT B.TXT"}, "", 0, ""}, // internal only: nothing reported
        {{"/c", "THREE"}, "", 3, "3\n"},
        {{"/c", "NOSUCH"}, "", 1, ""},
        {{}, "THREE\r\nECHO x\r\nEXIT\r\n", 3, "3\n"}, // the shell: the last program run
        {{}, "VER\r\n", 0, ""},                        // end of input leaves the shell
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        write_text(file, "");
        Result r = run(c.args, c.input, "", file);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(read_text(file), c.report);
    }
    // The variable is not handed further down.
    write_text(root + "/TOOLS/ENV.COM", "#!/bin/sh\necho \"$KOR_DOSENV\" > " + root + "/env.txt\n",
               1);
    write_text(file, "");
    run({"/c", "ENV"}, "", "", file);
    EXPECT_EQ(read_text(root + "/env.txt").find("KOR_EXITFILE"), std::string::npos);
    EXPECT_EQ(read_text(file), "0\n");
}

TEST_F(CommandTest, DosExecutablesAreRefusedWithoutDosbox)
{
    extra_env = {"KOR_DOSBOX=off"};
    write_text(root + "/TOOLS/OLD.EXE", std::string("MZ\x90\x00\x03\x00\x00\x00", 8), 1);
    write_text(root + "/exit.txt", "");
    Result r = run({"/c", "OLD"}, "", "", root + "/exit.txt");
    EXPECT_NE(r.err.find("This program is a DOS program and cannot run here."), std::string::npos)
        << r.err;
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(read_text(root + "/exit.txt"), "");
    // ... and with IF ERRORLEVEL in a batch file the refusal counts as an error.
    write_text(root + "/RUN.BAT", "@OLD\r\n@IF ERRORLEVEL 1 ECHO refused\r\n");
    EXPECT_EQ(run_c("RUN").out, "refused\r\n");
}

TEST_F(CommandTest, DirectoryAndFileCommands)
{
    Result r = run({}, "MD NEW\r\nCD NEW\r\nECHO x > F.TXT\r\nREN F.TXT G.TXT\r\nCD\r\nCD..\r\n"
                       "DIR NEW /B\r\nDEL NEW\\G.TXT\r\nRD NEW\r\nEXIT\r\n");
    EXPECT_NE(r.out.find("C:\\NEW\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("G.TXT\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
    struct stat st;
    EXPECT_NE(stat((root + "/NEW").c_str(), &st), 0);
    r = run_c("Z:");
    EXPECT_EQ(r.err, "");
    r = run_c("Q:");
    EXPECT_NE(r.err.find("Invalid drive specification"), std::string::npos);
    r = run_c("FROB");
    EXPECT_NE(r.err.find("Bad command or file name"), std::string::npos);
}

// ---- Real DOS programs in DOSBox --------------------------------------------------------------

// ARGS.COM: prints its command tail (the PSP at 80h) and ends with error level 3.
const unsigned char ARGS_COM[] = {
    0xBE, 0x81, 0x00,       // mov si, 81h
    0x8A, 0x0E, 0x80, 0x00, // mov cl, [80h]
    0x30, 0xED,             // xor ch, ch
    0xE3, 0x09,             // jcxz done
    0xAC,                   // next: lodsb
    0x88, 0xC2,             // mov dl, al
    0xB4, 0x02,             // mov ah, 2
    0xCD, 0x21,             // int 21h
    0xE2, 0xF7,             // loop next
    0xB8, 0x03, 0x4C,       // done: mov ax, 4C03h
    0xCD, 0x21,             // int 21h
};

// SHOW.COM: writes the first 256 bytes of MADE.TXT to standard output; error level 2 when the
// file cannot be opened.
const unsigned char SHOW_COM[] = {
    0xBA, 0x29, 0x01, // mov dx, name
    0xB8, 0x00, 0x3D, // mov ax, 3D00h
    0xCD, 0x21,       // int 21h
    0x72, 0x1A,       // jc fail
    0x89, 0xC3,       // mov bx, ax
    0xB4, 0x3F,       // mov ah, 3Fh
    0xB9, 0x00, 0x01, // mov cx, 100h
    0xBA, 0x00, 0x02, // mov dx, 200h
    0xCD, 0x21,       // int 21h
    0x89, 0xC1,       // mov cx, ax
    0xB4, 0x40,       // mov ah, 40h
    0xBB, 0x01, 0x00, // mov bx, 1
    0xCD, 0x21,       // int 21h
    0xB8, 0x00, 0x4C, // mov ax, 4C00h
    0xCD, 0x21,       // int 21h
    0xB8, 0x02, 0x4C, // fail: mov ax, 4C02h
    0xCD, 0x21,       // int 21h
    'M',  'A',  'D',  'E', '.', 'T', 'X', 'T', 0,
};

// CAT.COM: copies standard input to standard output, a byte at a time, until its end.
const unsigned char CAT_COM[] = {
    0xB4, 0x3F,       // next: mov ah, 3Fh
    0x31, 0xDB,       // xor bx, bx
    0xB9, 0x01, 0x00, // mov cx, 1
    0xBA, 0x00, 0x02, // mov dx, 200h
    0xCD, 0x21,       // int 21h
    0x72, 0x12,       // jc done
    0x09, 0xC0,       // or ax, ax
    0x74, 0x0E,       // jz done
    0xB4, 0x40,       // mov ah, 40h
    0xBB, 0x01, 0x00, // mov bx, 1
    0xB9, 0x01, 0x00, // mov cx, 1
    0xBA, 0x00, 0x02, // mov dx, 200h
    0xCD, 0x21,       // int 21h
    0xEB, 0xDF,       // jmp next
    0xB8, 0x00, 0x4C, // done: mov ax, 4C00h
    0xCD, 0x21,       // int 21h
};

// WAIT.COM: waits for a key (BIOS keyboard), which never comes without a display.
const unsigned char WAIT_COM[] = {0xB4, 0x00, 0xCD, 0x16, 0xB8, 0x00, 0x4C, 0xCD, 0x21};

// The code of MKFILE.EXE: creates MADE.TXT in the current directory and writes a line to it.
const unsigned char MKFILE_CODE[] = {
    0x0E, 0x1F,       // push cs; pop ds
    0xBA, 0x27, 0x00, // mov dx, name
    0x31, 0xC9,       // xor cx, cx
    0xB4, 0x3C,       // mov ah, 3Ch
    0xCD, 0x21,       // int 21h
    0x72, 0x15,       // jc fail
    0x89, 0xC3,       // mov bx, ax
    0xBA, 0x30, 0x00, // mov dx, text
    0xB9, 0x0D, 0x00, // mov cx, 13
    0xB4, 0x40,       // mov ah, 40h
    0xCD, 0x21,       // int 21h
    0xB4, 0x3E,       // mov ah, 3Eh
    0xCD, 0x21,       // int 21h
    0xB8, 0x00, 0x4C, // mov ax, 4C00h
    0xCD, 0x21,       // int 21h
    0xB8, 0x01, 0x4C, // fail: mov ax, 4C01h
    0xCD, 0x21,       // int 21h
    'M',  'A',  'D',  'E', '.', 'T', 'X', 'T', 0,   'm',  'a',
    'd',  'e',  ' ',  'b', 'y', ' ', 'e', 'x', 'e', '\r', '\n',
};

template <size_t N>
std::string bytes(const unsigned char (&data)[N])
{
    return std::string(reinterpret_cast<const char*>(data), N);
}

// An MZ executable of one code segment: a two-paragraph header, no relocations, the stack at
// 100h above the load segment.
std::string mz_exe(const std::string& code)
{
    size_t total = 32 + code.size();
    std::string header(32, '\0');
    auto put = [&header](size_t at, unsigned value) {
        header[at] = static_cast<char>(value & 0xFF);
        header[at + 1] = static_cast<char>(value >> 8);
    };
    header[0] = 'M';
    header[1] = 'Z';
    put(2, total % 512);
    put(4, (total + 511) / 512);
    put(8, 2);     // header paragraphs
    put(10, 0x10); // minimum extra paragraphs
    put(12, 0xFFFF);
    put(16, 0x100); // SP
    put(24, 0x1C);  // relocation table offset
    return header + code;
}

int dosbox_installed()
{
    const char* path = getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/dosbox").c_str(), X_OK) == 0)
            return 1;
    return 0;
}

// Real DOS programs run in DOSBox without a display; each test keeps its DOSBox work
// directories in its own TMPDIR, which must be empty again afterwards.
class DosboxTest : public CommandTest {
protected:
    void SetUp() override
    {
        if (!dosbox_installed())
            GTEST_SKIP() << "dosbox is not installed (scripts/deps.sh installs it)";
        CommandTest::SetUp();
        mkdir((root + "/tmp").c_str(), 0700);
        extra_env = {"TMPDIR=" + root + "/tmp", "DISPLAY=", "WAYLAND_DISPLAY="};
        write_text(root + "/TOOLS/ARGS.COM", bytes(ARGS_COM));
    }

    void TearDown() override
    {
        if (root.empty())
            return;
        std::string left = root + "/tmp";
        int entries = 0;
        if (DIR* dir = opendir(left.c_str())) {
            while (dirent* e = readdir(dir))
                entries += e->d_name[0] != '.';
            closedir(dir);
        }
        EXPECT_EQ(entries, 0) << "DOSBox work directories left in " << left;
        CommandTest::TearDown();
    }
};

TEST_F(DosboxTest, ComProgramOutputErrorLevelAndRedirection)
{
    // Arguments reach the program exactly as typed (blanks, case, a percent sign); its exit
    // code is the batch file's error level; ">>" collects its output in a file and "<" gives
    // it a file as its input.
    write_text(root + "/TOOLS/CAT.COM", bytes(CAT_COM));
    write_text(root + "/IN.TXT", "typed\r\ninput\r\n");
    write_text(root + "/RUN.BAT", "@ARGS Hello  World 50%%\r\n"
                                  "@IF ERRORLEVEL 3 IF NOT ERRORLEVEL 4 ECHO , level three\r\n"
                                  "@CAT < IN.TXT\r\n"
                                  "@ARGS into a file >> OUT.TXT\r\n");
    write_text(root + "/OUT.TXT", "before\r\n");
    write_text(root + "/exit.txt", "");
    Result r = run({"/c", "RUN"}, "", "", root + "/exit.txt");
    EXPECT_EQ(r.out, " Hello  World 50%, level three\r\ntyped\r\ninput\r\n") << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_text(root + "/OUT.TXT"), "before\r\n into a file");
    EXPECT_EQ(read_text(root + "/exit.txt"), "3\n");
    EXPECT_EQ(r.status, 3);
}

TEST_F(DosboxTest, ExeOnAnotherDriveWritesWhereTheSecondProgramReadsIt)
{
    // MKFILE.EXE lives in D:\BIN and creates its file in the current directory C:\WORK;
    // SHOW.COM, started after it in the same batch file, reads the file back.
    std::string other = root + "/other";
    mkdir(other.c_str(), 0755);
    mkdir((other + "/BIN").c_str(), 0755);
    mkdir((root + "/WORK").c_str(), 0755);
    write_text(other + "/BIN/MKFILE.EXE", mz_exe(bytes(MKFILE_CODE)));
    write_text(other + "/BIN/SHOW.COM", bytes(SHOW_COM));
    write_text(root + "/WORK/BOTH.BAT", "@D:\\BIN\\MKFILE\r\n@IF ERRORLEVEL 1 ECHO failed\r\n"
                                        "@D:\\BIN\\SHOW\r\n");
    drives = "C=" + root + ";D=" + other;
    Result r = run({"/c", "BOTH"}, "", "WORK");
    EXPECT_EQ(read_text(root + "/WORK/MADE.TXT"), "made by exe\r\n") << r.err;
    EXPECT_EQ(r.out, "made by exe\r\n") << r.err;
    EXPECT_EQ(r.status, 0);
}

TEST_F(DosboxTest, ProgramWaitingForKeysIsStoppedAfterTheTimeOut)
{
    write_text(root + "/TOOLS/WAIT.COM", bytes(WAIT_COM));
    write_text(root + "/RUN.BAT", "@WAIT\r\n@IF ERRORLEVEL 255 ECHO stopped\r\n");
    extra_env.push_back("KOR_DOSBOX_TIMEOUT=1");
    Result r = run_c("RUN");
    EXPECT_NE(r.err.find("did not end within 1 seconds and was stopped"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "stopped\r\n");
}

TEST_F(DosboxTest, MissingEmulatorIsReported)
{
    extra_env.push_back("KOR_DOSBOX=nosuchdosbox");
    write_text(root + "/exit.txt", "");
    Result r = run({"/c", "ARGS x"}, "", "", root + "/exit.txt");
    EXPECT_NE(r.err.find("\"nosuchdosbox\" was not found. Install the Debian package dosbox"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(read_text(root + "/exit.txt"), "");
    // A control character in the arguments would end DOSBox's command line early.
    extra_env.back() = "KOR_DOSBOX=dosbox";
    r = run_c("ARGS a\x1b"
              "b");
    EXPECT_NE(r.err.find("control character"), std::string::npos) << r.err;
}

} // namespace
