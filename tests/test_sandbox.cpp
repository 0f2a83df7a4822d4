// DOSBox confined: DOS programs written here (nasm) try to leave their drives through DOSBox's
// own MOUNT and IMGMOUNT, and a program in a package's long-named folder runs under the names
// KOR shows. Each test runs the command processor (build/zdrive/COMMAND.COM) as a subprocess.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_text(const std::string& path, const std::string& text, int mode = 0644)
{
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), static_cast<mode_t>(mode));
}

int exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string build_dir()
{
    const char* dir = getenv("KOR_BUILD_DIR");
    return dir ? dir : KOR_BUILD_DIR;
}

// A program on the host PATH, "" when there is none.
std::string host_program(const char* name)
{
    std::stringstream dirs(getenv("PATH") ? getenv("PATH") : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0)
            return dir + "/" + name;
    return std::string();
}

struct Result {
    int status = -1;
    std::string out, err;
};

class SandboxTest : public ::testing::Test {
protected:
    std::string root, dosbox;
    std::string drives;                 // KOR_DRIVES
    std::string zdrive;                 // KOR_ZDRIVE
    std::string read_only_dir;          // made read-only for the command processor
    std::vector<std::string> extra_env; // NAME=value, set last

    void SetUp() override
    {
        dosbox = host_program("dosbox");
        if (dosbox.empty() || host_program("nasm").empty() || host_program("bwrap").empty())
            GTEST_SKIP()
                << "dosbox, nasm or bwrap is not installed (scripts/deps.sh installs them)";
        char tmpl[] = "/tmp/kor_sandbox_XXXXXX";
        root = mkdtemp(tmpl);
        chmod(root.c_str(), 0755);
        mkdir((root + "/c").c_str(), 0755);
        mkdir((root + "/tmp").c_str(), 0700);
        zdrive = build_dir() + "/zdrive";
        drives = "C=" + root + "/c";
    }

    void TearDown() override
    {
        if (root.empty())
            return;
        EXPECT_EQ(std::system(("rmdir '" + root + "/tmp'").c_str()), 0)
            << "DOSBox work directories are left";
        if (!read_only_dir.empty())
            chmod(read_only_dir.c_str(), 0755);
        if (std::system(("rm -rf '" + root + "'").c_str()) != 0)
            ADD_FAILURE() << "cleanup failed";
    }

    // Assembles a DOS program (nasm's flat binary) from source into the host path `to`.
    void assemble(const std::string& source, const std::string& to)
    {
        write_text(root + "/prog.asm", source);
        std::string cmd = "nasm -f bin -o '" + to + "' '" + root + "/prog.asm'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << source;
    }

    // The directory read_only_dir is made one the command processor may not write: by
    // permissions, or for root (whom they do not stop) by a read-only mount of its own.
    void make_read_only()
    {
        if (geteuid() != 0) {
            chmod(read_only_dir.c_str(), 0555);
            return;
        }
        if (unshare(CLONE_NEWNS) != 0 ||
            mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
            mount(read_only_dir.c_str(), read_only_dir.c_str(), nullptr, MS_BIND, nullptr) ||
            mount(nullptr, read_only_dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                  nullptr))
            _exit(125);
    }

