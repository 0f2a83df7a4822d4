// The decoders of shrink, reduce, implode and deflate64: PKZIP's own output, hand-made code
// sequences, round trips through the encoders in tests/support checked beside Info-ZIP's
// unzip wherever it reads the method, and damaged streams.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pkunzip/decode.h"
#include "support/legacyzip.h"

namespace {

// Compressed bytes handed out `step` at a time; what the decoder writes is kept, and any byte
// past the declared size is noted.
struct MemIo {
    const Bytes* in = nullptr;
    size_t pos = 0;
    size_t step = 4096;
    Bytes out;
    uint64_t limit = 0;
    bool overflow = false;
};

long mem_read(void* ctx, uint8_t* buf, size_t n)
{
    MemIo* m = static_cast<MemIo*>(ctx);
    size_t k = std::min({n, m->step, m->in->size() - m->pos});
    std::copy(m->in->begin() + m->pos, m->in->begin() + m->pos + k, buf);
    m->pos += k;
    return static_cast<long>(k);
}

int mem_write(void* ctx, const uint8_t* buf, size_t n)
{
    MemIo* m = static_cast<MemIo*>(ctx);
    m->out.insert(m->out.end(), buf, buf + n);
    if (m->out.size() > m->limit)
        m->overflow = true;
    return 0;
}

struct Codec {
    const char* name;
    int (*decode)(const DecodeIo& io, uint64_t size, int arg);
    int arg;
};

int do_unshrink(const DecodeIo& io, uint64_t size, int) { return unshrink(io, size); }
int do_unreduce(const DecodeIo& io, uint64_t size, int factor)
{
    return unreduce(io, size, factor);
}
int do_explode(const DecodeIo& io, uint64_t size, int flags)
{
    return explode(io, size, static_cast<uint16_t>(flags));
}
int do_inflate64(const DecodeIo& io, uint64_t size, int) { return inflate64(io, size); }

const Codec UNSHRINK = {"unshrink", do_unshrink, 0};
const Codec INFLATE64 = {"inflate64", do_inflate64, 0};
Codec unreduce_codec(int factor) { return {"unreduce", do_unreduce, factor}; }
Codec explode_codec(int flags) { return {"explode", do_explode, flags}; }

struct Result {
    int code;
    Bytes out;
    bool overflow;
};

Result run(const Codec& c, const Bytes& in, uint64_t size, size_t step = 4096)
{
    MemIo m;
    m.in = &in;
    m.step = step;
    m.limit = size;
    DecodeIo io{mem_read, mem_write, &m};
    int code = c.decode(io, size, c.arg);
    return {code, m.out, m.overflow};
}

uint32_t next_random(uint32_t* state)
{
    *state = *state * 1103515245u + 12345u;
    return *state >> 8;
}

// Text of random words in CRLF lines: what most archives of the time held.
Bytes text_data(size_t n, uint32_t seed)
{
    std::vector<std::string> words;
    for (int i = 0; i < 3000; i++) {
        std::string w;
        int len = 2 + next_random(&seed) % 8;
        for (int j = 0; j < len; j++)
            w += static_cast<char>('a' + next_random(&seed) % 26);
        words.push_back(w);
    }
    Bytes out;
    while (out.size() < n) {
        int count = 4 + next_random(&seed) % 10;
        for (int i = 0; i < count; i++) {
            const std::string& w = words[next_random(&seed) % words.size()];
            out.insert(out.end(), w.begin(), w.end());
            out.push_back(i + 1 < count ? ' ' : '\r');
        }
        out.push_back('\n');
    }
    out.resize(n);
    return out;
}

Bytes random_data(size_t n, uint32_t seed)
{
    Bytes out(n);
    for (auto& b : out)
        b = static_cast<uint8_t>(next_random(&seed));
    return out;
}

// Text, then binary with every byte value (DLE among them), then runs and an exact repeat.
Bytes mixed_data()
{
    Bytes d = text_data(20000, 7);
    Bytes r = random_data(3000, 8);
    d.insert(d.end(), r.begin(), r.end());
    d.insert(d.end(), 700, 144);
    d.insert(d.end(), 5000, 'x');
    Bytes t = text_data(3000, 9);
    d.insert(d.end(), t.begin(), t.end());
    d.insert(d.end(), t.begin(), t.end());
    return d;
}

// What Info-ZIP's unzip extracts from an archive of one entry; false when it fails.
bool infozip_extract(const Bytes& zip, Bytes* out)
{
    char path[] = "/tmp/decoders_test_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return false;
    bool ok = write(fd, zip.data(), zip.size()) == static_cast<ssize_t>(zip.size());
    close(fd);
    std::string cmd = std::string("unzip -p ") + path + " 2>/dev/null";
    FILE* p = ok ? popen(cmd.c_str(), "r") : nullptr;
    out->clear();
    if (p) {
        uint8_t buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out->insert(out->end(), buf, buf + n);
        ok = pclose(p) == 0;
    } else {
        ok = false;
    }
    unlink(path);
    return ok;
}

// Codes of the given widths, least significant bit first.
struct CodeWriter {
    Bytes out;
    uint32_t acc = 0;
    int n = 0;
    void put(uint32_t v, int bits)
    {
        acc |= v << n;
        n += bits;
        for (; n >= 8; n -= 8, acc >>= 8)
            out.push_back(static_cast<uint8_t>(acc));
    }
    Bytes finish()
    {
        if (n > 0)
            out.push_back(static_cast<uint8_t>(acc));
        n = 0;
        return out;
    }
};

// PKZIP 1.10 (pkzip -es) on "ababcbababaaaaaaa", as published with Hans Wennborg's hwzip.
const uint8_t PKZIP_SHRUNK[] = {0x61, 0xc4, 0x04, 0x1c, 0x23, 0xb0,
                                0x60, 0x98, 0x83, 0x08, 0xc3, 0x00};

TEST(Unshrink, DecodesPkzipOutput)
{
    Bytes in(PKZIP_SHRUNK, PKZIP_SHRUNK + sizeof PKZIP_SHRUNK);
    Result r = run(UNSHRINK, in, 17);
    EXPECT_EQ(r.code, DECODE_OK);
    EXPECT_EQ(std::string(r.out.begin(), r.out.end()), "ababcbababaaaaaaa");
    Bytes theirs;
    EXPECT_TRUE(infozip_extract(zip_one("X", 1, 0, in, r.out), &theirs));
    EXPECT_TRUE(theirs == r.out);
}

TEST(Unshrink, CodeTableCases)
{
    struct Case {
        const char* what;
        std::vector<int> codes; // 9 bits each; -N switches to N bits
        const char* expect;     // nullptr: damaged
    } cases[] = {
        {"a code used as it is defined", {'a', 'n', 'b', 257, 260}, "anbanana"},
        {"that right at the start", {'a', 257}, "aaa"},
        {"a code never defined", {'a', 'b', 456}, nullptr},
        {"an undefined first code", {257}, nullptr},
        {"a wider code before the first", {256, 1, -10, 'a'}, "a"},
        {"a clearing before the first", {256, 2, 'a'}, "a"},
        {"codes past 13 bits",
         {256, 1, -10, 256, 1, -11, 256, 1, -12, 256, 1, -13, 256, 1},
         nullptr},
        {"an unknown control code", {'a', 256, 3, 'b'}, nullptr},
        {"the code being defined extends a cleared one",
         {'a', 'b', 'c', 258, 256, 2, 257},
         nullptr},
        {"a prefix cleared and not reused", {'a', 'b', 'c', 'd', 259, 256, 2, 'x', 257}, nullptr},
        {"a prefix cleared and reused",
         {'a', 'b', 'c', 'd', 259, 256, 2, 'x', 'y', 'z', '0', 257},
         "abcdcdxyz0yzx"},
        {"a prefix cleared and reused by the code being read",
         {'a', 'b', 'c', 'd', 'e', 'f', 261, 256, 2, 'a', 'n', 'b', 258, 257, 261, 257},
         "abcdefefanbananaaanaanaa"},
        // 259 extends 257: the first clearing frees 259 and keeps 257, the second frees 257.
        {"a prefix kept at one clearing", {'a', 'b', 257, 'c', 256, 2, 'x', 257}, "ababcxab"},
        {"and freed at the next", {'a', 'b', 257, 'c', 256, 2, 256, 2, 'x', 257}, "ababcxcx"},
    };
    for (const Case& c : cases) {
        CodeWriter w;
        int width = 9;
        for (int code : c.codes) {
            if (code < 0)
                width = -code;
            else
                w.put(code, width);
        }
        Bytes in = w.finish();
        std::string expect = c.expect ? c.expect : "";
        Result r = run(UNSHRINK, in, c.expect ? expect.size() : 100);
        if (c.expect) {
            EXPECT_EQ(r.code, DECODE_OK) << c.what;
            EXPECT_EQ(std::string(r.out.begin(), r.out.end()), expect) << c.what;
        } else {
            EXPECT_EQ(r.code, DECODE_DATA) << c.what;
        }
    }
}

TEST(Unshrink, RoundTripsBesideInfoZip)
{
    Bytes pairs;
    for (int i = 0; i < 40; i++)
        for (int j = 0; j < 256; j++)
            pairs.insert(pairs.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(j)});
    struct Case {
        const char* what;
        Bytes data;
    } cases[] = {
        {"text that fills the table many times", text_data(300000, 1)},
        {"a long run, which ties up codes as their own prefixes", Bytes(400000, 'a')},
        {"random bytes", random_data(60000, 2)},
        {"all byte pairs", pairs},
        {"one byte", {'z'}},
    };
    for (const Case& c : cases) {
        Bytes packed = legacy_shrink(c.data);
        Result r = run(UNSHRINK, packed, c.data.size(), 1000);
        EXPECT_EQ(r.code, DECODE_OK) << c.what;
        EXPECT_TRUE(r.out == c.data) << c.what;
        Bytes theirs;
        EXPECT_TRUE(infozip_extract(zip_one("DATA.BIN", 1, 0, packed, c.data), &theirs)) << c.what;
        EXPECT_TRUE(theirs == c.data) << c.what;
    }
}

