// PKUNZIP.EXE run as a child, as the program runs it: a temporary directory as drive C:,
// archives made with libzip or written byte by byte, and the exit code and the files left
// behind checked after each run.
#include <gtest/gtest.h>

#include <bzlib.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/legacyzip.h"

namespace fs = std::filesystem;

namespace {

const char* const PKUNZIP = KOR_BUILD_DIR "/zdrive/PKUNZIP.EXE";

struct Outcome {
    int code;
    std::string out;
};

// One file of an archive made with libzip.
struct Item {
    std::string name;
    std::string data;
    int is_dir = 0;
    uint32_t unix_mode = 0; // 0: libzip's default attributes
    int store = 0;          // stored instead of deflated
    int encrypt = 0;
};

// An entry of an archive written byte by byte.
struct Raw {
    std::string name;
    std::string payload; // the bytes after the local header
    uint16_t method = 0;
    uint64_t size = 0; // declared uncompressed size
    uint64_t comp = 0; // declared compressed size when it is not the payload's
    uint32_t crc = 0;
    int64_t offset = -1;    // local header offset written in the central directory
    int cd_only = 0;        // no local header of its own (it points into another entry)
    int descriptor = 0;     // sizes and CRC in a data descriptor, as Info-ZIP's zip -fd
    uint16_t flags = 0;     // general purpose bits (bit 11: the name is UTF-8)
    int host = 0;           // the system that made it (0 MS-DOS, 3 Unix)
    std::string extra;      // extra field of the directory and, unless given, the local header
    std::string local_name; // the local header's name and extra field when they differ
    std::string local_extra;
    int local_flags = -1;
    uint32_t dos_time = 0; // the DOS time (low half) and date (high half)
};

std::string read_file(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const fs::path& p, const std::string& data)
{
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << data;
}

void make_zip(const fs::path& path, const std::vector<Item>& items)
{
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    for (const Item& it : items) {
        zip_int64_t i;
        if (it.is_dir) {
            i = zip_dir_add(za, it.name.c_str(), ZIP_FL_ENC_RAW);
        } else {
            zip_source_t* src = zip_source_buffer(za, strdup(it.data.c_str()), it.data.size(), 1);
            i = zip_file_add(za, it.name.c_str(), src, ZIP_FL_ENC_RAW);
            zip_set_file_compression(za, i, it.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
            if (it.encrypt)
                zip_file_set_encryption(za, i, ZIP_EM_AES_256, "secret");
        }
        ASSERT_GE(i, 0) << it.name;
        if (it.unix_mode)
            zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, it.unix_mode << 16);
    }
    ASSERT_EQ(zip_close(za), 0);
}

void put16(std::string* s, uint16_t v)
{
    s->push_back(char(v & 0xFF));
    s->push_back(char(v >> 8));
}

void put32(std::string* s, uint32_t v)
{
    put16(s, uint16_t(v & 0xFFFF));
    put16(s, uint16_t(v >> 16));
}

void put64(std::string* s, uint64_t v)
{
    put32(s, uint32_t(v));
    put32(s, uint32_t(v >> 32));
}

uint32_t crc_of(const std::string& d)
{
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(d.data()), uInt(d.size())));
}

Raw stored(const std::string& name, const std::string& data)
{
    Raw r;
    r.name = name;
    r.payload = data;
    r.size = uint32_t(data.size());
    r.crc = crc_of(data);
    return r;
}

Raw deflated(const std::string& name, const std::string& data)
{
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, uLong(data.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    Raw r = stored(name, data);
    r.payload = out;
    r.method = 8;
    return r;
}

Raw bzipped(const std::string& name, const std::string& data)
{
    Raw r = stored(name, data);
    unsigned int len = unsigned(data.size() + data.size() / 100 + 600);
    r.payload.resize(len);
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(r.payload.data(), &len, const_cast<char*>(data.data()),
                                       unsigned(data.size()), 9, 0, 0),
              BZ_OK);
    r.payload.resize(len);
    r.method = 12;
    return r;
}

// Local headers and data, then the central directory and its end record; with zip64 every
// size and offset goes to ZIP64 extra fields and records, as for archives over 4 GiB. base is
// added to every offset, as for an archive behind a self-extractor's program (zip -A).
std::string raw_zip(const std::vector<Raw>& entries, int zip64 = 0, uint32_t base = 0)
{
    const uint32_t FULL = 0xFFFFFFFF;
    std::string z, cd;
    for (const Raw& e : entries) {
        uint32_t at = uint32_t(z.size()) + base;
        uint64_t comp = e.comp ? e.comp : e.payload.size();
        const std::string& lname = e.local_name.empty() ? e.name : e.local_name;
        const std::string& lextra = e.local_name.empty() ? e.extra : e.local_extra;
        uint16_t flags = uint16_t(e.flags | (e.descriptor ? 8 : 0));
        if (!e.cd_only) {
            put32(&z, 0x04034b50);
            put16(&z, zip64 ? 45 : 20);
            put16(&z, e.local_flags >= 0 ? uint16_t(e.local_flags) : flags);
            put16(&z, e.method);
            put32(&z, e.dos_time);
            put32(&z, e.descriptor ? 0 : e.crc);
            put32(&z, zip64 ? FULL : e.descriptor ? 0 : uint32_t(comp));
            put32(&z, zip64 ? FULL : uint32_t(e.size));
            put16(&z, uint16_t(lname.size()));
            put16(&z, uint16_t((zip64 ? 20 : 0) + lextra.size()));
            z += lname;
            if (zip64) {
                put16(&z, 1);
                put16(&z, 16);
                put64(&z, e.size);
                put64(&z, comp);
            }
            z += lextra;
            z += e.payload;
            if (e.descriptor) {
                put32(&z, 0x08074b50);
                put32(&z, e.crc);
                put32(&z, uint32_t(comp));
                put32(&z, uint32_t(e.size));
            }
        }
        uint32_t offset = e.offset >= 0 ? uint32_t(e.offset) : at;
        put32(&cd, 0x02014b50);
        put16(&cd, uint16_t(e.host << 8 | (zip64 ? 45 : 20)));
        put16(&cd, zip64 ? 45 : 20);
        put16(&cd, flags);
        put16(&cd, e.method);
        put32(&cd, e.dos_time);
        put32(&cd, e.crc);
        put32(&cd, zip64 ? FULL : uint32_t(comp));
        put32(&cd, zip64 ? FULL : uint32_t(e.size));
        put16(&cd, uint16_t(e.name.size()));
        put16(&cd, uint16_t((zip64 ? 28 : 0) + e.extra.size()));
        put16(&cd, 0);
        put16(&cd, 0);
        put16(&cd, 0);
        put32(&cd, 0);
        put32(&cd, zip64 ? FULL : offset);
        cd += e.name;
        if (zip64) {
            put16(&cd, 1);
            put16(&cd, 24);
            put64(&cd, e.size);
            put64(&cd, comp);
            put64(&cd, offset);
        }
        cd += e.extra;
    }
    uint32_t cd_at = uint32_t(z.size()) + base;
    z += cd;
    if (zip64) {
        uint64_t record = z.size() + base;
        put32(&z, 0x06064b50);
        put64(&z, 44);
        put16(&z, 45);
        put16(&z, 45);
        put32(&z, 0);
        put32(&z, 0);
        put64(&z, entries.size());
        put64(&z, entries.size());
        put64(&z, cd.size());
        put64(&z, cd_at);
        put32(&z, 0x07064b50);
        put32(&z, 0);
        put64(&z, record);
        put32(&z, 1);
    }
    put32(&z, 0x06054b50);
    put16(&z, 0);
    put16(&z, 0);
    // zip64 2: the end record holds the values too, as Info-ZIP's zip writes to a pipe.
    int full = zip64 == 1;
    put16(&z, full ? 0xFFFF : uint16_t(entries.size()));
    put16(&z, full ? 0xFFFF : uint16_t(entries.size()));
    put32(&z, full ? FULL : uint32_t(cd.size()));
    put32(&z, full ? FULL : cd_at);
    put16(&z, 0);
    return z;
}

