// What the decoders share: a reader of bits least significant first over DecodeIo, an output
// buffer that keeps the history copies reach back into and hands the rest to the sink, and
// table-driven decoding of canonical prefix codes.
#pragma once

#include "decode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// Input is pulled in chunks of this size.
constexpr size_t BITIO_CHUNK = 65536;

struct BitIn {
    const DecodeIo* io = nullptr;
    std::vector<uint8_t> buf;
    size_t pos = 0;
    size_t len = 0;
    uint64_t bits = 0;
    int count = 0; // bits held in `bits`
    int pad = 0;   // of those, the zero bits put in after the end of the input (the top ones)
    bool eof = false;
    bool bad = false; // a read error, or bits taken from past the end of the input
};

inline void bits_init(BitIn* in, const DecodeIo& io)
{
    in->io = &io;
    in->buf.resize(BITIO_CHUNK);
}

inline uint64_t load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// Tops the holder up to at least 56 bits with one word load; at least 8 bytes must be
// buffered. The bytes past the new count are loaded again, unchanged, next time.
inline void bits_refill_word(uint64_t* bits, int* count, const uint8_t** p)
{
    *bits |= load64(*p) << *count;
    *p += (63 - *count) >> 3;
    *count |= 56;
}

// Tops the holder up to at least 57 bits; past the end of the input with zeros that, once
// taken, mark the stream as bad.
inline void bits_refill(BitIn* in)
{
    if (in->count > 56)
        return;
    if (in->len - in->pos >= 8) {
        const uint8_t* p = in->buf.data() + in->pos;
        bits_refill_word(&in->bits, &in->count, &p);
        in->pos = p - in->buf.data();
        return;
    }
    while (in->count <= 56) {
        if (in->pos == in->len) {
            long n = in->eof ? 0 : in->io->read(in->io->ctx, in->buf.data(), in->buf.size());
            if (n <= 0) {
                if (n < 0)
                    in->bad = true;
                in->eof = true;
                in->pad += 8;
                in->count += 8;
                continue;
            }
            in->pos = 0;
            in->len = static_cast<size_t>(n) < in->buf.size() ? n : in->buf.size();
        }
        in->bits |= static_cast<uint64_t>(in->buf[in->pos++]) << in->count;
        in->count += 8;
    }
}

// The next n (at most 32) bits without taking them; the caller has refilled.
inline uint32_t bits_peek(const BitIn* in, int n)
{
    return static_cast<uint32_t>(in->bits & ((1ull << n) - 1));
}

inline void bits_drop(BitIn* in, int n)
{
    in->bits >>= n;
    in->count -= n;
    if (in->count < in->pad)
        in->bad = true;
}

// Takes n (at most 32) bits, refilling as needed.
inline uint32_t bits_get(BitIn* in, int n)
{
    if (in->count < n)
        bits_refill(in);
    uint32_t v = bits_peek(in, n);
    bits_drop(in, n);
    return v;
}

// Output into one buffer: `hist` bytes of history (zeros at first, so a copy from before the
// start of the data yields zeros), then the new bytes, handed to the sink and slid back behind
// the history each time they pass `full`. The room after `full` takes what a fast loop writes
// past it, and the 8 bytes a word-wise copy may write past its end.
constexpr size_t OUT_CHUNK = 65536;
constexpr size_t OUT_SLACK = 1024;

struct ByteOut {
    const DecodeIo* io = nullptr;
    std::vector<uint8_t> buf;
    size_t hist = 0;  // the longest distance a copy reaches back
    size_t pos = 0;   // where the next byte goes
    size_t start = 0; // the first byte not yet handed to the sink
    size_t full = 0;
    uint64_t total = 0;
    uint64_t limit = 0;
    bool failed = false;
};

inline void out_init(ByteOut* out, const DecodeIo& io, size_t hist, uint64_t limit)
{
    size_t chunk = limit < OUT_CHUNK ? static_cast<size_t>(limit) + 1 : OUT_CHUNK;
    out->io = &io;
    out->buf.assign(hist + chunk + OUT_SLACK, 0);
    out->hist = hist;
    out->pos = out->start = hist;
    out->full = hist + chunk;
    out->limit = limit;
}

// The reader and the writer of one decoding: copies reach at most hist bytes back, and at
// most out_size bytes are made.
inline void decode_begin(BitIn* in, ByteOut* out, const DecodeIo& io, size_t hist,
                         uint64_t out_size)
{
    bits_init(in, io);
    out_init(out, io, hist, out_size);
}

