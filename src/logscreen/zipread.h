// The ZIP contents reader: walks an archive's local headers, counts its files, sums their
// sizes and writes the listing text.
#pragma once

#include <cstdint>

constexpr int ZIP_TEXT_SIZE = 16384;

extern int16_t zip_file_count;
extern uint32_t zip_total_size;

int zip_scan(const char* path, char* text);
void show_contents();
