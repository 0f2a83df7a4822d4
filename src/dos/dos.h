// The DOS layer: DOS services on a Linux host.
//
// Every module of the program works on DOS paths (drive letter, backslashes, upper-case 8.3
// names), DOS attributes and DOS error numbers; only this layer knows host paths. Drives map to
// host directories (KOR_DRIVES), Z: is the read-only tool drive, and each drive keeps its own
// current directory. The layer keeps the names of the host directories it has read and checks
// them against the directory on every call, so a file made on the host shows at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

// DOS error numbers returned by the calls below (0 is success).
enum {
    DOS_OK = 0,
    DOSERR_INVALID_FUNCTION = 1,
    DOSERR_FILE_NOT_FOUND = 2,
    DOSERR_PATH_NOT_FOUND = 3,
    DOSERR_TOO_MANY_FILES = 4,
    DOSERR_ACCESS_DENIED = 5,
    DOSERR_INVALID_HANDLE = 6,
    DOSERR_NO_MEMORY = 8,
    DOSERR_INVALID_ACCESS = 12,
    DOSERR_INVALID_DRIVE = 15,
    DOSERR_CURRENT_DIR = 16, // attempt to remove the current directory
    DOSERR_NOT_SAME_DEVICE = 17,
    DOSERR_NO_MORE_FILES = 18,
    DOSERR_WRITE_PROTECT = 19,
    DOSERR_NOT_READY = 21,
    DOSERR_DISK_FULL = 39,
    DOSERR_NO_DEVICE = 50, // PRN with no spooler configured
    DOSERR_FILE_EXISTS = 80,
    DOSERR_CANNOT_MAKE = 82,
    DOSERR_INVALID_NAME = 123,
};

// DOS file attributes.
enum {
    DOS_ATTR_READONLY = 0x01,
    DOS_ATTR_HIDDEN = 0x02,
    DOS_ATTR_SYSTEM = 0x04,
    DOS_ATTR_VOLUME = 0x08,
    DOS_ATTR_DIRECTORY = 0x10,
    DOS_ATTR_ARCHIVE = 0x20,
};

// Open modes of dos_open.
enum { DOS_READ = 0, DOS_WRITE = 1, DOS_READWRITE = 2 };
// Origins of dos_seek.
enum { DOS_SEEK_SET = 0, DOS_SEEK_CUR = 1, DOS_SEEK_END = 2 };

constexpr int DOS_MAX_PATH = 80; // a full path with drive: "C:\" + 64 + name
constexpr int DOS_MAX_DIR = 64;  // a directory path without drive

// The 43-byte DOS find record: 21 reserved bytes (the layer keeps its search state there),
// attribute, packed time, packed date, size and the NAME.EXT name with its NUL.
#pragma pack(push, 1)
struct DosFindRecord {
    uint8_t reserved[21];
    uint8_t attrib;
    uint16_t file_time; // bits 11-15 hours, 5-10 minutes, 0-4 seconds / 2
    uint16_t file_date; // bits 9-15 year - 1980, 5-8 month, 0-4 day
    uint32_t file_size;
    char name[13];
};
#pragma pack(pop)
static_assert(sizeof(DosFindRecord) == 43, "the DOS find record is 43 bytes");

// A packed DOS date and time (as in the find record and dos_get_ftime) in its parts: the full
// year (1980 to 2107), month 1-12, day, hours, minutes and seconds (always even).
struct DosDateTime {
    int year, month, day, hour, minute, second;
};
DosDateTime dos_unpack_date(uint16_t date, uint16_t time);

// Free space of a drive, as DOS function 0x36 reports it.
struct DosDiskFree {
    uint32_t sectors_per_cluster;
    uint32_t bytes_per_sector;
    uint32_t free_clusters;
    uint32_t total_clusters;
};

// ---- Start-up ------------------------------------------------------------------------------

