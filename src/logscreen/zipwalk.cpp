// ZIPREAD's walk: the records of an archive read through a byte source, counted and listed.
// Pure over the source, so that the file reader and the tests share it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dos/dos.h"
#include "logscreen/zipread.h"

int16_t zip_file_count = 0;
int16_t zip_dir_entries = 0;
uint32_t zip_total_size = 0;

namespace {

constexpr uint32_t SIG_LOCAL = 0x04034B50;
constexpr uint32_t SIG_CENTRAL = 0x02014B50;
constexpr uint32_t SIG_END = 0x06054B50;

const char* const LIST_HEADER = "\n\r  File Name                 Uncompressed Size (bytes)\n\r\n\r";
const char* const TRUNCATED =
    " List Truncated. The Zip file contains more files than KOR can display.";

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The most bytes of a stored name the listing can show: 79 characters of up to four bytes.
constexpr uint32_t NAME_BYTES = 4 * (ZIP_NAME_SIZE - 1);

// A stored name as the listing shows it, in code page 437: a name marked as UTF-8 (general
// purpose bit 11) is converted, with '?' for what the code page lacks; any other name is in
// the code page already. Control characters, which would break the listing's lines, become
// '_'. Cut to the name buffer.
void shown_name(const uint8_t* p, uint32_t n, uint16_t flags, char* out)
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n && kept < ZIP_NAME_SIZE - 1;) {
        uint32_t code = p[i];
        uint32_t len = 1;
        if ((flags & 0x800) && code >= 0x80) {
            len = code >= 0xF0 ? 4 : code >= 0xE0 ? 3 : code >= 0xC0 ? 2 : 0;
            int valid = len > 0 && i + len <= n;
            for (uint32_t k = 1; valid && k < len; k++)
                valid = (p[i + k] & 0xC0) == 0x80;
            if (valid) {
                code &= 0x3F >> (len - 1);
                for (uint32_t k = 1; k < len; k++)
                    code = code << 6 | (p[i + k] & 0x3F);
                int ch = dos_unicode_to_cp437(code);
                code = ch > 0 ? static_cast<uint32_t>(ch) : '?';
            } else {
                len = 1;
                code = '?';
            }
        }
        out[kept++] = code < 32 || code == 127 ? '_' : static_cast<char>(code);
        i += len;
    }
    out[kept] = '\0';
}

// Appends to the listing without ever passing the end of its buffer.
void append_text(char* text, size_t* length, const char* fmt, const char* name, uint32_t size)
{
    if (*length + 1 >= ZIP_TEXT_SIZE)
        return;
    size_t room = ZIP_TEXT_SIZE - *length;
    int n = fmt ? std::snprintf(text + *length, room, fmt, name, static_cast<unsigned long>(size))
                : std::snprintf(text + *length, room, "%s", name);
    if (n > 0)
        *length += std::min(static_cast<size_t>(n), room - 1);
}

struct MemorySource {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

uint32_t memory_read(void* context, void* buffer, uint32_t count)
{
    MemorySource* m = static_cast<MemorySource*>(context);
    size_t n = std::min(static_cast<size_t>(count), m->size - m->pos);
    if (n > 0)
        std::memcpy(buffer, m->data + m->pos, n);
    m->pos += n;
    return static_cast<uint32_t>(n);
}

int memory_skip(void* context, uint32_t count)
{
    MemorySource* m = static_cast<MemorySource*>(context);
    if (count > m->size - m->pos) {
        m->pos = m->size;
        return 1;
    }
    m->pos += count;
    return 0;
}

uint32_t memory_read_at(void* context, uint64_t pos, void* buffer, uint32_t count)
{
    MemorySource* m = static_cast<MemorySource*>(context);
    if (pos >= m->size)
        return 0;
    size_t n = std::min(static_cast<size_t>(count), static_cast<size_t>(m->size - pos));
    std::memcpy(buffer, m->data + pos, n);
    return static_cast<uint32_t>(n);
}

int is_signature(const uint8_t* p, uint32_t kind) { return le32(p) == kind; }

uint64_t le64(const uint8_t* p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }

// The walk's source with the bytes read ahead and not yet consumed put in front of it: the
// search for a data descriptor reads past the descriptor's end.
struct Reader {
    ZipSource* source;
    std::vector<uint8_t> ahead;
    size_t used = 0;
};

// Marks n bytes read ahead as consumed.
void drop_ahead(Reader* r, size_t n)
{
    r->used += n;
    if (r->used == r->ahead.size()) {
        r->ahead.clear();
        r->used = 0;
    }
}

uint32_t take(Reader* r, void* buffer, uint32_t count)
{
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(count, r->ahead.size() - r->used));
    if (n > 0)
        std::memcpy(out, r->ahead.data() + r->used, n);
    drop_ahead(r, n);
    return n + (count > n ? r->source->read(r->source->context, out + n, count - n) : 0);
}