// A Unicode path extra field giving utf8 as the name of an entry stored as raw.
std::string unicode_path(const std::string& utf8, const std::string& raw)
{
    std::string f;
    put16(&f, 0x7075);
    put16(&f, uint16_t(5 + utf8.size()));
    f.push_back(1);
    put32(&f, crc_of(raw));
    return f + utf8;
}

// Every path below dir (links not followed), relative, directories with a trailing '/'.
std::set<std::string> tree(const fs::path& dir)
{
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::end(it); it.increment(ec)) {
        std::string rel = fs::relative(it->path(), dir).string();
        out.insert(it->is_directory() && !it->is_symlink() ? rel + "/" : rel);
    }
    return out;
}

class Pkunzip : public ::testing::Test {
protected:
    fs::path root;       // drive C:
    long max_rss_kb = 0; // the peak resident size of the last run()

    void SetUp() override
    {
        char tmpl[] = "/tmp/pkunzip_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
    }

    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Runs PKUNZIP on the archive `name` on a pseudo-terminal, as at the keyboard: `answer`
    // sees the screen so far after each read and may type into the terminal (`master`).
    // Returns the wait status; the whole screen is left in *screen.
    template <class Answer>
    int run_on_terminal(const char* name, std::string* screen, Answer answer)
    {
        int master = -1;
        pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid < 0)
            return -1;
        if (pid == 0) {
            if (chdir(root.c_str()) != 0)
                _exit(126);
            setenv("KOR_DRIVES", ("C=" + root.string()).c_str(), 1);
            execl(PKUNZIP, PKUNZIP, name, nullptr);
            _exit(127);
        }
        char buf[512];
        ssize_t n;
        while ((n = read(master, buf, sizeof buf)) > 0) {
            screen->append(buf, size_t(n));
            answer(master, *screen);
        }
        close(master);
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }

    // Runs PKUNZIP in dir (default the root of C:) with stdin not a terminal, and with at most
    // max_files descriptors when that is given.
    Outcome run(const std::vector<std::string>& args, const fs::path& dir = {},
                rlim_t max_files = 0)
    {
        int pipefd[2];
        if (pipe(pipefd) != 0)
            return {-1, ""};
        pid_t pid = fork();
        if (pid == 0) {
            close(pipefd[0]);
            dup2(pipefd[1], 1);
            dup2(pipefd[1], 2);
            int devnull = open("/dev/null", O_RDONLY);
            dup2(devnull, 0);
            if (chdir((dir.empty() ? root : dir).c_str()) != 0)
                _exit(126);
            setenv("KOR_DRIVES", ("C=" + root.string()).c_str(), 1);
            if (max_files) {
                rlimit rl{max_files, max_files};
                setrlimit(RLIMIT_NOFILE, &rl);
            }
            std::vector<char*> argv{const_cast<char*>(PKUNZIP)};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(PKUNZIP, argv.data());
            _exit(127);
        }
        close(pipefd[1]);
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = read(pipefd[0], buf, sizeof buf)) > 0)
            out.append(buf, size_t(n));
        close(pipefd[0]);
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        max_rss_kb = usage.ru_maxrss;
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
    }

    std::vector<Item> game() const
    {
        return {{"README.TXT", "Read me first.\r\n"},
                {"DATA/", "", 1},
                {"DATA/LEVEL1.DAT", std::string(5000, 'x') + "end"},
                {"DATA/MAPS/MAP.BIN", "map", 0, 0, 1}};
    }
};

