// The DOS layer's UTF-8: strict decoding, code page 437 both ways, and the rules for the names
// of ZIP entries that the extractor and the contents listing share.
#include <gtest/gtest.h>

#include <string>

#include <zlib.h>

#include "dos/dos.h"

namespace {

TEST(DosUtf8, DecodesStrictly)
{
    struct Case {
        std::string bytes;
        size_t length; // 0: not UTF-8
        uint32_t code;
    } cases[] = {
        {"A", 1, 'A'},
        {"\xc3\xbc", 2, 0xFC},
        {"\xe4\xb8\x96", 3, 0x4E16},
        {"\xf0\x9f\x98\x80", 4, 0x1F600},
        {"\xc0\xaf", 0, 0},         // overlong slash
        {"\xc1\xbf", 0, 0},         // overlong, two bytes
        {"\xe0\x80\xaf", 0, 0},     // overlong, three bytes
        {"\xf0\x80\x80\xaf", 0, 0}, // overlong, four bytes
        {"\xed\xa0\x80", 0, 0},     // a surrogate
        {"\xf4\x90\x80\x80", 0, 0}, // past U+10FFFF
        {"\xe4\xb8", 0, 0},         // cut short
        {"\x80", 0, 0},             // a continuation byte alone
        {"\xc3\x28", 0, 0},         // a lead byte without its continuation
    };
    for (const Case& c : cases) {
        uint32_t code = 0;
        size_t len =
            dos_utf8_char(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &code);
        EXPECT_EQ(len, c.length) << c.bytes;
        if (c.length) {
            EXPECT_EQ(code, c.code) << c.bytes;
            std::string again;
            dos_utf8_put(&again, code);
            EXPECT_EQ(again, c.bytes);
        }
        EXPECT_EQ(dos_utf8_valid(c.bytes), c.length == c.bytes.size()) << c.bytes;
    }
}

// Text in pieces: a character, the start of one that needs more, or bytes that are none and how
// many of them go together (the byte that broke a sequence off starts anew).
TEST(DosUtf8, NextInPieces)
{
    struct Case {
        std::string bytes;
        int got;
        size_t length;
        uint32_t code;
    } cases[] = {
        {"A", DOS_UTF8_CHAR, 1, 'A'},
        {"\xc3\xa9x", DOS_UTF8_CHAR, 2, 0xE9},
        {"\xf4\x8f\xbf\xbf", DOS_UTF8_CHAR, 4, 0x10FFFF},
        {"\xc3", DOS_UTF8_MORE, 1, 0},
        {"\xe2\x94", DOS_UTF8_MORE, 2, 0},
        {"\xe0\x80", DOS_UTF8_MORE, 2, 0},        // the lead's length decides, not the value yet
        {"\xe0\x80\xaf", DOS_UTF8_BAD, 3, 0},     // overlong slash
        {"\xf0\x80\x80\xaf", DOS_UTF8_BAD, 4, 0}, // overlong, four bytes
        {"\xed\xa0\x80", DOS_UTF8_BAD, 3, 0},     // a surrogate
        {"\xf4\x90\x80\x80", DOS_UTF8_BAD, 4, 0}, // past U+10FFFF
        {"\xc0\xaf", DOS_UTF8_BAD, 1, 0},         // a lead no strict UTF-8 has
        {"\xf5\x80", DOS_UTF8_BAD, 1, 0},
        {"\xa9", DOS_UTF8_BAD, 1, 0},
        {"\xc3x", DOS_UTF8_BAD, 1, 0},
        {"\xe2\x94x", DOS_UTF8_BAD, 2, 0},
        {"\xf0\x9f\x98\x1b", DOS_UTF8_BAD, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        size_t length = 99;
        uint32_t code = 0;
        EXPECT_EQ(dos_utf8_next(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(),
                                &length, &code),
                  c.got);
        EXPECT_EQ(length, c.length);
        if (c.got == DOS_UTF8_CHAR) {
            EXPECT_EQ(code, c.code);
        }
    }
}

// The lengths a lead byte announces, for decoders that get their bytes in pieces: continuation
// bytes, the overlong leads 0xC0 and 0xC1 and the leads past U+10FFFF begin nothing.
TEST(DosUtf8, LeadLengths)
{
    const struct {
        uint8_t lead;
        size_t length;
    } cases[] = {{0x00, 1}, {0x7F, 1}, {0x80, 0}, {0xBF, 0}, {0xC0, 0}, {0xC1, 0}, {0xC2, 2},
                 {0xDF, 2}, {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF4, 4}, {0xF5, 0}, {0xFF, 0}};
    for (const auto& k : cases)
        EXPECT_EQ(dos_utf8_lead_length(k.lead), k.length) << int(k.lead);
}

TEST(DosUtf8, CodePage437BothWays)
{
    std::string all;
    for (int ch = 0x20; ch < 256; ch++)
        if (ch != 0x7F)
            all.push_back(static_cast<char>(ch));
    std::string utf8 = dos_cp437_to_utf8(all);
    EXPECT_TRUE(dos_utf8_valid(utf8));
    EXPECT_EQ(dos_utf8_to_cp437(utf8), all);
    EXPECT_EQ(dos_cp437_to_utf8("\x81"
                                "BER"),
              "\xc3\xbc"
              "BER");
    // What the code page lacks, and bytes that are not UTF-8, become '?'.
    EXPECT_EQ(dos_utf8_to_cp437("\xe4\xb8\x96\xe7\x95\x8c.txt"), "??.txt");
    EXPECT_EQ(dos_utf8_to_cp437("a\xc0\xaf"
                                "b"),
              "a??b");
}

TEST(DosUtf8, ZipNames)
{
    auto name = [](const std::string& raw, uint16_t flags, int host,
                   const std::string& extra = "") {
        return dos_zip_name(reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), flags,
                            reinterpret_cast<const uint8_t*>(extra.data()), extra.size(), host);
    };
    const std::string uber = "\xc3\xbc"
                             "ber";
    // A Unicode path field giving "über" for the name stored as `raw`.
    auto path_field = [&](const std::string& raw) {
        uint32_t crc =
            uint32_t(crc32(0, reinterpret_cast<const Bytef*>(raw.data()), uInt(raw.size())));
        std::string f = "\x75\x70";
        f += char(5 + uber.size());
        f += '\0';
        f += '\x01';
        for (int i = 0; i < 4; i++)
            f += char(crc >> (8 * i) & 0xFF);
        return f + uber;
    };
    EXPECT_EQ(name(uber, 0x800, 0), uber); // marked
    EXPECT_EQ(name(uber, 0, 3), uber);     // unmarked from Unix
    EXPECT_EQ(name(uber, 0, -1), uber);    // unknown system
    EXPECT_EQ(name(uber, 0, 0), "\xe2\x94\x9c\xe2\x95\x9d"
                                "ber");                            // from MS-DOS: code page 437
    EXPECT_EQ(name("\xc0\xaf", 0x800, 3), "\xe2\x94\x94\xc2\xbb"); // overlong: code page 437
    EXPECT_EQ(name("UBER", 0, 0, path_field("UBER")), uber);       // the Unicode path field
    EXPECT_EQ(name("UBER", 0, 0, path_field("OTHER")), "UBER");    // one for another name
}

} // namespace
