// UTF-8 text beside code page 437, and the names of ZIP entries: one set of rules for the
// extractor and the contents listing, so that both read every name the same way.
#include "dos/dos.h"

#include <algorithm>

namespace {

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(le16(p)) | static_cast<uint32_t>(le16(p + 2)) << 16;
}

// CRC-32 (the ZIP polynomial), bit by bit: only names are checked with it.
uint32_t crc32_of(const uint8_t* p, size_t n)
{
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < n; i++) {
        crc ^= p[i];
        for (int k = 0; k < 8; k++)
            crc = crc >> 1 ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// The systems whose names are in the PC's code page unless marked as UTF-8: MS-DOS (FAT),
// OS/2 (HPFS), Windows NT (NTFS) and VFAT, as Info-ZIP's unzip takes them.
bool oem_host(int host) { return host == 0 || host == 6 || host == 11 || host == 14; }

} // namespace

size_t dos_utf8_lead_length(uint8_t lead)
{
    if (lead < 0x80)
        return 1;
    if (lead < 0xC2 || lead > 0xF4)
        return 0;
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
}

int dos_utf8_next(const uint8_t* s, size_t n, size_t* length, uint32_t* code)
{
    *length = n == 0 ? 0 : 1;
    if (n == 0)
        return DOS_UTF8_MORE;
    size_t len = dos_utf8_lead_length(s[0]);
    if (len == 0)
        return DOS_UTF8_BAD;
    uint32_t c = len == 1 ? s[0] : s[0] & (0x7F >> len);
    for (size_t i = 1; i < len; i++) {
        *length = i;
        if (i >= n)
            return DOS_UTF8_MORE;
        if ((s[i] & 0xC0) != 0x80)
            return DOS_UTF8_BAD;
        c = c << 6 | (s[i] & 0x3F);
    }
    *length = len;
    static const uint32_t lowest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < lowest[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return DOS_UTF8_BAD;
    *code = c;
    return DOS_UTF8_CHAR;
}

size_t dos_utf8_char(const uint8_t* s, size_t n, uint32_t* code)
{
    size_t length = 0;
    return dos_utf8_next(s, n, &length, code) == DOS_UTF8_CHAR ? length : 0;
}

int dos_utf8_valid(const std::string& s)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
    for (size_t i = 0; i < s.size();) {
        uint32_t code;
        size_t len = dos_utf8_char(p + i, s.size() - i, &code);
        if (len == 0)
            return 0;
        i += len;
    }
    return 1;
}

void dos_utf8_put(std::string* out, uint32_t c)
{
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | c >> 6));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | c >> 12));
        out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | c >> 18));
        out->push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string dos_cp437_to_utf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char ch : text)
        dos_utf8_put(&out, ch < 0x80 ? ch : dos_cp437_to_unicode(ch));
    return out;
}

std::string dos_utf8_to_cp437(const std::string& utf8)
{
    std::string out;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(utf8.data());
    for (size_t i = 0; i < utf8.size();) {
        uint32_t code = 0;
        size_t len = dos_utf8_char(p + i, utf8.size() - i, &code);
        if (len == 0) {
            out.push_back('?');
            i++;
            continue;
        }
        int ch = code < 0x80 ? static_cast<int>(code) : dos_unicode_to_cp437(code);
        out.push_back(ch >= 0 ? static_cast<char>(ch) : '?');
        i += len;
    }
    return out;
}

int dos_zip_unicode_path(const uint8_t* extra, size_t elen, const std::string& raw,
                         std::string* out)
{
    for (const uint8_t* x = extra; elen >= 4 && x + 4 <= extra + elen;) {
        uint16_t id = le16(x), len = le16(x + 2);
        const uint8_t* v = x + 4;
        if (len > extra + elen - v)
            break;
        if (id == 0x7075 && len > 5 && v[0] == 1 &&
            le32(v + 1) == crc32_of(reinterpret_cast<const uint8_t*>(raw.data()), raw.size())) {
            out->assign(reinterpret_cast<const char*>(v + 5), len - 5);
            return 1;
        }
        x = v + len;
    }
    return 0;
}

std::string dos_zip_name(const uint8_t* name, size_t nlen, uint16_t flags, const uint8_t* extra,
                         size_t elen, int host)
{
    std::string raw(reinterpret_cast<const char*>(name), nlen);
    if ((flags & 0x800) && dos_utf8_valid(raw))
        return raw;
    std::string unicode;
    if (dos_zip_unicode_path(extra, elen, raw, &unicode) && dos_utf8_valid(unicode))
        return unicode;
    bool ascii = std::all_of(raw.begin(), raw.end(), [](char c) { return (c & 0x80) == 0; });
    if (ascii || (!oem_host(host) && !(flags & 0x800) && dos_utf8_valid(raw)))
        return raw;
    return dos_cp437_to_utf8(raw);
}

void dos_blank_controls(std::string* text)
{
    for (char& ch : *text)
        if (static_cast<unsigned char>(ch) < 32 || ch == 127)
            ch = '_';
}
