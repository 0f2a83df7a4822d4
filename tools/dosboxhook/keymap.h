// PC scan codes (set 1, E0 prefix as a flag) to SDL 1.2 key symbols, as DOSBox's key mapper
// takes them.
#pragma once

// The SDLKey value for a key, or 0 (SDLK_UNKNOWN) for a scan code no SDL key stands for.
int hook_sdl_key(int scancode, int extended);
