// The file viewer on the Explore screen, headless, with files on a temporary DOS drive: what
// each kind of entry shows, titles and the bar, scrolling, search, zoom, and large files.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "explore/editwin.h"
#include "log/logfile.h"
#include "logscreen/contents.h"
#include "logscreen/dnlwin.h"
#include "services/zipread.h"
#include "shell/shell.h"
#include "support/dosfixture.h"
#include "support/shellfixture.h"
#include "ui/fkeybar.h"
#include "ui/kit/kit.h"
#include "ui/mouse.h"

namespace {

constexpr int TEXT_TOP = 11; // screen row of the viewer's first text row

std::string rtrim(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// The viewer's text row r (from 1) as shown: columns 1 to 78, trailing blanks removed.
std::string text_row(int r) { return rtrim(headless_text(TEXT_TOP + r - 1, 1, 78)); }

std::string numbered_lines(int count, const char* format = "Line %05d")
{
    std::string text;
    for (int i = 0; i < count; i++) {
        char line[64];
        std::snprintf(line, sizeof line, format, i);
        text += std::string(line) + "\r\n";
    }
    return text;
}

// A zone of the mouse layer's list: its rectangle in screen cells, its key and its owner.
struct Zone {
    int top, left, bottom, right, key, owner;
    bool operator==(const Zone& o) const
    {
        return top == o.top && left == o.left && bottom == o.bottom && right == o.right &&
               key == o.key && owner == o.owner;
    }
};

// The viewer's own zones, oldest first: its panel zone and its -2 interior zone (the bar and
// the scroll bar register theirs too).
std::vector<Zone> viewer_zones()
{
    std::vector<Zone> own;
    for (const HotZone* z = mouse_zones(); z; z = z->next)
        if (z->owner == viewer_win && (z->key == KEY_CLICK || z->key == viewer_win))
            own.insert(own.begin(), Zone{z->top, z->left, z->bottom, z->right, z->key, z->owner});
    return own;
}

class Viewer : public ::testing::Test {
protected:
    void SetUp() override
    {
        c.mkdir("PKG");
        dos_test_init({{'C', c.path}});
        shell_test_reset();
        make_screen_windows();
        fkey_bar_init();
        shell_set_panel(PANEL_VIEWER, PanelOps{viewer_accepts_focus, viewer_gain_focus,
                                               viewer_lose_focus, viewer_key, viewer_clear});
        viewer_create();
        show_screen(EXPLORE_SCREEN);
        capture_when_waiting(KEY_ENTER);
    }

    void show(const char* name)
    {
        DirEntry entry{};
        std::snprintf(entry.name, sizeof entry.name, "%s", name);
        viewer_show("C:\\PKG", &entry);
    }

    void show_file(const char* name, const std::string& bytes)
    {
        c.write(std::string("PKG/") + name, bytes);
        show(name);
    }

    // Types a search text into the prompt (clearing what the field kept) and presses Enter.
    void search(const std::string& text)
    {
        std::vector<int> keys(SEARCH_CLEAR, KEY_BACKSPACE);
        for (char ch : text)
            keys.push_back(static_cast<unsigned char>(ch));
        keys.push_back(KEY_ENTER);
        headless_push_keys(keys.data(), static_cast<int>(keys.size()));
        viewer_search();
    }

    int top() { return viewer_state().top_line; }

    static constexpr int SEARCH_CLEAR = 52;
    TempDrive c;
};

TEST_F(Viewer, DosTextShowsLineByLine)
{
    show_file("README.TXT", "A\r\nB\r\n");
    EXPECT_EQ(headless_text(TEXT_TOP, 0, 3), "\xB3"
                                             "A ");
    EXPECT_EQ(text_row(2), " B");
    EXPECT_EQ(headless_attr(TEXT_TOP, 1), 0x07);
    EXPECT_EQ(headless_text(10, 1, 34), "Contents of file C:\\PKG\\README.TXT");
    EXPECT_EQ(headless_char(10, 35), 0xC4);
    EXPECT_EQ(headless_attr(10, 1), 0x07); // plain title while the file list has the focus
    EXPECT_EQ(headless_char(10, 0), 0xDA); // single frame

    set_focus(viewer_win);
    EXPECT_EQ(focus_window, viewer_win);
    EXPECT_EQ(headless_attr(10, 1), 0x0F); // bright title with the focus
    EXPECT_EQ(headless_char(10, 0), 0xC9); // double frame
    EXPECT_EQ(headless_text(24, 0, 7), "F1 Help");
    EXPECT_EQ(headless_text(24, 12, 6), "F3 Log");
    EXPECT_EQ(headless_text(24, 24, 8), "F4 Print");
    EXPECT_EQ(headless_text(24, 36, 9), "F5 Search");
    EXPECT_EQ(headless_text(24, 48, 12), "F6 Zoom In  ");
    EXPECT_EQ(headless_text(24, 72, 8), "F10 Quit");
    // The no-op key (a click's press on the bar) is taken without a beep.
    int bells = headless_bells();
    viewer_key(KEY_NOOP);
    EXPECT_EQ(headless_bells(), bells);
    EXPECT_EQ(focus_window, viewer_win);

    viewer_key(KEY_ESC);
    EXPECT_EQ(focus_window, file_list_win);
    EXPECT_EQ(headless_attr(10, 1), 0x07);
    EXPECT_EQ(headless_text(24, 0, 80), std::string(80, ' '));
}

TEST_F(Viewer, LinesFromTheIndexAppearOnScreen)
{
    std::string words = "Wrapped at a blank: " + std::string(50, 'w') + " " + std::string(20, 't');
    show_file("NOTES.TXT", "\r\n\r\nFirst\r\n\r\n\r\n\r\nSecond\tpart\x80\xff!\r\n" +
                               std::string(100, 'x') + "\r\n" + words + "\r\n");
    EXPECT_EQ(text_row(1), " First");
    EXPECT_EQ(text_row(2), "");
    EXPECT_EQ(text_row(3), " Second part  !");
    EXPECT_EQ(text_row(4), " " + std::string(76, 'x'));
    EXPECT_EQ(text_row(5), std::string(24, 'x'));
    EXPECT_EQ(text_row(6), " Wrapped at a blank: " + std::string(50, 'w'));
    EXPECT_EQ(text_row(7), std::string(20, 't'));
}

TEST_F(Viewer, EachKindOfEntry)
{
    c.write("PKG/SETUP.EXE", std::string("MZ\x90\0\x03", 5));
    c.write("PKG/INSTALL.BAT", "@echo off\r\n");
    c.write("PKG/OLD.ARC", "arc");
    c.mkdir("PKG/DOCS");
    struct Case {
        const char* name;
        const char* title_end;
        const char* first_row;
        int accepts, print, search;
    } cases[] = {
        {"SETUP.EXE", "SETUP.EXE (Binary) (Executable)", "This is a binary file.", 0, 0, 0},
        {"OLD.ARC", "OLD.ARC (Binary)", "This is a binary file.", 0, 0, 0},
        {"INSTALL.BAT", "INSTALL.BAT (Executable)", "@echo off", 1, 1, 1},
        {"MISSING.TXT", "MISSING.TXT (Error)", " Error opening file!", 0, 1, 1},
        {"[DOCS]", "[DOCS]", "This is a subdirectory.", 0, 1, 1},
        {"[.Previous.]", "[.Previous.]",
         "Press Enter to access the parent directory of this "
         "directory.",
         0, 1, 1},
    };
    for (const Case& k : cases) {
        show(k.name);
        std::string title = std::string("Contents of file C:\\PKG\\") + k.title_end;
        EXPECT_EQ(headless_text(10, 1, title.size()), title) << k.name;
        EXPECT_EQ(headless_char(10, 1 + title.size()), 0xC4) << k.name;
        EXPECT_NE(headless_row_text(TEXT_TOP).find(k.first_row), std::string::npos) << k.name;
        EXPECT_EQ(viewer_accepts_focus(), k.accepts) << k.name;
        set_focus(viewer_win);
        EXPECT_EQ(focus_window == viewer_win, k.accepts == 1) << k.name;
        viewer_update_bar();
        EXPECT_EQ(viewer_bar[2].enabled != 0, k.print == 1) << k.name;
        EXPECT_EQ(viewer_bar[3].enabled != 0, k.search == 1) << k.name;
        EXPECT_EQ(viewer_bar[4].enabled != 0, k.search == 1) << k.name;
        set_focus(file_list_win);
    }
    // The binary text's rows, and the subdirectory's.
    show("SETUP.EXE");
    EXPECT_EQ(text_row(1), "This is a binary file.");
    EXPECT_EQ(text_row(2), "");
    EXPECT_EQ(text_row(3), " Binary files contain unprintable characters and are not normally");
    EXPECT_EQ(text_row(4), "  meaningful to view.");
    show("[DOCS]");
    EXPECT_EQ(text_row(1), " This is a subdirectory.");
    EXPECT_EQ(text_row(2), "");
    EXPECT_EQ(text_row(3), "To explore this subdirectory, press Enter.");
}

TEST_F(Viewer, ZipFileShowsItsListing)
{
    int error = 0;
    zip_t* za = zip_open(c.host("PKG/GAME.ZIP").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    std::string readme(1234, 'r');
    zip_file_add(za, "README.TXT", zip_source_buffer(za, readme.data(), readme.size(), 0), 0);
    zip_file_add(za, "GAME.EXE", zip_source_buffer(za, "MZ", 2, 0), 0);
    ASSERT_EQ(zip_close(za), 0);
    show("GAME.ZIP");
    EXPECT_EQ(headless_text(10, 1, 32), "Contents of file C:\\PKG\\GAME.ZIP");
    char readme_line[80], game_line[80];
    std::snprintf(readme_line, sizeof readme_line, "  %-35s%7lu", "README.TXT", 1234ul);
    std::snprintf(game_line, sizeof game_line, "  %-35s%7lu", "GAME.EXE", 2ul);
    EXPECT_EQ(text_row(1), "  File Name                 Uncompressed Size (bytes)");
    EXPECT_EQ(text_row(2), "");
    EXPECT_EQ(text_row(3), readme_line);
    EXPECT_EQ(text_row(4), game_line);
    EXPECT_EQ(text_row(5), "");
    EXPECT_EQ(viewer_state().line_count, 5);
    set_focus(viewer_win);
    EXPECT_EQ(focus_window, viewer_win);
    EXPECT_EQ(fkey_slots()[2].enabled, 0); // no Print for an archive
    EXPECT_NE(fkey_slots()[3].enabled, 0);
    EXPECT_NE(fkey_slots()[4].enabled, 0);
}

TEST_F(Viewer, PageDownAndEndStopAtTheLastPage)
{
    show_file("LIST.TXT", "First line\r\n" + numbered_lines(28) + "last");
    ASSERT_EQ(viewer_state().line_count, 30);
    set_focus(viewer_win);
    int expected[] = {12, 18, 18};
    for (int want : expected) {
        viewer_key(KEY_PGDN);
        EXPECT_EQ(top(), want);
    }
    EXPECT_EQ(text_row(12), " last");
    viewer_key(KEY_HOME);
    EXPECT_EQ(top(), 0);
    viewer_key(KEY_END);
    EXPECT_EQ(top(), 18);
    viewer_key(KEY_PGUP);
    EXPECT_EQ(top(), 6);
    viewer_key(KEY_PGUP);
    EXPECT_EQ(top(), 0);
    viewer_key(KEY_UP);
    EXPECT_EQ(top(), 0);
    EXPECT_EQ(text_row(1), "First line");
}

TEST_F(Viewer, OneLineStepScrollsTheWindowAndDrawsOneRow)
{
    show_file("LIST.TXT", numbered_lines(40));
    set_focus(viewer_win);
    // A mark in the interior: a scroll carries it up one row, a full redraw would wipe it.
    push_window();
    select_window(0);
    print_at_abs(15, 70, 0x07, "#");
    pop_window();
    viewer_key(KEY_DOWN);
    EXPECT_EQ(top(), 1);
    EXPECT_EQ(headless_char(14, 70), '#');
    EXPECT_EQ(text_row(1), " Line 00001");
    EXPECT_EQ(text_row(12), " Line 00012");
    viewer_key(KEY_UP);
    EXPECT_EQ(headless_char(15, 70), '#');
    EXPECT_EQ(text_row(1), "Line 00000");
    viewer_key(KEY_CLICK); // redraws in full
    EXPECT_EQ(headless_char(15, 70), ' ');
    EXPECT_EQ(top(), 0);
}

TEST_F(Viewer, SearchWalksFromMatchToMatch)
{
    show_file("DOC.TXT",
              "Alpha\r\nbeta\r\nThe WORD here\r\ngamma\r\ndelta\r\nanother Word\r\nend of line\r\n"
              "next one\r\n" +
                  numbered_lines(20));
    set_focus(viewer_win);
    search("word");
    EXPECT_EQ(top(), 2);
    EXPECT_EQ(text_row(1), " The WORD here");
    search("word"); // the same text again: below the first line shown
    EXPECT_EQ(top(), 5);
    search("word"); // no more below: the question, Yes from the beginning
    EXPECT_NE(captured_screen().find("String not found.  Continue from the begining of the file?"),
              std::string::npos);
    EXPECT_EQ(top(), 2);
    search("LINE  NEXT"); // across a line end, which reads as blanks
    EXPECT_EQ(top(), 6);
}

TEST_F(Viewer, SearchThatFindsNothing)
{
    show_file("DOC.TXT", "Alpha\r\nbeta\r\n" + numbered_lines(30));
    set_focus(viewer_win);
    int before = captured_count();
    search("zebra"); // new text, first line at the top
    EXPECT_EQ(captured_count(), before + 1);
    EXPECT_NE(captured_screen().find("The string you entered is not in this file."),
              std::string::npos);
    EXPECT_EQ(top(), 0);
    search("zebra"); // the same text again: asks to continue; Yes finds nothing
    EXPECT_NE(captured_screen().find("The string you entered is not in this file."),
              std::string::npos);
    EXPECT_EQ(captured_count(), before + 3);
    viewer_key(KEY_PGDN);
    capture_when_waiting(KEY_ESC); // No to the question
    search("giraffe");             // new text with a later line at the top: the question
    EXPECT_NE(captured_screen().find("String not found.  Continue from the begining of the file?"),
              std::string::npos);
    EXPECT_EQ(top(), 12);
    EXPECT_EQ(std::string(viewer_state().search_text), "giraffe");
}

TEST_F(Viewer, ZoomCoversTheUpperPanelsAndTabRestoresThem)
{
    show_file("LIST.TXT", numbered_lines(40));
    std::string info_row = headless_row_text(2);
    set_focus(viewer_win);
    viewer_zoom();
    int t, l, b, r;
    window_rect(viewer_win, &t, &l, &b, &r);
    EXPECT_EQ(t, 1);
    EXPECT_EQ(b, 23);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 79);
    EXPECT_EQ(headless_char(1, 0), 0xC9);
    EXPECT_EQ(headless_attr(1, 1), 0x0F);
    EXPECT_EQ(rtrim(headless_text(2, 1, 78)), "Line 00000");
    EXPECT_EQ(rtrim(headless_text(22, 1, 78)), " Line 00020");
    EXPECT_EQ(headless_text(24, 48, 11), "F6 Zoom Out");
    viewer_key(KEY_PGDN);
    EXPECT_EQ(top(), 20); // 21 rows now: 41 lines - 21

    viewer_key(KEY_TAB);
    EXPECT_EQ(focus_window, file_list_win);
    window_rect(viewer_win, &t, &l, &b, &r);
    EXPECT_EQ(t, 10);
    EXPECT_EQ(b, 23);
    EXPECT_EQ(headless_row_text(2), info_row); // the upper panels are back
    EXPECT_EQ(headless_char(10, 0), 0xDA);     // and the viewer has a single frame
    EXPECT_EQ(headless_attr(10, 1), 0x07);
    EXPECT_EQ(text_row(1), " Line 00020");
    EXPECT_STREQ(viewer_bar[4].label, "Zoom In ");
    set_focus(viewer_win);
    EXPECT_EQ(headless_text(24, 48, 12), "F6 Zoom In  ");
}

TEST_F(Viewer, LargeFileIsIndexedWhenTheViewerGetsTheFocus)
{
    std::string file = numbered_lines(3000, "Line %05d of a file larger than one block");
    ASSERT_GT(file.size(), 3u * VIEWER_BLOCK);
    show_file("BIG.TXT", file);
    int first_block = viewer_state().line_count;
    EXPECT_LT(first_block, 3000);
    EXPECT_EQ(viewer_state().file_open, 1);
    set_focus(viewer_win);
    EXPECT_EQ(viewer_state().line_count, 3001); // and the last line end's blank
    // Page through the whole file: every line once, in order.
    int expected = 0;
    for (int page = 0; page < 300 && expected < 3000; page++) {
        for (int r = 1; r <= 12 && expected < 3000; r++) {
            if (top() + r - 1 != expected)
                continue;
            char want[64];
            std::snprintf(want, sizeof want, "%sLine %05d of a file larger than one block",
                          expected ? " " : "", expected);
            ASSERT_EQ(text_row(r), want) << "top " << top() << " row " << r;
            expected++;
        }
        viewer_key(KEY_PGDN);
    }
    EXPECT_EQ(expected, 3000);
    // Search reaches the end of the file through the window.
    viewer_key(KEY_HOME);
    search("line 02999");
    EXPECT_EQ(top(), 2999);
    viewer_key(KEY_ESC);
    EXPECT_EQ(viewer_state().file_open, 0);
}

TEST_F(Viewer, ClickZonesFollowTheFocusAndTheZoom)
{
    // The layer starts with no zones: the screen's were made before it was installed.
    ASSERT_EQ(install_mouse(), 1);
    show_file("LIST.TXT", numbered_lines(40));
    set_focus(viewer_win);
    EXPECT_EQ(viewer_zones(), (std::vector<Zone>{{11, 1, 22, 78, KEY_CLICK, viewer_win}}));
    viewer_zoom();
    EXPECT_EQ(viewer_zones(), (std::vector<Zone>{{1, 0, 23, 79, viewer_win, viewer_win},
                                                 {2, 1, 22, 78, KEY_CLICK, viewer_win}}));
    viewer_zoom();
    EXPECT_EQ(viewer_zones(), (std::vector<Zone>{{10, 0, 23, 79, viewer_win, viewer_win},
                                                 {11, 1, 22, 78, KEY_CLICK, viewer_win}}));
    set_focus(file_list_win);
    EXPECT_EQ(viewer_zones(), (std::vector<Zone>{{10, 0, 23, 79, viewer_win, viewer_win}}));
    remove_mouse();
}

TEST_F(Viewer, HelpShowsTheExploreHelp)
{
    show_file("README.TXT", "text\r\n");
    set_focus(viewer_win);
    kit_set_option(OPT_POPUP_FRAME, 0xDB);
    viewer_help();
    const std::string& screen = captured_screen();
    EXPECT_NE(screen.find("Help"), std::string::npos);
    EXPECT_NE(screen.find("This screen allows you to explore the files in the package you have "
                          "chosen."),
              std::string::npos);
    EXPECT_NE(screen.find("(Enter or Escape to leave help.)"), std::string::npos);
    EXPECT_EQ(screen.find('\xDB'), std::string::npos); // a single line, not the block frame
    EXPECT_EQ(kit_get_option(OPT_POPUP_FRAME), 0xDB);
}

TEST_F(Viewer, LongTitleKeepsTheNameAndSuffixes)
{
    DirEntry entry{};
    std::strcpy(entry.name, "INSTALL.BAT");
    const char* deep = "C:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFG";
    viewer_show(deep, &entry);
    std::string title = viewer_state().viewer_title;
    EXPECT_LE(title.size(), 78u);
    EXPECT_EQ(title.substr(0, 20), "Contents of file ...");
    EXPECT_EQ(title.substr(title.size() - 33), "\\INSTALL.BAT (Error) (Executable)");
    EXPECT_EQ(headless_text(10, 1, title.size()), title);
    EXPECT_EQ(headless_char(10, 79), 0xBF); // the corner stays
}

TEST_F(Viewer, EmptyPanelAndNoWindow)
{
    show_file("README.TXT", "text\r\n");
    viewer_show("C:\\PKG", nullptr);
    EXPECT_EQ(viewer_accepts_focus(), 0);
    EXPECT_EQ(text_row(1), "");
    EXPECT_EQ(headless_char(10, 1), 0xC4); // frame, no title
}

TEST_F(Viewer, ContentsScreenListsTheCurrentDownload)
{
    c.mkdir("PRODIGY");
    int error = 0;
    zip_t* za = zip_open(c.host("PRODIGY/X.ZIP").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    std::string readme(1234, 'r'), game(40000, 'g');
    zip_file_add(za, "README.TXT", zip_source_buffer(za, readme.data(), readme.size(), 0), 0);
    zip_file_add(za, "GAME.EXE", zip_source_buffer(za, game.data(), game.size(), 0), 0);
    zip_file_add(za, "DATA/LEVEL1.DAT", zip_source_buffer(za, "L1", 2, 0), 0);
    ASSERT_EQ(zip_close(za), 0);
    DownloadEntry entry{};
    std::strcpy(entry.base_name, "X");
    std::strcpy(entry.zip_dir, "C:\\PRODIGY");
    entry.zip_present = 1;
    entry.state = 1;
    log_list.cur_item = &entry;

    show_contents();
    EXPECT_EQ(screen_mode, CONTENTS_SCREEN);
    EXPECT_EQ(focus_window, viewer_win);
    const char* header[] = {"", "                               FILE CONTENTS", "",
                            "The following files are contained within the ZIP file.",
                            "The size of each file, once expanded, is included in the listing."};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(rtrim(headless_text(2 + i, 0, 80)), rtrim(std::string(" ") + header[i])) << i;
    EXPECT_EQ(rtrim(headless_text(1, 0, 80)), "");
    EXPECT_EQ(headless_attr(3, 32), 0x07);
    EXPECT_EQ(headless_text(10, 1, 33), "Contents of file C:\\PRODIGY\\X.ZIP");
    EXPECT_EQ(headless_attr(10, 1), 0x0F);
    EXPECT_EQ(headless_char(10, 0), 0xC9);
    char lines[3][80];
    std::snprintf(lines[0], 80, "  %-35s%7lu", "README.TXT", 1234ul);
    std::snprintf(lines[1], 80, "  %-35s%7lu", "GAME.EXE", 40000ul);
    std::snprintf(lines[2], 80, "  %-35s%7lu", "DATA/LEVEL1.DAT", 2ul);
    EXPECT_EQ(text_row(1), "  File Name                 Uncompressed Size (bytes)");
    EXPECT_EQ(text_row(2), "");
    EXPECT_EQ(text_row(3), lines[0]);
    EXPECT_EQ(text_row(4), lines[1]);
    EXPECT_EQ(text_row(5), lines[2]);
    EXPECT_EQ(text_row(6), "");
    EXPECT_EQ(text_row(7), "");
    // No Help and no Print on the Contents screen.
    EXPECT_EQ(headless_text(24, 0, 36), std::string(12, ' ') + "F3 Log" + std::string(18, ' '));
    EXPECT_EQ(headless_text(24, 36, 9), "F5 Search");
    EXPECT_EQ(headless_text(24, 48, 10), "F6 Zoom In");
    EXPECT_EQ(headless_text(24, 72, 8), "F10 Quit");

    viewer_key(KEY_DOWN); // the viewer's keys work on the listing
    EXPECT_EQ(top(), 0);  // six lines fit: nothing to scroll
    viewer_key(KEY_ESC);
    EXPECT_EQ(screen_mode, LOG_SCREEN);
    EXPECT_EQ(viewer_win, -1);
}

TEST_F(Viewer, ContentsOfASelfExtractingArchiveShowNamesInTheCodePage)
{
    c.mkdir("PRODIGY");
    std::string zip_path = c.host("PRODIGY/SFX.ZIP");
    int error = 0;
    zip_t* za = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    zip_file_add(za,
                 "\xc3\xbc"
                 "ber.txt",
                 zip_source_buffer(za, "u", 1, 0), ZIP_FL_ENC_UTF_8);
    zip_file_add(za, "PLAIN.TXT", zip_source_buffer(za, "plain", 5, 0), 0);
    ASSERT_EQ(zip_close(za), 0);
    // A DOS program in front, as in a self-extracting archive.
    std::string archive;
    {
        std::ifstream in(zip_path, std::ios::binary);
        archive.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::ofstream(zip_path, std::ios::binary) << "MZ" << std::string(2000, '\x90') << archive;
    DownloadEntry entry{};
    std::strcpy(entry.base_name, "SFX");
    std::strcpy(entry.zip_dir, "C:\\PRODIGY");
    entry.zip_present = 1;
    entry.state = 1;
    log_list.cur_item = &entry;

    show_contents();
    char lines[2][80];
    std::snprintf(lines[0], 80, "  %-35s%7lu",
                  "\x81"
                  "ber.txt",
                  1ul);
    std::snprintf(lines[1], 80, "  %-35s%7lu", "PLAIN.TXT", 5ul);
    EXPECT_EQ(text_row(3), lines[0]);
    EXPECT_EQ(text_row(4), lines[1]);
    EXPECT_EQ(zip_file_count, 2);
    EXPECT_EQ(zip_total_size, 6u);
    viewer_key(KEY_ESC);
}

TEST_F(Viewer, ContentsOfAMissingArchive)
{
    DownloadEntry entry{};
    std::strcpy(entry.base_name, "GONE");
    std::strcpy(entry.zip_dir, "C:\\PKG");
    log_list.cur_item = &entry;
    show_contents();
    EXPECT_EQ(headless_text(10, 1, 32), "Contents of file C:\\PKG\\GONE.ZIP");
    EXPECT_EQ(headless_char(10, 33), 0xCD); // the double frame: the viewer has the focus
    EXPECT_EQ(text_row(1), "There is a problem analyzing the contents of this zip");
    EXPECT_EQ(text_row(2), "file.");
    EXPECT_EQ(focus_window, viewer_win);
    viewer_key(KEY_TAB);
    EXPECT_EQ(screen_mode, LOG_SCREEN);
}

} // namespace
