// The messages between the DOSBox hook (a preload library inside DOSBox) and the command
// processor, over one stream socket whose descriptor DOSBox inherits. The hook sends the video
// mode, palette changes and the changed parts of each frame; the command processor sends key
// events. Both ends are the same machine and build, so the records go as they are in memory.
#pragma once
#include <cstdint>

// The environment variable that names the hook's descriptor in DOSBox.
#define DOSBOX_HOOK_FD_ENV "KOR_DOSBOX_HOOK_FD"

enum : uint32_t {
    HOOK_MODE = 1,    // a: width, b: height, c: bits per pixel; no data
    HOOK_PALETTE = 2, // a: first index, b: count; data: count * 4 bytes R, G, B, 0
    HOOK_RECT = 3,  // a: x, b: y, c: width, d: height; data: the rows, width * bytes per pixel each
    HOOK_FLUSH = 4, // the frame's changes are complete; no data
};

struct HookMessage {
    uint32_t type = 0;
    uint32_t a = 0, b = 0, c = 0, d = 0;
    uint32_t length = 0; // bytes of data that follow
};

// A key for DOSBox: scan code set 1 without the break bit, E0 prefix as a flag.
struct HookKey {
    uint8_t scancode = 0;
    uint8_t extended = 0;
    uint8_t pressed = 0;
    uint8_t reserved = 0;
};
