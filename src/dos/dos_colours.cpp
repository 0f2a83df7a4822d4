// The PC's 16 colours as a VGA shows them, and their nearest forms in a terminal's colours:
// shared by every place that shows DOS text in a terminal, so that all show the same screen.
#include <algorithm>
#include <cstdlib>

#include "dos/dos.h"

namespace {

const uint32_t VGA[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                          0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                          0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

} // namespace

uint32_t dos_vga_rgb(int pc_colour) { return VGA[pc_colour & 0x0F]; }

int dos_pc_to_ansi(int pc_colour)
{
    int c = pc_colour & 0x0F;
    return (c & 0x0A) | ((c & 1) << 2) | ((c >> 2) & 1);
}

int dos_rgb_to_256(uint32_t rgb)
{
    static const int LEVELS[6] = {0, 95, 135, 175, 215, 255};
    int c[3] = {int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF)};
    int idx[3];
    long cube_dist = 0;
    for (int k = 0; k < 3; ++k) {
        int best = 0;
        for (int i = 1; i < 6; ++i)
            if (std::abs(LEVELS[i] - c[k]) < std::abs(LEVELS[best] - c[k]))
                best = i;
        idx[k] = best;
        long d = LEVELS[best] - c[k];
        cube_dist += d * d;
    }
    int grey_index = std::clamp(((c[0] + c[1] + c[2]) / 3 - 8 + 5) / 10, 0, 23);
    int grey = 8 + 10 * grey_index;
    long grey_dist = 0;
    for (int k = 0; k < 3; ++k)
        grey_dist += long(grey - c[k]) * (grey - c[k]);
    if (grey_dist < cube_dist)
        return 232 + grey_index;
    return 16 + 36 * idx[0] + 6 * idx[1] + idx[2];
}

int dos_nearest_of_16(uint32_t rgb, const uint32_t* palette)
{
    int best = 0;
    long best_distance = -1;
    for (int c = 0; c < 16 && best_distance != 0; ++c) {
        long dr = long((rgb >> 16) & 0xFF) - long((palette[c] >> 16) & 0xFF);
        long dg = long((rgb >> 8) & 0xFF) - long((palette[c] >> 8) & 0xFF);
        long db = long(rgb & 0xFF) - long(palette[c] & 0xFF);
        long d = dr * dr + dg * dg + db * db;
        if (best_distance < 0 || d < best_distance) {
            best = c;
            best_distance = d;
        }
    }
    return best;
}
