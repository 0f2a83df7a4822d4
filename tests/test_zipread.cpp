// zip_scan on archives in a temporary DOS drive: the listing, the counts without a text, the
// open-failure text, and walks that cross the reader's buffer many times.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "services/zipread.h"
#include "support/dosfixture.h"

namespace {

// Builds archives on a temporary C: drive and checks zip_scan's return code, its listing text and
// the globals zip_file_count and zip_total_size. Each test writes its archive through the host
// path and scans it through the DOS path, into a text buffer that the fixture zeroes first. A scan
// overwrites both globals, so a test must read them before it scans again.
const std::string HEADER = "\n\r  File Name                 Uncompressed Size (bytes)\n\r\n\r";

std::string line(const std::string& name, unsigned long size)
{
    char buf[200];
    // Gives 2 + 35 + 7 + 2 = 46 characters for a short name; a longer name or a size above 9999999
    // widens the line instead of being cut.
    std::snprintf(buf, sizeof buf, "  %-35s%7lu\n\r", name.c_str(), size);
    return buf;
}

// libzip reads the caller's strings when zip_close writes the archive, so files must stay alive
// until then. A failed ASSERT leaves this helper but not the test that called it.
void make_zip(const std::string& host_path,
              const std::vector<std::pair<std::string, std::string>>& files)
{
    int error = 0;
    zip_t* za = zip_open(host_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr);
    for (const auto& [name, data] : files) {
        zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
        zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE);
    }
    ASSERT_EQ(zip_close(za), 0);
}

class ZipScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        c.mkdir("PRODIGY");
        dos_test_init({{'C', c.path}});
        text.assign(ZIP_TEXT_SIZE, 0);
    }
    TempDrive c;
    std::vector<char> text;
};

TEST_F(ZipScan, ListsAnArchiveOnTheDrive)
{
    std::string big(50000, 'q'); // stored data larger than the reader's buffer
    make_zip(c.host("PRODIGY/GAME.ZIP"),
             {{"README.TXT", std::string(1234, 'r')}, {"GAME.EXE", big}, {"GAME.DOC", "doc"}});
    EXPECT_EQ(zip_scan("C:\\PRODIGY\\GAME.ZIP", text.data()), 0);
    EXPECT_EQ(std::string(text.data()),
              HEADER + line("README.TXT", 1234) + line("GAME.EXE", 50000) + line("GAME.DOC", 3));
    EXPECT_EQ(zip_file_count, 3);
    EXPECT_EQ(zip_total_size, 1234u + 50000u + 3u);

    // Without a text only the counts.
    EXPECT_EQ(zip_scan("C:\\PRODIGY\\GAME.ZIP", nullptr), 0);
    EXPECT_EQ(zip_file_count, 3);
    EXPECT_EQ(zip_total_size, 51237u);
}

TEST_F(ZipScan, MissingFileGivesTheOpenFailureText)
{
    // Stale values show that a failed open resets both counts.
    zip_file_count = 9;
    zip_total_size = 9;
    std::strcpy(text.data(), "old text that is replaced");
    EXPECT_EQ(zip_scan("C:\\PRODIGY\\NONE.ZIP", text.data()), 1);
    EXPECT_EQ(std::string(text.data()),
              "\n\rThere is a problem analyzing the contents of this zip\n\rfile.\n\r\n\r");
    EXPECT_EQ(zip_file_count, 0);
    EXPECT_EQ(zip_total_size, 0u);
    EXPECT_EQ(zip_scan("C:\\PRODIGY\\NONE.ZIP", nullptr), 1);
}

