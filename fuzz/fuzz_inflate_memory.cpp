// Fuzzes the small entries' inflater against zlib's raw inflate: the same input and the same
// room must give the same verdict, and where zlib reads a stream to its end, the same bytes
// from the same number of input bytes. Header: the output's room (2 bytes, little-endian).
#include "decode_target.h"
#include "pkunzip/inflatemem.h"

#include <zlib.h>

#include <memory>

namespace {

Bytes raw_deflate(const Bytes& data, int level, int strategy)
{
    z_stream zs = {};
    deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, strategy);
    Bytes out(deflateBound(&zs, data.size()));
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = uInt(data.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

} // namespace

extern "C" void kor_fuzz_seeds(std::vector<std::vector<uint8_t>>* seeds)
{
    for (const Bytes& b : fuzz_samples()) {
        for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE}) {
            Bytes small(b.begin(), b.begin() + 100);
            const Bytes* const both[] = {&b, &small};
            for (const Bytes* data : both) {
                Bytes seed = {uint8_t(data->size()), uint8_t(data->size() >> 8)};
                Bytes packed = raw_deflate(*data, 6, strategy);
                seed.insert(seed.end(), packed.begin(), packed.end());
                seeds->push_back(seed);
            }
        }
        Bytes stored = {uint8_t(b.size()), uint8_t(b.size() >> 8)};
        Bytes packed = raw_deflate(b, 0, Z_DEFAULT_STRATEGY);
        stored.insert(stored.end(), packed.begin(), packed.end());
        seeds->push_back(stored);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    size_t room = size_t(data[0] | data[1] << 8);
    // Exactly the input's and the output's bytes on the heap, so that a read or a write past
    // either is caught.
    std::vector<uint8_t> in(data + 2, data + size);
    std::unique_ptr<uint8_t[]> ours(new uint8_t[room ? room : 1]);
    std::unique_ptr<uint8_t[]> theirs(new uint8_t[room ? room : 1]);

    static InflateTables tables;
    size_t in_used = 0, out_len = 0;
    int r = inflate_memory(&tables, in.data(), in.size(), ours.get(), room, &in_used, &out_len);

    z_stream zs = {};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
        abort();
    zs.next_in = in.data();
    zs.avail_in = uInt(in.size());
    zs.next_out = theirs.get();
    zs.avail_out = uInt(room);
    int z = inflate(&zs, Z_FINISH);
    size_t z_in = zs.total_in, z_out = zs.total_out;
    inflateEnd(&zs);

    if ((r == INFLATE_MEM_OK) != (z == Z_STREAM_END))
        abort();
    if (r == INFLATE_MEM_OK &&
        (out_len != z_out || in_used != z_in || memcmp(ours.get(), theirs.get(), out_len) != 0))
        abort();
    // Room that ran out is told apart from damage as zlib tells it.
    if (r == INFLATE_MEM_FULL && !(z == Z_BUF_ERROR && zs.avail_out == 0))
        abort();
    return 0;
}