// Hands the bytes not yet handed on to the sink.
inline void out_flush(ByteOut* out)
{
    if (out->pos > out->start && !out->failed &&
        out->io->write(out->io->ctx, out->buf.data() + out->start, out->pos - out->start) != 0)
        out->failed = true;
    out->start = out->pos;
}

// Once past `full`: hands the new bytes on and moves the history back to the front.
// Out of line: it runs once a buffer, and kept inline it crowds the loops that call it.
[[gnu::noinline]] inline void out_hand_on(ByteOut* out)
{
    out_flush(out);
    std::memmove(out->buf.data(), out->buf.data() + out->pos - out->hist, out->hist);
    out->pos = out->start = out->hist;
}

inline void out_slide(ByteOut* out)
{
    if (out->pos >= out->full)
        out_hand_on(out);
}

inline void out_byte(ByteOut* out, uint8_t b)
{
    out->buf[out->pos++] = b;
    out->total++;
    out_slide(out);
}

// Writes len bytes at d from dist bytes back (dist >= 1), and up to 8 bytes of garbage past
// them, which later writes replace before anything reads them.
[[gnu::always_inline]] inline void copy_match(uint8_t* d, size_t dist, size_t len)
{
    const uint8_t* s = d - dist;
    uint8_t* end = d + len;
    if (dist >= 8) {
        // Each word is read from bytes at least 8 behind the ones it is written to.
        do {
            std::memcpy(d, s, 8);
            d += 8;
            s += 8;
        } while (d < end);
    } else if (dist == 1) {
        std::memset(d, *s, len);
    } else {
        // The bytes repeat every dist: after the first multiple of dist of at least 8 bytes,
        // one at a time, the rest goes a word at a time from that far back.
        size_t step = dist;
        while (step < 8)
            step += dist;
        uint8_t* stop = len < step ? end : d + step;
        while (d < stop)
            *d++ = *s++;
        s = d - step;
        while (d < end) {
            std::memcpy(d, s, 8);
            d += 8;
            s += 8;
        }
    }
}

// Copies len bytes from dist back (1 <= dist <= hist); the caller keeps len within the limit.
inline void out_copy(ByteOut* out, size_t dist, size_t len)
{
    out->total += len;
    while (len > 0) {
        size_t n = out->full - out->pos;
        if (n > len)
            n = len;
        copy_match(out->buf.data() + out->pos, dist, n);
        out->pos += n;
        len -= n;
        out_slide(out);
    }
}

// A canonical prefix code of up to 16 bits, read first bit first, decoded by table: the
// first `root` bits of the input index the table; where a longer code begins with them, the
// entry leads to a second-level table indexed by the bits after them.
// An entry is length | symbol << 8, or HUFF_SUB | bits | offset << 8 for a second level;
// HUFF_NONE (no code begins with these bits) has symbol 0xFFFF and takes no bits. An entry
// below HUFF_LITERALS is a symbol below 256.
constexpr int HUFF_MAXBITS = 16;
constexpr uint32_t HUFF_SUB = 0x80000000u;
constexpr uint32_t HUFF_NONE = 0xFFFF00u;
constexpr int HUFF_NOSYM = 0xFFFF;
constexpr uint32_t HUFF_LITERALS = 256u << 8;

struct Huff {
    std::vector<uint32_t> table;
    int root = 0;
};

enum { HUFF_COMPLETE = 0, HUFF_INCOMPLETE = 1, HUFF_OVERSUBSCRIBED = 2 };

// The low `len` bits of code in reverse order.
inline uint32_t reverse_bits(uint32_t code, int len)
{
    static const auto REV = [] {
        struct {
            uint8_t v[256];
        } r{};
        for (int i = 0; i < 256; i++)
            for (int b = 0; b < 8; b++)
                r.v[i] |= ((i >> b) & 1) << (7 - b);
        return r;
    }();
    return (uint32_t(REV.v[code & 0xFF]) << 8 | REV.v[(code >> 8) & 0xFF]) >> (16 - len);
}

