// The download table and KORVENT.LOG: the file's bytes, version-1 conversion, the checks of a
// load, the 250-entry limit, safe saving, discovery of new ZIP files and the entries' order.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "dos/dos.h"
#include "log/logentry.h"
#include "log/logfile.h"
#include "services/diskscan.h"
#include "support/dosfixture.h"
#include "ui/kit/kit.h"

namespace {

const char* const DATE_TEXT =
    "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
    "[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}";

int full_messages = 0;
int other_boxes = 0;

// Every message box is answered with Enter; the full-table message is counted.
void answer_box()
{
    if (headless_screen().find("There are more downloads than I can display.") !=
            std::string::npos &&
        headless_screen().find("Only 250 downloaded packages will be shown.") != std::string::npos)
        full_messages++;
    else
        other_boxes++;
    headless_push_key(13);
}

void put(char* field, const char* text, size_t width)
{
    std::memcpy(field, text, std::min(std::strlen(text), width));
}

DownloadEntry entry(const char* name, const char* date, const char* zip_dir, int16_t state = 1,
                    int16_t zip_present = 1, int16_t program_present = 0,
                    const char* program_dir = "")
{
    DownloadEntry e;
    std::memset(&e, 0, sizeof e);
    put(e.base_name, name, sizeof e.base_name);
    std::memcpy(e.file_date, date, std::min(std::strlen(date) + 1, sizeof e.file_date));
    e.zip_size = 1000;
    put(e.program_dir, program_dir, sizeof e.program_dir);
    e.state = state;
    e.zip_present = zip_present;
    e.program_present = program_present;
    put(e.zip_dir, zip_dir, sizeof e.zip_dir);
    return e;
}

std::string raw(const DownloadEntry& e)
{
    return std::string(reinterpret_cast<const char*>(&e), sizeof e);
}

std::string v2_header(const char* date_text = "Mon Jan 03 10:20:30 1994\n")
{
    std::string h(78, '\0');
    h[0] = char(0xAA);
    h[1] = 0;
    h[2] = 0x11;
    h[3] = char(0xFF);
    h.replace(4, 3, "1.1");
    h.replace(8, 24, "KOR Log File Version 2.0");
    h.replace(48, std::strlen(date_text), date_text);
    return h;
}

DosFindRecord find_record(const char* name, int year, int month, int day, uint32_t size)
{
    DosFindRecord r;
    std::memset(&r, 0, sizeof r);
    r.attrib = 0x20;
    r.file_date = uint16_t((year - 1980) << 9 | month << 5 | day);
    r.file_size = size;
    std::strncpy(r.name, name, sizeof r.name - 1);
    return r;
}

std::vector<std::string> names()
{
    std::vector<std::string> out;
    for (int i = 0; i < download_table.count; i++)
        out.emplace_back(download_table.entries[i].base_name);
    return out;
}

DownloadEntry* find_entry(const char* name)
{
    for (int i = 0; i < download_table.count; i++)
        if (!std::strcmp(download_table.entries[i].base_name, name))
            return &download_table.entries[i];
    return nullptr;
}

void set_date(const std::string& host_path, int year, int month, int day)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    utimbuf t;
    t.actime = t.modtime = std::mktime(&tm);
    utime(host_path.c_str(), &t);
}

std::string header_date_now()
{
    std::time_t now = std::time(nullptr);
    char buf[40];
    std::strftime(buf, sizeof buf, "%a %b %d %H:%M:%S %Y\n", std::localtime(&now));
    return buf;
}

class LogFile : public ::testing::Test {
protected:
    TempDrive c;
    const std::string log = "PRODIGY/LOG/KORVENT.LOG";

    void SetUp() override
    {
        c.mkdir("PRODIGY");
        dos_test_init({{'C', c.path}});
        std::strcpy(prodigy_dir, "C:\\PRODIGY\\");
        kit_init_headless();
        full_messages = other_boxes = 0;
        headless_set_starved_hook(answer_box);
        create_table();
    }
    void TearDown() override
    {
        free_table();
        dos_faults.write = nullptr;
        EXPECT_EQ(other_boxes, 0);
    }
    void write_log(const std::vector<DownloadEntry>& entries,
                   const std::string& header = v2_header())
    {
        std::string bytes = header;
        for (const auto& e : entries)
            bytes += raw(e);
        c.write(log, bytes);
    }
};

