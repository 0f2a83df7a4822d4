// DOS names on the host while the DOS layer is not yet linked in: drive letters from
// KOR_DRIVES, backslashes as separators, components matched without regard to case.
#include "names.h"

#include <dirent.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

std::string drive_root(char letter)
{
    const char* env = getenv("KOR_DRIVES");
    std::string s = env ? env : "";
    size_t start = 0;
    while (start < s.size()) {
        size_t semi = s.find(';', start);
        if (semi == std::string::npos)
            semi = s.size();
        std::string item = s.substr(start, semi - start);
        if (item.size() > 2 && item[1] == '=' && toupper(item[0]) == toupper(letter))
            return item.substr(2);
        start = semi + 1;
    }
    if (!env && toupper(letter) == 'C' && getenv("HOME"))
        return getenv("HOME");
    return "";
}

// The host entry in dir whose name equals name without regard to case (name itself if none).
std::string match_case(const std::string& dir, const std::string& name)
{
    struct stat st;
    if (lstat((dir + "/" + name).c_str(), &st) == 0)
        return name;
    DIR* d = opendir(dir.c_str());
    std::string found = name;
    if (d) {
        while (dirent* de = readdir(d)) {
            if (strcasecmp(de->d_name, name.c_str()) == 0) {
                found = de->d_name;
                break;
            }
        }
        closedir(d);
    }
    return found;
}

int to_host(const std::string& dos, std::string* host)
{
    std::string p = dos;
    std::replace(p.begin(), p.end(), '\\', '/');
    char here[4096];
    std::string base = getcwd(here, sizeof here) ? here : ".";
    if (p.size() >= 2 && p[1] == ':') {
        std::string root = drive_root(p[0]);
        if (root.empty())
            return -1;
        char cwd[4096];
        base = root;
        // A drive-relative name starts in the working directory when it lies on that drive.
        if (getcwd(cwd, sizeof cwd) && strncmp(cwd, root.c_str(), root.size()) == 0 &&
            (p.size() < 3 || p[2] != '/'))
            base = cwd;
        p = p.substr(2);
    } else if (!p.empty() && p[0] == '/') {
        char cwd[4096];
        base = getcwd(cwd, sizeof cwd) ? cwd : ".";
        std::string root = drive_root('C');
        if (!root.empty() && strncmp(base.c_str(), root.c_str(), root.size()) == 0)
            base = root;
    }
    std::string out = base;
    size_t start = 0;
    while (start <= p.size()) {
        size_t slash = p.find('/', start);
        if (slash == std::string::npos)
            slash = p.size();
        std::string c = p.substr(start, slash - start);
        if (c == "..") {
            size_t cut = out.rfind('/');
            if (cut != std::string::npos && cut > 0)
                out = out.substr(0, cut);
        } else if (!c.empty() && c != ".") {
            std::string m = match_case(out, c);
            out += '/';
            out += m;
        }
        start = slash + 1;
    }
    *host = out;
    return 0;
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = char(toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

int names_init(const char*)
{
    return 0;
}

int names_is_dir(const char* dos_path)
{
    std::string host;
    struct stat st;
    return to_host(dos_path, &host) == 0 && stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int names_make_dir(const char* dos_path)
{
    std::string host;
    if (to_host(dos_path, &host) != 0)
        return -1;
    for (size_t i = 1; i <= host.size(); i++) {
        if (i == host.size() || host[i] == '/') {
            std::string part = host.substr(0, i);
            struct stat st;
            if (stat(part.c_str(), &st) != 0 && mkdir(part.c_str(), 0777) != 0)
                return -1;
        }
    }
    return 0;
}

int names_host_path(const char* dos_path, std::string* host)
{
    return to_host(dos_path, host);
}

int names_find_archives(const char* spec, std::vector<NamedFile>* out)
{
    std::string s = spec;
    size_t cut = s.find_last_of("\\/:");
    std::string dir = cut == std::string::npos ? "" : s.substr(0, cut + 1);
    std::string last = cut == std::string::npos ? s : s.substr(cut + 1);
    std::string host_dir;
    if (to_host(dir.empty() ? "." : dir, &host_dir) != 0)
        return -1;
    std::vector<std::string> found;
    if (last.find_first_of("*?") == std::string::npos) {
        found.push_back(match_case(host_dir, last));
    } else if (DIR* d = opendir(host_dir.c_str())) {
        while (dirent* de = readdir(d)) {
            struct stat st;
            if (de->d_name[0] != '.' && fnmatch(last.c_str(), de->d_name, FNM_CASEFOLD) == 0 &&
                stat((host_dir + "/" + de->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                found.push_back(de->d_name);
        }
        closedir(d);
    }
    std::sort(found.begin(), found.end());
    for (const std::string& f : found) {
        struct stat st;
        std::string host = host_dir + "/" + f;
        if (stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            out->push_back(NamedFile{host, upper(f)});
    }
    return 0;
}
