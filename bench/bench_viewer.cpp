// The viewer's line index and search on a 10 MB text file ($KOR_BENCH_DIR/BIG.TXT): indexing
// as the viewer does on gaining the focus (16 KB blocks through the DOS layer, up to 10000
// lines), indexing every block of the whole file, and searching the whole file through 16 KB
// windows for a phrase that only its last line holds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "dos/dos.h"
#include "explore/editwin.h"

namespace {

constexpr size_t FILE_BYTES = 10 * 1024 * 1024;
std::string text;

std::string bench_dir()
{
    const char* dir = std::getenv("KOR_BENCH_DIR");
    return dir && *dir ? dir : "/tmp/kor_bench";
}

void make_text(const std::string& path)
{
    static const char* words[] = {"the",     "viewer", "shows", "documentation", "of",       "a",
                                  "package", "line",   "by",    "and",           "searches", "it",
                                  "quickly"};
    unsigned seed = 12345;
    while (text.size() < FILE_BYTES - 100) {
        std::string line;
        int n = 4 + seed % 12;
        for (int i = 0; i < n; i++) {
            seed = seed * 1103515245 + 12345;
            line += words[(seed >> 16) % 13];
            line += ' ';
        }
        text += line + "\r\n";
        if (seed % 17 == 0)
            text += "\r\n";
    }
    text += "The Needle In The Haystack\r\n";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

void BM_IndexAsTheViewer(benchmark::State& state)
{
    std::vector<uint8_t> buf(VIEWER_BLOCK);
    std::vector<uint32_t> starts(VIEWER_MAX_LINES + 1);
    for (auto _ : state) {
        int handle = -1;
        dos_open("C:\\BIG.TXT", DOS_READ, &handle);
        LineIndex index{starts.data(), 0, 0, 0, 0};
        uint32_t start = 0, got = 0, where = 0;
        int16_t first = 0;
        for (;;) {
            dos_seek(handle, static_cast<int32_t>(start), DOS_SEEK_SET, &where);
            dos_read(handle, buf.data(), VIEWER_BLOCK, &got);
            build_line_index(buf.data(), static_cast<int32_t>(got), start, first, &index);
            if (got < static_cast<uint32_t>(VIEWER_BLOCK) || index.line_count >= VIEWER_MAX_LINES)
                break;
            start = next_block_start(&index, &first);
        }
        dos_close(handle);
        benchmark::DoNotOptimize(index.line_count);
    }
}
BENCHMARK(BM_IndexAsTheViewer)->Unit(benchmark::kMillisecond);

void BM_IndexEveryBlock(benchmark::State& state)
{
    std::vector<uint8_t> buf(VIEWER_BLOCK);
    std::vector<uint32_t> starts(VIEWER_MAX_LINES + 1);
    for (auto _ : state) {
        for (size_t at = 0; at < text.size(); at += VIEWER_BLOCK) {
            size_t n = std::min<size_t>(VIEWER_BLOCK, text.size() - at);
            std::copy(text.begin() + at, text.begin() + at + n, buf.begin());
            LineIndex index{starts.data(), 0, 0, 0, 0};
            build_line_index(buf.data(), static_cast<int32_t>(n), at, 0, &index);
            benchmark::DoNotOptimize(index.line_count);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}
BENCHMARK(BM_IndexEveryBlock)->Unit(benchmark::kMillisecond);

void BM_SearchWholeFile(benchmark::State& state)
{
    const char* needle = "needle in the haystack";
    const size_t n = std::char_traits<char>::length(needle);
    std::vector<uint8_t> buf(VIEWER_BLOCK);
    int64_t found = -1;
    for (auto _ : state) {
        found = -1;
        for (size_t at = 0; at + n <= text.size();) {
            size_t len = std::min<size_t>(VIEWER_BLOCK, text.size() - at);
            std::copy(text.begin() + at, text.begin() + at + len, buf.begin());
            int32_t hit = find_text(buf.data(), static_cast<int32_t>(len), needle);
            if (hit >= 0) {
                found = static_cast<int64_t>(at) + hit;
                break;
            }
            if (at + len >= text.size())
                break;
            at += len - n + 1;
        }
        benchmark::DoNotOptimize(found);
    }
    if (found < 0)
        state.SkipWithError("phrase not found");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}
BENCHMARK(BM_SearchWholeFile)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    std::string dir = bench_dir();
    mkdir(dir.c_str(), 0755);
    make_text(dir + "/BIG.TXT");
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