TEST_F(LogFile, SavedBytesMatchTheLayout)
{
    add_entry(find_record("GAME.ZIP", 1994, 3, 15, 0x01020304), "*");
    DownloadEntry& e = download_table.entries[0];
    std::strcpy(e.program_dir, "C:\\GAME");
    e.state = 2;
    e.program_present = 1;
    std::string before = header_date_now();
    save_log();
    std::string after = header_date_now();

    std::string file = c.read(log);
    ASSERT_EQ(file.size(), 78u + 176u);
    std::vector<uint8_t> expect(78 + 176, 0);
    expect[0] = 0xAA, expect[1] = 0x00, expect[2] = 0x11, expect[3] = 0xFF;
    expect[4] = '1', expect[5] = '.', expect[6] = '1', expect[7] = 0;
    const char* title = "KOR Log File Version 2.0";
    for (int i = 0; title[i]; i++)
        expect[8 + i] = uint8_t(title[i]);
    std::string date = file.substr(48, 24) == before.substr(0, 24) ? before : after;
    ASSERT_EQ(date.size(), 25u);
    for (int i = 0; i < 25; i++)
        expect[48 + i] = uint8_t(date[i]); // then the NUL at 73
    uint8_t* r = expect.data() + 78;
    r[0] = 'G', r[1] = 'A', r[2] = 'M', r[3] = 'E';
    const char* md = "031594";
    for (int i = 0; i < 6; i++)
        r[12 + i] = uint8_t(md[i]);
    r[18] = 0x04, r[19] = 0x03, r[20] = 0x02, r[21] = 0x01;
    const char* pd = "C:\\GAME";
    for (int i = 0; pd[i]; i++)
        r[22 + i] = uint8_t(pd[i]);
    r[91] = 2, r[92] = 0; // state
    r[93] = 1, r[94] = 0; // zip_present
    r[95] = 1, r[96] = 0; // program_present
    r[97] = '*';
    EXPECT_EQ(file, std::string(expect.begin(), expect.end()));
}

TEST_F(LogFile, HeaderOnlyFileGivesEmptyTableAndKeepsItsHeader)
{
    std::string header = v2_header("Sat Feb 05 01:02:03 1994\n");
    header[77] = 'x'; // unused bytes are kept as read
    c.write(log, header);
    load_log();
    EXPECT_EQ(download_table.count, 0);
    save_log();
    EXPECT_EQ(c.read(log), header);
}

TEST_F(LogFile, Version1FileIsConverted)
{
    c.write("PRODIGY/GAME.ZIP", "x");
    c.write("PRODIGY/ARC.ZIP", "x");
    std::string v1, arc;
    for (const char* n : {"GAME", "ARC"}) {
        DownloadEntry e = entry(n, "031594", "");
        std::memset(e.zip_dir, 'Q', sizeof e.zip_dir); // unused in version 1
        v1 += raw(e).substr(0, 158);
        arc = raw(e).substr(0, 97);
    }
    c.write(log, v1);
    load_log();
    ASSERT_EQ(download_table.count, 2);
    EXPECT_STREQ(download_table.entries[0].zip_dir, "*");
    EXPECT_STREQ(zip_dir_of(&download_table.entries[0]), "C:\\PRODIGY");
    EXPECT_EQ(+download_table.entries[0].zip_present, 1);
    save_log();
    std::string file = c.read(log);
    ASSERT_EQ(file.size(), 78u + 2 * 176u);
    EXPECT_EQ(file.substr(0, 4), std::string("\xAA\x00\x11\xFF", 4));
    EXPECT_EQ(file.substr(4, 4), std::string("1.1", 4));
    EXPECT_TRUE(std::regex_match(file.substr(48, 24), std::regex(DATE_TEXT)))
        << file.substr(48, 24);
    EXPECT_EQ(file.substr(72, 6), std::string("\n\0\0\0\0\0", 6));
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(file.substr(78 + 176 * i + 97, 2), std::string("*\0", 2));
        EXPECT_EQ(file.substr(78 + 176 * i + 99, 77), std::string(77, '\0'));
    }
    EXPECT_EQ(file.substr(78, 97), arc); // sorted: ARC before GAME
}