TEST(Unreduce, RoundTripsAtEveryFactor)
{
    Bytes data = mixed_data();
    for (int factor = 1; factor <= 4; factor++) {
        for (int followers : {0, 1, 32}) {
            Bytes packed = legacy_reduce(data, factor, followers);
            Result r = run(unreduce_codec(factor), packed, data.size(), 777);
            EXPECT_EQ(r.code, DECODE_OK) << factor << " " << followers;
            EXPECT_TRUE(r.out == data) << factor << " " << followers;
            EXPECT_LT(packed.size(), data.size()) << factor;
        }
    }
}

TEST(Unreduce, HandMadeStreams)
{
    // Empty follower sets, then plain bytes.
    auto plain = [](std::vector<int> bytes, int first_set = 0) {
        CodeWriter w;
        for (int j = 255; j >= 0; j--)
            w.put(j == 0 ? first_set : 0, 6);
        for (int b : bytes)
            w.put(b, 8);
        return w.finish();
    };
    struct Case {
        const char* what;
        Bytes in;
        int factor;
        std::string expect; // empty: damaged
    } cases[] = {
        {"a copy from before the start yields zeros", plain({144, 0x01, 4, 'x'}), 1,
         std::string(4, '\0') + "x"},
        {"DLE 0 is a literal DLE", plain({'a', 144, 0, 'b'}), 2,
         "a\x90"
         "b"},
        {"the longest copy at factor 4", plain({'a', 144, 0x0F, 255, 0}), 4,
         "a" + std::string(273, 'a')},
        {"a follower set of 33", plain({'a'}, 33), 1, ""},
        {"the data ends early", plain({'a', 'b'}), 1, ""},
    };
    for (const Case& c : cases) {
        size_t size = c.expect.empty() ? 10 : c.expect.size();
        Result r = run(unreduce_codec(c.factor), c.in, size);
        if (c.expect.empty()) {
            EXPECT_EQ(r.code, DECODE_DATA) << c.what;
        } else {
            EXPECT_EQ(r.code, DECODE_OK) << c.what;
            EXPECT_EQ(std::string(r.out.begin(), r.out.end()), c.expect) << c.what;
        }
    }
    // A follower index past the end of its set.
    CodeWriter w;
    for (int j = 255; j >= 0; j--) {
        w.put(j == 0 ? 3 : 0, 6);
        if (j == 0)
            for (int k = 0; k < 3; k++)
                w.put('a' + k, 8);
    }
    w.put(0, 1);
    w.put(3, 2);
    Result r = run(unreduce_codec(1), w.finish(), 5);
    EXPECT_EQ(r.code, DECODE_DATA);
    EXPECT_EQ(run(unreduce_codec(5), plain({'a'}), 1).code, DECODE_DATA);
}

