// The Contents screen: the listing of a download's archive in the viewer (F3 on the Log
// screen).
#pragma once

// The Contents screen for the current Log entry's archive.
void show_contents();
// The Contents screen for the archive base_name.ZIP in zip_dir.
void show_contents_of(const char* zip_dir, const char* base_name);
