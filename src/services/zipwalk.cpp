// ZIPREAD's walk: the records of an archive read through a byte source, counted and listed.
// Pure over the source, so that the file reader and the tests share it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dos/dos.h"
#include "services/zipread.h"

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

// A stored name as the listing shows it: read by the DOS layer's rules for ZIP names, as
// PKUNZIP reads it (host is the system that made it, -1 when the central directory does not
// tell), up to a NUL in it, and put in code page 437 with '?' for what the code page lacks.
// Control characters, which would break the listing's lines, become '_'. Cut to the name
// buffer.
void shown_name(const std::vector<uint8_t>& raw, uint16_t flags, const std::vector<uint8_t>& extra,
                int host, char* out)
{
    std::string name =
        dos_zip_name(raw.data(), raw.size(), flags, extra.data(), extra.size(), host);
    name.resize(std::min(name.size(), name.find('\0')));
    std::string shown = dos_utf8_to_cp437(name);
    dos_blank_controls(&shown);
    size_t kept = std::min<size_t>(shown.size(), ZIP_NAME_SIZE - 1);
    std::memcpy(out, shown.data(), kept);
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

// The system that made the entry whose local header is at pos, or -1 when the plan does not
// tell.
int host_at(const ZipWalkPlan* plan, uint64_t pos)
{
    if (!plan)
        return -1;
    auto it = std::lower_bound(plan->hosts.begin(), plan->hosts.end(),
                               std::pair<uint64_t, uint8_t>{pos, 0});
    return it != plan->hosts.end() && it->first == pos ? it->second : -1;
}

uint64_t le64(const uint8_t* p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }

// The walk's source with the bytes read ahead and not yet consumed put in front of it: the
// search for a data descriptor reads past the descriptor's end.
struct Reader {
    ZipSource* source;
    std::vector<uint8_t> ahead;
    size_t used = 0;
    uint64_t at = 0; // the archive position of the next byte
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
    uint32_t got = n + (count > n ? r->source->read(r->source->context, out + n, count - n) : 0);
    r->at += got;
    return got;
}

int pass(Reader* r, uint64_t count)
{
    size_t n = static_cast<size_t>(std::min<uint64_t>(count, r->ahead.size() - r->used));
    drop_ahead(r, n);
    r->at += count;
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
                r->at -= window.size() - (i + end);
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

namespace {

// Where an archive's central directory stands, as the end record gives it: the extra bytes in
// front of the archive that its offsets leave out (base, 0 when they count them) and the first
// local header, found as Info-ZIP's unzip finds it. 0 when no end record leads to one.
struct Directory {
    uint64_t at = 0;
    uint64_t size = 0;
    uint64_t base = 0;
    uint64_t first_local = 0;
};

int find_directory(ZipReadAt read_at, void* context, uint64_t size, Directory* found)
{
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
        for (uint64_t base : {extra, uint64_t(0)}) {
            uint8_t first[4];
            if (read_at(context, local + base, first, 4) == 4 && is_signature(first, SIG_LOCAL)) {
                *found = {cd_offset + extra, cd_size, base, local + base};
                return 1;
            }
        }
    }
    return 0;
}

// The directory's records read for the systems that made the entries: no more than the
// listing can show.
constexpr size_t HOST_RECORDS = 1024;
constexpr uint64_t HOST_BYTES = 1u << 20;

} // namespace

uint64_t zip_walk_start(ZipReadAt read_at, void* context, uint64_t size)
{
    uint8_t sig[4];
    if (read_at(context, 0, sig, 4) < 4)
        return 0;
    uint32_t kind = le32(sig);
    if (kind == SIG_LOCAL || kind == SIG_CENTRAL || kind == SIG_END)
        return 0;
    Directory d;
    return find_directory(read_at, context, size, &d) ? d.first_local : 0;
}

void zip_walk_plan(ZipReadAt read_at, void* context, uint64_t size, int with_hosts,
                   ZipWalkPlan* plan)
{
    plan->start = zip_walk_start(read_at, context, size);
    plan->hosts.clear();
    Directory d;
    if (!with_hosts || !find_directory(read_at, context, size, &d))
        return;
    std::vector<uint8_t> cd(static_cast<size_t>(std::min(d.size, HOST_BYTES)));
    cd.resize(read_at(context, d.at, cd.data(), static_cast<uint32_t>(cd.size())));
    for (size_t p = 0; p + 46 <= cd.size() && plan->hosts.size() < HOST_RECORDS;) {
        const uint8_t* c = cd.data() + p;
        if (!is_signature(c, SIG_CENTRAL))
            break;
        uint32_t local = le32(c + 42);
        if (local != 0xFFFFFFFF)
            plan->hosts.push_back({local + d.base, c[5]});
        p += 46 + static_cast<size_t>(le16(c + 28)) + le16(c + 30) + le16(c + 32);
    }
    std::sort(plan->hosts.begin(), plan->hosts.end());
}

void zip_scan_start(char* text)
{
    zip_file_count = 0;
    zip_dir_entries = 0;
    zip_total_size = 0;
    if (text)
        std::strcpy(text, LIST_HEADER);
}

void zip_scan_entries(ZipSource* source, char* text, const ZipWalkPlan* plan)
{
    size_t length = text ? std::strlen(text) : 0;
    if (text && length > ZIP_TEXT_LIMIT)
        return;
    Reader reader{source, {}, 0, plan ? plan->start : 0};
    Reader* r = &reader;
    std::vector<uint8_t> raw, extra;
    for (;;) {
        uint64_t record_at = r->at;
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
            // The name and the extra field (which may give the name in UTF-8) are read whole
            // for the listing; without a text they are only passed over, all but the name's
            // last byte, which tells a directory entry ("BIN/").
            int wide = compressed == 0xFFFFFFFF || uncompressed == 0xFFFFFFFF;
            raw.resize(text ? name_length : 0);
            uint32_t got = take(r, raw.data(), static_cast<uint32_t>(raw.size()));
            ended = got < raw.size();
            raw.resize(got);
            uint8_t last = got > 0 ? raw[got - 1] : 0;
            if (!ended && !text && name_length > 0) {
                ended = name_length > 1 && pass(r, name_length - 1);
                ended = ended || take(r, &last, 1) < 1;
            }
            extra.resize(text || wide ? extra_length : 0);
            if (!ended) {
                got = take(r, extra.data(), static_cast<uint32_t>(extra.size()));
                ended = got < extra.size();
                extra.resize(got);
                if (!ended && extra.empty())
                    ended = pass(r, extra_length);
            }
            if (!ended && wide)
                local_zip64(extra.data(), extra_length, &compressed, &uncompressed);
            char name[ZIP_NAME_SIZE] = "";
            if (text)
                shown_name(raw, flags, extra, host_at(plan, record_at), name);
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
    ZipWalkPlan plan;
    zip_walk_plan(memory_read_at, &memory, size, text != nullptr, &plan);
    memory.pos = static_cast<size_t>(plan.start);
    ZipSource source{&memory, memory_read, memory_skip};
    zip_scan_entries(&source, text, &plan);
}
