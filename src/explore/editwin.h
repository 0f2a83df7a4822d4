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
