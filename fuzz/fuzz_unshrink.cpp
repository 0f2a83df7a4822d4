// Fuzzes unshrink on raw streams (see decode_target.h for the input's header), and compares
// it with the reference decoder: the same result and the same bytes, read in the header's
// chunks, a byte at a time or 64 KB at a time.
#include "decode_target.h"
#include "support/unshrink_reference.h"

#include <algorithm>

namespace {

struct Run {
    const uint8_t* in;
    size_t size;
    size_t pos;
    size_t step;
    std::vector<uint8_t> out;
};

long run_read(void* ctx, uint8_t* buf, size_t n)
{
    Run* r = static_cast<Run*>(ctx);
    size_t k = std::min({n, r->step, r->size - r->pos});
    std::memcpy(buf, r->in + r->pos, k);
    r->pos += k;
    return static_cast<long>(k);
}

int run_write(void* ctx, const uint8_t* buf, size_t n)
{
    Run* r = static_cast<Run*>(ctx);
    r->out.insert(r->out.end(), buf, buf + n);
    return 0;
}

template <typename Decode>
int decode_all(Decode decode, const uint8_t* in, size_t size, size_t step, uint64_t limit,
               std::vector<uint8_t>* out)
{
    Run r{in, size, 0, step, {}};
    DecodeIo io{run_read, run_write, &r};
    int code = decode(io, limit);
    *out = std::move(r.out);
    return code;
}

} // namespace

extern "C" void kor_fuzz_seeds(std::vector<std::vector<uint8_t>>* seeds)
{
    for (const Bytes& b : fuzz_samples())
        seeds->push_back(fuzz_seed(legacy_shrink(b), b, 0));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_decode(data, size,
                [](const DecodeIo& io, uint64_t n, uint8_t) { return unshrink(io, n); });
    if (size < FUZZ_HEADER)
        return 0;
    const uint8_t* in = data + FUZZ_HEADER;
    size_t in_size = size - FUZZ_HEADER;
    uint64_t limit = data[0] | data[1] << 8;
    std::vector<uint8_t> want, got;
    int expect = decode_all(unshrink_reference, in, in_size, 65536, limit, &want);
    for (size_t step : {size_t(data[3]) + 1, size_t(1), size_t(65536)}) {
        if (decode_all(unshrink, in, in_size, step, limit, &got) != expect || got != want)
            std::abort();
    }
    return 0;
}
