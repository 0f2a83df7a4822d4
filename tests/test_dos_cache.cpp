// The names of a host directory are kept between calls: changes made on the host, outside
// the DOS layer, must show at the very next call, whether the kept names were read just now
// (the directory changed within its time step) or long ago.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dos/dos.h"
#include "dos/dos_internal.h"
#include "support/dosfixture.h"

namespace {

std::vector<std::string> names(const char* pattern)
{
    std::vector<std::string> out;
    DosFindRecord rec;
    for (int rc = dos_find_first(pattern, 0x37, &rec); rc == DOS_OK; rc = dos_find_next(&rec))
        out.push_back(rec.name);
    return out;
}

bool opens(const char* path)
{
    int h;
    if (dos_open(path, DOS_READ, &h) != DOS_OK)
        return false;
    dos_close(h);
    return true;
}

// Lists the directory until its names are kept as settled (its last change is far enough in
// the past), so that the next call takes them from the layer's memory.
void settle(const std::string& host_dir, const char* pattern)
{
    for (int i = 0; i < 30 && !dos_detail::listing_kept(host_dir); i++) {
        usleep(100 * 1000);
        names(pattern);
    }
    ASSERT_TRUE(dos_detail::listing_kept(host_dir)) << host_dir;
}

void host_rename(const std::string& from, const std::string& to)
{
    ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0) << from << " -> " << to;
}

struct Change {
    const char* what;
    void (*apply)(const TempDrive& c);
    std::set<std::string> after; // the names C:\PKG\*.* shows afterwards
    const char* opens;           // a DOS path that opens afterwards, or null
    const char* host_of;         // with the host name it resolves to
};

// clang-format off
const Change CHANGES[] = {
    {"created", [](const TempDrive& c) { c.write("PKG/NEW.TXT", "n"); },
     {"GAME.EXE", "README.TXT", "NEW.TXT"}, "C:\\PKG\\NEW.TXT", "NEW.TXT"},
    {"renamed",
     [](const TempDrive& c) { host_rename(c.host("PKG/GAME.EXE"), c.host("PKG/PLAY.EXE")); },
     {"PLAY.EXE", "README.TXT"}, "C:\\PKG\\PLAY.EXE", "PLAY.EXE"},
    {"deleted", [](const TempDrive& c) { unlink(c.host("PKG/GAME.EXE").c_str()); },
     {"README.TXT"}, nullptr, nullptr},
    {"case changed",
     [](const TempDrive& c) { host_rename(c.host("PKG/README.TXT"), c.host("PKG/ReadMe.txt")); },
     {"GAME.EXE", "README.TXT"}, "C:\\PKG\\README.TXT", "ReadMe.txt"},
};
// clang-format on

// Fills a directory with files whose names start with FILL (half of them long host names that
// show mangled), lets it settle and deletes one of them through the layer: from then on the
// layer keeps the directory's names up to date through the removals it is told of.
void watch_by_deleting(const TempDrive& c, const std::string& dir)
{
    for (int i = 0; i < 300; i++)
        c.write(dir + (i % 2 ? "/FILL" + std::to_string(i) + ".DAT"
                             : "/fill with a long name " + std::to_string(i) + ".data"));
    settle(c.host(dir), ("C:\\" + dir + "\\*.*").c_str());
    ASSERT_EQ(dos_delete(("C:\\" + dir + "\\FILL1.DAT").c_str()), DOS_OK);
}

// The names of a pattern without the FILL files.
std::set<std::string> names_but_fill(const char* pattern)
{
    std::set<std::string> out;
    for (const std::string& n : names(pattern))
        if (n.rfind("FIL", 0) != 0)
            out.insert(n);
    return out;
}

enum Kept { JUST_READ, KEPT_LONG, WATCHED };

