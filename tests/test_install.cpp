// The program as a Linux command: --help and --version without a terminal, the staged
// installation (DESTDIR), and the Debian package with its file list and dependencies.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string build_dir()
{
    const char* dir = getenv("KOR_BUILD_DIR");
    return dir ? dir : KOR_BUILD_DIR;
}

struct Ran {
    std::string out;
    int code;
};

// Runs a host shell command line and collects its standard output and exit code.
Ran run(const std::string& command)
{
    Ran r{"", -1};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        r.out.append(buf, n);
    int status = pclose(pipe);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string temp_dir()
{
    char tmpl[] = "/tmp/kor_install_XXXXXX";
    return mkdtemp(tmpl);
}

// No terminal at all: no TERM, input from /dev/null, output into a pipe.
std::string kor_alone(const std::string& args)
{
    return "env -u TERM -u KOR " + build_dir() + "/kor " + args + " </dev/null 2>&1";
}

TEST(Options, HelpNamesTheSettingsAndKeysAndExitsWithoutATerminal)
{
    Ran r = run(kor_alone("--help"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("Usage: kor [--help | --version]\n", 0), 0u) << r.out;
    for (const char* word :
         {"KOR_DRIVES", "KOR_PATH", "COMSPEC", "KOR_PRN", "KOR_DOSBOX ", "KOR_DOSBOX_TIMEOUT",
          "KOR_DOSBOX_UNCONFINED", "KOR_COLORS", "KOR_HOST_PROGRAMS", "prodigy.exe", "\\PRODIGY",
          "F1", "F10", "Ctrl-]"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    // Nothing for a terminal: no escape sequences, and the lines fit an 80-column one.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    size_t start = 0;
    for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LT(end - start, 80u) << r.out.substr(start, end - start);
}

TEST(Options, VersionIsOneLineWithTheBuild)
{
    Ran r = run(kor_alone("--version"));
    EXPECT_EQ(r.code, 0);
    ASSERT_EQ(r.out.rfind("KOR 2.0 (build ", 0), 0u) << r.out;
    EXPECT_GT(r.out.size(), sizeof "KOR 2.0 (build )\n");
    EXPECT_EQ(r.out.substr(r.out.size() - 2), ")\n");
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
}

// Any other argument is a usage error, as command-line tools answer it: the usage on standard
// error, nothing on standard output, exit status 2, and the terminal never taken.
TEST(Options, OtherArgumentsAreAUsageError)
{
    for (const char* args : {"--bogus", "-x something", "extra --version", "--help=all"}) {
        SCOPED_TRACE(args);
        Ran out =
            run("env -u TERM -u KOR " + build_dir() + "/kor " + args + " </dev/null 2>/dev/null");
        EXPECT_EQ(out.code, 2);
        EXPECT_EQ(out.out, "");
        Ran err = run("env -u TERM -u KOR " + build_dir() + "/kor " + args +
                      " </dev/null 2>&1 >/dev/null");
        EXPECT_NE(err.out.find("Usage: kor [--help | --version]\n"), std::string::npos) << err.out;
        EXPECT_EQ(err.out.find("terminal"), std::string::npos) << err.out;
    }
}

TEST(Install, DestdirStagesTheProgramItsToolsAndTheManualPage)
{
    std::string stage = temp_dir();
    Ran r = run("DESTDIR=" + stage + " cmake --install " + build_dir() +
                " --prefix /usr >/dev/null 2>&1");
    ASSERT_EQ(r.code, 0);
    for (const char* file :
         {"/usr/bin/kor", "/usr/lib/kor/zdrive/PKUNZIP.EXE", "/usr/lib/kor/zdrive/COMMAND.COM"})
        EXPECT_EQ(access((stage + file).c_str(), X_OK), 0) << file;
    EXPECT_EQ(run("gzip -dc " + stage + "/usr/share/man/man1/kor.1.gz | head -1").out,
              ".TH KOR 1 \"2026\" \"KOR 2.0\" \"User Commands\"\n");
    EXPECT_EQ(run(stage + "/usr/bin/kor --version").out, run(build_dir() + "/kor --version").out);
    run("rm -rf " + stage);
}

TEST(Package, DebHoldsTheFilesAndNamesTheRuntimeLibraries)
{
    if (run("command -v dpkg-deb >/dev/null && command -v cpack >/dev/null").code != 0)
        GTEST_SKIP() << "dpkg-deb or cpack is missing";
    ASSERT_EQ(run("command -v lintian >/dev/null").code, 0)
        << "lintian is missing (scripts/deps.sh)";
    std::string out = temp_dir();
    Ran made = run("cd " + build_dir() + " && cpack -G DEB -B " + out + " >/dev/null 2>&1");
    ASSERT_EQ(made.code, 0);
    std::string deb = run("ls " + out + "/*.deb").out;
    ASSERT_FALSE(deb.empty());
    deb.pop_back();

    // Only the program, its tool drive, the manual page, the copyright file and the
    // changelog, laid out for /usr.
    Ran files = run("dpkg-deb -c " + deb + " | awk '{print $6}' | grep -v '/$' | sort");
    EXPECT_EQ(files.out, "./usr/bin/kor\n"
                         "./usr/lib/kor/zdrive/COMMAND.COM\n"
                         "./usr/lib/kor/zdrive/DOSFONT.BIN\n"
                         "./usr/lib/kor/zdrive/DOSHOOK.SO\n"
                         "./usr/lib/kor/zdrive/PKUNZIP.EXE\n"
                         "./usr/share/doc/kor/changelog.gz\n"
                         "./usr/share/doc/kor/copyright\n"
                         "./usr/share/man/man1/kor.1.gz\n");
    // Debian's package checker finds no error in it. It leaves a cache file in its TMPDIR,
    // so it gets one inside the directory this test removes.
    Ran checked = run("mkdir -p " + out + "/tmp && TMPDIR=" + out +
                      "/tmp lintian --fail-on error " + deb + " 2>&1");
    EXPECT_EQ(checked.code, 0) << checked.out;
    EXPECT_EQ(checked.out.find("E: "), std::string::npos) << checked.out;

    EXPECT_EQ(run("dpkg-deb -f " + deb + " Package Version").out, "Package: kor\nVersion: 2.0\n");
    std::string depends = run("dpkg-deb -f " + deb + " Depends").out;
    for (const char* lib : {"bubblewrap", "libncursesw6", "libzip4", "libdeflate0", "zlib1g"})
        EXPECT_NE(depends.find(lib), std::string::npos) << depends;
    EXPECT_EQ(run("dpkg-deb -f " + deb + " Recommends").out, "dosbox\n");
    run("rm -rf " + out);
}

} // namespace
