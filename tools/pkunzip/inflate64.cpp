// Method 9, deflate64: deflate with a 64K window, length code 285 taking 16 extra bits on a
// base of 3, and distance codes 30 and 31 (14 extra bits each) reaching back to 65536.
#include "bitio.h"
#include "decode.h"

#include <cstdint>

namespace {

const uint16_t LENGTH_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
const uint8_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr CopyCodes COPY_CODES = {LENGTH_BASE, LENGTH_EXTRA, COPY_DIST_BASE, COPY_DIST_EXTRA, 32};

// First-level table sizes of the literal/length, distance and code length codes.
constexpr int LIT_ROOT = 10;
constexpr int DIST_ROOT = 8;
constexpr int CODES_ROOT = 7;

// The longest copy the fast loop makes itself; length code 285's longer ones go through
// out_copy.
constexpr size_t MAX_FAST = 258;

// A literal/length or distance code may be incomplete only when it has a single code.
bool usable(int built, const uint8_t* lengths, int n)
{
    if (built == HUFF_COMPLETE)
        return true;
    if (built != HUFF_INCOMPLETE)
        return false;
    int used = 0;
    for (int i = 0; i < n; i++)
        used += lengths[i] != 0;
    return used <= 1;
}

bool read_dynamic(BitIn* in, Huff* lit, Huff* dist)
{
    static const uint8_t ORDER[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};
    int nlit = bits_get(in, 5) + 257;
    int ndist = bits_get(in, 5) + 1;
    int ncode = bits_get(in, 4) + 4;
    if (nlit > 286)
        return false;
    uint8_t lengths[320] = {};
    for (int i = 0; i < ncode; i++)
        lengths[ORDER[i]] = bits_get(in, 3);
    Huff codes;
    if (in->bad || huff_build(&codes, lengths, 19, CODES_ROOT) != HUFF_COMPLETE)
        return false;
    uint8_t all[320] = {};
    int k = 0;
    while (k < nlit + ndist) {
        bits_refill(in);
        int len = 0;
        int sym = huff_decode(codes, bits_peek(in, 16), &len);
        if (sym > 18)
            return false;
        bits_drop(in, len);
        int repeat = 1;
        uint8_t value = sym;
        if (sym == 16) {
            if (k == 0)
                return false;
            value = all[k - 1];
            repeat = 3 + bits_get(in, 2);
        } else if (sym == 17) {
            value = 0;
            repeat = 3 + bits_get(in, 3);
        } else if (sym == 18) {
            value = 0;
            repeat = 11 + bits_get(in, 7);
        }
        if (in->bad || k + repeat > nlit + ndist)
            return false;
        while (repeat--)
            all[k++] = value;
    }
    if (all[256] == 0)
        return false;
    return usable(huff_build(lit, all, nlit, LIT_ROOT), all, nlit) &&
           usable(huff_build(dist, all + nlit, ndist, DIST_ROOT), all + nlit, ndist);
}

void fixed_codes(Huff* lit, Huff* dist)
{
    uint8_t lengths[288];
    for (int i = 0; i < 288; i++)
        lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    huff_build(lit, lengths, 288, LIT_ROOT);
    for (int i = 0; i < 32; i++)
        lengths[i] = 5;
    huff_build(dist, lengths, 32, DIST_ROOT);
}

enum { FAST_SHORT = -1 };

// Decodes with no checks on the input while at least 16 bytes of it are buffered and the
// output has room for the longest of its copies before both `full` and the size: one word
// load gives the 49 bits a literal or a copy takes at most (a refill more after length code
// 285's 16 extra bits). Returns DECODE_OK at the end of the block, DECODE_DATA or
// DECODE_WRITE, or FAST_SHORT when either runs short; the careful loop goes on from there.
int inflate_fast(BitIn* in, ByteOut* out, const Huff& lit, const Huff& dist)
{
    uint64_t room = out->limit - out->total;
    if (in->len - in->pos < 16 || in->count > 63 || room <= MAX_FAST || out->pos >= out->full)
        return FAST_SHORT;
    const uint8_t* p = in->buf.data() + in->pos;
    const uint8_t* const p_end = in->buf.data() + in->len - 16;
    uint8_t* const b = out->buf.data();
    uint8_t* o = b + out->pos;
    uint64_t base = out->total - out->pos; // the bytes made before b[0]
    uint8_t* o_end = b + out->full;
    if (room - MAX_FAST < uint64_t(o_end - o))
        o_end = o + (room - MAX_FAST);
    uint64_t bits = in->bits;
    int count = in->count;
    const uint32_t* lt = lit.table.data();
    const uint32_t* dt = dist.table.data();
    int result = FAST_SHORT;

    while (p <= p_end && o < o_end) {
        bits_refill_word(&bits, &count, &p);
        uint32_t e;
        if (take_literals(lt, LIT_ROOT, &bits, &count, &o, &e))
            continue;
        size_t length = 0, distance = 0;
        int copy = take_copy(e, dt, DIST_ROOT, COPY_CODES, &bits, &count, &p, &length, &distance);
        if (copy != COPY_TAKEN) {
            result = copy == COPY_END ? DECODE_OK : DECODE_DATA;
            break;
        }
        uint64_t made = base + (o - b);
        if (distance > made) {
            result = DECODE_DATA;
            break;
        }
        if (length <= MAX_FAST) {
            copy_match(o, distance, length);
            o += length;
            continue;
        }
        // Length code 285's long copies, through the buffer's hand-overs.
        if (length > out->limit - made) {
            result = DECODE_DATA;
            break;
        }
        out->pos = o - b;
        out->total = made;
        out_copy(out, distance, length);
        if (out->failed) {
            result = DECODE_WRITE;
            break;
        }
        o = b + out->pos;
        base = out->total - out->pos;
        room = out->limit - out->total;
        if (room <= MAX_FAST)
            break;
        o_end = b + out->full;
        if (room - MAX_FAST < uint64_t(o_end - o))
            o_end = o + (room - MAX_FAST);
    }
    in->pos = p - in->buf.data();
    in->bits = bits;
    in->count = count;
    out->pos = o - b;
    out->total = base + (o - b);
    out_slide(out);
    if (out->failed)
        return DECODE_WRITE;
    return result;
}

// Decodes one block of codes up to its end-of-block symbol.
int inflate_block(BitIn* in, ByteOut* out, const Huff& lit, const Huff& dist)
{
    for (;;) {
        int fast = inflate_fast(in, out, lit, dist);
        if (fast != FAST_SHORT)
            return fast;
        // One symbol with every check: near the end of the input, of a chunk of it, of the
        // output buffer or of the size.
        bits_refill(in);
        int len = 0;
        int sym = huff_decode(lit, bits_peek(in, 16), &len);
        bits_drop(in, len);
        if (sym < 256) {
            if (in->bad || out->total == out->limit)
                return DECODE_DATA;
            out_byte(out, sym);
        } else if (sym == 256) {
            return in->bad ? DECODE_DATA : DECODE_OK;
        } else {
            sym -= 257;
            if (sym >= 29)
                return DECODE_DATA;
            uint32_t length = LENGTH_BASE[sym] + bits_get(in, LENGTH_EXTRA[sym]);
            bits_refill(in);
            int dsym = huff_decode(dist, bits_peek(in, 16), &len);
            if (dsym >= 32)
                return DECODE_DATA;
            bits_drop(in, len);
            uint32_t distance = COPY_DIST_BASE[dsym] + bits_get(in, COPY_DIST_EXTRA[dsym]);
            if (in->bad || distance > out->total || length > out->limit - out->total)
                return DECODE_DATA;
            out_copy(out, distance, length);
        }
        if (out->failed)
            return DECODE_WRITE;
    }
}

int inflate_stored(BitIn* in, ByteOut* out)
{
    bits_drop(in, in->count & 7);
    uint32_t len = bits_get(in, 16);
    uint32_t nlen = bits_get(in, 16);
    if (in->bad || len != (~nlen & 0xFFFF) || len > out->limit - out->total)
        return DECODE_DATA;
    while (len-- > 0) {
        uint8_t b = bits_get(in, 8);
        if (in->bad)
            return DECODE_DATA;
        out_byte(out, b);
    }
    return out->failed ? DECODE_WRITE : DECODE_OK;
}

} // namespace

