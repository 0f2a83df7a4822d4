// EDITWIN: the file viewer panel: line index, scrolling, search, zoom.
#pragma once

#include <cstdint>

#include "services/diskscan.h"
#include "ui/fkeybar.h"

constexpr int VIEWER_BLOCK = 16384;
constexpr int VIEWER_MAX_LINES = 10000;

extern FKeySlot viewer_bar[8];

void viewer_create();
void viewer_show(const char* dir, const DirEntry* entry);
// Forgets the entry shown and closes its file: its window is about to go with its screen.
void viewer_clear();
int viewer_accepts_focus();
void viewer_gain_focus();
void viewer_lose_focus();
void viewer_key(int key);
void viewer_update_bar();
void viewer_help();
void viewer_to_log();
void viewer_search();
void viewer_zoom();
void redraw_text();
void draw_text_line(int16_t line, int16_t row);
void viewer_scroll_bar();

// ---- The line index, as pure functions over a block of bytes --------------------------------

// What indexing carries from one block of a file to the next.
struct LineIndex {
    uint32_t* line_starts; // VIEWER_MAX_LINES + 1 entries of file offsets
    int16_t line_count;
    int16_t run;      // blank lines in a row before the line being indexed
    int16_t cut;      // the block ended inside a line (its last line is incomplete)
    int16_t after_cr; // the next block's first byte follows a carriage return
};

// Indexes the block (bytes of the file from offset block_start) from line slot first_line,
// blanking every byte that is not printable ASCII; a line ends after a carriage return or a
// line feed that follows none. With code_page, the bytes 128 to 255 stay (a text made for the
// screen in code page 437, such as a ZIP listing). Sets and returns index->line_count.
int16_t build_line_index(uint8_t* block, int32_t bytes, uint32_t block_start, int16_t first_line,
                         LineIndex* index, int code_page = 0);

// Where the next block must start after a full block, and from which line slot it is indexed:
// an incomplete last line is read again whole; otherwise indexing goes on from the block's
// end, so that every block makes progress.
uint32_t next_block_start(const LineIndex* index, int16_t* first_line);

// Offset of the first case-insensitive match of needle in the bytes, or -1.
int32_t find_text(const uint8_t* bytes, int32_t count, const char* needle);

// ---- The viewer's state, for tests ------------------------------------------------------------

struct ViewerState {
    uint32_t buf_start;
    int32_t buf_bytes;
    uint32_t text_end;
    int16_t line_count;
    int16_t top_line;
    int16_t viewer_loaded;
    int16_t open_error;
    int16_t lines_capped;
    int16_t fully_indexed;
    int16_t file_open;
    int16_t zoomed;
    const char* viewer_title;
    const char* search_text;
    const uint32_t* line_starts;
};
ViewerState viewer_state();
