// The copy of DOSBox's video surface that the hook's messages keep up to date.
#include <cstring>

#include "command/dosengine.h"
#include "dosboxhook/wire.h"

namespace {

constexpr int MAX_SIDE = 4096;

// Rounds up to whole bytes, so a 15-bit pixel takes (15 + 7) / 8 = 2.
int bytes_per_pixel(int bpp) { return (bpp + 7) / 8; }

// Returns -1 for a message it refuses, 1 when a frame is complete and 0 otherwise, so bridge_feed
// can add the results up.
int apply(DosSurface* s, const HookMessage& m, const uint8_t* data)
{
    switch (m.type) {
    case HOOK_MODE: {
        int bpp = static_cast<int>(m.c);
        if (m.a == 0 || m.b == 0 || m.a > MAX_SIDE || m.b > MAX_SIDE ||
            (bpp != 8 && bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32) || m.length)
            return -1;
        s->width = static_cast<int>(m.a);
        s->height = static_cast<int>(m.b);
        s->bpp = bpp;
        ++s->modes;
        s->pixels.assign(static_cast<size_t>(s->width) * s->height * bytes_per_pixel(bpp), 0);
        return 0;
    }
    case HOOK_PALETTE:
        // The start is checked first so that 256 - m.a cannot wrap: from 250, at most 6 entries
        // fit.
        if (m.a >= 256 || m.b > 256 - m.a || m.length != m.b * 4)
            return -1;
        for (uint32_t i = 0; i < m.b; ++i)
            s->palette[m.a + i] =
                (uint32_t(data[i * 4]) << 16) | (uint32_t(data[i * 4 + 1]) << 8) | data[i * 4 + 2];
        return 0;
    case HOOK_RECT: {
        // Refused until a mode has given the surface a size; the subtractions cannot wrap, as each
        // offset is checked before it.
        if (!s->width || m.a > uint32_t(s->width) || m.c > uint32_t(s->width) - m.a ||
            m.b > uint32_t(s->height) || m.d > uint32_t(s->height) - m.b)
            return -1;
        size_t bytes = bytes_per_pixel(s->bpp);
        size_t row = m.c * bytes;
        if (m.length != row * m.d)
            return -1;
        for (uint32_t y = 0; y < m.d; ++y)
            memcpy(&s->pixels[((m.b + y) * size_t(s->width) + m.a) * bytes], data + y * row, row);
        return 0;
    }
    case HOOK_FLUSH: return m.length ? -1 : 1;
    default: return -1;
    }
}

} // namespace

int bridge_feed(DosSurface* surface, std::string* buffer)
{
    size_t at = 0;
    int frames = 0;
    while (buffer->size() - at >= sizeof(HookMessage)) {
        HookMessage m;
        memcpy(&m, buffer->data() + at, sizeof m);
        // 64 MiB is a full 4096 x 4096 rectangle at 4 bytes a pixel. Checked before waiting for
        // the data, or a bad length would keep the buffer growing.
        if (m.length > 64u * 1024 * 1024)
            return -1;
        // An incomplete message stays in the buffer for the next call.
        if (buffer->size() - at - sizeof m < m.length)
            break;
        int r = apply(surface, m, reinterpret_cast<const uint8_t*>(buffer->data() + at + sizeof m));
        if (r < 0)
            return -1;
        frames += r;
        at += sizeof m + m.length;
    }
    buffer->erase(0, at);
    return frames;
}
