// PKUNZIP.EXE beside Info-ZIP's unzip on archives as other tools make them
// (tests/fixtures/other_tools.py: python's zipfile and byte patching): the same files, the same
// bytes and the same class of exit code, with PKUNZIP's own messages where it warns.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "dos/dos.h"
#include "services/zipread.h"

namespace fs = std::filesystem;

namespace {

const char* const PKUNZIP = KOR_BUILD_DIR "/zdrive/PKUNZIP.EXE";

struct Outcome {
    int code;
    std::string out;
};

Outcome shell(const std::string& command)
{
    Outcome o{-1, ""};
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return o;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        o.out.append(buf, n);
    int status = pclose(p);
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

std::string read_file(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Every file below dir with its bytes.
std::map<std::string, std::string> files_of(const fs::path& dir)
{
    std::map<std::string, std::string> out;
    for (const auto& it : fs::recursive_directory_iterator(dir))
        if (it.is_regular_file())
            out[fs::relative(it.path(), dir).string()] = read_file(it.path());
    return out;
}

// 0 done, 1 warning, 2 an error.
int code_class(int code) { return code <= 1 ? code : 2; }

// The archives are made once per version of the script, in the build directory, and shared
// by the test processes (read only); each process works in a directory of its own.
fs::path fixtures()
{
    const fs::path script = KOR_SOURCE_DIR "/tests/fixtures/other_tools.py";
    std::error_code ec;
    auto stamp = fs::last_write_time(script, ec).time_since_epoch().count();
    fs::path made = fs::path(KOR_BUILD_DIR) / ("tools-fixtures-" + std::to_string(stamp) + "-" +
                                               std::to_string(fs::file_size(script, ec)));
    if (fs::exists(made / "NAMES.ZIP"))
        return made;
    std::string tmpl = (fs::path(KOR_BUILD_DIR) / "tools-fixtures-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        return {};
    Outcome o = shell("python3 " + script.string() + " " + tmpl);
    if (o.code != 0) {
        fs::remove_all(tmpl, ec);
        return {};
    }
    // Another process may have made them meanwhile: its copy is as good.
    if (rename(tmpl.c_str(), made.c_str()) != 0)
        fs::remove_all(tmpl, ec);
    return made;
}

class PkunzipTools : public ::testing::Test {
protected:
    static fs::path dir;  // drive C: with the archives
    static fs::path work; // drive D:, the current directory

    static void SetUpTestSuite()
    {
        dir = fixtures();
        ASSERT_FALSE(dir.empty()) << "python3 tests/fixtures/other_tools.py failed";
        char tmpl[] = "/tmp/pkunzip_tools_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        work = tmpl;
    }

    static void TearDownTestSuite()
    {
        std::error_code ec;
        fs::remove_all(work, ec);
    }

    // PKUNZIP on the archive `zip` of drive C:, in the current directory on D:.
    Outcome pkunzip(const std::string& options, const std::string& zip,
                    const std::string& rest = "")
    {
        return shell("cd " + work.string() + " && KOR_DRIVES='C=" + dir.string() +
                     ";D=" + work.string() + "' " + PKUNZIP + " " + options + " C:\\\\" + zip +
                     " " + rest + " </dev/null");
    }
};

fs::path PkunzipTools::dir;
fs::path PkunzipTools::work;

TEST_F(PkunzipTools, ArchivesThatLibzipRefusesAreReadAsUnzipReadsThem)
{
    using Files = std::map<std::string, std::string>;
    struct Case {
        const char* zip;
        int code;
        const char* message; // a line PKUNZIP prints, or ""
        int like_unzip;      // the same files, bytes and class of exit code as unzip's
        Files extra;         // the files besides README.TXT and GAME.EXE
    } cases[] = {
        {"LOCATOR.ZIP", 0, "", 0, {{"LASTPK__xxxxxxxxxxxxxxxx", "locator"}}},
        {"SIG64.ZIP", 0, "", 0, {{"APK__B.TXT", "signature"}}},
        {"PADDED.ZIP", 0, "", 1, {{"PAD.TXT", "padded"}}},
        {"COMMENT.ZIP", 1, "the ZIP file's comment is cut short", 1, {}},
        {"DISK.ZIP", 1, "claims to be the last part of a multi-part archive", 1, {}},
        // unzip cuts the name at the NUL without a word.
        {"NULNAME.ZIP",
         1,
         "BAD_NAME.TXT has a NUL in its name - extracted as BAD",
         0,
         {{"BAD", "nul"}, {"AFTER.TXT", "after"}}},
        {"LABEL.ZIP", 0, "  Skipping: GUADV.RC (a volume label)", 1, {{"UNIXFILE", "unix"}}},
    };
    for (const Case& c : cases) {
        fs::path out = work / "T", theirs = work / "U";
        fs::remove_all(out);
        fs::remove_all(theirs);
        fs::create_directory(out);
        Outcome t = pkunzip("-T", c.zip);
        Outcome r = pkunzip("-d -O", c.zip, "T");
        EXPECT_EQ(r.code, c.code) << c.zip << "\n" << r.out;
        EXPECT_EQ(t.code, c.code) << c.zip << "\n" << t.out;
        if (*c.message) {
            EXPECT_NE(r.out.find(c.message), std::string::npos) << c.zip << "\n" << r.out;
        }
        Files want = c.extra;
        want["GAME.EXE"] = "MZ game";
        for (int i = 0; i < 20; i++)
            want["README.TXT"] += "Read me.\r\n";
        Files got = files_of(out);
        EXPECT_EQ(got, want) << c.zip << "\n" << r.out;
        Outcome u = shell("unzip -o " + (dir / c.zip).string() + " -d " + theirs.string());
        if (c.like_unzip) {
            EXPECT_EQ(files_of(theirs), got) << c.zip << "\n" << u.out;
            EXPECT_EQ(code_class(u.code), code_class(r.code)) << c.zip << "\n" << u.out;
        } else {
            EXPECT_EQ(files_of(theirs).size(), got.size()) << c.zip << "\n" << u.out;
        }
    }
}

TEST_F(PkunzipTools, StoredEntryIsItsDataWhateverItsZip64SizeSays)
{
    fs::remove_all(work / "T");
    fs::create_directory(work / "T");
    Outcome r = pkunzip("-d -O", "STORE4G", "T");
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("BIG.DAT declares 4294967301 bytes but stores 5"), std::string::npos)
        << r.out;
    EXPECT_EQ(files_of(work / "T"),
              (std::map<std::string, std::string>{{"BIG.DAT", "hello"}, {"OK.TXT", "fine"}}));
    Outcome t = pkunzip("-T", "STORE4G");
    EXPECT_EQ(t.code, 1) << t.out;
    EXPECT_NE(t.out.find("  Testing: BIG.DAT   OK"), std::string::npos) << t.out;
    EXPECT_EQ(shell("unzip -t " + (dir / "STORE4G.ZIP").string()).code, 1);
}

// The local header tells an entry's data otherwise than the directory: it is read by the local
// header, as Info-ZIP's unzip reads it, where the data proves itself by it (decodes to its size
// and passes its CRC check), else by the directory; never past the directory's size and never
// into the next entry. Either way a warning names both.
TEST_F(PkunzipTools, HeadersThatDisagreeAreReadByTheOneTheDataProves)
{
    using Files = std::map<std::string, std::string>;
    std::string text;
    for (int i = 0; i < 40; i++)
        text += "Text read by one header or the other.\r\n";
    const std::string zeros(100000, '\0');
    const std::string ok = "the entry behind";
    const char* disagrees =
        " has a local header that disagrees with the directory (local/directory: ";
    struct Case {
        const char* zip;
        int code;
        std::string message; // a line PKUNZIP prints, or ""
        int like_unzip;      // the same files and bytes as unzip's
        Files files;
    } cases[] = {
        {"HMETHOD",
         1,
         std::string("A.TXT") + disagrees + "method stored/deflated) - read by the local header",
         1,
         {{"A.TXT", text}, {"OK.TXT", ok}}},
        {"HCOMPBIG",
         1,
         std::string("A.TXT") + disagrees +
             "compressed size 1560/2147483647, size 1560/2147483647) - read by the local header",
         1,
         {{"A.TXT", text}, {"OK.TXT", ok}}},
        {"HCOMPSML",
         1,
         std::string("A.TXT") + disagrees + "compressed size 52/20) - read by the local header",
         1,
         {{"A.TXT", text}, {"OK.TXT", ok}}},
        // The directory's size is more than its data can make.
        {"HSIZEBIG",
         1,
         std::string("Z.BIN") + disagrees + "size 100000/2048576) - read by the local header",
         1,
         {{"Z.BIN", zeros}, {"OK.TXT", ok}}},
        {"HCCRC",
         1,
         std::string("A.TXT") + disagrees + "CRC be6cf2b7/be6cf2b6) - read by the local header",
         1,
         {{"A.TXT", text}, {"OK.TXT", ok}}},
        // unzip follows the local header and reports a CRC error.
        {"HLCRC",
         1,
         std::string("A.TXT") + disagrees + "CRC be6cf2b6/be6cf2b7) - read by the directory",
         1,
         {{"A.TXT", text}, {"OK.TXT", ok}}},
        // unzip extracts all of the local header's 100,000 bytes.
        {"HLONGER",
         1,
         "Z.BIN has damaged data: it decodes to more than its declared 1000 bytes",
         0,
         {{"OK.TXT", ok}}},
        // unzip reads into the next entry and stops with its overlap error.
        {"HOVERLAP",
         1,
         std::string("A.TXT") + disagrees +
             "compressed size 1570/1560, size 1570/1560) - read by the directory",
         0,
         {{"A.TXT", text}, {"OK.TXT", ok}}},
        {"HNEITHER", 3, "is damaged", 0, {}},
        // A local header without sizes or CRC (and no data descriptor): unzip makes an empty
        // file of it.
        {"HZERO",
         1,
         std::string("A.TXT") + disagrees +
             "compressed size 0/1560, size 0/1560, CRC 00000000/be6cf2b7) - read by the directory",
         0,
         {{"A.TXT", text}, {"OK.TXT", ok}}},
        // A data descriptor's local header keeps no sizes: nothing disagrees.
        {"HDESC", 0, "", 1, {{"A.TXT", text}, {"OK.TXT", ok}}},
        {"HSHORT",
         1,
         "A.TXT declares 1569 bytes but its data ends after 1560, which pass the CRC check",
         1,
         {{"A.TXT", text}, {"OK.TXT", ok}}},
    };
    for (const Case& c : cases) {
        fs::path out = work / "T", theirs = work / "U";
        fs::remove_all(out);
        fs::remove_all(theirs);
        fs::create_directory(out);
        Outcome t = pkunzip("-T", c.zip);
        Outcome r = pkunzip("-d -O", c.zip, "T");
        EXPECT_EQ(r.code, c.code) << c.zip << "\n" << r.out;
        EXPECT_EQ(t.code, c.code) << c.zip << "\n" << t.out;
        if (!c.message.empty()) {
            EXPECT_NE(r.out.find(c.message), std::string::npos) << c.zip << "\n" << r.out;
            EXPECT_NE(t.out.find(c.message), std::string::npos) << c.zip << "\n" << t.out;
        } else {
            EXPECT_EQ(r.out.find("Warning"), std::string::npos) << c.zip << "\n" << r.out;
        }
        Files got = files_of(out);
        EXPECT_TRUE(got == c.files) << c.zip << "\n" << r.out;
        if (c.like_unzip) {
            Outcome u = shell("unzip -o " + (dir / (std::string(c.zip) + ".ZIP")).string() +
                              " -d " + theirs.string());
            EXPECT_TRUE(files_of(theirs) == got) << c.zip << "\n" << u.out;
        }
    }
}

// A ZIP64 field whose length is short of the values it must hold is read on into the extra
// fields behind it, as unzip reads it, with a warning; values that are not there at all leave
// the archive damaged, as for unzip.
TEST_F(PkunzipTools, ShortZip64FieldsAreReadOnIntoTheExtraFields)
{
    struct Case {
        const char* zip;
        int code;
        std::map<std::string, std::string> files;
    } cases[] = {{"Z64SHORT", 1, {{"SHORT64.TXT", "hello"}}}, {"Z64CUT", 3, {}}};
    for (const Case& c : cases) {
        fs::remove_all(work / "T");
        fs::create_directory(work / "T");
        Outcome r = pkunzip("-d -O", c.zip, "T");
        EXPECT_EQ(r.code, c.code) << c.zip << "\n" << r.out;
        EXPECT_EQ(pkunzip("-T", c.zip).code, c.code) << c.zip;
        EXPECT_TRUE(files_of(work / "T") == c.files) << c.zip << "\n" << r.out;
        Outcome u = shell("unzip -t " + (dir / (std::string(c.zip) + ".ZIP")).string());
        EXPECT_EQ(code_class(u.code), c.code == 1 ? 0 : 2) << c.zip << "\n" << u.out;
    }
    Outcome r = pkunzip("-T", "Z64SHORT");
    EXPECT_NE(r.out.find("SHORT64.TXT has a ZIP64 extra field too short for its sizes - read on "
                         "into the extra fields behind it"),
              std::string::npos)
        << r.out;
}

// More than 65,534 entries without ZIP64 records: the end record's count is 0xFFFF or has
// wrapped, and the directory is read to its end.
TEST_F(PkunzipTools, SixteenBitCountsAreReadToTheDirectorysEnd)
{
    for (int n : {65535, 65536, 70000}) {
        std::string zip = "M" + std::to_string(n);
        Outcome t = pkunzip("-T", zip);
        EXPECT_EQ(t.code, 0) << zip << "\n" << t.out.substr(0, 400);
        size_t ok = 0;
        for (size_t at = 0; (at = t.out.find("   OK\n", at)) != std::string::npos; at++)
            ok++;
        EXPECT_EQ(ok, size_t(n)) << zip;
        EXPECT_EQ(shell("unzip -qq -t " + (dir / (zip + ".ZIP")).string()).code, 0) << zip;
    }
    // The last entries' data, behind the count's wrap.
    fs::remove_all(work / "T");
    fs::create_directory(work / "T");
    Outcome r = pkunzip("-O", "M70000", "T\\\\ F6999?.TXT");
    EXPECT_EQ(r.code, 0) << r.out;
    std::map<std::string, std::string> want;
    for (int i = 69990; i < 70000; i++)
        want["F" + std::to_string(i) + ".TXT"] = std::to_string(i);
    EXPECT_EQ(files_of(work / "T"), want);
}

// The contents listing (F3) shows each name as PKUNZIP extracts it, in the code page: the
// same rules for UTF-8 with and without its mark, for code page 437 and for bytes that only
// look like UTF-8 (an overlong slash).
TEST_F(PkunzipTools, TheListingShowsTheNamesPkunzipExtracts)
{
    struct Case {
        const char* zip;
        std::set<std::string> listed; // in code page 437
    } cases[] = {
        {"NAMES.ZIP",
         {"\x81"
          "BER.TXT",
          "\xc0\xaf"
          "BAD.TXT",
          "caf\x82.txt"}},
        {"UNIXNAME.ZIP",
         {"??.txt", "\x81"
                    "ber.txt"}},
    };
    for (const Case& c : cases) {
        fs::remove_all(work / "T");
        fs::create_directory(work / "T");
        Outcome r = pkunzip("-d -O", c.zip, "T");
        EXPECT_EQ(r.code, 0) << r.out;
        std::set<std::string> extracted;
        for (const auto& [name, data] : files_of(work / "T"))
            extracted.insert(dos_utf8_to_cp437(name));
        std::string bytes = read_file(dir / c.zip);
        std::string text(ZIP_TEXT_SIZE, '\0');
        zip_scan_memory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), text.data());
        std::set<std::string> listed;
        std::istringstream lines(text.c_str());
        for (std::string line; std::getline(lines, line, '\n');) {
            // "\r  NAME<blanks>SIZE" after the header's lines.
            if (!line.empty() && line[0] == '\r')
                line.erase(0, 1);
            if (line.size() < 44 || line.compare(0, 2, "  ") != 0 ||
                line.find("File Name") != std::string::npos)
                continue;
            std::string name = line.substr(2, 35);
            name.erase(name.find_last_not_of(' ') + 1);
            listed.insert(name);
        }
        EXPECT_EQ(listed, c.listed) << c.zip << "\n" << text.c_str();
        EXPECT_EQ(extracted, c.listed) << c.zip << "\n" << r.out;
    }
}

} // namespace