TEST_F(Pkunzip, ExtractsWithDirectoriesAndTestsWithoutWriting)
{
    make_zip(root / "GAME.ZIP", game());
    fs::create_directory(root / "T");

    Outcome t = run({"-T", "GAME"});
    EXPECT_EQ(t.code, 0) << t.out;
    EXPECT_NE(t.out.find("Searching ZIP: GAME.ZIP"), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("  Testing: README.TXT   OK"), std::string::npos) << t.out;
    EXPECT_EQ(tree(root / "T"), std::set<std::string>{});

    Outcome r = run({"-d", "-O", "GAME", "C:\\T"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("Inflating: DATA/LEVEL1.DAT"), std::string::npos) << r.out;
    EXPECT_EQ(tree(root / "T"), (std::set<std::string>{"README.TXT", "DATA/", "DATA/LEVEL1.DAT",
                                                       "DATA/MAPS/", "DATA/MAPS/MAP.BIN"}));
    EXPECT_EQ(read_file(root / "T/README.TXT"), "Read me first.\r\n");
    EXPECT_EQ(read_file(root / "T/DATA/LEVEL1.DAT"), std::string(5000, 'x') + "end");
    EXPECT_EQ(read_file(root / "T/DATA/MAPS/MAP.BIN"), "map");

    // Again with -O: replaced in place, same result.
    write_file(root / "T/README.TXT", "changed");
    r = run({"-d", "-o", "game.zip", "T\\"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(read_file(root / "T/README.TXT"), "Read me first.\r\n");
}

// An archive of empty files alone: no worker has a buffer yet when the first one comes.
TEST_F(Pkunzip, EmptyFilesAloneAreTestedAndExtracted)
{
    for (int store = 0; store < 2; store++) {
        SCOPED_TRACE(store ? "stored" : "deflated");
        make_zip(root / "EMPTY.ZIP", {{"EMPTY.TXT", "", 0, 0, store}});
        fs::remove_all(root / "T");
        fs::create_directory(root / "T");
        Outcome t = run({"-T", "EMPTY"});
        EXPECT_EQ(t.code, 0) << t.out;
        Outcome r = run({"-d", "-O", "EMPTY", "C:\\T"});
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(tree(root / "T"), std::set<std::string>{"EMPTY.TXT"});
    }
}

TEST_F(Pkunzip, WithoutDirectoriesNamesAreFlattened)
{
    make_zip(root / "GAME.ZIP", game());
    fs::create_directory(root / "T");
    Outcome r = run({"GAME", "T"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(tree(root / "T"), (std::set<std::string>{"README.TXT", "LEVEL1.DAT", "MAP.BIN"}));
    // A target that does not exist yet is made when it is plainly a directory.
    r = run({"-o", "GAME", "C:\\NEW\\"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(tree(root / "NEW"), (std::set<std::string>{"README.TXT", "LEVEL1.DAT", "MAP.BIN"}));
}

TEST_F(Pkunzip, MoreDirectoriesThanDescriptorsAreAllRestored)
{
    std::vector<Item> items;
    std::set<std::string> want;
    for (int i = 0; i < 300; i++) {
        std::string dir = "D";
        dir += std::to_string(i);
        items.push_back({dir + "/SUB/F.TXT", dir});
        want.insert(dir + "/");
        want.insert(dir + "/SUB/");
        want.insert(dir + "/SUB/F.TXT");
    }
    make_zip(root / "DIRS.ZIP", items);
    Outcome r = run({"-d", "DIRS", "T\\"}, {}, 200);
    EXPECT_EQ(r.code, 0) << r.out.substr(0, 2000);
    EXPECT_EQ(tree(root / "T"), want);
    EXPECT_EQ(read_file(root / "T/D299/SUB/F.TXT"), "D299");
}

TEST_F(Pkunzip, DefaultTargetIsTheCurrentDirectoryAndFileNamesSelect)
{
    make_zip(root / "GAME.ZIP", game());
    fs::create_directory(root / "T");
    Outcome r = run({"-d", "..\\GAME", "*.dat"}, root / "T");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(tree(root / "T"), (std::set<std::string>{"DATA/", "DATA/LEVEL1.DAT"}));
    r = run({"..\\GAME", "NOSUCH.TXT"}, root / "T");
    EXPECT_EQ(r.code, 11) << r.out;
}

TEST_F(Pkunzip, ExistingFileWithoutOverwriteIsKeptWithAWarning)
{
    make_zip(root / "GAME.ZIP", game());
    fs::create_directory(root / "T");
    write_file(root / "T/README.TXT", "mine");
    Outcome r = run({"-d", "GAME", "T"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("README.TXT already exists"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(root / "T/README.TXT"), "mine");
    EXPECT_EQ(read_file(root / "T/DATA/MAPS/MAP.BIN"), "map");
}

TEST_F(Pkunzip, OnATerminalItAsksBeforeOverwriting)
{
    make_zip(root / "PAIR.ZIP", {{"ONE.TXT", "new one"}, {"TWO.TXT", "new two"}});
    write_file(root / "ONE.TXT", "old one");
    write_file(root / "TWO.TXT", "old two");
    // Answers each question with one key as it appears: yes to the first file, no to the
    // second.
    std::string screen;
    int answered = 0;
    int status = run_on_terminal("PAIR", &screen, [&](int master, const std::string& shown) {
        if (answered == 0 && shown.find("Overwrite ONE.TXT (y/n)?") != std::string::npos) {
            ASSERT_EQ(write(master, "y", 1), 1);
            answered = 1;
        }
        if (answered == 1 && shown.find("Overwrite TWO.TXT (y/n)?") != std::string::npos) {
            ASSERT_EQ(write(master, "n", 1), 1);
            answered = 2;
        }
    });
    ASSERT_NE(status, -1) << "no pseudo-terminal";
    EXPECT_EQ(answered, 2) << screen;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a file the user chose to keep is no warning\n" << screen;
    EXPECT_NE(screen.find("Skipping: TWO.TXT"), std::string::npos) << screen;
    EXPECT_EQ(read_file(root / "ONE.TXT"), "new one");
    EXPECT_EQ(read_file(root / "TWO.TXT"), "old two");
}

// The archive is read while the entries are worked, not mapped: one cut short meanwhile (here
// while PKUNZIP waits for an answer) gives an error for the entries it lost, never a crash.
TEST_F(Pkunzip, AnArchiveCutShortDuringExtractionIsAnErrorNotACrash)
{
    std::string noise; // without NUL bytes, for make_zip
    for (uint32_t i = 0; i < (4u << 20); i++)
        noise.push_back(char(1 + ((i * 2654435761u) >> 24) % 255));
    make_zip(root / "CUT.ZIP", {{"FIRST.TXT", "new first"},
                                {"BIG.DAT", noise, 0, 0, 1},
                                {"TEXT.DAT", std::string(2 << 20, 't')}});
    write_file(root / "FIRST.TXT", "old first");
    std::string screen;
    int answered = 0;
    int status = run_on_terminal("CUT", &screen, [&](int master, const std::string& shown) {
        if (!answered && shown.find("Overwrite FIRST.TXT (y/n)?") != std::string::npos) {
            // Cut in the middle of BIG.DAT's data.
            ASSERT_EQ(truncate((root / "CUT.ZIP").c_str(), 1 << 20), 0);
            ASSERT_EQ(write(master, "y", 1), 1);
            answered = 1;
        }
    });
    ASSERT_NE(status, -1) << "no pseudo-terminal";
    ASSERT_EQ(answered, 1) << screen;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << screen;
    EXPECT_EQ(WEXITSTATUS(status), 51) << screen;
    EXPECT_NE(screen.find("BIG.DAT cannot be read"), std::string::npos) << screen;
    EXPECT_NE(screen.find("TEXT.DAT cannot be read"), std::string::npos) << screen;
    EXPECT_EQ(read_file(root / "FIRST.TXT"), "new first");
    EXPECT_FALSE(fs::exists(root / "BIG.DAT"));
    EXPECT_FALSE(fs::exists(root / "TEXT.DAT"));
}

TEST_F(Pkunzip, NotEnoughFreeSpaceIsDiskFullBeforeAnythingIsWritten)
{
    // More than the drive has free, in sizes bzip2 really reaches (4 GiB of zeros pack into a
    // few KB), so that the archive is plausible and small.
    struct statvfs vfs;
    ASSERT_EQ(statvfs(root.c_str(), &vfs), 0);
    uint64_t want = uint64_t(vfs.f_bavail) * vfs.f_frsize + (1ull << 30);
    std::vector<Raw> entries;
    for (uint64_t total = 0; total < want; total += 0xFFFF0000u) {
        Raw e = bzipped("F" + std::to_string(entries.size()) + ".BIN", "x");
        e.payload.resize(4096, '\0');
        e.size = 0xFFFF0000u;
        entries.push_back(e);
    }
    write_file(root / "HUGE.ZIP", raw_zip(entries));
    fs::create_directory(root / "T");
    Outcome r = run({"-d", "-O", "HUGE", "T"});
    EXPECT_EQ(r.code, 50) << r.out.substr(0, 2000);
    EXPECT_EQ(tree(root / "T"), std::set<std::string>{});
}

TEST_F(Pkunzip, ReadOnlyFileAndDirectoryInTheWayAreReportedAndTheRestExtracted)
{
    make_zip(root / "GAME.ZIP", game());
    fs::create_directories(root / "T/DATA/LEVEL1.DAT");
    write_file(root / "T/README.TXT", "mine");
    chmod((root / "T/README.TXT").c_str(), 0444);
    Outcome r = run({"-d", "-O", "GAME", "T"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("README.TXT is read-only"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("DATA/LEVEL1.DAT is in the way"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(root / "T/README.TXT"), "mine");
    EXPECT_EQ(read_file(root / "T/DATA/MAPS/MAP.BIN"), "map");
}

TEST_F(Pkunzip, ExitCodesOfArchivesAndOptions)
{
    make_zip(root / "GOOD.ZIP", game());
    std::string good = read_file(root / "GOOD.ZIP");
    write_file(root / "HALF.ZIP", good.substr(0, good.size() / 2));
    write_file(root / "EMPTY.ZIP", std::string("PK\5\6", 4) + std::string(18, '\0'));
    write_file(root / "TEXT.ZIP", "This is not a ZIP file at all, just some text.\n");
    std::string broken = good;
    size_t cd = broken.find("PK\1\2");
    ASSERT_NE(cd, std::string::npos);
    broken[cd + 2] = 'X';
    write_file(root / "BROKEN.ZIP", broken);
    // Entry count in the end record that the directory does not hold.
    std::string miscount = good;
    miscount[miscount.size() - 22 + 10] = 9;
    miscount[miscount.size() - 22 + 8] = 9;
    write_file(root / "COUNT.ZIP", miscount);
    Raw described = deflated("DESC.TXT", "described later, after the data");
    described.descriptor = 1;
    write_file(root / "DESC.ZIP", raw_zip({described, stored("NEXT.TXT", "next")}));
    write_file(
        root / "WIDE.ZIP",
        raw_zip({deflated("W1.TXT", "zip64 records"), stored("W2.TXT", "and extra fields")}, 1));
    std::string wide_cut = read_file(root / "WIDE.ZIP");
    write_file(root / "WIDECUT.ZIP", wide_cut.substr(0, wide_cut.size() - 22));

    struct Case {
        std::vector<std::string> args;
        int code;
        // clang-format off
    } cases[] = {
        {{"-t", "GOOD"}, 0},     {{"-T", "DESC"}, 0},    {{"-T", "WIDE"}, 0},
        {{"-T", "WIDECUT"}, 51}, {{"-T", "HALF"}, 51},   {{"-T", "EMPTY"}, 11},
        {{"-T", "TEXT"}, 3},     {{"-T", "BROKEN"}, 3},  {{"-T", "COUNT"}, 3},
        {{"-T", "MISSING"}, 9},  {{"-T", "C:\\NODIR\\GOOD"}, 9},
        {{"-x", "GOOD"}, 10},    {{"-T"}, 10},           {{"-", "GOOD"}, 10},
        {{"-d", "-O", "HALF", "T"}, 51}, {{"-O", "WIDE", "T\\"}, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.back() << "\n" << r.out;
    }
    EXPECT_EQ(tree(root / "T"), (std::set<std::string>{"W1.TXT", "W2.TXT"}));
    EXPECT_EQ(read_file(root / "T/W1.TXT"), "zip64 records");
}

TEST_F(Pkunzip, DamagedDataIsAWarningAndOtherEntriesAreExtracted)
{
    std::string text = "A line of text that deflates.\n";
    for (int i = 0; i < 6; i++)
        text += text;
    Raw bad_crc = stored("STORED.TXT", "stored data");
    bad_crc.payload[3] ^= 0x20;
    Raw bad_deflate = deflated("PACKED.TXT", text);
    bad_deflate.payload[bad_deflate.payload.size() / 2] ^= 0x55;
    write_file(root / "DMG.ZIP", raw_zip({bad_crc, bad_deflate, stored("OK.TXT", "fine")}));

    Outcome t = run({"-T", "DMG"});
    EXPECT_EQ(t.code, 1) << t.out;
    EXPECT_NE(t.out.find("  Testing: OK.TXT   OK"), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("STORED.TXT fails CRC check"), std::string::npos) << t.out;

    fs::create_directory(root / "T");
    Outcome r = run({"-d", "-O", "DMG", "T"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(read_file(root / "T/OK.TXT"), "fine");
    // Data that fails only its CRC is written as it came; undecodable data is not.
    EXPECT_TRUE(fs::exists(root / "T/STORED.TXT"));
    EXPECT_NE(r.out.find("PACKED.TXT has damaged data"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(root / "T/PACKED.TXT")) << r.out;
}

// Every way an entry is decoded (tiny deflate through zlib, larger deflate whole in memory,
// bzip2 as a stream, stored) comes to the same verdict, over existing files that -O replaces:
// damaged data leaves the old file as it was, data that fails only its CRC replaces it.
TEST_F(Pkunzip, EveryPathTreatsDamagedAndCrcFailingEntriesAlike)
{
    std::string text;
    for (uint32_t i = 0; text.size() < 20000; i++)
        text.push_back(char('a' + (i * 2654435761u >> 27) % 26)); // above 2K when deflated
    auto shorter = [&](Raw r) { // declares one byte fewer than its data makes
        r.size -= 1;
        r.crc = crc_of(text.substr(0, r.size));
        return r;
    };
    auto bad_crc = [](Raw r) {
        r.crc ^= 1;
        return r;
    };
    std::vector<Raw> entries = {
        shorter(deflated("TINY.TXT", text.substr(0, 300))),
        shorter(deflated("WHOLE.TXT", text)),
        shorter(bzipped("BZ.TXT", text)),
        bad_crc(deflated("CRCTINY.TXT", text.substr(0, 300))),
        bad_crc(deflated("CRCWHOLE.TXT", text)),
        bad_crc(bzipped("CRCBZ.TXT", text)),
        bad_crc(stored("CRCSTORE.TXT", text)),
    };
    write_file(root / "ALIKE.ZIP", raw_zip(entries));
    fs::create_directory(root / "T");
    for (const Raw& e : entries)
        write_file(root / "T" / e.name, "old");

    Outcome t = run({"-T", "ALIKE"});
    Outcome r = run({"-O", "ALIKE", "T"});
    for (const Outcome& o : {t, r}) {
        EXPECT_EQ(o.code, 1) << o.out;
        for (const char* name : {"TINY.TXT", "WHOLE.TXT"})
            EXPECT_NE(o.out.find(std::string(name) +
                                 " has damaged data: it decodes to more than its declared"),
                      std::string::npos)
                << name << "\n"
                << o.out;
        // The bzip2 decoder stops at the declared size itself.
        EXPECT_NE(o.out.find("BZ.TXT has damaged data"), std::string::npos) << o.out;
        for (const char* name : {"CRCTINY.TXT", "CRCWHOLE.TXT", "CRCBZ.TXT", "CRCSTORE.TXT"})
            EXPECT_NE(o.out.find(std::string(name) + " fails CRC check"), std::string::npos)
                << name << "\n"
                << o.out;
    }
    std::set<std::string> names;
    for (const Raw& e : entries)
        names.insert(e.name);
    EXPECT_EQ(tree(root / "T"), names); // no temporary file left either
    for (const char* name : {"TINY.TXT", "WHOLE.TXT", "BZ.TXT"})
        EXPECT_EQ(read_file(root / "T" / name), "old") << name;
    EXPECT_EQ(read_file(root / "T/CRCTINY.TXT"), text.substr(0, 300));
    for (const char* name : {"CRCWHOLE.TXT", "CRCBZ.TXT", "CRCSTORE.TXT"})
        EXPECT_EQ(read_file(root / "T" / name), text) << name;
}

// A stream that goes on past its declared size is refused; one that ends before it is its
// data when it passes its CRC check (a header's size was wrong, as Info-ZIP's unzip reads it),
// and damaged when it does not.
TEST_F(Pkunzip, EntryIsNeverInflatedPastItsDeclaredSize)
{
    std::string big(100000, 'z');
    Raw liar = deflated("LIAR.BIN", big);
    liar.size = 10;
    liar.crc = crc_of(big.substr(0, 10));
    Raw longer = deflated("SHORT.BIN", "abc");
    longer.size = 500;
    Raw wrong = deflated("WRONG.BIN", "abc");
    wrong.size = 500;
    wrong.crc ^= 1;
    std::string text;
    for (uint32_t i = 0; text.size() < 20000; i++)
        text.push_back(char('a' + (i * 2654435761u >> 27) % 26)); // above 2K when deflated
    Raw big_short = deflated("BIGSHORT.BIN", text);               // decoded whole, not through zlib
    big_short.size = 20100;
    write_file(root / "LIE.ZIP",
               raw_zip({liar, longer, wrong, big_short, stored("OK.TXT", "fine")}));
    fs::create_directory(root / "T");
    Outcome r = run({"-O", "LIE", "T"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(
        r.out.find("LIAR.BIN has damaged data: it decodes to more than its declared 10 bytes"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("SHORT.BIN declares 500 bytes but its data ends after 3, which pass "
                         "the CRC check - those are used"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("WRONG.BIN has damaged data"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("BIGSHORT.BIN declares 20100 bytes but its data ends after 20000"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(tree(root / "T"), (std::set<std::string>{"BIGSHORT.BIN", "OK.TXT", "SHORT.BIN"}));
    EXPECT_EQ(read_file(root / "T/SHORT.BIN"), "abc");
    EXPECT_TRUE(read_file(root / "T/BIGSHORT.BIN") == text);
}

TEST_F(Pkunzip, ExtractedFilesKeepTheirDatesAlikeOrNot)
{
    // Dates that repeat, and neighbours that differ in one field each: the C library's
    // conversion is remembered for a repeated date only.
    auto dos = [](int y, int mo, int d, int h, int mi, int s) {
        return uint32_t((h << 11 | mi << 5 | s / 2) | uint32_t((y - 1980) << 9 | mo << 5 | d)
                                                          << 16);
    };
    struct Date {
        int y, mo, d, h, mi, s;
    } dates[] = {{1993, 7, 14, 9, 30, 0},  {1993, 7, 14, 9, 30, 0},  {1993, 7, 14, 9, 30, 2},
                 {1993, 7, 14, 9, 31, 2},  {1993, 7, 14, 10, 31, 2}, {1993, 7, 15, 10, 31, 2},
                 {1993, 8, 15, 10, 31, 2}, {1994, 8, 15, 10, 31, 2}, {1994, 8, 15, 10, 31, 2},
                 {2021, 3, 28, 2, 30, 0},  {2021, 10, 31, 2, 30, 0}, {2021, 10, 31, 2, 30, 0}};
    std::vector<Raw> entries;
    for (size_t i = 0; i < std::size(dates); i++) {
        const Date& t = dates[i];
        entries.push_back(deflated("F" + std::to_string(i) + ".TXT", "dated"));
        entries.back().dos_time = dos(t.y, t.mo, t.d, t.h, t.mi, t.s);
    }
    write_file(root / "DATES.ZIP", raw_zip(entries));
    fs::create_directory(root / "T");
    Outcome r = run({"-O", "DATES", "T"});
    ASSERT_EQ(r.code, 0) << r.out;
    for (size_t i = 0; i < std::size(dates); i++) {
        const Date& t = dates[i];
        struct tm tm = {};
        tm.tm_year = t.y - 1900;
        tm.tm_mon = t.mo - 1;
        tm.tm_mday = t.d;
        tm.tm_hour = t.h;
        tm.tm_min = t.mi;
        tm.tm_sec = t.s;
        tm.tm_isdst = -1;
        struct stat st;
        std::string name = "T/F" + std::to_string(i) + ".TXT";
        ASSERT_EQ(stat((root / name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mtime, mktime(&tm)) << name;
    }
}

// Tiny deflated entries are inflated in batches read at once, with the bytes behind each
// stream (the next header) in hand too: a stream must still end within its own data, and
// what it says is found whatever follows it.
TEST_F(Pkunzip, TinyStreamsEndWithinTheirDeclaredData)
{
    std::string text = "A tiny text of a few words, and a few more words again.\r\n";
    Raw sound = deflated("SOUND.TXT", text);
    struct Case {
        const char* name;
        int cut;          // the declared data is this many bytes short of the stream
        int flip_at_end;  // this byte from the end of the stream is inverted
        int size_less;    // the declared size is this much short of what it inflates to
        const char* note; // the warning, or null when the entry is sound
    } cases[] = {
        {"WHOLE.TXT", 0, 0, 0, nullptr},
        {"CUT1.TXT", 1, 0, 0, "has damaged data"},
        {"CUT2.TXT", 2, 0, 0, "has damaged data"},
        {"FLIP1.TXT", 0, 1, 0, "has damaged data"},
        {"FLIP2.TXT", 0, 2, 0, "has damaged data"},
        {"SHORT.TXT", 0, 0, 1, "has damaged data: it decodes to more than its declared 56 bytes"},
    };
    std::vector<Raw> entries;
    for (const Case& c : cases) {
        Raw r = deflated(c.name, text);
        if (c.cut)
            r.comp = r.payload.size() - size_t(c.cut); // the bytes cut off still follow
        if (c.flip_at_end)
            r.payload[r.payload.size() - size_t(c.flip_at_end)] ^= 0xFF;
        if (c.size_less) {
            r.size -= uint64_t(c.size_less);
            r.crc = crc_of(text.substr(0, r.size));
        }
        entries.push_back(r);
        entries.push_back(sound); // a sound neighbour behind each, in the same batch
        entries.back().name = std::string("N") + c.name;
    }
    write_file(root / "TINY.ZIP", raw_zip(entries));
    Outcome t = run({"-T", "TINY"});
    EXPECT_EQ(t.code, 1) << t.out;
    for (const Case& c : cases) {
        std::string name = c.name;
        if (c.note) {
            EXPECT_NE(t.out.find(name + " " + c.note), std::string::npos) << name << "\n" << t.out;
        } else {
            EXPECT_NE(t.out.find("Testing: " + name + "   OK"), std::string::npos) << t.out;
        }
        EXPECT_NE(t.out.find("Testing: N" + name + "   OK"), std::string::npos) << t.out;
    }
    fs::create_directory(root / "T");
    Outcome r = run({"-O", "TINY", "T"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(read_file(root / "T/WHOLE.TXT"), text);
    EXPECT_FALSE(fs::exists(root / "T/CUT1.TXT"));
    EXPECT_FALSE(fs::exists(root / "T/SHORT.TXT"));
    EXPECT_EQ(read_file(root / "T/NSHORT.TXT"), text);
}

// A ZIP64 end record may claim any number of entries: what is taken for the archive's view
// (the heap is grown ahead of libzip's reading for a large directory) stays in proportion to
// the directory that is there.
TEST_F(Pkunzip, AClaimedCountTakesNoMemoryBeyondTheDirectory)
{
    std::string many = raw_zip({stored("ONE.TXT", "one")}, 1);
    for (int i = 0; i < 8; i++) { // 2^40 entries, on this disk and in all
        many[many.size() - 22 - 20 - 56 + 24 + i] = i == 5 ? 1 : 0;
        many[many.size() - 22 - 20 - 56 + 32 + i] = i == 5 ? 1 : 0;
    }
    write_file(root / "MANY.ZIP", many);
    Outcome r = run({"-T", "MANY"});
    EXPECT_EQ(r.code, 3) << r.out;
    EXPECT_LT(max_rss_kb, 64 * 1024);
}

TEST_F(Pkunzip, LargeEntriesAreStreamedWithinTheirDeclaredSize)
{
    // Above the whole-entry limit the zlib stream path takes over; zeros keep it quick.
    std::string zeros(65u << 20, '\0');
    zeros[12345678] = 'k';
    Raw big = deflated("BIG.BIN", zeros);
    Raw liar = big;
    liar.name = "LIAR.BIN";
    liar.size = uint32_t(zeros.size() - 1);
    write_file(root / "BIG.ZIP", raw_zip({big, liar}));
    zeros.clear();
    fs::create_directory(root / "T");
    write_file(root / "T/LIAR.BIN", "old"); // kept: its replacement is damaged
    Outcome r = run({"-O", "BIG", "T"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(tree(root / "T"), (std::set<std::string>{"BIG.BIN", "LIAR.BIN"}));
    EXPECT_EQ(read_file(root / "T/LIAR.BIN"), "old");
    EXPECT_EQ(fs::file_size(root / "T/BIG.BIN"), 65u << 20);
    std::ifstream f(root / "T/BIG.BIN", std::ios::binary);
    f.seekg(12345678);
    EXPECT_EQ(f.get(), 'k');
}

// A run stopped by SIGTERM in the middle of its outputs leaves nothing cut short: the file a
// replacing output was written for keeps its old bytes, no temporary file stays, and a new
// file is either whole or absent.
TEST_F(Pkunzip, AStoppedRunLeavesNoUnfinishedOutput)
{
    std::string big(160u << 20, '\0');
    big[1] = 'k';
    write_file(root / "STOP.ZIP", raw_zip({stored("REPL.BIN", big), stored("NEW.BIN", big)}));
    fs::create_directory(root / "T");
    write_file(root / "T/REPL.BIN", "old");
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        if (chdir(root.c_str()) != 0)
            _exit(126);
        setenv("KOR_DRIVES", ("C=" + root.string()).c_str(), 1);
        execl(PKUNZIP, PKUNZIP, "-O", "STOP", "T", (char*)nullptr);
        _exit(127);
    }
    // Stopped as soon as an output is under way.
    auto writing = [&] {
        for (const auto& f : fs::directory_iterator(root / "T"))
            if (f.path().filename() != "REPL.BIN" || fs::file_size(f.path()) != 3)
                return true;
        return false;
    };
    for (int i = 0; i < 20000 && !writing(); i++)
        usleep(100);
    ASSERT_TRUE(writing());
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    for (const auto& f : fs::directory_iterator(root / "T")) {
        std::string name = f.path().filename();
        if (name == "REPL.BIN" && fs::file_size(f.path()) == 3)
            EXPECT_EQ(read_file(f.path()), "old");
        else
            EXPECT_EQ(fs::file_size(f.path()), big.size()) << name; // finished before the stop
    }
}

TEST_F(Pkunzip, HostileNamesAreRefusedAndNothingLandsOutsideTheTarget)
{
    std::string abs = "/tmp/pkunzip_abs_" + std::to_string(getpid());
    std::string deep;
    for (int i = 0; i < 2500; i++)
        deep += "D/";
    deep += "DEEP.TXT";
    make_zip(root / "EVIL.ZIP", {{"../UP.TXT", "up"},
                                 {deep, "deeper than any host path"},
                                 {abs, "abs"},
                                 {"C:\\DRIVE.TXT", "drive"},
                                 {"A\\..\\..\\BACK.TXT", "back"},
                                 {"A/B/../../../DEEP.TXT", "deep"},
                                 {"SUB\\INNER.TXT", "inner"},
                                 {"FAKE\n  Inflating: X.TXT", "line break"},
                                 {"GOOD.TXT", "good"}});
    fs::create_directory(root / "T");
    Outcome r = run({"-d", "-O", "EVIL", "T"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("refused"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\n  Inflating: X.TXT"), std::string::npos) << "a name broke a line";
    EXPECT_EQ(tree(root / "T"), (std::set<std::string>{"GOOD.TXT", "SUB/", "SUB/INNER.TXT",
                                                       "FAKE_  Inflating: X.TXT"}));
    EXPECT_EQ(tree(root), (std::set<std::string>{"EVIL.ZIP", "T/", "T/GOOD.TXT", "T/SUB/",
                                                 "T/SUB/INNER.TXT", "T/FAKE_  Inflating: X.TXT"}));
    EXPECT_FALSE(fs::exists(abs));

    // Flattening does not make them acceptable either.
    fs::remove_all(root / "T");
    fs::create_directory(root / "T");
    r = run({"-O", "EVIL", "T"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(tree(root / "T"),
              (std::set<std::string>{"GOOD.TXT", "INNER.TXT", "FAKE_  Inflating: X.TXT"}));
}

TEST_F(Pkunzip, LinksAreNeverCreatedNorFollowed)
{
    fs::create_directory(root / "OUTSIDE");
    write_file(root / "OUTSIDE/VICTIM.TXT", "victim");
    make_zip(root / "LINKS.ZIP", {{"LINK", "../OUTSIDE", 0, S_IFLNK | 0777},
                                  {"LINK/VICTIM.TXT", "overwritten"},
                                  {"PRE/VICTIM.TXT", "through a planted link"},
                                  {"FILE.TXT", "replaces the link itself"},
                                  {"HARD.TXT", "replaces the hard link"},
                                  {"SETID", "#!/bin/sh\n", 0, S_IFREG | 06755}});
    fs::create_directory(root / "T");
    fs::create_directory_symlink("../OUTSIDE", root / "T/PRE");
    fs::create_symlink("../OUTSIDE/VICTIM.TXT", root / "T/FILE.TXT");
    fs::create_hard_link(root / "OUTSIDE/VICTIM.TXT", root / "T/HARD.TXT");

    Outcome r = run({"-d", "-O", "LINKS", "T"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("LINK is a symbolic link - refused"), std::string::npos) << r.out;
    EXPECT_EQ(tree(root / "OUTSIDE"), std::set<std::string>{"VICTIM.TXT"});
    EXPECT_EQ(read_file(root / "OUTSIDE/VICTIM.TXT"), "victim");
    EXPECT_FALSE(fs::is_symlink(root / "T/LINK"));
    EXPECT_FALSE(fs::is_symlink(root / "T/FILE.TXT"));
    EXPECT_EQ(read_file(root / "T/FILE.TXT"), "replaces the link itself");
    EXPECT_EQ(read_file(root / "T/HARD.TXT"), "replaces the hard link");
    EXPECT_TRUE(fs::is_symlink(root / "T/PRE"));
    struct stat st;
    ASSERT_EQ(stat((root / "T/SETID").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07111, 0u);
    EXPECT_EQ(st.st_mode & 0600, 0600u);
}

TEST_F(Pkunzip, OverlappingEntriesMakeTheArchiveDamagedBeforeAnythingIsWritten)
{
    std::string data(4000, 'o');
    Raw first = stored("FIRST.BIN", data);
    Raw same = first;
    same.name = "SAME.BIN";
    same.offset = 0; // a second entry on the first one's local header
    Raw second = stored("SECOND.BIN", "tail");
    Raw inside = stored("INSIDE.BIN", data.substr(0, 100));
    inside.offset = 40; // a header inside the first entry's data
    // The zip bomb's shape: the outer entry's stored data holds a whole inner entry, local
    // header and all, so every header agrees with the directory and only the overlap shows.
    Raw inner = stored("INNER.BIN", data);
    std::string inner_bytes = raw_zip({inner});
    inner_bytes.resize(30 + inner.name.size() + inner.payload.size());
    Raw outer = stored("OUTER.BIN", inner_bytes);
    inner.offset = 30 + int64_t(outer.name.size());
    inner.cd_only = 1;
    write_file(root / "DUP.ZIP", raw_zip({first, second, same}));
    write_file(root / "INSIDE.ZIP", raw_zip({first, inside}));
    write_file(root / "BOMB.ZIP", raw_zip({outer, inner}));
    fs::create_directory(root / "T");
    for (const char* name : {"DUP", "INSIDE", "BOMB"}) {
        Outcome r = run({"-d", "-O", name, "T"});
        EXPECT_TRUE(r.code == 2 || r.code == 3) << name << "\n" << r.out;
        EXPECT_EQ(tree(root / "T"), std::set<std::string>{}) << name;
        EXPECT_EQ(run({"-T", name}).code, r.code);
    }
}

TEST_F(Pkunzip, SkippedMethodsAndEncryptionAreWarnings)
{
    Raw lzma = stored("OLD.TXT", "lzma bytes");
    lzma.method = 14;
    write_file(root / "OLD.ZIP", raw_zip({lzma, stored("NEW.TXT", "new")}));
    make_zip(root / "SECRET.ZIP", {{"HIDDEN.TXT", "hidden", 0, 0, 0, 1}, {"OPEN.TXT", "open"}});
    fs::create_directory(root / "T");
    Outcome r = run({"-O", "OLD", "T"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("OLD.TXT uses an unsupported compression method"), std::string::npos);
    r = run({"-O", "SECRET", "T"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("HIDDEN.TXT is encrypted"), std::string::npos) << r.out;
    EXPECT_EQ(tree(root / "T"), (std::set<std::string>{"NEW.TXT", "OPEN.TXT"}));
}

TEST_F(Pkunzip, WildcardProcessesEveryArchiveAndReturnsTheWorstCode)
{
    fs::create_directory(root / "T");
    make_zip(root / "T/ONE.ZIP", {{"ONE.TXT", "one"}});
    make_zip(root / "T/two.zip", {{"TWO.TXT", "two"}});
    Raw bad = stored("BAD.TXT", "bad crc");
    bad.crc ^= 1;
    write_file(root / "T/Three.Zip", raw_zip({bad}));
    Outcome r = run({"-d", "-O", "*.ZIP"}, root / "T");
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_TRUE(fs::exists(root / "T/ONE.TXT"));
    EXPECT_TRUE(fs::exists(root / "T/TWO.TXT"));
    EXPECT_TRUE(fs::exists(root / "T/BAD.TXT"));

    std::string one = read_file(root / "T/ONE.ZIP");
    write_file(root / "T/CUT.ZIP", one.substr(0, one.size() - 30));
    r = run({"-d", "-O", "*.ZIP"}, root / "T");
    EXPECT_EQ(r.code, 51) << r.out;
    EXPECT_NE(r.out.find("Searching ZIP: TWO.ZIP"), std::string::npos) << r.out;

    fs::create_directory(root / "EMPTYDIR");
    EXPECT_EQ(run({"-d", "-O", "*.ZIP"}, root / "EMPTYDIR").code, 9);
}

} // namespace

namespace {

// An MS-DOS program in front of an archive, as in a self-extracting .EXE.
std::string exe_stub()
{
    std::string stub = "MZ";
    stub += std::string(58, '\0');
    stub += "This program extracts the archive behind it.";
    stub.resize(1500, '\x90');
    return stub;
}

// PKZIP 1.x's methods and deflate64, made by the test encoders: every entry extracted and
// tested by the workers in parallel, a damaged stream a warning for its entry alone.
TEST_F(Pkunzip, LegacyMethodsAndDeflate64AreExtracted)
{
    std::string text;
    for (int i = 0; text.size() < 120000; i++)
        text += "Line " + std::to_string(i % 977) + " of a text from 1992, PKZIP's time.\r\n";
    Bytes data(text.begin(), text.end());
    auto entry = [&](const std::string& name, uint16_t method, uint16_t flags,
                     const Bytes& packed) {
        Raw r = stored(name, text);
        r.payload.assign(packed.begin(), packed.end());
        r.method = method;
        r.flags = flags;
        return r;
    };
    std::vector<Raw> entries = {
        entry("SHRUNK.TXT", 1, 0, legacy_shrink(data)),
        entry("REDUCED1.TXT", 2, 0, legacy_reduce(data, 1)),
        entry("REDUCED4.TXT", 5, 0, legacy_reduce(data, 4)),
        entry("IMPL4K2.TXT", 6, 0, legacy_implode(data, 0)),
        entry("IMPL8K3.TXT", 6, 6, legacy_implode(data, 6)),
        entry("DEFL64.TXT", 9, 0, deflate64_fixed({}, lz_parse(data, 65536, 3, 65538))),
        // PKZIP 1.01's minimum copy lengths, which only a second attempt decodes.
        entry("PKZIP101.TXT", 6, 2, legacy_implode(data, 2 | 0x8000)),
    };
    std::set<std::string> names;
    for (const Raw& r : entries)
        names.insert(r.name);
    // Each method once more with a damaged stream.
    size_t n = entries.size();
    for (size_t i = 0; i < n; i++) {
        Raw bad = entries[i];
        bad.name = "BAD" + std::to_string(i) + ".TXT";
        for (size_t k = bad.payload.size() / 3; k < bad.payload.size() / 3 + 8; k++)
            bad.payload[k] = char(bad.payload[k] ^ 0xA5);
        entries.push_back(bad);
    }
    write_file(root / "OLD.ZIP", raw_zip(entries));
    fs::create_directory(root / "T");

    Outcome t = run({"-T", "OLD"});
    EXPECT_EQ(t.code, 1) << t.out;
    for (const std::string& name : names)
        EXPECT_NE(t.out.find("  Testing: " + name + "   OK"), std::string::npos) << t.out;
    Outcome r = run({"-O", "OLD", "T"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("  Unshrinking: SHRUNK.TXT"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  Exploding: IMPL8K3.TXT"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  Exploding: PKZIP101.TXT"), std::string::npos) << r.out;
    for (size_t i = 0; i < n; i++) {
        std::string bad = "BAD" + std::to_string(i) + ".TXT";
        EXPECT_NE(r.out.find(bad + " has damaged data"), std::string::npos) << r.out;
    }
    for (const std::string& name : names)
        EXPECT_EQ(read_file(root / "T" / name), text) << name;
    // A damaged stream's output is not left behind.
    EXPECT_EQ(tree(root / "T"), names);
}

TEST_F(Pkunzip, DamagedBzip2DataIsAWarningAndNothingIsLeft)
{
    std::string text(200000, 'b');
    for (size_t i = 0; i < text.size(); i += 7)
        text[i] = char('a' + i % 26);
    Raw broken = bzipped("BROKEN.TXT", text);
    broken.payload[broken.payload.size() / 2] ^= 0x5A;
    Raw cut = bzipped("CUT.TXT", text);
    cut.payload.resize(cut.payload.size() / 2);
    Raw longer = bzipped("LONGER.TXT", text);
    longer.size = text.size() - 1;
    longer.crc = crc_of(text.substr(0, text.size() - 1));
    Raw shorter = bzipped("SHORTER.TXT", text);
    shorter.size = text.size() + 1;
    Raw bad_crc = bzipped("CRC.TXT", text);
    bad_crc.crc ^= 1;
    write_file(root / "BZ.ZIP",
               raw_zip({broken, cut, longer, shorter, bad_crc, bzipped("OK.TXT", text)}));
    fs::create_directory(root / "T");
    Outcome t = run({"-T", "BZ"});
    EXPECT_EQ(t.code, 1) << t.out;
    EXPECT_NE(t.out.find("  Testing: OK.TXT   OK"), std::string::npos) << t.out;
    Outcome r = run({"-O", "BZ", "T"});
    EXPECT_EQ(r.code, 1) << r.out;
    for (const char* name : {"BROKEN.TXT", "CUT.TXT", "LONGER.TXT", "SHORTER.TXT"})
        EXPECT_NE(r.out.find(std::string(name) + " has damaged data"), std::string::npos) << name;
    // Data that fails only its CRC is kept, as for deflate.
    EXPECT_EQ(tree(root / "T"), (std::set<std::string>{"CRC.TXT", "OK.TXT"}));
    EXPECT_EQ(read_file(root / "T/OK.TXT"), text);
}

TEST_F(Pkunzip, ArchivesOfOtherToolsAreReadAsInfoZipReadsThem)
{
    const std::string uber = "\xc3\xbc"
                             "ber.txt"; // "über.txt" in UTF-8
    const std::string uber437 = "\x81"
                                "BER.TXT"; // "üBER.TXT" in code page 437
    Raw upath = stored(uber437, "unicode path");
    upath.extra = unicode_path(uber, uber437);
    Raw stale = stored("OLD.TXT", "stale");
    stale.extra = unicode_path("NEW.TXT", "SOMETHING.ELSE");
    Raw not_utf8 = stored("RAW.TXT", "not utf-8");
    not_utf8.extra = unicode_path("BAD\xff.TXT", "RAW.TXT");
    Raw escape = stored("SAFE.TXT", "escape");
    escape.extra = unicode_path("../ESCAPE.TXT", "SAFE.TXT");
    Raw in_dir = stored("FLAT.TXT", "in a directory");
    in_dir.extra = unicode_path("SUB/FILE.TXT", "FLAT.TXT");
    Raw dos = stored(uber437, "dos");
    Raw unix_utf8 = stored(uber, "unix");
    unix_utf8.host = 3;
    Raw marked = stored(uber, "marked");
    marked.flags = 0x800;
    Raw local437 = marked; // central UTF-8, local code page 437
    local437.local_name = "\x81"
                          "ber.txt";
    local437.local_flags = 0;
    Raw local_upath = stored(uber437, "both fields");
    local_upath.extra = unicode_path(uber, uber437);
    local_upath.local_name = "UBER.TXT";
    local_upath.local_extra = unicode_path(uber, "UBER.TXT");
    Raw other = stored("CENTRAL.TXT", "other local name");
    other.local_name = "LOCAL.TXT";

    std::vector<Raw> game = {deflated("README.TXT", std::string(300, 'r')),
                             stored("DIR/GAME.EXE", "game")};
    std::string plain = raw_zip(game);
    std::string stub = exe_stub();
    // The extra bytes between the last entry and the directory: the offsets stay right.
    std::string between = plain;
    between.insert(between.find("PK\1\2"), std::string(100, '\0'));
    std::string dup_first = raw_zip({stored("A.BIN", std::string(100, 'a'))});
    Raw dup = stored("B.BIN", std::string(100, 'a'));
    dup.offset = 0;
    Raw first = stored("A.BIN", std::string(100, 'a'));

    std::string text = "Text that bzip2 packs.\n";
    for (int i = 0; i < 12; i++)
        text += text;
    Raw bz = bzipped("BZ/TEXT.TXT", text);
    Raw huge = deflated("HUGE.BIN", "only a few bytes");
    huge.size = 1ull << 50;
    Raw huge_stored = stored("HUGE.DAT", "stored");
    huge_stored.size = 1ull << 40;
    Raw past_end = deflated("PAST.BIN", "x");
    past_end.comp = 1ull << 40;

    // A ZIP64 end record counting more entries than its directory could hold.
    std::string many = raw_zip({stored("ONE.TXT", "one")}, 1);
    for (int i = 0; i < 8; i++) {
        many[many.size() - 22 - 20 - 56 + 24 + i] = i == 7 ? 0x10 : 0;
        many[many.size() - 22 - 20 - 56 + 32 + i] = i == 7 ? 0x10 : 0;
    }

    using Files = std::map<std::string, std::string>;
    const Files game_files = {
        {"README.TXT", std::string(300, 'r')}, {"DIR/", ""}, {"DIR/GAME.EXE", "game"}};
    struct Case {
        const char* what;
        std::string bytes;
        int code;
        Files files;
    } cases[] = {
        {"unicode path field", raw_zip({upath}), 0, {{uber, "unicode path"}}},
        {"stale unicode path", raw_zip({stale}), 0, {{"OLD.TXT", "stale"}}},
        {"unicode path not UTF-8", raw_zip({not_utf8}), 0, {{"RAW.TXT", "not utf-8"}}},
        {"unicode path leaving the target",
         raw_zip({escape, stored("OK.TXT", "ok")}),
         1,
         {{"OK.TXT", "ok"}}},
        {"unicode path with a directory",
         raw_zip({in_dir}),
         0,
         {{"SUB/", ""}, {"SUB/FILE.TXT", "in a directory"}}},
        {"code page 437 name",
         raw_zip({dos}),
         0,
         {{"\xc3\xbc"
           "BER.TXT",
           "dos"}}},
        {"unmarked UTF-8 from Unix", raw_zip({unix_utf8}), 0, {{uber, "unix"}}},
        {"marked UTF-8", raw_zip({marked}), 0, {{uber, "marked"}}},
        {"local name in code page 437", raw_zip({local437}), 0, {{uber, "marked"}}},
        {"unicode paths in both headers", raw_zip({local_upath}), 0, {{uber, "both fields"}}},
        {"local name differs", raw_zip({other}), 1, {{"CENTRAL.TXT", "other local name"}}},
        {"1 KB in front", std::string(1024, '\0') + plain, 1, game_files},
        {"program in front", stub + plain, 1, game_files},
        {"program counted in the offsets", stub + raw_zip(game, 0, uint32_t(stub.size())), 0,
         game_files},
        {"bytes before the directory", between, 1, game_files},
        {"program in front of ZIP64", stub + raw_zip(game, 1), 1, game_files},
        {"ZIP64 records of a small archive", raw_zip(game, 2), 0, game_files},
        {"program in front of a small ZIP64", stub + raw_zip(game, 2), 1, game_files},
        {"program in front of overlapping entries", stub + raw_zip({first, dup}), 3, {}},
        {"bzip2 entry", raw_zip({bz}), 0, {{"BZ/", ""}, {"BZ/TEXT.TXT", text}}},
        {"impossible ZIP64 size", raw_zip({huge, stored("OK.TXT", "ok")}, 1), 3, {}},
        {"stored size beyond its data", raw_zip({huge_stored}, 1), 1, {{"HUGE.DAT", "stored"}}},
        {"ZIP64 data past the end", raw_zip({past_end}, 1), 3, {}},
        {"ZIP64 count beyond the directory", many, 3, {}},
    };
    for (const Case& c : cases) {
        write_file(root / "V.ZIP", c.bytes);
        fs::remove_all(root / "T");
        fs::create_directory(root / "T");
        Outcome t = run({"-T", "V"});
        Outcome r = run({"-d", "-O", "V", "T"});
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.out;
        EXPECT_EQ(t.code, r.code) << c.what << "\n" << t.out;
        std::set<std::string> names;
        for (const auto& [name, data] : c.files) {
            names.insert(name);
            if (name.back() != '/') {
                EXPECT_EQ(read_file(root / "T" / name), data) << c.what << ": " << name;
            }
        }
        EXPECT_EQ(tree(root / "T"), names) << c.what << "\n" << r.out;
        if (c.code == 1 && c.bytes.compare(0, 2, "PK") != 0) {
            EXPECT_NE(r.out.find("extra bytes at beginning or within zipfile"), std::string::npos)
                << c.what << "\n"
                << r.out;
        }
    }
}

} // namespace