// Sets up drives, current directories and the DOS environment from the host environment
// (KOR_DRIVES, KOR_PATH, and what a parent KOR handed down to a child). argv0 locates the tool
// drive Z: relative to the running binary. Returns 0, or an error when no drive can be mapped.
int dos_init(const char* argv0);
// For a program that asks for a few names and ends (PKUNZIP): no directory is watched for
// changes, each listing is checked at every use instead. The end of a process that holds the
// kernel's watches waits for them to be torn down, milliseconds on a busy machine.
void dos_watch_nothing();

// ---- Drives and directories ---------------------------------------------------------------

int dos_get_drive();            // current drive, 0 = A:
int dos_set_drive(int drive);   // 0 = A:; DOSERR_INVALID_DRIVE when not mapped
int dos_drive_valid(int drive); // 1 when the drive (0 = A:) is mapped
// The current directory of a drive (1 = A:, 0 = the current drive), as DOS reports it: without
// drive letter and without leading backslash ("" at the root). buf holds 65 bytes.
int dos_getcwd(int drive, char* buf);
int dos_chdir(const char* path); // changes the current directory of the path's drive
int dos_mkdir(const char* path); // created on the host in upper case
int dos_rmdir(const char* path);
int dos_free_space(int drive, DosDiskFree* out); // drive 1 = A:, 0 = current

// ---- Finding files --------------------------------------------------------------------------

// Find first / find next with DOS attribute masks and DOS patterns ("*.*", "*.ZIP", "A?C.*").
// Return 0 with the record filled, else DOSERR_NO_MORE_FILES, DOSERR_FILE_NOT_FOUND,
// DOSERR_PATH_NOT_FOUND or DOSERR_INVALID_DRIVE. Masks work as in DOS: normal files always
// match; hidden, system and directory entries only when their bit is in the mask (so 0x10
// gives directories and normal files; test the attribute). Entries come in host name order.
// "." and ".." are never returned, unless DOS_FIND_DOTS is added to a mask holding 0x10: then
// a search of a subdirectory with an all-wildcard name ("*.*") gives them first, as DOS does.
constexpr int DOS_FIND_DOTS = 0x100;
// With DOS_FIND_NAMES added to a mask, the record holds only what the directory's names give
// without a look at each file: the name, the directory and hidden bits (and read-only on Z:);
// its date, time and size are 0. For a caller that opens or deletes each file itself, and so
// learns the rest afresh then (COPY, DEL).
constexpr int DOS_FIND_NAMES = 0x200;
int dos_find_first(const char* pattern, int attributes, DosFindRecord* rec);
int dos_find_next(DosFindRecord* rec);
// Frees the layer's search state held for a record (a search that ran to its end frees itself).
void dos_find_close(DosFindRecord* rec);

// 1 when the path (file or directory) is a host symbolic link, which the calls above follow;
// the removal of a directory tree uses it so that it never deletes outside the tree.
int dos_is_link(const char* path);

// DOS pattern match of an 8.3 name against an 8.3 pattern, as DOS matches them.
int dos_match_pattern(const char* pattern, const char* name);

// ---- Files ----------------------------------------------------------------------------------

// A file is read-only (attribute 0x01) when the user may not write it or it has no write
// permission bit at all; like DOS, opening it for writing, creating over it and deleting it
// are refused with DOSERR_ACCESS_DENIED. Everything on Z: is read-only. New names are made
// upper case on the host. NUL (any directory, with or without colon or extension) is the null
// device; PRN (and LPT1) writes to KOR_PRN (a host file, appended to, or "|program args", run
// without a shell) or else into `lp` when it is on the host PATH, else DOSERR_NO_DEVICE.
// A write of zero bytes sets the file's size to the position, as in DOS; a write that fills
// the disk returns 0 with a short count (DOSERR_DISK_FULL when nothing could be written).
int dos_open(const char* path, int mode, int* handle);
int dos_create(const char* path, int attributes, int* handle);     // creates or truncates
int dos_create_new(const char* path, int attributes, int* handle); // fails if it exists
int dos_read(int handle, void* buf, uint32_t count, uint32_t* got);
int dos_write(int handle, const void* buf, uint32_t count, uint32_t* written);
int dos_seek(int handle, int32_t offset, int origin, uint32_t* new_pos);
int dos_commit(int handle); // flushes the file to the disk
int dos_close(int handle);
int dos_delete(const char* path);
int dos_rename(const char* from, const char* to);  // fails when `to` exists
int dos_replace(const char* from, const char* to); // renames over `to` in one step
int dos_get_ftime(int handle, uint16_t* time, uint16_t* date);
// DOS's device information of a handle: 0x80 set for a device (a terminal, a pipe, NUL), clear
// for a disk file, whose short read is its end.
int dos_device_info(int handle, uint16_t* info);
int dos_set_ftime(int handle, uint16_t time, uint16_t date);
int dos_get_attributes(const char* path, int* attributes);
// 1 when the path names an existing directory: a drive's root ("C:\\", or "C:" for its current
// directory) or one below it, with or without a trailing backslash; else 0.
int dos_is_directory(const char* path);
// 1 when two DOS paths name one existing host file or directory (the same device and inode),
// as two drive letters over one folder, a link or a hard link make it; else 0.
int dos_same_file(const char* a, const char* b);
int dos_isatty(int handle);