TEST_F(LogFile, ShortFilesAndPartialRecords)
{
    c.write("PRODIGY/GAME.ZIP", "x");
    struct Case {
        std::string bytes;
        int count;
    } cases[] = {
        {"", 0},
        {"\xAA", 0},
        {std::string("\xAA\x00\x11\xFF", 4), 0}, // a header cut short
        {v2_header().substr(0, 50), 0},
        {v2_header() + raw(entry("GAME", "031594", "*")).substr(0, 175), 0},
        {v2_header() + raw(entry("GAME", "031594", "*")) + "partial", 1},
        {raw(entry("GAME", "031594", "*")).substr(0, 158) + "partial", 1},
    };
    for (const auto& k : cases) {
        free_table();
        create_table();
        c.write(log, k.bytes);
        load_log();
        EXPECT_EQ(download_table.count, k.count) << k.bytes.size();
        save_log();
        std::string file = c.read(log);
        EXPECT_EQ(file.size(), 78u + 176u * k.count);
        EXPECT_EQ(file.substr(0, 4), std::string("\xAA\x00\x11\xFF", 4));
        EXPECT_EQ(file.substr(8, 25), std::string("KOR Log File Version 2.0", 25));
    }
}

TEST_F(LogFile, FieldsWithoutTheirNulAreCutAtTheirWidth)
{
    DownloadEntry e;
    std::memset(&e, 'x', sizeof e);
    e.zip_present = 1;
    std::memcpy(e.zip_dir, "a:", 2); // unchecked, so the entry stays
    write_log({e});
    load_log();
    ASSERT_EQ(download_table.count, 1);
    const DownloadEntry& got = download_table.entries[0];
    EXPECT_EQ(std::string(got.base_name), std::string(11, 'x'));
    EXPECT_EQ(std::string(got.program_dir), std::string(68, 'x'));
    EXPECT_EQ(std::string(got.zip_dir), "A:" + std::string(76, 'X'));
    EXPECT_EQ(std::string(zip_dir_of(&got)), "A:" + std::string(76, 'X'));
    EXPECT_EQ(+got.state, 1);
}

TEST_F(LogFile, LoadChecksEveryEntryAgainstTheDisk)
{
    c.write("PRODIGY/HASZIP.ZIP", "x");
    c.write("PRODIGY/EMPTYDIR.ZIP", "x");
    c.mkdir("EMPTY");
    c.write("FULL/README.TXT", "x");
    c.mkdir("SUBONLY/SUB");
    c.write("ELSE/MOVED.ZIP", "x");
    c.write("ROOTPKG.EXE", "x");
    write_log({
        entry("HASZIP", "031594", "*"),
        entry("GONE", "031594", "*"),                           // dropped
        entry("EMPTYDIR", "031594", "*", 2, 1, 1, "C:\\EMPTY"), // present ZIP, empty dir
        entry("EMPTYGON", "031594", "*", 2, 1, 1, "C:\\EMPTY"), // both gone: dropped
        entry("EXPANDED", "031594", "", 2, 0, 0, "c:\\full\\"), // only the program
        entry("SUBONLY", "031594", "", 2, 0, 1, "C:\\SUBONLY"),
        entry("MOVED", "031594", "c:\\else\\", 1, 1, 0),
        entry("NOTCHECK", "031594", "c:\\else", 1, 0, 0), // ZIP flag 0 stands
        entry("ROOTPKG", "031594", "", 2, 0, 1, "C:\\"),
        entry("FLOPPY", "031594", "A:\\DL", 2, 1, 1, "A:\\GAME"), // A: is not checked
        entry("FLOPPYB", "031594", "B:\\", 1, 1, 0),
    });
    load_log();
    EXPECT_EQ(download_table.count, 8);
    EXPECT_EQ(find_entry("GONE"), nullptr);
    EXPECT_EQ(find_entry("EMPTYGON"), nullptr);
    EXPECT_EQ(find_entry("NOTCHECK"), nullptr);
    struct Want {
        const char* name;
        int16_t state, zip_present, program_present;
        const char* program_dir;
        const char* zip_dir;
    } wants[] = {
        {"HASZIP", 1, 1, 0, "", "*"},
        {"EMPTYDIR", 1, 1, 0, "C:\\EMPTY", "*"},
        {"EXPANDED", 2, 0, 1, "C:\\FULL", ""},
        {"SUBONLY", 2, 0, 1, "C:\\SUBONLY", ""},
        {"MOVED", 1, 1, 0, "", "C:\\ELSE\\"},
        {"ROOTPKG", 2, 0, 1, "C:", ""},
        {"FLOPPY", 2, 1, 1, "A:\\GAME", "A:\\DL"},
        {"FLOPPYB", 1, 1, 0, "", "B:\\"},
    };
    for (const auto& w : wants) {
        const DownloadEntry* e = find_entry(w.name);
        ASSERT_NE(e, nullptr) << w.name;
        EXPECT_EQ(+e->state, w.state) << w.name;
        EXPECT_EQ(+e->zip_present, w.zip_present) << w.name;
        EXPECT_EQ(+e->program_present, w.program_present) << w.name;
        EXPECT_STREQ(e->program_dir, w.program_dir) << w.name;
        EXPECT_STREQ(e->zip_dir, w.zip_dir) << w.name;
    }
    EXPECT_STREQ(zip_dir_of(find_entry("MOVED")), "C:\\ELSE");
}

