// The terminal backend starts in a pseudo-terminal, draws code page 437 as UTF-8, reads a key
// and gives the terminal back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "ui/kit/kit.h"

namespace {

std::string read_all(int fd)
{
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

TEST(KitTerminal, DrawsReadsKeysAndRestoresInAPty)
{
    struct winsize ws {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(10);                      // never hang the test on a key that does not decode
        setenv("TERM", "xterm-256color", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        if (kit_init_terminal() != 0)
            _exit(2);
        int w = create_window(0, 0, 4, 20);
        set_window_options(w, WIN_FRAMED);
        select_window(w);
        draw_double_frame();
        print_at(1, 1, 0x1E, "Hello \xDB\xB0");
        int key = get_key();
        int key2 = get_key();
        kit_shutdown();
        struct termios t {};
        tcgetattr(0, &t);
        int cooked = (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
        _exit(key == KEY_F1 && key2 == KEY_ALT_UP && cooked ? 0 : 3);
    }
    usleep(300000);
    const char keys[] = "\x1bOP\x1b[1;3A";
    ASSERT_EQ(write(master, keys, sizeof keys - 1), static_cast<ssize_t>(sizeof keys - 1));
    std::string out = read_all(master);
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(out.find("\xE2\x95\x94"), std::string::npos);          // the double corner
    EXPECT_NE(out.find("Hello \xE2\x96\x88\xE2\x96\x91"), std::string::npos);
}

} // namespace