// Builds the code from the lengths of the m symbols that have one, listed in `present` in
// increasing order (lengths indexed by symbol, m <= 320), with a first level of root bits.
// With invert, each code is sent as the bit complement of its canonical code; with lead,
// after a 1 bit that the table takes with it (bits that begin with 0 then find HUFF_NONE).
// With fit, the first level is no deeper than the longest code (one bit at the least): a code
// of short codes then costs a small table.
inline int huff_build_listed(Huff* h, const uint8_t* lengths, const uint16_t* present, int m,
                             int root, bool invert = false, bool lead = false, bool fit = false)
{
    uint16_t count[HUFF_MAXBITS + 1] = {};
    for (int i = 0; i < m; i++)
        count[lengths[present[i]]]++;
    int longest = HUFF_MAXBITS;
    while (longest > 1 && count[longest] == 0)
        longest--;
    if (fit && root > longest)
        root = longest;
    int left = 1;
    for (int len = 1; len <= longest; len++) {
        left = (left << 1) - count[len];
        if (left < 0)
            return HUFF_OVERSUBSCRIBED;
    }
    left <<= HUFF_MAXBITS - longest;
    // The symbols in canonical order: by length, then by symbol.
    uint16_t offs[HUFF_MAXBITS + 2];
    offs[1] = 0;
    for (int len = 1; len <= longest; len++)
        offs[len + 1] = offs[len] + count[len];
    uint16_t sorted[320];
    for (int i = 0; i < m; i++)
        sorted[offs[lengths[present[i]]]++] = present[i];

    // Each code as it arrives: its canonical code's bits, last first (and complemented), and
    // its length in the table.
    uint32_t pattern[320];
    uint8_t size_of[320];
    uint32_t code = 0;
    for (int i = 0, len = 1; len <= longest; len++, code <<= 1) {
        for (int k = 0; k < count[len]; k++, i++, code++) {
            uint32_t x = reverse_bits(code, len);
            if (invert)
                x ^= (1u << len) - 1;
            pattern[i] = lead ? x << 1 | 1 : x;
            size_of[i] = len + lead;
        }
    }

    // The codes longer than root come last, those that share their first root bits next to
    // each other (canonical codes in order share prefixes in runs); each run gets a second
    // level as deep as its longest code, the run's last.
    int first_long = 0;
    while (first_long < m && size_of[first_long] <= root)
        first_long++;
    size_t size = size_t(1) << root;
    const uint32_t rmask = (1u << root) - 1;
    for (int i = first_long; i < m;) {
        int j = i + 1;
        while (j < m && (pattern[j] & rmask) == (pattern[i] & rmask))
            j++;
        size += size_t(1) << (size_of[j - 1] - root);
        i = j;
    }
    // A complete code fills every entry; only an incomplete one needs them cleared. A table
    // kept from an earlier code is only ever grown.
    if (h->table.size() < size)
        h->table.resize(size);
    if (left > 0 || lead)
        std::fill_n(h->table.begin(), size, HUFF_NONE);
    h->root = root;
    uint32_t* t = h->table.data();
    for (int i = 0; i < first_long; i++) {
        int len = size_of[i];
        uint32_t e = uint32_t(sorted[i]) << 8 | len;
        for (uint32_t x = pattern[i]; x < (1u << root); x += 1u << len)
            t[x] = e;
    }
    size_t next = size_t(1) << root;
    for (int i = first_long; i < m;) {
        int j = i + 1;
        while (j < m && (pattern[j] & rmask) == (pattern[i] & rmask))
            j++;
        int sub = size_of[j - 1] - root;
        t[pattern[i] & rmask] = HUFF_SUB | uint32_t(next) << 8 | sub;
        for (int k = i; k < j; k++) {
            int len = size_of[k];
            uint32_t e = uint32_t(sorted[k]) << 8 | len;
            for (uint32_t x = pattern[k] >> root; x < (1u << sub); x += 1u << (len - root))
                t[next + x] = e;
        }
        next += size_t(1) << sub;
        i = j;
    }
    return left > 0 ? HUFF_INCOMPLETE : HUFF_COMPLETE;
}

// Builds the code from n code lengths (0 = symbol unused, n <= 320); the rest as
// huff_build_listed.
inline int huff_build(Huff* h, const uint8_t* lengths, int n, int root, bool invert = false,
                      bool lead = false, bool fit = false)
{
    // The symbols that have a code, found eight lengths at a time: codes of a few symbols
    // (small blocks) leave most lengths 0.
    uint16_t present[320];
    int m = 0, s = 0;
    for (; s + 8 <= n; s += 8) {
        uint64_t word;
        std::memcpy(&word, lengths + s, 8);
        if (word == 0)
            continue;
        for (int k = 0; k < 8; k++) {
            present[m] = uint16_t(s + k);
            m += lengths[s + k] != 0;
        }
    }
    for (; s < n; s++) {
        present[m] = uint16_t(s);
        m += lengths[s] != 0;
    }
    return huff_build_listed(h, lengths, present, m, root, invert, lead, fit);
}

