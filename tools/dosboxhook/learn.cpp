// Learns DOSBox's text fonts from DOSBox itself: runs the font program (which draws the 256
// characters in the 8x16, 8x14 and 8x8 fonts, each on its own background colour) in DOSBox with
// the hook, keeps the last frame of each font, and writes the glyphs into the font file.
// Usage: dosfont DOSBOX HOOK.SO PROGRAM-DIR OUTPUT
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "command/dosengine.h"
#include "dosboxhook/wire.h"

int main(int argc, char** argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: dosfont DOSBOX HOOK.SO PROGRAM-DIR OUTPUT\n");
        return 2;
    }
    std::string dir = argv[3];
    std::string conf = dir + "/dosfont.conf";
    FILE* c = fopen(conf.c_str(), "w");
    if (!c)
        return 1;
    fprintf(c,
            "[sdl]\nfullscreen=false\noutput=surface\n[render]\nscaler=none\nframeskip=0\n"
            "[dosbox]\nmachine=svga_s3\n[mixer]\nnosound=true\n[sblaster]\nsbtype=none\n"
            "[speaker]\npcspeaker=false\n[autoexec]\nMOUNT C \"%s\" > NUL\nC:\nGLYPHS.COM\nEXIT\n",
            dir.c_str());
    fclose(c);
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 3);
        setenv(DOSBOX_HOOK_FD_ENV, "3", 1);
        setenv("LD_PRELOAD", argv[2], 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("HOME", dir.c_str(), 1);
        freopen("/dev/null", "w", stdout);
        execl(argv[1], argv[1], "-conf", conf.c_str(), (char*)nullptr);
        _exit(127);
    }
    close(fds[1]);
    DosSurface surface;
    DosSurface phases[3];
    int seen[3] = {};
    std::string buffer;
    char chunk[65536];
    for (;;) {
        struct pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0)
            break; // DOSBox hangs: give up
        ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        buffer.append(chunk, size_t(n));
        int frames = bridge_feed(&surface, &buffer);
        if (frames < 0)
            break;
        if (frames > 0 && surface.bpp == 8 && !surface.pixels.empty()) {
            int phase = surface.pixels[0] == 1   ? 0
                        : surface.pixels[0] == 2 ? 1
                        : surface.pixels[0] == 4 ? 2
                                                 : -1;
            if (phase >= 0) {
                phases[phase] = surface;
                seen[phase] = 1;
            }
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    DosFont font;
    for (int f = 0; f < 3; ++f)
        if (!seen[f] || font_learn(phases[f], f, &font) != 0) {
            fprintf(stderr, "dosfont: DOSBox did not draw the %d-line font\n", FONT_HEIGHTS[f]);
            return 1;
        }
    // A sanity check: a blank space, and an 'A' that is not.
    int blank = 1, drawn = 0;
    for (int f = 0; f < 3; ++f)
        for (int r = 0; r < FONT_HEIGHTS[f]; ++r) {
            blank &= font.glyphs[f][' '][r] == 0;
            drawn |= font.glyphs[f]['A'][r] != 0;
        }
    if (!blank || !drawn) {
        fprintf(stderr, "dosfont: the font frames hold no font\n");
        return 1;
    }
    return font_save(argv[4], font);
}
