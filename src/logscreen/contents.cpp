// The Contents screen: the listing of the current download's archive in the viewer,
// under a header window that says what the listing shows.
#include "logscreen/contents.h"

#include <cstdio>

#include "explore/editwin.h"
#include "log/logfile.h"
#include "logscreen/dnlwin.h"
#include "services/diskscan.h"
#include "shell/shell.h"
#include "ui/kit/kit.h"

void show_contents()
{
    const DownloadEntry* entry = static_cast<const DownloadEntry*>(log_list.cur_item);
    if (entry)
        show_contents_of(zip_dir_of(entry), entry->base_name);
}

void show_contents_of(const char* zip_dir, const char* base_name)
{
    DirEntry zip_entry{};
    std::snprintf(zip_entry.name, sizeof zip_entry.name, "%.10s.ZIP", base_name);
    // The screen change asks the viewer for the focus: it must not take it for an entry of
    // the screen it came from.
    viewer_clear();
    show_screen(CONTENTS_SCREEN);
    viewer_show(zip_dir, &zip_entry);

    static const char* const header_lines[] = {
        "",
        "                               FILE CONTENTS",
        "",
        "The following files are contained within the ZIP file.",
        "The size of each file, once expanded, is included in the listing.",
    };
    select_window(viewer_win);
    push_window();
    select_window(info_win);
    uint8_t normal = win_colors().normal;
    for (int i = 0; i < 5; i++)
        print_at(1 + i, 1, normal, header_lines[i]);
    pop_window();
    set_focus(viewer_win);
    redraw_text();
}
