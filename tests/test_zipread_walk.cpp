// The ZIP walk over bytes in memory: listing text, counts, long names and comments, damaged
// and hostile archives. Archives come from libzip and from hand-written records.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "services/zipread.h"

namespace {

const std::string HEADER = "\n\r  File Name                 Uncompressed Size (bytes)\n\r\n\r";
const std::string TRUNCATION =
    " List Truncated. The Zip file contains more files than KOR can display.";

using Bytes = std::vector<uint8_t>;

void put16(Bytes* b, uint32_t v)
{
    b->push_back(v & 0xFF);
    b->push_back(v >> 8 & 0xFF);
}

void put32(Bytes* b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// A local file header with its name, extra field and data.
Bytes local(const std::string& name, uint32_t uncompressed, const std::string& data = "",
            uint32_t compressed_field = UINT32_MAX, uint16_t flags = 0, uint16_t extra = 0,
            uint16_t method = 0)
{
    Bytes b;
    put32(&b, 0x04034B50);
    put16(&b, 20);
    put16(&b, flags);
    put16(&b, method);
    put16(&b, 0);
    put16(&b, 0);
    put32(&b, 0);
    put32(&b, compressed_field == UINT32_MAX ? data.size() : compressed_field);
    put32(&b, uncompressed);
    put16(&b, name.size());
    put16(&b, extra);
    b.insert(b.end(), name.begin(), name.end());
    b.insert(b.end(), extra, 0xEE);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes end_record(const std::string& comment)
{
    Bytes b;
    put32(&b, 0x06054B50);
    for (int i = 0; i < 16; i++)
        b.push_back(0);
    put16(&b, comment.size());
    b.insert(b.end(), comment.begin(), comment.end());
    return b;
}

// A central directory entry for a local header at `offset`, made on the system `host`.
Bytes central(const std::string& name, uint32_t offset, uint8_t host = 0)
{
    Bytes b;
    put32(&b, 0x02014B50);
    for (int i = 0; i < 24; i++)
        b.push_back(i == 1 ? host : 0);
    put16(&b, name.size());
    for (int i = 0; i < 12; i++)
        b.push_back(0);
    put32(&b, offset);
    b.insert(b.end(), name.begin(), name.end());
    return b;
}

// An end record for `count` entries in a directory of cd_size bytes at cd_offset.
Bytes end_of(uint16_t count, uint32_t cd_size, uint32_t cd_offset)
{
    Bytes b = end_record("");
    b[8] = b[10] = count & 0xFF;
    b[9] = b[11] = count >> 8;
    for (int i = 0; i < 4; i++) {
        b[12 + i] = cd_size >> (8 * i) & 0xFF;
        b[16 + i] = cd_offset >> (8 * i) & 0xFF;
    }
    return b;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string line(const std::string& name, unsigned long size)
{
    char buf[200];
    std::snprintf(buf, sizeof buf, "  %-35s%7lu\n\r", name.c_str(), size);
    return buf;
}

struct Listing {
    std::string text;
    int count;
    uint32_t total;
};

// Walks the bytes into a zeroed 16384-byte text with a guard zone after it.
Listing walk(const Bytes& bytes)
{
    std::vector<char> text(ZIP_TEXT_SIZE + 64, 0);
    std::memset(text.data() + ZIP_TEXT_SIZE, 0x5A, 64);
    zip_scan_memory(bytes.data(), bytes.size(), text.data());
    for (int i = 0; i < 64; i++)
        EXPECT_EQ(text[ZIP_TEXT_SIZE + i], 0x5A) << "written past the text buffer";
    EXPECT_NE(std::memchr(text.data(), 0, ZIP_TEXT_SIZE), nullptr);
    return {std::string(text.data()), zip_file_count, zip_total_size};
}

// An archive written by libzip, returned as bytes.
Bytes libzip_archive(const std::vector<std::pair<std::string, std::string>>& files)
{
    char path[] = "/tmp/kor_zipwalk_XXXXXX";
    int fd = mkstemp(path);
    close(fd);
    int error = 0;
    zip_t* za = zip_open(path, ZIP_TRUNCATE | ZIP_CREATE, &error);
    EXPECT_NE(za, nullptr);
    for (const auto& [name, data] : files) {
        if (!name.empty() && name.back() == '/') {
            zip_dir_add(za, name.substr(0, name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
        zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE);
    }
    EXPECT_EQ(zip_close(za), 0);
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path);
    return bytes;
}

TEST(ZipWalk, ListsEveryFileOfALibzipArchive)
{
    std::string readme(1234, 'r');
    std::string big(70000, 'x'); // compresses: the compressed size differs from the listed one
    Bytes archive = libzip_archive(
        {{"README.TXT", readme}, {"DOCS/", ""}, {"DOCS/MANUAL.DOC", big}, {"GO.BAT", "go\r\n"}});
    Listing l = walk(archive);
    EXPECT_EQ(l.text, HEADER + line("README.TXT", 1234) + line("DOCS/", 0) +
                          line("DOCS/MANUAL.DOC", 70000) + line("GO.BAT", 4));
    EXPECT_EQ(l.text.substr(HEADER.size(), 46), "  README.TXT                            1234\n\r");
    EXPECT_EQ(l.count, 4);
    EXPECT_EQ(l.total, 1234u + 70000u + 4u);
}

TEST(ZipWalk, ArchiveWithOnlyAnEndRecordListsTheHeader)
{
    for (const std::string& comment : {std::string(), std::string("A comment")}) {
        Listing l = walk(end_record(comment));
        EXPECT_EQ(l.text, HEADER);
        EXPECT_EQ(l.count, 0);
        EXPECT_EQ(l.total, 0u);
    }
}

TEST(ZipWalk, LongNameIsCutButConsumedWhole)
{
    std::string long_name(200, 'N');
    long_name[199] = 'Z';
    Listing l = walk(local(long_name, 10, "0123456789") + local("NEXT.TXT", 5, "abcde"));
    EXPECT_EQ(l.text, HEADER + line(std::string(79, 'N'), 10) + line("NEXT.TXT", 5));
    EXPECT_EQ(l.count, 2);
    EXPECT_EQ(l.total, 15u);
}

TEST(ZipWalk, LongCommentIsSkippedWhole)
{
    // The comment holds a local header signature that must not be read as a record.
    std::string comment(300, 'c');
    comment.replace(100, 4, std::string("PK\x03\x04", 4));
    Listing l = walk(local("A.TXT", 1, "a") + end_record(comment) + local("AFTER.TXT", 2, "bb"));
    EXPECT_EQ(l.text, HEADER + line("A.TXT", 1) + line("AFTER.TXT", 2));
    EXPECT_EQ(l.count, 2);
}

TEST(ZipWalk, ExtraFieldAndSizesAreSkipped)
{
    Listing l = walk(local("X.DAT", 4000000000u, "zz", UINT32_MAX, 0, 17) + local("Y.DAT", 1));
    EXPECT_EQ(l.text, HEADER + line("X.DAT", 4000000000ul) + line("Y.DAT", 1));
    EXPECT_EQ(l.total, 4000000001u);
}

TEST(ZipWalk, SeveralHundredFilesEndWithTheTruncationLine)
{
    Bytes archive;
    for (int i = 0; i < 400; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "FILE%04d.TXT", i);
        archive = archive + local(name, 1234567);
    }
    Listing l = walk(archive);
    std::string expected = HEADER;
    for (int i = 0; i < 348; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "FILE%04d.TXT", i);
        expected += line(name, 1234567);
    }
    expected += TRUNCATION;
    EXPECT_EQ(l.text, expected);
    EXPECT_EQ(l.count, 348);
}

TEST(ZipWalk, WithoutTextThereIsNoLimit)
{
    Bytes archive;
    for (int i = 0; i < 1000; i++)
        archive = archive + local("F.TXT", 3, "abc");
    zip_scan_memory(archive.data(), archive.size(), nullptr);
    EXPECT_EQ(zip_file_count, 1000);
    EXPECT_EQ(zip_total_size, 3000u);
}

TEST(ZipWalk, CountStaysPositiveBeyondSixteenBits)
{
    Bytes archive;
    Bytes one = local("F", 1);
    for (int i = 0; i < 40000; i++)
        archive.insert(archive.end(), one.begin(), one.end());
    zip_scan_memory(archive.data(), archive.size(), nullptr);
    EXPECT_EQ(zip_file_count, INT16_MAX);
    EXPECT_EQ(zip_total_size, 40000u);
}

// Damaged archives: the walk stops at the first record it cannot follow; what came before
// stands.
TEST(ZipWalk, DamagedArchivesEndTheWalk)
{
    Bytes two = local("A.TXT", 1, "a") + local("B.TXT", 2, "bb");
    Bytes descriptor = local("DD.TXT", 11, "hello world", 0, 0x08);
    struct Case {
        const char* what;
        Bytes bytes;
        std::string listing;
        int count;
    } cases[] = {
        {"empty file", {}, "", 0},
        {"garbage", Bytes{'M', 'Z', 0x90, 0, 1, 2, 3, 4}, "", 0},
        {"signature only", Bytes{'P', 'K', 3, 4}, "", 0},
        {"header cut short", Bytes(two.begin(), two.begin() + 20), "", 0},
        {"name cut short", Bytes(two.begin(), two.begin() + 31), line("A", 1), 1},
        {"data past the end", local("BIG.DAT", 99, "", 0x7FFFFFF0) + two, line("BIG.DAT", 99), 1},
        {"garbage after a file", two + Bytes{1, 2, 3, 4, 5}, line("A.TXT", 1) + line("B.TXT", 2),
         2},
        {"data descriptor never found", descriptor + two, line("DD.TXT", 11), 1},
        {"end record cut short", two + Bytes{'P', 'K', 5, 6, 0, 0},
         line("A.TXT", 1) + line("B.TXT", 2), 2},
        {"comment past the end", end_record("") + two, "", 0},
    };
    // The last case: a comment length that runs past the end.
    cases[9].bytes[20] = 0xFF;
    cases[9].bytes[21] = 0xFF;
    for (const Case& c : cases) {
        Listing l = walk(c.bytes);
        EXPECT_EQ(l.text, HEADER + c.listing) << c.what;
        EXPECT_EQ(l.count, c.count) << c.what;
    }
}

// Sizes that follow the data (bit 3: zip writing to a pipe, Java's jar) and ZIP64 sizes in the
// local header are found, so the entries after them are listed too.
TEST(ZipWalk, SizesBehindTheDataAndZip64SizesAreRead)
{
    Bytes two = local("A.TXT", 1, "a") + local("B.TXT", 2, "bb");
    // The data holds a signature and a size that do not match where they stand.
    std::string data = "hello PK\x07\x08 world";
    auto descriptor = [&](int signed_, int wide, uint64_t compressed, uint64_t size) {
        Bytes b;
        if (signed_)
            put32(&b, 0x08074B50);
        put32(&b, 0x12345678);
        for (uint64_t v : {compressed, size}) {
            put32(&b, uint32_t(v));
            if (wide)
                put32(&b, uint32_t(v >> 32));
        }
        return b;
    };
    Bytes zip64_extra;
    put16(&zip64_extra, 0x0001);
    put16(&zip64_extra, 16);
    for (uint64_t v : {uint64_t(5000000000), uint64_t(data.size())}) {
        put32(&zip64_extra, uint32_t(v));
        put32(&zip64_extra, uint32_t(v >> 32));
    }
    auto with_extra = [](Bytes header, const Bytes& extra, const std::string& data) {
        for (int i = 18; i < 26; i++) // both sizes in the extra field
            header[i] = 0xFF;
        size_t name_end = 30 + (header[26] | header[27] << 8);
        header[28] = uint8_t(extra.size());
        header[29] = uint8_t(extra.size() >> 8);
        header.insert(header.begin() + long(name_end), extra.begin(), extra.end());
        header.insert(header.end(), data.begin(), data.end());
        return header;
    };
    Bytes streamed = local("S.TXT", 0, data, 0, 0x08, 0, 8);
    Bytes zip64_stream = with_extra(
        local("W.TXT", 0xFFFFFFFF, "", 0xFFFFFFFF, 0x08),
        [&] {
            Bytes e;
            put16(&e, 0x0001);
            put16(&e, 16);
            for (int i = 0; i < 16; i++)
                e.push_back(0);
            return e;
        }(),
        data);
    struct Case {
        const char* what;
        Bytes bytes;
        std::string listing;
        int count;
        uint32_t total;
    } cases[] = {
        {"signed descriptor", streamed + descriptor(1, 0, data.size(), 5000) + two,
         line("S.TXT", 5000) + line("A.TXT", 1) + line("B.TXT", 2), 3, 5003},
        {"descriptor without signature", streamed + descriptor(0, 0, data.size(), 7) + two,
         line("S.TXT", 7) + line("A.TXT", 1) + line("B.TXT", 2), 3, 10},
        {"empty entry", local("E.TXT", 0, "", 0, 0x08) + descriptor(1, 0, 0, 0) + two,
         line("E.TXT", 0) + line("A.TXT", 1) + line("B.TXT", 2), 3, 3},
        {"ZIP64 descriptor", zip64_stream + descriptor(1, 1, data.size(), 9) + two,
         line("W.TXT", 9) + line("A.TXT", 1) + line("B.TXT", 2), 3, 12},
        // Info-ZIP's zip gives an encrypted entry its sizes in the header and a descriptor.
        {"sizes in the header and a signed descriptor",
         local("K.TXT", 5, "hello", UINT32_MAX, 0x08) + descriptor(1, 0, 5, 5) + two,
         line("K.TXT", 5) + line("A.TXT", 1) + line("B.TXT", 2), 3, 8},
        {"sizes in the header and a descriptor without signature",
         local("K.TXT", 5, "hello", UINT32_MAX, 0x08) + descriptor(0, 0, 5, 5) + two,
         line("K.TXT", 5) + line("A.TXT", 1) + line("B.TXT", 2), 3, 8},
        {"sizes in the header and no descriptor",
         local("K.TXT", 5, "hello", UINT32_MAX, 0x08) + two,
         line("K.TXT", 5) + line("A.TXT", 1) + line("B.TXT", 2), 3, 8},
        {"ZIP64 sizes in the header",
         with_extra(local("BIG.BIN", 0xFFFFFFFF, "", 0xFFFFFFFF), zip64_extra, data) + two,
         line("BIG.BIN", 4294967295ul) + line("A.TXT", 1) + line("B.TXT", 2), 3, 0xFFFFFFFF},
    };
    // The ZIP64 case: 5,000,000,000 bytes uncompressed show at the listing's largest, and
    // the total stays there instead of wrapping.
    for (const Case& c : cases) {
        Listing l = walk(c.bytes);
        EXPECT_EQ(l.text, HEADER + c.listing) << c.what;
        EXPECT_EQ(l.count, c.count) << c.what;
        EXPECT_EQ(l.total, c.total) << c.what;
    }
}

// Info-ZIP's zip writing to a pipe: ZIP64 local headers and trailing descriptors.
TEST(ZipWalk, ArchiveWrittenToAPipeIsListedWhole)
{
    char dir[] = "/tmp/kor_zipwalk_pipe_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string d = dir;
    std::ofstream(d + "/ONE.TXT") << std::string(3000, 'x');
    std::ofstream(d + "/TWO.TXT") << "two";
    std::string cmd =
        "cd " + d + " && printf 'from stdin' | zip -q - - ONE.TXT TWO.TXT | cat > P.ZIP";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(d + "/P.ZIP", std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::system(("rm -rf " + d).c_str());
    Listing l = walk(bytes);
    EXPECT_EQ(l.text, HEADER + line("-", 10) + line("ONE.TXT", 3000) + line("TWO.TXT", 3));
    EXPECT_EQ(l.total, 3013u);
}

TEST(ZipWalk, CentralDirectoryEndsTheWalk)
{
    Bytes archive = libzip_archive({{"ONE.TXT", "1"}});
    // A local header behind the central directory is never reached.
    archive = archive + local("HIDDEN.TXT", 1);
    Listing l = walk(archive);
    EXPECT_EQ(l.text, HEADER + line("ONE.TXT", 1));
}

// Names marked as UTF-8 are shown in code page 437; other names are in it already. Control
// characters would break the listing's lines.
TEST(ZipWalk, NamesAreShownInTheCodePage)
{
    struct Case {
        const char* what;
        std::string stored;
        uint16_t flags;
        std::string shown;
        // clang-format off
    } cases[] = {
        {"UTF-8", "\xc3\xbc" "ber.txt", 0x800, "\x81" "ber.txt"},
        {"UTF-8 beyond the code page", "\xe6\x97\xa5.txt", 0x800, "?.txt"},
        {"box drawing in UTF-8", "\xe2\x95\x94.txt", 0x800, "\xc9.txt"},
        // Marked but not UTF-8 (an overlong slash, a surrogate): code page 437, as PKUNZIP
        // takes it.
        {"damaged UTF-8", "a\xff\xc3.txt", 0x800, "a\xff\xc3.txt"},
        {"overlong UTF-8", "\xc0\xaf.txt", 0x800, "\xc0\xaf.txt"},
        {"a surrogate", "\xed\xa0\x80.txt", 0x800, "\xed\xa0\x80.txt"},
        {"code page 437", "\x81" "BER.TXT", 0, "\x81" "BER.TXT"},
        // Without a central directory the system is unknown: UTF-8 when it is.
        {"unmarked UTF-8 bytes", "\xc3\xbc" "ber.txt", 0, "\x81" "ber.txt"},
        {"line breaks", "A\nB\rC\x7f.TXT", 0, "A_B_C_.TXT"},
        {"a NUL, where PKUNZIP cuts the name", std::string("BAD\0N.TXT", 9), 0, "BAD"},
    };
    // clang-format on
    for (const Case& c : cases) {
        Listing l = walk(local(c.stored, 3, "abc", UINT32_MAX, c.flags));
        EXPECT_EQ(l.text, HEADER + line(c.shown, 3)) << c.what;
    }
    // The central directory tells the system: unmarked UTF-8 bytes are code page 437 from
    // MS-DOS, UTF-8 from Unix.
    for (uint8_t host : {0, 3}) {
        Bytes entry = local("\xc3\xbc"
                            "ber.txt",
                            3, "abc");
        Bytes cd = central("\xc3\xbc"
                           "ber.txt",
                           0, host);
        Listing l = walk(entry + cd + end_of(1, uint32_t(cd.size()), uint32_t(entry.size())));
        EXPECT_EQ(l.text, HEADER + line(host == 0 ? "\xc3\xbc"
                                                    "ber.txt"
                                                  : "\x81"
                                                    "ber.txt",
                                        3))
            << int(host);
    }
    // A long UTF-8 name is converted before it is cut to the buffer.
    std::string accents;
    for (int i = 0; i < 60; i++)
        accents += "\xc3\xa9";
    Listing l = walk(local(accents, 1, "x", UINT32_MAX, 0x800));
    EXPECT_EQ(l.text, HEADER + line(std::string(60, '\x82'), 1));
}

// PKZIP 1.x's methods: shrunk, reduced and imploded entries are listed like any other.
TEST(ZipWalk, ListsEntriesOfEveryMethod)
{
    Bytes archive = local("SHRUNK.TXT", 5000, "shrunk data", UINT32_MAX, 0, 0, 1) +
                    local("REDUCED.TXT", 300, "rd", UINT32_MAX, 0, 0, 3) +
                    local("IMPLODED.EXE", 70000, std::string(900, 'i'), UINT32_MAX, 6, 0, 6) +
                    local("BZIP2.DAT", 12, "bz", UINT32_MAX, 0, 0, 12);
    Listing l = walk(archive);
    EXPECT_EQ(l.text, HEADER + line("SHRUNK.TXT", 5000) + line("REDUCED.TXT", 300) +
                          line("IMPLODED.EXE", 70000) + line("BZIP2.DAT", 12));
    EXPECT_EQ(l.count, 4);
    EXPECT_EQ(l.total, 75312u);
}

// A self-extracting archive begins with its program: the walk starts at the first local
// header, found through the end record, whether the offsets count the program or not.
TEST(ZipWalk, SelfExtractingArchivesAreListedFromTheirFirstEntry)
{
    std::string stub = "MZ" + std::string(700, '\x90');
    // A local header signature inside the program must not be taken for the archive.
    stub.replace(100, 4, "PK\x03\x04");
    Bytes program(stub.begin(), stub.end());
    Bytes entries = local("GAME.EXE", 4, "game") + local("README.TXT", 6, "readme");
    uint32_t second = 30 + 8 + 4;
    auto directory = [&](uint32_t base) {
        Bytes cd = central("GAME.EXE", base) + central("README.TXT", base + second);
        return cd + end_of(2, uint32_t(cd.size()), base + uint32_t(entries.size()));
    };
    // The ZIP64 end records that zip writes to a pipe, between the directory and the end
    // record, with the end record's values kept.
    auto zip64_directory = [&]() {
        Bytes cd = central("GAME.EXE", 0) + central("README.TXT", second);
        uint32_t cd_at = uint32_t(entries.size());
        Bytes r;
        put32(&r, 0x06064B50);
        put32(&r, 44);
        put32(&r, 0);
        put16(&r, 45);
        put16(&r, 45);
        put32(&r, 0);
        put32(&r, 0);
        for (uint32_t v : {2u, 2u, uint32_t(cd.size()), cd_at}) {
            put32(&r, v);
            put32(&r, 0);
        }
        put32(&r, 0x07064B50);
        put32(&r, 0);
        put32(&r, cd_at + uint32_t(cd.size()));
        put32(&r, 0);
        put32(&r, 1);
        return cd + r + end_of(2, uint32_t(cd.size()), cd_at);
    };
    std::string listing = HEADER + line("GAME.EXE", 4) + line("README.TXT", 6);
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"program in front of ZIP64 end records", program + entries + zip64_directory()},
        {"program in front", program + entries + directory(0)},
        {"offsets counting the program", program + entries + directory(uint32_t(stub.size()))},
        {"libzip archive behind a program",
         program + libzip_archive({{"GAME.EXE", "game"}, {"README.TXT", "readme"}})},
        {"1 KB of zeros in front", Bytes(1024, 0) + entries + directory(0)},
    };
    for (const Case& c : cases) {
        Listing l = walk(c.bytes);
        EXPECT_EQ(l.text, listing) << c.what;
        EXPECT_EQ(l.count, 2) << c.what;
        EXPECT_EQ(l.total, 10u) << c.what;
    }
    // Without an end record that leads to a local header, nothing is listed.
    Bytes lost = program + entries + directory(0);
    lost[program.size()] = 'X';
    EXPECT_EQ(walk(lost).text, HEADER);
    EXPECT_EQ(walk(program).text, HEADER);
}

} // namespace
