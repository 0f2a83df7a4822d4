// The ZIP contents reader: walks an archive's local headers, counts its files, sums their
// sizes and writes the listing text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

constexpr int ZIP_TEXT_SIZE = 16384;
constexpr int ZIP_TEXT_LIMIT = 16034; // past this length the listing is cut
constexpr int ZIP_NAME_SIZE = 80;     // 79 characters and the NUL

extern int16_t zip_file_count;
extern int16_t zip_dir_entries; // of zip_file_count, the entries that are directories ("BIN/")
extern uint32_t zip_total_size;

int zip_scan(const char* path, char* text);

// A forward-only byte source for the walk: read returns the bytes it delivered (fewer at the
// end); skip moves forward and returns 0, or 1 when that runs past the end of the source.
struct ZipSource {
    void* context;
    uint32_t (*read)(void* context, void* buffer, uint32_t count);
    int (*skip)(void* context, uint32_t count);
};

// Where the walk begins and what the central directory tells of the first entries: the system
// that made each, by the position of its local header (sorted), which decides how a name
// that is not marked as UTF-8 is read.
struct ZipWalkPlan {
    uint64_t start = 0;
    std::vector<std::pair<uint64_t, uint8_t>> hosts;
};

// Walks the records of an archive from the source's position (plan->start in the archive),
// counting into zip_file_count and zip_total_size and appending to text (ZIP_TEXT_SIZE bytes,
// NUL-terminated) when given. Without a plan every name is read as from an unknown system.
void zip_scan_entries(ZipSource* source, char* text, const ZipWalkPlan* plan = nullptr);

// Random access to an archive's bytes: reads up to count bytes at pos into buffer and returns
// how many it read.
using ZipReadAt = uint32_t (*)(void* context, uint64_t pos, void* buffer, uint32_t count);

// Where the walk begins: 0 for an archive that begins with one of its records; behind data in
// front of the archive (a self-extracting program, padding), the first local header, found
// through the end record and the first central directory entry, as Info-ZIP's unzip finds it;
// 0 when there is none.
uint64_t zip_walk_start(ZipReadAt read_at, void* context, uint64_t size);

// The walk's start (zip_walk_start) and, with with_hosts, the systems that made the entries.
void zip_walk_plan(ZipReadAt read_at, void* context, uint64_t size, int with_hosts,
                   ZipWalkPlan* plan);

// Resets the counters and, when text is given, writes the listing's header into it.
void zip_scan_start(char* text);

// zip_scan over bytes in memory (tests and fuzzing): resets the counters, writes the header
// into text when given, and walks the bytes.
void zip_scan_memory(const uint8_t* data, size_t size, char* text);