TEST(DosCache, HostChangesShowAtTheNextCall)
{
    for (Kept kept : {JUST_READ, KEPT_LONG, WATCHED}) {
        for (const Change& k : CHANGES) {
            SCOPED_TRACE(std::string(k.what) + (kept == JUST_READ   ? ", names just read"
                                                : kept == KEPT_LONG ? ", names kept long"
                                                                    : ", a big directory watched"));
            TempDrive c;
            c.write("PKG/GAME.EXE", "g");
            c.write("PKG/README.TXT", "r");
            dos_test_init({{'C', c.path}});
            if (kept == KEPT_LONG)
                settle(c.host("PKG"), "C:\\PKG\\*.*");
            if (kept == WATCHED)
                watch_by_deleting(c, "PKG");
            ASSERT_TRUE(opens("C:\\PKG\\GAME.EXE"));
            k.apply(c);
            EXPECT_EQ(names_but_fill("C:\\PKG\\*.*"), k.after);
            EXPECT_EQ(opens("C:\\PKG\\GAME.EXE"), k.after.count("GAME.EXE") == 1);
            if (k.opens) {
                EXPECT_TRUE(opens(k.opens));
                std::string host;
                ASSERT_EQ(dos_host_path(k.opens, &host), DOS_OK);
                EXPECT_EQ(host, c.host(std::string("PKG/") + k.host_of));
            }
        }
    }
}

TEST(DosCache, ACaseTwinMadeOnTheHostMangledBothAtOnce)
{
    TempDrive c;
    c.write("PKG/notes.txt", "lower");
    dos_test_init({{'C', c.path}});
    settle(c.host("PKG"), "C:\\PKG\\*.*");
    ASSERT_TRUE(opens("C:\\PKG\\NOTES.TXT"));
    c.write("PKG/NOTES.TXT", "upper");
    EXPECT_FALSE(opens("C:\\PKG\\NOTES.TXT"));
    std::vector<std::string> got = names("C:\\PKG\\*.*");
    ASSERT_EQ(got.size(), 2u);
    for (const std::string& n : got)
        EXPECT_NE(n.find('~'), std::string::npos) << n;
}

TEST(DosCache, NamesStayTheSameWhenTheKeptNamesAreDropped)
{
    TempDrive c;
    // Long names, case twins and names whose mangled forms may collide.
    for (const char* n : {"a long name.txt", "A Long Name.txt", "Readme", "README", "x.tar.gz",
                          "short.txt", "another long name.document"})
        c.write(std::string("PKG/") + n, n);
    for (int i = 0; i < 200; i++)
        c.write("PKG/file number " + std::to_string(i) + ".dat", "d");
    dos_test_init({{'C', c.path}});
    std::vector<std::string> first = names("C:\\PKG\\*.*");
    dos_detail::forget_all_dirs();
    EXPECT_EQ(names("C:\\PKG\\*.*"), first);
    dos_test_init({{'C', c.path}});
    EXPECT_EQ(names("C:\\PKG\\*.*"), first);
    EXPECT_EQ(first.size(), 207u);
}

// An empty directory and PKG replaced on the host by others of the same names.
void replace_directories(const TempDrive& c)
{
    settle(c.host("PKG"), "C:\\PKG\\*.*");
    settle(c.host("EMPTY"), "C:\\EMPTY\\*.*");
    ASSERT_EQ(names("C:\\EMPTY\\*.*"), std::vector<std::string>{});

    // A new directory renamed over an empty one.
    host_rename(c.host("NEW"), c.host("EMPTY"));
    EXPECT_EQ(names("C:\\EMPTY\\*.*"), std::vector<std::string>{"NEW.TXT"});
    // A directory moved away and another moved into its place.
    host_rename(c.host("PKG"), c.host("GONE"));
    host_rename(c.host("NEW2"), c.host("PKG"));
    EXPECT_EQ(names("C:\\PKG\\*.*"), std::vector<std::string>{"NEW2.TXT"});
    EXPECT_FALSE(opens("C:\\PKG\\OLD.TXT"));
    EXPECT_TRUE(opens("C:\\GONE\\OLD.TXT"));
}

TEST(DosCache, ADirectoryReplacedByAnotherOfTheSameNameIsNotTakenForIt)
{
    for (bool watched : {false, true}) {
        SCOPED_TRACE(watched ? "watched" : "kept");
        TempDrive c;
        c.write("PKG/OLD.TXT", "old");
        c.mkdir("EMPTY");
        c.write("NEW/NEW.TXT", "new");
        c.write("NEW2/NEW2.TXT", "new2");
        dos_test_init({{'C', c.path}});
        if (watched)
            watch_by_deleting(c, "PKG");
        replace_directories(c);
    }
}