// Handles 0, 1 and 2 are standard input, output and error.
enum { DOS_STDIN = 0, DOS_STDOUT = 1, DOS_STDERR = 2 };

// Reads one key from standard input without echo, as DOS's keyboard input does; on a terminal
// a function or cursor key's whole escape sequence counts as one key. An interrupted read is
// tried again unless stop (may be null) says to give up. Returns the key's first byte, or -1
// at the end of the input or when stopped.
int dos_read_key(int (*stop)());

// The standard text of an error number ("No such file or directory", "Permission denied"),
// without a line end.
const char* dos_error_text(int error);

// ---- Paths ----------------------------------------------------------------------------------

// Normalises a DOS file specification: current drive and directory filled in, "." and ".."
// resolved (".." at a root stays there), upper case, '/' read as '\'. A last component that
// names an existing directory moves into the directory part. Out parts (each may be null):
// drive "C:" (3 bytes), dir "\GAMES\" with leading and trailing backslash (66 bytes), name up
// to 8 characters (9 bytes), ext with its dot up to 4 characters (5 bytes). The normalised full
// path goes to full (81 bytes). Returns 0 or a DOS error (invalid drive, path over 64
// characters, a name with characters DOS forbids).
int dos_parse_file_spec(const char* spec, char* drive, char* dir, char* name, char* ext,
                        char* full);

// "DIR\NAME": a backslash goes between unless the directory ends in one or is a drive alone
// ("C:" joins as "C:NAME", in the drive's current directory, as DOS reads it).
std::string dos_join_path(const std::string& dir, const std::string& name);

// The DOS names of the entries of a directory that do not show under `name` now but can, as a
// case twin comes or goes beside them: those whose host name in upper case is `name`, and
// those whose stable shortened name (shown beside a case twin) is `name`.
int dos_renamed_entries(const char* dir, const char* name, std::vector<std::string>* out);

// 1 when the name is a valid DOS 8.3 name (already upper-case or not).
int dos_valid_name(const char* name);

// The upper case of DOS names and drive letters: the ASCII letters alone change.
int dos_upper(int c);
void dos_upper_text(char* text); // in place

// The elements of a list such as PATH, between the separators, empty ones included; an empty
// text has none.
std::vector<std::string> dos_split_list(const std::string& text, char separator);

// ---- Environment ----------------------------------------------------------------------------

// The program's DOS environment (KOR, PATH in DOS form, COMSPEC, PROMPT, ...). Names compare
// without regard to case and are kept in upper case.
// The environment block keeps DOS's largest size: a change that would make it bigger fails
// with DOSERR_NO_MEMORY and leaves it as it was.
constexpr size_t DOS_ENV_MAX = 32768;
const char* dos_getenv(const char* name);   // null when unset
int dos_putenv(const char* entry);          // "NAME=value"; "NAME=" removes it
std::vector<std::string> dos_environment(); // the NAME=value list, in order

// ---- The running program's lock -------------------------------------------------------------