int inflate64(const DecodeIo& io, uint64_t out_size)
{
    BitIn in;
    ByteOut out;
    decode_begin(&in, &out, io, 65536, out_size);
    Huff lit, dist;
    // The fixed codes are built at the first fixed block only: a stream of empty fixed blocks
    // (10 bits each) would otherwise cost a build of both tables for every 10 bits read.
    Huff fixed_lit, fixed_dist;
    bool fixed_built = false;
    bool last = false;
    while (!last) {
        last = bits_get(&in, 1);
        int type = bits_get(&in, 2);
        int r = DECODE_DATA;
        if (in.bad)
            return DECODE_DATA;
        if (type == 0) {
            r = inflate_stored(&in, &out);
        } else if (type == 1) {
            if (!fixed_built)
                fixed_codes(&fixed_lit, &fixed_dist);
            fixed_built = true;
            r = inflate_block(&in, &out, fixed_lit, fixed_dist);
        } else if (type == 2 && read_dynamic(&in, &lit, &dist)) {
            r = inflate_block(&in, &out, lit, dist);
        }
        if (r != DECODE_OK)
            return r;
    }
    if (out.total != out.limit)
        return DECODE_DATA;
    out_flush(&out);
    return out.failed ? DECODE_WRITE : DECODE_OK;
}