// Two long host names whose mangled names collide: the later one in host order shows under a
// name that the collision moved on.
std::pair<std::string, std::string> colliding_names()
{
    std::unordered_map<std::string, std::string> seen;
    for (int i = 0;; i++) {
        std::string host = "colliding name " + std::to_string(i) + ".dat";
        auto [at, fresh] = seen.emplace(dos_detail::mangle_name(host, 0), host);
        if (!fresh)
            return {at->second, host};
    }
}

size_t host_entries(const std::string& dir)
{
    size_t n = 0;
    DIR* d = opendir(dir.c_str());
    while (dirent* de = d ? readdir(d) : nullptr)
        n += std::strcmp(de->d_name, ".") != 0 && std::strcmp(de->d_name, "..") != 0;
    if (d)
        closedir(d);
    return n;
}

// What DEL *.* and DOS programs do: each file deleted by the name it was found under, while
// the search goes on. A removal must not move the names of the files still to come.
TEST(DosCache, DeletingEachFileAsItIsFoundRemovesThemAll)
{
    for (int files : {20, 600}) {
        SCOPED_TRACE(files);
        TempDrive c;
        auto [a, b] = colliding_names();
        c.write("PKG/" + a);
        c.write("PKG/" + b);
        for (int i = 0; i < files; i++)
            c.write(i % 2 ? "PKG/F" + std::to_string(i) + ".DAT"
                          : "PKG/a long host name " + std::to_string(i) + ".data");
        dos_test_init({{'C', c.path}});
        settle(c.host("PKG"), "C:\\PKG\\*.*");
        DosFindRecord rec;
        int deleted = 0;
        for (int rc = dos_find_first("C:\\PKG\\*.*", DOS_ATTR_ARCHIVE, &rec); rc == DOS_OK;
             rc = dos_find_next(&rec))
            deleted += dos_delete((std::string("C:\\PKG\\") + rec.name).c_str()) == DOS_OK;
        EXPECT_EQ(deleted, files + 2);
        EXPECT_EQ(names("C:\\PKG\\*.*"), std::vector<std::string>{});
        EXPECT_EQ(host_entries(c.host("PKG")), 0u);
    }
}

std::set<std::string> all_names(const char* pattern)
{
    std::vector<std::string> v = names(pattern);
    return std::set<std::string>(v.begin(), v.end());
}

struct Step {
    const char* what;
    void (*apply)(const TempDrive& c);
};

// clang-format off
const Step STEPS[] = {
    {"made through the layer", [](const TempDrive&) {
         int h;
         ASSERT_EQ(dos_create("C:\\PKG\\NEW.TXT", 0, &h), DOS_OK);
         dos_close(h);
         ASSERT_EQ(dos_mkdir("C:\\PKG\\SUB"), DOS_OK);
     }},
    {"renamed through the layer",
     [](const TempDrive&) { ASSERT_EQ(dos_rename("C:\\PKG\\NEW.TXT", "C:\\PKG\\OLD.TXT"), DOS_OK); }},
    {"a long name made on the host", [](const TempDrive& c) { c.write("PKG/a new long name.text"); }},
    {"a case twin made on the host", [](const TempDrive& c) { c.write("PKG/fill3.dat"); }},
    {"a case twin removed on the host",
     [](const TempDrive& c) { ASSERT_EQ(unlink(c.host("PKG/FILL3.DAT").c_str()), 0); }},
    {"a colliding name made on the host", [](const TempDrive& c) {
         auto [a, b] = colliding_names();
         c.write("PKG/" + a);
         ASSERT_FALSE(c.exists("PKG/" + b));
         c.write("PKG/" + b);
     }},
    {"a name made, removed, made and removed again on the host", [](const TempDrive& c) {
         c.write("PKG/AGAIN.TXT");
         ASSERT_EQ(unlink(c.host("PKG/AGAIN.TXT").c_str()), 0);
         c.write("PKG/AGAIN.TXT");
         ASSERT_TRUE(opens("C:\\PKG\\AGAIN.TXT"));
         ASSERT_EQ(unlink(c.host("PKG/AGAIN.TXT").c_str()), 0);
         // The name is free again.
         ASSERT_EQ(dos_mkdir("C:\\PKG\\AGAIN.TXT"), DOS_OK);
     }},
    {"a link made on the host", [](const TempDrive& c) {
         ASSERT_EQ(symlink(c.host("PKG/SUB").c_str(), c.host("PKG/LINKED").c_str()), 0);
     }},
};
// clang-format on

