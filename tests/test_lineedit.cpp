// The interactive shell's line editor: key decoding and editing by tables, and COMMAND.COM
// typed at in a pseudo-terminal.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "command/lineedit.h"
#include "ui/kit/kit.h"

// The editor core belongs to COMMAND.COM, not to the program library: it is compiled in here.
#include "command/editcore.cpp"

namespace {

struct DecodeCase {
    const char* bytes;
    int at_end;
    size_t used;
    int code;
    uint8_t ch;
};

TEST(LineEditDecode, KeysFromTerminalBytes)
{
    const DecodeCase cases[] = {
        {"a", 0, 1, EDKEY_CHAR, 'a'},
        {"~x", 0, 1, EDKEY_CHAR, '~'},
        {"\r", 0, 1, EDKEY_ENTER, 0},
        {"\n", 0, 1, EDKEY_ENTER, 0},
        {"\x7f", 0, 1, EDKEY_BACKSPACE, 0},
        {"\b", 0, 1, EDKEY_BACKSPACE, 0},
        {"\x03", 0, 1, EDKEY_BREAK, 0},
        {"\x04", 0, 1, EDKEY_EOF, 0},
        {"\t", 0, 1, EDKEY_NONE, 0},
        {"\x1b[A", 0, 3, EDKEY_UP, 0},
        {"\x1b[B", 0, 3, EDKEY_DOWN, 0},
        {"\x1b[C", 0, 3, EDKEY_RIGHT, 0},
        {"\x1b[D", 0, 3, EDKEY_LEFT, 0},
        {"\x1b[H", 0, 3, EDKEY_HOME, 0},
        {"\x1b[F", 0, 3, EDKEY_END, 0},
        {"\x1b[1;5D", 0, 6, EDKEY_LEFT, 0}, // Ctrl-Left moves as Left
        {"\x1bOP", 0, 3, EDKEY_F1, 0},
        {"\x1bOQ", 0, 3, EDKEY_NONE, 0},
        {"\x1bOR", 0, 3, EDKEY_F3, 0},
        {"\x1bOS", 0, 3, EDKEY_NONE, 0},
        {"\x1bOH", 0, 3, EDKEY_HOME, 0},
        {"\x1bOF", 0, 3, EDKEY_END, 0},
        {"\x1bOA", 0, 3, EDKEY_UP, 0},
        {"\x1bOM", 0, 3, EDKEY_ENTER, 0},
        {"\x1b[1~", 0, 4, EDKEY_HOME, 0},
        {"\x1b[2~", 0, 4, EDKEY_INSERT, 0},
        {"\x1b[3~", 0, 4, EDKEY_DELETE, 0},
        {"\x1b[4~", 0, 4, EDKEY_END, 0},
        {"\x1b[7~", 0, 4, EDKEY_HOME, 0},
        {"\x1b[8~", 0, 4, EDKEY_END, 0},
        {"\x1b[11~", 0, 5, EDKEY_F1, 0},
        {"\x1b[12~", 0, 5, EDKEY_NONE, 0},
        {"\x1b[13~", 0, 5, EDKEY_F3, 0},
        {"\x1b[3;5~", 0, 6, EDKEY_DELETE, 0},
        {"\x1b[15~", 0, 5, EDKEY_NONE, 0},   // F5: dropped whole
        {"\x1b[200~x", 0, 6, EDKEY_NONE, 0}, // bracketed paste start
        {"\x1b[[A", 0, 4, EDKEY_F1, 0},      // Linux console
        {"\x1b[[C", 0, 4, EDKEY_F3, 0},
        {"\x1b[[B", 0, 4, EDKEY_NONE, 0},
        {"\x1bx", 0, 2, EDKEY_NONE, 0},        // Alt-x
        {"\x1b\x1b[A", 0, 1, EDKEY_ESCAPE, 0}, // Esc, then Up
        // Cut sequences wait for more, or are dropped once no more comes.
        {"\x1b", 0, 0, EDKEY_NONE, 0},
        {"\x1b", 1, 1, EDKEY_ESCAPE, 0},
        {"\x1b[", 0, 0, EDKEY_NONE, 0},
        {"\x1b[", 1, 2, EDKEY_NONE, 0},
        {"\x1b[1", 0, 0, EDKEY_NONE, 0},
        {"\x1b[12;", 1, 5, EDKEY_NONE, 0},
        {"\x1bO", 0, 0, EDKEY_NONE, 0},
        {"\x1bO", 1, 2, EDKEY_NONE, 0},
        {"\x1b[1\r", 0, 3, EDKEY_NONE, 0}, // broken off: the Enter stays
        // UTF-8 to code page 437.
        {"\xc3\xa9", 0, 2, EDKEY_CHAR, 0x82},     // é
        {"\xc3\x87", 0, 2, EDKEY_CHAR, 0x80},     // Ç
        {"\xe2\x95\x94", 0, 3, EDKEY_CHAR, 0xC9}, // ╔
        {"\xc2\xa0", 0, 2, EDKEY_CHAR, 0xFF},
        {"\xe2\x82\xac", 0, 3, EDKEY_NONE, 0}, // € has no code page 437 byte
        {"\xf0\x9f\x98\x80", 0, 4, EDKEY_NONE, 0},
        {"\xc3", 0, 0, EDKEY_NONE, 0},
        {"\xc3", 1, 1, EDKEY_NONE, 0},
        {"\xe2\x95", 0, 0, EDKEY_NONE, 0},
        {"\xc3x", 0, 1, EDKEY_NONE, 0},        // broken: the x stays
        {"\xc1\xa9", 0, 1, EDKEY_NONE, 0},     // overlong
        {"\xe0\x83\xa9", 0, 3, EDKEY_NONE, 0}, // overlong é
        {"\xa9", 0, 1, EDKEY_NONE, 0},         // a lone continuation byte
        {"\xff", 0, 1, EDKEY_NONE, 0},
    };
    for (const DecodeCase& c : cases) {
        std::string bytes = c.bytes;
        SCOPED_TRACE(testing::PrintToString(bytes) + (c.at_end ? " at end" : ""));
        EditKey key;
        EXPECT_EQ(edit_decode_key(bytes.data(), bytes.size(), c.at_end, &key), c.used);
        if (c.used > 0) {
            EXPECT_EQ(key.code, c.code);
            EXPECT_EQ(key.ch, c.ch);
        }
    }
    // A run-on CSI that never ends is dropped once it is long.
    std::string endless = "\x1b[" + std::string(40, '1');
    EditKey key;
    EXPECT_EQ(edit_decode_key(endless.data(), endless.size(), 0, &key), endless.size());
    EXPECT_EQ(key.code, EDKEY_NONE);
}

TEST(LineEditDecode, CodePage437RoundTripsThroughUtf8)
{
    for (int ch = 0x80; ch <= 0xFF; ++ch) {
        SCOPED_TRACE(ch);
        uint32_t code = dos_cp437_to_unicode(static_cast<uint8_t>(ch));
        EXPECT_EQ(edit_unicode_to_cp437(code), ch);
        std::string shown = edit_display_text(std::string(1, static_cast<char>(ch)));
        EditKey key;
        EXPECT_EQ(edit_decode_key(shown.data(), shown.size(), 0, &key), shown.size());
        EXPECT_EQ(key.code, EDKEY_CHAR);
        EXPECT_EQ(key.ch, ch);
    }
    EXPECT_EQ(edit_display_text("dir a"), "dir a");
}

TEST(LineEditDecode, PositionReportIsTakenOutOfTypedBytes)
{
    struct Case {
        const char* before;
        int found;
        int column;
        const char* after;
    } cases[] = {
        {"\x1b[3;5R", 1, 5, ""},
        {"ab\x1b[24;80Rc", 1, 80, "abc"},
        {"\x1b[A\x1b[12;1R\r", 1, 1, "\x1b[A\r"},
        {"\x1b[3;5", 0, 0, "\x1b[3;5"},
        {"\x1b[3R", 0, 0, "\x1b[3R"},
        {"\x1b[;5R", 0, 0, "\x1b[;5R"},
        {"echo", 0, 0, "echo"},
    };
    for (const Case& c : cases) {
        std::string bytes = c.before;
        SCOPED_TRACE(testing::PrintToString(bytes));
        int column = 0;
        EXPECT_EQ(edit_take_position_report(&bytes, &column), c.found);
        EXPECT_EQ(column, c.column);
        EXPECT_EQ(bytes, c.after);
    }
}

// Feeds bytes through the decoder into the editor, as the terminal side does.
int type_keys(EditLine* line, const std::string& bytes)
{
    size_t at = 0;
    int status = EDIT_GOING;
    while (at < bytes.size() && (status == EDIT_GOING || status == EDIT_FULL)) {
        EditKey key;
        size_t used = edit_decode_key(bytes.data() + at, bytes.size() - at, 1, &key);
        at += used;
        status = edit_apply(line, key);
    }
    return status;
}

const char* const UP = "\x1b[A";
const char* const DOWN = "\x1b[B";
const char* const LEFT = "\x1b[D";
const char* const RIGHT = "\x1b[C";
const char* const HOME = "\x1b[H";
const char* const END = "\x1bOF";
const char* const DEL = "\x1b[3~";
const char* const INS = "\x1b[2~";
const char* const F1 = "\x1bOP";
const char* const F3 = "\x1b[13~";

std::string keys(std::initializer_list<const char*> parts)
{
    std::string text;
    for (const char* part : parts)
        text += part;
    return text;
}

TEST(LineEditCore, KeysEditTheLine)
{
    struct Case {
        std::string typed;
        const char* text;
        size_t cursor;
        int status;
    } cases[] = {
        {"dir", "dir", 3, EDIT_GOING},
        {"echo xy\r", "echo xy", 7, EDIT_DONE},
        {keys({"echo xy", LEFT, LEFT, "Z"}), "echo Zxy", 6, EDIT_GOING},
        {keys({"abc", LEFT, LEFT, LEFT, LEFT, "Z"}), "Zabc", 1, EDIT_GOING},
        {keys({"abc", RIGHT, "d"}), "abcd", 4, EDIT_GOING},
        {keys({"abc", HOME, "x", END, "y"}), "xabcy", 5, EDIT_GOING},
        {keys({"abc", "\x1b[1~", "<", "\x1b[4~", ">"}), "<abc>", 5, EDIT_GOING},
        {keys({"abc", "\x7f"}), "ab", 2, EDIT_GOING},
        {keys({"abc", HOME, "\x7f"}), "abc", 0, EDIT_GOING},
        {keys({"abc", LEFT, "\x08"}), "ac", 1, EDIT_GOING},
        {keys({"abc", HOME, DEL}), "bc", 0, EDIT_GOING},
        {keys({"abc", DEL}), "abc", 3, EDIT_GOING},
        {keys({"abcd", HOME, RIGHT, INS, "XYZW"}), "aXYZW", 5, EDIT_GOING},
        {keys({"abcd", HOME, INS, "X", INS, "Y"}), "XYbcd", 2, EDIT_GOING},
        {keys({"echo junk", "\x1b", "\x1b[B"}), "", 0, EDIT_GOING}, // Esc clears
        {keys({"echo ", "\xc3\xa9", "\xe2\x82\xac", "!"}), "echo \x82!", 7, EDIT_GOING},
        {keys({"\x1b[15~", "\x1b[5;2~", "\x1bOQ", "ok"}), "ok", 2, EDIT_GOING},
        {keys({"dir", "\x03"}), "dir", 3, EDIT_ABANDON},
        {"\x04", "", 0, EDIT_END_OF_INPUT},
        {"a\x04", "a", 1, EDIT_GOING},
        {keys({UP, DOWN, F1, F3, "x"}), "x", 1, EDIT_GOING}, // no history: nothing recalled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.typed));
        EditHistory history;
        EditLine line;
        edit_begin(&line, &history);
        EXPECT_EQ(type_keys(&line, c.typed), c.status);
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.cursor, c.cursor);
    }
}

