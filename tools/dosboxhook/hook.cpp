// A preload library for DOSBox 0.74 (SDL 1.2) run with SDL's dummy video driver: it passes
// every frame DOSBox shows (its mode, palette and changed rectangles) to the command processor
// over the descriptor named by KOR_DOSBOX_HOOK_FD, and hands the key events that come back to
// DOSBox through SDL_PollEvent. DOSBox accepts key events that carry only the key symbol.
#include <SDL/SDL.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "dosboxhook/keymap.h"
#include "dosboxhook/wire.h"

namespace {

using SetVideoModeFn = SDL_Surface* (*)(int, int, int, Uint32);
using UpdateRectsFn = void (*)(SDL_Surface*, int, SDL_Rect*);
using FlipFn = int (*)(SDL_Surface*);
using SetPaletteFn = int (*)(SDL_Surface*, int, SDL_Color*, int, int);
using SetColorsFn = int (*)(SDL_Surface*, SDL_Color*, int, int);
using PollEventFn = int (*)(SDL_Event*);

int hook_fd = -2; // -2: not looked up yet; -1: no hook (or the command processor is gone)
SDL_Surface* screen = nullptr;
int modes_set = 0;
long long first_mode_ns = 0;

long long now_ns()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

// DOSBox's frames before its BIOS sets up the display (its second video mode) show nothing
// of DOS: they are not sent (after a second and a half they are, whatever comes).
int frames_wanted()
{
    return modes_set >= 2 || (modes_set == 1 && now_ns() - first_mode_ns > 1500000000LL);
}
int quit_sent = 0;

// Keys read from the socket and not yet handed to DOSBox.
HookKey queue[256];
int queue_head = 0, queue_count = 0;
SDLMod mods = KMOD_NONE;

template <typename Fn>
Fn real(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

int channel()
{
    if (hook_fd == -2) {
        const char* text = getenv(DOSBOX_HOOK_FD_ENV);
        hook_fd = text && *text ? atoi(text) : -1;
    }
    return hook_fd;
}

// For the benchmarks: KOR_DOSBOX_HOOK_TRACE names a file that gets the time (CLOCK_MONOTONIC,
// nanoseconds) of every frame DOSBox hands over.
void trace_frame()
{
    static int trace_fd = -2;
    if (trace_fd == -2) {
        const char* path = getenv("KOR_DOSBOX_HOOK_TRACE");
        trace_fd = path && *path ? open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600) : -1;
    }
    if (trace_fd < 0)
        return;
    char line[32];
    int n = snprintf(line, sizeof line, "%lld\n", now_ns());
    ssize_t ignored = write(trace_fd, line, n);
    (void)ignored;
}

void lost()
{
    if (hook_fd >= 0)
        close(hook_fd);
    hook_fd = -1;
}

void send_all(const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0 && hook_fd >= 0) {
        ssize_t n = send(hook_fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            lost();
            return;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
}

void send_message(uint32_t type, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t length)
{
    HookMessage m;
    m.type = type;
    m.a = a;
    m.b = b;
    m.c = c;
    m.d = d;
    m.length = length;
    send_all(&m, sizeof m);
}

void send_palette(const SDL_Color* colors, int first, int count)
{
    if (channel() < 0 || count <= 0 || first < 0 || first + count > 256)
        return;
    uint8_t data[256 * 4];
    for (int i = 0; i < count; ++i) {
        data[i * 4] = colors[i].r;
        data[i * 4 + 1] = colors[i].g;
        data[i * 4 + 2] = colors[i].b;
        data[i * 4 + 3] = 0;
    }
    send_message(HOOK_PALETTE, first, count, 0, 0, count * 4);
    send_all(data, count * 4);
}

void send_rect(SDL_Surface* s, int x, int y, int w, int h)
{
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > s->w || y + h > s->h)
        return;
    int bytes = s->format->BytesPerPixel;
    send_message(HOOK_RECT, x, y, w, h, w * h * bytes);
    const uint8_t* pixels = static_cast<const uint8_t*>(s->pixels);
    for (int row = 0; row < h && hook_fd >= 0; ++row)
        send_all(pixels + (y + row) * s->pitch + x * bytes, w * bytes);
}

// Reads what keys have come, without waiting; a record split between two reads is joined.
void read_keys()
{
    static uint8_t partial[sizeof(HookKey)];
    static size_t partial_size = 0;
    if (channel() < 0)
        return;
    for (;;) {
        uint8_t bytes[256];
        memcpy(bytes, partial, partial_size);
        ssize_t n = recv(hook_fd, bytes + partial_size, sizeof bytes - partial_size, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return;
        if (n == 0) {
            lost();
            return;
        }
        size_t total = partial_size + static_cast<size_t>(n);
        size_t whole = total / sizeof(HookKey);
        for (size_t i = 0; i < whole; ++i)
            if (queue_count < 256) {
                memcpy(&queue[(queue_head + queue_count) % 256], bytes + i * sizeof(HookKey),
                       sizeof(HookKey));
                ++queue_count;
            }
        partial_size = total - whole * sizeof(HookKey);
        memcpy(partial, bytes + whole * sizeof(HookKey), partial_size);
    }
}

SDLMod modifier_bit(SDLKey sym)
{
    switch (sym) {
    case SDLK_LSHIFT: return KMOD_LSHIFT;
    case SDLK_RSHIFT: return KMOD_RSHIFT;
    case SDLK_LCTRL: return KMOD_LCTRL;
    case SDLK_RCTRL: return KMOD_RCTRL;
    case SDLK_LALT: return KMOD_LALT;
    case SDLK_RALT: return KMOD_RALT;
    default: return KMOD_NONE;
    }
}

// The next queued key as an SDL event; 0 when none is queued or it maps to no SDL key.
int next_key(SDL_Event* event)
{
    while (queue_count > 0) {
        HookKey key = queue[queue_head];
        SDLKey sym = static_cast<SDLKey>(hook_sdl_key(key.scancode, key.extended));
        if (sym == SDLK_UNKNOWN) {
            queue_head = (queue_head + 1) % 256;
            --queue_count;
            continue;
        }
        if (!event)
            return 1;
        queue_head = (queue_head + 1) % 256;
        --queue_count;
        SDLMod bit = modifier_bit(sym);
        if (key.pressed)
            mods = static_cast<SDLMod>(mods | bit);
        else
            mods = static_cast<SDLMod>(mods & ~bit);
        memset(event, 0, sizeof *event);
        event->type = key.pressed ? SDL_KEYDOWN : SDL_KEYUP;
        event->key.type = event->type;
        event->key.state = key.pressed ? SDL_PRESSED : SDL_RELEASED;
        event->key.keysym.sym = sym;
        event->key.keysym.mod = mods;
        return 1;
    }
    return 0;
}

} // namespace

extern "C" {

SDL_Surface* SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags)
{
    static SetVideoModeFn next = real<SetVideoModeFn>("SDL_SetVideoMode");
    SDL_Surface* s = next(width, height, bpp, flags);
    screen = s;
    if (s && modes_set++ == 0)
        first_mode_ns = now_ns();
    if (s && channel() >= 0) {
        send_message(HOOK_MODE, s->w, s->h, s->format->BitsPerPixel, 0, 0);
        if (s->format->palette)
            send_palette(s->format->palette->colors, 0, s->format->palette->ncolors);
    }
    return s;
}

int SDL_SetPalette(SDL_Surface* surface, int flags, SDL_Color* colors, int first, int count)
{
    static SetPaletteFn next = real<SetPaletteFn>("SDL_SetPalette");
    int result = next(surface, flags, colors, first, count);
    if (surface == screen)
        send_palette(colors, first, count);
    return result;
}

int SDL_SetColors(SDL_Surface* surface, SDL_Color* colors, int first, int count)
{
    static SetColorsFn next = real<SetColorsFn>("SDL_SetColors");
    int result = next(surface, colors, first, count);
    if (surface == screen)
        send_palette(colors, first, count);
    return result;
}

void SDL_UpdateRects(SDL_Surface* surface, int count, SDL_Rect* rects)
{
    static UpdateRectsFn next = real<UpdateRectsFn>("SDL_UpdateRects");
    next(surface, count, rects);
    if (surface != screen || channel() < 0 || !frames_wanted())
        return;
    trace_frame();
    for (int i = 0; i < count; ++i)
        send_rect(surface, rects[i].x, rects[i].y, rects[i].w, rects[i].h);
    send_message(HOOK_FLUSH, 0, 0, 0, 0, 0);
}

int SDL_Flip(SDL_Surface* surface)
{
    static FlipFn next = real<FlipFn>("SDL_Flip");
    int result = next(surface);
    if (surface == screen && channel() >= 0 && frames_wanted()) {
        send_rect(surface, 0, 0, surface->w, surface->h);
        send_message(HOOK_FLUSH, 0, 0, 0, 0, 0);
    }
    return result;
}

int SDL_PollEvent(SDL_Event* event)
{
    static PollEventFn next = real<PollEventFn>("SDL_PollEvent");
    int had_channel = channel() >= 0;
    read_keys();
    if (next_key(event))
        return 1;
    // The command processor went away: DOSBox is asked to quit.
    if (had_channel && hook_fd < 0 && !quit_sent) {
        if (event) {
            quit_sent = 1;
            memset(event, 0, sizeof *event);
            event->type = SDL_QUIT;
        }
        return 1;
    }
    return next(event);
}

} // extern "C"
