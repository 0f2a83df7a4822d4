// What the decoders share: a reader of bits least significant first over DecodeIo, a
// sliding output window that hands full chunks to the sink, and a canonical Huffman table.
#pragma once

#include "decode.h"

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

// Tops the holder up to at least 57 bits; past the end of the input with zeros that, once
// taken, mark the stream as bad.
inline void bits_refill(BitIn* in)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (in->len - in->pos >= 8) {
        // Eight bytes at once; those past the new count are loaded again, unchanged, next time.
        uint64_t v;
        std::memcpy(&v, in->buf.data() + in->pos, 8);
        in->bits |= v << in->count;
        in->pos += (63 - in->count) >> 3;
        in->count |= 56;
        return;
    }
#endif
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

// Output through a window of a power-of-two size, written to the sink each time it fills.
// The window starts zeroed, so a copy from before the start of the data yields zeros.
struct ByteOut {
    const DecodeIo* io = nullptr;
    std::vector<uint8_t> win;
    size_t mask = 0;
    size_t pos = 0;
    uint64_t total = 0;
    uint64_t limit = 0;
    bool failed = false;
};

inline void out_init(ByteOut* out, const DecodeIo& io, size_t size, uint64_t limit)
{
    out->io = &io;
    out->win.assign(size, 0);
    out->mask = size - 1;
    out->limit = limit;
}

// The reader and the writer of one decoding: the window of window bytes, and out_size bytes
// at the most.
inline void decode_begin(BitIn* in, ByteOut* out, const DecodeIo& io, size_t window,
                         uint64_t out_size)
{
    bits_init(in, io);
    out_init(out, io, window, out_size);
}

inline void out_flush(ByteOut* out)
{
    if (out->pos && !out->failed && out->io->write(out->io->ctx, out->win.data(), out->pos) != 0)
        out->failed = true;
    out->pos = 0;
}

inline void out_byte(ByteOut* out, uint8_t b)
{
    out->win[out->pos++] = b;
    out->total++;
    if (out->pos == out->win.size())
        out_flush(out);
}

// Copies len bytes from dist back (1 <= dist <= window size); the caller keeps len within
// the limit. Every decoder's window is at least 8 bytes longer than its longest distance: a
// copy may then write up to 8 bytes past its end, which no later copy reads before they are
// written again.
inline void out_copy(ByteOut* out, size_t dist, size_t len)
{
    size_t from = (out->pos - dist) & out->mask;
    size_t size = out->win.size();
    if (dist >= 8 && out->pos + len + 8 <= size && from + len + 8 <= size) {
        // Eight bytes at a time: each piece reads bytes at least eight behind what it writes.
        uint8_t* d = out->win.data() + out->pos;
        const uint8_t* s = out->win.data() + from;
        for (size_t i = 0; i < len; i += 8) {
            uint64_t v;
            std::memcpy(&v, s + i, 8);
            std::memcpy(d + i, &v, 8);
        }
        out->pos += len;
        out->total += len;
        return;
    }
    out->total += len;
    while (len > 0) {
        size_t from = (out->pos - dist) & out->mask;
        size_t n = len;
        if (n > out->win.size() - out->pos)
            n = out->win.size() - out->pos;
        if (n > out->win.size() - from)
            n = out->win.size() - from;
        uint8_t* d = out->win.data() + out->pos;
        const uint8_t* s = out->win.data() + from;
        if (dist >= n && (from + n <= out->pos || out->pos + n <= from)) {
            std::memcpy(d, s, n);
        } else {
            for (size_t i = 0; i < n; i++)
                d[i] = s[i];
        }
        out->pos += n;
        len -= n;
        if (out->pos == out->win.size())
            out_flush(out);
    }
}

// A canonical prefix code of up to 16 bits read first bit first: a direct table for the
// short codes and a walk by code length for the rest.
constexpr int HUFF_FAST = 10;
constexpr int HUFF_MAXBITS = 16;

struct Huff {
    uint16_t count[HUFF_MAXBITS + 1] = {};
    uint16_t symbol[320] = {};
    uint16_t fast[1 << HUFF_FAST] = {}; // symbol | length << 12; 0 for a longer code
};

enum { HUFF_COMPLETE = 0, HUFF_INCOMPLETE = 1, HUFF_OVERSUBSCRIBED = 2 };

// Builds the code from n code lengths (0 = symbol unused, n <= 320).
inline int huff_build(Huff* h, const uint8_t* lengths, int n)
{
    *h = Huff{};
    for (int s = 0; s < n; s++)
        h->count[lengths[s]]++;
    h->count[0] = 0;
    int left = 1;
    for (int len = 1; len <= HUFF_MAXBITS; len++) {
        left = (left << 1) - h->count[len];
        if (left < 0)
            return HUFF_OVERSUBSCRIBED;
    }
    uint16_t offs[HUFF_MAXBITS + 2] = {};
    for (int len = 1; len <= HUFF_MAXBITS; len++)
        offs[len + 1] = offs[len] + h->count[len];
    for (int s = 0; s < n; s++)
        if (lengths[s])
            h->symbol[offs[lengths[s]]++] = s;
    // Canonical codes in symbol order; the short ones go into the direct table bit-reversed.
    uint32_t code = 0;
    int index = 0;
    for (int len = 1; len <= HUFF_MAXBITS; len++) {
        for (int k = 0; k < h->count[len]; k++, index++, code++) {
            if (len > HUFF_FAST)
                continue;
            uint32_t rev = 0;
            for (int b = 0; b < len; b++)
                rev |= ((code >> b) & 1) << (len - 1 - b);
            for (uint32_t i = rev; i < (1u << HUFF_FAST); i += 1u << len)
                h->fast[i] = static_cast<uint16_t>(h->symbol[index] | len << 12);
        }
        code <<= 1;
    }
    return left > 0 ? HUFF_INCOMPLETE : HUFF_COMPLETE;
}

// Decodes one symbol from the next 16 bits; sets *len to its length. -1 for no code.
inline int huff_decode(const Huff& h, uint32_t bits, int* len)
{
    uint16_t e = h.fast[bits & ((1u << HUFF_FAST) - 1)];
    if (e) {
        *len = e >> 12;
        return e & 0xFFF;
    }
    int code = 0, first = 0, index = 0;
    for (int l = 1; l <= HUFF_MAXBITS; l++) {
        code |= (bits >> (l - 1)) & 1;
        int count = h.count[l];
        if (code - count < first) {
            *len = l;
            return h.symbol[index + (code - first)];
        }
        index += count;
        first += count;
        first <<= 1;
        code <<= 1;
    }
    return -1;
}