TEST(LineEditCore, HistoryAndTemplateKeys)
{
    struct Case {
        std::string typed;
        const char* text;
        size_t cursor;
    } cases[] = {
        {UP, "echo abc", 8},
        {keys({UP, LEFT, LEFT, "Z"}), "echo aZbc", 7},
        {keys({UP, LEFT, "Z"}), "echo abZc", 8},
        {keys({UP, UP}), "cd games", 8},
        {keys({UP, UP, UP}), "dir", 3},
        {keys({UP, UP, UP, UP}), "dir", 3},      // the oldest stays
        {keys({"typed", UP, DOWN}), "typed", 5}, // Down past the newest gives back the draft
        {keys({"typed", UP, UP, DOWN}), "echo abc", 8},
        {keys({"typed", DOWN}), "typed", 5},
        {keys({UP, "\x1b\x7f", UP}), "echo abc", 8}, // Esc ends browsing
        {F3, "echo abc", 8},
        {keys({"ec", F3}), "echo abc", 8},
        {keys({"ECHO", F3}), "ECHO abc", 8},
        {keys({"echo abcdefgh", HOME, F3}), "echo abcdefgh", 8}, // copies over, keeps the rest
        {keys({"echo abcdefghij", F3}), "echo abcdefghij", 15},  // nothing left to copy
        {F1, "e", 1},
        {keys({F1, F1, F1, F1, F1, "x"}), "echo x", 6},
        {keys({"ech", F1, F1, F1}), "echo a", 6},
        {keys({"abc", HOME, F1}), "ebc", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.typed));
        EditHistory history;
        for (const char* entered : {"dir", "cd games", "echo abc"})
            edit_remember(&history, entered);
        EditLine line;
        edit_begin(&line, &history);
        type_keys(&line, c.typed);
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.cursor, c.cursor);
    }
}