// Takes an advisory lock on a directory for this process (one at a time: a new one gives the
// previous one up). The kernel drops it when the process ends, however it ends; children do
// not inherit it. DOS_OK, DOSERR_ACCESS_DENIED when another process holds it, or another error
// when the directory cannot be opened or locked.
int dos_lock_dir(const char* path);

// ---- Child programs -------------------------------------------------------------------------

// Runs a host program named by a DOS path (or an absolute host path for a host shell) with
// arguments, the given DOS environment and the layer's current drive and directories, in the
// foreground of the terminal; waits for it. Ctrl-C reaches only the child. The child's host
// environment carries what a DOS layer in the child needs to continue where this one stands.
// Returns 0 with *exit_code set (255 for a child ended by a signal), DOSERR_FILE_NOT_FOUND
// when the program does not exist, or another DOS error when it cannot be started
// (DOSERR_ACCESS_DENIED for a file the host cannot execute). The arguments go to the program
// as they are, never through a host shell. The child's host cwd is the host directory of the
// current DOS directory; its host environment is the host's own with PATH back to the host
// PATH, KOR from the DOS environment, and KOR_DRIVES, KOR_ZDRIVE, KOR_DOSDIRS (current drive
// first, "C:\DIR;D:\;..."), KOR_DOSENV (the DOS environment, entries separated by '\n'),
// which dos_init in the child decodes.
int dos_exec(const char* program, const std::vector<std::string>& args,
             const std::vector<std::string>* environment, int* exit_code);

// Progress a child reports while dos_exec waits for it. With a receiver set, the child gets a
// channel of its own (a socket; its descriptor number and inode in KOR_PROGRESS, "FD INODE")
// on which it writes records "DONE TOTAL\n"; dos_exec hands each complete record to the
// receiver while it waits. Null (the default): no channel, and a KOR_PROGRESS this process
// inherited passes on unchanged, so that a command processor hands its channel down.
typedef void (*DosProgressReceiver)(uint64_t done, uint64_t total);
void dos_exec_set_progress(DosProgressReceiver receiver);
// The child's side: the descriptor of the channel KOR_PROGRESS names, or -1 when there is
// none (unset, or not the socket it names).
int dos_progress_channel();

// ---- Waiting for a child (dos_exec, and the tools' own children) ----------------------------

// While a child runs it owns the terminal: Ctrl-\ and the job-control stops (SIGQUIT, SIGTSTP,
// SIGTTIN, SIGTTOU) are ignored here, as DOS has no job control and a stopped parent would come
// back drawing over a running child; with DOS_HOLD_BREAK Ctrl-C (SIGINT) is ignored too, for a
// caller with no break handler of its own. A request to end this process (SIGTERM, SIGHUP) is
// passed on to the child named by dos_signal_child and kept, for the caller to act on once the
// child has ended. One hold at a time; the handlers from before come back with the release.
enum { DOS_HOLD_BREAK = 1 };
void dos_hold_signals(int flags);
void dos_release_signals();
// Where a request to end goes from now on: a process, or a process group as a negative number
// (0: nowhere). One that came before is sent there at once.
void dos_signal_child(pid_t target);
// The request to end that came during the last hold (SIGTERM or SIGHUP), 0 when none came.
int dos_end_requested();
// In the child between fork and exec: the default action for every signal a hold changes and
// for SIGPIPE, no signal blocked, and death_signal when the parent ends, however it ends (even
// by SIGKILL). 1 when the parent (its pid before the fork) has ended already: the child should
// end at once.
int dos_child_begin(pid_t parent, int death_signal);