int pass(Reader* r, uint64_t count)
{
    size_t n = static_cast<size_t>(std::min<uint64_t>(count, r->ahead.size() - r->used));
    drop_ahead(r, n);
    count -= n;
    // The source skips 32-bit counts: a ZIP64 size is passed in pieces.
    while (count > 0) {
        uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(count, 0x7FFFFFFF));
        if (r->source->skip(r->source->context, step))
            return 1;
        count -= step;
    }
    return 0;
}

// Bytes read too far go back in front of the source.
void unread(Reader* r, const uint8_t* bytes, size_t n)
{
    std::vector<uint8_t> rest(bytes, bytes + n);
    rest.insert(rest.end(), r->ahead.begin() + static_cast<long>(r->used), r->ahead.end());
    r->ahead = std::move(rest);
    r->used = 0;
}

// An entry with its sizes in the local header and a data descriptor behind its data all the
// same (Info-ZIP's zip writes both for an encrypted entry): the descriptor, with or without
// its signature, is passed, so that the walk goes on to the next record. 1 when the source ends.
int pass_descriptor(Reader* r, int wide)
{
    const uint32_t field = wide ? 8 : 4;
    uint8_t sig[4];
    uint32_t got = take(r, sig, 4);
    uint32_t kind = got == 4 ? le32(sig) : 0;
    if (kind == 0x08074B50)
        return pass(r, 4 + 2 * field);
    if (got < 4 || kind == SIG_LOCAL || kind == SIG_CENTRAL || kind == SIG_END) {
        unread(r, sig, got);
        return 0;
    }
    return pass(r, 2 * field); // the four bytes read were its CRC
}

// The sizes of a ZIP64 local header from its extra field (both are there when either
// overflowed), for the fields that overflowed.
void local_zip64(const uint8_t* extra, uint16_t length, uint64_t* compressed,
                 uint64_t* uncompressed)
{
    for (uint32_t i = 0; i + 4 <= length;) {
        uint16_t id = le16(extra + i), size = le16(extra + i + 2);
        if (i + 4 + size > length)
            return;
        if (id == 0x0001 && size >= 16) {
            if (*uncompressed == 0xFFFFFFFF)
                *uncompressed = le64(extra + i + 4);
            if (*compressed == 0xFFFFFFFF)
                *compressed = le64(extra + i + 12);
            return;
        }
        i += 4 + size;
    }
}

