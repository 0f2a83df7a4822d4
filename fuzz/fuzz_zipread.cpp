// Fuzzes the ZIP walk: no input may write past the listing buffer, leave it unterminated, or
// make the walk run on.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "services/zipread.h"

namespace {

void put(std::vector<uint8_t>* b, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; i++)
        b->push_back(i < 4 ? static_cast<uint8_t>(v >> (8 * i)) : 0);
}

std::vector<uint8_t> local(const char* name, uint32_t size, const char* data, uint16_t extra)
{
    std::vector<uint8_t> b;
    put(&b, 0x04034B50, 4);
    put(&b, 20, 2);
    put(&b, 0, 2);
    put(&b, 0, 2);
    put(&b, 0, 4);
    put(&b, 0, 4);
    put(&b, std::strlen(data), 4);
    put(&b, size, 4);
    put(&b, std::strlen(name), 2);
    put(&b, extra, 2);
    b.insert(b.end(), name, name + std::strlen(name));
    b.insert(b.end(), extra, 0);
    b.insert(b.end(), data, data + std::strlen(data));
    return b;
}

} // namespace

extern "C" void kor_fuzz_seeds(std::vector<std::vector<uint8_t>>* seeds)
{
    std::vector<uint8_t> a = local("README.TXT", 1234, "compressed", 4);
    std::vector<uint8_t> b = local("DIR/", 0, "", 0);
    a.insert(a.end(), b.begin(), b.end());
    std::vector<uint8_t> central;
    put(&central, 0x02014B50, 4);
    put(&central, 0, 42);
    a.insert(a.end(), central.begin(), central.end());
    std::vector<uint8_t> end;
    put(&end, 0x06054B50, 4);
    put(&end, 0, 16);
    put(&end, 5, 2);
    end.insert(end.end(), {'h', 'e', 'l', 'l', 'o'});
    seeds->push_back(a);
    seeds->push_back(end);
    std::vector<uint8_t> many;
    for (int i = 0; i < 60; i++) {
        std::vector<uint8_t> one =
            local("A-LONG-NAME-OF-A-FILE-IN-THE-ARCHIVE.TXT", 4000000000u, "", 0);
        many.insert(many.end(), one.begin(), one.end());
    }
    seeds->push_back(many);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::vector<char> text(ZIP_TEXT_SIZE + 64);
    std::memset(text.data(), 0, ZIP_TEXT_SIZE);
    std::memset(text.data() + ZIP_TEXT_SIZE, 0x5A, 64);
    zip_scan_memory(data, size, text.data());
    for (int i = 0; i < 64; i++)
        if (text[ZIP_TEXT_SIZE + i] != 0x5A)
            std::abort();
    if (!std::memchr(text.data(), 0, ZIP_TEXT_SIZE))
        std::abort();
    if (zip_file_count < 0 || static_cast<size_t>(zip_file_count) > size / 30)
        std::abort();
    zip_scan_memory(data, size, nullptr);
    if (zip_file_count < 0)
        std::abort();
    return 0;
}
