// Throughput of explode (4K window with two trees, 8K with three) and inflate64 on 8 MiB of
// text with some binary data, decoded from memory into a sink that computes the CRC (as a
// test of the archive does). The entries
// are also written as one-entry archives to $KOR_BENCH_DIR (default /tmp/kor_bench) so that
// bench/decoders_vs_unzip.sh can time `unzip -t` on the same data.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "pkunzip/decode.h"
#include "support/legacyzip.h"

namespace {

constexpr size_t SIZE = 8 << 20;

std::string bench_dir()
{
    const char* dir = std::getenv("KOR_BENCH_DIR");
    return dir && *dir ? dir : "/tmp/kor_bench";
}

Bytes make_data()
{
    uint32_t seed = 1994;
    auto rnd = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    std::vector<std::string> words;
    for (int i = 0; i < 4000; i++) {
        std::string w;
        for (int j = 2 + rnd() % 8; j > 0; j--)
            w += static_cast<char>('a' + rnd() % 26);
        words.push_back(w);
    }
    Bytes d;
    while (d.size() < SIZE) {
        if (rnd() % 50 == 0) {
            for (int i = 0; i < 2000; i++)
                d.push_back(static_cast<uint8_t>(rnd()));
            continue;
        }
        for (int i = 4 + rnd() % 10; i > 0; i--) {
            const std::string& w = words[rnd() % words.size()];
            d.insert(d.end(), w.begin(), w.end());
            d.push_back(i > 1 ? ' ' : '\r');
        }
        d.push_back('\n');
    }
    d.resize(SIZE);
    return d;
}

// zlib's raw deflate of the data: a deflate64 stream too, as random words never repeat for
// 258 bytes (the one length the two formats code differently); checked when it is decoded.
Bytes deflate_raw(const Bytes& data)
{
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, data.size()));
    z.next_in = const_cast<uint8_t*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct Entry {
    const char* file;
    uint16_t method;
    uint16_t flags;
    Bytes packed;
};

struct Source {
    const Bytes* in;
    size_t pos;
    uint64_t written;
    uint32_t crc;
};

long source_read(void* ctx, uint8_t* buf, size_t n)
{
    Source* s = static_cast<Source*>(ctx);
    n = std::min(n, s->in->size() - s->pos);
    std::memcpy(buf, s->in->data() + s->pos, n);
    s->pos += n;
    return static_cast<long>(n);
}

int sink_crc(void* ctx, const uint8_t* buf, size_t n)
{
    Source* s = static_cast<Source*>(ctx);
    s->written += n;
    s->crc = crc32(s->crc, buf, static_cast<uInt>(n));
    return 0;
}

int decode(const Entry& e, Source* s, int (*sink)(void*, const uint8_t*, size_t))
{
    DecodeIo io{source_read, sink, s};
    if (e.method == 1)
        return unshrink(io, SIZE);
    return e.method == 9 ? inflate64(io, SIZE) : explode(io, SIZE, e.flags);
}

Bytes data;
std::vector<Entry> entries;

// Reads an archive made by an earlier run back, or makes and writes it.
void load(Entry* e)
{
    std::string path = bench_dir() + "/" + e->file;
    std::ifstream in(path, std::ios::binary);
    Bytes zip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t header = 30 + 8; // the local header and its name DATA.BIN
    if (zip.size() > header + 98 && zip[8] == e->method) {
        uint32_t csize = zip[18] | zip[19] << 8 | zip[20] << 16 | uint32_t(zip[21]) << 24;
        e->packed.assign(zip.begin() + header, zip.begin() + header + csize);
        return;
    }
    e->packed = e->method == 9   ? deflate_raw(data)
                : e->method == 1 ? legacy_shrink(data)
                                 : legacy_implode(data, e->flags);
    Bytes z = zip_one("DATA.BIN", e->method, e->flags, e->packed, data);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(z.data()), z.size());
}

