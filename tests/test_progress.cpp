// Progress records from a child: the channel dos_exec hands down (through the command
// processor too), the records of the real PKUNZIP.EXE, and which runs of run_program get one.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "services/launch.h"
#include "services/swap.h"
#include "services/util.h"
#include "ui/kit/kit.h"

namespace {

std::vector<std::pair<uint64_t, uint64_t>> records;
void collect(uint64_t done, uint64_t total) { records.push_back({done, total}); }

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void make_zip(const std::string& path, const std::vector<std::pair<std::string, size_t>>& files)
{
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    unsigned seed = 7;
    for (const auto& [name, size] : files) {
        // Varied bytes, as real files hold.
        std::string data(size, '\0');
        for (char& ch : data)
            ch = char((seed = seed * 1103515245 + 12345) >> 16);
        void* bytes = malloc(size ? size : 1);
        memcpy(bytes, data.data(), size);
        ASSERT_GE(zip_file_add(za, name.c_str(), zip_source_buffer(za, bytes, size, 1), 0), 0);
    }
    ASSERT_EQ(zip_close(za), 0);
}

class ProgressTest : public ::testing::Test {
protected:
    std::string root;

    void SetUp() override
    {
        char tmpl[] = "/tmp/kor_progress_XXXXXX";
        root = mkdtemp(tmpl);
        mkdir((root + "/TOOLS").c_str(), 0755);
        mkdir((root + "/OUT").c_str(), 0755);
        const char* build = getenv("KOR_BUILD_DIR");
        setenv("KOR_DRIVES", ("C=" + root).c_str(), 1);
        setenv("KOR_ZDRIVE", (std::string(build ? build : KOR_BUILD_DIR) + "/zdrive").c_str(), 1);
        setenv("KOR_HOST_PROGRAMS", "1", 1); // the stand-ins for programs are host scripts
        for (const char* name :
             {"KOR_DOSENV", "KOR_DOSDIRS", "KOR_EXITFILE", "KOR_PROGRESS", "COMSPEC", "PROMPT"})
            unsetenv(name);
        ASSERT_EQ(chdir(root.c_str()), 0);
        ASSERT_EQ(dos_init("test_progress"), 0);
        kit_init_headless();
        records.clear();
    }

    void TearDown() override
    {
        dos_exec_set_progress(nullptr);
        swap_set_progress(nullptr);
        std::string cmd = "rm -rf '" + root + "'";
        if (system(cmd.c_str()) != 0)
            ADD_FAILURE() << "cleanup failed";
    }

    // A host script as a DOS program (bash: it writes to descriptors above 9).
    void script(const std::string& name, const std::string& body)
    {
        std::string path = root + "/TOOLS/" + name;
        std::ofstream(path, std::ios::binary) << "#!/bin/bash\n" << body;
        chmod(path.c_str(), 0755);
    }

    int exec(const char* program, std::vector<std::string> args)
    {
        int code = -1;
        EXPECT_EQ(dos_exec(program, args, nullptr, &code), 0);
        return code;
    }
};

TEST_F(ProgressTest, ChildRecordsReachTheReceiverWholeAndInOrder)
{
    // A record split across writes, a line that is no record, and progress over time.
    script("SLOW.COM",
           "fd=${KOR_PROGRESS%% *}\n"
           "echo '0 400' >&$fd; sleep 0.1\n"
           "echo 'not a record' >&$fd; echo '1 2 3' >&$fd\n"
           "printf '150 ' >&$fd; sleep 0.1; printf '400\\n250 400\\n' >&$fd; sleep 0.1\n"
           "echo '400 400' >&$fd\n"
           "exit 4\n");
    dos_exec_set_progress(collect);
    EXPECT_EQ(exec("C:\\TOOLS\\SLOW.COM", {}), 4);
    std::vector<std::pair<uint64_t, uint64_t>> expected = {
        {0, 400}, {150, 400}, {250, 400}, {400, 400}};
    EXPECT_EQ(records, expected);

    // Without a receiver there is no channel, and nothing arrives.
    records.clear();
    dos_exec_set_progress(nullptr);
    script("ENV.COM", "echo \"${KOR_PROGRESS:-none}\" > " + root + "/env.txt\n");
    exec("C:\\TOOLS\\ENV.COM", {});
    EXPECT_EQ(read_text(root + "/env.txt"), "none\n");
    EXPECT_TRUE(records.empty());
}

TEST_F(ProgressTest, ChannelPassesThroughTheCommandProcessor)
{
    // A child of a child still reaches the launcher, which ends as soon as the run does,
    // even while a program the run left behind keeps the channel open.
    script("TWO.COM", "fd=${KOR_PROGRESS%% *}\n"
                      "echo '5 10' >&$fd; echo '10 10' >&$fd\n"
                      "(sleep 3 <&- >&- 2>&-) &\n");
    swap_set_progress(collect);
    ASSERT_EQ(dos_putenv("PATH=C:\\TOOLS"), 0);
    time_t start = time(nullptr);
    EXPECT_EQ(swap_run("DELETE.ME", 0, "TWO >NUL:"), 0);
    EXPECT_LT(time(nullptr) - start, 3);
    std::vector<std::pair<uint64_t, uint64_t>> expected = {{5, 10}, {10, 10}};
    EXPECT_EQ(records, expected);
}

TEST_F(ProgressTest, OnlySilentRunsOfRunProgramGetAChannel)
{
    script("ENV.COM", "echo \"${KOR_PROGRESS:+set}\" >> " + root + "/env.txt\n");
    ASSERT_EQ(dos_putenv("PATH=C:\\TOOLS"), 0);
    int16_t code = 0;
    EXPECT_EQ(run_program("ENV >NUL:", 0, &code), 0);
    headless_push_key('q');
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_program("ENV", 1, &code), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_text(root + "/env.txt"), "set\n\n");
}

