// Method 6, implode: LZ77 over a 4K or 8K window with Shannon-Fano coded lengths and
// distance high bits, and literals either coded too (three trees) or stored as bytes (two).
// Each tree is sent as run lengths of code lengths; its codes are the bit complements of the
// canonical Huffman codes of those lengths. Copies from before the start yield zeros.
#include "bitio.h"
#include "decode.h"

#include <cstdint>

namespace {

// First-level table sizes. The literal tree's table takes the literal flag too.
constexpr int LIT_ROOT = 12;
constexpr int CODE_ROOT = 9;

// The longest copy: length code 63 plus a byte, plus the minimum length.
constexpr size_t MAX_COPY = 63 + 255 + 3;

// Reads a tree description: a count byte, then bytes of (codes - 1) << 4 | (length - 1)
// that must describe exactly n codes forming a complete code. With lead, its table takes
// the 1 bit in front of each code as well.
bool read_tree(BitIn* in, Huff* h, int n, int root, bool lead = false)
{
    uint8_t lengths[256];
    int bytes = bits_get(in, 8) + 1;
    int k = 0;
    for (int i = 0; i < bytes; i++) {
        int b = bits_get(in, 8);
        int codes = (b >> 4) + 1;
        if (k + codes > n)
            return false;
        for (int j = 0; j < codes; j++)
            lengths[k++] = (b & 15) + 1;
    }
    if (in->bad || k != n)
        return false;
    return huff_build(h, lengths, n, root, true, lead) == HUFF_COMPLETE;
}

// One symbol of a complete tree from the next 16 bits.
inline int decode_sf(BitIn* in, const Huff& h)
{
    int len = 0;
    int sym = huff_decode(h, bits_peek(in, 16), &len);
    bits_drop(in, len);
    return sym;
}

struct Trees {
    Huff literals; // with the literal flag in front
    Huff lengths, distances;
    bool literal_tree;
    int low_bits;
    int min_match;
};

// Decodes with no checks on every symbol while at least 16 bytes of input are buffered and
// the output has room for the longest copy before both `full` and the size: one word load
// gives the 48 bits that a copy takes at most, and the trees are complete, so each symbol
// decodes. Returns when either runs short; the careful loop goes on from there.
template <bool LITERAL_TREE>
void explode_fast(BitIn* in, ByteOut* out, const Trees& tr)
{
    uint64_t room = out->limit - out->total;
    if (in->len - in->pos < 16 || in->count > 63 || room <= MAX_COPY || out->pos >= out->full)
        return;
    const uint8_t* p = in->buf.data() + in->pos;
    const uint8_t* p_end = in->buf.data() + in->len - 16;
    uint8_t* o = out->buf.data() + out->pos;
    uint8_t* const o_begin = o;
    uint8_t* o_end = out->buf.data() + out->full;
    if (room - MAX_COPY < uint64_t(o_end - o))
        o_end = o + (room - MAX_COPY);
    uint64_t bits = in->bits;
    int count = in->count;
    const uint32_t* lit = tr.literals.table.data();
    const uint32_t* lens = tr.lengths.table.data();
    const uint32_t* dists = tr.distances.table.data();
    const int low_bits = tr.low_bits;
    const uint32_t low_mask = (1u << low_bits) - 1;
    const size_t min_match = tr.min_match;

    while (p <= p_end && o < o_end) {
        bits_refill_word(&bits, &count, &p);
        if (LITERAL_TREE) {
            // Flag and literal in one look-up (17 bits at most), twice in a row; a copy
            // after one literal may need a refill.
            uint32_t e = huff_entry(lit, LIT_ROOT, bits);
            if (e < HUFF_LITERALS) {
                *o++ = uint8_t(e >> 8);
                bits >>= huff_len(e);
                count -= huff_len(e);
                e = huff_entry(lit, LIT_ROOT, bits);
                if (e < HUFF_LITERALS) {
                    *o++ = uint8_t(e >> 8);
                    bits >>= huff_len(e);
                    count -= huff_len(e);
                    continue;
                }
                if (count < 48)
                    bits_refill_word(&bits, &count, &p);
            }
        } else if (bits & 1) {
            *o++ = uint8_t(bits >> 1);
            bits >>= 9;
            count -= 9;
            continue;
        }
        size_t low = (bits >> 1) & low_mask;
        bits >>= 1 + low_bits;
        uint32_t e = huff_entry(dists, CODE_ROOT, bits);
        size_t dist = ((size_t(huff_sym(e)) << low_bits) | low) + 1;
        int n = huff_len(e);
        bits >>= n;
        e = huff_entry(lens, CODE_ROOT, bits);
        size_t len = huff_sym(e);
        int m = huff_len(e);
        bits >>= m;
        count -= 1 + low_bits + n + m;
        if (len == 63) {
            len += bits & 0xFF;
            bits >>= 8;
            count -= 8;
        }
        len += min_match;
        copy_match(o, dist, len);
        o += len;
    }
    in->pos = p - in->buf.data();
    in->bits = bits;
    in->count = count;
    out->pos = o - out->buf.data();
    out->total += o - o_begin;
    out_slide(out);
}

} // namespace

int explode(const DecodeIo& io, uint64_t out_size, uint16_t flags)
{
    if (out_size == 0)
        return DECODE_OK;
    BitIn in;
    ByteOut out;
    decode_begin(&in, &out, io, 8192, out_size);

    Trees tr;
    tr.literal_tree = flags & 4;
    tr.low_bits = flags & 2 ? 7 : 6;
    tr.min_match = (flags & EXPLODE_PKZIP101 ? flags & 2 : tr.literal_tree) ? 3 : 2;
    if (tr.literal_tree && !read_tree(&in, &tr.literals, 256, LIT_ROOT, true))
        return DECODE_DATA;
    if (!read_tree(&in, &tr.lengths, 64, CODE_ROOT) ||
        !read_tree(&in, &tr.distances, 64, CODE_ROOT))
        return DECODE_DATA;
    const int low_bits = tr.low_bits;

    while (out.total < out.limit && !out.failed) {
        if (tr.literal_tree)
            explode_fast<true>(&in, &out, tr);
        else
            explode_fast<false>(&in, &out, tr);
        if (out.total >= out.limit || out.failed)
            break;
        // One symbol with every check: near the end of the input, of a chunk of it, of the
        // output buffer or of the size.
        bits_refill(&in);
        int c = -1;
        if (tr.literal_tree) {
            int n = 0;
            int sym = huff_decode(tr.literals, bits_peek(&in, 17), &n);
            if (sym != HUFF_NOSYM) {
                bits_drop(&in, n);
                c = sym;
            } else {
                bits_drop(&in, 1);
            }
        } else if (bits_get(&in, 1)) {
            c = static_cast<int>(bits_get(&in, 8));
        }
        if (c >= 0) {
            if (in.bad)
                return DECODE_DATA;
            out_byte(&out, c);
            continue;
        }
        uint32_t low = bits_get(&in, low_bits);
        int high = decode_sf(&in, tr.distances);
        bits_refill(&in);
        int len = decode_sf(&in, tr.lengths);
        if (len == 63)
            len += bits_get(&in, 8);
        if (in.bad)
            return DECODE_DATA;
        uint64_t n = len + tr.min_match;
        if (n > out.limit - out.total)
            n = out.limit - out.total;
        out_copy(&out, ((static_cast<size_t>(high) << low_bits) | low) + 1, n);
    }
    out_flush(&out);
    return out.failed ? DECODE_WRITE : DECODE_OK;
}