// Whatever a watched directory is told of, it shows the names a fresh reading gives.
// The count of inotify descriptors this process holds.
int inotify_fds()
{
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    for (dirent* e = d ? readdir(d) : nullptr; e; e = readdir(d)) {
        char link[64] = "";
        std::string fd = std::string("/proc/self/fd/") + e->d_name;
        if (readlink(fd.c_str(), link, sizeof link - 1) > 0 && strstr(link, "inotify"))
            n++;
    }
    if (d)
        closedir(d);
    return n;
}

// Without watches (a tool that ends soon after, which the watches' teardown would delay),
// the directory that would be watched is checked at every call instead: in a child, as the
// choice holds for the whole process.
TEST(DosCache, WithoutWatchesHostChangesStillShowAtTheNextCall)
{
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dos_watch_nothing();
        for (const Change& k : CHANGES) {
            SCOPED_TRACE(k.what);
            TempDrive c;
            c.write("PKG/GAME.EXE", "g");
            c.write("PKG/README.TXT", "r");
            dos_test_init({{'C', c.path}});
            watch_by_deleting(c, "PKG");
            ASSERT_TRUE(opens("C:\\PKG\\GAME.EXE"));
            k.apply(c);
            EXPECT_EQ(names_but_fill("C:\\PKG\\*.*"), k.after);
            if (k.opens) {
                EXPECT_TRUE(opens(k.opens));
            }
        }
        EXPECT_EQ(inotify_fds(), 0);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "see the child's failures above";
    // The same steps with watches hold some, which shows that the count above can see them.
    TempDrive c;
    dos_test_init({{'C', c.path}});
    watch_by_deleting(c, "PKG");
    EXPECT_GT(inotify_fds(), 0);
}

TEST(DosCache, AWatchedDirectoryShowsTheNamesOfAFreshReading)
{
    TempDrive c;
    dos_test_init({{'C', c.path}});
    watch_by_deleting(c, "PKG");
    int next_fill = 3;
    for (const Step& k : STEPS) {
        SCOPED_TRACE(k.what);
        k.apply(c);
        std::set<std::string> kept = all_names("C:\\PKG\\*.*");
        dos_detail::forget_all_dirs();
        EXPECT_EQ(kept, all_names("C:\\PKG\\*.*"));
        // Watched again for the next step.
        settle(c.host("PKG"), "C:\\PKG\\*.*");
        next_fill += 2;
        ASSERT_EQ(dos_delete(("C:\\PKG\\FILL" + std::to_string(next_fill) + ".DAT").c_str()),
                  DOS_OK);
    }
}

// Each DOS name of C:\\PKG with the host path it leads to.
std::map<std::string, std::string> name_map()
{
    std::map<std::string, std::string> out;
    for (const std::string& n : names("C:\\PKG\\*.*")) {
        std::string host;
        EXPECT_EQ(dos_host_path(("C:\\PKG\\" + n).c_str(), &host), DOS_OK) << n;
        out[n] = host;
    }
    return out;
}