TEST_F(ZipScan, ManyEntriesAcrossTheReadBuffer)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 3000; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "DIR%d/FILE%04d.TXT", i % 7, i);
        // Sizes run from 0 to 49, so empty entries are included; 60 rounds of 1225 bytes make a
        // total of 73500, more than 16 bits hold.
        files.push_back({name, std::string(i % 50, 'a' + i % 26)});
    }
    make_zip(c.host("PRODIGY/MANY.ZIP"), files);
    uint32_t total = 0;
    for (const auto& f : files)
        total += f.second.size();
    EXPECT_EQ(zip_scan("C:\\PRODIGY\\MANY.ZIP", nullptr), 0);
    EXPECT_EQ(zip_file_count, 3000);
    EXPECT_EQ(zip_total_size, total);
    // With a text the listing stops at its limit, with the truncation line last.
    EXPECT_EQ(zip_scan("C:\\PRODIGY\\MANY.ZIP", text.data()), 0);
    std::string listing = text.data();
    // The truncation line, 71 characters long, is added past the limit and must still leave room
    // for the terminating null.
    EXPECT_GT(listing.size(), static_cast<size_t>(ZIP_TEXT_LIMIT));
    EXPECT_LT(listing.size(), static_cast<size_t>(ZIP_TEXT_SIZE));
    EXPECT_EQ(listing.substr(listing.size() - 71),
              " List Truncated. The Zip file contains more files than KOR can display.");
}

TEST_F(ZipScan, CompressedSizePastTheEndEndsTheWalk)
{
    // A local header built by hand: the 14 zeros fill the fields up to the compressed size at
    // offset 18. The lengths are explicit because the literals contain nulls.
    std::string archive("PK\x03\x04", 4);
    archive += std::string(14, '\0');
    archive += std::string("\xF0\xFF\xFF\x7F", 4); // compressed size far past the end
    archive += std::string("\x05\0\0\0", 4);
    // Two 16-bit fields: a name length of 5 and an extra field length of 0.
    archive += std::string("\x05\0\0\0", 4);
    archive += "HUGE.";
    // The second copy would raise the count to 2 if the walk went on after the first.
    c.write("PRODIGY/CUT.ZIP", archive + archive);
    EXPECT_EQ(zip_scan("C:\\PRODIGY\\CUT.ZIP", text.data()), 0);
    EXPECT_EQ(std::string(text.data()), HEADER + line("HUGE.", 5));
    EXPECT_EQ(zip_file_count, 1);
}

// The file reader and the walk over memory agree on every cut of an archive, wherever the
// cut falls in the reader's buffer.
TEST_F(ZipScan, FileAndMemoryAgreeOnCutArchives)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 400; i++)
        files.push_back({"F" + std::to_string(i) + ".TXT", std::string(i * 7 % 300, 'z')});
    make_zip(c.host("PRODIGY/FULL.ZIP"), files);
    std::string whole = c.read("PRODIGY/FULL.ZIP");
    ASSERT_GT(whole.size(), 2u * ZIP_TEXT_SIZE);
    std::vector<char> from_memory(ZIP_TEXT_SIZE);
    // Cuts go 0, 7, ... 196, 203, then 1200, 2197 and so on: dense within the first headers,
    // sparse after them.
    for (size_t cut = 0; cut <= whole.size(); cut += cut < 200 ? 7 : 997) {
        c.write("PRODIGY/CUT.ZIP", whole.substr(0, cut));
        std::fill(text.begin(), text.end(), 0);
        // Even an empty file returns 0, unlike one that cannot be opened.
        ASSERT_EQ(zip_scan("C:\\PRODIGY\\CUT.ZIP", text.data()), 0);
        // Saved because zip_scan_memory writes the same globals.
        int count = zip_file_count;
        uint32_t total = zip_total_size;
        std::fill(from_memory.begin(), from_memory.end(), 0);
        zip_scan_memory(reinterpret_cast<const uint8_t*>(whole.data()), cut, from_memory.data());
        ASSERT_EQ(std::string(text.data()), std::string(from_memory.data())) << "cut " << cut;
        ASSERT_EQ(count, zip_file_count) << "cut " << cut;
        ASSERT_EQ(total, zip_total_size) << "cut " << cut;
    }
}

} // namespace
