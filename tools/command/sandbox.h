// DOSBox runs confined in a bubblewrap sandbox: it sees the mapped drives' host directories at
// /kor/drive/<letter> (read-only where the drive is), the run's temp directory at /kor/work,
// the system directories read-only, a private /tmp, a minimal /dev, its own /proc, and no
// network. DOSBox's own MOUNT and IMGMOUNT then reach nothing else. Where a directory the
// program needs has host names on the way that are not DOS names, the sandbox shows a view of
// it: a directory of the run's whose entries are the host entries bound under KOR's DOS names,
// so DOSBox reaches it, and the program its files, by the names KOR shows.
#pragma once
#include <string>
#include <vector>

#include "dos/dos.h"

// A directory that DOSBox sees through a view: its entries bound under their DOS names. Files
// the program makes there land in view_dir and are carried into host_dir after the run.
struct SandboxView {
    std::string dos_dir;                                     // "C:\LONGDIR"
    std::string host_dir;                                    // the host directory it shows
    std::string view_dir;                                    // the view in the run's temp directory
    std::vector<std::string> stubs;                          // the names made in view_dir
    std::vector<std::pair<std::string, std::string>> linked; // DOS name, host entry linked to
    std::string host_root,
        link_root; // a linked entry's link: link_root and its path below host_root
    int read_only = 0;
};

struct Sandbox {
    int confined = 0;                 // 0: DOSBox runs on the host (KOR_DOSBOX_UNCONFINED=1)
    std::string work_host, work_path; // the run's temp directory, and where DOSBox sees it
    std::string drive_path[26];       // where DOSBox finds each drive's root
    std::vector<std::string> reached; // DOS directories DOSBox reaches under their DOS names
    std::vector<std::string> options; // bwrap's options for the drives and the views
    std::vector<SandboxView> views;
};

// 0 when the user allows DOS programs to run without the sandbox (KOR_DOSBOX_UNCONFINED=1).
int sandbox_wanted();
// Lays out the sandbox for a run: the drives, the run's temp directory, and views so that each
// DOS directory in dirs ("C:\GAMES", "C:" for a root) is reached under its DOS names. A
// directory that cannot be shown is left out of box->reached. Returns "" or why DOSBox cannot
// run at all.
std::string sandbox_prepare(Sandbox* box, const std::vector<DosDriveMapping>& drives,
                            const std::vector<std::string>& dirs, const std::string& temp);
// 1 when DOSBox reaches the DOS directory (as given to sandbox_prepare) by its DOS names.
int sandbox_reaches(const Sandbox& box, const std::string& dos_dir);
// Where DOSBox sees a host path of the run's temp directory.
std::string sandbox_work_path(const Sandbox& box, const std::string& host_path);
// The command that starts DOSBox (exe with args and the environment env) in the sandbox: the
// argument vector and the environment to execve argv[0] with. Unconfined: exe, args and env as
// they are. info_fd (or -1): a descriptor the child keeps, on which bwrap tells DOSBox's
// process id (sandbox_child_pid). Returns "" or why the sandbox cannot be started.
std::string sandbox_command(const Sandbox& box, const std::string& exe,
                            const std::vector<std::string>& args,
                            const std::vector<std::string>& env, int info_fd,
                            std::vector<std::string>* argv, std::vector<std::string>* envp);
// DOSBox's host process id, read from the other end of info_fd once bwrap has started it; 0
// when bwrap ended first.
int sandbox_child_pid(int info_read_fd);
// "" when the sandbox can be started (or is not wanted), else why not (bwrap missing).
std::string sandbox_missing(const Sandbox& box);
// bwrap's own complaint in DOSBox's log when the sandbox could not be set up, else "".
std::string sandbox_failure(const std::string& log_text);
// The wait status of DOSBox from bwrap's: bwrap ends with 128 + the signal that ended DOSBox.
int sandbox_status(const Sandbox& box, int status);
// After the run: files and directories the program made in views are moved to their host
// directories.
void sandbox_finish(const Sandbox& box);
// The refusal when the sandbox cannot be set up: the full reason the first time in this
// process, a short line after.
std::string sandbox_refusal(const std::string& why);

// Removes a host directory tree (the run's temporary folders), links not followed.
void sandbox_remove_tree(const std::string& dir);