// The entry for the next bits (at least the code's longest length of them).
[[gnu::always_inline]] inline uint32_t huff_entry(const uint32_t* t, int root, uint64_t bits)
{
    uint32_t e = t[bits & ((1u << root) - 1)];
    if (e & HUFF_SUB)
        e = t[((e >> 8) & 0xFFFF) + ((bits >> root) & ((1u << (e & 31)) - 1))];
    return e;
}

inline int huff_sym(uint32_t e) { return (e >> 8) & 0xFFFF; }
inline int huff_len(uint32_t e) { return e & 31; }

// The fast loops of deflate and deflate64, over a bit holder refilled a word at a time.

// Takes up to two literals for one refill (after them, 26 bits are left for the next symbol's
// look-up), writing them at *o. Returns true when it took two; else *e is the entry after at
// most one literal: a length, the end of the block, or no code.
[[gnu::always_inline]] inline bool take_literals(const uint32_t* lt, int root, uint64_t* bits,
                                                 int* count, uint8_t** o, uint32_t* e)
{
    *e = huff_entry(lt, root, *bits);
    if (*e >= HUFF_LITERALS)
        return false;
    *(*o)++ = uint8_t(*e >> 8);
    *bits >>= huff_len(*e);
    *count -= huff_len(*e);
    *e = huff_entry(lt, root, *bits);
    if (*e >= HUFF_LITERALS)
        return false;
    *(*o)++ = uint8_t(*e >> 8);
    *bits >>= huff_len(*e);
    *count -= huff_len(*e);
    return true;
}

// The distances of deflate64's 32 distance codes; deflate has the first 30.
inline constexpr uint16_t COPY_DIST_BASE[32] = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
inline constexpr uint8_t COPY_DIST_EXTRA[32] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3, 4,
                                                4,  5,  5,  6,  6,  7,  7,  8,  8,  9, 9,
                                                10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

// A method's copy codes: the lengths' bases and extra bits from code 257 on (29 codes), the
// distances' (dists codes).
struct CopyCodes {
    const uint16_t* length_base;
    const uint8_t* length_extra;
    const uint16_t* dist_base;
    const uint8_t* dist_extra;
    int dists;
};

enum { COPY_TAKEN = 0, COPY_END = 1, COPY_BAD = 2 };

// Takes the symbol of e (no literal) and, for a length, its extra bits, the distance's code
// and its extra bits. At least 41 bits are held (a length after at most one literal); one
// refill from *p, which has a word in hand, covers the distance after 16 extra bits.
// COPY_TAKEN with *length and *distance, COPY_END at the end of the block, or COPY_BAD.
[[gnu::always_inline]] inline int take_copy(uint32_t e, const uint32_t* dt, int droot,
                                            const CopyCodes& c, uint64_t* bits, int* count,
                                            const uint8_t** p, size_t* length, size_t* distance)
{
    int n = huff_len(e);
    *bits >>= n;
    *count -= n;
    int sym = huff_sym(e) - 257;
    if (sym < 0)
        return COPY_END;
    if (sym >= 29)
        return COPY_BAD;
    int extra = c.length_extra[sym];
    *length = c.length_base[sym] + (*bits & ((1u << extra) - 1));
    *bits >>= extra;
    *count -= extra;
    // A distance's code and extra bits take 29 bits at the most.
    if (*count < 29)
        bits_refill_word(bits, count, p);
    e = huff_entry(dt, droot, *bits);
    int dsym = huff_sym(e);
    if (dsym >= c.dists)
        return COPY_BAD;
    n = huff_len(e);
    *bits >>= n;
    extra = c.dist_extra[dsym];
    *distance = c.dist_base[dsym] + (*bits & ((1u << extra) - 1));
    *bits >>= extra;
    *count -= n + extra;
    return COPY_TAKEN;
}

// Decodes one symbol from the next 16 bits; sets *len to its length. HUFF_NOSYM for no code.
inline int huff_decode(const Huff& h, uint32_t bits, int* len)
{
    uint32_t e = huff_entry(h.table.data(), h.root, bits);
    *len = huff_len(e);
    return huff_sym(e);
}
