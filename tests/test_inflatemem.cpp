// The small entries' inflater: zlib's own streams of every kind read back byte for byte, and
// damaged or hand-made streams given the verdict zlib's raw inflate gives them (a stream that
// goes on past the room told apart from damage as zlib tells it).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "pkunzip/inflatemem.h"
#include "support/legacyzip.h"

namespace {

Bytes zlib_deflate(const Bytes& data, int level, int strategy)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, strategy), Z_OK);
    Bytes out(deflateBound(&z, data.size()));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct Inflated {
    int result;
    Bytes out;
    size_t in_used;
};

Inflated ours(const Bytes& in, size_t room)
{
    static InflateTables tables;
    Inflated r{};
    // Exactly the bytes offered, so that the address checker catches a step past either.
    std::vector<uint8_t> src(in);
    std::vector<uint8_t> dst(room ? room : 1);
    size_t out_len = 0;
    r.result =
        inflate_memory(&tables, src.data(), src.size(), dst.data(), room, &r.in_used, &out_len);
    r.out.assign(dst.begin(), dst.begin() + std::min(out_len, room));
    return r;
}

// zlib's raw inflate given the same input and room: Z_STREAM_END, Z_BUF_ERROR with the room
// used up (the stream goes on past it), or damage.
int zlib_verdict(const Bytes& in, size_t room)
{
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    Bytes out(room + 1);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(room);
    int ret = inflate(&z, Z_FINISH);
    int full = ret == Z_BUF_ERROR && z.avail_out == 0;
    inflateEnd(&z);
    return ret == Z_STREAM_END ? INFLATE_MEM_OK : full ? INFLATE_MEM_FULL : INFLATE_MEM_DATA;
}

Bytes sample(size_t n, uint32_t seed, int alphabet)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        b[i] = uint8_t('a' + (seed >> 16) % alphabet);
    }
    return b;
}

// Deflate's bits, first bit first; a prefix code goes its first bit first.
struct BitWriter {
    Bytes out;
    int used = 0;
    void put(uint32_t v, int n)
    {
        for (int i = 0; i < n; i++, used++) {
            if (used % 8 == 0)
                out.push_back(0);
            out.back() |= uint8_t(((v >> i) & 1) << (used % 8));
        }
    }
    void code(uint32_t c, int len)
    {
        for (int i = len - 1; i >= 0; i--)
            put((c >> i) & 1, 1);
    }
};

// A dynamic block that codes 'a' and the end of the block with one bit each and gives the
// first of ndist distances one code of dist_len bits, then holds "a" and the end.
Bytes single_distance_code(int dist_len, int ndist = 1)
{
    BitWriter w;
    w.put(1, 1); // last
    w.put(2, 2); // dynamic
    w.put(0, 5); // 257 literal/length codes
    w.put(uint32_t(ndist - 1), 5);
    w.put(14, 4); // 18 code length codes: 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1
    const int order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
    // Code lengths 1, 2 and 18 get codes of 2, 2 and 1 bits: 18 = 0, 1 = 10, 2 = 11.
    for (int sym : order)
        w.put(sym == 18 ? 1 : sym == 1 || sym == 2 ? 2 : 0, 3);
    auto zeros = [&](int n) {
        w.code(0, 1);
        w.put(uint32_t(n - 11), 7);
    };
    zeros(97);    // 0-96
    w.code(2, 2); // 'a': 1 bit
    zeros(138);   // 98-235
    zeros(20);    // 236-255
    w.code(2, 2); // 256: 1 bit
    w.code(dist_len == 1 ? 2 : 3, 2);
    if (ndist > 1)
        zeros(ndist - 1);
    w.code(0, 1); // 'a'
    w.code(1, 1); // end of block
    return w.out;
}

TEST(InflateMemory, ReadsZlibStreamsOfEveryKind)
{
    Bytes runs(100000, 'a');
    const Bytes inputs[] = {{},
                            {'x'},
                            sample(100, 1, 11),
                            sample(100, 2, 200),
                            sample(3000, 3, 5),
                            sample(70000, 4, 26),
                            runs};
    for (const Bytes& data : inputs) {
        for (int level : {0, 1, 6, 9}) {
            for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE}) {
                Bytes packed = zlib_deflate(data, level, strategy);
                for (size_t room : {data.size(), data.size() + 258}) {
                    Inflated r = ours(packed, room);
                    ASSERT_EQ(r.result, INFLATE_MEM_OK) << data.size() << " " << level;
                    EXPECT_TRUE(r.out == data) << data.size() << " " << level << " " << strategy;
                    EXPECT_EQ(r.in_used, packed.size());
                }
                // What follows the stream is not read as part of it.
                Bytes trailed = packed;
                trailed.insert(trailed.end(), 40, 0xA5);
                Inflated r = ours(trailed, data.size());
                EXPECT_EQ(r.result, INFLATE_MEM_OK);
                EXPECT_EQ(r.in_used, packed.size());
                // Room for a byte less: the stream goes on past it.
                if (!data.empty()) {
                    EXPECT_EQ(ours(packed, data.size() - 1).result, INFLATE_MEM_FULL)
                        << data.size() << " " << level << " " << strategy;
                }
            }
        }
    }
}