// The log keeps a root as the drive alone ("C:") or with its backslash: either is the root,
// wherever the drive's current directory is, and the fields stay as they were stored.
TEST_F(LogFile, RootDirectoriesInTheFieldsAreTheDrivesRoot)
{
    c.write("ROOTZIP.ZIP", "x");
    c.write("ROOTSL.ZIP", "x");
    c.mkdir("EMPTY");
    write_log({
        entry("ROOTZIP", "031594", "C:"),
        entry("ROOTSL", "031594", "C:\\"),
        entry("ROOTPKG", "031594", "", 2, 0, 1, "C:"),
    });
    ASSERT_EQ(dos_chdir("\\EMPTY"), DOS_OK);
    load_log();
    dos_chdir("\\");
    struct Want {
        const char* name;
        const char* zip_dir;
        const char* zip_path;
        int16_t zip_present, program_present;
    } wants[] = {
        {"ROOTZIP", "C:", "C:\\ROOTZIP.ZIP", 1, 0},
        {"ROOTSL", "C:\\", "C:\\ROOTSL.ZIP", 1, 0},
        {"ROOTPKG", "", "\\ROOTPKG.ZIP", 0, 1},
    };
    ASSERT_EQ(download_table.count, 3);
    for (const Want& w : wants) {
        const DownloadEntry* e = find_entry(w.name);
        ASSERT_NE(e, nullptr) << w.name;
        EXPECT_STREQ(e->zip_dir, w.zip_dir) << w.name;
        EXPECT_EQ(zip_path_of(e), w.zip_path) << w.name;
        EXPECT_EQ(+e->zip_present, w.zip_present) << w.name;
        EXPECT_EQ(+e->program_present, w.program_present) << w.name;
    }
    EXPECT_STREQ(find_entry("ROOTPKG")->program_dir, "C:");
}

