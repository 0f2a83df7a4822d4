// The Log screen on the headless kit: its lines, colours, status line, function-key bar,
// scroll bar, letter jumps, clicks and actions, over a download table the tests fill directly.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "log/logfile.h"
#include "logscreen/dnlwin.h"
#include "services/diskscan.h"
#include "shell/shell.h"
#include "support/shellfixture.h"
#include "ui/fkeybar.h"
#include "ui/kit/kit.h"
#include "ui/mouse.h"

namespace {

constexpr int LIST_TOP = 5;   // screen row of the list window's top frame
constexpr int STATUS_ROW = 4; // screen row of the status line

std::vector<DownloadEntry> entries;
std::string drive_root; // host directory of a test's drive C:, removed after the test

DownloadEntry make_entry(const char* name, const char* date, int32_t size, int16_t state,
                         const char* program_dir, int16_t zip_present, const char* zip_dir)
{
    DownloadEntry e;
    std::memset(&e, 0, sizeof e);
    std::strcpy(e.base_name, name);
    std::memcpy(e.file_date, date, 6);
    e.zip_size = size;
    std::strcpy(e.program_dir, program_dir);
    e.state = state;
    e.zip_present = zip_present;
    e.program_present = state == 2;
    std::strcpy(e.zip_dir, zip_dir);
    return e;
}

DownloadEntry compressed(const char* name, int32_t size = 2048)
{
    return make_entry(name, "010203", size, 1, "", 1, "*");
}

std::string pad78(const std::string& s) { return (s + std::string(78, ' ')).substr(0, 78); }

std::string list_line(int list_row) { return headless_text(LIST_TOP + list_row, 1, 78); }

std::string status_line() { return headless_text(STATUS_ROW, 1, 78); }

class LogScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        shell_test_reset();
        kit_set_option(OPT_SCROLL_BAR, 1);
        select_window(0);
        set_colors(0, ColorSet{0x07, 0x70, 0x0F, 0x07});
        set_default_options(get_default_options() | WIN_FRAMED | WIN_CLEAR_FIRST);
        // The windows of the Log screen, as start-up makes them.
        log_list_win = (int16_t)create_window(5, 0, 23, 79);
        set_colors(log_list_win, ColorSet{0x07, 0x70, 0x0F, 0x07});
        file_list_win = (int16_t)create_window(1, 0, 9, 39);
        fkey_bar_win = (int16_t)create_window(24, 0, 24, 79);
        title_win = (int16_t)create_window(0, 0, 0, 79);
        set_window_options(fkey_bar_win, WIN_PLAIN);
        set_window_options(title_win, WIN_PLAIN);
        set_colors(fkey_bar_win, ColorSet{0x70, 0x4F, 0x74, 0x70});
        fkey_bar_init();
        shell_bind_panels();
        entries.clear();
    }

    void TearDown() override
    {
        log_add_dialog = nullptr;
        if (!drive_root.empty())
            std::filesystem::remove_all(drive_root);
        drive_root.clear();
        download_table = DownloadTable{nullptr, 0, 0, 0};
    }

    // Puts the entries into the download table and shows the Log screen for the first time.
    void show(const std::vector<DownloadEntry>& list)
    {
        entries = list;
        download_table = DownloadTable{entries.empty() ? nullptr : entries.data(),
                                       (int16_t)entries.size(), (int16_t)entries.size(), 0};
        first_log_show = 1;
        show_screen(LOG_SCREEN);
    }
};

TEST_F(LogScreenTest, LinesOfEachStateInTheirColours)
{
    show({make_entry("PAINT", "031594", 1025, 2, "C:\\GAMES\\PAK", 1, "*"),
          make_entry("PACKER", "010203", 1, 1, "", 1, "*"),
          make_entry("ODD", "123199", 1024, 5, "C:\\ODD", 1, "*")});
    EXPECT_EQ(list_line(1), pad78(" PAINT    03/15/94     2K  Expanded ->   C:\\GAMES\\PAK"));
    EXPECT_EQ(list_line(2), pad78(" PACKER   01/02/03     1K  Compressed    "));
    EXPECT_EQ(list_line(3), pad78(" ODD      12/31/99     1K  ????????????    "));
    EXPECT_EQ(list_line(4), pad78(""));
    for (int col = 1; col <= 78; ++col) {
        ASSERT_EQ(headless_attr(LIST_TOP + 1, col), 0x70) << "column " << col;
        ASSERT_EQ(headless_attr(LIST_TOP + 2, col), 0x07) << "column " << col;
    }
    // The frame is not overwritten by the line.
    EXPECT_EQ(headless_attr(LIST_TOP + 1, 0), 0x0F);

    log_key(KEY_DOWN);
    EXPECT_EQ(headless_attr(LIST_TOP + 1, 5), 0x07);
    EXPECT_EQ(headless_attr(LIST_TOP + 2, 5), 0x70);
    EXPECT_EQ(log_list.cur_index, 1);
}

