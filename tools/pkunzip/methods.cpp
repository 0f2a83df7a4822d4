// The compression methods: which are extracted, how much each can make of its data, the
// decoder each is read with, and the verb its progress line shows.
#include "extract.h"

#include <bzlib.h>

#include <cstring>
#include <vector>

namespace pkunzip {

int method_supported(uint16_t method)
{
    return method <= METHOD_IMPLODE || method == METHOD_DEFLATE || method == METHOD_DEFLATE64 ||
           method == METHOD_BZIP2;
}

uint64_t max_output(uint16_t method, uint64_t comp)
{
    uint64_t ratio;
    switch (method) {
    case METHOD_STORE: return comp;
    case METHOD_SHRINK: // a code of at least 9 bits gives at most 8192 bytes
        ratio = 7300;
        break;
    case 2:
    case 3:
    case 4:
    case 5: // reduce and implode stay well below deflate
    case METHOD_IMPLODE:
    case METHOD_DEFLATE: // 258 bytes for two bits at the best
        ratio = 1032;
        break;
    case METHOD_DEFLATE64: // 65538 bytes for 18 bits
        ratio = 29128;
        break;
    case METHOD_BZIP2: // a block of 45 MB packs into no less than about 22 bytes
        ratio = 1u << 22;
        break;
    default: return UINT64_MAX;
    }
    unsigned __int128 most = (unsigned __int128)(comp + 1) * ratio;
    return most > UINT64_MAX ? UINT64_MAX : uint64_t(most);
}

namespace {

// bzip2 through libbz2, behind the interface of the project's own decoders: exactly out_size
// bytes or an error, never more.
int unbzip2(const DecodeIo& io, uint64_t out_size)
{
    bz_stream bz;
    memset(&bz, 0, sizeof bz);
    if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK)
        return DECODE_MEMORY;
    std::vector<uint8_t> in(1u << 16), out(1u << 16);
    uint64_t produced = 0;
    int result = DECODE_OK;
    int at_end = 0;
    for (;;) {
        if (bz.avail_in == 0 && !at_end) {
            long n = io.read(io.ctx, in.data(), in.size());
            if (n < 0) {
                result = DECODE_DATA;
                break;
            }
            at_end = n == 0;
            bz.next_in = reinterpret_cast<char*>(in.data());
            bz.avail_in = unsigned(n);
        }
        bz.next_out = reinterpret_cast<char*>(out.data());
        bz.avail_out = unsigned(out.size());
        int ret = BZ2_bzDecompress(&bz);
        size_t got = out.size() - bz.avail_out;
        if (got > out_size - produced) {
            result = DECODE_DATA;
            break;
        }
        if (got && io.write(io.ctx, out.data(), got) != 0) {
            result = DECODE_WRITE;
            break;
        }
        produced += got;
        if (ret == BZ_STREAM_END)
            break;
        if (ret != BZ_OK) {
            result = ret == BZ_MEM_ERROR ? DECODE_MEMORY : DECODE_DATA;
            break;
        }
        if (at_end && bz.avail_in == 0 && got == 0) {
            result = DECODE_DATA; // the data ends inside the stream
            break;
        }
    }
    BZ2_bzDecompressEnd(&bz);
    if (result == DECODE_OK && produced != out_size)
        result = DECODE_DATA;
    return result;
}

} // namespace

int decode_entry(const DecodeIo& io, uint16_t method, uint16_t flags, uint64_t size)
{
    switch (method) {
    case METHOD_SHRINK: return unshrink(io, size);
    case METHOD_IMPLODE: return explode(io, size, flags);
    case METHOD_DEFLATE64: return inflate64(io, size);
    case METHOD_BZIP2: return unbzip2(io, size);
    default:
        if (method >= METHOD_REDUCE1 && method <= METHOD_REDUCE4)
            return unreduce(io, size, method - 1);
        return DECODE_DATA;
    }
}

const char* method_verb(uint16_t method)
{
    switch (method) {
    case METHOD_STORE: return "Extracting";
    case METHOD_SHRINK: return "Unshrinking";
    case 2:
    case 3:
    case 4:
    case 5: return "Expanding";
    case METHOD_IMPLODE: return "Exploding";
    case METHOD_BZIP2: return "Bunzipping";
    default: return "Inflating";
    }
}

} // namespace pkunzip
