// The shrink decoder against the reference decoder it was made faster from: streams of the
// legacy shrinker that fill and partially clear the table many times, random code streams
// with clearings, wider codes and undefined codes anywhere, and mutations of both, each read
// a byte at a time, 64 KB at a time and in odd chunks, given various sizes and sinks that
// refuse part way. Every run must end with the same result and the same bytes written.
// KOR_UNSHRINK_ROUNDS sets how many random inputs each case makes (more for a long run).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "pkunzip/decode.h"
#include "support/legacyzip.h"
#include "support/unshrink_reference.h"

namespace {

uint64_t rng = 0x2545F4914F6CDD1Dull;

uint32_t rnd(uint32_t n)
{
    rng ^= rng << 13;
    rng ^= rng >> 7;
    rng ^= rng << 17;
    return static_cast<uint32_t>(rng % n);
}

int rounds(int fallback)
{
    const char* v = std::getenv("KOR_UNSHRINK_ROUNDS");
    return v ? std::max(1, std::atoi(v)) : fallback;
}

struct Io {
    const Bytes* in;
    size_t pos = 0;
    size_t step;
    Bytes out;
    uint64_t refuse_after; // the sink refuses a write that takes it past this many bytes
};

long io_read(void* ctx, uint8_t* buf, size_t n)
{
    Io* io = static_cast<Io*>(ctx);
    size_t k = std::min({n, io->step, io->in->size() - io->pos});
    std::copy(io->in->begin() + io->pos, io->in->begin() + io->pos + k, buf);
    io->pos += k;
    return static_cast<long>(k);
}

int io_write(void* ctx, const uint8_t* buf, size_t n)
{
    Io* io = static_cast<Io*>(ctx);
    if (io->out.size() + n > io->refuse_after)
        return 1;
    io->out.insert(io->out.end(), buf, buf + n);
    return 0;
}

struct Outcome {
    int code;
    Bytes out;
};

Outcome decode(int (*fn)(const DecodeIo&, uint64_t), const Bytes& in, uint64_t size, size_t step,
               uint64_t refuse_after)
{
    Io io{&in, 0, step, {}, refuse_after};
    DecodeIo d{io_read, io_write, &io};
    int code = fn(d, size);
    return {code, io.out};
}

const uint64_t NONE = UINT64_MAX;
const uint64_t MUCH = uint64_t(1) << 22;

// The most the reference makes of the stream without a fault. A size's output is the start
// of a larger one's, and a run that fails hands on only whole buffers of 64 KB: the point lies
// within a buffer of what a run to a large size handed on.
uint64_t longest_ok(const Bytes& in)
{
    Outcome probe = decode(unshrink_reference, in, MUCH, 65536, NONE);
    if (probe.code == DECODE_OK)
        return MUCH;
    uint64_t lo = probe.out.size(), hi = lo + 65536; // lo decodes, hi does not
    while (hi - lo > 1) {
        uint64_t mid = lo + (hi - lo) / 2;
        (decode(unshrink_reference, in, mid, 65536, NONE).code == DECODE_OK ? lo : hi) = mid;
    }
    return lo;
}

// Compares the decoders on one stream with the sizes that matter for it: much, the most the
// reference decodes, a byte more and a random size below; read a byte at a time, 64 KB at a
// time and in a random chunk; then with a sink that refuses part way. Returns how many runs
// were compared.
int compare(const Bytes& in, const char* what)
{
    uint64_t end = longest_ok(in);
    int runs = 0;
    for (uint64_t size : {MUCH, end, end + 1, end > 1 ? 1 + rnd(uint32_t(end - 1)) : uint64_t(1)}) {
        if (size == 0)
            continue;
        Outcome want = decode(unshrink_reference, in, size, 65536, NONE);
        for (size_t step : {size_t(1), size_t(65536), size_t(2 + rnd(5000))}) {
            if (step == 1 && in.size() > 200000 && size != end)
                continue; // a byte at a time costs time: the main size is enough
            Outcome got = decode(unshrink, in, size, step, NONE);
            EXPECT_EQ(got.code, want.code) << what << " size " << size << " step " << step;
            EXPECT_TRUE(got.out == want.out) << what << " size " << size << " step " << step;
            runs++;
        }
    }
    // Refused part way, a decoder stops there, even where the stream is damaged further on.
    if (end > 0) {
        uint64_t refuse = rnd(uint32_t(std::min<uint64_t>(end, 1u << 30)));
        for (uint64_t size : {end, end + 1}) {
            Outcome want = decode(unshrink_reference, in, size, 4096, refuse);
            Outcome got = decode(unshrink, in, size, 4096, refuse);
            EXPECT_EQ(got.code, want.code) << what << " refusing after " << refuse;
            EXPECT_TRUE(got.out == want.out) << what << " refusing after " << refuse;
            runs++;
        }
    }
    return runs;
}

// Bit flips, overwritten, inserted and removed bytes, or a cut.
Bytes mutate(Bytes b)
{
    int edits = 1 + rnd(4);
    for (int i = 0; i < edits && !b.empty(); i++) {
        size_t at = rnd(uint32_t(b.size()));
        switch (rnd(5)) {
        case 0:
        case 1: b[at] ^= uint8_t(1 << rnd(8)); break;
        case 2: b[at] = uint8_t(rnd(256)); break;
        case 3: b.insert(b.begin() + at, uint8_t(rnd(256))); break;
        default:
            if (rnd(4) == 0)
                b.resize(at);
            else
                b.erase(b.begin() + at);
            break;
        }
    }
    return b;
}

// Codes at the width in force, least significant bit first.
struct Writer {
    Bytes out;
    uint64_t acc = 0;
    int n = 0;
    void put(uint32_t v, int bits)
    {
        acc |= uint64_t(v) << n;
        for (n += bits; n >= 8; n -= 8, acc >>= 8)
            out.push_back(uint8_t(acc));
    }
};

// A stream of random codes: mostly literals of a small alphabet (so that strings repeat) and
// codes at or just below the last one assigned (the code being defined, and strings that are
// defined unless a clearing took them), with clearings, wider codes, codes past the table
// and unknown control codes among them.
Bytes random_codes(int count)
{
    Writer w;
    int width = 9;
    int since_clear = 0; // codes read since the last clearing, roughly the codes assigned
    int alphabet = 2 + rnd(rnd(2) ? 6 : 254);
    for (int i = 0; i < count; i++) {
        uint32_t r = i == 0 ? 0 : rnd(1000);
        int code;
        if (r < 550) {
            code = int(rnd(alphabet));
        } else if (r < 930) {
            int top = 257 + std::min(since_clear, 8192 - 258);
            code = rnd(3) == 0 ? top : top - int(rnd(std::min(top - 256, 1 + int(rnd(300)))));
        } else if (r < 960) {
            for (int k = 1 + (rnd(3) == 0 ? rnd(3) : 0); k > 0; k--) {
                w.put(256, width);
                w.put(2, width);
            }
            since_clear = rnd(4) == 0 ? since_clear : 0;
            continue;
        } else if (r < 990) {
            if (width < 13 || rnd(50) == 0) {
                w.put(256, width);
                w.put(1, width);
                width = std::min(width + 1, 13);
            }
            continue;
        } else if (r < 995) {
            w.put(256, width);
            w.put(rnd(1u << width), width);
            continue;
        } else {
            code = 257 + int(rnd(8192 - 257));
        }
        while (code >= (1 << width) && width < 13) {
            w.put(256, width);
            w.put(1, width);
            width++;
        }
        w.put(uint32_t(code) & ((1u << width) - 1), width);
        since_clear++;
    }
    if (w.n > 0)
        w.out.push_back(uint8_t(w.acc));
    return w.out;
}

// The legacy shrinker's way, with partial clearings also at random points (one code in
// one_in), now and then two in a row: the table is cleared part full, codes whose prefix was
// freed arise, and clearings that free nothing.
Bytes shrink_clearing(const Bytes& data, uint32_t one_in)
{
    constexpr int CODES = 8192;
    Writer w;
    int width = 9;
    std::unordered_map<uint32_t, int> dict; // prefix << 8 | byte -> code
    std::vector<int> prefix(CODES, -1);
    std::vector<uint8_t> ext(CODES);
    std::vector<int> queue;
    for (int c = 257; c < CODES; c++)
        queue.push_back(c);
    size_t next = 0;
    auto emit = [&](int code) {
        while (code >= (1 << width)) {
            w.put(256, width);
            w.put(1, width);
            width++;
        }
        w.put(uint32_t(code), width);
    };
    auto clear = [&] {
        w.put(256, width);
        w.put(2, width);
        std::vector<bool> is_prefix(CODES, false);
        for (int c = 257; c < CODES; c++)
            if (prefix[c] >= 0)
                is_prefix[prefix[c]] = true;
        std::vector<int> left(queue.begin() + next, queue.end());
        queue.clear();
        next = 0;
        for (int c = 257; c < CODES; c++) {
            if (is_prefix[c])
                continue;
            if (prefix[c] >= 0)
                dict.erase(uint32_t(prefix[c]) << 8 | ext[c]);
            prefix[c] = -1;
            queue.push_back(c);
        }
    };
    int cur = data[0];
    for (size_t i = 1; i < data.size(); i++) {
        uint8_t b = data[i];
        auto it = dict.find(uint32_t(cur) << 8 | b);
        if (it != dict.end()) {
            cur = it->second;
            continue;
        }
        emit(cur);
        if (next == queue.size() || rnd(one_in) == 0) {
            clear();
            if (rnd(4) == 0)
                clear();
        }
        if (next < queue.size()) {
            int code = queue[next++];
            // A code whose prefix was just freed means something else once the prefix is
            // reused: it is never sent, so that the stream stays decodable.
            if (cur < 257 || prefix[cur] >= 0)
                dict[uint32_t(cur) << 8 | b] = code;
            prefix[code] = cur;
            ext[code] = b;
        }
        cur = b;
    }
    emit(cur);
    if (w.n > 0)
        w.out.push_back(uint8_t(w.acc));
    return w.out;
}

Bytes random_bytes(size_t n, int alphabet)
{
    Bytes b(n);
    for (uint8_t& c : b)
        c = uint8_t(rnd(alphabet));
    return b;
}

// Data that fills the table quickly (random bytes) and slowly (few symbols, runs), in turns.
Bytes mixed(size_t n)
{
    Bytes d;
    while (d.size() < n) {
        size_t len = 1000 + rnd(40000);
        switch (rnd(4)) {
        case 0: {
            Bytes r = random_bytes(len, 256);
            d.insert(d.end(), r.begin(), r.end());
            break;
        }
        case 1: {
            Bytes r = random_bytes(len, 2 + rnd(20));
            d.insert(d.end(), r.begin(), r.end());
            break;
        }
        case 2: d.insert(d.end(), len, uint8_t(rnd(256))); break;
        default:
            if (!d.empty()) {
                size_t from = rnd(uint32_t(d.size()));
                size_t k = std::min(len, d.size() - from);
                Bytes copy(d.begin() + from, d.begin() + from + k);
                d.insert(d.end(), copy.begin(), copy.end());
            }
            break;
        }
    }
    d.resize(n);
    return d;
}

} // namespace

