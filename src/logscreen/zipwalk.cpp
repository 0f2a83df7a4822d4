// ZIPREAD's walk: the records of an archive read through a byte source, counted and listed.
// Pure over the source, so that the file reader and the tests share it.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "logscreen/zipread.h"

int16_t zip_file_count = 0;
uint32_t zip_total_size = 0;

namespace {

constexpr uint32_t SIG_LOCAL = 0x04034B50;
constexpr uint32_t SIG_CENTRAL = 0x02014B50;
constexpr uint32_t SIG_END = 0x06054B50;

const char* const LIST_HEADER =
    "\n\r  File Name                 Uncompressed Size (bytes)\n\r\n\r";
const char* const TRUNCATED =
    " List Truncated. The Zip file contains more files than KOR can display.";

uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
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

}  // namespace

void zip_scan_start(char* text)
{
    zip_file_count = 0;
    zip_total_size = 0;
    if (text)
        std::strcpy(text, LIST_HEADER);
}

void zip_scan_entries(ZipSource* source, char* text)
{
    size_t length = text ? std::strlen(text) : 0;
    if (text && length > ZIP_TEXT_LIMIT)
        return;
    for (;;) {
        uint8_t sig[4];
        if (source->read(source->context, sig, 4) < 4)
            return;
        uint32_t kind = le32(sig);
        int ended = 0;
        if (kind == SIG_LOCAL) {
            uint8_t header[26];
            if (source->read(source->context, header, 26) < 26)
                return;
            uint32_t compressed = le32(header + 14);
            uint32_t uncompressed = le32(header + 18);
            uint16_t name_length = le16(header + 22);
            uint16_t extra_length = le16(header + 24);
            // A long name is cut to the buffer, but all of it is consumed: the next record
            // starts after it.
            char name[ZIP_NAME_SIZE];
            uint32_t keep = std::min<uint32_t>(name_length, ZIP_NAME_SIZE - 1);
            uint32_t got = source->read(source->context, name, keep);
            name[got] = '\0';
            ended = got < keep;
            if (!ended && name_length > keep)
                ended = source->skip(source->context, name_length - keep);
            if (!ended)
                ended = source->skip(source->context, extra_length);
            if (!ended)
                ended = source->skip(source->context, compressed);
            if (text)
                append_text(text, &length, "  %-35s%7lu\n\r", name, uncompressed);
            zip_total_size += uncompressed;
            if (zip_file_count < INT16_MAX)   // the count is 16-bit; it must not turn negative
                zip_file_count++;
        } else if (kind == SIG_CENTRAL) {
            // Only the signature: the next four bytes (version fields) end a sound walk here.
        } else if (kind == SIG_END) {
            uint8_t record[18];
            if (source->read(source->context, record, 18) < 18)
                return;
            ended = source->skip(source->context, le16(record + 16));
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
    ZipSource source{&memory, memory_read, memory_skip};
    zip_scan_entries(&source, text);
}

