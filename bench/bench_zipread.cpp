// The ZIP contents reader on an archive of 65,535 entries: the count-only walk of the
// free-space estimate and the listing of the Contents screen (which stops at its text limit).
// The archive is made once in $KOR_BENCH_DIR (default /tmp/kor_bench) as BIG.ZIP, so that
// bench/run.sh can time `unzip -l` on the same file.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "dos/dos.h"
#include "services/zipread.h"

namespace {

constexpr int ENTRIES = 65535;

std::string bench_dir()
{
    const char* dir = std::getenv("KOR_BENCH_DIR");
    return dir && *dir ? dir : "/tmp/kor_bench";
}

void make_archive(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && st.st_size > 0)
        return;
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za) {
        std::fprintf(stderr, "cannot create %s\n", path.c_str());
        std::exit(1);
    }
    static const char data[] = "A small file in a very large archive.\r\n";
    for (int i = 0; i < ENTRIES; i++) {
        char name[40];
        std::snprintf(name, sizeof name, "DIR%03d/FILE%05d.TXT", i / 1000, i);
        zip_source_t* src = zip_source_buffer(za, data, sizeof data - 1 - i % 7, 0);
        zip_int64_t index = zip_file_add(za, name, src, ZIP_FL_OVERWRITE);
        zip_set_file_compression(za, index, ZIP_CM_STORE, 0);
    }
    if (zip_close(za) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

void BM_ZipScanCounts(benchmark::State& state)
{
    for (auto _ : state) {
        zip_scan("C:\\BIG.ZIP", nullptr);
        benchmark::DoNotOptimize(zip_total_size);
    }
    if (zip_file_count != INT16_MAX)
        state.SkipWithError("unexpected count");
    state.counters["entries"] = ENTRIES;
    state.counters["entries/s"] =
        benchmark::Counter(ENTRIES, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ZipScanCounts)->Unit(benchmark::kMillisecond);

void BM_ZipScanListing(benchmark::State& state)
{
    std::vector<char> text(ZIP_TEXT_SIZE);
    for (auto _ : state) {
        std::fill(text.begin(), text.end(), 0);
        zip_scan("C:\\BIG.ZIP", text.data());
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_ZipScanListing)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    std::string dir = bench_dir();
    mkdir(dir.c_str(), 0755);
    make_archive(dir + "/BIG.ZIP");
    setenv("KOR_DRIVES", ("C=" + dir).c_str(), 1);
    if (dos_init(argv[0]) != 0) {
        std::fprintf(stderr, "dos_init failed\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