// Another process makes, renames and removes files (plain names, case twins, long names)
// while the layer does the same and lists: once the other process is done, the names kept
// for the watched directory are those of a fresh reading.
TEST(DosCache, AWatchedDirectoryChangedFromTwoSidesAtOnceEndsExact)
{
    TempDrive c;
    dos_test_init({{'C', c.path}});
    watch_by_deleting(c, "PKG");
    std::string dir = c.host("PKG");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::mt19937 rnd(2);
        // Names that keep the listing: no case twins, which make it read again.
        const char* forms[] = {"H%d.TXT", "host name %d.text", "L%d.TXT", "FILL%d.DAT",
                               "fill with a long name %d.data"};
        auto any = [&] {
            char b[64];
            std::snprintf(b, sizeof b, forms[rnd() % 5], int(rnd() % 300));
            return dir + "/" + b;
        };
        for (int i = 0; i < 4000; i++) {
            switch (rnd() % 3) {
            case 0: close(open(any().c_str(), O_CREAT | O_WRONLY, 0644)); break;
            case 1: unlink(any().c_str()); break;
            default: std::rename(any().c_str(), any().c_str()); break;
            }
        }
        _exit(0);
    }
    std::mt19937 rnd(1);
    int status = 0;
    auto any = [&] { return "C:\\PKG\\L" + std::to_string(rnd() % 300) + ".TXT"; };
    while (waitpid(child, &status, WNOHANG) == 0) {
        int h;
        switch (rnd() % 4) {
        case 0:
            if (dos_create(any().c_str(), 0, &h) == DOS_OK)
                dos_close(h);
            break;
        case 1: dos_delete(any().c_str()); break;
        case 2: dos_rename(any().c_str(), any().c_str()); break;
        default: names("C:\\PKG\\*.*"); break;
        }
    }
    ASSERT_TRUE(WIFEXITED(status));
    std::map<std::string, std::string> kept = name_map();
    EXPECT_TRUE(dos_detail::listing_kept(dir));
    dos_detail::forget_all_dirs();
    EXPECT_EQ(kept, name_map());
}

// A file the layer makes in a watched directory is taken into its names as a file; what the
// host makes of that name before the next call (a directory, a link to one, a pipe) shows.
TEST(DosCache, AFileMadeThroughTheLayerAndReplacedOnTheHostShowsAsTheHostLeftIt)
{
    TempDrive c;
    c.mkdir("ELSE");
    dos_test_init({{'C', c.path}});
    watch_by_deleting(c, "PKG");
    struct Replace {
        const char* name;
        void (*apply)(const std::string& path, const TempDrive& c);
        int attributes; // what a find shows, -1 for nothing
        int create_new; // what making the name anew gives
    };
    // clang-format off
    const Replace replaces[] = {
        {"KEPT.TXT", [](const std::string&, const TempDrive&) {}, 0x20, DOSERR_FILE_EXISTS},
        {"DIR.TXT", [](const std::string& p, const TempDrive&) {
             unlink(p.c_str()); mkdir(p.c_str(), 0755); }, 0x10, DOSERR_FILE_EXISTS},
        {"LINK.TXT", [](const std::string& p, const TempDrive& c) {
             unlink(p.c_str()); ASSERT_EQ(symlink(c.host("ELSE").c_str(), p.c_str()), 0); },
         0x10, DOSERR_FILE_EXISTS},
        {"PIPE.TXT", [](const std::string& p, const TempDrive&) {
             unlink(p.c_str()); mkfifo(p.c_str(), 0600); }, -1, DOSERR_ACCESS_DENIED},
        {"GONE.TXT", [](const std::string& p, const TempDrive&) { unlink(p.c_str()); }, -1,
         DOS_OK},
    };
    // clang-format on
    for (const Replace& r : replaces) {
        std::string dos = std::string("C:\\PKG\\") + r.name;
        int h;
        ASSERT_EQ(dos_create(dos.c_str(), 0, &h), DOS_OK) << r.name;
        dos_close(h);
        r.apply(c.host(std::string("PKG/") + r.name), c);
        DosFindRecord rec;
        int rc = dos_find_first(dos.c_str(), 0x37, &rec);
        if (r.attributes < 0) {
            EXPECT_NE(rc, DOS_OK) << r.name;
        } else {
            ASSERT_EQ(rc, DOS_OK) << r.name;
            EXPECT_EQ(rec.attrib & 0x30, r.attributes) << r.name;
            dos_find_close(&rec);
        }
        // A directory is one to walk into as well.
        if (r.attributes == 0x10) {
            EXPECT_EQ(dos_chdir(dos.c_str()), DOS_OK) << r.name;
            dos_chdir("C:\\");
        }
        h = -1;
        EXPECT_EQ(dos_create_new(dos.c_str(), 0, &h), r.create_new) << r.name;
        if (h >= 0)
            dos_close(h);
    }
    std::map<std::string, std::string> kept = name_map();
    dos_detail::forget_all_dirs();
    EXPECT_EQ(kept, name_map());
}

