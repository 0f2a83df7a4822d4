// Method 6, implode: LZ77 over a 4K or 8K window with Shannon-Fano coded lengths and
// distance high bits, and literals either coded too (three trees) or stored as bytes (two).
// Each tree is sent as run lengths of code lengths; its codes are the bit complements of the
// canonical Huffman codes of those lengths. Copies from before the start yield zeros.
#include "bitio.h"
#include "decode.h"

#include <cstdint>

namespace {

// Reads a tree description: a count byte, then bytes of (codes - 1) << 4 | (length - 1)
// that must describe exactly n codes forming a complete code.
bool read_tree(BitIn* in, Huff* h, int n)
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
    return huff_build(h, lengths, n) == HUFF_COMPLETE;
}

// Inlined: a call for every symbol costs a third of the time.
[[gnu::always_inline]] inline int decode_sf(BitIn* in, const Huff& h)
{
    int len = 0;
    int sym = huff_decode(h, ~bits_peek(in, 16) & 0xFFFF, &len);
    if (sym >= 0)
        bits_drop(in, len);
    return sym;
}

} // namespace

int explode(const DecodeIo& io, uint64_t out_size, uint16_t flags)
{
    if (out_size == 0)
        return DECODE_OK;
    BitIn in;
    ByteOut out;
    decode_begin(&in, &out, io, 65536, out_size);

    const bool literal_tree = flags & 4;
    const int low_bits = flags & 2 ? 7 : 6;
    const int min_match = (flags & EXPLODE_PKZIP101 ? flags & 2 : literal_tree) ? 3 : 2;
    Huff literals, lengths, distances;
    if (literal_tree && !read_tree(&in, &literals, 256))
        return DECODE_DATA;
    if (!read_tree(&in, &lengths, 64) || !read_tree(&in, &distances, 64))
        return DECODE_DATA;

    while (out.total < out.limit && !out.failed) {
        bits_refill(&in);
        if (bits_get(&in, 1)) {
            int c = literal_tree ? decode_sf(&in, literals) : static_cast<int>(bits_get(&in, 8));
            if (c < 0 || in.bad)
                return DECODE_DATA;
            out_byte(&out, c);
            continue;
        }
        uint32_t low = bits_get(&in, low_bits);
        int high = decode_sf(&in, distances);
        if (high < 0)
            return DECODE_DATA;
        bits_refill(&in);
        int len = decode_sf(&in, lengths);
        if (len < 0)
            return DECODE_DATA;
        if (len == 63)
            len += bits_get(&in, 8);
        if (in.bad)
            return DECODE_DATA;
        uint64_t n = len + min_match;
        if (n > out.limit - out.total)
            n = out.limit - out.total;
        out_copy(&out, ((static_cast<size_t>(high) << low_bits) | low) + 1, n);
    }
    out_flush(&out);
    return out.failed ? DECODE_WRITE : DECODE_OK;
}