void BM_Decode(benchmark::State& state)
{
    const Entry& e = entries[state.range(0)];
    for (auto _ : state) {
        Source s{&e.packed, 0, 0, 0};
        if (decode(e, &s, sink_crc) != DECODE_OK || s.written != SIZE)
            state.SkipWithError("decoding failed");
    }
    state.SetLabel(e.file);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * SIZE);
}
BENCHMARK(BM_Decode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Shrink streams of 1 MiB that are all partial clearings: the clearings alone, then the one
// literal that the entry's single byte is; and literals each followed by a clearing, so that
// every clearing frees the code the literal before it assigned. No decoder may take more
// than half a second of CPU per MB of input, whatever the input.
Bytes shrink_clears(int with_literals, uint64_t* size)
{
    Bytes out;
    *size = 1;
    uint64_t acc = 0;
    int n = 0;
    auto put = [&](int v) {
        acc |= uint64_t(v) << n;
        for (n += 9; n >= 8; n -= 8, acc >>= 8)
            out.push_back(uint8_t(acc));
    };
    while (out.size() < (1u << 20)) {
        if (with_literals) {
            put('a' + out.size() % 26);
            ++*size;
        }
        put(256);
        put(2);
    }
    put('z');
    put(0);
    put(0);
    return out;
}

void BM_ShrinkClears(benchmark::State& state)
{
    int with_literals = int(state.range(0));
    uint64_t size = 0;
    Bytes packed = shrink_clears(with_literals, &size);
    for (auto _ : state) {
        Source s{&packed, 0, 0, 0};
        DecodeIo io{source_read, sink_crc, &s};
        if (unshrink(io, size) != DECODE_OK || s.written != size)
            state.SkipWithError("decoding failed");
    }
    state.SetLabel(with_literals ? "1 MiB of literals and clearings" : "1 MiB of clearings");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * packed.size());
}
BENCHMARK(BM_ShrinkClears)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// Deflate64 streams of 1 MiB of empty blocks (each only a header and its end): fixed ones
// (10 bits each), and the smallest dynamic ones (60 bits: a code of one symbol, the end).
Bytes inflate64_empty_blocks(int dynamic)
{
    Bytes out;
    uint64_t acc = 0;
    int n = 0;
    auto put = [&](uint32_t v, int bits) {
        acc |= uint64_t(v) << n;
        for (n += bits; n >= 8; n -= 8, acc >>= 8)
            out.push_back(uint8_t(acc));
    };
    while (out.size() < (1u << 20)) {
        put(0, 1); // not the last block
        if (!dynamic) {
            put(1, 2);
            put(0, 7); // the end of the block
            continue;
        }
        put(2, 2);
        put(0, 5); // 257 literal/length codes
        put(0, 5); // 1 distance code
        put(1, 4); // code length codes for 16, 17, 18, 0, 8
        for (int len : {0, 0, 1, 2, 2})
            put(len, 3);
        // 18 is "0", 0 is "01", 8 is "11" (canonical codes, read first bit first).
        put(0, 1);
        put(127, 7); // 138 zeros
        put(0, 1);
        put(107, 7); // 118 zeros
        put(3, 2);   // the end of the block has a code of 8 bits
        put(1, 2);   // no distance codes
        put(0, 8);   // the end of the block
    }
    put(3, 3); // the last block: fixed, empty
    put(0, 7);
    put(0, 16);
    return out;
}

void BM_Inflate64EmptyBlocks(benchmark::State& state)
{
    Bytes packed = inflate64_empty_blocks(int(state.range(0)));
    for (auto _ : state) {
        Source s{&packed, 0, 0, 0};
        DecodeIo io{source_read, sink_crc, &s};
        if (inflate64(io, 0) != DECODE_OK)
            state.SkipWithError("decoding failed");
    }
    state.SetLabel(state.range(0) ? "1 MiB of empty dynamic blocks"
                                  : "1 MiB of empty fixed blocks");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * packed.size());
}
BENCHMARK(BM_Inflate64EmptyBlocks)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    mkdir(bench_dir().c_str(), 0755);
    data = make_data();
    entries = {{"IMPLODE4K.ZIP", 6, 0, {}},
               {"IMPLODE8K.ZIP", 6, 6, {}},
               {"DEFLAT64.ZIP", 9, 0, {}},
               {"SHRUNK.ZIP", 1, 0, {}}};
    // The data itself, for bench/decoders_vs_unzip.sh to pack with zip's bzip2.
    std::ofstream(bench_dir() + "/DATA.BIN", std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
    uint32_t want = crc32(0, data.data(), static_cast<uInt>(data.size()));
    for (Entry& e : entries) {
        load(&e);
        Source s{&e.packed, 0, 0, 0};
        if (decode(e, &s, sink_crc) != DECODE_OK || s.crc != want) {
            std::fprintf(stderr, "%s does not decode to the data\n", e.file);
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
