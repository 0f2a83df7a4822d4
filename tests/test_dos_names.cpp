// 8.3 names of host entries, DOS patterns and attribute masks.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "dos/dos.h"
#include "dos/dos_internal.h"
#include "support/dosfixture.h"

namespace {

// The DOS names of C:\ (or the given pattern), as a find with the given mask lists them.
std::vector<std::string> names(const char* pattern = "C:\\*.*", int mask = 0x37)
{
    // A search that fails, for example on a path that is not there, gives an empty list just as a
    // search without matches does, so callers check sizes or contents rather than an error.
    std::vector<std::string> out;
    DosFindRecord rec;
    for (int rc = dos_find_first(pattern, mask, &rec); rc == DOS_OK; rc = dos_find_next(&rec))
        out.push_back(rec.name);
    return out;
}

// Tells only that a tilde occurs. A plain host name may hold one too, as `x_{}~!.$%&` does and
// still shows unmangled, so this answers the question only for host names without a tilde of their
// own.
bool mangled(const std::string& n) { return n.find('~') != std::string::npos; }

// None of these names is a device or a case twin of another, and each fits 8.3 with characters DOS
// allows, so upper-casing is the only change. Comparing sets leaves the order of the listing out
// of it.
TEST(DosNames, ValidHostNamesShowUpperCase)
{
    TempDrive c;
    for (const char* n : {"readme", "Game.doc", "A.B", "12345678.123", "x_{}~!.$%&"})
        c.write(n);
    dos_test_init({{'C', c.path}});
    std::set<std::string> got;
    for (auto& n : names())
        got.insert(n);
    EXPECT_EQ(got,
              (std::set<std::string>{"README", "GAME.DOC", "A.B", "12345678.123", "X_{}~!.$%&"}));
}

// The examples of a shortened name in the README ("`host` shows as `DOS`") and in the manual
// page are what the layer makes.
TEST(DosNames, DocumentedExamplesOfAShortenedName)
{
    struct Doc {
        // The path is made by joining string literals, so KOR_SOURCE_DIR must itself be a literal.
        // Each pattern has two groups: the host name first, then the DOS name the text promises
        // for it.
        const char* file;
        const char* example;
    } docs[] = {
        {KOR_SOURCE_DIR "/README.md", "`([^`]+)` shows as `([^`]+)`"},
        {KOR_SOURCE_DIR "/doc/kor.1", "\\n\\.B (\\S+)\\nshows as\\n\\.BR (\\S+) "},
    };
    for (const Doc& doc : docs) {
        SCOPED_TRACE(doc.file);
        std::ifstream in(doc.file);
        std::stringstream text;
        text << in.rdbuf();
        std::smatch m;
        // The match holds iterators into the searched string, so the text needs a named variable
        // that lives as long as `m` is read; a temporary would leave the groups dangling.
        std::string body = text.str();
        ASSERT_TRUE(std::regex_search(body, m, std::regex(doc.example)));
        // A new drive for each document holds that one file alone, so the whole listing must equal
        // the one documented name.
        TempDrive c;
        c.write(m[1].str());
        dos_test_init({{'C', c.path}});
        EXPECT_EQ(names(), std::vector<std::string>{m[2].str()});
    }
}

// The table covers the reasons for mangling: a field too long, more than one dot, characters DOS
// does not allow, and device names. The last dot parts off the extension, so `ab.c.d` gives the
// stem ABC and `.D`, and `.html` is cut to `.HTM`. Bytes past ASCII drop out, which leaves only
// the T of the last case.
TEST(DosNames, OtherHostNamesAreMangled)
{
    struct Case {
        const char* host;
        const char* prefix; // the expected start of the mangled name
        const char* ext;    // its extension with the dot, "" for none
    };
    const Case cases[] = {
        {"longfilename.txt", "LON~", ".TXT"},  {"archive.tar.gz", "ARC~", ".GZ"},
        {"my file+x.html", "MYF~", ".HTM"},    {"ab.c.d", "ABC~", ".D"},
        {"nul.txt", "NUL~", ".TXT"},           {"COM1", "COM~", ""},
        {"toolong.extension", "TOO~", ".EXT"}, {"\xc3\xa9t\xc3\xa9.doc", "T~", ".DOC"},
    };
    TempDrive c;
    for (const Case& k : cases)
        c.write(k.host);
    dos_test_init({{'C', c.path}});
    auto got = names();
    // All cases lie in one directory, so an equal count shows that no name was hidden and no two
    // were merged into one.
    ASSERT_EQ(got.size(), std::size(cases));
    for (const Case& k : cases) {
        bool found = false;
        for (const std::string& n : got) {
            std::string p = k.prefix;
            std::string e = k.ext;
            // The size comparison comes first because the subtraction is unsigned: a name shorter
            // than the extension would wrap round to a huge position and make `compare` throw.
            // What stands between the tilde and the extension is not checked here.
            bool ext_ok =
                e.empty() ? n.find('.') == std::string::npos
                          : n.size() > e.size() && n.compare(n.size() - e.size(), e.size(), e) == 0;
            if (n.compare(0, p.size(), p) == 0 && ext_ok)
                found = true;
            EXPECT_TRUE(dos_valid_name(n.c_str())) << n;
        }
        EXPECT_TRUE(found) << k.host;
    }
}

// Both host names upper-case to README, so neither may have it. Were one of them to keep the plain
// name, which file a program opens would depend on a choice it cannot see.
TEST(DosNames, CaseTwinsAreBothMangledAndEachResolvesToItsOwnFile)
{
    TempDrive c;
    c.write("readme", "lower");
    c.write("README", "upper");
    dos_test_init({{'C', c.path}});
    auto got = names();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(mangled(got[0]) && mangled(got[1]));
    EXPECT_NE(got[0], got[1]);
    std::set<std::string> contents;
    for (const std::string& n : got) {
        int h;
        ASSERT_EQ(dos_open(("C:\\" + n).c_str(), DOS_READ, &h), DOS_OK);
        // The buffer is zeroed and one byte is held back from the read, so the content is a
        // terminated string when it goes into the set.
        char buf[16] = {};
        uint32_t r;
        dos_read(h, buf, sizeof buf - 1, &r);
        dos_close(h);
        contents.insert(buf);
    }
    EXPECT_EQ(contents, (std::set<std::string>{"lower", "upper"}));
    int h;
    // The shared name stands for neither twin, although a host file is spelled exactly so.
    EXPECT_EQ(dos_open("C:\\README", DOS_READ, &h), DOSERR_FILE_NOT_FOUND);
}

TEST(DosNames, MangledNameIsStableAcrossRunsAndSiblings)
{
    TempDrive c;
    c.write("a long name.text");
    dos_test_init({{'C', c.path}});
    auto first = names();
    ASSERT_EQ(first.size(), 1u);
    // Starting the layer again stands in for a second run: the name has to come from the host
    // name, not from anything remembered.
    dos_test_init({{'C', c.path}});
    EXPECT_EQ(names(), first);
    // The new siblings begin like the first name or share its extension, so a name numbered by its
    // place in the directory could change here.
    c.write("a long name.text2");
    c.write("another long one.text");
    dos_test_init({{'C', c.path}});
    auto after = names();
    EXPECT_EQ(after.size(), 3u);
    // The first host name still shows under the same name.
    int attrib;
    EXPECT_EQ(dos_get_attributes(("C:\\" + first[0]).c_str(), &attrib), DOS_OK);
    std::string host;
    ASSERT_EQ(dos_host_path(("C:\\" + first[0]).c_str(), &host), DOS_OK);
    EXPECT_EQ(host, c.host("a long name.text"));
}

TEST(DosNames, CollisionsResolveDeterministically)
{
    // Two host names whose first mangled names collide.
    std::map<std::string, std::string> seen;
    // The search keeps the first host name seen for each mangled name at salt 0. `emplace` leaves
    // an existing entry alone and returns it, so a repeat gives both colliding names at once: the
    // stored one and the current one.
    std::string first, second;
    for (int i = 0; i < 100000 && first.empty(); i++) {
        std::string host = "collide " + std::to_string(i) + ".txt";
        std::string m = dos_detail::mangle_name(host, 0);
        auto [it, fresh] = seen.emplace(m, host);
        if (!fresh) {
            first = it->second;
            second = host;
        }
    }
    ASSERT_FALSE(first.empty());
    // The loop counts numerically, but the earlier name is meant in byte order, where `collide
    // 10.txt` comes before `collide 9.txt`. The swap makes `first` the one that keeps the unsalted
    // name.
    if (second < first)
        std::swap(first, second);
    TempDrive c;
    c.write(first, "1");
    dos_test_init({{'C', c.path}});
    std::string alone = names()[0];
    // Written without starting the layer again, so the next listing must take in the new file
    // while the layer is running.
    c.write(second, "2");
    auto both = names();
    ASSERT_EQ(both.size(), 2u);
    EXPECT_NE(both[0], both[1]);
    // The earlier host name keeps its name; the later one takes the next salt.
    std::string host;
    ASSERT_EQ(dos_host_path(("C:\\" + alone).c_str(), &host), DOS_OK);
    EXPECT_EQ(host, c.host(first));
    // Shows that the two really compete: at salt 0 the second name would be the very one the first
    // file holds.
    EXPECT_EQ(dos_detail::mangle_name(second, 0), alone);
    // Here both files exist from the start. The same listing as before means the names do not
    // depend on which file was seen first.
    dos_test_init({{'C', c.path}});
    EXPECT_EQ(names(), both);

    // A plain 8.3 host name equal to a mangled one keeps it; the long name moves aside.
    TempDrive d;
    // The mangled form is itself a valid 8.3 name, so a host file can be called exactly that.
    // Opening it must reach the plain file, and the count of two shows that the long name is still
    // listed under another.
    std::string m = dos_detail::mangle_name("a long name.txt", 0);
    d.write("a long name.txt", "long");
    d.write(m, "plain");
    dos_test_init({{'C', d.path}});
    int h;
    ASSERT_EQ(dos_open(("C:\\" + m).c_str(), DOS_READ, &h), DOS_OK);
    char buf[8] = {};
    uint32_t got;
    dos_read(h, buf, 7, &got);
    dos_close(h);
    EXPECT_STREQ(buf, "plain");
    EXPECT_EQ(names().size(), 2u);
}

// A directory's names are listed in host byte order, also where many share long prefixes,
// one name begins another, or bytes are past ASCII.
TEST(DosNames, ListingIsInHostByteOrder)
{
    TempDrive c;
    std::vector<std::string> hosts = {"Some Notes 1.txt",
                                      "Some Notes 10.txt",
                                      "Some Notes 2.txt",
                                      "Some Notes 100.txt",
                                      "abcdefgh",
                                      "abcdefghi",
                                      "abcdefghijklmnop",
                                      "abcdefghijklmnopq",
                                      "abcdefghijklmnoo",
                                      "ABCDEFGH",
                                      "B",
                                      "a",
                                      "\xc3\xbc"
                                      "ber.txt",
                                      "\xc3\xa9t\xc3\xa9",
                                      "zzzzzzzzzzzzzzzzzzzzzzzzzz1",
                                      "zzzzzzzzzzzzzzzzzzzzzzzzzz",
                                      "~tmp",
                                      "0"};
    // Enough names for the big directories' sort too: random lengths and bytes, shared
    // prefixes, some names the start of others.
    std::mt19937 rnd(7);
    // A set, so the loop runs until there are 600 different names, however often the generator
    // repeats itself.
    std::set<std::string> more;
    while (more.size() < 600) {
        // Half the names get the first prefix, a quarter the longer one and a quarter none, so
        // many comparisons are decided only after a long equal run.
        std::string h = rnd() % 2 ? "Some Notes " : rnd() % 2 ? "Some Notes 1" : "";
        for (size_t n = 1 + rnd() % 20; n > 0; n--) {
            // Gives bytes 0x20 to 0xFF, so no NUL or control character comes up. A slash cannot be
            // part of a host name and becomes an x, as does 0x7F.
            unsigned char b = static_cast<unsigned char>(' ' + rnd() % 224);
            h += b == '/' || b == 0x7F ? 'x' : char(b);
        }
        // At least one byte was added, so `h[0]` exists. Names with a leading dot are left out,
        // among them `.` and `..`, which every directory already has.
        if (h != "." && h != ".." && h[0] != '.')
            more.insert(h);
    }
    hosts.insert(hosts.end(), more.begin(), more.end());
    // A random name may equal one of those written out above; `unique` drops only neighbours,
    // hence the sort before it.
    std::sort(hosts.begin(), hosts.end());
    hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
    for (const std::string& h : hosts)
        c.write(h, "x");
    dos_test_init({{'C', c.path}});
    std::vector<std::string> listed;
    // The DOS names say little about the order of the host names, so each is resolved back to its
    // host path. Cutting off the drive's directory and the slash after it leaves the bare name.
    for (const std::string& n : names("C:\\*.*", 0x37)) {
        std::string host;
        ASSERT_EQ(dos_host_path(("C:\\" + n).c_str(), &host), DOS_OK) << n;
        listed.push_back(host.substr(c.path.size() + 1));
    }
    // `std::string` compares its characters as unsigned bytes, so names starting with 0xC3 belong
    // after `~tmp`. Comparing the vectors also catches a missing or doubled entry.
    std::sort(hosts.begin(), hosts.end());
    EXPECT_EQ(listed, hosts);
}

// Only the last part of a path counts, and an extension or a closing colon does not matter:
// `C:\DIR\aux` is a device, `C:\NUL\FILE` is not. COM and LPT need a single digit, and 0 is not
// one of them.
TEST(DosNames, DeviceNamesWithoutRegardToCase)
{
    struct Case {
        const char* name;
        int device;
    };
    // clang-format off
    const Case cases[] = {
        {"con", 1}, {"Con.txt", 1}, {"C:\\DIR\\aux", 1}, {"COM1:", 1}, {"LPT3.X", 1},
        {"NUL.", 1}, {"D:nul", 1}, {"X/PRN.TXT", 1}, {"COM10", 0}, {"CONX", 0}, {"CO", 0},
        {"C:", 0}, {"", 0}, {"C:\\NUL\\FILE", 0}, {"LPT", 0}, {"COM0", 0},
    };
    // clang-format on
    for (const Case& k : cases)
        EXPECT_EQ(dos_is_device(k.name), k.device) << k.name;
}

// A new name is never made over a host entry of that name that DOS does not show.
TEST(DosNames, ANewNameIsNotMadeOverAHostEntryThatShowsAsSomethingElse)
{
    TempDrive c;
    c.write("twin.txt", "lower");
    c.write("TWIN.TXT", "upper");
    // The link's target does not exist. A create that followed the link would make that file,
    // which the check for `target` below would notice.
    ASSERT_EQ(symlink(c.host("target").c_str(), c.host("LINK.TXT").c_str()), 0);
    ASSERT_EQ(mkfifo(c.host("FIFO.TXT").c_str(), 0600), 0);
    dos_test_init({{'C', c.path}});
    for (const char* path : {"C:\\TWIN.TXT", "C:\\LINK.TXT", "C:\\FIFO.TXT"}) {
        int h = -1;
        EXPECT_EQ(dos_create(path, 0, &h), DOSERR_ACCESS_DENIED) << path;
        // Even the call that insists on a new file reports access denied here, not that the file
        // exists, since DOS shows no entry of this name. The visible FRESH.TXT below gets the
        // other error.
        EXPECT_EQ(dos_create_new(path, 0, &h), DOSERR_ACCESS_DENIED) << path;
    }
    EXPECT_EQ(c.read("TWIN.TXT"), "upper");
    EXPECT_EQ(c.read("twin.txt"), "lower");
    EXPECT_FALSE(c.exists("target"));
    // A name that is free is made, and a second try finds it.
    int h = -1;
    ASSERT_EQ(dos_create_new("C:\\FRESH.TXT", 0, &h), DOS_OK);
    dos_close(h);
    EXPECT_EQ(dos_create_new("C:\\FRESH.TXT", 0, &h), DOSERR_FILE_EXISTS);
}

// The find record's date is the file's time now, also when another program changes it
// between two searches.
TEST(DosFind, DatesFollowChangesFromOutside)
{
    TempDrive c;
    c.write("A.TXT", "a");
    c.write("B.TXT", "b");
    struct utimbuf old_time = {631152000, 631152000}; // 1990-01-01
    struct utimbuf new_time = {946684800, 946684800}; // 2000-01-01
    utime(c.host("A.TXT").c_str(), &old_time);
    utime(c.host("B.TXT").c_str(), &new_time);
    dos_test_init({{'C', c.path}});
    // A failed search gives 0, which no DOS date can have as its year, so it cannot pass for an
    // expected one. The search is closed after its first entry; the record's own fields are read
    // after that.
    auto year_of = [](const char* path) {
        DosFindRecord rec;
        if (dos_find_first(path, 0x21, &rec) != DOS_OK)
            return 0;
        dos_find_close(&rec);
        return dos_unpack_date(rec.file_date, rec.file_time).year;
    };
    EXPECT_EQ(year_of("C:\\A.TXT"), 1990);
    EXPECT_EQ(year_of("C:\\B.TXT"), 2000);
    // Changing a file's times does not touch the modification time of its directory, so the
    // directory gives no hint that anything changed. Swapping the two dates makes an old value
    // show up for either file.
    utime(c.host("A.TXT").c_str(), &new_time);
    utime(c.host("B.TXT").c_str(), &old_time);
    EXPECT_EQ(year_of("C:\\A.TXT"), 2000);
    EXPECT_EQ(year_of("C:\\B.TXT"), 1990);
}

TEST(DosNames, LookupsIgnoreCaseAndNewNamesAreUpperCase)
{
    TempDrive c;
    c.write("Setup.Exe", "x");
    dos_test_init({{'C', c.path}});
    int attrib;
    EXPECT_EQ(dos_get_attributes("c:\\setup.exe", &attrib), DOS_OK);
    // Of the directory bit 0x10 and the archive bit 0x20, only the second may be set on a plain
    // file.
    EXPECT_EQ(attrib & 0x30, 0x20);
    int h;
    ASSERT_EQ(dos_create("C:\\newfile.txt", 0, &h), DOS_OK);
    dos_close(h);
    // The host tells upper case from lower, so this checks the spelling on disk and not merely
    // that the file can be found.
    EXPECT_TRUE(c.exists("NEWFILE.TXT"));
    EXPECT_EQ(dos_mkdir("c:\\subdir"), DOS_OK);
    EXPECT_TRUE(c.exists("SUBDIR"));
}

TEST(DosNames, DotNamesAreHiddenAndOddEntriesInvisible)
{
    TempDrive c;
    c.write(".profile");
    c.write("plain");
    c.mkdir(".cache");
    ASSERT_EQ(symlink("/nonexistent/target", c.host("broken").c_str()), 0);
    ASSERT_EQ(mkfifo(c.host("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink(c.host("plain").c_str(), c.host("link").c_str()), 0);
    dos_test_init({{'C', c.path}});
    // With no bits asked for, the dot names and the directory stay out. The broken link and the
    // pipe do not show under any mask, while the link to a file is listed under its own name.
    EXPECT_EQ(names("C:\\*.*", 0x00), (std::vector<std::string>{"LINK", "PLAIN"}));
    DosFindRecord rec;
    // Each element is the name, a colon and the attribute in decimal. The set sorts CAC before
    // PRO, so its first element is the directory and its last the file.
    std::set<std::string> hidden;
    for (int rc = dos_find_first("C:\\*.*", 0x12, &rec); rc == DOS_OK; rc = dos_find_next(&rec))
        if (rec.attrib & DOS_ATTR_HIDDEN)
            hidden.insert(std::string(rec.name) + ":" + std::to_string(rec.attrib));
    // Mangled from the name after its dots; a hidden directory keeps its directory bit.
    ASSERT_EQ(hidden.size(), 2u);
    EXPECT_EQ(hidden.begin()->substr(0, 4), "CAC~");
    // 18 is 0x12, directory 0x10 plus hidden 0x02; the file's 34 below is 0x22, archive 0x20 plus
    // hidden 0x02.
    EXPECT_EQ(hidden.begin()->substr(hidden.begin()->size() - 3), ":18");
    EXPECT_EQ(hidden.rbegin()->substr(0, 4), "PRO~");
    EXPECT_EQ(hidden.rbegin()->substr(hidden.rbegin()->size() - 3), ":34");
}

// A valid name has one to eight characters, then optionally a dot with one to three more. A dot
// with nothing before or after it is refused, and lower case is accepted.
TEST(DosNames, ValidNameTable)
{
    struct Case {
        const char* name;
        int valid;
    };
    const Case cases[] = {
        {"A", 1},     {"ABCDEFGH.IJK", 1}, {"abc.txt", 1},  {"ABCDEFGHI", 0}, {"A.ABCD", 0},
        {"A.B.C", 0}, {".A", 0},           {"A.", 0},       {"", 0},          {"A B", 0},
        {"A+B", 0},   {"A*", 0},           {"~$X#.(1)", 1}, {"A[1]", 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(dos_valid_name(k.name), k.valid) << k.name;
}

// Name and extension are compared as fields padded with blanks. A `?` also matches a blank, so
// `AB?` takes AB, but `A?C` fails on AC because its C meets the padding. A `*` fills the rest of
// its field and what follows it there is ignored, so `G*E.DOC` takes GXXX.DOC. A pattern without a
// dot asks for an empty extension.
TEST(DosPattern, MatchTable)
{
    struct Case {
        const char* pattern;
        const char* name;
        int match;
    };
    // clang-format off
    const Case cases[] = {
        {"*.*", "README", 1},       {"*.*", "GAME.DOC", 1},      {"*", "README", 1},
        {"*", "GAME.DOC", 0},       {"*.ZIP", "GAME.ZIP", 1},    {"*.ZIP", "GAME.ZI", 0},
        {"*.zip", "GAME.ZIP", 1},   {"A?C.*", "ABC.TXT", 1},     {"A?C.*", "AC.TXT", 0},
        {"AB?", "AB", 1},           {"AB?", "ABC", 1},           {"AB??.T?", "AB.T", 1},
        {"G*E.DOC", "GAME.DOC", 1}, {"G*E.DOC", "GXXX.DOC", 1},  {"README", "README.TXT", 0},
        {"*.", "README", 1},        {"*.", "A.B", 0},            {"PRODIGY.EXE", "prodigy.exe", 1},
        {"????????.???", "ABCDEFGH.IJK", 1},
    };
    // clang-format on
    for (const Case& k : cases)
        EXPECT_EQ(dos_match_pattern(k.pattern, k.name), k.match) << k.pattern << " vs " << k.name;
}

TEST(DosFind, AttributeMasks)
{
    TempDrive c;
    c.write("FILE.TXT");
    c.write(".hidden");
    c.mkdir("DIR");
    c.write("RO.TXT");
    chmod(c.host("RO.TXT").c_str(), 0444);
    dos_test_init({{'C', c.path}});
    // FILE.TXT and RO.TXT make the base count of 2. Bit 0x10 adds DIR and bit 0x02 adds the dot
    // file, so 0x37 gives 4. Bit 0x08 asks for a volume label instead, and no file counts as one.
    struct Case {
        int mask;
        size_t count;
    };
    // Normal and read-only files always match; dirs and hidden ones only when asked for.
    const Case cases[] = {{0x00, 2}, {0x01, 2}, {0x21, 2}, {0x10, 3},
                          {0x02, 3}, {0x37, 4}, {0x08, 0}};
    for (const Case& k : cases)
        EXPECT_EQ(names("C:\\*.*", k.mask).size(), k.count) << k.mask;
    DosFindRecord rec;
    ASSERT_EQ(dos_find_first("C:\\RO.TXT", 0, &rec), DOS_OK);
    // The archive bit 0x20 plus the read-only bit 0x01, which comes from the host mode 0444.
    EXPECT_EQ(rec.attrib, 0x21);
    ASSERT_EQ(dos_find_first("C:\\DIR", 0x10, &rec), DOS_OK);
    EXPECT_EQ(rec.attrib, 0x10);
    EXPECT_EQ(+rec.file_size, 0u);
}

} // namespace

namespace {

// Only the ASCII letters change case; the bytes next to them and the code page's own letters
// (0x84 is a-umlaut in code page 437) keep their value.
TEST(DosUpper, AsciiLettersAlone)
{
    // The backquote and the brace are the neighbours of a and z in ASCII, so a range that is off
    // by one shows here. -75 is byte 0xB5 as a signed char gives it; a negative value must come
    // back unchanged too.
    const int cases[][2] = {{'a', 'A'}, {'z', 'Z'},   {'A', 'A'},   {'`', '`'}, {'{', '{'},
                            {'5', '5'}, {0x84, 0x84}, {0xE1, 0xE1}, {-75, -75}};
    for (const auto& c : cases)
        EXPECT_EQ(dos_upper(c[0]), c[1]) << c[0];
    // An array and not a pointer to a literal, since the text is changed in place.
    char text[] = "c:\\games\\\x84pfel.Exe";
    dos_upper_text(text);
    EXPECT_STREQ(text, "C:\\GAMES\\\x84PFEL.EXE");
}

TEST(DosSplitList, EmptyElementsKept)
{
    using List = std::vector<std::string>;
    // Each separator parts two elements, so a text with n of them gives n + 1, empty ones
    // included: `A;;B;` has three and gives four. The empty text is the exception and gives no
    // element rather than one empty one.
    const std::pair<const char*, List> cases[] = {
        {"", List{}},
        {"C:\\", List{"C:\\"}},
        {"C:\\DOS;Z:\\", List{"C:\\DOS", "Z:\\"}},
        {"A;;B;", List{"A", "", "B", ""}},
        {";", List{"", ""}},
    };
    for (const auto& [text, list] : cases)
        EXPECT_EQ(dos_split_list(text, ';'), list) << text;
    EXPECT_EQ(dos_split_list("/bin:/usr/bin", ':'), (List{"/bin", "/usr/bin"}));
}

} // namespace