// More changes between two calls than the kernel queues for a watch: the queue overflows, and
// the names are read afresh rather than pieced together from the events that were kept.
TEST(DosCache, AWatchedDirectoryChangedBeyondItsEventQueueIsReadAgain)
{
    TempDrive c;
    dos_test_init({{'C', c.path}});
    watch_by_deleting(c, "PKG");
    int queued = 16384;
    if (FILE* f = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
        if (std::fscanf(f, "%d", &queued) != 1)
            queued = 16384;
        std::fclose(f);
    }
    ASSERT_LE(queued, 1 << 18) << "the queue is too long to overflow here";
    // Files made and removed again, then a few that stay, whose events come last.
    for (int i = 0; i < queued; i++) {
        std::string name = c.host("PKG/T" + std::to_string(i % 1000) + ".TMP");
        int fd = open(name.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
        unlink(name.c_str());
    }
    for (int i = 0; i < 10; i++)
        c.write("PKG/KEPT" + std::to_string(i) + ".TXT");
    std::map<std::string, std::string> kept = name_map();
    dos_detail::forget_all_dirs();
    EXPECT_EQ(kept, name_map());
    EXPECT_EQ(kept.count("KEPT9.TXT"), 1u);
}

TEST(DosCache, LinksAreLookedAtAgainWhereTheyLead)
{
    TempDrive c, other;
    other.mkdir("TARGET");
    ASSERT_EQ(symlink(other.host("TARGET").c_str(), c.host("LINK").c_str()), 0);
    ASSERT_EQ(symlink(other.host("LATER").c_str(), c.host("DANGLING").c_str()), 0);
    dos_test_init({{'C', c.path}});
    settle(c.path, "C:\\*.*");
    DosFindRecord rec;
    ASSERT_EQ(dos_find_first("C:\\LINK", 0x37, &rec), DOS_OK);
    EXPECT_EQ(rec.attrib & DOS_ATTR_DIRECTORY, DOS_ATTR_DIRECTORY);
    EXPECT_EQ(names("C:\\*.*"), std::vector<std::string>{"LINK"});

    // What the links lead to changes; the directory that holds them does not.
    ASSERT_EQ(rmdir(other.host("TARGET").c_str()), 0);
    other.write("TARGET", "now a file");
    other.write("LATER", "now there");
    ASSERT_EQ(dos_find_first("C:\\LINK", 0x37, &rec), DOS_OK);
    EXPECT_EQ(rec.attrib & DOS_ATTR_DIRECTORY, 0);
    dos_find_close(&rec);
    EXPECT_EQ(names("C:\\*.*"), (std::vector<std::string>{"DANGLING", "LINK"}));
    EXPECT_TRUE(opens("C:\\LINK"));
}

// A watched directory that its path was found to reach is used without a look at it: every
// change above it that leads its path elsewhere must still show at the next call.
struct Above {
    const char* what;
    const char* pattern; // where the watched directory is reached
    void (*apply)(const TempDrive& c, const TempDrive& other);
};

void put_in_place(const TempDrive& c, const std::string& rel)
{
    host_rename(c.host(rel), c.host(rel + ".OLD"));
    c.write(rel + "/PKG/NEWER.TXT", "n");
}

// The drive's root is R below the temp directory.
// clang-format off
const Above ABOVE[] = {
    {"its parent replaced", "C:\\UP\\PKG\\*.*",
     [](const TempDrive& c, const TempDrive&) { put_in_place(c, "R/UP"); }},
    {"its grandparent replaced", "C:\\TOP\\UP\\PKG\\*.*",
     [](const TempDrive& c, const TempDrive&) {
         host_rename(c.host("R/TOP"), c.host("R/TOP.OLD"));
         c.write("R/TOP/UP/PKG/NEWER.TXT", "n");
     }},
    {"a link on the way led elsewhere", "C:\\VIA\\LINK\\PKG\\*.*",
     [](const TempDrive& c, const TempDrive& other) {
         other.write("ELSE/PKG/NEWER.TXT", "n");
         ASSERT_EQ(unlink(c.host("R/VIA/LINK").c_str()), 0);
         ASSERT_EQ(symlink(other.host("ELSE").c_str(), c.host("R/VIA/LINK").c_str()), 0);
     }},
    {"the drive's root replaced", "C:\\PKG\\*.*",
     [](const TempDrive& c, const TempDrive&) { put_in_place(c, "R"); }},
    {"the directory above the root replaced", "C:\\PKG\\*.*",
     [](const TempDrive& c, const TempDrive& other) {
         host_rename(c.path, other.host("AWAY"));
         c.write("R/PKG/NEWER.TXT", "n");
     }},
};
// clang-format on

TEST(DosCache, AChangeAboveAWatchedDirectoryShowsAtTheNextCall)
{
    for (const Above& a : ABOVE) {
        SCOPED_TRACE(a.what);
        TempDrive c, other;
        for (const char* dir : {"UP/PKG", "TOP/UP/PKG", "PKG", "THERE/PKG"})
            c.write(std::string("R/") + dir + "/OLD.TXT", "o");
        c.mkdir("R/VIA");
        ASSERT_EQ(symlink(c.host("R/THERE").c_str(), c.host("R/VIA/LINK").c_str()), 0);
        std::string root = c.host("R");
        dos_test_init({{'C', root}});
        std::string dos_dir = std::string(a.pattern).substr(0, std::strlen(a.pattern) - 4);
        std::string rel = dos_dir.substr(3);
        for (char& ch : rel)
            ch = ch == '\\' ? '/' : ch;
        // Watched from a change through the layer, then reached again.
        settle(root, "C:\\*.*");
        settle(root + "/" + rel, a.pattern);
        int h;
        ASSERT_EQ(dos_create((dos_dir + "\\GONE.TXT").c_str(), 0, &h), DOS_OK);
        dos_close(h);
        ASSERT_EQ(dos_delete((dos_dir + "\\GONE.TXT").c_str()), DOS_OK);
        EXPECT_EQ(names(a.pattern), std::vector<std::string>{"OLD.TXT"});
        names("C:\\*.*");
        EXPECT_TRUE(dos_detail::listing_reached(root + "/" + rel));
        EXPECT_TRUE(dos_detail::listing_reached(root));
        a.apply(c, other);
        EXPECT_EQ(names(a.pattern), std::vector<std::string>{"NEWER.TXT"});
        EXPECT_TRUE(opens((dos_dir + "\\NEWER.TXT").c_str()));
    }
}

// Many files made and removed through the layer in a watched directory: the kept index by DOS
// name fills with removed names and is made anew along the way, and every name still leads to
// its own file, a name made again after its removal to the new one.
TEST(DosCache, ManyFilesMadeAndRemovedInAKeptDirectoryKeepTheirNames)
{
    TempDrive c;
    c.write("PKG/STAY.TXT", "s");
    c.write("PKG/a long host name.text", "l");
    dos_test_init({{'C', c.path}});
    settle(c.host("PKG"), "C:\\PKG\\*.*");
    std::vector<std::string> shown = names("C:\\PKG\\*.*");
    ASSERT_EQ(shown.size(), 2u);
    std::string mangled = "C:\\PKG\\" + (shown[0] == "STAY.TXT" ? shown[1] : shown[0]);
    std::set<std::string> made;
    for (int i = 0; i < 300; i++) {
        std::string path = "C:\\PKG\\N" + std::to_string(i) + ".TXT";
        int h;
        ASSERT_EQ(dos_create(path.c_str(), 0, &h), DOS_OK) << path;
        dos_close(h);
        made.insert("N" + std::to_string(i) + ".TXT");
        // Every third stays, the others go again; one name is made and removed each round.
        if (i % 3 != 0) {
            ASSERT_EQ(dos_delete(path.c_str()), DOS_OK) << path;
            made.erase("N" + std::to_string(i) + ".TXT");
        }
        ASSERT_EQ(dos_create("C:\\PKG\\AGAIN.TXT", 0, &h), DOS_OK);
        dos_close(h);
        ASSERT_EQ(dos_delete("C:\\PKG\\AGAIN.TXT"), DOS_OK) << i;
        EXPECT_FALSE(opens("C:\\PKG\\AGAIN.TXT")) << i;
    }
    EXPECT_TRUE(dos_detail::listing_kept(c.host("PKG")));
    for (int i = 0; i < 300; i++) {
        std::string path = "C:\\PKG\\N" + std::to_string(i) + ".TXT";
        EXPECT_EQ(opens(path.c_str()), i % 3 == 0) << path;
    }
    EXPECT_TRUE(opens("C:\\PKG\\STAY.TXT"));
    EXPECT_TRUE(opens(mangled.c_str())) << mangled;
    made.insert(shown.begin(), shown.end());
    std::vector<std::string> now = names("C:\\PKG\\*.*");
    EXPECT_EQ(std::set<std::string>(now.begin(), now.end()), made);
    EXPECT_EQ(now.size(), made.size());
}

TEST(DosCache, ChangesThroughTheLayerShowAtOnce)
{
    TempDrive c;
    c.write("PKG/A.TXT", "a");
    dos_test_init({{'C', c.path}});
    settle(c.host("PKG"), "C:\\PKG\\*.*");
    int h;
    ASSERT_EQ(dos_create("C:\\PKG\\B.TXT", 0, &h), DOS_OK);
    dos_close(h);
    ASSERT_EQ(dos_mkdir("C:\\PKG\\SUB"), DOS_OK);
    ASSERT_EQ(dos_rename("C:\\PKG\\A.TXT", "C:\\PKG\\SUB\\C.TXT"), DOS_OK);
    EXPECT_EQ(names("C:\\PKG\\*.*"), (std::vector<std::string>{"B.TXT", "SUB"}));
    EXPECT_EQ(names("C:\\PKG\\SUB\\*.*"), std::vector<std::string>{"C.TXT"});
    ASSERT_EQ(dos_delete("C:\\PKG\\SUB\\C.TXT"), DOS_OK);
    ASSERT_EQ(dos_rmdir("C:\\PKG\\SUB"), DOS_OK);
    EXPECT_EQ(names("C:\\PKG\\*.*"), std::vector<std::string>{"B.TXT"});
}

// The watches are removed when the process ends (so that its end does not wait for their
// teardown), but a forked child that ends through exit() leaves the parent's watches alone:
// the parent's directory stays watched and still shows a host change at the next call.
TEST(DosCache, AForkedChildEndingLeavesTheWatchesOfItsParent)
{
    TempDrive c;
    c.write("PKG/A.TXT", "a");
    dos_test_init({{'C', c.path}});
    watch_by_deleting(c, "PKG");
    names("C:\\PKG\\*.*");
    ASSERT_TRUE(dos_detail::listing_reached(c.host("PKG")));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        std::exit(0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(names_but_fill("C:\\PKG\\*.*"), std::set<std::string>{"A.TXT"});
    EXPECT_TRUE(dos_detail::listing_reached(c.host("PKG")));
    c.write("PKG/B.TXT", "b");
    EXPECT_EQ(names_but_fill("C:\\PKG\\*.*"), (std::set<std::string>{"A.TXT", "B.TXT"}));
}

// A directory read within a time step of its last change is watched from before the reading,
// so that its next uses need not read it again, and a change from outside between two calls
// still shows at the next one: in a small directory (a drive's root just given a directory)
// and in a big one just filled.
TEST(DosCache, ADirectoryReadWhileItChangesIsWatchedAndStillShowsChanges)
{
    for (int files : {2, 600}) {
        SCOPED_TRACE(files);
        TempDrive c;
        for (int i = 0; i < files; i++)
            c.write("PKG/F" + std::to_string(i) + ".TXT", "f");
        c.mkdir("NEW");
        dos_test_init({{'C', c.path}});
        ASSERT_EQ(names("C:\\*.*"), (std::vector<std::string>{"NEW", "PKG"}));
        ASSERT_EQ(names("C:\\PKG\\*.*").size(), size_t(files));
        EXPECT_TRUE(dos_detail::listing_kept(c.path));
        EXPECT_TRUE(dos_detail::listing_kept(c.host("PKG")));
        c.mkdir("MORE");
        c.write("PKG/LAST.TXT", "l");
        // Kept, the listing gives a name made after the others, as DOS does.
        EXPECT_EQ(names("C:\\*.*"), (std::vector<std::string>{"NEW", "PKG", "MORE"}));
        EXPECT_TRUE(opens("C:\\PKG\\LAST.TXT"));
        unlink(c.host("PKG/F0.TXT").c_str());
        EXPECT_FALSE(opens("C:\\PKG\\F0.TXT"));
        EXPECT_EQ(names("C:\\PKG\\*.*").size(), size_t(files));
    }
}

} // namespace