// A drive that is not mapped today (D:), or whose host directory is missing (E:, a disk not
// mounted), keeps its entries exactly as they stand; mapped again, they are all there.
TEST_F(LogFile, EntriesOnAnAbsentDriveAreKeptAsTheyStand)
{
    TempDrive d;
    d.write("DL/OND.ZIP", "x");
    d.write("GAME/README.TXT", "x");
    d.write("TOOLS/README.TXT", "x");
    const std::vector<DownloadEntry> stored = {
        entry("OND", "031594", "D:\\DL"),                        // ZIP on D:
        entry("EXPD", "031594", "", 2, 0, 1, "D:\\GAME"),        // expanded onto D:
        entry("BOTH", "031594", "E:\\DL", 2, 1, 1, "D:\\TOOLS"), // ZIP on E:, files on D:
        entry("HERE", "031594", "D:\\DL", 2, 1, 1, "C:\\GONE"),  // its C: part is checked
    };
    write_log(stored);
    dos_test_init({{'C', c.path}, {'E', c.host("nodisk")}});
    load_log();
    save_log();
    ASSERT_EQ(download_table.count, 4);
    for (const DownloadEntry& want : stored) {
        SCOPED_TRACE(want.base_name);
        const DownloadEntry* e = find_entry(want.base_name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(+e->zip_present, +want.zip_present);
        EXPECT_STREQ(e->zip_dir, want.zip_dir);
        if (std::string(want.base_name) != "HERE") {
            EXPECT_EQ(+e->state, +want.state);
            EXPECT_EQ(+e->program_present, +want.program_present);
            EXPECT_STREQ(e->program_dir, want.program_dir);
        }
    }
    EXPECT_EQ(+find_entry("HERE")->state, 1);

    // D: and E: are back: the entries are checked against them again.
    dos_test_init({{'C', c.path}, {'D', d.path}, {'E', d.path}});
    free_table();
    create_table();
    load_log();
    EXPECT_EQ(+find_entry("OND")->zip_present, 1);
    EXPECT_EQ(+find_entry("EXPD")->program_present, 1);
    EXPECT_EQ(+find_entry("BOTH")->program_present, 1);
    EXPECT_EQ(+find_entry("BOTH")->zip_present, 0); // E:\DL holds no BOTH.ZIP
}

// Program directories pkg and PKG both show shortened; with pkg gone, PKG shows as itself
// and the entry expanded into it follows. While both are there, an entry of the plain name
// could be either: neither is taken.
TEST_F(LogFile, ProgramDirectoryOfACaseTwinIsFollowed)
{
    c.write("pkg/A.TXT", "a");
    c.write("PKG/B.TXT", "b");
    // The shortened name PKG shows under: the one that holds B.TXT.
    std::string upper_dir;
    DosFindRecord rec, b;
    for (int f = find_file(1, "C:\\*.*", 0x10, &rec); f; f = find_file(0, nullptr, 0x10, &rec)) {
        std::string file = std::string("C:\\") + rec.name + "\\B.TXT";
        if ((rec.attrib & 0x10) && find_file(1, file.c_str(), 0x21, &b)) {
            dos_find_close(&b);
            upper_dir = std::string("C:\\") + rec.name;
        }
    }
    ASSERT_NE(upper_dir.find('~'), std::string::npos) << upper_dir;
    write_log({entry("UPPER", "031594", "", 2, 0, 1, upper_dir.c_str()),
               entry("PLAIN", "031594", "", 2, 0, 1, "C:\\PKG")});
    load_log();
    ASSERT_NE(find_entry("UPPER"), nullptr);
    EXPECT_EQ(find_entry("UPPER")->program_dir, upper_dir);
    EXPECT_EQ(find_entry("PLAIN"), nullptr); // two directories could be it

    unlink(c.host("pkg/A.TXT").c_str());
    rmdir(c.host("pkg").c_str());
    free_table();
    create_table();
    load_log();
    ASSERT_NE(find_entry("UPPER"), nullptr);
    EXPECT_STREQ(find_entry("UPPER")->program_dir, "C:\\PKG");
    EXPECT_EQ(+find_entry("UPPER")->program_present, 1);
}

TEST_F(LogFile, TableKeeps250EntriesWithOneMessage)
{
    std::vector<DownloadEntry> many;
    for (int i = 0; i < 300; i++) {
        char n[12];
        std::snprintf(n, sizeof n, "P%03d", i);
        many.push_back(entry(n, "031594", "A:\\DL"));
    }
    write_log(many);
    c.write("PRODIGY/NEWONE.ZIP", "x");
    load_log();
    EXPECT_EQ(download_table.count, 250);
    EXPECT_EQ(download_table.table_full, 1);
    EXPECT_EQ(full_messages, 1);
    EXPECT_GE(download_table.capacity, 250);
    EXPECT_EQ(download_table.capacity % 20, 0);
    scan_downloads(); // not scanned while the table is full
    EXPECT_EQ(find_entry("NEWONE"), nullptr);
    EXPECT_EQ(full_messages, 1);
    add_entry(find_record("MORE.ZIP", 1994, 1, 1, 1), "*");
    add_entry(find_record("MORE2.ZIP", 1994, 1, 1, 1), "*");
    EXPECT_EQ(full_messages, 3);
    EXPECT_EQ(download_table.count, 250);
    save_log();
    EXPECT_EQ(c.read(log).size(), 78u + 250u * 176u);

    // Exactly 250 load without the message.
    free_table();
    create_table();
    full_messages = 0;
    many.resize(250);
    write_log(many);
    load_log();
    EXPECT_EQ(download_table.count, 250);
    EXPECT_EQ(download_table.table_full, 0);
    EXPECT_EQ(full_messages, 0);
}

// 250 entries in the log and ten more ZIP files in the PRODIGY directory: one message per
// start, not one per file left out.
TEST_F(LogFile, FullTableMessageOncePerStartOfAScan)
{
    std::vector<DownloadEntry> many;
    for (int i = 0; i < 250; i++) {
        char n[12];
        std::snprintf(n, sizeof n, "P%03d", i);
        many.push_back(entry(n, "031594", "A:\\DL"));
    }
    write_log(many);
    for (int i = 0; i < 10; i++)
        c.write("PRODIGY/NEW" + std::to_string(i) + ".ZIP", "x");
    for (int start = 0; start < 2; start++) {
        free_table();
        create_table();
        full_messages = 0;
        load_log();
        scan_downloads();
        save_log();
        EXPECT_EQ(download_table.count, 250) << start;
        EXPECT_EQ(full_messages, 1) << start;
    }
    // Add to Log, asked for by the user, still says why nothing was added.
    add_entry(find_record("MORE.ZIP", 1994, 1, 1, 1), "*");
    EXPECT_EQ(full_messages, 2);
}

TEST_F(LogFile, FileDateFromTheFindRecord)
{
    struct {
        int y, m, d;
        const char* date;
    } cases[] = {{1994, 3, 15, "031594"}, {2003, 1, 2, "010203"}, {1980, 12, 31, "123180"}};
    for (const auto& k : cases) {
        free_table();
        create_table();
        add_entry(find_record("GAME.ZIP", k.y, k.m, k.d, 77), "C:\\ELSE");
        ASSERT_EQ(download_table.count, 1);
        const DownloadEntry& e = download_table.entries[0];
        EXPECT_EQ(std::string(e.file_date, 6), k.date);
        EXPECT_STREQ(e.base_name, "GAME");
        EXPECT_EQ(+e.zip_size, 77);
        EXPECT_EQ(+e.state, 1);
        EXPECT_EQ(+e.zip_present, 1);
        EXPECT_EQ(+e.program_present, 0);
        EXPECT_STREQ(e.program_dir, "");
        EXPECT_STREQ(e.zip_dir, "C:\\ELSE");
    }
}

TEST_F(LogFile, TableGrowsInStepsOfTwenty)
{
    EXPECT_EQ(download_table.capacity, 20);
    for (int i = 0; i < 21; i++)
        add_entry(find_record("A.ZIP", 1994, 1, 1, i), "*");
    EXPECT_EQ(download_table.count, 21);
    EXPECT_EQ(download_table.capacity, 40);
    EXPECT_EQ(+download_table.entries[20].zip_size, 20);
    EXPECT_EQ(+download_table.entries[0].zip_size, 0);
}

TEST(LogOrder, CompareEntries)
{
    struct {
        const char *a_name, *a_date, *b_name, *b_date;
        int sign; // < 0: a comes first
    } cases[] = {
        {"NEWS", "040194", "ARC", "031594", -1},
        {"ARC", "031594", "GAME", "031594", -1},
        {"AB", "031594", "ABC", "031594", -1},
        {"A~B", "031594", "AAB", "031594", -1},
        {"A{", "031594", "A0", "031594", -1},
        {"A1", "031594", "A_", "031594", -1},
        {"GAME", "031594", "GAME", "031594", 0},
        {"GAME", "0315ab", "GAME", "0315AB", 0},  // letters compare without case
        {"A\x1A", "031594", "A", "031594", -1},   // the NUL counts as 'Z' after inversion
        {"GAME", "123194", "GAME", "010195", 1},  // the year leads
        {"GAME", "010100", "GAME", "123199", -1}, // years in a window: 00-79 are 20xx
        {"GAME", "010126", "GAME", "123193", -1},
        {"GAME", "123179", "GAME", "010126", -1},
        {"GAME", "010180", "GAME", "123179", 1}, // 80-99 are 19xx
        {"GAME", "010199", "GAME", "123180", -1},
        {"ZZZ", "010180", "AAA", "*****", -1}, // the removal mark sorts last
    };
    for (const auto& k : cases) {
        DownloadEntry a = entry(k.a_name, k.a_date, "*"), b = entry(k.b_name, k.b_date, "*");
        int ab = compare_entries(&a, &b), ba = compare_entries(&b, &a);
        EXPECT_EQ((ab > 0) - (ab < 0), k.sign) << k.a_name << " " << k.b_name;
        EXPECT_EQ((ba > 0) - (ba < 0), -k.sign) << k.a_name << " " << k.b_name;
    }
    // All twelve bytes count, also those after the NUL.
    DownloadEntry a = entry("GAME", "031594", "*"), b = a;
    b.base_name[10] = 1;
    EXPECT_NE(compare_entries(&a, &b), 0);
}

TEST_F(LogFile, ScanAddsUnknownZipFilesInOrder)
{
    c.write("PRODIGY/GAME.ZIP", "x");
    c.write("PRODIGY/ARC.ZIP", "x");
    c.write("PRODIGY/NEWS.ZIP", "x");
    c.write("PRODIGY/OLD.ZIP", "x");
    c.write("PRODIGY/MOVED.ZIP", "x");
    c.write("PRODIGY/TODAY.ZIP", "x");
    c.mkdir("PRODIGY/FOLDER.ZIP"); // directories are no downloads
    c.write("PRODIGY/README.TXT", "x");
    set_date(c.host("PRODIGY/GAME.ZIP"), 1994, 3, 15);
    set_date(c.host("PRODIGY/ARC.ZIP"), 1994, 3, 15);
    set_date(c.host("PRODIGY/NEWS.ZIP"), 1994, 4, 1);
    set_date(c.host("PRODIGY/OLD.ZIP"), 1993, 1, 1);
    set_date(c.host("PRODIGY/MOVED.ZIP"), 1993, 1, 1);
    set_date(c.host("PRODIGY/TODAY.ZIP"), 2026, 1, 2);
    DownloadEntry games = entry("GAMES", "010193", "*");
    DownloadEntry old = entry("old", "010193", "*");            // names compare without case
    DownloadEntry moved = entry("MOVED", "010193", "C:\\ELSE"); // its ZIP lives elsewhere
    for (const DownloadEntry* e : {&games, &old, &moved})
        download_table.entries[download_table.count++] = *e;

    scan_downloads();
    EXPECT_EQ(names(),
              (std::vector<std::string>{"TODAY", "NEWS", "ARC", "GAME", "GAMES", "MOVED", "old"}));
    EXPECT_EQ(std::string(find_entry("TODAY")->file_date, 6), "010226"); // MMDDYY as before
    const DownloadEntry* g = find_entry("GAME");
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g->zip_dir, "*");
    EXPECT_EQ(std::string(g->file_date, 6), "031594");
    EXPECT_EQ(+g->zip_size, 1);
    scan_downloads();
    EXPECT_EQ(download_table.count, 7);
}