// How dos_wait_child waits. A stop (the time-out, or the step asks for one) sends SIGTERM to
// stop_target, which may be a process inside the child (an emulator in its sandbox) that ends
// the child with it, and after grace_ms SIGKILL to the child itself.
struct DosChildWait {
    pid_t pid = 0;            // the child
    pid_t stop_target = 0;    // where SIGTERM and SIGCONT go: 0 the child, a process group as -pgid
    long timeout_ms = 0;      // 0: none
    long grace_ms = 2000;     // after SIGTERM, before SIGKILL
    int continue_stopped = 0; // a child stopped by a signal (Ctrl-Z) is continued (SIGCONT)
    // Called again and again while the child runs, when set: it may wait on its own descriptors
    // and on child_fd (readable when the child has ended; -1 when the system has none) for at
    // most wait_ms (-1: as long as it likes). DOS_STEP_STOP stops the child.
    int (*step)(void* data, int child_fd, int wait_ms) = nullptr;
    void* data = nullptr;
};
enum { DOS_STEP_GOING = 0, DOS_STEP_STOP = 1 };
// Waits for the child to end, with its wait status in *status. DOS_CHILD_ENDED, or
// DOS_CHILD_TIMED_OUT / DOS_CHILD_STOPPED when it was stopped (and has ended since).
enum { DOS_CHILD_ENDED = 0, DOS_CHILD_TIMED_OUT = 1, DOS_CHILD_STOPPED = 2 };
int dos_wait_child(const DosChildWait& wait, int* status);

// The host path of a DOS path, for the platform's own tools (the command processor and the
// extractor), which must open host files themselves (for example without following links).
// The path need not exist, but its drive must be mapped and it must stay inside the drive.
int dos_host_path(const char* dos_path, std::string* host_path);
// The DOS path of a host path inside a mapped drive; DOSERR_PATH_NOT_FOUND outside every drive.
int dos_from_host_path(const char* host_path, std::string* dos_path);
// The host path of a DOS path as text for a message to the user, "" when there is none.
std::string dos_host_path_text(const char* dos_path);

// A new empty host file in $TMPDIR (else /tmp) named prefix and six more characters, open for
// reading and writing and closed on exec; returns its descriptor and sets host_path, or -1.
int dos_temp_file(const char* prefix, std::string* host_path);
// Removes such a file. One still there when a request to end the process (SIGTERM, SIGHUP)
// comes during dos_exec is removed before the request is acted on.
void dos_temp_remove(const std::string& host_path);
// A new empty host directory there, made the same way; DOS_OK or DOSERR_PATH_NOT_FOUND.
int dos_temp_dir(const char* prefix, std::string* host_path);

// A mapped drive and the host directory it shows, for an emulator that mounts the same
// directories at the same letters. read_only: Z:, and a drive whose host root the user may not
// write.
struct DosDriveMapping {
    int drive = 0; // 0 = A:
    std::string host_root;
    int read_only = 0;
};
std::vector<DosDriveMapping> dos_drive_mappings(); // every mapped drive, A: first

// The host path of a program found on the host PATH kept aside at start, "" when none.
std::string dos_find_host_program(const char* name);

// 1 when a DOS path names a host executable (an ELF file, or a script with a "#!" line and the
// run bit) that dos_exec can start.
int dos_is_host_executable(const char* path);

// The kind of a program file told from its first bytes: a DOS .EXE ("MZ", or "ZM" as some
// linkers wrote it), a Linux ELF file, a "#!" script, or none of these.
enum { DOS_KIND_OTHER = 0, DOS_KIND_MZ = 1, DOS_KIND_ELF = 2, DOS_KIND_SCRIPT = 3 };
int dos_program_kind(const void* head, size_t bytes); // the first bytes (4 are enough)
// The kind of the file a DOS path names; DOS_KIND_OTHER when it cannot be read.
int dos_file_kind(const char* path);

// ---- Code page 437 -----------------------------------------------------------------------

// The Unicode character a code page 437 byte shows as (the control range as the PC's glyphs,
// 0 as a blank).
uint32_t dos_cp437_to_unicode(uint8_t ch);
// The code page 437 byte of a Unicode character, or -1 when the code page has none (control
// characters have none).
int dos_unicode_to_cp437(uint32_t code);

// ---- PC colours -----------------------------------------------------------------------------

// The 0xRRGGBB value a VGA shows for a PC colour number 0-15 (blue is bit 0, red bit 2).
uint32_t dos_vga_rgb(int pc_colour);
// The ANSI colour number (red is bit 0, blue bit 2) of a PC colour number 0-15.
int dos_pc_to_ansi(int pc_colour);
// The nearest colour of a 256-colour terminal's 6x6x6 cube and grey ramp (16-255; never the
// first 16, whose values each terminal sets itself).
int dos_rgb_to_256(uint32_t rgb);
// Of the 16 colours of a palette (0xRRGGBB each), the one nearest to rgb; the first of equals.
int dos_nearest_of_16(uint32_t rgb, const uint32_t* palette);

