// UTF-8 typed at the terminal is read by one set of rules wherever keys are read: KOR's screens
// (the kit), the command processor's line editor, and the keys sent to a DOS program. A
// character code page 437 holds is typed; an overlong form, a surrogate, a character past
// U+10FFFF or a broken sequence is no key, and the byte after it is read as typed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command/dosscreen.h"
#include "command/lineedit.h"
#include "ui/kit/kit.h"

namespace {

// The kit's keys for the bytes, nothing more coming after them; dropped bytes give none.
std::vector<int> kit_keys(const std::string& bytes)
{
    std::vector<int> keys;
    for (size_t pos = 0; pos < bytes.size();) {
        int key = 0;
        int n = kit_split_key(bytes.data() + pos, int(bytes.size() - pos), 1, nullptr, nullptr, 0,
                              &key);
        if (n <= 0)
            break;
        if (key)
            keys.push_back(key);
        pos += size_t(n);
    }
    return keys;
}

// The line editor's typed characters.
std::string editor_chars(const std::string& bytes)
{
    std::string chars;
    for (size_t pos = 0; pos < bytes.size();) {
        EditKey key;
        size_t n = edit_decode_key(bytes.data() + pos, bytes.size() - pos, 1, &key);
        if (n == 0)
            break;
        if (key.code == EDKEY_CHAR)
            chars.push_back(char(key.ch));
        pos += n;
    }
    return chars;
}

// The PC key presses and releases sent to a DOS program, as scan codes.
std::vector<int> pc_keys(const std::string& bytes)
{
    DosKeyDecoder dec;
    std::vector<DosKeyEvent> events;
    dosscreen_keys(&dec, bytes.data(), bytes.size(), &events);
    dosscreen_keys(&dec, nullptr, 0, &events);
    std::vector<int> keys;
    for (const DosKeyEvent& e : events)
        keys.push_back(e.scancode * 2 + e.pressed);
    return keys;
}

TEST(Utf8Keys, OneSetOfRulesForEveryReader)
{
    struct Case {
        const char* what;
        std::string bytes;
        int ch; // the code page 437 character typed, 0: none
    } cases[] = {
        {"e acute", "\xc3\xa9", 0x82},
        {"box line", "\xe2\x94\x80", 0xC4},
        {"overlong slash, two bytes", "\xc0\xaf", 0},
        {"overlong slash, three bytes", "\xe0\x80\xaf", 0},
        {"overlong slash, four bytes", "\xf0\x80\x80\xaf", 0},
        {"overlong e acute", "\xe0\x83\xa9", 0},
        {"overlong box line, four bytes", "\xf0\x82\x94\x80", 0},
        {"surrogate", "\xed\xa0\x80", 0},
        {"last surrogate", "\xed\xbf\xbf", 0},
        {"past U+10FFFF", "\xf4\x90\x80\x80", 0},
        {"broken off", "\xe2\x94", 0},
        {"a continuation byte alone", "\x80", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each is followed by an x, which must arrive whatever came before it.
        std::string typed = c.bytes + "x";
        std::string expected = c.ch ? std::string(1, char(c.ch)) + "x" : "x";
        std::vector<int> kit_expected;
        if (c.ch)
            kit_expected.push_back(c.ch);
        kit_expected.push_back('x');
        EXPECT_EQ(kit_keys(typed), kit_expected);
        EXPECT_EQ(editor_chars(typed), expected);
        // A DOS program gets the character as Alt with its number on the keypad, as a PC user
        // types it: the same keys as for the well-formed character.
        std::string reference = c.ch ? dos_cp437_to_utf8(std::string(1, char(c.ch))) : "";
        EXPECT_EQ(pc_keys(typed), pc_keys(reference + "x"));
    }
}

} // namespace