TEST_F(LogScreenTest, SizeInWholeKilobytes)
{
    struct Case {
        int32_t size;
        const char* shown;
    };
    const Case cases[] = {
        {0, "     0K  "},    {1, "     1K  "},    {1023, "     1K  "},
        {1024, "     1K  "}, {1025, "     2K  "}, {0x7FFFFFFF, "  2097152K  "},
    };
    show({compressed("GAME")});
    select_window(log_list_win);
    for (const Case& c : cases) {
        DownloadEntry e = compressed("GAME", c.size);
        log_draw_line(2, &e, 0);
        std::string text = headless_text(LIST_TOP + 2, 19, (int)std::strlen(c.shown));
        EXPECT_EQ(text, c.shown) << "size " << c.size;
    }
}

TEST_F(LogScreenTest, StatusLineTellsWhereTheZipLies)
{
    show({make_entry("FIRST", "010203", 100, 1, "", 1, "*"),
          make_entry("SECOND", "010203", 100, 1, "", 1, "C:\\DOWNLOAD\\"),
          make_entry("THIRD", "010203", 100, 2, "C:\\THIRD", 0, "")});
    EXPECT_EQ(status_line(), pad78("ZIP File Location--> PRODIGY directory."));
    EXPECT_EQ(headless_attr(STATUS_ROW, 1), 0x07);
    EXPECT_EQ(headless_text(24, 12, 9), "F2 Delete");
    EXPECT_EQ(headless_text(24, 24, 11), "F3 Contents");

    log_key(KEY_DOWN);
    EXPECT_EQ(status_line(), pad78("ZIP File Location--> C:\\DOWNLOAD\\"));

    log_key(KEY_DOWN);
    EXPECT_EQ(status_line(), pad78("The ZIP file is not present for this download."));
    EXPECT_EQ(headless_text(24, 12, 9), "F2 Delete");
    EXPECT_EQ(headless_text(24, 24, 11), std::string(11, ' '));
    EXPECT_EQ(fkey_slots()[2].enabled, 0);

    log_key(KEY_UP);
    EXPECT_EQ(headless_text(24, 24, 11), "F3 Contents");
}

TEST_F(LogScreenTest, EmptyTableHidesDeleteAndContents)
{
    show({});
    EXPECT_EQ(list_line(1), pad78(""));
    EXPECT_EQ(status_line(), pad78(""));
    EXPECT_EQ(headless_text(24, 0, 7), "F1 Help");
    EXPECT_EQ(headless_text(24, 12, 24), std::string(24, ' '));
    EXPECT_EQ(headless_text(24, 36, 13), "F5 Add to Log");
    EXPECT_EQ(headless_text(24, 60, 6), "F9 DOS");
    EXPECT_EQ(headless_text(24, 72, 8), "F10 Quit");
    EXPECT_EQ(fkey_slots()[1].enabled, 0);
    EXPECT_EQ(fkey_slots()[2].enabled, 0);

    // Moves on the empty list keep the top line blank and the status line empty.
    log_key(KEY_DOWN);
    log_key(KEY_END);
    EXPECT_EQ(list_line(1), pad78(""));
    EXPECT_EQ(headless_attr(LIST_TOP + 1, 5), 0x07);
    EXPECT_EQ(status_line(), pad78(""));
}

