// The terminal backend in a pseudo-terminal: what it draws (UTF-8 or the terminal's own line
// drawing, the VGA palette), the keys it reads from the bytes a terminal sends, mouse reports,
// and the terminal given back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "ui/kit/kit.h"

namespace {

struct PtyRun {
    std::string out;  // what the program wrote to the terminal
    std::string keys; // the key codes it read, as text
    int status;       // its exit status
};

// Runs body in a child on an 80x25 pseudo-terminal with the settings given, writes each chunk
// of input in one write (a pause between them), and collects the output. body reports the keys
// it read through report_key and returns its exit status.
int report_fd = -1;
void report_key(int key)
{
    std::string s = std::to_string(key) + " ";
    ssize_t ignored = write(report_fd, s.data(), s.size());
    (void)ignored;
}

PtyRun run_in_pty(const std::vector<std::pair<const char*, const char*>>& env,
                  const std::vector<std::string>& input, int (*body)())
{
    PtyRun run{"", "", -1};
    int pipe_fd[2];
    if (pipe(pipe_fd) != 0)
        return run;
    struct winsize ws {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0)
        return run;
    if (pid == 0) {
        alarm(10); // never hang the test on a key that does not decode
        close(pipe_fd[0]);
        report_fd = pipe_fd[1];
        unsetenv("KOR_COLORS");
        for (const auto& [name, value] : env)
            setenv(name, value, 1);
        if (kit_init_terminal() != 0)
            _exit(2);
        int status = body();
        kit_shutdown();
        _exit(status);
    }
    close(pipe_fd[1]);
    usleep(300000);
    for (const std::string& chunk : input) {
        if (write(master, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size()))
            break;
        usleep(150000);
    }
    char buf[4096];
    for (;;) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        run.out.append(buf, static_cast<size_t>(n));
    }
    for (;;) {
        ssize_t n = read(pipe_fd[0], buf, sizeof buf);
        if (n <= 0)
            break;
        run.keys.append(buf, static_cast<size_t>(n));
    }
    close(pipe_fd[0]);
    waitpid(pid, &run.status, 0);
    close(master);
    return run;
}

std::string keys_text(const std::vector<int>& keys)
{
    std::string s;
    for (int k : keys)
        s += std::to_string(k) + " ";
    return s;
}

// Draws a framed window with text, a solid block and a shade, then reads keys until 'q'.
int draw_and_read()
{
    int w = create_window(0, 0, 4, 20);
    set_window_options(w, WIN_FRAMED);
    select_window(w);
    draw_double_frame();
    print_at(1, 1, 0x1E, "Hello \xDB\xB0");
    for (int key = get_key(); key != 'q'; key = get_key())
        report_key(key);
    return 0;
}

// The same, then whether the terminal is back in cooked mode with echo.
int draw_read_and_check_cooked()
{
    draw_and_read();
    kit_shutdown();
    struct termios t {};
    tcgetattr(0, &t);
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) ? 0 : 3;
}

TEST(KitTerminal, DrawsReadsKeysAndRestoresInAPty)
{
    PtyRun run = run_in_pty({{"TERM", "xterm-256color"}, {"LC_ALL", "C.UTF-8"}},
                            {"\x1bOP\x1b[1;3A", "\x1b\x1bOR", "\x1bOr\x1bOx",
                             "\x1b[Z\x1b"
                             "c",
                             "\xc3\xa4\xe3", "q"},
                            draw_read_and_check_cooked);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    // The keys, among them an Esc that tmux passed on with the F3 after it, the keypad in
    // application mode, and Alt as Esc and a key or as an 8-bit meta byte.
    EXPECT_EQ(run.keys, keys_text({KEY_F1, KEY_ALT_UP, KEY_ESC, KEY_F3, KEY_DOWN, KEY_UP,
                                   KEY_SHIFT_TAB, -46, 0x84, -46}));
    EXPECT_NE(run.out.find("\xE2\x95\x94"), std::string::npos); // the double corner
    EXPECT_NE(run.out.find("Hello "), std::string::npos);
    EXPECT_NE(run.out.find("\xE2\x96\x91"), std::string::npos); // the shade
    // The solid block is a blank in its colour: no U+2588 is written.
    EXPECT_EQ(run.out.find("\xE2\x96\x88"), std::string::npos);
    // Never 8-bit meta; the VGA colours as 256-colour values: yellow on blue, and the block's
    // yellow as a background.
    EXPECT_EQ(run.out.find("\x1b[?1034h"), std::string::npos);
    EXPECT_NE(run.out.find("\x1b[38;5;227m"), std::string::npos);
    EXPECT_NE(run.out.find("\x1b[48;5;19m"), std::string::npos);
    EXPECT_NE(run.out.find("\x1b[48;5;227m"), std::string::npos);
}