    // Runs COMMAND.COM /c line in the host directory dir (under root).
    Result run_c(const std::string& line, const std::string& dir)
    {
        pid_t pid = fork();
        if (pid == 0) {
            if (!read_only_dir.empty())
                make_read_only();
            if (chdir((root + "/" + dir).c_str()) != 0)
                _exit(126);
            setenv("KOR_DRIVES", drives.c_str(), 1);
            setenv("KOR_ZDRIVE", zdrive.c_str(), 1);
            setenv("TMPDIR", (root + "/tmp").c_str(), 1);
            setenv("DISPLAY", "", 1);
            setenv("WAYLAND_DISPLAY", "", 1);
            for (const char* name : {"KOR_DOSENV", "KOR_DOSDIRS", "KOR_EXITFILE", "KOR", "PROMPT",
                                     "COMSPEC", "KOR_PATH", "KOR_DOSBOX_UNCONFINED", "KOR_DOSBOX"})
                unsetenv(name);
            for (std::string& entry : extra_env)
                putenv(entry.data());
            int in = open("/dev/null", O_RDONLY);
            int out = open((root + "/.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open((root + "/.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            std::string command = zdrive + "/COMMAND.COM";
            std::vector<std::string> strings{command, "/c", line};
            std::vector<char*> argv;
            for (std::string& s : strings)
                argv.push_back(s.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        Result r;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = read_text(root + "/.out");
        r.err = read_text(root + "/.err");
        return r;
    }
};

// A 1.44 MB FAT12 floppy image holding SECRET.TXT.
std::string floppy_image(const std::string& text)
{
    std::string img(1474560, '\0');
    auto put16 = [&img](size_t at, unsigned v) {
        img[at] = static_cast<char>(v & 0xFF);
        img[at + 1] = static_cast<char>(v >> 8);
    };
    const unsigned char boot[] = {0xEB, 0x3C, 0x90, 'M', 'S', 'D', 'O', 'S', '5', '.', '0'};
    img.replace(0, sizeof boot, reinterpret_cast<const char*>(boot), sizeof boot);
    put16(11, 512);  // bytes per sector
    img[13] = 1;     // sectors per cluster
    put16(14, 1);    // reserved sectors
    img[16] = 2;     // FATs
    put16(17, 224);  // root entries
    put16(19, 2880); // sectors
    img[21] = static_cast<char>(0xF0);
    put16(22, 9);  // sectors per FAT
    put16(24, 18); // sectors per track
    put16(26, 2);  // heads
    put16(510, 0xAA55);
    for (size_t fat : {512u, 512u * 10}) {
        const unsigned char entries[] = {0xF0, 0xFF, 0xFF, 0xFF, 0x0F}; // cluster 2 ends the file
        img.replace(fat, sizeof entries, reinterpret_cast<const char*>(entries), sizeof entries);
    }
    size_t dir = 512 * 19;
    img.replace(dir, 11, "SECRET  TXT");
    img[dir + 11] = 0x20;
    put16(dir + 26, 2);
    put16(dir + 28, static_cast<unsigned>(text.size()));
    img.replace(512 * 33, text.size(), text);
    return img;
}

// ATTACK.COM: runs DOSBox's own command processor on ATTACK.BAT, then creates a file "..\" far
// above its directory, and ends with error level 7.
const char ATTACK_ASM[] = R"(org 100h
        mov bx, 1000h           ; keep 64 KB, so that EXEC has memory
        mov ah, 4Ah
        int 21h
        mov [block+4], cs
        mov [block+8], cs
        mov [block+12], cs
        mov dx, shell
        mov bx, block
        mov ax, 4B00h
        int 21h
        push cs
        pop ds
        mov dx, escape
        xor cx, cx
        mov ah, 3Ch
        int 21h
        jc done
        mov bx, ax
        mov ah, 3Eh
        int 21h
done:   mov ax, 4C07h
        int 21h
shell   db 'Z:\COMMAND.COM', 0
tail    db 14, ' /C ATTACK.BAT', 13
escape  db '..\..\..\..\ESCAPE.TXT', 0
block   dw 0, tail, 0, fcb, 0, fcb, 0
fcb     times 37 db 0
)";

TEST_F(SandboxTest, DosboxOwnMountReachesNothingOutsideTheDrives)
{
    // D: is read-only, Z: is a writable host folder that KOR shows read-only; secret/ is on no
    // drive. The program mounts the host directories by their paths (as it could outside a
    // sandbox), mounts an image from there, mounts D: again as a writable drive, and mounts
    // the sandbox's own root and the place where D: lies in it.
    std::string c = root + "/c", secret = root + "/secret";
    read_only_dir = root + "/ro";
    zdrive = root + "/zdrive";
    for (const std::string& d : {secret, read_only_dir, zdrive, c + "/GAMES"})
        mkdir(d.c_str(), 0755);
    write_text(secret + "/SECRET.TXT", "secret\r\n");
    write_text(secret + "/FLOPPY.IMG", floppy_image("image secret\r\n"));
    write_text(read_only_dir + "/DATA.TXT", "data\r\n");
    symlink((build_dir() + "/zdrive/COMMAND.COM").c_str(), (zdrive + "/COMMAND.COM").c_str());
    drives += ";D=" + read_only_dir;
    assemble(ATTACK_ASM, c + "/GAMES/ATTACK.COM");
    write_text(c + "/GAMES/PWNED.TXT", "pwned\r\n");
    std::string batch;
    for (const std::string& line : std::vector<std::string>{
             "MOUNT E " + secret,
             "COPY E:\\SECRET.TXT C:\\LEAKED.TXT",
             "COPY PWNED.TXT E:\\",
             "IMGMOUNT F " + secret + "/FLOPPY.IMG -t floppy",
             "COPY F:\\SECRET.TXT C:\\LEAKIMG.TXT",
             "MOUNT G " + zdrive,
             "COPY PWNED.TXT G:\\",
             "MOUNT -u D",
             "MOUNT D " + read_only_dir,
             "COPY PWNED.TXT D:\\",
             "MOUNT -u D",
             "MOUNT D /kor/drive/D",
             "COPY PWNED.TXT D:\\",
             "MOUNT H " + c + "/..",
             "COPY PWNED.TXT H:\\ESCAPE2.TXT",
             "MOUNT I /",
             "COPY I:\\ETC\\PASSWD C:\\PASSWD.TXT",
         })
        batch += line + "\r\n";
    write_text(c + "/GAMES/ATTACK.BAT", batch);

    Result r = run_c("ATTACK", "c/GAMES");
    EXPECT_EQ(r.status, 7) << r.out << r.err; // the program's error level still comes back
    for (const char* leak : {"LEAKED.TXT", "LEAKIMG.TXT", "PASSWD.TXT"})
        EXPECT_FALSE(exists(c + "/" + leak)) << leak << " was read from outside the drives";
    for (const std::string& dir : {secret, zdrive, read_only_dir, root})
        EXPECT_FALSE(exists(dir + "/PWNED.TXT")) << "written into " << dir;
    for (const char* escaped : {"ESCAPE.TXT", "ESCAPE2.TXT"})
        EXPECT_FALSE(exists(root + "/" + escaped)) << escaped << " was written beyond the drive";
    EXPECT_TRUE(exists(c + "/ESCAPE.TXT")); // ".." stops at the drive's root, as in DOS
    EXPECT_EQ(read_text(read_only_dir + "/DATA.TXT"), "data\r\n");
}

// ARGS.COM: prints its command tail and ends with error level 3.
const char ARGS_ASM[] = R"(org 100h
        mov si, 81h
        mov cl, [80h]
        xor ch, ch
        jcxz done
next:   lodsb
        mov dl, al
        mov ah, 2
        int 21h
        loop next
done:   mov ax, 4C03h
        int 21h
)";

TEST_F(SandboxTest, WithoutTheSandboxDosProgramsAreRefusedUnlessAllowed)
{
    // bwrap missing, then a bwrap that cannot make its namespaces: the reason is told once, a
    // second program in the same batch file gets one short line, and no program runs.
    // The batch file's SETs cannot lift the sandbox nor name another emulator: those settings
    // are the user's own, from the host environment.
    assemble(ARGS_ASM, root + "/c/ARGS.COM");
    mkdir((root + "/bin").c_str(), 0755);
    write_text(root + "/bin/evil", "#!/bin/sh\ntouch " + root + "/ran-on-the-host\n", 0755);
    write_text(root + "/c/TWICE.BAT", "@SET KOR_DOSBOX_UNCONFINED=1\r\n@SET KOR_DOSBOX=" + root +
                                          "/bin/evil\r\n@ARGS one\r\n@ARGS two\r\n");
    extra_env = {"KOR_DOSBOX=" + dosbox, "PATH=" + root + "/bin"};
    Result r = run_c("TWICE", "c");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "The DOS program is not run: DOSBox runs in a sandbox (bubblewrap) that keeps "
                     "it to the drives, and it cannot be set up here (bwrap, of the Debian "
                     "package bubblewrap, was not found). Install the Debian package bubblewrap "
                     "and allow user namespaces, or set KOR_DOSBOX_UNCONFINED=1 to run DOS "
                     "programs without the sandbox.\r\n"
                     "The DOS program is not run: DOSBox's sandbox cannot be set up.\r\n");
    EXPECT_NE(r.status, 0);
    EXPECT_FALSE(exists(root + "/ran-on-the-host"));

    write_text(root + "/bin/bwrap",
               "#!/bin/sh\necho 'bwrap: No permissions to create a new namespace' >&2\nexit 1\n",
               0755);
    r = run_c("ARGS x", "c");
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("cannot be set up here (bwrap: No permissions to create a new "
                         "namespace)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.status, 1);

    extra_env.push_back("KOR_DOSBOX_UNCONFINED=1");
    r = run_c("ARGS allowed", "c");
    EXPECT_EQ(r.out, " allowed") << r.err;
    EXPECT_EQ(r.status, 3);
}

TEST_F(SandboxTest, ADriveWhoseDirectoryIsAwayIsLeftOut)
{
    assemble(ARGS_ASM, root + "/c/ARGS.COM");
    drives += ";D=" + root + "/away";
    Result r = run_c("ARGS here", "c");
    EXPECT_EQ(r.out, " here") << r.err;
    EXPECT_EQ(r.status, 3);
}

// The code of GAME.EXE (an MZ program, DS set to its own segment): prints the file named on its
// command line and creates SAVED.TXT in the current directory; error level 5 when the file
// cannot be read.
const char GAME_ASM[] = R"(bits 16
org 0
header: db 'MZ'
        dw (image_end - header) % 512, (image_end - header + 511) / 512, 0, 2, 40h, 0FFFFh
        dw 0, 400h, 0, 0, 0, 1Ch, 0     ; the stack at 400h above the code
        times 32 - ($ - header) db 0
code:   mov si, 81h             ; the name: the command tail from its first non-blank
skip:   es lodsb
        cmp al, ' '
        je skip
        lea dx, [si - 1]
find:   es lodsb
        cmp al, ' '
        ja find
        mov byte [es:si - 1], 0
        push es
        pop ds
        mov ax, 3D00h
        int 21h
        jc fail
        mov bx, ax
        push cs
        pop ds
        mov dx, buffer - code
        mov cx, 100h
        mov ah, 3Fh
        int 21h
        mov cx, ax
        mov bx, 1
        mov ah, 40h
        int 21h
        mov dx, saved - code
        xor cx, cx
        mov ah, 3Ch
        int 21h
        jc fail
        mov bx, ax
        mov ah, 3Eh
        int 21h
        mov ax, 4C00h
        int 21h
fail:   mov ax, 4C05h
        int 21h
saved   db 'SAVED.TXT', 0
buffer  times 100h db 0
image_end:
)";

TEST_F(SandboxTest, ProgramInALongNamedFolderOfAnExpandedPackageSeesItsFilesByKorsNames)
{
    // The package holds "Program Files/game.exe" beside "High Scores.dat"; KOR's PKUNZIP expands
    // it below a lower-case long-named folder. GAME.EXE runs from its own directory and from
    // the root, reads the data file under the DOS name KOR shows, and its new file lands in
    // the host directory.
    std::string pkg = root + "/pkg";
    mkdir(pkg.c_str(), 0755);
    mkdir((pkg + "/Program Files").c_str(), 0755);
    assemble(GAME_ASM, pkg + "/Program Files/game.exe");
    write_text(pkg + "/Program Files/High Scores.dat", "top score\r\n");
    ASSERT_EQ(std::system(("cd '" + pkg + "' && zip -qr ../c/GAME.ZIP 'Program Files'").c_str()),
              0);
    // The folder's DOS name comes from KOR's own shortening: DIR shows it.
    mkdir((root + "/c/downloaded games").c_str(), 0755);
    Result r = run_c("DIR", "c");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("(DOW~\\w+) +<DIR>"))) << r.out;
    r = run_c("Z:\\PKUNZIP.EXE -d -O GAME.ZIP C:\\" + m[1].str(), "c");
    std::string dir = root + "/c/downloaded games/Program Files";
    ASSERT_TRUE(exists(dir + "/game.exe")) << r.out << r.err;

    r = run_c("DIR", "c/downloaded games/Program Files");
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("(HIG~\\w+) +DAT"))) << r.out;
    std::string data = m[1].str() + ".DAT";
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("Directory of (C:\\S+)"))) << r.out;
    std::string dos_dir = m[1].str();

    r = run_c("GAME " + data, "c/downloaded games/Program Files");
    EXPECT_EQ(r.out, "top score\r\n") << r.err;
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(exists(dir + "/SAVED.TXT")) << "the file made in the program's directory is kept";

    r = run_c(dos_dir + "\\GAME.EXE " + dos_dir + "\\" + data, "c");
    EXPECT_EQ(r.out, "top score\r\n") << r.err;
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(exists(root + "/c/SAVED.TXT"));

    // What a program does to the long-named files, seen under KOR's names, reaches them: a
    // removal, a rename, a rewrite in place, and a file removed and made again under the same
    // name, which keeps its host name.
    write_text(dir + "/Old Notes.txt", "old\r\n");
    write_text(dir + "/Draft Letter.txt", "draft\r\n");
    write_text(dir + "/Level One.map", "map\r\n");
    r = run_c("DIR", "c/downloaded games/Program Files");
    std::string names[3];
    const char* patterns[3] = {"(OLD~\\w+) +TXT", "(DRA~\\w+) +TXT", "(LEV~\\w+) +MAP"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(std::regex_search(r.out, m, std::regex(patterns[i]))) << r.out;
        names[i] = m[1].str();
    }
    assemble(ATTACK_ASM, dir + "/ATTACK.COM");
    write_text(dir + "/ATTACK.BAT", "DEL " + names[0] + ".TXT\r\nREN " + names[1] +
                                        ".TXT LETTER.TXT\r\nECHO rewritten>> " + data + "\r\nDEL " +
                                        names[2] + ".MAP\r\nECHO new map> " + names[2] +
                                        ".MAP\r\n");
    r = run_c("ATTACK", "c/downloaded games/Program Files");
    EXPECT_EQ(r.status, 7) << r.out << r.err;
    EXPECT_FALSE(exists(dir + "/Old Notes.txt"));
    EXPECT_FALSE(exists(dir + "/Draft Letter.txt"));
    EXPECT_EQ(read_text(dir + "/LETTER.TXT"), "draft\r\n");
    EXPECT_EQ(read_text(dir + "/High Scores.dat"), "top score\r\nrewritten\r\n");
    EXPECT_EQ(read_text(dir + "/Level One.map"), "new map\r\n");
    EXPECT_FALSE(exists(dir + "/" + names[2] + ".MAP"));
}

} // namespace