TEST_F(ProgressTest, PkunzipCountsTheBytesOfEveryEntryUpToTheTotal)
{
    make_zip(root + "/GAME.ZIP",
             {{"A.TXT", 300000}, {"B.DAT", 700000}, {"C.DAT", 5000}, {"EMPTY.TXT", 0}});
    make_zip(root + "/TWO.ZIP", {{"X.TXT", 1000}, {"Y.TXT", 2000}});
    const uint64_t total = 300000 + 700000 + 5000;
    dos_exec_set_progress(collect);

    for (std::vector<std::string> args : {std::vector<std::string>{"-T", "GAME"},
                                          std::vector<std::string>{"-d", "-O", "GAME", "OUT"}}) {
        records.clear();
        EXPECT_EQ(exec("Z:\\PKUNZIP.EXE", args), 0) << args[0];
        ASSERT_GE(records.size(), 2u) << args[0];
        EXPECT_EQ(records.front(), std::make_pair(uint64_t(0), total));
        EXPECT_EQ(records.back(), std::make_pair(total, total));
        for (size_t i = 1; i < records.size(); i++) {
            EXPECT_EQ(records[i].second, total);
            EXPECT_GE(records[i].first, records[i - 1].first);
        }
    }
    EXPECT_EQ(read_text(root + "/OUT/B.DAT").size(), 700000u);

    // Several archives in one run: each counts afresh.
    records.clear();
    EXPECT_EQ(exec("Z:\\PKUNZIP.EXE", {"-T", "*.ZIP"}), 0);
    std::vector<std::pair<uint64_t, uint64_t>> expected = {
        {0, total}, {total, total}, {0, 3000}, {3000, 3000}};
    EXPECT_EQ(records, expected);
}

// An entry whose headers disagree has its data checked before the work starts, while the
// count of the archive before it may still stand: that check counts nothing, and the entry is
// counted once, when it is worked.
TEST_F(ProgressTest, AnEntryCheckedBeforeTheWorkIsCountedOnlyWhenWorked)
{
    make_zip(root + "/GAME.ZIP", {{"A.TXT", 300000}});
    const uint64_t zeros = 100u << 20; // checked for well over the 100 ms between records
    {
        int err = 0;
        zip_t* za = zip_open((root + "/ZERO.ZIP").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        ASSERT_NE(za, nullptr);
        void* bytes = calloc(zeros, 1);
        ASSERT_GE(zip_file_add(za, "ZERO.BIN", zip_source_buffer(za, bytes, zeros, 1), 0), 0);
        ASSERT_EQ(zip_close(za), 0);
    }
    // The directory's CRC is one bit off: the local header's is read, once the data proves it.
    std::string z = read_text(root + "/ZERO.ZIP");
    size_t central = z.rfind("PK\1\2");
    ASSERT_NE(central, std::string::npos);
    z[central + 16] ^= 1;
    std::ofstream(root + "/ZERO.ZIP", std::ios::binary | std::ios::trunc) << z;
    dos_exec_set_progress(collect);

    records.clear();
    EXPECT_EQ(exec("Z:\\PKUNZIP.EXE", {"-T", "*.ZIP"}), 1);
    ASSERT_GE(records.size(), 4u);
    EXPECT_EQ(records.front(), std::make_pair(uint64_t(0), uint64_t(300000)));
    EXPECT_EQ(records.back(), std::make_pair(zeros, zeros));
    size_t second = 0;
    for (size_t i = 0; i < records.size(); i++) {
        EXPECT_LE(records[i].first, records[i].second) << i;
        if (!second && records[i].second == zeros)
            second = i;
        if (i > 0 && records[i].second == records[i - 1].second) {
            EXPECT_GE(records[i].first, records[i - 1].first) << i;
        }
    }
    ASSERT_GT(second, 0u);
    EXPECT_EQ(records[second], std::make_pair(uint64_t(0), zeros));
    EXPECT_EQ(records[second - 1], std::make_pair(uint64_t(300000), uint64_t(300000)));
}

TEST_F(ProgressTest, PkunzipAloneWritesNoRecordsAnywhere)
{
    make_zip(root + "/GAME.ZIP", {{"A.TXT", 1000}});
    // A KOR_PROGRESS that names no channel of this run (here: the terminal's or nothing) is
    // ignored; PKUNZIP prints its usual lines.
    std::string out = root + "/out.txt";
    std::string cmd = "cd " + root + " && KOR_PROGRESS='1 1' " + getenv("KOR_ZDRIVE") +
                      "/PKUNZIP.EXE -T GAME > " + out + " 2>&1";
    EXPECT_EQ(system(cmd.c_str()), 0);
    std::string text = read_text(out);
    EXPECT_NE(text.find("Testing: A.TXT"), std::string::npos) << text;
    EXPECT_EQ(text.find("1000"), std::string::npos) << text;
}

} // namespace
