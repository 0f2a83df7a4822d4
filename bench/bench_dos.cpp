// The DOS layer in big directories and the start-up that rests on it.
//
// BM_DosOpen: dos_open and dos_close of one file in a directory of N files, after the first
// listing. BM_StartUp: the whole start-up (dos_init, then the shell's start-up steps on the
// headless kit, the title screen answered at once) up to the drawn Log screen, with a log of
// 250 entries (50 of them expanded) and N files in the PRODIGY directory, 250 of them ZIPs.
// BM_DeleteAll: what DEL *.* does in a directory of N files (half of them shown mangled):
// every name found, then each deleted by its DOS name. BM_RemoveTree: the removal of an
// expanded package of N files in 20 directories, as Delete of its program files does it,
// beside `rm -rf` of the same tree in the same run (the counters: both times and ours / rm's).
// The drives are made once in $KOR_BENCH_DIR (default /tmp/kor_bench).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/dos.h"
#include "log/logfile.h"
#include "services/diskscan.h"
#include "services/movetree.h"
#include "shell/shell.h"
#include "support/shellfixture.h"
#include "ui/kit/kit.h"

namespace {

constexpr int LOG_ENTRIES = 250;
constexpr int EXPANDED = 50;

std::string bench_dir()
{
    const char* dir = std::getenv("KOR_BENCH_DIR");
    return dir && *dir ? dir : "/tmp/kor_bench";
}

void write_file(const std::string& path, const std::string& bytes)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    close(fd);
}

// The directory cache trusts a directory only once its last change is a little in the past.
void let_settle(const std::string& dir)
{
    struct stat st;
    if (stat(dir.c_str(), &st) != 0)
        return;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    double age = double(now.tv_sec - st.st_ctim.tv_sec) + (now.tv_nsec - st.st_ctim.tv_nsec) / 1e9;
    if (age < 2.1)
        usleep(useconds_t((2.1 - age) * 1e6));
}

// Makes dir with `files` files: F<n>.DAT, and for every other n a long host name that shows
// mangled.
void fill_dir(const std::string& dir, int files)
{
    mkdir(dir.c_str(), 0755);
    for (int i = 0; i < files; i++) {
        std::string name = i % 2 ? "F" + std::to_string(i) + ".DAT"
                                 : "a long host name " + std::to_string(i) + ".data";
        write_file(dir + "/" + name, "x");
    }
}

void use_drive(const std::string& root)
{
    setenv("KOR_DRIVES", ("C=" + root).c_str(), 1);
    setenv("KOR_ZDRIVE", KOR_BUILD_DIR "/zdrive", 1);
    unsetenv("KOR");
    unsetenv("KOR_DOSENV");
    unsetenv("KOR_DOSDIRS");
    unsetenv("KOR_PATH");
    if (chdir(root.c_str()) != 0)
        std::exit(1);
}

// A drive whose PRODIGY directory holds `files` files: 250 ZIPs and the rest other files.
std::string make_startup_drive(int files)
{
    std::string root = bench_dir() + "/startup" + std::to_string(files);
    std::string prodigy = root + "/PRODIGY";
    struct stat st;
    if (stat((prodigy + "/LOG/KORVENT.LOG").c_str(), &st) != 0) {
        mkdir(bench_dir().c_str(), 0755);
        mkdir(root.c_str(), 0755);
        mkdir(prodigy.c_str(), 0755);
        mkdir((root + "/PROGS").c_str(), 0755);
        write_file(prodigy + "/prodigy.exe", "MZ");
        const std::string empty_zip = "PK\x05\x06" + std::string(18, '\0');
        for (int i = 0; i < LOG_ENTRIES; i++)
            write_file(prodigy + "/GAME" + std::to_string(i) + ".ZIP", empty_zip);
        for (int i = LOG_ENTRIES; i < files; i++)
            write_file(prodigy + "/Some Notes " + std::to_string(i) + ".txt", "notes");
        for (int i = 0; i < EXPANDED; i++) {
            std::string dir = root + "/PROGS/GAME" + std::to_string(i);
            mkdir(dir.c_str(), 0755);
            write_file(dir + "/README.TXT", "read me");
            write_file(dir + "/GAME.EXE", "MZ");
        }
        // The first start-up makes the log; then the expanded ones are marked in it.
        use_drive(root);
        dos_init(KOR_BUILD_DIR "/kor");
        shell_test_reset();
        free_table();
        capture_when_waiting(13);
        run_to_exit(start_up);
        for (int16_t i = 0; i < download_table.count; i++) {
            DownloadEntry& e = download_table.entries[i];
            int n = std::atoi(e.base_name + 4);
            if (n >= EXPANDED)
                continue;
            std::snprintf(e.program_dir, sizeof e.program_dir, "C:\\PROGS\\GAME%d", n);
            e.state = 2;
            e.program_present = 1;
        }
        save_log();
        if (download_table.count != LOG_ENTRIES) {
            std::fprintf(stderr, "the log holds %d entries\n", download_table.count);
            std::exit(1);
        }
    }
    let_settle(prodigy);
    let_settle(prodigy + "/LOG");
    return root;
}

void start_once()
{
    capture_when_waiting(13);
    start_up();
}