// The focused list has a double frame; with more entries than its 17 lines the scroll bar
// takes the right frame column.
TEST_F(LogScreenTest, ScrollBarOnlyWithEighteenOrMoreEntries)
{
    const uint8_t double_side = 0xBA;
    std::vector<DownloadEntry> list;
    for (int i = 0; i < 17; ++i)
        list.push_back(compressed(("GAME" + std::to_string(i)).c_str()));
    show(list);
    for (int r = 1; r <= 17; ++r)
        EXPECT_EQ(headless_char(LIST_TOP + r, 79), double_side) << "row " << r;
    EXPECT_EQ(list_line(17).substr(0, 8), " GAME16 ");

    list.push_back(compressed("GAME17"));
    SetUp();
    show(list);
    EXPECT_NE(headless_char(LIST_TOP + 1, 79), double_side);
    EXPECT_EQ(list_line(17).substr(0, 8), " GAME16 ");

    // Down on the bottom row scrolls the last entry into view.
    log_key(KEY_PGDN);
    EXPECT_EQ(log_list.cur_row, 17);
    log_key(KEY_DOWN);
    EXPECT_EQ(log_list.cur_index, 17);
    EXPECT_EQ(list_line(17).substr(0, 8), " GAME17 ");
    EXPECT_EQ(list_line(1).substr(0, 7), " GAME1 ");
    EXPECT_EQ(headless_attr(LIST_TOP + 17, 5), 0x70);

    // Every navigation key reaches the list.
    struct Nav {
        int key;
        int index;
    };
    const Nav navs[] = {{KEY_ALT_UP, 0}, {KEY_ALT_DOWN, 17}, {KEY_HOME, 0}, {KEY_END, 17},
                        {KEY_PGUP, 1},   {KEY_UP, 0},        {KEY_PGDN, 16}};
    for (const Nav& n : navs) {
        log_key(n.key);
        EXPECT_EQ(log_list.cur_index, n.index) << "key " << n.key;
    }
}

TEST_F(LogScreenTest, TypedLettersJumpToTheFirstMatchingName)
{
    show({compressed("ZED"), compressed("PAINT"), compressed("PACKER"), compressed("7UP")});
    int bells = headless_bells();
    log_key('p');
    EXPECT_EQ(log_list.cur_index, 1);
    EXPECT_EQ(headless_attr(LIST_TOP + 2, 5), 0x70);
    log_key(KEY_DOWN);
    log_key('P');
    EXPECT_EQ(log_list.cur_index, 1);
    log_key('7');
    EXPECT_EQ(log_list.cur_index, 3);
    EXPECT_EQ(headless_bells(), bells);

    log_key('q');
    EXPECT_EQ(log_list.cur_index, 3);
    EXPECT_EQ(headless_bells(), bells + 1);
}

TEST_F(LogScreenTest, ALetterOnAnEmptyTableBeeps)
{
    show({});
    int bells = headless_bells();
    log_key('a');
    EXPECT_EQ(headless_bells(), bells + 1);
}

// Puts the pointer on row r of the list window, as a move that the terminal reports.
void point_at_row(int r)
{
    headless_push_mouse(0, 0, LIST_TOP + r, 5);
    headless_push_key('x');
    ASSERT_EQ(get_key(), 'x');
}

// The -2 zones of the Log list window, in the window's cells.
std::vector<std::string> list_click_zones()
{
    std::vector<std::string> found;
    for (const HotZone* z = mouse_zones(); z; z = z->next)
        if (z->owner == log_list_win && z->key == KEY_CLICK)
            found.push_back(std::to_string(z->top - LIST_TOP) + "," + std::to_string(z->left) +
                            "," + std::to_string(z->bottom - LIST_TOP) + "," +
                            std::to_string(z->right));
    return found;
}

TEST_F(LogScreenTest, ClicksMoveToTheLineUnderThePointer)
{
    ASSERT_EQ(install_mouse(), 1);
    show({compressed("ONE"), compressed("TWO"), compressed("THREE"), compressed("FOUR")});
    point_at_row(3);
    log_key(KEY_CLICK);
    EXPECT_EQ(log_list.cur_index, 2);
    EXPECT_EQ(log_list.cur_row, 3);
    // Below the last line: the last entry. Later than a double click, which would open it.
    headless_advance_ms(800);
    point_at_row(12);
    log_key(KEY_CLICK);
    EXPECT_EQ(log_list.cur_index, 3);
    EXPECT_EQ(headless_attr(LIST_TOP + 4, 5), 0x70);
    remove_mouse();
}

