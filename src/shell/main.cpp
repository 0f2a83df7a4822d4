// MAIN: the program's entry, the start-up sequence from the second-copy guard to the first
// screen, and the binding of the panels to the screen switching.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "dialogs/vfdialog.h"
#include "dos/dos.h"
#include "explore/editwin.h"
#include "explore/filewin.h"
#include "log/logfile.h"
#include "logscreen/dnlwin.h"
#include "logscreen/expand.h"
#include "services/diskscan.h"
#include "services/util.h"
#include "shell/shell.h"
#include "ui/fkeybar.h"
#include "ui/kit/kit.h"
#include "ui/mouse.h"

namespace {

// Freed first when memory runs out, so that the fatal message box can still be drawn.
char* memory_reserve = nullptr;

void out_of_memory()
{
    delete[] memory_reserve;
    memory_reserve = nullptr;
    std::set_new_handler(nullptr);
    fatal_error(OUT_OF_MEMORY);
}

const char* const title_lines[] = {
    "Korvent Download Manager",
    "Version 2.0",
    "",
    "The easy way to manage the software",
    "you download from PRODIGY.",
    "",
    " * Expand ZIP files    ",
    " * Read documentation  ",
    " * Run programs        ",
    "",
    "  * PRESS ANY KEY TO CONTINUE *  ",
    "",
    "ZIP files are expanded with the PKUNZIP",
    "extract utility, version 2.04G, used by",
    "kind permission of its maker.",
    nullptr,
};

const char* const MAKER_NOTICE = "Korvent Download Manager 2.0 - made by the Korvent software team";

void print_centred(int row, uint8_t attr, const char* text)
{
    int len = (int)std::strlen(text);
    print_at(row, (window_width() - len) / 2, attr, text);
}

void show_title_screen()
{
    int margin = kit_get_option(OPT_MARGIN);
    kit_set_option(OPT_CENTRE_LINES, 1);
    kit_set_option(OPT_MARGIN, 2);
    select_window(fkey_bar_win);
    print_centred(0, win_colors().normal, MAKER_NOTICE);
    select_window(0);
    print_centred(21, win_colors().normal, "Press Enter to continue");
    text_box(-1, -1, 0, title_lines);
    select_window(0);
    clear_line(21);
    select_window(fkey_bar_win);
    clear_window();
    kit_set_option(OPT_CENTRE_LINES, 0);
    kit_set_option(OPT_MARGIN, margin);
}

} // namespace

void make_screen_windows()
{
    hide_cursor();
    select_window(0);
    clear_window();
    set_default_options(get_default_options() | WIN_FRAMED | WIN_CLEAR_FIRST);

    set_colors(SCHEME_POPUP, ColorSet{0x70, 0x07, 0x74, 0x70});
    set_colors(SCHEME_SECOND, ColorSet{0x70, 0x07, 0x74, 0x70});
    set_colors(0, ColorSet{0x07, 0x70, 0x0F, 0x07});

    log_list_win = (int16_t)create_window(5, 0, 23, 79);
    file_list_win = (int16_t)create_window(1, 0, 9, 39);
    fkey_bar_win = (int16_t)create_window(24, 0, 24, 79);
    title_win = (int16_t)create_window(0, 0, 0, 79);
    viewer_win = info_win = -1;
    ColorSet colors = get_colors(fkey_bar_win);
    set_colors(fkey_bar_win, ColorSet{0x70, 0x4F, 0x74, colors.frame});
    colors = get_colors(title_win);
    set_colors(title_win, ColorSet{0x47, 0x4F, 0x74, colors.frame});
    set_window_options(fkey_bar_win, WIN_PLAIN);
    set_window_options(title_win, WIN_PLAIN);
}

namespace {

void read_cluster_bytes()
{
    DosDiskFree space;
    if (dos_free_space(0, &space) == DOS_OK)
        cluster_bytes = space.bytes_per_sector * space.sectors_per_cluster;
    else
        cluster_bytes = 0;
}

} // namespace

int (*shell_screen_init)() = kit_init_terminal;

void install_memory_handler()
{
    if (!memory_reserve)
        memory_reserve = new char[64 * 1024];
    std::set_new_handler(out_of_memory);
}

namespace {

// Two DOS directory names alike without regard to case and a trailing backslash.
bool same_directory(std::string a, std::string b)
{
    dos_upper_text(a.data());
    dos_upper_text(b.data());
    for (std::string* name : {&a, &b}) {
        if (name->size() == 2 && (*name)[1] == ':')
            *name += '\\'; // a drive alone on the PATH is its root
        while (name->size() > 3 && name->back() == '\\')
            name->pop_back();
    }
    return a == b;
}

} // namespace