TEST(Explode, RoundTripsBesideInfoZipInEveryVariant)
{
    Bytes data = mixed_data();
    Bytes text = text_data(200000, 3);
    for (int flags : {0, 2, 4, 6}) {
        for (const Bytes* d : {&data, &text}) {
            Bytes packed = legacy_implode(*d, flags);
            Result r = run(explode_codec(flags), packed, d->size(), 999);
            EXPECT_EQ(r.code, DECODE_OK) << flags;
            EXPECT_TRUE(r.out == *d) << flags;
            Bytes theirs;
            EXPECT_TRUE(infozip_extract(zip_one("DATA.BIN", 6, flags, packed, *d), &theirs))
                << flags;
            EXPECT_TRUE(theirs == *d) << flags;
        }
    }
}

TEST(Explode, PkzipOneOhOneMinimumLength)
{
    // With one of the two flags the old minimum differs, and the stream reads only one way.
    Bytes data = mixed_data();
    for (int flags : {2, 4}) {
        Bytes packed = legacy_implode(data, flags | EXPLODE_PKZIP101);
        Result old = run(explode_codec(flags | EXPLODE_PKZIP101), packed, data.size());
        EXPECT_EQ(old.code, DECODE_OK) << flags;
        EXPECT_TRUE(old.out == data) << flags;
        EXPECT_FALSE(run(explode_codec(flags), packed, data.size()).out == data) << flags;
    }
    // With both or neither the two agree.
    for (int flags : {0, 6}) {
        Bytes packed = legacy_implode(data, flags);
        EXPECT_TRUE(run(explode_codec(flags | EXPLODE_PKZIP101), packed, data.size()).out == data)
            << flags;
    }
}