// An entry whose sizes follow its data (general purpose bit 3, as streaming tools write it):
// reads through the data to the data descriptor whose compressed size counts the bytes read,
// with its signature, or without one when the next record follows it. Leaves the reader
// behind the descriptor. 0 with the sizes, or 1 when the source ends first.
int find_descriptor(Reader* r, int wide, uint64_t* compressed, uint64_t* uncompressed)
{
    const size_t field = wide ? 8 : 4;
    const size_t longest = 4 + 4 + 2 * field + 4; // signature, CRC, sizes, next signature
    std::vector<uint8_t> window;
    uint64_t base = 0; // bytes of data before window[0]
    uint8_t chunk[16384];
    for (;;) {
        uint32_t got = take(r, chunk, sizeof chunk);
        window.insert(window.end(), chunk, chunk + got);
        // While more may come, a descriptor is looked for only where all of it has been read.
        size_t limit = !got                       ? window.size()
                       : window.size() >= longest ? window.size() - longest + 1
                                                  : 0;
        for (size_t i = 0; i < limit; i++) {
            const uint8_t* w = window.data() + i;
            size_t left = window.size() - i;
            uint64_t at = base + i;
            auto size_at = [&](size_t off) { return wide ? le64(w + off) : le32(w + off); };
            size_t end = 0;
            if (left >= 8 + 2 * field && is_signature(w, 0x08074B50) && size_at(8) == at) {
                end = 8 + 2 * field;
                *uncompressed = size_at(8 + field);
            } else if (left >= 4 + 2 * field + 4 && size_at(4) == at &&
                       (is_signature(w + 4 + 2 * field, SIG_LOCAL) ||
                        is_signature(w + 4 + 2 * field, SIG_CENTRAL))) {
                end = 4 + 2 * field;
                *uncompressed = size_at(4 + field);
            }
            if (end) {
                *compressed = at;
                // What was read beyond the descriptor goes back in front of the source.
                std::vector<uint8_t> rest(window.begin() + static_cast<long>(i + end),
                                          window.end());
                rest.insert(rest.end(), r->ahead.begin() + static_cast<long>(r->used),
                            r->ahead.end());
                r->ahead = std::move(rest);
                r->used = 0;
                return 0;
            }
        }
        if (!got)
            return 1;
        base += limit;
        window.erase(window.begin(), window.begin() + static_cast<long>(limit));
    }
}

} // namespace

uint64_t zip_walk_start(ZipReadAt read_at, void* context, uint64_t size)
{
    uint8_t sig[4];
    if (read_at(context, 0, sig, 4) < 4)
        return 0;
    uint32_t kind = le32(sig);
    if (kind == SIG_LOCAL || kind == SIG_CENTRAL || kind == SIG_END)
        return 0;
    // The end record stands in the last 64 KB and 22 bytes (its comment is at most 64 KB).
    uint64_t tail_at = size > 65557 ? size - 65557 : 0;
    std::vector<uint8_t> tail(static_cast<size_t>(size - tail_at));
    if (read_at(context, tail_at, tail.data(), static_cast<uint32_t>(tail.size())) < tail.size())
        return 0;
    for (size_t i = tail.size() >= 22 ? tail.size() - 22 + 1 : 0; i-- > 0;) {
        const uint8_t* e = tail.data() + i;
        if (!is_signature(e, SIG_END))
            continue;
        uint64_t record = tail_at + i;
        uint64_t cd_size = le32(e + 12);
        uint64_t cd_offset = le32(e + 16);
        // ZIP64: its end record (without extensible data) stands before the locator. zip
        // writes them to a pipe even for a small archive, so they are looked for always.
        uint8_t z[56];
        if (record >= 76 && read_at(context, record - 76, z, 56) == 56 &&
            is_signature(z, 0x06064B50)) {
            record -= 76;
            cd_size = le64(z + 40);
            cd_offset = le64(z + 48);
        } else if (cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF) {
            continue;
        }
        if (cd_offset > record || cd_size > record - cd_offset)
            continue;
        uint64_t extra = record - cd_size - cd_offset;
        uint8_t central[46];
        if (read_at(context, cd_offset + extra, central, 46) < 46 ||
            !is_signature(central, SIG_CENTRAL))
            continue;
        uint64_t local = le32(central + 42);
        // The offsets count the data in front (zip -A), or they do not.
        for (uint64_t start : {local + extra, local}) {
            uint8_t first[4];
            if (read_at(context, start, first, 4) == 4 && is_signature(first, SIG_LOCAL))
                return start;
        }
    }
    return 0;
}