TEST_F(LogFile, StartWithoutLogMakesTheLogDirectoryAndFile)
{
    c.write("PRODIGY/GAME.ZIP", "xyz");
    load_log();
    EXPECT_EQ(download_table.count, 0);
    scan_downloads();
    save_log();
    std::string file = c.read(log);
    ASSERT_EQ(file.size(), 78u + 176u);
    EXPECT_EQ(file.substr(0, 4), std::string("\xAA\x00\x11\xFF", 4));
    EXPECT_EQ(file.substr(78, 5), std::string("GAME\0", 5));

    // The next start finds the same entry and adds nothing.
    free_table();
    create_table();
    load_log();
    scan_downloads();
    EXPECT_EQ(names(), std::vector<std::string>{"GAME"});
    save_log();
    EXPECT_EQ(c.read(log), file);
}

TEST_F(LogFile, InterruptedSaveLeavesThePreviousLog)
{
    for (const char* n : {"A.ZIP", "B.ZIP"})
        add_entry(find_record(n, 1994, 3, 15, 1), "A:\\");
    save_log();
    const std::string before = c.read(log);
    ASSERT_EQ(before.size(), 78u + 2 * 176u);
    add_entry(find_record("C.ZIP", 1994, 3, 15, 1), "A:\\");
    const uint32_t total = 78 + 3 * 176;

    static uint32_t allowed;
    static bool report_error;
    static uint32_t sent;
    for (uint32_t cut : {0u, 1u, 77u, 78u, 79u, 78u + 176u, total - 1}) {
        allowed = cut;
        sent = 0;
        report_error = cut % 2 == 0;
        // Writes up to `allowed` bytes for real, then fails as a full disk does.
        dos_faults.write = [](int handle, const void* buf, uint32_t count, uint32_t* written) {
            uint32_t room = allowed > sent ? allowed - sent : 0;
            uint32_t n = count < room ? count : room;
            int rc = dos_disk_write(handle, buf, n, written);
            sent += *written;
            if (rc != DOS_OK || *written == count)
                return rc;
            return report_error ? int(DOSERR_DISK_FULL) : int(DOS_OK);
        };
        save_log();
        EXPECT_EQ(c.read(log), before) << cut;
        EXPECT_FALSE(c.exists("PRODIGY/LOG/KORVENT.NEW")) << cut;
    }
    dos_faults.write = nullptr;
    c.write("PRODIGY/LOG/KORVENT.NEW", "left by a crash");
    save_log();
    EXPECT_EQ(c.read(log).size(), total);
    EXPECT_FALSE(c.exists("PRODIGY/LOG/KORVENT.NEW"));
}