TEST(Explode, TreesThatDoNotFormACodeAreDamage)
{
    auto trees = [](std::vector<std::vector<uint8_t>> descriptions) {
        Bytes in;
        for (const auto& d : descriptions) {
            in.push_back(static_cast<uint8_t>(d.size() - 1));
            in.insert(in.end(), d.begin(), d.end());
        }
        in.insert(in.end(), 64, 0xFF);
        return in;
    };
    const std::vector<uint8_t> six = {0xF5, 0xF5, 0xF5, 0xF5}; // 64 codes of 6 bits
    struct Case {
        const char* what;
        Bytes in;
        int code;
    } cases[] = {
        {"complete trees", trees({six, six}), DECODE_OK},
        {"an incomplete tree", trees({six, {0xF6, 0xF6, 0xF6, 0xF6}}), DECODE_DATA},
        {"an oversubscribed tree", trees({six, {0xF4, 0xF4, 0xF4, 0xF4}}), DECODE_DATA},
        {"a tree of 63 codes", trees({six, {0xF5, 0xF5, 0xF5, 0xE5}}), DECODE_DATA},
        {"a tree of 65 codes", trees({six, {0xF5, 0xF5, 0xF5, 0xF5, 0x05}}), DECODE_DATA},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(explode_codec(0), c.in, 20).code, c.code) << c.what;
}

// Copies whose source and destination meet: the word-wise copies of the fast loops against
// byte-by-byte ones. Each case runs among literals, repeated past several output buffers,
// and with input handed out a byte at a time (every symbol decoded with all checks) as well.
struct CopyCase {
    const char* what;
    std::vector<LzToken> tokens;
};

// Applies tokens with zeros before the start, as implode reads copies from there.
Bytes apply_with_zeros(const std::vector<LzToken>& tokens)
{
    Bytes out;
    for (const LzToken& t : tokens) {
        if (t.length == 0)
            out.push_back(t.literal);
        for (uint32_t i = 0; i < t.length; i++)
            out.push_back(out.size() >= t.distance ? out[out.size() - t.distance] : 0);
    }
    return out;
}

// reps times: 3000 random literals, then the tokens; after `lead` literals more.
std::vector<LzToken> among_literals(const std::vector<LzToken>& tokens, int reps, size_t lead = 0)
{
    std::vector<LzToken> all;
    for (uint8_t b : random_data(lead, 12))
        all.push_back({b, 0, 0});
    Bytes noise = random_data(3000, 11);
    for (int r = 0; r < reps; r++) {
        for (uint8_t b : noise)
            all.push_back({b, 0, 0});
        all.insert(all.end(), tokens.begin(), tokens.end());
    }
    return all;
}