void BM_StartUp(benchmark::State& state)
{
    int files = int(state.range(0));
    std::string root = make_startup_drive(files);
    for (auto _ : state) {
        // A real start has no names of an earlier run to free: the last round's go untimed.
        state.PauseTiming();
        dos_init(KOR_BUILD_DIR "/kor");
        state.ResumeTiming();
        use_drive(root);
        dos_init(KOR_BUILD_DIR "/kor");
        shell_test_reset();
        free_table();
        prodigy_dir[0] = pkunzip_path[0] = '\0';
        if (run_to_exit(start_once) != -1 || download_table.count != LOG_ENTRIES ||
            screen_mode != LOG_SCREEN) {
            state.SkipWithError("start-up did not reach the Log screen");
            break;
        }
    }
    state.counters["files"] = files;
}
BENCHMARK(BM_StartUp)->Arg(250)->Arg(1250)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_DosOpen(benchmark::State& state)
{
    int files = int(state.range(0));
    std::string root = bench_dir() + "/open" + std::to_string(files);
    std::string dir = root + "/BIG";
    struct stat st;
    if (stat((dir + "/F" + std::to_string(files - 1) + ".DAT").c_str(), &st) != 0) {
        mkdir(bench_dir().c_str(), 0755);
        mkdir(root.c_str(), 0755);
        fill_dir(dir, files);
    }
    let_settle(dir);
    use_drive(root);
    dos_init(KOR_BUILD_DIR "/kor");
    std::string path = "C:\\BIG\\F" + std::to_string(files / 2 | 1) + ".DAT";
    int handle;
    if (dos_open(path.c_str(), DOS_READ, &handle) != DOS_OK) {
        state.SkipWithError("cannot open the file");
        return;
    }
    dos_close(handle);
    for (auto _ : state) {
        dos_open(path.c_str(), DOS_READ, &handle);
        dos_close(handle);
    }
    state.counters["files"] = files;
}
BENCHMARK(BM_DosOpen)->Arg(250)->Arg(20000)->Unit(benchmark::kMicrosecond);

// The first reading of a directory of N files (what start-up pays once for PRODIGY): the
// names forgotten, then one file found.
void BM_FirstListing(benchmark::State& state)
{
    int files = int(state.range(0));
    std::string root = make_startup_drive(files);
    use_drive(root);
    dos_init(KOR_BUILD_DIR "/kor");
    for (auto _ : state) {
        state.PauseTiming();
        dos_init(KOR_BUILD_DIR "/kor");
        state.ResumeTiming();
        DosFindRecord rec;
        if (dos_find_first("C:\\PRODIGY\\GAME1.ZIP", DOS_ATTR_ARCHIVE, &rec) != DOS_OK) {
            state.SkipWithError("GAME1.ZIP not found");
            break;
        }
    }
    state.counters["files"] = files;
}
BENCHMARK(BM_FirstListing)->Arg(250)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_DeleteAll(benchmark::State& state)
{
    int files = int(state.range(0));
    std::string root = bench_dir() + "/delete" + std::to_string(files);
    std::string dir = root + "/BIG";
    mkdir(bench_dir().c_str(), 0755);
    mkdir(root.c_str(), 0755);
    for (auto _ : state) {
        state.PauseTiming();
        fill_dir(dir, files);
        let_settle(dir);
        use_drive(root);
        dos_init(KOR_BUILD_DIR "/kor");
        state.ResumeTiming();
        std::vector<std::string> names;
        DosFindRecord rec;
        for (int rc = dos_find_first("C:\\BIG\\*.*", DOS_ATTR_ARCHIVE, &rec); rc == DOS_OK;
             rc = dos_find_next(&rec))
            names.push_back(rec.name);
        int deleted = 0;
        for (const std::string& name : names)
            deleted += dos_delete(("C:\\BIG\\" + name).c_str()) == DOS_OK;
        if (deleted != files) {
            state.SkipWithError("not every file was deleted");
            break;
        }
    }
    state.counters["files"] = files;
}
BENCHMARK(BM_DeleteAll)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(20000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

double seconds_now()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void make_tree(const std::string& dir, int files)
{
    mkdir(dir.c_str(), 0755);
    for (int d = 0; d < 20; d++) {
        std::string sub = dir + "/DIR" + std::to_string(d);
        mkdir(sub.c_str(), 0755);
        for (int i = d; i < files; i += 20)
            write_file(sub + "/FILE" + std::to_string(i) + ".TXT", "x");
    }
}

void BM_RemoveTree(benchmark::State& state)
{
    int files = int(state.range(0));
    std::string root = bench_dir() + "/tree" + std::to_string(files);
    mkdir(bench_dir().c_str(), 0755);
    mkdir(root.c_str(), 0755);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        make_tree(root + "/PKG", files);
        make_tree(root + "/COPY", files);
        let_settle(root + "/COPY/DIR19");
        use_drive(root);
        dos_init(KOR_BUILD_DIR "/kor");
        state.ResumeTiming();
        double start = seconds_now();
        char dir[] = "C:\\PKG";
        delete_tree_contents(dir);
        if (dos_rmdir("C:\\PKG") != DOS_OK) {
            state.SkipWithError("the tree was not removed");
            break;
        }
        ours += seconds_now() - start;
        state.PauseTiming();
        start = seconds_now();
        std::string rm = "rm -rf '" + root + "/COPY'";
        if (std::system(rm.c_str()) != 0)
            std::exit(1);
        theirs += seconds_now() - start;
        state.ResumeTiming();
    }
    state.counters["ours_ms"] = 1000 * ours / double(state.iterations());
    state.counters["rm_ms"] = 1000 * theirs / double(state.iterations());
    state.counters["ratio"] = ours / theirs;
}
BENCHMARK(BM_RemoveTree)->Arg(20000)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
