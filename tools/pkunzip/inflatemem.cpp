// Deflate from memory into memory: the blocks of a stream one after the other, each symbol
// decoded through a table as deep as the block's longest code, every step checked against the
// ends of the input and of the output.
#include "inflatemem.h"

#include <cstring>

namespace {

const uint16_t LENGTH_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr CopyCodes COPY_CODES = {LENGTH_BASE, LENGTH_EXTRA, COPY_DIST_BASE, COPY_DIST_EXTRA, 30};

// The deepest first levels of the literal/length, distance and code length tables.
constexpr int LIT_ROOT = 10;
constexpr int DIST_ROOT = 8;
constexpr int CODES_ROOT = 7;

// The input's bits, least significant first. Past its end come zero bits (`pad` of the held
// ones); a stream that takes any of them is damaged. The fast loop reads words while p is
// at most fast_last: 16 bytes before the end, or past it into the zeros that follow a small
// input's copy (what it takes from them is found by the count of bits taken in the end).
struct Bits {
    const uint8_t* start;
    const uint8_t* p;
    const uint8_t* end;
    const uint8_t* fast_last;
    uint64_t bits;
    int count;
    int pad;
};

// Inputs up to this size are copied with FAST_PAD zero bytes behind them.
constexpr size_t SMALL_COPY = 4096;
constexpr size_t FAST_PAD = 32;

// At least 57 bits held afterwards: a literal/length code, its extra bits, a distance code
// and its extra bits take 48 at the most.
inline void refill(Bits* in)
{
    if (in->count > 56)
        return;
    if (in->end - in->p >= 8) {
        bits_refill_word(&in->bits, &in->count, &in->p);
        return;
    }
    while (in->count <= 56) {
        if (in->p < in->end)
            in->bits |= uint64_t(*in->p++) << in->count;
        else
            in->pad += 8;
        in->count += 8;
    }
}

inline void drop(Bits* in, int n)
{
    in->bits >>= n;
    in->count -= n;
}

// The next n (at most 32) bits, taken; the caller has made sure they are held.
inline uint32_t take(Bits* in, int n)
{
    uint32_t v = uint32_t(in->bits & ((uint64_t(1) << n) - 1));
    drop(in, n);
    return v;
}

inline bool overrun(const Bits& in) { return in.count < in.pad; }

// A literal/length or distance code that is incomplete is taken only as a single code of one
// bit (or no code at all for the distances), as zlib takes it.
bool usable(int built, const Huff& h)
{
    return built == HUFF_COMPLETE || (built == HUFF_INCOMPLETE && h.root == 1);
}

bool read_dynamic(Bits* in, InflateTables* t)
{
    static const uint8_t ORDER[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};
    refill(in);
    int nlit = int(take(in, 5)) + 257;
    int ndist = int(take(in, 5)) + 1;
    int ncode = int(take(in, 4)) + 4;
    if (nlit > 286 || ndist > 30)
        return false;
    uint8_t lengths[19] = {};
    for (int i = 0; i < ncode; i++) {
        if (in->count < 3)
            refill(in);
        lengths[ORDER[i]] = uint8_t(take(in, 3));
    }
    if (overrun(*in) ||
        huff_build(&t->codes, lengths, 19, CODES_ROOT, false, false, true) != HUFF_COMPLETE)
        return false;
    // A complete code of lengths up to 7 has no second level.
    const uint32_t* ct = t->codes.table.data();
    const int croot = t->codes.root;
    // The lengths, and which symbols have one (in order), taken as they are decoded.
    uint8_t all[286 + 30];
    uint16_t present[286 + 30];
    int m = 0;
    const int n = nlit + ndist;
    int k = 0;
    while (k < n) {
        refill(in);
        uint32_t e = huff_entry(ct, croot, in->bits);
        drop(in, huff_len(e));
        int sym = huff_sym(e);
        if (sym < 16) {
            present[m] = uint16_t(k);
            m += sym != 0;
            all[k++] = uint8_t(sym);
            continue;
        }
        int repeat;
        uint8_t value = 0;
        if (sym == 16) {
            if (k == 0)
                return false;
            value = all[k - 1];
            repeat = 3 + int(take(in, 2));
        } else if (sym == 17) {
            repeat = 3 + int(take(in, 3));
        } else {
            repeat = 11 + int(take(in, 7));
        }
        if (repeat > n - k)
            return false;
        if (value == 0) {
            memset(all + k, 0, size_t(repeat));
            k += repeat;
            continue;
        }
        for (int i = 0; i < repeat; i++, k++) {
            present[m++] = uint16_t(k);
            all[k] = value;
        }
    }
    if (overrun(*in) || all[256] == 0)
        return false;
    int nlit_codes = m;
    while (nlit_codes > 0 && present[nlit_codes - 1] >= nlit)
        nlit_codes--;
    for (int i = nlit_codes; i < m; i++)
        present[i] = uint16_t(present[i] - nlit);
    int lit = huff_build_listed(&t->lit, all, present, nlit_codes, LIT_ROOT, false, false, true);
    int dist = huff_build_listed(&t->dist, all + nlit, present + nlit_codes, m - nlit_codes,
                                 DIST_ROOT, false, false, true);
    return usable(lit, t->lit) && usable(dist, t->dist);
}

void build_fixed(InflateTables* t)
{
    uint8_t lengths[288];
    for (int i = 0; i < 288; i++)
        lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    huff_build(&t->fixed_lit, lengths, 288, LIT_ROOT, false, false, true);
    for (int i = 0; i < 32; i++)
        lengths[i] = 5;
    huff_build(&t->fixed_dist, lengths, 32, DIST_ROOT, false, false, true);
    t->fixed_built = true;
}

// What a copy may write past its end.
constexpr size_t COPY_SLACK = 8;

// Copies length bytes from distance back (within what was made) to *o: false when they do
// not fit before o_end. A word at a time where the room allows.
inline bool put_copy(uint8_t** op, uint8_t* o_end, size_t distance, size_t length)
{
    uint8_t* o = *op;
    size_t room = size_t(o_end - o);
    if (length > room)
        return false;
    if (room - length >= COPY_SLACK) {
        copy_match(o, distance, length);
        o += length;
    } else {
        for (size_t i = 0; i < length; i++, o++)
            *o = o[-ptrdiff_t(distance)];
    }
    *op = o;
    return true;
}

enum { FAST_SHORT = -1 };

// Decodes with no checks on the input while p is at most fast_last and the output has room
// for two literals: one word load gives two literals, or a literal and a length code with its
// extra bits, and one more the distance. Returns at the end of the block, on damage, with
// INFLATE_MEM_FULL, or with FAST_SHORT when either runs short; the careful loop goes on from
// there.
int inflate_fast(Bits* in, uint8_t* dst, uint8_t** op, uint8_t* o_end, const Huff& lit,
                 const Huff& dist)
{
    uint8_t* o = *op;
    if (in->p > in->fast_last || o_end - o < 2)
        return FAST_SHORT;
    const uint8_t* p = in->p;
    const uint8_t* const p_last = in->fast_last;
    uint8_t* const o_last = o_end - 2;
    uint64_t bits = in->bits;
    int count = in->count;
    const uint32_t* lt = lit.table.data();
    const uint32_t* dt = dist.table.data();
    const int lroot = lit.root, droot = dist.root;
    int result = FAST_SHORT;
    while (p <= p_last && o <= o_last) {
        bits_refill_word(&bits, &count, &p);
        uint32_t e;
        if (take_literals(lt, lroot, &bits, &count, &o, &e))
            continue;
        size_t length = 0, distance = 0;
        int copy = take_copy(e, dt, droot, COPY_CODES, &bits, &count, &p, &length, &distance);
        if (copy != COPY_TAKEN) {
            result = copy == COPY_END ? INFLATE_MEM_OK : INFLATE_MEM_DATA;
            break;
        }
        if (distance > size_t(o - dst)) {
            result = INFLATE_MEM_DATA;
            break;
        }
        if (!put_copy(&o, o_end, distance, length)) {
            result = INFLATE_MEM_FULL;
            break;
        }
    }
    // Zeros taken from behind a copied input count as held padding from here on.
    if (p > in->end) {
        in->pad += int(p - in->end) * 8;
        p = in->end;
    }
    in->p = p;
    in->bits = bits;
    in->count = count;
    *op = o;
    return result;
}

// One block of codes up to its end-of-block symbol, written from *op on.
int inflate_codes(Bits* in, uint8_t* dst, uint8_t** op, uint8_t* o_end, const Huff& lit,
                  const Huff& dist)
{
    int fast = inflate_fast(in, dst, op, o_end, lit, dist);
    if (fast != FAST_SHORT)
        return fast;
    // Near the end of the input or of the output: every symbol with every check.
    uint8_t* o = *op;
    const uint32_t* lt = lit.table.data();
    const uint32_t* dt = dist.table.data();
    const int lroot = lit.root, droot = dist.root;
    int result;
    for (;;) {
        refill(in);
        uint32_t e = huff_entry(lt, lroot, in->bits);
        drop(in, huff_len(e));
        if (e < HUFF_LITERALS) {
            if (overrun(*in)) {
                result = INFLATE_MEM_DATA;
                break;
            }
            if (o == o_end) {
                result = INFLATE_MEM_FULL;
                break;
            }
            *o++ = uint8_t(e >> 8);
            continue;
        }
        int sym = huff_sym(e) - 257;
        if (sym < 0 || sym >= 29) {
            // The end of the block, or a code no literal/length has (none begins so, or
            // 286 and 287 of the fixed code).
            result = sym < 0 && !overrun(*in) ? INFLATE_MEM_OK : INFLATE_MEM_DATA;
            break;
        }
        size_t length = LENGTH_BASE[sym] + take(in, LENGTH_EXTRA[sym]);
        e = huff_entry(dt, droot, in->bits);
        drop(in, huff_len(e));
        int dsym = huff_sym(e);
        if (dsym >= 30) {
            result = INFLATE_MEM_DATA;
            break;
        }
        size_t distance = COPY_DIST_BASE[dsym] + take(in, COPY_DIST_EXTRA[dsym]);
        if (overrun(*in) || distance > size_t(o - dst)) {
            result = INFLATE_MEM_DATA;
            break;
        }
        if (!put_copy(&o, o_end, distance, length)) {
            result = INFLATE_MEM_FULL;
            break;
        }
    }
    *op = o;
    return result;
}

int inflate_stored(Bits* in, uint8_t** op, uint8_t* o_end)
{
    drop(in, in->count & 7);
    if (overrun(*in))
        return INFLATE_MEM_DATA;
    // The held whole bytes go back: the block's bytes are copied straight from the input.
    const uint8_t* q = in->p - (in->count - in->pad) / 8;
    if (in->end - q < 4)
        return INFLATE_MEM_DATA;
    size_t len = size_t(q[0] | q[1] << 8);
    size_t nlen = size_t(q[2] | q[3] << 8);
    q += 4;
    if (len != (~nlen & 0xFFFF) || size_t(in->end - q) < len)
        return INFLATE_MEM_DATA;
    if (size_t(o_end - *op) < len)
        return INFLATE_MEM_FULL;
    memcpy(*op, q, len);
    *op += len;
    in->p = q + len;
    in->bits = 0;
    in->count = 0;
    in->pad = 0;
    return INFLATE_MEM_OK;
}

} // namespace