// Implode with two trees of 64 six-bit codes each (4K window, copies of 2 or more): code s
// is sent as the complement of s, first bit first.
Bytes implode_tokens(const std::vector<LzToken>& tokens)
{
    CodeWriter w;
    for (int tree = 0; tree < 2; tree++) {
        w.put(3, 8);
        for (int i = 0; i < 4; i++)
            w.put(0xF5, 8);
    }
    auto code = [&](uint32_t s) {
        uint32_t c = ~s & 63, rev = 0;
        for (int b = 0; b < 6; b++)
            rev |= ((c >> b) & 1) << (5 - b);
        w.put(rev, 6);
    };
    for (const LzToken& t : tokens) {
        if (t.length == 0) {
            w.put(1, 1);
            w.put(t.literal, 8);
            continue;
        }
        w.put(0, 1);
        w.put((t.distance - 1) & 63, 6);
        code((t.distance - 1) >> 6);
        uint32_t len = t.length - 2;
        code(len < 63 ? len : 63);
        if (len >= 63)
            w.put(len - 63, 8);
    }
    return w.finish();
}

TEST(Explode, CopiesThatMeetTheirSource)
{
    const CopyCase cases[] = {
        {"a copy from before the start", {{0, 20, 4096}}},
        {"distance equal to length", {{0, 2, 2}, {0, 7, 7}, {0, 8, 8}, {0, 9, 9}, {0, 64, 64}}},
        {"short distances, long copies", {{0, 320, 1}, {0, 319, 2}, {0, 300, 7}, {0, 301, 9}}},
        {"the farthest and the longest", {{0, 320, 4096}, {0, 2, 4096}}},
    };
    for (const CopyCase& c : cases) {
        // The case at the very start as well, where its copies reach back into zeros.
        std::vector<LzToken> tokens = c.tokens;
        std::vector<LzToken> rest = among_literals(c.tokens, 60);
        tokens.insert(tokens.end(), rest.begin(), rest.end());
        tokens.insert(tokens.end(), c.tokens.begin(), c.tokens.end());
        Bytes expect = apply_with_zeros(tokens);
        Bytes packed = implode_tokens(tokens);
        for (size_t step : {size_t(65536), size_t(1)}) {
            Result r = run(explode_codec(0), packed, expect.size(), step);
            EXPECT_EQ(r.code, DECODE_OK) << c.what << " " << step;
            EXPECT_TRUE(r.out == expect) << c.what << " " << step;
        }
        // A size that ends inside the last copy cuts it there.
        Result cut = run(explode_codec(0), packed, expect.size() - 1, 65536);
        EXPECT_EQ(cut.code, DECODE_OK) << c.what;
        EXPECT_TRUE(cut.out == Bytes(expect.begin(), expect.end() - 1)) << c.what;
    }
}

TEST(Inflate64, CopiesThatMeetTheirSource)
{
    const CopyCase cases[] = {
        {"distance equal to length", {{0, 3, 3}, {0, 7, 7}, {0, 8, 8}, {0, 9, 9}, {0, 258, 258}}},
        {"short distances, long copies", {{0, 258, 1}, {0, 257, 2}, {0, 258, 7}, {0, 255, 9}}},
        {"longer than an output buffer", {{0, 65538, 1}, {0, 65538, 9}, {0, 65000, 3000}}},
        {"the farthest", {{0, 258, 65536}, {0, 65538, 65536}}},
    };
    for (const CopyCase& c : cases) {
        std::vector<LzToken> tokens = among_literals(c.tokens, 30, 65536);
        Bytes expect = lz_apply(tokens);
        Bytes packed = deflate64_fixed({}, tokens, 5000);
        for (size_t step : {size_t(65536), size_t(1)}) {
            Result r = run(INFLATE64, packed, expect.size(), step);
            EXPECT_EQ(r.code, DECODE_OK) << c.what << " " << step;
            EXPECT_TRUE(r.out == expect) << c.what << " " << step;
        }
        EXPECT_EQ(run(INFLATE64, packed, expect.size() - 1).code, DECODE_DATA) << c.what;
    }
}

// Copies from far back and long copies: what deflate64 has and deflate lacks.
std::vector<LzToken> far_tokens(Bytes* head)
{
    *head = random_data(50000, 4);
    std::vector<LzToken> t;
    for (uint8_t b : Bytes{'K', 'O', 'R'})
        t.push_back({b, 0, 0});
    t.push_back({0, 3, 50003});    // distance code 31
    t.push_back({0, 1000, 40000}); // code 30
    t.push_back({0, 65538, 1});    // the longest length
    t.push_back({0, 300, 65536});  // the farthest distance
    t.push_back({0, 14, 33000});   // a short length through code 285
    for (int i = 0; i < 500; i++)
        t.push_back({static_cast<uint8_t>(i), 0, 0});
    t.push_back({0, 258, 500});
    return t;
}