TEST_F(LogFile, SaveThatCannotCreateKeepsTheOldLog)
{
    add_entry(find_record("A.ZIP", 1994, 3, 15, 1), "*");
    save_log();
    const std::string before = c.read(log);
    add_entry(find_record("B.ZIP", 1994, 3, 15, 1), "*");
    c.mkdir("PRODIGY/LOG/KORVENT.NEW"); // the new log cannot be made
    save_log();
    EXPECT_EQ(c.read(log), before);
    rmdir(c.host("PRODIGY/LOG/KORVENT.NEW").c_str());

    chmod(c.host(log).c_str(), 0444); // a read-only log is not written
    save_log();
    EXPECT_EQ(c.read(log), before);
    EXPECT_FALSE(c.exists("PRODIGY/LOG/KORVENT.NEW"));
    chmod(c.host(log).c_str(), 0644);
    save_log();
    EXPECT_EQ(c.read(log).size(), 78u + 2 * 176u);
}

TEST_F(LogFile, MarkAndDropRemovesTheEntryAndSaves)
{
    DownloadEntry damaged = entry("DAMAGED", "      ", "A:\\"); // a date below the mark
    for (const DownloadEntry& e : {entry("NEWS", "040194", "A:\\"), entry("ARC", "031594", "A:\\"),
                                   entry("GAME", "031594", "A:\\"), damaged})
        download_table.entries[download_table.count++] = e;
    sort_entries();
    mark_and_drop_entry(find_entry("ARC"));
    EXPECT_EQ(names(), (std::vector<std::string>{"NEWS", "GAME", "DAMAGED"}));
    std::string file = c.read(log);
    ASSERT_EQ(file.size(), 78u + 3 * 176u);
    EXPECT_EQ(file.find("ARC"), std::string::npos);
    EXPECT_EQ(file.find("*****"), std::string::npos);

    mark_and_drop_entry(find_entry("DAMAGED"));
    EXPECT_EQ(names(), (std::vector<std::string>{"NEWS", "GAME"}));
    EXPECT_EQ(c.read(log).size(), 78u + 2 * 176u);
}

} // namespace
