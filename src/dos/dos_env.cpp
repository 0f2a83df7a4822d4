// The program's DOS environment: made at start-up from the one a parent DOS layer hands down
// (KOR_DOSENV), else from KOR, KOR_PATH, COMSPEC and PROMPT; names are kept in upper case.
#include "dos/dos.h"
#include "dos/dos_internal.h"

#include <cstdlib>
#include <cstring>

using namespace dos_detail;

namespace {

std::vector<std::string> dos_env; // "NAME=value", names upper case

void put_env_entry(std::vector<std::string>& env, const std::string& name, const std::string& value)
{
    std::string key = upper(name) + "=";
    for (std::string& e : env) {
        if (upper(e.substr(0, key.size())) == key) {
            e = key + value;
            return;
        }
    }
    env.push_back(key + value);
}

// The DOS PATH made from KOR_PATH: the user's entries, then the tool drive, as DOS keeps its
// own directory on the PATH; Z:\ is not added twice.
std::string path_with_tools(const char* user_path)
{
    std::string path = user_path ? user_path : "";
    for (const std::string& element : dos_split_list(path, ';')) {
        std::string item = upper(element);
        if (item == "Z:\\" || item == "Z:")
            return path;
    }
    while (!path.empty() && path.back() == ';')
        path.pop_back();
    return path.empty() ? "Z:\\" : path + ";Z:\\";
}

} // namespace

namespace dos_detail {

void env_init()
{
    dos_env.clear();
    if (const char* de = std::getenv("KOR_DOSENV")) {
        for (const std::string& item : dos_split_list(de, '\n')) {
            size_t eq = item.find('=');
            if (eq == std::string::npos || eq == 0)
                continue;
            put_env_entry(dos_env, item.substr(0, eq), item.substr(eq + 1));
        }
    } else {
        if (const char* v = std::getenv("KOR"))
            put_env_entry(dos_env, "KOR", v);
        put_env_entry(dos_env, "PATH", path_with_tools(std::getenv("KOR_PATH")));
        const char* comspec = std::getenv("COMSPEC");
        put_env_entry(dos_env, "COMSPEC", comspec && *comspec ? comspec : "Z:\\COMMAND.COM");
        // What every DOS machine's AUTOEXEC.BAT set; the DOS shell's reminder goes before it.
        const char* prompt = std::getenv("PROMPT");
        put_env_entry(dos_env, "PROMPT", prompt && *prompt ? prompt : "$P$G");
    }
}

} // namespace dos_detail

const char* dos_getenv(const char* name)
{
    if (!name)
        return nullptr;
    std::string key = upper(name) + "=";
    for (const std::string& e : dos_env)
        if (e.compare(0, key.size(), key) == 0)
            return e.c_str() + key.size();
    return nullptr;
}

int dos_putenv(const char* entry)
{
    if (!entry)
        return DOSERR_INVALID_FUNCTION;
    const char* eq = std::strchr(entry, '=');
    if (!eq || eq == entry)
        return DOSERR_INVALID_FUNCTION;
    std::string name = upper(std::string(entry, eq));
    std::string value = eq + 1;
    if (value.empty()) {
        std::string key = name + "=";
        for (size_t i = 0; i < dos_env.size(); i++)
            if (dos_env[i].compare(0, key.size(), key) == 0) {
                dos_env.erase(dos_env.begin() + long(i));
                break;
            }
        return DOS_OK;
    }
    // The block holds each entry with its NUL and one NUL more; the old entry's place is freed.
    std::string key = name + "=";
    size_t size = 1 + key.size() + value.size() + 1;
    for (const std::string& e : dos_env)
        if (e.compare(0, key.size(), key) != 0)
            size += e.size() + 1;
    if (size > DOS_ENV_MAX)
        return DOSERR_NO_MEMORY;
    put_env_entry(dos_env, name, value);
    return DOS_OK;
}

std::vector<std::string> dos_environment() { return dos_env; }