// Colours in other terminals: exact RGB where the terminal takes direct colour, the terminal's
// own palette with KOR_COLORS=terminal, eight colours with bright as bold on the Linux console.
TEST(KitTerminal, ColoursFollowTheTerminal)
{
    PtyRun direct =
        run_in_pty({{"TERM", "xterm-direct"}, {"LC_ALL", "C.UTF-8"}}, {"q"}, draw_and_read);
    EXPECT_NE(direct.out.find("48:2::0:0:170m"), std::string::npos);
    EXPECT_NE(direct.out.find("38:2::255:255:85m"), std::string::npos);
    PtyRun own =
        run_in_pty({{"TERM", "xterm-256color"}, {"LC_ALL", "C.UTF-8"}, {"KOR_COLORS", "terminal"}},
                   {"q"}, draw_and_read);
    EXPECT_EQ(own.out.find(";5;"), std::string::npos);
    EXPECT_NE(own.out.find("\x1b[93m"), std::string::npos); // bright yellow
    EXPECT_NE(own.out.find("\x1b[44m"), std::string::npos); // blue
    PtyRun console = run_in_pty({{"TERM", "linux"}, {"LC_ALL", "C.UTF-8"}},
                                {"\x1b[Z\x1b\t\x1b[[C", "q"}, draw_and_read);
    EXPECT_EQ(console.out.find(";5;"), std::string::npos);
    EXPECT_NE(console.out.find("\x1b[33m"), std::string::npos);
    EXPECT_NE(console.out.find("\x1b[44m"), std::string::npos);
    // The console's back-tab in both forms, and its F3.
    EXPECT_EQ(console.keys, keys_text({KEY_SHIFT_TAB, KEY_SHIFT_TAB, KEY_F3}));
}

// A terminal not in UTF-8 gets its own line drawing (the alternate character set) and plain
// ASCII for the rest; a high byte it sends is Alt with a key.
TEST(KitTerminal, TerminalWithoutUtf8GetsItsLineDrawing)
{
    PtyRun run = run_in_pty({{"TERM", "xterm-256color"}, {"LC_ALL", "C"}}, {"\xe3", "q"}, []() {
        print_at_abs(10, 0, 0x07, "\xC9\xCD\xBB\xB3\x82t\xE1");
        return draw_and_read();
    });
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(run.keys, keys_text({-46}));
    for (unsigned char c : run.out)
        ASSERT_LT(c, 0x80) << "a byte beyond ASCII";
    size_t lines = run.out.find("lqkx"); // ╔═╗│ as ┌─┐│
    ASSERT_NE(lines, std::string::npos);
    EXPECT_NE(run.out.rfind("\x1b(0", lines), std::string::npos);
    EXPECT_NE(run.out.find("etB"), std::string::npos); // é, t, ß
}

int mouse_log[8];
int mouse_count = 0;
void record_mouse(int events, int buttons, int x, int y)
{
    if (mouse_count < 8)
        mouse_log[mouse_count++] = events * 10000 + (y / 8) * 100 + x / 8;
    push_key(events & MOUSE_LEFT_PRESS ? 'p' : 'r');
}

// A click whose press and release arrive in one read: both reach the mouse handler, in order,
// also when the key the press gave is rejected (the flush drops typed keys, not the mouse's);
// a lone release counts as a whole click.
TEST(KitTerminal, PressAndReleaseInOneReadAreBothDelivered)
{
    PtyRun run =
        run_in_pty({{"TERM", "xterm-256color"}, {"LC_ALL", "C.UTF-8"}},
                   {"\x1b[<0;10;5Mx\x1b[<0;10;5m", "\x1b[<0;80;25m", "q"}, []() {
                       if (!kit_mouse_present())
                           return 2;
                       kit_set_mouse_handler(MOUSE_LEFT_PRESS | MOUSE_LEFT_RELEASE, record_mouse);
                       for (int key = get_key(); key != 'q'; key = get_key()) {
                           report_key(key);
                           if (key == 'p')
                               reject_key();
                       }
                       const int want[] = {20000 + 4 * 100 + 9, 40000 + 4 * 100 + 9,
                                           20000 + 24 * 100 + 79, 40000 + 24 * 100 + 79};
                       int ok = mouse_count == 4;
                       for (int i = 0; ok && i < 4; ++i)
                           ok = mouse_log[i] == want[i];
                       return ok ? 0 : 3;
                   });
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    // The 'x' typed between press and release went with the flush; the release did not.
    EXPECT_EQ(run.keys, keys_text({'p', 'r', 'p', 'r'}));
    // Mouse reporting was asked for in the SGR form and ended on the way out.
    EXPECT_NE(run.out.find("\x1b[?1000h"), std::string::npos);
    EXPECT_NE(run.out.find("\x1b[?1006h"), std::string::npos);
    EXPECT_NE(run.out.find("\x1b[?1000l"), std::string::npos);
}

} // namespace