TEST(Inflate64, FarAndLongCopiesBesideInfoZip)
{
    Bytes head;
    std::vector<LzToken> tokens = far_tokens(&head);
    std::vector<LzToken> all;
    for (uint8_t b : head)
        all.push_back({b, 0, 0});
    all.insert(all.end(), tokens.begin(), tokens.end());
    Bytes expect = lz_apply(all);
    for (size_t block : {size_t(3), size_t(1) << 30}) {
        Bytes packed = deflate64_fixed(head, tokens, block);
        Result r = run(INFLATE64, packed, expect.size(), 5000);
        EXPECT_EQ(r.code, DECODE_OK) << block;
        EXPECT_TRUE(r.out == expect) << block;
        Bytes theirs;
        EXPECT_TRUE(infozip_extract(zip_one("DATA.BIN", 9, 0, packed, expect), &theirs));
        EXPECT_TRUE(theirs == expect);
    }
    // The same parse of text as made by our own matcher, in a single block.
    Bytes text = text_data(150000, 5);
    Bytes packed = deflate64_fixed({}, lz_parse(text, 65536, 3, 65538));
    Result r = run(INFLATE64, packed, text.size());
    EXPECT_EQ(r.code, DECODE_OK);
    EXPECT_TRUE(r.out == text);
}

TEST(Inflate64, ReadsDynamicBlocksOfADeflateStream)
{
    // zlib's streams are deflate64 streams too as long as no copy is 258 bytes long (code 285
    // differs), which random words never repeat.
    Bytes text = text_data(400000, 6);
    for (int level : {1, 6, 9}) {
        z_stream z{};
        ASSERT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
        Bytes packed(deflateBound(&z, text.size()));
        z.next_in = text.data();
        z.avail_in = static_cast<uInt>(text.size());
        z.next_out = packed.data();
        z.avail_out = static_cast<uInt>(packed.size());
        ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        packed.resize(z.total_out);
        deflateEnd(&z);
        Result r = run(INFLATE64, packed, text.size(), 3333);
        EXPECT_EQ(r.code, DECODE_OK) << level;
        EXPECT_TRUE(r.out == text) << level;
    }
}

TEST(Inflate64, StreamsThatDisagreeWithTheSizeAreDamage)
{
    std::vector<LzToken> t = {{'a', 0, 0}, {0, 10, 1}};
    Bytes packed = deflate64_fixed({}, t);
    EXPECT_EQ(run(INFLATE64, packed, 11).code, DECODE_OK);
    EXPECT_EQ(run(INFLATE64, packed, 10).code, DECODE_DATA);
    EXPECT_EQ(run(INFLATE64, packed, 12).code, DECODE_DATA);
    Result r = run(INFLATE64, deflate64_fixed({}, {{'a', 0, 0}, {0, 10, 2}}), 11);
    EXPECT_EQ(r.code, DECODE_DATA) << "a copy from before the start";
    EXPECT_EQ(run(INFLATE64, {}, 0).code, DECODE_DATA) << "no stream at all";
    EXPECT_EQ(run(INFLATE64, deflate64_fixed({}, {}), 0).code, DECODE_OK) << "an empty one";
    EXPECT_EQ(run(INFLATE64, {0x07, 0x00}, 0).code, DECODE_DATA) << "block type 3";
}