TEST(UnshrinkReference, LegacyStreamsWithManyClearings)
{
    std::vector<Bytes> data = {random_bytes(300000, 256), random_bytes(200000, 16), mixed(400000),
                               Bytes(100000, 'a'), random_bytes(9000, 256)};
    int runs = 0;
    for (size_t i = 0; i < data.size(); i++) {
        Bytes packed = legacy_shrink(data[i]);
        runs += compare(packed, "legacy stream");
        Outcome whole = decode(unshrink, packed, data[i].size(), 65536, UINT64_MAX);
        EXPECT_EQ(whole.code, DECODE_OK) << i;
        EXPECT_TRUE(whole.out == data[i]) << i;
        int n = rounds(6);
        for (int k = 0; k < n; k++)
            runs += compare(mutate(packed), "mutated legacy stream");
    }
    EXPECT_GT(runs, 0);
}

TEST(UnshrinkReference, StreamsClearedAtRandomPoints)
{
    int n = rounds(16);
    for (int k = 0; k < n; k++) {
        Bytes data =
            k % 2 ? mixed(20000 + rnd(80000)) : random_bytes(20000 + rnd(60000), 4 + rnd(253));
        Bytes packed = shrink_clearing(data, rnd(2) ? 20 + rnd(50) : 500 + rnd(5000));
        compare(packed, "stream cleared at random points");
        Outcome whole = decode(unshrink, packed, data.size(), 65536, UINT64_MAX);
        EXPECT_EQ(whole.code, DECODE_OK) << k;
        EXPECT_TRUE(whole.out == data) << k;
        compare(mutate(packed), "mutated stream cleared at random points");
    }
}

TEST(UnshrinkReference, RandomCodeStreams)
{
    int n = rounds(150);
    for (int k = 0; k < n; k++) {
        Bytes codes = random_codes(50 + int(rnd(rnd(4) == 0 ? 60000 : 3000)));
        compare(codes, "random codes");
        compare(mutate(codes), "mutated random codes");
    }
}