TEST(InflateMemory, DamagedStreamsGetZlibsVerdict)
{
    std::vector<std::pair<Bytes, const char*>> streams = {
        {zlib_deflate(sample(100, 5, 11), 6, Z_DEFAULT_STRATEGY), "dynamic"},
        {zlib_deflate(sample(300, 6, 4), 6, Z_FIXED), "fixed"},
        {zlib_deflate(sample(50, 7, 30), 0, Z_DEFAULT_STRATEGY), "stored"},
        {zlib_deflate(sample(9000, 8, 3), 9, Z_DEFAULT_STRATEGY), "long"},
    };
    uint32_t seed = 99;
    for (const auto& [packed, name] : streams) {
        std::vector<Bytes> variants;
        for (size_t cut = 0; cut<packed.size(); cut += packed.size()> 200 ? 37 : 1)
            variants.push_back(Bytes(packed.begin(), packed.begin() + cut));
        for (int i = 0; i < 300; i++) {
            Bytes flipped = packed;
            for (int k = 0; k <= i % 3; k++) {
                seed = seed * 1103515245u + 12345u;
                flipped[(seed >> 8) % flipped.size()] ^= uint8_t(1 << (seed >> 28) % 8);
            }
            variants.push_back(flipped);
        }
        for (size_t v = 0; v < variants.size(); v++) {
            for (size_t room : {size_t(0), size_t(60), size_t(20000)}) {
                // A stream that both runs out and fills the room may be called either.
                Inflated r = ours(variants[v], room);
                int z = zlib_verdict(variants[v], room);
                EXPECT_EQ(r.result == INFLATE_MEM_OK, z == INFLATE_MEM_OK) << name << " " << v;
                if (r.result == INFLATE_MEM_FULL) {
                    EXPECT_EQ(z, INFLATE_MEM_FULL) << name << " " << v;
                }
            }
        }
    }
}

// A fixed block of 'a', then the given literal/length code of the fixed code (8 bits), or a
// copy of 3 bytes from the given distance code.
Bytes fixed_block(int length_code, int distance_code)
{
    BitWriter w;
    w.put(1, 1);
    w.put(1, 2);
    w.code(0x30 + 'a', 8);
    if (length_code >= 0) {
        w.code(0xC0 + uint32_t(length_code - 280), 8);
    } else {
        w.code(1, 7); // 257: a copy of 3
        w.code(uint32_t(distance_code), 5);
    }
    w.code(0, 7); // end of block
    return w.out;
}

TEST(InflateMemory, HandMadeStreams)
{
    struct Case {
        Bytes in;
        int result;
        const char* what;
    } cases[] = {
        {{0x07, 0x00}, INFLATE_MEM_DATA, "block type 3"},
        {{0x01, 0x05, 0x00, 0xFA, 0xFF, 'h', 'e', 'l', 'l', 'o'}, INFLATE_MEM_OK, "stored"},
        {{0x01, 0x05, 0x00, 0xFB, 0xFF, 'h', 'e', 'l', 'l', 'o'},
         INFLATE_MEM_DATA,
         "stored length and its complement disagree"},
        {{0x01, 0x05, 0x00, 0xFA, 0xFF, 'h', 'e'}, INFLATE_MEM_DATA, "stored, cut short"},
        {deflate64_fixed({}, {{'a', 0, 0}, {0, 10, 1}}), INFLATE_MEM_OK, "a copy of the byte"},
        {deflate64_fixed({}, {{'a', 0, 0}, {0, 10, 2}}), INFLATE_MEM_DATA,
         "a copy from before the start"},
        {single_distance_code(1), INFLATE_MEM_OK, "one distance code of one bit"},
        {single_distance_code(2), INFLATE_MEM_DATA, "one distance code of two bits"},
        {single_distance_code(1, 30), INFLATE_MEM_OK, "30 distance codes"},
        {single_distance_code(1, 31), INFLATE_MEM_DATA, "31 distance codes"},
        {{}, INFLATE_MEM_DATA, "nothing"},
        {fixed_block(286, 0), INFLATE_MEM_DATA, "fixed code 286"},
        {fixed_block(287, 0), INFLATE_MEM_DATA, "fixed code 287"},
        {fixed_block(-1, 0), INFLATE_MEM_OK, "a copy from distance 1"},
        {fixed_block(-1, 30), INFLATE_MEM_DATA, "distance code 30"},
        {fixed_block(-1, 31), INFLATE_MEM_DATA, "distance code 31"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ours(c.in, 100).result, c.result) << c.what;
        EXPECT_EQ(zlib_verdict(c.in, 100), c.result) << c.what;
    }
    EXPECT_TRUE(ours(cases[1].in, 100).out == Bytes({'h', 'e', 'l', 'l', 'o'}));
    EXPECT_TRUE(ours(single_distance_code(1), 100).out == Bytes({'a'}));
}

} // namespace
