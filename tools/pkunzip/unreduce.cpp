// Methods 2 to 5, reduce: bytes coded through follower sets (for each byte, up to 32 bytes
// likely to come next, read in front of the data from byte 255 down), then expanded: DLE
// (144) starts a copy of 3 or more bytes from up to 4096 back, the compression factor
// deciding how V splits into length and distance bits. Bytes before the start count as
// zeros.
#include "bitio.h"
#include "decode.h"

#include <cstdint>

namespace {

constexpr int DLE = 144;

struct FollowerSet {
    uint8_t size = 0;
    uint8_t width = 0; // bits of an index into the set
    uint8_t bytes[32] = {};
};

int index_width(int n)
{
    int w = 0;
    while ((1 << w) < n)
        w++;
    return n == 1 ? 1 : w;
}

} // namespace

int unreduce(const DecodeIo& io, uint64_t out_size, int factor)
{
    if (factor < 1 || factor > 4)
        return DECODE_DATA;
    if (out_size == 0)
        return DECODE_OK;
    BitIn in;
    ByteOut out;
    decode_begin(&in, &out, io, 4096, out_size);

    FollowerSet sets[256];
    for (int j = 255; j >= 0; j--) {
        int n = bits_get(&in, 6);
        if (n > 32)
            return DECODE_DATA;
        sets[j].size = n;
        sets[j].width = index_width(n);
        for (int k = 0; k < n; k++)
            sets[j].bytes[k] = bits_get(&in, 8);
        if (in.bad)
            return DECODE_DATA;
    }

    const int len_mask = (1 << (8 - factor)) - 1;
    int last = 0;
    int state = 0;
    int v = 0;
    int len = 0;
    while (out.total < out.limit && !out.failed) {
        bits_refill(&in);
        const FollowerSet& set = sets[last];
        int c;
        if (set.size == 0 || bits_get(&in, 1)) {
            c = bits_get(&in, 8);
        } else {
            int i = bits_get(&in, set.width);
            if (i >= set.size)
                return DECODE_DATA;
            c = set.bytes[i];
        }
        if (in.bad)
            return DECODE_DATA;
        last = c;
        switch (state) {
        case 0:
            if (c != DLE)
                out_byte(&out, c);
            else
                state = 1;
            break;
        case 1:
            if (c == 0) {
                out_byte(&out, DLE);
                state = 0;
            } else {
                v = c;
                len = v & len_mask;
                state = len == len_mask ? 2 : 3;
            }
            break;
        case 2:
            len += c;
            state = 3;
            break;
        default: {
            size_t dist = ((v >> (8 - factor)) << 8) + c + 1;
            uint64_t n = len + 3;
            if (n > out.limit - out.total)
                n = out.limit - out.total;
            out_copy(&out, dist, n);
            state = 0;
            break;
        }
        }
    }
    out_flush(&out);
    return out.failed ? DECODE_WRITE : DECODE_OK;
}