TEST(LineEditCore, HistoryKeepsDistinctLinesUpToItsLimit)
{
    EditHistory history;
    for (const char* entered : {"dir", "dir", "", "   ", "cls", "dir"})
        edit_remember(&history, entered);
    EXPECT_EQ(history.lines, (std::vector<std::string>{"dir", "cls", "dir"}));
    for (int i = 0; i < EDIT_MAX_HISTORY + 5; ++i)
        edit_remember(&history, "line " + std::to_string(i));
    ASSERT_EQ(history.lines.size(), static_cast<size_t>(EDIT_MAX_HISTORY));
    EXPECT_EQ(history.lines.front(), "line 5");
    EXPECT_EQ(history.lines.back(), "line " + std::to_string(EDIT_MAX_HISTORY + 4));
}

TEST(LineEditCore, LineStopsAtDosLimit)
{
    EditHistory history;
    EditLine line;
    edit_begin(&line, &history);
    EXPECT_EQ(type_keys(&line, std::string(EDIT_MAX_LINE, 'a')), EDIT_GOING);
    EXPECT_EQ(type_keys(&line, "b"), EDIT_FULL);
    EXPECT_EQ(type_keys(&line, keys({HOME, "c"})), EDIT_FULL);
    EXPECT_EQ(line.text, std::string(EDIT_MAX_LINE, 'a'));
    // Overwriting still works on a full line.
    EXPECT_EQ(type_keys(&line, keys({HOME, INS, "Q"})), EDIT_GOING);
    EXPECT_EQ(line.text, "Q" + std::string(EDIT_MAX_LINE - 1, 'a'));
    edit_remember(&history, line.text);
    edit_begin(&line, &history);
    type_keys(&line, keys({"xy", F3}));
    EXPECT_EQ(line.text.size(), static_cast<size_t>(EDIT_MAX_LINE));
}