// ---- UTF-8 and the names of ZIP entries ---------------------------------------------------

// The length of the UTF-8 sequence at s (at most n bytes) with its character in *code, or 0
// when it is not strict UTF-8: overlong forms, surrogates and characters past U+10FFFF are
// refused.
size_t dos_utf8_char(const uint8_t* s, size_t n, uint32_t* code);
// How long the sequence a byte begins is: 1 for ASCII, 2 to 4 for the lead bytes strict UTF-8
// allows (0xC2-0xF4), 0 for a byte that begins none.
size_t dos_utf8_lead_length(uint8_t lead);
// The same rules for text that arrives in pieces (keys from a terminal): what the n bytes at s
// begin with. DOS_UTF8_CHAR: a character of *length bytes, in *code. DOS_UTF8_MORE: all
// n bytes are the start of a sequence that its lead byte makes longer (*length = n).
// DOS_UTF8_BAD: the first *length bytes are no character: a byte that begins none (1), a lead
// byte with the continuation bytes before the byte that broke it off, or a whole sequence that
// is an overlong form, a surrogate or past U+10FFFF.
enum { DOS_UTF8_CHAR = 0, DOS_UTF8_MORE = 1, DOS_UTF8_BAD = 2 };
int dos_utf8_next(const uint8_t* s, size_t n, size_t* length, uint32_t* code);
// 1 when the whole text is strict UTF-8.
int dos_utf8_valid(const std::string& s);
// Appends the UTF-8 form of a character.
void dos_utf8_put(std::string* out, uint32_t code);
// Code page 437 text in UTF-8; the bytes below 0x80 stay as they are.
std::string dos_cp437_to_utf8(const std::string& text);
// UTF-8 text in code page 437: '?' for what the code page lacks and for bytes that are not
// UTF-8; the bytes below 0x80 stay as they are.
std::string dos_utf8_to_cp437(const std::string& utf8);
// The Unicode path field (0x7075, version 1) of a ZIP entry's extra field, when it was written
// for the name stored as raw (its CRC-32 matches): its bytes, not yet checked as UTF-8. 1 when
// there is one.
int dos_zip_unicode_path(const uint8_t* extra, size_t elen, const std::string& raw,
                         std::string* out);
// The name of a ZIP entry in UTF-8, as Info-ZIP's unzip reads it: the bytes when marked as
// UTF-8 (general purpose bit 11) and valid; else the Unicode path field when it belongs to the
// name and is valid UTF-8; else the bytes when they are ASCII, or valid UTF-8 from a system
// other than the PC's (host: the high byte of "version made by"; -1 when unknown, as in a
// local header alone); else code page 437.
std::string dos_zip_name(const uint8_t* name, size_t nlen, uint16_t flags, const uint8_t* extra,
                         size_t elen, int host);
// Control characters (0x00-0x1F, 0x7F) of a name become '_', so that a name shown in a line of
// text or on the terminal cannot break it.
void dos_blank_controls(std::string* text);

// ---- Devices --------------------------------------------------------------------------------

// 1 when the name (with or without a colon, with or without a path) is a DOS device
// (CON, AUX, NUL, PRN, COM1-COM4, LPT1-LPT3).
int dos_is_device(const char* name);

// ---- A failing disk, for tests --------------------------------------------------------------

// While a hook is set, dos_write and dos_free_space answer through it in place of the disk (a
// full disk, a failing one, a drive of a chosen size); dos_disk_write is the real write, for a
// hook that lets part of the data through.
struct DosDiskFaults {
    int (*write)(int handle, const void* buf, uint32_t count, uint32_t* written);
    int (*free_space)(int drive, DosDiskFree* out);
};
extern DosDiskFaults dos_faults;
int dos_disk_write(int handle, const void* buf, uint32_t count, uint32_t* written);
