// Drives and their mapping: the drive table made at start-up, current drives and
// directories, free space, and the mapping between host paths and DOS paths.
#include "dos/dos.h"
#include "dos/dos_internal.h"

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace dos_detail {

namespace {

struct DriveTable {
    std::array<std::string, 26> root;             // canonical host root, "" = unmapped
    std::array<std::vector<std::string>, 26> cwd; // DOS components below the root
    int current = 2;
};

DriveTable drives;
std::string host_path_aside; // the host's own PATH, for host programs
int16_t host_path_set = 0;
int16_t handed_down = 0; // a parent DOS layer started this process

std::string canonical(const std::string& p)
{
    char buf[PATH_MAX];
    if (realpath(p.c_str(), buf))
        return buf;
    return p;
}

std::string self_dir(const char* argv0)
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string exe;
    if (n > 0) {
        buf[n] = 0;
        exe = buf;
    } else if (argv0 && std::strchr(argv0, '/')) {
        exe = canonical(argv0);
    }
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return exe.substr(0, slash == 0 ? 1 : slash);
}

bool is_dir(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string home_dir()
{
    const char* h = std::getenv("HOME");
    if (h && *h)
        return h;
    if (passwd* pw = getpwuid(getuid()))
        return pw->pw_dir;
    return "/";
}

// Is path inside root (or equal)? Both canonical.
bool inside(const std::string& root, const std::string& path)
{
    if (root == "/")
        return !path.empty() && path[0] == '/';
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

// The drive whose root holds the canonical host path, the longest root when several do; -1
// when none does.
int drive_holding(const std::string& path)
{
    int best = -1;
    for (int d = 0; d < 26; d++)
        if (!drives.root[d].empty() && inside(drives.root[d], path) &&
            (best < 0 || drives.root[d].size() > drives.root[best].size()))
            best = d;
    return best;
}

// Z: is the tool folder, and cannot be remapped: KOR_ZDRIVE, else beside the program or in its
// installed place, else the folder the program runs from when that is a zdrive folder.
void map_tool_drive(const char* argv0)
{
    std::string z;
    if (const char* kz = std::getenv("KOR_ZDRIVE"); kz && *kz) {
        z = kz;
    } else {
        std::string here = self_dir(argv0);
        if (!here.empty()) {
            if (is_dir(join_host(here, "zdrive")))
                z = join_host(here, "zdrive");
            else if (is_dir(join_host(here, "../lib/kor/zdrive")))
                z = join_host(here, "../lib/kor/zdrive");
            // The tools themselves live on Z:.
            else if (here.size() >= 7 && here.compare(here.size() - 7, 7, "/zdrive") == 0)
                z = here;
        }
    }
    if (!z.empty())
        drives.root[ZDRIVE] = canonical(z);
}

// The user's drives from KOR_DRIVES ("C=/home/me;D=dos"), else C: as the home directory.
void map_user_drives()
{
    const char* kd = std::getenv("KOR_DRIVES");
    if (!kd) {
        drives.root[2] = canonical(home_dir());
        return;
    }
    for (const std::string& item : dos_split_list(kd, ';')) {
        if (item.size() < 3 || item[1] != '=')
            continue;
        char l = char(dos_upper(item[0]));
        if (l < 'A' || l > 'Y')
            continue;
        std::string dir = item.substr(2);
        char here[PATH_MAX];
        if (dir[0] != '/' && getcwd(here, sizeof here))
            dir = join_host(here, dir);
        drives.root[l - 'A'] = canonical(dir);
    }
}

// The current drive and its directory are where the host working directory lies.
void enter_host_cwd()
{
    char cwd_buf[PATH_MAX];
    if (!getcwd(cwd_buf, sizeof cwd_buf))
        return;
    std::string cwd = canonical(cwd_buf);
    int best = drive_holding(cwd);
    if (best < 0)
        return;
    std::string dos;
    drives.current = best;
    if (dos_from_host_path(cwd.c_str(), &dos) != DOS_OK)
        return;
    DosPath p;
    if (normalize(dos.c_str(), false, &p) == DOS_OK) {
        p.dirs.push_back(p.name);
        if (p.name.empty())
            p.dirs.pop_back();
        drives.cwd[best] = p.dirs;
    }
}

// A parent DOS layer hands down where it stands (KOR_DOSDIRS, "C:\DIR;D:\"): the current
// directory of each drive, the first one the current drive.
void take_handed_down_dirs()
{
    handed_down = 0;
    const char* dd = std::getenv("KOR_DOSDIRS");
    if (!dd || !*dd)
        return;
    handed_down = 1;
    bool first_item = true;
    for (const std::string& item : dos_split_list(dd, ';')) {
        DosPath p;
        if (item.size() < 2 || item[1] != ':' || normalize(item.c_str(), false, &p) != DOS_OK) {
            first_item = false;
            continue;
        }
        if (!p.name.empty())
            p.dirs.push_back(p.name);
        std::string host;
        if (resolve_dir(p.drive, p.dirs, &host) == DOS_OK)
            drives.cwd[p.drive] = p.dirs;
        else
            drives.cwd[p.drive].clear();
        if (first_item)
            drives.current = p.drive;
        first_item = false;
    }
}

// The host's own PATH, for host programs, before the DOS PATH takes its place.
void keep_host_path()
{
    const char* hp = std::getenv("PATH");
    host_path_set = hp ? 1 : 0;
    host_path_aside = hp ? hp : "";
}

} // namespace

const std::string& drive_root(int drive)
{
    static const std::string none;
    if (drive < 0 || drive > 25)
        return none;
    return drives.root[drive];
}

int current_drive() { return drives.current; }

const std::vector<std::string>& drive_cwd(int drive) { return drives.cwd[drive]; }

const std::string* host_path_kept() { return host_path_set ? &host_path_aside : nullptr; }
bool started_by_parent_layer() { return handed_down != 0; }

} // namespace dos_detail

using namespace dos_detail;

// ---- Start-up ------------------------------------------------------------------------------

int dos_init(const char* argv0)
{
    drives = DriveTable();
    forget_all_dirs();

    // With TZ unset the C library looks at /etc/localtime again on every date conversion
    // (mktime, localtime); naming the same zone file explicitly lets it read the file once.
    // The zone is the same, and children get the same.
    if (!std::getenv("TZ"))
        setenv("TZ", ":/etc/localtime", 0);
    tzset();
    forget_packed_time();
    forget_unpacked_time();

    map_tool_drive(argv0);
    map_user_drives();
    int first = -1;
    for (int d = 0; d < 26; d++)
        if (!drives.root[d].empty() && first < 0)
            first = d;
    if (first < 0)
        return DOSERR_INVALID_DRIVE;
    drives.current = drives.root[2].empty() ? first : 2;
    enter_host_cwd();
    take_handed_down_dirs();
    keep_host_path();
    env_init();

    // A printer spooler that ends early must give a write error, not end the program.
    struct sigaction sa;
    if (sigaction(SIGPIPE, nullptr, &sa) == 0 && sa.sa_handler == SIG_DFL)
        signal(SIGPIPE, SIG_IGN);
    return DOS_OK;
}

// ---- Drives and directories ---------------------------------------------------------------

int dos_get_drive() { return drives.current; }

int dos_set_drive(int drive)
{
    if (drive < 0 || drive > 25 || drives.root[drive].empty())
        return DOSERR_INVALID_DRIVE;
    drives.current = drive;
    return DOS_OK;
}

int dos_drive_valid(int drive)
{
    return drive >= 0 && drive <= 25 && !drives.root[drive].empty() ? 1 : 0;
}

int dos_getcwd(int drive, char* buf)
{
    int d = drive == 0 ? drives.current : drive - 1;
    buf[0] = 0;
    if (d < 0 || d > 25 || drives.root[d].empty())
        return DOSERR_INVALID_DRIVE;
    std::string s = dir_text(drives.cwd[d]).substr(1);
    std::strncpy(buf, s.c_str(), 64);
    buf[64] = 0;
    return DOS_OK;
}

int dos_chdir(const char* path)
{
    DosPath p;
    int rc = normalize(path, false, &p);
    if (rc != DOS_OK)
        return rc == DOSERR_INVALID_DRIVE ? rc : DOSERR_PATH_NOT_FOUND;
    if (!p.name.empty())
        p.dirs.push_back(p.name);
    if (dir_text(p.dirs).size() > size_t(DOS_MAX_DIR))
        return DOSERR_PATH_NOT_FOUND;
    std::string host;
    if (resolve_dir(p.drive, p.dirs, &host) != DOS_OK)
        return DOSERR_PATH_NOT_FOUND;
    drives.cwd[p.drive] = p.dirs;
    return DOS_OK;
}

int dos_mkdir(const char* path)
{
    DosPath p;
    int rc = normalize(path, false, &p);
    if (rc != DOS_OK)
        return as_path_error(rc);
    if (p.name.empty() || is_device_base(p.name))
        return DOSERR_ACCESS_DENIED;
    std::vector<std::string> full = p.dirs;
    full.push_back(p.name);
    if (dir_text(full).size() > size_t(DOS_MAX_DIR))
        return DOSERR_PATH_NOT_FOUND;
    std::string host;
    if (resolve_dir(p.drive, p.dirs, &host) != DOS_OK)
        return DOSERR_PATH_NOT_FOUND;
    if (p.drive == ZDRIVE)
        return DOSERR_ACCESS_DENIED;
    HostEntry e;
    rc = lookup(host, p.name, &e);
    if (rc == DOS_OK)
        return DOSERR_ACCESS_DENIED;
    if (rc != DOSERR_FILE_NOT_FOUND)
        return DOSERR_PATH_NOT_FOUND;
    before_change(host);
    if (mkdir(join_host(host, p.name).c_str(), 0777) != 0)
        return errno_to_dos(errno, DOSERR_PATH_NOT_FOUND);
    return DOS_OK;
}

int dos_rmdir(const char* path)
{
    DosPath p;
    int rc = normalize(path, false, &p);
    if (rc != DOS_OK)
        return as_path_error(rc);
    if (!p.name.empty())
        p.dirs.push_back(p.name);
    if (p.dirs.empty())
        return DOSERR_ACCESS_DENIED;
    std::string host;
    if (resolve_dir(p.drive, p.dirs, &host) != DOS_OK)
        return DOSERR_PATH_NOT_FOUND;
    if (p.drive == ZDRIVE)
        return DOSERR_ACCESS_DENIED;
    if (p.dirs == drive_cwd(p.drive))
        return DOSERR_CURRENT_DIR;
    // The host path of the entry itself, not of what a link leads to.
    std::vector<std::string> parent(p.dirs.begin(), p.dirs.end() - 1);
    std::string parent_host;
    HostEntry e;
    if (resolve_dir(p.drive, parent, &parent_host) != DOS_OK ||
        lookup(parent_host, p.dirs.back(), &e) != DOS_OK)
        return DOSERR_PATH_NOT_FOUND;
    forget_dir(host);
    before_change(parent_host);
    if (rmdir(join_host(parent_host, e.host).c_str()) != 0)
        return errno_to_dos(errno, DOSERR_PATH_NOT_FOUND);
    return DOS_OK;
}

int dos_free_space(int drive, DosDiskFree* out)
{
    if (dos_faults.free_space)
        return dos_faults.free_space(drive, out);
    int d = drive == 0 ? drives.current : drive - 1;
    if (d < 0 || d > 25 || drives.root[d].empty())
        return DOSERR_INVALID_DRIVE;
    struct statvfs vfs;
    if (statvfs(drives.root[d].c_str(), &vfs) != 0)
        return DOSERR_NOT_READY;
    uint64_t frag = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    uint64_t spc = frag / 512;
    if (spc == 0)
        spc = 1;
    uint64_t cluster = spc * 512;
    uint64_t free_c = uint64_t(vfs.f_bavail) * frag / cluster;
    uint64_t total_c = uint64_t(vfs.f_blocks) * frag / cluster;
    out->bytes_per_sector = 512;
    out->sectors_per_cluster = uint32_t(spc);
    out->free_clusters = free_c > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(free_c);
    out->total_clusters = total_c > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(total_c);
    return DOS_OK;
}

// ---- Host and DOS paths ---------------------------------------------------------------------

std::string dos_host_path_text(const char* dos_path)
{
    std::string host;
    return dos_host_path(dos_path, &host) == DOS_OK ? host : std::string();
}

int dos_host_path(const char* dos_path, std::string* host_path)
{
    if (dos_path && device_of(dos_path) == "NUL") {
        *host_path = "/dev/null";
        return DOS_OK;
    }
    DosPath p;
    int rc = normalize(dos_path, true, &p);
    if (rc != DOS_OK)
        return rc;
    std::string path = drive_root(p.drive);
    bool exists = true;
    std::vector<std::string> comps = p.dirs;
    if (!p.name.empty())
        comps.push_back(p.name);
    for (const std::string& c : comps) {
        HostEntry e;
        if (exists && lookup(path, c, &e) == DOS_OK) {
            path = join_host(path, e.host);
        } else {
            exists = false;
            path = join_host(path, c);
        }
    }
    *host_path = path;
    return DOS_OK;
}

std::vector<DosDriveMapping> dos_drive_mappings()
{
    std::vector<DosDriveMapping> list;
    for (int d = 0; d < 26; d++) {
        if (drives.root[d].empty())
            continue;
        DosDriveMapping m;
        m.drive = d;
        m.host_root = drives.root[d];
        m.read_only = d == ZDRIVE || access(drives.root[d].c_str(), W_OK) != 0;
        list.push_back(m);
    }
    return list;
}

int dos_from_host_path(const char* host_path, std::string* dos_path)
{
    std::string path = canonical(host_path ? host_path : "");
    int best = drive_holding(path);
    if (best < 0)
        return DOSERR_PATH_NOT_FOUND;
    const std::string& root = drives.root[best];
    std::string rest = path.substr(root == "/" ? 1 : root.size());
    std::string dos = std::string(1, char('A' + best)) + ":";
    std::string cur = root;
    size_t pos = 0;
    while (pos < rest.size()) {
        if (rest[pos] == '/') {
            pos++;
            continue;
        }
        size_t slash = rest.find('/', pos);
        std::string comp =
            rest.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        pos = slash == std::string::npos ? rest.size() : slash;
        ListingRef listing;
        if (dir_listing(cur, &listing) != DOS_OK)
            return DOSERR_PATH_NOT_FOUND;
        const HostEntry* found = find_host(*listing, comp);
        if (!found)
            return DOSERR_PATH_NOT_FOUND;
        dos += "\\" + found->dos;
        cur = join_host(cur, comp);
    }
    if (dos.size() == 2)
        dos += "\\";
    *dos_path = dos;
    return DOS_OK;
}