// ---- COMMAND.COM in a pseudo-terminal -------------------------------------------------------

std::string command_binary()
{
    const char* dir = getenv("KOR_BUILD_DIR");
    return std::string(dir ? dir : KOR_BUILD_DIR) + "/zdrive/COMMAND.COM";
}

class LineEditPty : public ::testing::Test {
protected:
    std::string root;
    int master = -1;
    int slave = -1;
    pid_t child = -1;
    std::string output; // everything the shell wrote
    int position_requests = 0;
    int ready_seen = 0;

    void SetUp() override
    {
        char tmpl[] = "/tmp/kor_lineedit_XXXXXX";
        root = mkdtemp(tmpl);
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        std::string name = ptsname(master);
        slave = open(name.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        struct winsize size = {};
        size.ws_row = 25;
        size.ws_col = 80;
        ioctl(master, TIOCSWINSZ, &size);
        // Line ends as the shell writes them: no CR added before LF.
        struct termios mode;
        ASSERT_EQ(tcgetattr(slave, &mode), 0);
        mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
        ASSERT_EQ(tcsetattr(slave, TCSANOW, &mode), 0);
    }

    void TearDown() override
    {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        if (master >= 0)
            close(master);
        if (slave >= 0)
            close(slave);
        std::string cmd = "rm -rf '" + root + "'";
        if (system(cmd.c_str()) != 0)
            ADD_FAILURE() << "cleanup failed";
    }

    void start()
    {
        std::string name = ptsname(master);
        child = fork();
        if (child == 0) {
            setsid();
            int tty = open(name.c_str(), O_RDWR);
            if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0 || chdir(root.c_str()) != 0)
                _exit(126);
            dup2(tty, 0);
            dup2(tty, 1);
            dup2(tty, 2);
            setenv("KOR_DRIVES", ("C=" + root).c_str(), 1);
            for (const char* var : {"KOR_DOSENV", "KOR_DOSDIRS", "KOR_EXITFILE", "KOR", "PROMPT",
                                    "COMSPEC", "KOR_PATH"})
                unsetenv(var);
            std::string binary = command_binary();
            setenv("KOR_ZDRIVE", binary.substr(0, binary.rfind('/')).c_str(), 1);
            execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    // Reads what the shell writes until `text` has come (after `from`), answering the cursor
    // position requests as a terminal does (the prompt "C:\>" is four columns wide).
    bool wait_for(const std::string& text, size_t from = 0)
    {
        return pump_until([&] { return output.find(text, from) != std::string::npos; });
    }

    // Waits until the editor has taken a new line: it asks for the cursor position once it
    // has put the terminal in raw mode, so keys typed from then on reach it, not the tty's echo.
    bool wait_ready()
    {
        int seen = ready_seen;
        bool ok = pump_until([&] { return position_requests > seen; });
        ready_seen = position_requests;
        return ok;
    }

    template <typename Done>
    bool pump_until(Done done)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0)
                return false;
            struct pollfd fd = {master, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left)) <= 0)
                continue;
            char buf[512];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0)
                return false;
            output.append(buf, static_cast<size_t>(n));
            size_t at;
            while ((at = output.find("\x1b[6n")) != std::string::npos) {
                output.replace(at, 4, "<?>");
                ++position_requests;
                type("\x1b[5;5R");
            }
        }
        return true;
    }

    void type(const std::string& bytes)
    {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
};