void make_path_setting(const char* tool_path, const char* old_path, char* out)
{
    // Drive and directory of the tool, the directory with its trailing backslash.
    char drive[3] = "";
    char dir[80] = "";
    const char* colon = std::strchr(tool_path, ':');
    const char* rest = tool_path;
    if (colon && colon - tool_path == 1) {
        drive[0] = tool_path[0];
        drive[1] = ':';
        drive[2] = '\0';
        rest = colon + 1;
    }
    const char* last = std::strrchr(rest, '\\');
    if (last) {
        size_t n = (size_t)(last - rest + 1);
        if (n >= sizeof dir)
            n = sizeof dir - 1;
        std::memcpy(dir, rest, n);
        dir[n] = '\0';
    }
    // The tool's directory is already on the old PATH when it is DOS's own (Z:\): it is not
    // named twice.
    std::string front = std::string(drive) + dir;
    std::string kept;
    for (const std::string& element : dos_split_list(old_path ? old_path : "", ';')) {
        if (!front.empty() && same_directory(element, front))
            continue;
        if (!kept.empty())
            kept += ';';
        kept += element;
    }
    std::snprintf(out, 256, kept.empty() ? "PATH=%s" : "PATH=%s;", front.c_str());
    size_t have = std::strlen(out);
    size_t old_len = kept.size();
    if (have + old_len > 253)
        old_len = have < 250 ? 250 - have : 0;
    std::strncat(out, kept.c_str(), old_len);
}

void shell_bind_panels()
{
    shell_set_panel(PANEL_LOG, PanelOps{nullptr, log_activate, log_deactivate, log_key, nullptr});
    shell_set_panel(PANEL_FILES, PanelOps{explore_accepts_focus, explore_gain_focus,
                                          explore_lose_focus, explore_key, nullptr});
    shell_set_panel(PANEL_VIEWER, PanelOps{viewer_accepts_focus, viewer_gain_focus,
                                           viewer_lose_focus, viewer_key, viewer_clear});
    log_screen_build = log_build_list;
    log_add_dialog = add_to_log_pick;
    zip_move_dialog = move_dialog;
}

namespace {

void end_as_second_copy()
{
    std::fputs("KOR is already running. Type exit to return to KOR.", stdout);
    std::fflush(stdout);
    if (shell_exit_hook)
        shell_exit_hook(1);
    std::exit(1);
}

// A KOR run from KOR's own DOS shell would share its log: it stops at once. A copy started
// elsewhere (another terminal) finds the PRODIGY directory locked by the running one: each
// writes the whole log from its own table, so the two would undo each other's changes.
void refuse_second_copy()
{
    if (dos_getenv("KOR"))
        end_as_second_copy();
    char dir[81];
    locate_prodigy_dir(dir);
    if (dir[0] && dos_lock_dir(dir) == DOSERR_ACCESS_DENIED)
        end_as_second_copy();
    dos_putenv("KOR=TRUE");
}

// The drive and directory that the exit makes current again.
void remember_start_place()
{
    saved_drive = (int16_t)dos_get_drive();
    char cwd[66] = "";
    dos_getcwd(0, cwd);
    saved_dir[0] = '\\';
    std::strncpy(saved_dir + 1, cwd, sizeof saved_dir - 2);
    saved_dir[sizeof saved_dir - 1] = '\0';
}

// Takes the screen, or ends with a message that says why it could not.
void take_the_screen()
{
    if (shell_screen_init() == 0)
        return;
    if (!dos_isatty(DOS_STDIN) || !dos_isatty(DOS_STDOUT))
        std::fputs("KOR is a full-screen program: run it in a terminal.\n", stderr);
    else
        std::fputs("KOR could not set up this terminal: check that TERM names a terminal "
                   "type this system knows.\n",
                   stderr);
    if (shell_exit_hook)
        shell_exit_hook(255);
    std::exit(255);
}

void set_kit_options()
{
    kit_set_option(OPT_SILENT, 1);
    kit_set_option(OPT_KEYPAD, 1);
    kit_set_option(OPT_TEXTBOX_HINT, 0);
    kit_set_option(OPT_POPUP_FRAME, 0xDB);
    kit_set_option(OPT_SHADOW, 0);
    kit_set_option(OPT_ENTER_ZONE, 0);
    kit_set_option(OPT_SCROLL_BAR, 1);
    set_idle_hook(idle_work);
    set_key_filter(key_filter);
}

// The PRODIGY directory and PKUNZIP, whose directory goes in front of PATH for the children.
void locate_places()
{
    locate_prodigy_dir(prodigy_dir);
    locate_tool(prodigy_dir, "PKUNZIP.EXE", pkunzip_path);
    strip_backslash(prodigy_dir);
    make_path_setting(pkunzip_path, dos_getenv("PATH"), path_setting);
    dos_putenv(path_setting);
}

// The download table from the log file and the new archives, saved at once.
void load_downloads()
{
    create_table();
    if (std::strlen(prodigy_dir) > 1) {
        load_log();
        scan_downloads();
        save_log();
    } else {
        // The first run on a new machine ends here: the message box alone does not say where
        // to put the downloads.
        exit_note = prodigy_search_note();
        fatal_error("PRODIGY directory not found.");
    }
}

void end_without_downloads()
{
    const char* lines[] = {"This utility works with files that you download from PRODIGY.", "",
                           "To use this program, first download a file into the PRODIGY directory.",
                           "Then run this program to expand and use the software.", nullptr};
    show_lines(lines);
    leave_program(0);
}

} // namespace