int inflate_memory(InflateTables* t, const uint8_t* src, size_t src_len, uint8_t* dst, size_t cap,
                   size_t* in_used, size_t* out_len)
{
    uint8_t copy[SMALL_COPY + FAST_PAD];
    Bits in{src, src, src + src_len, nullptr, 0, 0, 0};
    if (src_len <= SMALL_COPY) {
        if (src_len > 0)
            memcpy(copy, src, src_len);
        memset(copy + src_len, 0, FAST_PAD);
        in.start = in.p = copy;
        in.end = copy + src_len;
        in.fast_last = in.end + FAST_PAD - 16;
    } else {
        in.fast_last = in.end - 16;
    }
    uint8_t* o = dst;
    uint8_t* const o_end = dst + cap;
    int result = INFLATE_MEM_OK;
    bool last = false;
    while (!last && result == INFLATE_MEM_OK) {
        refill(&in);
        last = take(&in, 1) != 0;
        int type = int(take(&in, 2));
        if (overrun(in)) {
            result = INFLATE_MEM_DATA;
        } else if (type == 0) {
            result = inflate_stored(&in, &o, o_end);
        } else if (type == 1) {
            if (!t->fixed_built)
                build_fixed(t);
            result = inflate_codes(&in, dst, &o, o_end, t->fixed_lit, t->fixed_dist);
        } else if (type == 2 && read_dynamic(&in, t)) {
            result = inflate_codes(&in, dst, &o, o_end, t->lit, t->dist);
        } else {
            result = INFLATE_MEM_DATA;
        }
    }
    uint64_t taken = uint64_t(in.p - in.start) * 8 + uint64_t(in.pad) - uint64_t(in.count);
    if (taken > uint64_t(src_len) * 8)
        result = INFLATE_MEM_DATA;
    *out_len = result == INFLATE_MEM_FULL ? cap : size_t(o - dst);
    *in_used = size_t((taken + 7) / 8);
    return result;
}