TEST_F(LineEditPty, RecalledLineIsEditedAndTheTerminalRestored)
{
    struct termios before;
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_TRUE(before.c_lflag & ICANON);
    start();
    ASSERT_TRUE(wait_for("C:\\>")) << output;
    ASSERT_TRUE(wait_ready()) << output;

    // While a line is typed the terminal is raw, with signals still on.
    size_t mark = output.size();
    type("echo");
    ASSERT_TRUE(wait_for("echo", mark)) << output;
    struct termios editing;
    ASSERT_EQ(tcgetattr(slave, &editing), 0);
    EXPECT_FALSE(editing.c_lflag & ICANON);
    EXPECT_FALSE(editing.c_lflag & ECHO);
    EXPECT_TRUE(editing.c_lflag & ISIG);

    type(" abc\r");
    ASSERT_TRUE(wait_for("\r\nabc\r\n", mark)) << output;
    ASSERT_TRUE(wait_for("C:\\>", output.find("\r\nabc\r\n", mark))) << output;

    ASSERT_TRUE(wait_ready()) << output;
    mark = output.size();
    type("\x1b[A\x1b[D\x1b[DZ\r");
    ASSERT_TRUE(wait_for("\r\naZbc\r\n", mark)) << output;
    mark = output.find("\r\naZbc\r\n", mark);
    ASSERT_TRUE(wait_for("C:\\>", mark)) << output;

    ASSERT_TRUE(wait_ready()) << output;
    mark = output.size();
    type("\x1b[A\x1b[A\x1b[DZ\r");
    ASSERT_TRUE(wait_for("\r\nabZc\r\n", mark)) << output;
    mark = output.find("\r\nabZc\r\n", mark);
    ASSERT_TRUE(wait_for("C:\\>", mark)) << output;

    // Ctrl-C abandons the line and gives a new prompt.
    ASSERT_TRUE(wait_ready()) << output;
    mark = output.size();
    type("echo zzz");
    ASSERT_TRUE(wait_for("zzz", mark)) << output;
    type("\x03");
    ASSERT_TRUE(wait_for("^C\r\n", mark)) << output;
    ASSERT_TRUE(wait_for("C:\\>", output.find("^C\r\n", mark))) << output;
    ASSERT_TRUE(wait_ready()) << output;
    mark = output.size();
    type("echo after\r");
    ASSERT_TRUE(wait_for("\r\nafter\r\n", mark)) << output;
    EXPECT_EQ(output.find("zzz", mark), std::string::npos);
    ASSERT_TRUE(wait_for("C:\\>", output.find("\r\nafter\r\n", mark))) << output;

    // No escape byte ever reached a command.
    EXPECT_EQ(output.find("Bad command"), std::string::npos) << output;
    EXPECT_GT(position_requests, 0);

    ASSERT_TRUE(wait_ready()) << output;
    type("exit\r");
    int status = -1;
    for (int i = 0; i < 100 && waitpid(child, &status, WNOHANG) == 0; ++i)
        usleep(50000);
    child = -1;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct termios after;
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
}

} // namespace