// Valid streams of each decoder, cut short, bit-flipped, or given a wrong size: each ends
// with OK or DATA, never writes past the size, and OK means exactly the size was written.
TEST(Decoders, DamagedStreamsEndCleanly)
{
    Bytes data = mixed_data();
    data.resize(12000);
    Bytes head;
    std::vector<LzToken> far = far_tokens(&head);
    std::vector<LzToken> all;
    for (uint8_t b : head)
        all.push_back({b, 0, 0});
    all.insert(all.end(), far.begin(), far.end());
    struct Stream {
        Codec codec;
        Bytes packed;
        Bytes original;
    } streams[] = {
        {UNSHRINK, legacy_shrink(data), data},
        {unreduce_codec(2), legacy_reduce(data, 2), data},
        {unreduce_codec(4), legacy_reduce(data, 4), data},
        {explode_codec(0), legacy_implode(data, 0), data},
        {explode_codec(6), legacy_implode(data, 6), data},
        {INFLATE64, deflate64_fixed(head, far, 50), lz_apply(all)},
    };
    uint32_t seed = 11;
    for (const Stream& s : streams) {
        std::vector<std::pair<Bytes, uint64_t>> variants;
        for (size_t cut : {size_t(0), size_t(1), s.packed.size() / 3, s.packed.size() / 2})
            variants.push_back(
                {Bytes(s.packed.begin(), s.packed.begin() + cut), s.original.size()});
        for (int i = 0; i < 60; i++) {
            Bytes flipped = s.packed;
            for (int k = 0; k <= i % 3; k++)
                flipped[next_random(&seed) % flipped.size()] ^= 1 << (next_random(&seed) % 8);
            variants.push_back({flipped, s.original.size()});
        }
        variants.push_back({s.packed, s.original.size() + 100000});
        variants.push_back({s.packed, s.original.size() / 2});
        for (size_t v = 0; v < variants.size(); v++) {
            for (size_t step : {size_t(1), size_t(65536)}) {
                if (step == 1 && v % 8 != 0)
                    continue;
                Result r = run(s.codec, variants[v].first, variants[v].second, step);
                EXPECT_TRUE(r.code == DECODE_OK || r.code == DECODE_DATA) << s.codec.name << v;
                EXPECT_FALSE(r.overflow) << s.codec.name << v;
                if (r.code == DECODE_OK) {
                    EXPECT_EQ(r.out.size(), variants[v].second) << s.codec.name << v;
                }
            }
        }
        // Cut to half or given more to produce than there is, the stream runs out.
        EXPECT_EQ(run(s.codec, variants[3].first, s.original.size()).code, DECODE_DATA)
            << s.codec.name;
        EXPECT_EQ(run(s.codec, s.packed, s.original.size() + 100000).code, DECODE_DATA)
            << s.codec.name;
        // Asked for less, the legacy decoders stop there; deflate64 knows its own end.
        Result half = run(s.codec, s.packed, s.original.size() / 2);
        if (s.codec.decode == do_inflate64) {
            EXPECT_EQ(half.code, DECODE_DATA);
        } else {
            EXPECT_EQ(half.code, DECODE_OK) << s.codec.name;
            EXPECT_TRUE(Bytes(s.original.begin(), s.original.begin() + s.original.size() / 2) ==
                        half.out)
                << s.codec.name;
        }
    }
}

TEST(Decoders, ASinkThatRefusesStopsTheDecoder)
{
    Bytes data = text_data(200000, 12);
    struct Stream {
        Codec codec;
        Bytes packed;
    } streams[] = {
        {UNSHRINK, legacy_shrink(data)},
        {unreduce_codec(3), legacy_reduce(data, 3)},
        {explode_codec(4), legacy_implode(data, 4)},
        {INFLATE64, deflate64_fixed({}, lz_parse(data, 65536, 3, 65538))},
    };
    for (const Stream& s : streams) {
        struct Sink {
            const Bytes* in;
            size_t pos = 0;
            int writes = 0;
        } sink{&s.packed};
        DecodeIo io{
            [](void* ctx, uint8_t* buf, size_t n) -> long {
                Sink* k = static_cast<Sink*>(ctx);
                size_t m = std::min(n, k->in->size() - k->pos);
                std::copy(k->in->begin() + k->pos, k->in->begin() + k->pos + m, buf);
                k->pos += m;
                return static_cast<long>(m);
            },
            [](void* ctx, const uint8_t*, size_t) { return ++static_cast<Sink*>(ctx)->writes; },
            &sink};
        EXPECT_EQ(s.codec.decode(io, data.size(), s.codec.arg), DECODE_WRITE) << s.codec.name;
        EXPECT_EQ(sink.writes, 1) << s.codec.name;
        // A read error is damage.
        DecodeIo failing{[](void*, uint8_t*, size_t) -> long { return -1; },
                         [](void*, const uint8_t*, size_t) { return 0; }, nullptr};
        EXPECT_EQ(s.codec.decode(failing, data.size(), s.codec.arg), DECODE_DATA) << s.codec.name;
    }
}

} // namespace
