// LOGFILE: the download table and KORVENT.LOG, the discovery of new downloads and their order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/dos.h"

#pragma pack(push, 1)
struct DownloadEntry {
    char base_name[12];
    char file_date[6]; // MMDDYY, not NUL-terminated; "*****\0" marks a removal
    int32_t zip_size;
    char program_dir[69];
    int16_t state; // 1 not expanded, 2 expanded (3, 4, ... only in Explore's copy)
    int16_t zip_present;
    int16_t program_present;
    char zip_dir[79]; // "*" = the PRODIGY directory
};
struct LogHeader {
    uint8_t bytes[78];
};
#pragma pack(pop)
static_assert(sizeof(DownloadEntry) == 176, "a log record is 176 bytes");
static_assert(offsetof(DownloadEntry, file_date) == 12);
static_assert(offsetof(DownloadEntry, zip_size) == 18);
static_assert(offsetof(DownloadEntry, program_dir) == 22);
static_assert(offsetof(DownloadEntry, state) == 91);
static_assert(offsetof(DownloadEntry, zip_present) == 93);
static_assert(offsetof(DownloadEntry, program_present) == 95);
static_assert(offsetof(DownloadEntry, zip_dir) == 97);

constexpr int16_t MAX_ENTRIES = 250;
constexpr int16_t TABLE_STEP = 20;

struct DownloadTable {
    DownloadEntry* entries;
    int16_t count;
    int16_t capacity;
    int16_t table_full;
};

extern DownloadTable download_table;

void create_table();
void free_table(); // tests and shut-down
void add_entry(DosFindRecord record, const char* zip_dir);
void load_log();
void save_log();
const char* zip_dir_of(const DownloadEntry* entry);
void scan_downloads();
void sort_entries();
int16_t compare_entries(const DownloadEntry* a, const DownloadEntry* b);
void mark_and_drop_entry(DownloadEntry* entry); // "*****", sort, count - 1, save
// After a ZIP file or a program directory was deleted or moved: an entry whose ZIP file or
// program directory now shows under another name (its case twin is gone) takes that name.
// Entries keep their places; the caller sorts.
void follow_renamed_files();