void start_up()
{
    refuse_second_copy();
    remember_start_place();
    // DOS critical errors never prompt here: the DOS layer answers every call with an error
    // number, as critical_error_handler would.
    take_the_screen();
    // The kit's scroll arrows repeat through the idle work's hook.
    mouse_set_repeat_slot(&repeat_hook);
    install_mouse();
    shell_bind_panels();
    set_kit_options();

    make_screen_windows();
    read_cluster_bytes();
    select_window(0);
    clear_window();
    select_window(title_win);
    clear_window();
    select_window(fkey_bar_win);
    clear_window();
    fkey_bar_init();

    show_title_screen();
    select_window(title_win);
    print_at(0, 0, win_colors().normal, " Korvent Download Manager");

    locate_places();
    load_downloads();
    viewer_create();
    if (download_table.count == 0)
        end_without_downloads();
    show_screen(LOG_SCREEN);
}

namespace {

const char* const USAGE_TEXT =
    "Usage: kor [--help | --version]\n"
    "\n"
    "KOR, the Korvent Download Manager, keeps a log of the ZIP packages in the\n"
    "PRODIGY directory, expands and tests them, shows what is inside and runs their\n"
    "programs. It takes the whole terminal (80x25); F1 shows help on every screen,\n"
    "F10 quits.\n"
    "\n"
    "Settings (environment):\n"
    "  KOR_DRIVES  DOS drives as host directories, e.g. \"C=$HOME/dos;D=/media/cdrom\"\n"
    "              (default: C: is your home directory; Z: holds KOR's own tools)\n"
    "  KOR_PATH    DOS search path, e.g. 'C:\\UTIL;C:\\PRODIGY'\n"
    "  COMSPEC     the command processor of the DOS shell (F9): a DOS path, or a\n"
    "              host path such as /bin/bash\n"
    "  KOR_PRN     where printing goes: a file, or |command (default: |lp)\n"
    "  KOR_DOSBOX  the emulator that runs DOS programs (default: dosbox; off: none)\n"
    "  KOR_DOSBOX_TIMEOUT  without a display, the seconds after which a DOS program\n"
    "              is stopped (default: 60)\n"
    "  KOR_DOSBOX_UNCONFINED=1  run DOSBox without its sandbox (bubblewrap), where\n"
    "              that cannot be set up; else DOS programs are refused there\n"
    "  KOR_COLORS  terminal: the terminal's own palette for the DOS colours\n"
    "              (default: the VGA colours where it has 256 colours or RGB)\n"
    "  KOR_HOST_PROGRAMS=1  lets Linux programs on your drives run too (without it\n"
    "              only the tools of Z: run on Linux; a package's programs are DOS\n"
    "              programs and run in DOSBox)\n"
    "\n"
    "The PRODIGY directory is the directory KOR starts in when it holds prodigy.exe,\n"
    "else a PRODIGY directory below a root named on KOR_PATH, else \\PRODIGY on the\n"
    "current drive. The log is PRODIGY\\LOG\\KORVENT.LOG.\n";

// --help and --version answer on standard output before anything else is set up, so that
// the terminal is never touched; so does any other argument, on standard error, as a usage
// error. Returns the exit code.
int answer_argument(const char* arg)
{
    if (std::strcmp(arg, "--help") == 0) {
        std::fputs(USAGE_TEXT, stdout);
    } else if (std::strcmp(arg, "--version") == 0) {
        std::printf("KOR 2.0 (build %s)\n", kor_build_version);
    } else {
        std::fprintf(stderr,
                     "kor: %s '%s'\nUsage: kor [--help | --version]\n"
                     "Try 'kor --help' for more information.\n",
                     arg[0] == '-' ? "unknown option" : "unexpected argument", arg);
        return 2;
    }
    std::fflush(stdout);
    return std::ferror(stdout) ? 1 : 0;
}

} // namespace

const char* kor_build_version = "unknown";

int kor_main(int argc, char** argv)
{
    // The first argument decides: the program takes none but these two options.
    if (argc > 1)
        return answer_argument(argv[1]);
    install_memory_handler();
    if (dos_init(argc > 0 ? argv[0] : "kor") != DOS_OK) {
        std::fputs("KOR: the drives could not be set up (check KOR_DRIVES).\n", stderr);
        return 255;
    }
    start_up();
    main_loop();
    leave_program(0);
}