// Gaining the focus registers the interior as a click zone for -2; losing it removes it.
TEST_F(LogScreenTest, InteriorClickZoneFollowsTheFocus)
{
    ASSERT_EQ(install_mouse(), 1);
    show({compressed("ONE")});
    select_window(log_list_win);
    EXPECT_EQ(list_click_zones(), (std::vector<std::string>{"1,1,17,78"}));
    log_deactivate();
    EXPECT_EQ(list_click_zones(), (std::vector<std::string>{}));
    log_activate();
    EXPECT_EQ(list_click_zones(), (std::vector<std::string>{"1,1,17,78"}));
    // Losing the focus clears the bar and the highlight.
    log_deactivate();
    EXPECT_EQ(headless_text(24, 0, 7), std::string(7, ' '));
    EXPECT_EQ(headless_attr(LIST_TOP + 1, 5), 0x07);
    remove_mouse();
}

int popup_frame_seen = -1;
std::string help_screen;
void look_and_leave()
{
    popup_frame_seen = kit_get_option(OPT_POPUP_FRAME);
    help_screen = headless_screen();
    headless_push_key(KEY_ESC);
}

TEST_F(LogScreenTest, F1ShowsHelpInASingleLineFrame)
{
    show({compressed("ONE")});
    kit_set_option(OPT_POPUP_FRAME, 0xDB);
    headless_set_starved_hook(look_and_leave);
    fkey_on_key(KEY_F1);
    EXPECT_EQ(popup_frame_seen, 1);
    EXPECT_NE(help_screen.find("Help"), std::string::npos);
    EXPECT_NE(
        help_screen.find("This screen lists all the files you have downloaded into the PRODIGY"),
        std::string::npos);
    EXPECT_NE(help_screen.find("(Press Enter or Esc to leave help)"), std::string::npos);
    EXPECT_EQ(kit_get_option(OPT_POPUP_FRAME), 0xDB);
    // The help box is gone and the list is as before.
    EXPECT_EQ(list_line(1).substr(0, 5), " ONE ");
    EXPECT_EQ(status_line(), pad78("ZIP File Location--> PRODIGY directory."));
}

// A click on the bar's F1 Help button with the list focused: the press gives the no-op key,
// which the list takes without a word (a rejection would beep and flush the release away), and
// the release opens the help.
std::vector<std::string> waits_seen;
void close_then_end()
{
    waits_seen.push_back(headless_screen());
    headless_push_key(waits_seen.size() == 1 ? int(KEY_ESC) : int('x'));
}

TEST_F(LogScreenTest, AClickOnTheHelpButtonOpensHelpWithoutABeep)
{
    ASSERT_EQ(install_mouse(), 1);
    show({compressed("ONE")});
    int bells = headless_bells();
    waits_seen.clear();
    headless_set_starved_hook(close_then_end); // Esc closes the help, then 'x' ends the test
    headless_push_mouse(MOUSE_LEFT_PRESS, 1, 24, 2);
    headless_push_mouse(MOUSE_LEFT_RELEASE, 0, 24, 2);
    for (int key = get_key(); key != 'x'; key = get_key())
        log_key(key);
    ASSERT_EQ(waits_seen.size(), 2u);
    EXPECT_NE(waits_seen[0].find("(Press Enter or Esc to leave help)"), std::string::npos);
    EXPECT_EQ(headless_bells(), bells);
    EXPECT_EQ(headless_attr(24, 0), 0x74) << "the button is drawn released";
    remove_mouse();
}

TEST_F(LogScreenTest, F10AsksToQuitAndF5DoesNothingYet)
{
    show({compressed("ONE")});
    log_add_dialog = nullptr; // shell_bind_panels plugs the dialog in; without it F5 is inert
    std::string before = headless_screen();
    fkey_on_key(KEY_F5);
    EXPECT_EQ(headless_screen(), before);

    capture_when_waiting(KEY_ENTER);
    fkey_on_key(KEY_F10);
    EXPECT_NE(captured_screen().find("Exit Korvent Download Manager?"), std::string::npos);
    EXPECT_EQ(exit_requested, 1);
}

