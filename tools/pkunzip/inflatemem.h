// Deflate from memory into memory, for the small entries that are held whole: a stream costs
// nothing to set up beyond its own code tables, and those are no bigger than its longest codes
// need (a block of a hundred bytes has codes of a few bits). It accepts exactly the streams
// zlib's raw inflate accepts.
#pragma once

#include "bitio.h"

#include <cstddef>
#include <cstdint>

// A decoder's tables, kept from stream to stream so that they are allocated once.
struct InflateTables {
    Huff lit, dist, codes;
    Huff fixed_lit, fixed_dist;
    bool fixed_built = false;
};

enum {
    INFLATE_MEM_OK = 0,   // the stream ended
    INFLATE_MEM_DATA = 1, // damaged, or it runs past the end of the input
    INFLATE_MEM_FULL = 2, // it goes on past the output's room
};

// Inflates the raw deflate stream at src (src_len bytes; a stream that needs more is damaged)
// into dst, which has room for cap bytes. On INFLATE_MEM_OK, *in_used is the bytes the stream
// took (its last one counted whole) and *out_len what it made; on INFLATE_MEM_FULL, *out_len is
// cap.
int inflate_memory(InflateTables* t, const uint8_t* src, size_t src_len, uint8_t* dst, size_t cap,
                   size_t* in_used, size_t* out_len);