void zip_scan_start(char* text)
{
    zip_file_count = 0;
    zip_dir_entries = 0;
    zip_total_size = 0;
    if (text)
        std::strcpy(text, LIST_HEADER);
}

void zip_scan_entries(ZipSource* source, char* text)
{
    size_t length = text ? std::strlen(text) : 0;
    if (text && length > ZIP_TEXT_LIMIT)
        return;
    Reader reader{source, {}, 0};
    Reader* r = &reader;
    for (;;) {
        uint8_t sig[4];
        if (take(r, sig, 4) < 4)
            return;
        uint32_t kind = le32(sig);
        int ended = 0;
        if (kind == SIG_LOCAL) {
            uint8_t header[26];
            if (take(r, header, 26) < 26)
                return;
            uint16_t flags = le16(header + 2);
            uint64_t compressed = le32(header + 14);
            uint64_t uncompressed = le32(header + 18);
            uint16_t name_length = le16(header + 22);
            uint16_t extra_length = le16(header + 24);
            // A long name is cut to the buffer, but all of it is consumed: the next record
            // starts after it. Without a text the name is only passed over.
            uint8_t raw[NAME_BYTES];
            uint32_t keep = text ? std::min<uint32_t>(name_length, NAME_BYTES) : 0;
            uint32_t got = take(r, raw, keep);
            ended = got < keep;
            uint8_t last = got > 0 ? raw[got - 1] : 0;
            // The last byte tells a directory entry ("BIN/"), also when the name is passed over.
            if (!ended && name_length > keep) {
                ended = name_length - keep > 1 && pass(r, name_length - keep - 1);
                ended = ended || take(r, &last, 1) < 1;
            }
            char name[ZIP_NAME_SIZE];
            shown_name(raw, got, flags, name);
            int wide = 0;
            if (!ended && (compressed == 0xFFFFFFFF || uncompressed == 0xFFFFFFFF)) {
                std::vector<uint8_t> extra(extra_length);
                ended = take(r, extra.data(), extra_length) < extra_length;
                local_zip64(extra.data(), extra_length, &compressed, &uncompressed);
                wide = 1;
            } else if (!ended) {
                ended = pass(r, extra_length);
            }
            // Sizes that follow the data (streaming tools, Java's jar): found behind it.
            if (!ended && (flags & 8) && compressed == 0)
                ended = find_descriptor(r, wide, &compressed, &uncompressed);
            else if (!ended)
                ended = pass(r, compressed) || ((flags & 8) && pass_descriptor(r, wide));
            uint32_t shown = static_cast<uint32_t>(std::min<uint64_t>(uncompressed, UINT32_MAX));
            if (text)
                append_text(text, &length, "  %-35s%7lu\n\r", name, shown);
            // The total is 32-bit: it stays at its largest rather than wrapping to a small one.
            zip_total_size =
                UINT32_MAX - zip_total_size < shown ? UINT32_MAX : zip_total_size + shown;
            if (zip_file_count < INT16_MAX) // the count is 16-bit; it must not turn negative
                zip_file_count++;
            if (!ended && (last == '/' || last == '\\') && zip_dir_entries < INT16_MAX)
                zip_dir_entries++;
        } else if (kind == SIG_CENTRAL) {
            // Only the signature: the next four bytes (version fields) end a sound walk here.
        } else if (kind == SIG_END) {
            uint8_t record[18];
            if (take(r, record, 18) < 18)
                return;
            ended = pass(r, le16(record + 16));
        } else {
            return;
        }
        if (text && length > ZIP_TEXT_LIMIT) {
            append_text(text, &length, nullptr, TRUNCATED, 0);
            return;
        }
        if (ended)
            return;
    }
}

void zip_scan_memory(const uint8_t* data, size_t size, char* text)
{
    zip_scan_start(text);
    MemorySource memory{data, size, 0};
    memory.pos = static_cast<size_t>(zip_walk_start(memory_read_at, &memory, size));
    ZipSource source{&memory, memory_read, memory_skip};
    zip_scan_entries(&source, text);
}