TEST_F(LogScreenTest, OtherKeysAreRejected)
{
    show({compressed("ONE")});
    push_key('x');
    log_key(KEY_LEFT);
    EXPECT_EQ(key_waiting(), 0);
    EXPECT_EQ(log_list.cur_index, 0);
}

// A later return to the Log screen keeps the current entry.
TEST_F(LogScreenTest, ReturningKeepsTheCurrentEntry)
{
    show({compressed("ONE"), compressed("TWO"), compressed("THREE")});
    log_key(KEY_END);
    show_screen(EXPLORE_SCREEN);
    show_screen(LOG_SCREEN);
    EXPECT_EQ(log_list.cur_index, 2);
    EXPECT_EQ(headless_attr(LIST_TOP + 3, 5), 0x70);
    EXPECT_EQ(list_line(1).substr(0, 5), " ONE ");
}

std::string dialog_path;
int dialog_calls = 0;
std::string dialog_spec;
int16_t fake_add_dialog(char* file_spec, char* chosen_path)
{
    dialog_calls++;
    dialog_spec = file_spec;
    if (dialog_path.empty())
        return 0;
    std::strcpy(chosen_path, dialog_path.c_str());
    return 1;
}

// A drive C: on a fresh host directory with C:\PRODIGY and C:\DOWNLOAD\GAME.ZIP.
void make_drive()
{
    char tmpl[] = "/tmp/kor-logscreen-XXXXXX";
    std::string root = mkdtemp(tmpl);
    drive_root = root;
    mkdir((root + "/PRODIGY").c_str(), 0755);
    mkdir((root + "/DOWNLOAD").c_str(), 0755);
    std::ofstream(root + "/DOWNLOAD/GAME.ZIP", std::ios::binary)
        << "PK\x05\x06" << std::string(18, '\0');
    setenv("KOR_DRIVES", ("C=" + root).c_str(), 1);
    setenv("KOR_ZDRIVE", KOR_BUILD_DIR "/zdrive", 1);
    unsetenv("KOR_DOSDIRS");
    ASSERT_EQ(chdir(root.c_str()), 0);
    ASSERT_EQ(dos_init(KOR_BUILD_DIR "/kor"), DOS_OK);
    std::strcpy(prodigy_dir, "C:\\PRODIGY");
}

// F5 with the dialog plugged in adds the chosen ZIP with its directory, backslash kept, saves
// the log and rebuilds the list on the new entry; a cancelled dialog changes nothing.
TEST_F(LogScreenTest, AddToLogAddsTheChosenZip)
{
    make_drive();
    free_table();
    create_table();
    DownloadEntry old = make_entry("OLDER", "010103", 100, 1, "", 1, "*");
    std::memcpy(&download_table.entries[0], &old, sizeof old);
    download_table.count = 1;
    first_log_show = 1;
    show_screen(LOG_SCREEN);
    log_add_dialog = fake_add_dialog;

    dialog_path.clear();
    fkey_on_key(KEY_F5);
    EXPECT_EQ(dialog_calls, 1);
    EXPECT_EQ(dialog_spec, "C:\\*.ZIP");
    EXPECT_EQ(download_table.count, 1);

    dialog_path = "C:\\DOWNLOAD\\GAME.ZIP";
    fkey_on_key(KEY_F5);
    log_add_dialog = nullptr;
    ASSERT_EQ(download_table.count, 2);
    const DownloadEntry& added = download_table.entries[0];
    EXPECT_STREQ(added.base_name, "GAME");
    EXPECT_STREQ(added.zip_dir, "C:\\DOWNLOAD\\");
    EXPECT_EQ(+added.state, 1);
    EXPECT_EQ(log_list.count, 2);
    EXPECT_EQ(log_list.cur_index, 0);
    EXPECT_EQ(list_line(1).substr(0, 6), " GAME ");
    EXPECT_EQ(headless_attr(LIST_TOP + 1, 5), 0x70);
    EXPECT_EQ(list_line(2).substr(0, 7), " OLDER ");
    EXPECT_EQ(status_line(), pad78("ZIP File Location--> C:\\DOWNLOAD\\"));
    struct stat st;
    EXPECT_EQ(stat((drive_root + "/PRODIGY/LOG/KORVENT.LOG").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 78 + 2 * 176);
    free_table();
}

} // namespace
