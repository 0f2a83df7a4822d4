// The expansion of a download: the directory questions, the PKUNZIP runs and their error
// reports, demo packages and enclosed ZIP files, and what becomes of the ZIP file afterwards.
#pragma once

#include <cstdint>

#include "dos/dos.h"
#include "log/logfile.h"

// Enter on a Log entry: expands a compressed package and explores it, or explores an
// expanded one at once.
void open_entry();

int ask_new_directory(char* target, const DownloadEntry* entry);
int choose_directory(char* target, const DownloadEntry* entry, int ask);
void after_expand(const DownloadEntry* entry, uint32_t needed, int16_t* failed);
void offer_zip_disposal(const char* target, DownloadEntry* entry);

// Clusters a package of `files` files holding `bytes` bytes needs on a drive with clusters of
// cluster_bytes bytes; saturates instead of wrapping, and is 0 when cluster_bytes is 0.
uint32_t clusters_needed(uint32_t files, uint32_t bytes, uint32_t cluster_bytes);

// Hands an expanded entry to the Explore screen (copy into its working copy, load the
// package's directory); returns 1 when the Explore screen has files to show. The Explore
// screen's loader by default; tests put in their own.
extern int16_t (*open_explore_hook)(const DownloadEntry* entry);

// The Move dialog for the ZIP file, bound by shell_bind_panels (tests put in their own).
extern const char* (*zip_move_dialog)(int row, int col, int height, char* path, const char* title);
