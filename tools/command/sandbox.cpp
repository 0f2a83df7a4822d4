// The bubblewrap sandbox that DOSBox runs in, and the views that show host directories under
// KOR's DOS names. A downloaded program can run DOSBox's own MOUNT and IMGMOUNT, so DOSBox
// itself must not see more than the run needs: the drives, its work folder, the system's
// read-only directories, and nothing of the network.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "command.h"
#include "sandbox.h"

namespace {

constexpr size_t MAX_VIEW_ENTRIES = 50000; // entries of the views of one run
const char WORK_PATH[] = "/kor/work";
const char DRIVE_PATH[] = "/kor/drive/";
const char HOST_PATH[] = "/kor/host/"; // a drive's root again, for the links of its views
const char XAUTH_PATH[] = "/kor/xauthority";
const char RUNTIME_PATH[] = "/kor/run";

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The components of a DOS directory path below its drive ("C:\A\B" gives A and B).
std::vector<std::string> dos_components(const std::string& dos_dir)
{
    std::vector<std::string> parts;
    for (size_t start = 3; start <= dos_dir.size();) {
        size_t end = dos_dir.find('\\', start);
        if (end == std::string::npos)
            end = dos_dir.size();
        if (end > start)
            parts.push_back(dos_dir.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string dos_child(const std::string& dos_dir, const std::string& name)
{
    return dos_dir.back() == '\\' ? dos_dir + name : dos_dir + "\\" + name;
}

// One entry of a DOS directory: its DOS name and the host entry that shows under it.
struct Entry {
    std::string name, host;
    int dir = 0, link = 0;
};

// The entries of a DOS directory, hidden ones too. 0 when it cannot be read.
int list_entries(const std::string& dos_dir, std::vector<Entry>* out)
{
    out->clear();
    DosFindRecord rec;
    std::string pattern = dos_child(dos_dir, "*.*");
    int rc = dos_find_first(pattern.c_str(), DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY,
                            &rec);
    if (rc != DOS_OK)
        return rc == DOSERR_NO_MORE_FILES || rc == DOSERR_FILE_NOT_FOUND;
    do {
        Entry e;
        e.name = rec.name;
        struct stat st;
        if (dos_host_path(dos_child(dos_dir, e.name).c_str(), &e.host) != DOS_OK ||
            lstat(e.host.c_str(), &st) != 0)
            continue;
        e.link = S_ISLNK(st.st_mode);
        e.dir = (rec.attrib & DOS_ATTR_DIRECTORY) != 0;
        out->push_back(e);
    } while (dos_find_next(&rec) == DOS_OK);
    dos_find_close(&rec);
    return 1;
}

// 1 when DOSBox shows the host entry under the same DOS name as KOR: a DOS name already (KOR
// shows it upper case, as DOSBox does), and no link, which the sandbox may not resolve.
int plain(const Entry& e) { return !e.link && upper(base_name(e.host)) == e.name; }

// A host directory or file bound in; a missing one (a drive whose disk is away, an entry
// removed since it was listed) is left out, as DOSBox's MOUNT of it would fail too.
void bind(Sandbox* box, int read_only, const std::string& from, const std::string& to)
{
    box->options.insert(box->options.end(), {read_only ? "--ro-bind-try" : "--bind-try", from, to});
}

// Fills the view of a DOS directory seen at `at` in the sandbox. Each entry is a link under its
// DOS name to the host entry, which the sandbox shows a second time at host_path (links cost no
// mount, so a big directory is shown at once). An entry on the way to a directory the run needs
// (on_way) is bound instead, so that a deeper view can be laid over it; host links are made
// again as they are. 0 when it cannot be made.
int make_view(Sandbox* box, SandboxView* view, const std::string& at, const std::string& host_root,
              const std::string& host_path, const std::vector<std::string>& on_way, size_t* shown)
{
    std::vector<Entry> entries;
    if (!list_entries(view->dos_dir, &entries) || *shown + entries.size() > MAX_VIEW_ENTRIES ||
        mkdir(view->view_dir.c_str(), 0700) != 0)
        return 0;
    *shown += entries.size();
    box->options.insert(box->options.end(),
                        {view->read_only ? "--ro-bind" : "--bind", view->view_dir, at});
    for (const Entry& e : entries) {
        std::string stub = view->view_dir + "/" + e.name;
        int needed = std::find(on_way.begin(), on_way.end(), e.name) != on_way.end();
        if (needed) {
            if (mkdir(stub.c_str(), 0700) != 0)
                return 0;
            bind(box, view->read_only, e.host, at + "/" + e.name);
        } else if (e.link) {
            char target[PATH_MAX];
            ssize_t n = readlink(e.host.c_str(), target, sizeof target - 1);
            if (n <= 0)
                continue;
            target[n] = '\0';
            if (symlink(target, stub.c_str()) != 0)
                return 0;
        } else {
            if (e.host.compare(0, host_root.size(), host_root) != 0 ||
                symlink((host_path + e.host.substr(host_root.size())).c_str(), stub.c_str()) != 0)
                return 0;
            view->linked.push_back({e.name, e.host});
            view->host_root = host_root;
            view->link_root = host_path;
        }
        view->stubs.push_back(e.name);
    }
    return 1;
}

// A needed DOS directory: the directories from its drive's root down to it, with their host
// paths, and which of them DOSBox must see through a view.
enum { NO_VIEW = 0, NAMES_VIEW = 1, PATH_VIEW = 2 }; // no view; for the files' names; to go on
struct Way {
    std::vector<std::string> dos, host, names; // names[k]: the component that leads to dos[k]
    std::vector<int> view;
    int ok = 1;
};

Way plan_way(const std::string& dos_dir)
{
    Way way;
    std::string dir = dos_dir.substr(0, 2) + "\\";
    way.dos.push_back(dir);
    way.names.push_back("");
    for (const std::string& part : dos_components(dos_dir)) {
        dir = dos_child(dir, part);
        way.dos.push_back(dir);
        way.names.push_back(part);
    }
    for (const std::string& d : way.dos) {
        std::string host;
        way.ok &= dos_host_path(d.c_str(), &host) == DOS_OK;
        way.host.push_back(host);
    }
    way.view.assign(way.dos.size(), 0);
    if (!way.ok)
        return way;
    for (size_t k = 1; k < way.dos.size(); ++k) {
        struct stat st;
        Entry e;
        e.name = way.names[k];
        e.host = way.host[k];
        e.link = lstat(e.host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        if (!plain(e))
            way.view[k - 1] = PATH_VIEW;
    }
    // The directory itself: a view when a file in it shows under another name than DOSBox's
    // (hidden host files, whose names start with a dot, aside).
    std::vector<Entry> entries;
    if (!list_entries(way.dos.back(), &entries)) {
        way.ok = 0;
        return way;
    }
    for (const Entry& e : entries)
        if (!plain(e) && base_name(e.host)[0] != '.' && way.view.back() == NO_VIEW)
            way.view.back() = NAMES_VIEW;
    return way;
}

void add_system_paths(std::vector<std::string>* o)
{
    o->insert(o->end(), {"--ro-bind", "/usr", "/usr"});
    for (const char* dir : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
        struct stat st;
        if (lstat(dir, &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            char target[PATH_MAX];
            ssize_t n = readlink(dir, target, sizeof target - 1);
            if (n > 0)
                o->insert(o->end(),
                          {"--symlink", std::string(target, static_cast<size_t>(n)), dir});
        } else if (S_ISDIR(st.st_mode)) {
            o->insert(o->end(), {"--ro-bind", dir, dir});
        }
    }
    // What the dynamic loader and the time zone need of /etc, nothing else of it.
    for (const char* file :
         {"/etc/ld.so.cache", "/etc/ld.so.conf", "/etc/ld.so.conf.d", "/etc/localtime"})
        o->insert(o->end(), {"--ro-bind-try", file, file});
    o->insert(o->end(), {"--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp"});
}

std::string env_value(const std::vector<std::string>& env, const char* name)
{
    size_t len = strlen(name);
    for (const std::string& e : env)
        if (e.compare(0, len, name) == 0 && e.size() > len && e[len] == '=')
            return e.substr(len + 1);
    return std::string();
}

// The part of DOSBox's environment that it needs: its display, SDL's and the preload hook's
// settings, the language and time zone. Nothing else of the host's environment goes in, so a
// program that mounts /proc finds no host secrets in DOSBox's.
int kept_variable(const std::string& entry)
{
    std::string name = entry.substr(0, entry.find('='));
    static const char* const names[] = {"DISPLAY", "WAYLAND_DISPLAY", "LANG", "LANGUAGE",
                                        "TZ",      "LD_PRELOAD",      "TERM"};
    for (const char* n : names)
        if (name == n)
            return 1;
    return name.compare(0, 3, "LC_") == 0 || name.compare(0, 4, "SDL_") == 0 ||
           name.compare(0, 11, "KOR_DOSBOX_") == 0;
}

// The display's sockets and X authority bound in, for a run in DOSBox's own window.
void add_display(const std::vector<std::string>& env, std::vector<std::string>* o,
                 std::vector<std::pair<std::string, std::string>>* set)
{
    if (env_value(env, "SDL_VIDEODRIVER") == "dummy")
        return;
    std::string display = env_value(env, "DISPLAY");
    size_t colon = display.find(':');
    if (colon != std::string::npos && (colon == 0 || display.compare(0, colon, "unix") == 0)) {
        std::string number = display.substr(colon + 1);
        number = number.substr(0, number.find('.'));
        std::string socket = "/tmp/.X11-unix/X" + number;
        o->insert(o->end(), {"--ro-bind-try", socket, socket});
        const char* xauth = getenv("XAUTHORITY");
        const char* home = getenv("HOME");
        std::string file = xauth && *xauth ? xauth : std::string(home ? home : "") + "/.Xauthority";
        o->insert(o->end(), {"--ro-bind-try", file, XAUTH_PATH});
        set->push_back({"XAUTHORITY", XAUTH_PATH});
    }
    std::string wayland = env_value(env, "WAYLAND_DISPLAY");
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (!wayland.empty() && (wayland[0] == '/' || (runtime && *runtime))) {
        std::string socket = wayland[0] == '/' ? wayland : std::string(runtime) + "/" + wayland;
        o->insert(o->end(), {"--ro-bind-try", socket, std::string(RUNTIME_PATH) + "/wayland-0"});
        set->push_back({"WAYLAND_DISPLAY", "wayland-0"});
        set->push_back({"XDG_RUNTIME_DIR", RUNTIME_PATH});
    }
}

int copy_tree(const std::string& from, const std::string& to)
{
    struct stat st;
    if (lstat(from.c_str(), &st) != 0)
        return 0;
    if (S_ISDIR(st.st_mode)) {
        if (mkdir(to.c_str(), 0755) != 0)
            return 0;
        DIR* dir = opendir(from.c_str());
        if (!dir)
            return 0;
        int ok = 1;
        while (dirent* e = readdir(dir))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                ok &= copy_tree(from + "/" + e->d_name, to + "/" + e->d_name);
        closedir(dir);
        return ok;
    }
    if (!S_ISREG(st.st_mode))
        return 1;
    int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    int ok = in >= 0 && out >= 0;
    char buf[65536];
    ssize_t n;
    while (ok && (n = read(in, buf, sizeof buf)) > 0)
        ok = write(out, buf, static_cast<size_t>(n)) == n;
    if (in >= 0)
        close(in);
    if (out >= 0)
        ok &= close(out) == 0;
    return ok;
}

int remove_entry(const char* path, const struct stat*, int type, struct FTW*)
{
    if (type == FTW_DP)
        rmdir(path);
    else
        unlink(path);
    return 0;
}

} // namespace

void sandbox_remove_tree(const std::string& dir)
{
    nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

int sandbox_wanted()
{
    // The user's own setting only: the DOS environment is open to a package's batch files.
    const char* value = getenv("KOR_DOSBOX_UNCONFINED");
    return !(value && strcmp(value, "1") == 0);
}

std::string sandbox_prepare(Sandbox* box, const std::vector<DosDriveMapping>& drives,
                            const std::vector<std::string>& dirs, const std::string& temp)
{
    box->confined = sandbox_wanted();
    box->work_host = temp;
    box->work_path = box->confined ? WORK_PATH : temp;
    box->reached.clear();
    box->options.clear();
    box->views.clear();
    int read_only[26] = {};
    std::string host_root[26];
    for (const DosDriveMapping& d : drives) {
        host_root[d.drive] = d.host_root;
        box->drive_path[d.drive] =
            box->confined ? DRIVE_PATH + std::string(1, static_cast<char>('A' + d.drive))
                          : d.host_root;
        read_only[d.drive] = d.read_only;
        if (box->confined && d.drive != 25) // DOSBox has its own Z:
            bind(box, d.read_only, d.host_root, box->drive_path[d.drive]);
    }
    if (!box->confined)
        return std::string();
    box->options.insert(box->options.end(), {"--bind", temp, WORK_PATH});

    // The views, shallow ones first, so that each is laid over what its parent shows.
    std::vector<Way> ways;
    for (const std::string& d : dirs)
        ways.push_back(plan_way(d));
    // A directory that one way needs a view of is a view on every way through it.
    for (Way& way : ways)
        for (size_t k = 0; k < way.dos.size(); ++k)
            for (const Way& other : ways)
                for (size_t j = 0; j < other.dos.size(); ++j)
                    if (other.dos[j] == way.dos[k])
                        way.view[k] = std::max(way.view[k], other.view[j]);
    std::vector<std::string> failed; // views that could not be made
    size_t shown = 0;
    int host_bound[26] = {};
    for (size_t depth = 0;; ++depth) {
        int deeper = 0;
        for (size_t w = 0; w < ways.size(); ++w) {
            Way& way = ways[w];
            if (depth >= way.dos.size() || !way.ok)
                continue;
            deeper = 1;
            int already = 0;
            for (const SandboxView& v : box->views)
                already |= v.dos_dir == way.dos[depth];
            if (std::find(failed.begin(), failed.end(), way.dos[depth]) != failed.end())
                way.ok = way.view[depth] == NAMES_VIEW;
            if (way.view[depth] == NO_VIEW || already || !way.ok)
                continue;
            // Where DOSBox sees it: DOS names below views, host names in bound directories.
            std::string at = box->drive_path[way.dos[0][0] - 'A'];
            for (size_t k = 1; k <= depth; ++k)
                at += "/" + (way.view[k - 1] ? way.names[k] : base_name(way.host[k]));
            std::vector<std::string> on_way;
            for (const Way& other : ways)
                if (other.ok && other.dos.size() > depth + 1 && other.dos[depth] == way.dos[depth])
                    on_way.push_back(other.names[depth + 1]);
            SandboxView view;
            view.dos_dir = way.dos[depth];
            view.host_dir = way.host[depth];
            view.view_dir = temp + "/view" + std::to_string(box->views.size() + failed.size());
            int drive = way.dos[0][0] - 'A';
            view.read_only = read_only[drive];
            std::string host_path = HOST_PATH + std::string(1, way.dos[0][0]);
            if (!host_bound[drive]) {
                bind(box, read_only[drive], host_root[drive], host_path);
                host_bound[drive] = 1;
            }
            size_t options = box->options.size();
            if (make_view(box, &view, at, host_root[drive], host_path, on_way, &shown)) {
                box->views.push_back(view);
                continue;
            }
            // Too big to show: without a view for the files' names DOSBox shows its own.
            box->options.resize(options);
            failed.push_back(view.dos_dir);
            way.ok = way.view[depth] == NAMES_VIEW;
        }
        if (!deeper)
            break;
    }
    for (size_t w = 0; w < ways.size(); ++w)
        if (ways[w].ok)
            box->reached.push_back(dirs[w]);
    return std::string();
}

int sandbox_reaches(const Sandbox& box, const std::string& dos_dir)
{
    return std::find(box.reached.begin(), box.reached.end(), dos_dir) != box.reached.end();
}

std::string sandbox_work_path(const Sandbox& box, const std::string& host_path)
{
    if (host_path.compare(0, box.work_host.size(), box.work_host) != 0)
        return host_path;
    return box.work_path + host_path.substr(box.work_host.size());
}

std::string sandbox_command(const Sandbox& box, const std::string& exe,
                            const std::vector<std::string>& args,
                            const std::vector<std::string>& env, int info_fd,
                            std::vector<std::string>* argv, std::vector<std::string>* envp)
{
    argv->clear();
    envp->clear();
    if (!box.confined) {
        argv->push_back(exe);
        argv->insert(argv->end(), args.begin(), args.end());
        *envp = env;
        return std::string();
    }
    std::string bwrap = dos_find_host_program("bwrap");
    if (bwrap.empty() || access(bwrap.c_str(), X_OK) != 0)
        return sandbox_missing(box);
    std::vector<std::string>& o = *argv;
    // DOSBox is the sandbox's first process (--as-pid-1), so the id bwrap tells is DOSBox's.
    o = {bwrap,        "--unshare-all", "--die-with-parent", "--new-session",
         "--cap-drop", "ALL",           "--as-pid-1"};
    if (info_fd >= 0)
        o.insert(o.end(), {"--info-fd", std::to_string(info_fd)});
    add_system_paths(&o);
    o.insert(o.end(), box.options.begin(), box.options.end());
    if (exe.compare(0, 5, "/usr/") != 0)
        o.insert(o.end(), {"--ro-bind", exe, exe});
    // The preload hook that carries DOSBox's screen out is bound where DOSBox loads it from.
    std::string preload = env_value(env, "LD_PRELOAD");
    for (const std::string& lib : dos_split_list(preload, ':'))
        if (!lib.empty() && lib[0] == '/')
            o.insert(o.end(), {"--ro-bind-try", lib, lib});
    std::vector<std::pair<std::string, std::string>> set;
    add_display(env, &o, &set);
    for (const std::string& e : env)
        if (kept_variable(e) && e.back() != '=')
            set.push_back({e.substr(0, e.find('=')), e.substr(e.find('=') + 1)});
    set.push_back({"HOME", WORK_PATH});
    set.push_back({"TMPDIR", "/tmp"});
    set.push_back({"PATH", "/usr/bin:/bin"});
    for (const auto& s : set) {
        int later = 0; // a display's own value set before wins over the copied one
        for (const auto& t : set)
            later |= &t < &s && t.first == s.first;
        if (!later)
            o.insert(o.end(), {"--setenv", s.first, s.second});
    }
    o.insert(o.end(), {"--chdir", WORK_PATH, "--", exe});
    o.insert(o.end(), args.begin(), args.end());
    // bwrap itself runs with nothing of DOSBox's environment, so the hook is not loaded into it.
    envp->push_back("PATH=/usr/bin:/bin");
    return std::string();
}

int sandbox_child_pid(int info_read_fd)
{
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(info_read_fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(buf, static_cast<size_t>(n));
    size_t at = text.find("\"child-pid\"");
    if (at == std::string::npos || (at = text.find(':', at)) == std::string::npos)
        return 0;
    return atoi(text.c_str() + at + 1);
}

std::string sandbox_missing(const Sandbox& box)
{
    std::string bwrap = dos_find_host_program("bwrap");
    if (box.confined && (bwrap.empty() || access(bwrap.c_str(), X_OK) != 0))
        return "bwrap, of the Debian package bubblewrap, was not found";
    return std::string();
}

std::string sandbox_failure(const std::string& log_text)
{
    size_t at = log_text.compare(0, 7, "bwrap: ") == 0 ? 0 : log_text.find("\nbwrap: ");
    if (at == std::string::npos)
        return std::string();
    if (at > 0)
        ++at;
    size_t end = log_text.find('\n', at);
    return log_text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

int sandbox_status(const Sandbox& box, int status)
{
    if (box.confined && WIFEXITED(status) && WEXITSTATUS(status) > 128 &&
        WEXITSTATUS(status) < 128 + 65)
        return (WEXITSTATUS(status) - 128) & 0x7f;
    return status;
}

namespace {

// Moves what the program made in a view into the host directory: a file or directory under
// its name, or in place of the host entry of the same DOS name that the program removed.
void keep_made(const SandboxView& view, const std::string& name,
               const std::vector<std::pair<std::string, std::string>>& removed)
{
    std::string from = view.view_dir + "/" + name, to = view.host_dir + "/" + name;
    for (const auto& r : removed)
        if (r.first == name)
            to = r.second;
    struct stat st;
    int kept = lstat(to.c_str(), &st) != 0 &&
               (rename(from.c_str(), to.c_str()) == 0 || (errno == EXDEV && copy_tree(from, to)));
    if (!kept) {
        std::string note = "The file " + dos_child(view.dos_dir, name) +
                           " that the DOS program made could not be kept.";
        err_line(note.c_str());
    }
    sandbox_remove_tree(from);
}

int is_stub(const SandboxView& view, const std::string& name)
{
    return std::find(view.stubs.begin(), view.stubs.end(), name) != view.stubs.end();
}

} // namespace

void sandbox_finish(const Sandbox& box)
{
    for (const SandboxView& view : box.views) {
        if (view.read_only)
            continue;
        // The view as the program left it: each name, and where it links to ("" for no link).
        std::vector<std::pair<std::string, std::string>> now;
        if (DIR* dir = opendir(view.view_dir.c_str())) {
            while (dirent* e = readdir(dir)) {
                std::string name = e->d_name, path = view.view_dir + "/" + name;
                char target[PATH_MAX];
                ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
                if (name != "." && name != "..")
                    now.push_back({name, n > 0 ? std::string(target, static_cast<size_t>(n)) : ""});
            }
            closedir(dir);
        }
        // A linked entry that is gone was removed, or renamed when a new name links where it
        // did; DOSBox makes no links of its own.
        std::vector<std::pair<std::string, std::string>> removed;
        for (const auto& l : view.linked) {
            std::string target = view.link_root + l.second.substr(view.host_root.size());
            const std::pair<std::string, std::string>* renamed = nullptr;
            int kept = 0;
            for (const auto& n : now) {
                kept |= n.first == l.first && n.second == target;
                if (n.second == target && !is_stub(view, n.first))
                    renamed = &n;
            }
            struct stat st;
            if (kept)
                continue;
            if (renamed) {
                std::string to = view.host_dir + "/" + renamed->first;
                if (lstat(to.c_str(), &st) != 0)
                    rename(l.second.c_str(), to.c_str());
            } else if (lstat(l.second.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                unlink(l.second.c_str());
                removed.push_back(l);
            }
        }
        for (const auto& n : now) {
            int replaced = 0;
            for (const auto& r : removed)
                replaced |= r.first == n.first;
            if (n.second.empty() && (!is_stub(view, n.first) || replaced))
                keep_made(view, n.first, removed);
        }
    }
}

std::string sandbox_refusal(const std::string& why)
{
    static int told = 0;
    if (told)
        return "The DOS program is not run: DOSBox's sandbox cannot be set up.";
    told = 1;
    return "The DOS program is not run: DOSBox runs in a sandbox (bubblewrap) that keeps it to "
           "the drives, and it cannot be set up here (" +
           why +
           "). Install the Debian package bubblewrap and allow user namespaces, or set "
           "KOR_DOSBOX_UNCONFINED=1 to run DOS programs without the sandbox.";
}
